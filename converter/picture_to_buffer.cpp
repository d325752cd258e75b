// The entry points that decode any format straight into the caller's buffer.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "converter/decoders.h"
#include "platform/converter_api.h"
#include "platform/file.h"

namespace smxconv {

int sniffFormat(const uint8_t* data, std::size_t size) { return smxSniffFormat(data, size); }

namespace {
// Largest file read into memory.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
}  // namespace

// On Ok the caller owns data; on any other result data is null and size 0, so there is nothing to
// free. A null path takes the same way out as a file that cannot be opened.
FileRead readPictureFile(const char* path, uint8_t*& data, std::size_t& size) {
  data = nullptr;
  size = 0;
  smx::platform::File f = path ? smx::platform::File(path, "rb") : smx::platform::File();
  if (!f) return FileRead::CannotOpen;
  struct stat st;
  FileRead r = FileRead::Ok;
  // Only a regular file's st_size tells how many bytes to read, so a directory or a pipe is
  // refused here.
  if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    r = FileRead::CannotRead;
  } else if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    r = FileRead::TooLarge;
  } else {
    size = static_cast<std::size_t>(st.st_size);
    // malloc(0) may return null, which would pass for a lack of memory. Asking for one byte lets
    // an empty file come back as Ok with size 0.
    data = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (!data) {
      r = FileRead::NoMemory;
    } else if (std::fread(data, 1, size, f.get()) != size) {
      // A file that became shorter after fstat ends up here too, so the caller does not get a
      // partly filled block.
      r = FileRead::CannotRead;
    }
  }
  f.close();
  if (r != FileRead::Ok) {
    std::free(data);
    data = nullptr;
    size = 0;
  }
  return r;
}

namespace {

// Shared by the entry points that decode: checks the arguments, picks the decoder from the bytes
// and reports the upright size.
int decodeBytes(const uint8_t* data, std::size_t size, int format, int maxWidth, int maxHeight, uint8_t* buffer,
                std::size_t bufferSize, const SmxRowSink* sink, int* width, int* height) {
  static const uint8_t kNothing = 0;
  // Null with size 0 counts as an empty file and goes on to the format check; null with any other
  // size is refused below as an argument error.
  if (!data && size == 0) data = &kNothing;
  if (!data || !buffer || maxWidth <= 0 || maxHeight <= 0 || format < SMX_FORMAT_ANY || format > SMX_FORMAT_GIF) {
    return SMX_DECODE_CANNOT_READ;
  }
  const int found = sniffFormat(data, size);
  // The caller's format is a check, not a choice: PNG bytes passed with SMX_FORMAT_JPEG give
  // SMX_DECODE_DAMAGED, not a PNG decode.
  if (found == SMX_FORMAT_ANY || (format != SMX_FORMAT_ANY && found != format)) return SMX_DECODE_DAMAGED;
  Target t;
  t.buffer = buffer;
  t.bufferSize = bufferSize;
  t.maxWidth = maxWidth;
  t.maxHeight = maxHeight;
  // A sink without both callbacks is dropped, so a decoder that finds t.sink set can call begin
  // and row without testing them.
  t.sink = sink && sink->begin && sink->row ? sink : nullptr;
  PictureWriter w;
  int r = SMX_DECODE_DAMAGED;
  switch (found) {
    case SMX_FORMAT_JPEG: r = decodeJpeg(data, size, t, w); break;
    case SMX_FORMAT_PNG: r = decodePng(data, size, t, w); break;
    case SMX_FORMAT_WEBP: r = decodeWebp(data, size, t, w); break;
    case SMX_FORMAT_HEIF: r = decodeHeif(data, size, t, w); break;
    case SMX_FORMAT_TIFF: r = decodeTiff(data, size, t, w); break;
    case SMX_FORMAT_GIF: r = decodeGif(data, size, t, w); break;
    default: break;
  }
  // On failure the caller's width and height keep their old values.
  if (r == SMX_DECODE_OK) {
    if (width) *width = t.width;
    if (height) *height = t.height;
  }
  return r;
}

// Makes the same format checks as decodeBytes, so a mismatch gets the same code from both. The
// target carries only the limits, as nothing is decoded into it.
int decodeMemory(const uint8_t* data, std::size_t size, int format, int maxWidth, int maxHeight, uint64_t& bytes) {
  bytes = 0;
  if (!data || maxWidth <= 0 || maxHeight <= 0 || format < SMX_FORMAT_ANY || format > SMX_FORMAT_GIF) {
    return SMX_DECODE_CANNOT_READ;
  }
  const int found = sniffFormat(data, size);
  if (found == SMX_FORMAT_ANY || (format != SMX_FORMAT_ANY && found != format)) return SMX_DECODE_DAMAGED;
  Target t;
  t.maxWidth = maxWidth;
  t.maxHeight = maxHeight;
  switch (found) {
    case SMX_FORMAT_JPEG: return jpegDecodeMemory(data, size, t, bytes);
    case SMX_FORMAT_PNG: return pngDecodeMemory(data, size, t, bytes);
    case SMX_FORMAT_WEBP: return webpDecodeMemory(data, size, t, bytes);
    case SMX_FORMAT_HEIF: return heifDecodeMemory(data, size, t, bytes);
    case SMX_FORMAT_TIFF: return tiffDecodeMemory(data, size, t, bytes);
    case SMX_FORMAT_GIF: return gifDecodeMemory(data, size, t, bytes);
    default: return SMX_DECODE_DAMAGED;
  }
}

}  // namespace

}  // namespace smxconv

