// The colour conversion against its plain twin on a band of a frame: the
// fast one (two rows at a time, no tables at the default settings) must give
// every sample of the plain one, and write no row outside the band. A band
// of a few rows keeps a run short; the whole-frame conversion is the same
// loop over every band.
//
// Input: bytes 0-2 brightness, contrast and saturation (signed; beyond the
// settings' -32..32 the tables clip), byte 3 bit 0 studio range and bit 1 a
// PAL frame (720 x 576, else 720 x 480), bits 2-7 which band of 16 rows
// (counted from the top, modulo the frame's 30 or 36 bands); the rest is tiled over the band's picture bytes (flat, striped or
// noisy pictures and the extremes 0 and 255), or mid-grey without any.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/image.h"

namespace {
smx::SourceImage& picture() {
  static smx::SourceImage img;
  return img;
}
smx::FrameStore& fastFrame() {
  static smx::FrameStore f;
  return f;
}
smx::FrameStore& plainFrame() {
  static smx::FrameStore f;
  return f;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  smx::ColourParams s;
  s.brightness = static_cast<int8_t>(data[0]);
  s.contrast = static_cast<int8_t>(data[1]);
  s.saturation = static_cast<int8_t>(data[2]);
  s.studioRange = data[3] & 1;
  const int32_t height = (data[3] & 2) ? smx::kMaxFrameHeight : smx::kFrameHeight;
  constexpr int32_t kBandRows = 16;
  const int32_t firstRow = (data[3] >> 2) % (height / kBandRows) * kBandRows;
  const uint8_t* tile = data + 4;
  const std::size_t n = size - 4;

  smx::SourceImage& img = picture();
  img.width = smx::kFrameWidth;
  img.height = height;
  img.stride = smx::stride24(smx::kFrameWidth);
  // The band's picture rows (stored bottom-up), and the row pair on either
  // side of it, whose samples the conversion must not write.
  const int32_t lowestRow = height - firstRow - kBandRows;
  const std::size_t bytes = static_cast<std::size_t>(img.stride) * kBandRows;
  uint8_t* p = img.picture.get() + static_cast<std::size_t>(lowestRow) * img.stride;
  if (n == 0) {
    std::memset(p, 128, bytes);
  } else {
    std::size_t filled = std::min(n, bytes);
    std::memcpy(p, tile, filled);
    while (filled < bytes) {
      const std::size_t more = std::min(filled, bytes - filled);
      std::memcpy(p + filled, p, more);
      filled += more;
    }
  }

  smx::FrameStore& a = fastFrame();
  smx::FrameStore& b = plainFrame();
  const int32_t from = std::max(firstRow - 2, 0), to = std::min(firstRow + kBandRows + 2, height);
  const std::size_t rowBytes = smx::FrameStore::kRowSamples * sizeof(int16_t);
  std::memset(a.row(from), 0x55, rowBytes * (to - from));
  std::memset(b.row(from), 0x55, rowBytes * (to - from));
  smx::convertRowsToYCbCr(img, s, a, firstRow, kBandRows);
  smx::convertRowsToYCbCrReference(img, s, b, firstRow, kBandRows);
  if (a.height != height || b.height != height) std::abort();
  // The fast conversion lost the plain one's samples, or wrote past the band.
  if (std::memcmp(a.row(from), b.row(from), rowBytes * (to - from)) != 0) std::abort();
  for (int32_t r = from; r < to; ++r) {
    if (r >= firstRow && r < firstRow + kBandRows) continue;
    const uint8_t* row = reinterpret_cast<const uint8_t*>(a.row(r));
    if (row[0] != 0x55 || std::memcmp(row, row + 1, rowBytes - 1) != 0) std::abort();
  }
  return 0;
}
