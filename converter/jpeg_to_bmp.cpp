// The JPEG to BMP entry points: the file read whole and decoded by the
// library's one JPEG decoder (decode_jpeg.cpp), upright, into a picture
// buffer of its own, which is the BMP's pixel array as it stands (rows
// bottom-up, padded to 4 bytes); then the BMP is written.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "converter/decoders.h"
#include "platform/byte_writer.h"
#include "platform/converter_api.h"
#include "platform/file.h"

namespace {

using smxconv::FileRead;
using smxconv::Target;

constexpr uint32_t kBmpHeaderSize = 54;  // BITMAPFILEHEADER and BITMAPINFOHEADER
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dpi

int writeBmp(const char* path, const Target& t) {
  const uint32_t imageSize = static_cast<uint32_t>(t.bufferSize);
  uint8_t header[kBmpHeaderSize] = {};
  smx::ByteWriter h(header, sizeof header);
  h.putBytes("BM", 2);
  h.putLe32(kBmpHeaderSize + imageSize);  // file size
  h.putLe32(0);                           // reserved
  h.putLe32(kBmpHeaderSize);              // offset of the pixels
  h.putLe32(40);                          // BITMAPINFOHEADER
  h.putLe32(static_cast<uint32_t>(t.width));
  h.putLe32(static_cast<uint32_t>(t.height));  // bottom-up
  h.putLe16(1);   // planes
  h.putLe16(24);  // bits per pixel
  h.putLe32(0);   // no compression
  h.putLe32(imageSize);
  h.putLe32(kPixelsPerMetre);
  h.putLe32(kPixelsPerMetre);
  smx::platform::File f(path, "wb");
  if (!f) return SMX_BMP_CANNOT_CREATE;
  bool ok = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header;
  ok = ok && std::fwrite(t.buffer, 1, t.bufferSize, f.get()) == t.bufferSize;
  ok = f.close() && ok;
  return ok ? SMX_BMP_OK : SMX_BMP_WRITE_FAILED;
}

// maxW, maxH 0: no limit.
int convert(const char* jpegPath, const char* bmpPath, int maxW, int maxH) {
  if (!jpegPath || !bmpPath) return SMX_BMP_CANNOT_OPEN;
  uint8_t* data = nullptr;
  std::size_t size = 0;
  switch (smxconv::readPictureFile(jpegPath, data, size)) {
    case FileRead::Ok: break;
    case FileRead::CannotOpen: return SMX_BMP_CANNOT_OPEN;
    case FileRead::CannotRead:
    case FileRead::TooLarge: return SMX_BMP_DAMAGED;
    case FileRead::NoMemory: return SMX_BMP_NO_MEMORY;
  }
  Target t;
  t.allocate = true;
  t.maxWidth = maxW > 0 ? maxW : INT_MAX;
  t.maxHeight = maxH > 0 ? maxH : INT_MAX;
  int r;
  {
    smxconv::PictureWriter w;
    r = smxconv::decodeJpeg(data, size, t, w);
  }
  std::free(data);
  switch (r) {
    case SMX_DECODE_OK: r = writeBmp(bmpPath, t); break;
    case SMX_DECODE_TOO_LARGE: r = SMX_BMP_TOO_LARGE; break;
    case SMX_DECODE_NO_MEMORY: r = SMX_BMP_NO_MEMORY; break;
    default: r = SMX_BMP_DAMAGED; break;
  }
  std::free(t.buffer);
  return r;
}

}  // namespace

SMX_EXPORT int JpegToBmp(const char* jpegPath, const char* bmpPath) { return convert(jpegPath, bmpPath, 0, 0); }

SMX_EXPORT int JpegToBmpWithin(const char* jpegPath, const char* bmpPath, int maxWidth, int maxHeight) {
  if (maxWidth <= 0 || maxHeight <= 0) return SMX_BMP_CANNOT_OPEN;
  return convert(jpegPath, bmpPath, maxWidth, maxHeight);
}
