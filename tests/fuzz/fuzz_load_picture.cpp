// readPicture on arbitrary bytes as a BMP file: any result code, never a
// read or write outside its buffers; and a picture that loads fits to the
// same bytes with the fast routine and with the plain one. The fit goes into
// a small frame (the last byte picks its size), so that a run stays short;
// the fit's own target tries every size.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/image.h"
#include "platform/byte_writer.h"
#include "same_picture.h"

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
  // A run-length coded picture of a few bytes may claim thousands of rows:
  // those are left to the in-memory reader's target, which does not fit.
  if (size >= 26) {
    const int64_t width = static_cast<int32_t>(smx::loadLe32(data + 18));
    const int64_t height = static_cast<int32_t>(smx::loadLe32(data + 22));
    if (width * (height < 0 ? -height : height) > 512 * 512) return 0;
  }
  const std::string file = path(".bmp");
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  smx::FitParams s;
  // Vary the settings the loader and the fitting read with the last byte
  // (the first is the BMP's signature).
  int32_t frameWidth = 72, frameHeight = 48;
  if (size > 0) {
    const uint8_t k = data[size - 1];
    s.aspectCode = (k & 1) ? 3 : 2;
    s.overscanLines = (k >> 1) % 8;
    s.overscanPixels = (3 * s.overscanLines) / 2;
    frameWidth = 8 + 8 * ((k >> 4) & 7);
    frameHeight = (k & 0x80) ? frameWidth * 4 / 5 : frameWidth * 2 / 3;
  }
  smx::SourceImage& img = image();
  if (smx::readPicture(file, s, smx::JpegConverter{}, path(".tmp.bmp"), img) == smx::kLoadOk) {
    smx::SourceImage& plain = twin();
    plain.width = img.width;
    plain.height = img.height;
    plain.stride = img.stride;
    std::memcpy(plain.picture.get(), img.picture.get(), static_cast<std::size_t>(img.stride) * img.height);
    smx::fitPictureInto(img, s, frameWidth, frameHeight);
    smx::fitPictureReferenceInto(plain, s, frameWidth, frameHeight);
    if (!samePicture(img, plain)) std::abort();  // the fast fit lost the plain one's bytes
  }
  std::remove(file.c_str());
  return 0;
}
