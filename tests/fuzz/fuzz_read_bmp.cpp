// The BMP reader on arbitrary bytes in memory, up to the decoded picture (no
// fitting): any result code, never a read or write outside its buffers, and
// a picture that loads lies inside the size limit and the input.
#include <cstdlib>

#include "image/image.h"

namespace {
smx::SourceImage& image() {
  static smx::SourceImage img;
  return img;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smx::SourceImage& img = image();
  // The 4:3 limit first; what is too large for it is tried at 16:9, whose
  // limit is wider and lower.
  int32_t aspect = 2;
  smx::LoadResult r = smx::readBmpBytes(data, size, aspect, img);
  if (r == smx::kLoadTooLarge) r = smx::readBmpBytes(data, size, aspect = 3, img);
  if (r == smx::kLoadMissing || r == smx::kLoadJpegFailed || r == smx::kLoadCannotOpen) std::abort();
  if (r == smx::kLoadOk) {
    int32_t maxW, maxH;
    smx::sizeLimit(aspect, maxW, maxH);
    if (img.width <= 0 || img.height <= 0 || img.width >= maxW || img.height >= maxH) std::abort();
    if (img.stride != smx::stride24(img.width)) std::abort();
    // Every pixel row came from the input: at least one bit per pixel.
    if (static_cast<size_t>(img.width) * static_cast<size_t>(img.height) > 8 * size) std::abort();
  }
  return 0;
}
