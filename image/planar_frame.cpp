/*
 * Sizes, fills and copies 4:2:0 frames: planarFrameOf splits a store's interleaved 16-bit samples
 * into byte planes, and copyPlanarFrame moves such planes row by row into memory with strides of
 * its own.
 */
#include "image/planar_frame.h"

#include <algorithm>
#include <cstring>

namespace smx {

void PlanarFrame::resize(int32_t w, int32_t h) {
  width = w;
  height = h;
  const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  y.resize(luma);
  // Exact for even sides only: 720 x 480 gives 345600 luma bytes and 86400 for each chroma plane.
  cb.resize(luma / 4);
  cr.resize(luma / 4);
}

VideoPlanes PlanarFrame::planes() { return VideoPlanes{y.data(), cb.data(), cr.data(), width, width / 2, width / 2}; }

namespace {
// Clamped before narrowing, so 260 becomes 255 instead of wrapping to 4.
inline uint8_t sampleByte(int16_t v) { return static_cast<uint8_t>(std::clamp<int>(v, 0, 255)); }
}  // namespace

void planarFrameOf(const FrameStore& f, PlanarFrame& out) {
  out.resize(kFrameWidth, f.height);
  const int32_t half = kFrameWidth / 2;
  for (int32_t r = 0; r < f.height; ++r) {
    const int16_t* s = f.row(r);
    uint8_t* y = out.y.data() + static_cast<std::size_t>(r) * kFrameWidth;
    for (int32_t x = 0; x < kFrameWidth; ++x) y[x] = sampleByte(s[3 * x]);
    if (r % 2 != 0) continue;
    // Every sample of a 2 x 2 block holds the block's chroma: take the first.
    uint8_t* cb = out.cb.data() + static_cast<std::size_t>(r / 2) * half;
    uint8_t* cr = out.cr.data() + static_cast<std::size_t>(r / 2) * half;
    for (int32_t x = 0; x < half; ++x) {
      // Two pixels take six samples: x = 5 reads s[31] and s[32], the chroma of pixel 10.
      cb[x] = sampleByte(s[6 * x + 1]);
      cr[x] = sampleByte(s[6 * x + 2]);
    }
  }
}

void copyPlanarFrame(const PlanarFrame& f, const VideoPlanes& out) {
  const std::size_t w = static_cast<std::size_t>(f.width), half = w / 2;
  for (int32_t r = 0; r < f.height; ++r) {
    // The width is copied, not the stride, so padding behind a row keeps its bytes.
    std::memcpy(out.y + static_cast<std::ptrdiff_t>(r) * out.yStride, f.y.data() + r * w, w);
  }
  for (int32_t r = 0; r < f.height / 2; ++r) {
    std::memcpy(out.cb + static_cast<std::ptrdiff_t>(r) * out.cbStride, f.cb.data() + r * half, half);
    std::memcpy(out.cr + static_cast<std::ptrdiff_t>(r) * out.crStride, f.cr.data() + r * half, half);
  }
}

}  // namespace smx
