// What the two JPEG readers of the converter library share: libjpeg's error
// handling, the header set-up, the DCT scale choice, the CMYK rule and the
// EXIF Orientation tag. The JPEG to BMP entry point and the decoder into the
// caller's buffer use the same code, so their pixels are the same.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>
#include <libexif/exif-data.h>

namespace smxconv {

// libjpeg's error manager with the jump back into the decoding frame and the
// result code that frame returns.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  int code;
};

// Points cinfo's errors at err: a fatal error, or a file that ends early,
// longjmps to err.jump (set it before any other libjpeg call).
void installJpegErrors(jpeg_decompress_struct& cinfo, JpegErrors& err);

// Stops the decoding through the error manager's jump.
[[noreturn]] void failJpeg(jpeg_decompress_struct& cinfo);

// Creates the decompressor with its working-memory limit.
void createJpegDecompress(jpeg_decompress_struct& cinfo);

// Reads the header (the source already set): keeps the Adobe marker, asks
// for BGR, or CMYK from CMYK and YCCK files, at full scale. Returns whether
// the file is CMYK.
bool readJpegHeader(jpeg_decompress_struct& cinfo);

// Picks the largest DCT scale, 1/1 to 1/8, whose upright size is strictly
// inside maxW x maxH. Returns false when none is.
bool chooseJpegScale(jpeg_decompress_struct& cinfo, int maxW, int maxH, bool swapAxes);

// The Orientation tag (1 to 8; 1 when absent or out of range) of ed, which
// it frees; ed may be null.
int takeOrientation(ExifData* ed);

// Adobe writes CMYK inverted; others write it plain.
inline uint8_t cmykChannel(int c, int k, bool inverted) {
  return inverted ? static_cast<uint8_t>(c * k / 255) : static_cast<uint8_t>((255 - c) * (255 - k) / 255);
}

}  // namespace smxconv
