// The plain versions of the picture fitting routines, kept beside the fast
// ones in fit.cpp: each step is written the straightforward way, on whole
// pictures, so that it can be read against the description of the fit. The
// fast routines must give the same bytes; tests compare the two on random
// and extreme pictures.
//
// Pad to the display aspect with black, pre-shrink very large pictures by
// box averaging, resample into the 720 x 480 or 576 frame inside the overscan
// margins. Rows stay bottom-up throughout; "top" means the top of the
// picture as displayed, which is the last stored row.
#include <algorithm>
#include <cstring>
#include <vector>

#include "image/image.h"
#include "image/fit_tables.h"

namespace smx {

namespace {

// Stage 1: the padded picture goes from img.picture to img.work.
void padToAspect(SourceImage& img, int32_t aspectCode) {
  const int32_t w = img.width, h = img.height, stride = img.stride;
  const int32_t a = aspectCode == kAspect16x9 ? (16 * h) / 9 : (4 * h) / 3;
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
    const int32_t newHeight = aspectCode == kAspect16x9 ? (9 * w) / 16 : (3 * w) / 4;
    const int32_t bottom = (newHeight - h) / 2;
    const std::size_t rowBytes = static_cast<std::size_t>(stride);
    std::memset(dst, 0, rowBytes * bottom);
    std::memcpy(dst + rowBytes * bottom, src, rowBytes * h);
    std::memset(dst + rowBytes * (bottom + h), 0, rowBytes * (newHeight - bottom - h));
    img.height = newHeight;
  } else {
    std::swap(img.picture, img.work);  // already of the aspect: the picture itself is the padded one
  }
}

// Stage 2, horizontal: box average of f columns; the result ends in img.work.
void shrinkColumns(SourceImage& img, int32_t f) {
  const std::vector<uint8_t> average = averageTable(f);
  const int32_t w = img.width, h = img.height, stride = img.stride;
  const int32_t newWidth = (w + f - 1) / f;
  const int32_t newStride = stride24(newWidth);
  const int32_t whole = w / f;  // output pixels whose f source columns all exist
  // Averaged from the work buffer into the picture buffer, which then take
  // each other's place: no copy between them.
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = img.work.get() + static_cast<std::size_t>(y) * stride;
    uint8_t* d = img.picture.get() + static_cast<std::size_t>(y) * newStride;
    for (int32_t j = 0; j < newWidth; ++j) {
      int32_t b = 0, g = 0, r = 0;
      const uint8_t* q = s + 3 * static_cast<std::size_t>(j) * f;
      if (j < whole) {
        for (int32_t k = 0; k < f; ++k, q += 3) {
          b += q[0];
          g += q[1];
          r += q[2];
        }
      } else {
        // A column index past the last column takes the last column.
        for (int32_t k = 0; k < f; ++k) {
          int32_t x = j * f + k;
          if (x > w - 1) x = w - 1;
          b += s[3 * x];
          g += s[3 * x + 1];
          r += s[3 * x + 2];
        }
      }
      d[3 * j] = average[static_cast<std::size_t>(b)];
      d[3 * j + 1] = average[static_cast<std::size_t>(g)];
      d[3 * j + 2] = average[static_cast<std::size_t>(r)];
    }
  }
  std::swap(img.picture, img.work);
  img.width = newWidth;
  img.stride = newStride;
}

// Stage 2, vertical: box average of f stored rows; the result ends in img.work.
void shrinkRows(SourceImage& img, int32_t f) {
  const std::vector<uint8_t> average = averageTable(f);
  const int32_t h = img.height, stride = img.stride;
  const int32_t newHeight = (h + f - 1) / f;
  const int32_t rowBytes = 3 * img.width;
  std::vector<int32_t> sum(static_cast<std::size_t>(rowBytes));
  for (int32_t i = 0; i < newHeight; ++i) {
    std::fill(sum.begin(), sum.end(), 0);
    for (int32_t k = 0; k < f; ++k) {
      int32_t y = i * f + k;
      if (y > h - 1) y = h - 1;  // past the last stored row (the top): the last row
      const uint8_t* s = img.work.get() + static_cast<std::size_t>(y) * stride;
      for (int32_t b = 0; b < rowBytes; ++b) sum[b] += s[b];
    }
    uint8_t* d = img.picture.get() + static_cast<std::size_t>(i) * stride;
    for (int32_t b = 0; b < rowBytes; ++b) d[b] = average[static_cast<std::size_t>(sum[b])];
  }
  std::swap(img.picture, img.work);
  img.height = newHeight;
}

}  // namespace

