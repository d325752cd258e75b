// The decoders of the converter library, one per format, each from the
// file's bytes in memory into the caller's buffer. Each returns an
// SMX_DECODE_* code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "converter/picture_writer.h"

// The library's entry points (platform/converter_api.h) are all it exports.
#define SMX_EXPORT extern "C" __attribute__((visibility("default")))

namespace smxconv {

int decodeJpeg(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodePng(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodeWebp(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodeHeif(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodeTiff(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodeGif(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);

// The memory each decoder takes beside the caller's buffer to decode the
// bytes within t's limits, told from the file's header without decoding
// it (PictureBytesDecodeMemory). Each returns an SMX_DECODE_* code: a
// picture its decoder refuses from the header gets that code.
int jpegDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes);
int pngDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes);
int webpDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes);
int heifDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes);
int tiffDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes);
int gifDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes);

// What the picture writer holds for a picture of this stored width at a
// reduction factor: its converted row and its block sums.
inline uint64_t writerBytes(int width, int factor) {
  return uint64_t{3} * static_cast<uint64_t>(width) + (factor > 1 ? uint64_t{12} * static_cast<uint64_t>(width) : 0);
}
// A decoding library's own structures, tables and buffers beside the
// rows it is counted for: a margin that each decoder's count includes.
constexpr uint64_t kLibraryBytes = uint64_t{1} << 20;

// A file's bytes in memory read from the front, for the libraries that take
// a read callback. pos may be set past the end (a seek); nothing is read
// there.
struct MemorySource {
  const uint8_t* data;
  std::size_t size;
  std::size_t pos;
  std::size_t left() const { return pos < size ? size - pos : 0; }
  // Copies up to n bytes to out; returns how many.
  std::size_t read(void* out, std::size_t n) {
    const std::size_t take = n < left() ? n : left();
    if (take > 0) std::memcpy(out, data + pos, take);
    pos += take;
    return take;
  }
};

// The format the bytes begin with (SMX_FORMAT_*), SMX_FORMAT_ANY when none.
int sniffFormat(const uint8_t* data, std::size_t size);

// A picture file read whole into memory of malloc's (the caller frees it).
enum class FileRead { Ok, CannotOpen, CannotRead, TooLarge, NoMemory };
FileRead readPictureFile(const char* path, uint8_t*& data, std::size_t& size);

}  // namespace smxconv
