// The JPEG converter on arbitrary bytes, then the loader on what it wrote.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "image/image.h"

extern "C" int JpegToBmpWithin(const char* jpegPath, const char* bmpPath, int maxWidth, int maxHeight);

namespace {
smx::SourceImage& image() {
  static smx::SourceImage img;
  return img;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string base = "/tmp/smx-fuzz-jpeg-" + std::to_string(getpid());
  const std::string jpg = base + ".jpg", bmp = base + ".bmp";
  std::FILE* f = std::fopen(jpg.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  smx::JpegConverter conv;
  conv.jpegToBmpWithin = JpegToBmpWithin;
  smx::FitParams s;
  smx::loadPicture(jpg, s, conv, bmp, image());
  std::remove(jpg.c_str());
  std::remove(bmp.c_str());
  return 0;
}
