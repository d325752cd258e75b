// loadPicture on arbitrary bytes as a BMP file: any result code, never a
// read or write outside its buffers; and a picture that loads fits to the
// same bytes with the fast routine and with the plain one.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/image.h"

namespace {
smx::SourceImage& image() {
  static smx::SourceImage img;
  return img;
}
smx::SourceImage& twin() {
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
    s.frameHeight = (data[0] & 2) ? 576 : 480;
  }
  smx::SourceImage& img = image();
  if (smx::readPicture(file, s, smx::JpegConverter{}, path(".tmp.bmp"), img) == smx::kLoadOk) {
    smx::SourceImage& plain = twin();
    plain.width = img.width;
    plain.height = img.height;
    plain.stride = img.stride;
    std::memcpy(plain.picture.get(), img.picture.get(), static_cast<std::size_t>(img.stride) * img.height);
    smx::fitPicture(img, s);
    smx::fitPictureReference(plain, s);
    if (img.stride != plain.stride || img.height != plain.height ||
        std::memcmp(img.picture.get(), plain.picture.get(), static_cast<std::size_t>(img.stride) * img.height) != 0) {
      std::abort();  // the fast fit lost the plain one's bytes
    }
  }
  std::remove(file.c_str());
  return 0;
}
