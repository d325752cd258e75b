// One decoder of the converter library on arbitrary bytes, in memory, into
// a buffer of the loader's size: any result code, never a read or write
// outside the buffers. FUZZ_FORMAT names the decoder. The last byte picks
// the limits, all small: a picture larger than 8 times them is refused from
// its header, so no run decodes a huge picture, and the reduction and every
// orientation run on small inputs too.
//
// The same bytes go through the entry point that hands rows over: the same
// result, and a picture handed over row by row is the buffer's picture, top
// row first, every row of it and no more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/converter_api.h"
#include "image/image.h"

namespace {

struct Rows {
  uint8_t* pixels;  // top-down, 3 * width bytes a row
  int width = 0, height = 0, taken = 0, begins = 0;
};

int beginRows(void* context, int width, int height) {
  Rows& r = *static_cast<Rows*>(context);
  ++r.begins;
  r.width = width;
  r.height = height;
  return 1;
}

void takeRow(void* context, const unsigned char* bgr) {
  Rows& r = *static_cast<Rows*>(context);
  if (r.taken >= r.height) std::abort();  // more rows than the picture has
  std::memcpy(r.pixels + static_cast<std::size_t>(r.taken) * 3 * r.width, bgr, 3 * static_cast<std::size_t>(r.width));
  ++r.taken;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* const buffer = new uint8_t[smx::kPictureBufferSize];
  static uint8_t* const rows = new uint8_t[smx::kPictureBufferSize];
  static const int kLimits[4][2] = {{320, 240}, {160, 120}, {40, 30}, {9, 7}};
  const int* limit = kLimits[size > 0 ? data[size - 1] & 3 : 0];
  int width = 0, height = 0;
  const int code = PictureBytesToBuffer(data, size, FUZZ_FORMAT, limit[0], limit[1], buffer, smx::kPictureBufferSize,
                                        &width, &height);
  Rows seen;
  seen.pixels = rows;
  const SmxRowSink sink{&seen, beginRows, takeRow};
  int w = 0, h = 0;
  const int handedCode =
      PictureBytesToRows(data, size, FUZZ_FORMAT, limit[0], limit[1], buffer, smx::kPictureBufferSize, &sink, &w, &h);
  if (handedCode != code) std::abort();
  if (code != SMX_DECODE_OK || seen.begins == 0) return 0;
  if (seen.begins != 1 || seen.width != width || seen.height != height || seen.taken != height) std::abort();
  // The buffer still holds the first decode's picture: the second one handed
  // its rows over instead of writing there.
  const std::size_t stride = static_cast<std::size_t>(smx::stride24(width)), rowBytes = 3 * static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    if (std::memcmp(rows + y * rowBytes, buffer + static_cast<std::size_t>(height - 1 - y) * stride, rowBytes) != 0) {
      std::abort();
    }
  }
  return 0;
}
