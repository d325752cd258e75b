// Picture fitting: pad to the display aspect with black, pre-shrink very
// large pictures by box averaging, resample into the 720 x 480 frame inside
// the overscan margins. Rows stay bottom-up throughout; "top" means the top
// of the picture as displayed, which is the last stored row.
#include <cstring>
#include <vector>

#include "image/image.h"

namespace smx {

namespace {

// Stage 1: the padded picture goes from img.picture to img.work.
void padToAspect(SourceImage& img, int32_t aspectCode) {
  const int32_t w = img.width, h = img.height, stride = img.stride;
  const int32_t a = aspectCode == 3 ? (16 * h) / 9 : (4 * h) / 3;
  uint8_t* src = img.picture.get();
  uint8_t* dst = img.work.get();
  if (a > w) {
    const int32_t newStride = stride24(a);
    const int32_t left = (a - w) / 2;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* d = dst + static_cast<std::size_t>(y) * newStride;
      std::memset(d, 0, newStride);
      std::memcpy(d + 3 * left, src + static_cast<std::size_t>(y) * stride, 3 * static_cast<std::size_t>(w));
    }
    img.width = a;
    img.stride = newStride;
  } else if (a < w) {
    const int32_t newHeight = aspectCode == 3 ? (9 * w) / 16 : (3 * w) / 4;
    const int32_t bottom = (newHeight - h) / 2;
    const std::size_t rowBytes = static_cast<std::size_t>(stride);
    std::memset(dst, 0, rowBytes * bottom);
    std::memcpy(dst + rowBytes * bottom, src, rowBytes * h);
    std::memset(dst + rowBytes * (bottom + h), 0, rowBytes * (newHeight - bottom - h));
    img.height = newHeight;
  } else {
    std::memcpy(dst, src, static_cast<std::size_t>(stride) * h);
  }
}

// Stage 2, horizontal: box average of f columns, img.work -> img.work.
void shrinkColumns(SourceImage& img, int32_t f) {
  const int32_t w = img.width, h = img.height, stride = img.stride;
  const int32_t newWidth = (w + f - 1) / f;
  const int32_t newStride = stride24(newWidth);
  std::memcpy(img.picture.get(), img.work.get(), static_cast<std::size_t>(stride) * h);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = img.picture.get() + static_cast<std::size_t>(y) * stride;
    uint8_t* d = img.work.get() + static_cast<std::size_t>(y) * newStride;
    for (int32_t j = 0; j < newWidth; ++j) {
      for (int ch = 0; ch < 3; ++ch) {
        int32_t sum = 0;
        for (int32_t k = 0; k < f; ++k) {
          int32_t x = j * f + k;
          if (x > w - 1) x = w - 1;
          sum += s[3 * x + ch];
        }
        d[3 * j + ch] = static_cast<uint8_t>((sum + f / 2) / f);
      }
    }
  }
  img.width = newWidth;
  img.stride = newStride;
}

// Stage 2, vertical: box average of f stored rows, img.work -> img.work.
void shrinkRows(SourceImage& img, int32_t f) {
  const int32_t h = img.height, stride = img.stride;
  const int32_t newHeight = (h + f - 1) / f;
  std::memcpy(img.picture.get(), img.work.get(), static_cast<std::size_t>(stride) * h);
  const int32_t rowBytes = 3 * img.width;
  for (int32_t i = 0; i < newHeight; ++i) {
    uint8_t* d = img.work.get() + static_cast<std::size_t>(i) * stride;
    for (int32_t b = 0; b < rowBytes; ++b) {
      int32_t sum = 0;
      for (int32_t k = 0; k < f; ++k) {
        int32_t y = i * f + k;
        if (y > h - 1) y = h - 1;
        sum += img.picture[static_cast<std::size_t>(y) * stride + b];
      }
      d[b] = static_cast<uint8_t>((sum + f / 2) / f);
    }
  }
  img.height = newHeight;
}

}  // namespace

double cubicKernel(double t) {
  if (t >= 0.0 && t <= 1.0) return t * t * t - 2.0 * t * t + 1.0;
  if (t > 1.0 && t < 2.0) return ((5.0 - t) * t - 8.0) * t + 4.0;
  return 0.0;
}