void scalePictureReference(const uint8_t* src, uint8_t* dst, int32_t ws, int32_t hs, int32_t wd, int32_t hd) {
  const int32_t ss = stride24(ws), ds = stride24(wd);
  // Per output column and row: source index, fraction and the four weights.
  const std::vector<Tap> cols = resampleTaps(ws, wd), rows = resampleTaps(hs, hd);
  // Source row y counted from the top.
  auto row = [&](int32_t y) { return src + static_cast<std::size_t>(hs - 1 - y) * ss; };
  for (int32_t j = 0; j < hd; ++j) {
    uint8_t* out = dst + static_cast<std::size_t>(hd - 1 - j) * ds;
    const Tap& ty = rows[static_cast<std::size_t>(j)];
    const int32_t yi = ty.index, fy = ty.fraction;
    const uint8_t* r0 = ty.inner ? row(yi - 1) : nullptr;
    const uint8_t* r1 = row(yi);
    const uint8_t* r2 = yi < hs - 1 ? row(yi + 1) : nullptr;
    const uint8_t* r3 = ty.inner ? row(yi + 2) : nullptr;
    const double* wy = ty.weight;
    for (int32_t i = 0; i < wd; ++i) {
      const Tap& tx = cols[static_cast<std::size_t>(i)];
      const int32_t xi = tx.index, fx = tx.fraction;
      uint8_t* o = out + 3 * static_cast<std::size_t>(i);
      if (tx.inner && ty.inner) {
        const double* wx = tx.weight;
        const std::size_t x0 = 3 * static_cast<std::size_t>(xi - 1);
        for (int ch = 0; ch < 3; ++ch) {
          double result = 0.0;
          for (int c = 0; c < 4; ++c) {
            const std::size_t x = x0 + 3 * static_cast<std::size_t>(c) + static_cast<std::size_t>(ch);
            const double column = r0[x] * wy[0] + r1[x] * wy[1] + r2[x] * wy[2] + r3[x] * wy[3];
            result += column * wx[c];
          }
          int32_t value = static_cast<int32_t>(result + 0.5);
          if (value < 0) value = 0;
          if (value > 255) value = 255;
          o[ch] = static_cast<uint8_t>(value);
        }
      } else {
        const std::size_t x = 3 * static_cast<std::size_t>(xi);
        const bool right = xi < ws - 1;
        for (int ch = 0; ch < 3; ++ch) {
          auto rowValue = [&](const uint8_t* r) {
            return right ? r[x + ch] * (256 - fx) + r[x + 3 + ch] * fx : r[x + ch] * 256;
          };
          const int32_t top = rowValue(r1);
          const int32_t bottom = r2 ? rowValue(r2) : top;
          o[ch] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy) >> 16);
        }
      }
    }
  }
}

void fitPictureReferenceInto(SourceImage& img, const FitParams& settings, int32_t frameWidth, int32_t frameHeight) {
  padToAspect(img, settings.aspectCode);
  if (int32_t r = img.width / frameWidth; r >= 4) shrinkColumns(img, r / 2);
  if (int32_t r = img.height / frameHeight; r >= 4) shrinkRows(img, r / 2);

  const int32_t my = overscanMarginLines(settings, frameWidth, frameHeight);
  const int32_t mx = (3 * my) / 2;
  const int32_t ws = img.width, hs = img.height;
  img.width = frameWidth;
  img.height = frameHeight;
  img.stride = stride24(frameWidth);
  if (mx == 0 && my == 0) {
    scalePictureReference(img.work.get(), img.picture.get(), ws, hs, frameWidth, frameHeight);
    return;
  }
  const int32_t iw = frameWidth - 2 * mx, ih = frameHeight - 2 * my;
  const int32_t innerStride = stride24(iw);
  scalePictureReference(img.work.get(), img.picture.get(), ws, hs, iw, ih);
  std::memcpy(img.work.get(), img.picture.get(), static_cast<std::size_t>(innerStride) * ih);
  const int32_t stride = img.stride;
  std::memset(img.picture.get(), 0, static_cast<std::size_t>(stride) * frameHeight);
  for (int32_t k = my; k < frameHeight - my; ++k) {
    std::memcpy(img.picture.get() + static_cast<std::size_t>(k) * stride + 3 * mx,
                img.work.get() + static_cast<std::size_t>(k - my) * innerStride, 3 * static_cast<std::size_t>(iw));
  }
}

void fitPictureReference(SourceImage& img, const FitParams& settings) {
  fitPictureReferenceInto(img, settings, kFrameWidth,
                          settings.frameHeight == kMaxFrameHeight ? kMaxFrameHeight : kFrameHeight);
}

}  // namespace smx
