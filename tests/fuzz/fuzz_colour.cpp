// The colour conversion against its plain twin on a whole frame: the fast
// one (two rows at a time, no tables at the default settings) must give
// every sample of the plain one.
//
// Input: bytes 0-2 brightness, contrast and saturation (signed; beyond the
// settings' -32..32 the tables clip), byte 3 bit 0 studio range and bit 1 a
// PAL frame (720 x 576, else 720 x 480); the rest is tiled over the
// picture's bytes (flat, striped or noisy pictures and the extremes 0 and
// 255), or mid-grey without any.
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
  const uint8_t* tile = data + 4;
  const std::size_t n = size - 4;

  smx::SourceImage& img = picture();
  img.width = smx::kFrameWidth;
  img.height = height;
  img.stride = smx::stride24(smx::kFrameWidth);
  const std::size_t bytes = static_cast<std::size_t>(img.stride) * height;
  uint8_t* p = img.picture.get();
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
  smx::convertToYCbCr(img, s, a);
  smx::convertToYCbCrReference(img, s, b);
  if (a.height != height || b.height != height) std::abort();
  const std::size_t samples = static_cast<std::size_t>(smx::FrameStore::kRowSamples) * height;
  // The fast conversion lost the plain one's samples.
  if (std::memcmp(a.samples.get(), b.samples.get(), samples * sizeof(int16_t)) != 0) std::abort();
  return 0;
}