void scalePicture(const uint8_t* src, uint8_t* dst, int32_t ws, int32_t hs, int32_t wd, int32_t hd) {
  const int32_t ss = stride24(ws), ds = stride24(wd);
  std::vector<int32_t> xs(wd), ys(hd);
  for (int32_t i = 0; i < wd; ++i) xs[i] = static_cast<int32_t>(static_cast<int64_t>(ws) * i * 256 / wd);
  for (int32_t j = 0; j < hd; ++j) ys[j] = static_cast<int32_t>(static_cast<int64_t>(hs) * j * 256 / hd);
  // p(x, y): channel ch of source pixel x in source row y counted from the top.
  auto p = [&](int32_t x, int32_t y, int ch) -> int32_t {
    return src[static_cast<std::size_t>(hs - 1 - y) * ss + 3 * static_cast<std::size_t>(x) + ch];
  };
  for (int32_t j = 0; j < hd; ++j) {
    uint8_t* out = dst + static_cast<std::size_t>(hd - 1 - j) * ds;
    const int32_t yi = ys[j] >> 8, fy = ys[j] & 255;
    const double ty = fy / 256.0;
    const double wy[4] = {cubicKernel(1.0 + ty), cubicKernel(ty), cubicKernel(1.0 - ty), cubicKernel(2.0 - ty)};
    for (int32_t i = 0; i < wd; ++i) {
      const int32_t xi = xs[i] >> 8, fx = xs[i] & 255;
      const bool bicubic = xi >= 2 && xi <= ws - 3 && yi >= 2 && yi <= hs - 3;
      for (int ch = 0; ch < 3; ++ch) {
        int32_t value;
        if (bicubic) {
          const double tx = fx / 256.0;
          const double wx[4] = {cubicKernel(1.0 + tx), cubicKernel(tx), cubicKernel(1.0 - tx),
                                cubicKernel(2.0 - tx)};
          double result = 0.0;
          for (int c = 0; c < 4; ++c) {
            const int32_t x = xi - 1 + c;
            double column = 0.0;
            for (int r = 0; r < 4; ++r) column += p(x, yi - 1 + r, ch) * wy[r];
            result += column * wx[c];
          }
          value = static_cast<int32_t>(result + 0.5);
          if (value < 0) value = 0;
          if (value > 255) value = 255;
        } else {
          auto rowValue = [&](int32_t y) {
            return xi < ws - 1 ? p(xi, y, ch) * (256 - fx) + p(xi + 1, y, ch) * fx : p(xi, y, ch) * 256;
          };
          const int32_t top = rowValue(yi);
          const int32_t bottom = yi < hs - 1 ? rowValue(yi + 1) : top;
          value = (top * (256 - fy) + bottom * fy) >> 16;
        }
        out[3 * i + ch] = static_cast<uint8_t>(value);
      }
    }
  }
}

void fitPicture(SourceImage& img, const JobSettings& settings) {
  padToAspect(img, settings.aspectCode);
  if (int32_t r = img.width / kFrameWidth; r >= 4) shrinkColumns(img, r / 2);
  if (int32_t r = img.height / kFrameHeight; r >= 4) shrinkRows(img, r / 2);

  // The margins always follow the overscan lines (pixels = 3 * lines / 2);
  // a record that breaks that rule cannot push the frame out of its buffer.
  int32_t my = settings.overscanLines;
  if (my < 0 || my > 50) my = 20;
  const int32_t mx = (3 * my) / 2;
  const int32_t ws = img.width, hs = img.height;
  img.width = kFrameWidth;
  img.height = kFrameHeight;
  img.stride = stride24(kFrameWidth);
  if (mx == 0 && my == 0) {
    scalePicture(img.work.get(), img.picture.get(), ws, hs, kFrameWidth, kFrameHeight);
    return;
  }
  const int32_t iw = kFrameWidth - 2 * mx, ih = kFrameHeight - 2 * my;
  const int32_t innerStride = stride24(iw);
  scalePicture(img.work.get(), img.picture.get(), ws, hs, iw, ih);
  std::memcpy(img.work.get(), img.picture.get(), static_cast<std::size_t>(innerStride) * ih);
  const int32_t stride = img.stride;
  std::memset(img.picture.get(), 0, static_cast<std::size_t>(stride) * kFrameHeight);
  for (int32_t k = my; k < kFrameHeight - my; ++k) {
    std::memcpy(img.picture.get() + static_cast<std::size_t>(k) * stride + 3 * mx,
                img.work.get() + static_cast<std::size_t>(k - my) * innerStride, 3 * static_cast<std::size_t>(iw));
  }
}

}  // namespace smx
