#include "image/video_frame.h"

#include <algorithm>
#include <cstring>

namespace smx {

VideoPlacement placeInVideoFrame(int32_t width, int32_t height, int32_t frameWidth, int32_t frameHeight) {
  VideoPlacement p;
  if (int64_t{width} * frameHeight > int64_t{height} * frameWidth) {
    p.width = frameWidth;
    p.height = static_cast<int32_t>((int64_t{height} * frameWidth + width / 2) / width);
  } else {
    p.height = frameHeight;
    p.width = static_cast<int32_t>((int64_t{width} * frameHeight + height / 2) / height);
  }
  p.width = std::clamp(p.width, 1, frameWidth);
  p.height = std::clamp(p.height, 1, frameHeight);
  p.left = (frameWidth - p.width) / 2;
  p.top = (frameHeight - p.height) / 2;
  return p;
}

Bt709 bt709FullRange(int32_t r, int32_t g, int32_t b) {
  // Kr 0.2126, Kb 0.0722 in steps of 1/256; the colour differences scaled
  // to +-128.
  const int32_t y = (54 * r + 183 * g + 19 * b + 128) >> 8;
  const int32_t cb = 128 + ((128 * b - 29 * r - 99 * g + 128) >> 8);
  const int32_t cr = 128 + ((128 * r - 116 * g - 12 * b + 128) >> 8);
  return {y, std::clamp(cb, 0, 255), std::clamp(cr, 0, 255)};
}

namespace {
// Halves a bottom-up 24-bit picture of w x h into dst, each pixel the mean of
// a 2 x 2 block (an odd last row or column is left out).
void halvePicture(const uint8_t* src, int32_t w, int32_t h, uint8_t* dst) {
  const std::size_t from = static_cast<std::size_t>(stride24(w));
  const std::size_t to = static_cast<std::size_t>(stride24(w / 2));
  for (int32_t y = 0; y < h / 2; ++y) {
    const uint8_t* a = src + 2 * static_cast<std::size_t>(y) * from;
    const uint8_t* b = a + from;
    uint8_t* o = dst + static_cast<std::size_t>(y) * to;
    for (int32_t x = 0; x < w / 2; ++x) {
      for (int32_t c = 0; c < 3; ++c) {
        const std::size_t i = 6 * static_cast<std::size_t>(x) + c;
        o[3 * x + c] = static_cast<uint8_t>((a[i] + a[i + 3] + b[i] + b[i + 3] + 2) >> 2);
      }
    }
  }
}
}  // namespace

void videoCaptionMargins(const FitParams& fit, int32_t overscanPixels, int32_t frameWidth, int32_t frameHeight,
                         VideoCaption& caption) {
  const int32_t discHeight = fitFrameHeight(fit);
  caption.marginLines = overscanMarginLines(fit, kFrameWidth, discHeight) * frameHeight / discHeight;
  caption.marginPixels = overscanPixels * frameWidth / kFrameWidth;
}

void fitPictureToVideo(const uint8_t* picture, int32_t width, int32_t height, const ColourParams& colour,
                       int32_t frameWidth, int32_t frameHeight, VideoScratch& scratch, const VideoPlanes& out,
                       const VideoCaption* caption) {
  VideoPlacement p = placeInVideoFrame(width, height, frameWidth, frameHeight);
  // The bicubic reads four pixels a side: a picture twice the size or more
  // is first halved by averaging, as the disc's fit pre-shrinks, so that
  // fine detail and grain do not alias.
  const uint8_t* from = picture;
  int32_t w = width, h = height;
  for (int turn = 0; w >= 2 * p.width && h >= 2 * p.height; turn ^= 1) {
    std::vector<uint8_t>& to = scratch.halved[turn];
    to.resize(std::max(to.size(), static_cast<std::size_t>(stride24(w / 2)) * static_cast<std::size_t>(h / 2)));
    halvePicture(from, w, h, to.data());
    from = to.data();
    w /= 2;
    h /= 2;
  }
  scratch.fitted.resize(
      std::max(scratch.fitted.size(), static_cast<std::size_t>(stride24(p.width)) * static_cast<std::size_t>(p.height)));
  scalePicture(from, scratch.fitted.data(), w, h, p.width, p.height);
  const uint8_t* fitted = scratch.fitted.data();
  int32_t stride = stride24(p.width);
  if (caption && caption->renderer && !caption->text.empty()) {
    // The whole frame, black around the picture, with the caption drawn
    // over both as on the disc.
    if (!scratch.captioned) scratch.captioned = std::make_unique<SourceImage>();
    SourceImage& frame = *scratch.captioned;
    frame.width = frameWidth;
    frame.height = frameHeight;
    frame.stride = stride24(frameWidth);
    std::memset(frame.picture.get(), 0, static_cast<std::size_t>(frame.stride) * static_cast<std::size_t>(frameHeight));
    for (int32_t y = 0; y < p.height; ++y) {
      // Bottom-up rows: picture row y (from the bottom) is frame row y plus
      // the padding below the picture.
      const int32_t below = frameHeight - p.top - p.height;
      std::memcpy(frame.picture.get() + static_cast<std::size_t>(below + y) * static_cast<std::size_t>(frame.stride) +
                      3 * static_cast<std::size_t>(p.left),
                  fitted + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), 3 * static_cast<std::size_t>(p.width));
    }
    drawCaption(*caption->renderer, frame, caption->text, caption->marginLines, caption->marginPixels);
    fitted = frame.picture.get();
    stride = frame.stride;
    p = VideoPlacement{0, 0, frameWidth, frameHeight};
  }
  // The user's corrections, then the mapping into studio range, as on the disc.
  ColourParams studio = colour;
  studio.studioRange = 1;
  int32_t luma[256], chroma[256];
  buildCorrectionTables(studio, luma, chroma);
  // A pixel of the frame: the picture's, else the black the padding is.
  auto pixel = [&](int32_t x, int32_t row) -> Bt709 {
    const int32_t px = x - p.left, py = row - p.top;
    if (px < 0 || py < 0 || px >= p.width || py >= p.height) return bt709FullRange(0, 0, 0);
    const uint8_t* s = fitted + static_cast<std::size_t>(p.height - 1 - py) * stride + 3 * px;
    return bt709FullRange(s[2], s[1], s[0]);
  };
  for (int32_t row = 0; row + 1 < frameHeight; row += 2) {
    uint8_t* y0 = out.y + static_cast<std::ptrdiff_t>(row) * out.yStride;
    uint8_t* y1 = y0 + out.yStride;
    uint8_t* cb = out.cb + static_cast<std::ptrdiff_t>(row / 2) * out.cbStride;
    uint8_t* cr = out.cr + static_cast<std::ptrdiff_t>(row / 2) * out.crStride;
    for (int32_t x = 0; x + 1 < frameWidth; x += 2) {
      const Bt709 q[4] = {pixel(x, row), pixel(x + 1, row), pixel(x, row + 1), pixel(x + 1, row + 1)};
      y0[x] = static_cast<uint8_t>(luma[q[0].y]);
      y0[x + 1] = static_cast<uint8_t>(luma[q[1].y]);
      y1[x] = static_cast<uint8_t>(luma[q[2].y]);
      y1[x + 1] = static_cast<uint8_t>(luma[q[3].y]);
      int32_t sb = 0, sr = 0;
      for (const Bt709& v : q) {
        sb += chroma[v.cb];
        sr += chroma[v.cr];
      }
      cb[x / 2] = static_cast<uint8_t>((sb + 2) / 4);
      cr[x / 2] = static_cast<uint8_t>((sr + 2) / 4);
    }
  }
}

}  // namespace smx
