// The JPEG converter's file entry on arbitrary bytes, then the loader on the
// BMP it wrote: the whole temporary-BMP path of a library without the
// in-memory entry. The last byte picks small limits (as the in-memory decoder
// target does): a picture more than 8 times larger is refused from its
// header, so no run writes a large BMP, and the DCT reduction runs on small
// inputs too.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "image/image.h"
#include "platform/converter_api.h"

namespace {
smx::SourceImage& image() {
  static smx::SourceImage img;
  return img;
}
int gLimit = 0;  // the limits of this run, read by the converter's stand-in
int smallJpegToBmpWithin(const char* jpegPath, const char* bmpPath, int, int) {
  static const int kLimits[4][2] = {{320, 240}, {160, 120}, {40, 30}, {9, 7}};
  return JpegToBmpWithin(jpegPath, bmpPath, kLimits[gLimit][0], kLimits[gLimit][1]);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string base = "/tmp/smx-fuzz-jpeg-" + std::to_string(getpid());
  const std::string jpg = base + ".jpg", bmp = base + ".bmp";
  std::FILE* f = std::fopen(jpg.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  gLimit = size > 0 ? data[size - 1] & 3 : 0;
  smx::JpegConverter conv;
  conv.jpegToBmpWithin = smallJpegToBmpWithin;
  smx::readPicture(jpg, smx::FitParams{}, conv, bmp, image());
  std::remove(jpg.c_str());
  std::remove(bmp.c_str());
  return 0;
}