SMX_EXPORT int PictureBytesDecodeMemory(const unsigned char* data, size_t size, int format, int maxWidth,
                                        int maxHeight, unsigned long long* bytes) {
  uint64_t n = 0;
  const int r = smxconv::decodeMemory(data, size, format, maxWidth, maxHeight, n);
  // A decoder may have set the count before it failed, so the caller gets it only with
  // SMX_DECODE_OK and 0 otherwise.
  if (bytes) *bytes = r == SMX_DECODE_OK ? n : 0;
  return r;
}

SMX_EXPORT int PictureBytesToBuffer(const unsigned char* data, size_t size, int format, int maxWidth, int maxHeight,
                                    unsigned char* buffer, size_t bufferSize, int* width, int* height) {
  return smxconv::decodeBytes(data, size, format, maxWidth, maxHeight, buffer, bufferSize, nullptr, width, height);
}

SMX_EXPORT int PictureBytesToRows(const unsigned char* data, size_t size, int format, int maxWidth, int maxHeight,
                                  unsigned char* buffer, size_t bufferSize, const SmxRowSink* sink, int* width,
                                  int* height) {
  return smxconv::decodeBytes(data, size, format, maxWidth, maxHeight, buffer, bufferSize, sink, width, height);
}

// SMX_DECODE_TOO_LARGE has two sources here: a file above kMaxFileBytes, refused before its format
// is looked at, and the decoder's own answer.
SMX_EXPORT int PictureToBuffer(const char* path, int format, int maxWidth, int maxHeight, unsigned char* buffer,
                               size_t bufferSize, int* width, int* height) {
  uint8_t* data = nullptr;
  std::size_t size = 0;
  switch (smxconv::readPictureFile(path, data, size)) {
    case smxconv::FileRead::Ok: break;
    case smxconv::FileRead::CannotOpen:
    case smxconv::FileRead::CannotRead: return SMX_DECODE_CANNOT_READ;
    case smxconv::FileRead::TooLarge: return SMX_DECODE_TOO_LARGE;
    case smxconv::FileRead::NoMemory: return SMX_DECODE_NO_MEMORY;
  }
  const int r = smxconv::decodeBytes(data, size, format, maxWidth, maxHeight, buffer, bufferSize, nullptr, width, height);
  // The pixels are in the caller's buffer by now, so the file's bytes can go whatever the result.
  std::free(data);
  return r;
}
