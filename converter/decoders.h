// The decoders of the converter library, one per format, each from the
// file's bytes in memory into the caller's buffer. Each returns an
// SMX_DECODE_* code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "converter/picture_writer.h"

namespace smxconv {

int decodeJpeg(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodePng(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodeWebp(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodeHeif(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodeTiff(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);
int decodeGif(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w);

// The format the bytes begin with (SMX_FORMAT_*), SMX_FORMAT_ANY when none.
int sniffFormat(const uint8_t* data, std::size_t size);

}  // namespace smxconv
