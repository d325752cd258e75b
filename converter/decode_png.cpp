// PNG through libpng: palette, greyscale and low bit depths expanded to 8-bit
// RGB, tRNS to alpha, 16-bit samples scaled with rounding (not cut), alpha
// composed over black. The orientation comes from an eXIf chunk, which may
// follow the pixel data, so the chunks are walked before decoding. Rows go to
// the writer one by one as they are decoded; only an interlaced picture needs
// the whole picture in memory.
//
// libpng reports fatal errors by longjmp into decodePng; nothing with a
// destructor lives in that frame.
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include <png.h>

#include "converter/decoders.h"
#include "platform/converter_api.h"
#include "platform/byte_writer.h"

namespace smxconv {

namespace {

void readBytes(png_structp png, png_bytep out, png_size_t n) {
  MemorySource* s = static_cast<MemorySource*>(png_get_io_ptr(png));
  if (n > s->left()) png_error(png, "read past the end");
  s->read(out, n);
}

void onError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onWarning(png_structp, png_const_charp) {}

// Orientation of the first eXIf chunk; 1 when there is none.
int pngOrientation(const uint8_t* data, std::size_t size) {
  smx::ByteReader r(data, size);
  std::size_t pos = 8;
  while (pos + 12 <= size) {
    const uint32_t length = r.atBe32(pos);
    const uint8_t* type = r.span(pos + 4, 4);
    if (!type || length > size - pos - 12) return 1;
    if (std::memcmp(type, "eXIf", 4) == 0) return exifBlockOrientation(data + pos + 8, length);
    if (std::memcmp(type, "IEND", 4) == 0) return 1;
    pos += 12 + static_cast<std::size_t>(length);
  }
  return 1;
}

}  // namespace

int decodePng(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w) {
  if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return SMX_DECODE_DAMAGED;
  const int orientation = pngOrientation(data, size);
  // The size from IHDR (always the first chunk), before libpng reads on.
  if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
    const uint32_t iw = smx::loadBe32(data + 16), ih = smx::loadBe32(data + 20);
    if (iw > 0 && ih > 0 && iw <= 0x7FFFFFFF && ih <= 0x7FFFFFFF &&
        reductionFactor(static_cast<int>(iw), static_cast<int>(ih), orientation >= 5, t.maxWidth, t.maxHeight) == 0) {
      return SMX_DECODE_TOO_LARGE;
    }
  }
  MemorySource src{data, size, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning);
  if (!png) return SMX_DECODE_NO_MEMORY;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return SMX_DECODE_NO_MEMORY;
  }
  uint8_t* volatile image = nullptr;
  uint8_t* volatile row = nullptr;
  volatile int code = SMX_DECODE_DAMAGED;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::free(image);
    std::free(row);
    return code;
  }
  png_set_read_fn(png, &src, readBytes);
  // The checks below refuse what cannot fit; these stop libpng itself from
  // taking a hostile header or chunk at its word.
  const png_uint_32 side = 8u * static_cast<png_uint_32>(t.maxWidth > t.maxHeight ? t.maxWidth : t.maxHeight);
  png_set_user_limits(png, side, side);
  png_set_chunk_malloc_max(png, 64u * 1024 * 1024);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  const int factor = reductionFactor(static_cast<int>(width > 0x7FFFFFFF ? 0 : width),
                                     static_cast<int>(height > 0x7FFFFFFF ? 0 : height), orientation >= 5,
                                     t.maxWidth, t.maxHeight);
  if (factor == 0) {
    code = width == 0 || height == 0 ? SMX_DECODE_DAMAGED : SMX_DECODE_TOO_LARGE;
    png_longjmp(png, 1);
  }
  png_set_expand(png);
  png_set_scale_16(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int channels = png_get_channels(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  if ((channels != 3 && channels != 4) || rowBytes != static_cast<std::size_t>(width) * channels) png_longjmp(png, 1);
  const Layout layout = channels == 4 ? Layout::Rgba : Layout::Rgb;
  if (const int r = beginPicture(w, t, static_cast<int>(width), static_cast<int>(height), orientation, factor);
      r != SMX_DECODE_OK) {
    code = r;
    png_longjmp(png, 1);
  }
  if (passes > 1) {
    if (rowBytes * height > kMaxWorkBytes) {
      code = SMX_DECODE_TOO_LARGE;
      png_longjmp(png, 1);
    }
    image = static_cast<uint8_t*>(std::calloc(rowBytes, height));
    if (!image) {
      code = SMX_DECODE_NO_MEMORY;
      png_longjmp(png, 1);
    }
    for (int p = 0; p < passes; ++p) {
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, image + y * rowBytes, nullptr);
    }
    for (png_uint_32 y = 0; y < height; ++y) putRow(w, image + y * rowBytes, layout);
  } else {
    row = static_cast<uint8_t*>(std::malloc(rowBytes));
    if (!row) {
      code = SMX_DECODE_NO_MEMORY;
      png_longjmp(png, 1);
    }
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, row, nullptr);
      putRow(w, row, layout);
    }
  }
  finishPicture(w);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(image);
  std::free(row);
  return SMX_DECODE_OK;
}

int pngDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes) {
  bytes = 0;
  if (size < 29 || png_sig_cmp(data, 0, 8) != 0 || std::memcmp(data + 12, "IHDR", 4) != 0) return SMX_DECODE_DAMAGED;
  const uint32_t width = smx::loadBe32(data + 16), height = smx::loadBe32(data + 20);
  const int depth = data[24], colourType = data[25], interlaced = data[28];
  if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return SMX_DECODE_DAMAGED;
  const int orientation = pngOrientation(data, size);
  const int factor = reductionFactor(static_cast<int>(width), static_cast<int>(height), orientation >= 5, t.maxWidth,
                                     t.maxHeight);
  if (factor == 0) return SMX_DECODE_TOO_LARGE;
  // Expanded to 8-bit RGB, or RGBA where the file has alpha (a palette's
  // transparency is told only further on: counted as alpha).
  const uint64_t channels = colourType == 0 || colourType == 2 ? 3 : 4;
  const uint64_t rowBytes = uint64_t{width} * channels;
  // libpng's stored row and the row before it, at the file's depth.
  const uint64_t storedRow = (uint64_t{width} * (colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1) *
                                  static_cast<uint64_t>(depth) + 7) / 8 + 1;
  // An interlaced picture is put together whole before it is written.
  bytes = (interlaced ? rowBytes * height : rowBytes) + 2 * storedRow + writerBytes(static_cast<int>(width), factor) +
          kLibraryBytes;
  return SMX_DECODE_OK;
}

}  // namespace smxconv
