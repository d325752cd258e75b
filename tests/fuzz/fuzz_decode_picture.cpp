// One decoder of the converter library on arbitrary bytes, in memory, into
// a buffer of the loader's size: any result code, never a read or write
// outside the buffers. FUZZ_FORMAT names the decoder. The last byte picks
// the limits, all small: a picture larger than 8 times them is refused from
// its header, so no run decodes a huge picture, and the reduction and every
// orientation run on small inputs too.
#include <cstddef>
#include <cstdint>

#include "platform/converter_api.h"
#include "image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* const buffer = new uint8_t[smx::kPictureBufferSize];
  static const int kLimits[4][2] = {{320, 240}, {160, 120}, {40, 30}, {9, 7}};
  const int* limit = kLimits[size > 0 ? data[size - 1] & 3 : 0];
  int width = 0, height = 0;
  PictureBytesToBuffer(data, size, FUZZ_FORMAT, limit[0], limit[1], buffer, smx::kPictureBufferSize, &width, &height);
  return 0;
}
