// The colour correction tables, and the plain conversion to YCbCr 4:2:0
// that the fast one (image/colour.cpp) is checked by: full range, or studio
// range (BT.601: Y 16..235, Cb and Cr 16..240) for the player-safe disc.
// Every pixel through the tables and one division at a time, then the 2 x 2
// chroma averaging as a pass of its own.
#include <algorithm>

#include "image/image.h"

namespace smx {

namespace {
int32_t clamp255(int32_t v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Full range to studio range, rounded to the nearest level:
// Y' = 16 + 219 Y / 255 and C' = 128 + 224 (C - 128) / 255.
int32_t studioLuma(int32_t y) { return 16 + (219 * y + 127) / 255; }
int32_t studioChroma(int32_t c) {
  const int32_t d = 224 * (c - 128);
  return 128 + (d >= 0 ? d + 127 : d - 127) / 255;
}
}  // namespace

void buildCorrectionTables(const ColourParams& s, int32_t lumaTable[256], int32_t chromaTable[256]) {
  for (int32_t i = 0; i < 256; ++i) {
    lumaTable[i] = clamp255(i + s.brightness + ((i - 128) * s.contrast + 64) / 128);
    chromaTable[i] = clamp255(i + ((i - 128) * s.saturation + 64) / 128);
    // The user's corrections first, then the mapping into studio range.
    if (s.studioRange) {
      lumaTable[i] = studioLuma(lumaTable[i]);
      chromaTable[i] = studioChroma(chromaTable[i]);
    }
  }
}

FrameRows frameRowsOf(const SourceImage& img, int32_t firstRow, int32_t rowCount) {
  FrameRows rows;
  rows.frameHeight = img.height == kMaxFrameHeight ? kMaxFrameHeight : kFrameHeight;
  // Row pairs: an odd first row takes the row above it, an odd end the row
  // below it (the frame's height is even).
  rows.from = std::clamp(firstRow, 0, rows.frameHeight) & ~1;
  const int64_t end = std::clamp(int64_t{firstRow} + rowCount, int64_t{rows.from}, int64_t{rows.frameHeight});
  rows.to = static_cast<int32_t>((end + 1) & ~int64_t{1});
  return rows;
}

void convertToYCbCrReference(const SourceImage& img, const ColourParams& colour, FrameStore& frame) {
  convertRowsToYCbCrReference(img, colour, frame, 0, kMaxFrameHeight);
}

void convertRowsToYCbCrReference(const SourceImage& img, const ColourParams& colour, FrameStore& frame,
                                 int32_t firstRow, int32_t rowCount) {
  int32_t luma[256], chroma[256];
  buildCorrectionTables(colour, luma, chroma);
  const FrameRows rows = frameRowsOf(img, firstRow, rowCount);
  const int32_t frameHeight = rows.frameHeight;
  frame.height = frameHeight;
  for (int r = rows.from; r < rows.to; ++r) {
    const uint8_t* src = img.picture.get() + static_cast<std::size_t>(frameHeight - 1 - r) * img.stride;
    int16_t* out = frame.row(r);
    for (int x = 0; x < kFrameWidth; ++x) {
      const FullRangePixel p = bt601FullRange(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      out[3 * x] = static_cast<int16_t>(luma[p.y]);
      out[3 * x + 1] = static_cast<int16_t>(chroma[p.cb]);
      out[3 * x + 2] = static_cast<int16_t>(chroma[p.cr]);
    }
  }
  for (int r = rows.from; r < rows.to; r += 2) {
    int16_t* a = frame.row(r);
    int16_t* b = frame.row(r + 1);
    for (int x = 0; x < kFrameWidth; x += 2) {
      for (int c = 1; c <= 2; ++c) {
        const int16_t v = static_cast<int16_t>(
            (a[3 * x + c] + a[3 * (x + 1) + c] + b[3 * x + c] + b[3 * (x + 1) + c]) / 4);
        a[3 * x + c] = a[3 * (x + 1) + c] = b[3 * x + c] = b[3 * (x + 1) + c] = v;
      }
    }
  }
}

}  // namespace smx
