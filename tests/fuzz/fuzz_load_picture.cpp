// loadPicture on arbitrary bytes as a BMP file: any result code, never a
// read or write outside its buffers.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "image/image.h"

namespace {
smx::SourceImage& image() {
  static smx::SourceImage img;
  return img;
}
std::string path(const char* ext) { return "/tmp/smx-fuzz-" + std::to_string(getpid()) + ext; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = path(".bmp");
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  smx::FitParams s;
  // Vary the settings the loader and the fitting read with the first byte.
  if (size > 0) {
    s.aspectCode = (data[0] & 1) ? 3 : 2;
    s.overscanLines = data[0] % 51;
    s.overscanPixels = (3 * s.overscanLines) / 2;
  }
  smx::loadPicture(file, s, smx::JpegConverter{}, path(".tmp.bmp"), image());
  std::remove(file.c_str());
  return 0;
}
