// The JPEG converter library: decodes a JPEG file with libjpeg-turbo, turns
// it upright by its EXIF Orientation tag (libexif) and writes an uncompressed,
// bottom-up 24-bit BMP. Baseline, progressive, greyscale and CMYK/YCCK input.
//
// libjpeg reports fatal errors through error_exit, which longjmps back into
// decode(); nothing with a destructor lives in that frame, every buffer is a
// plain malloc'd pointer freed on both paths.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <libexif/exif-data.h>

#include "converter/jpeg_common.h"
#include "platform/byte_writer.h"
#include "platform/file.h"

#define SMX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using smxconv::chooseJpegScale;
using smxconv::cmykChannel;
using smxconv::createJpegDecompress;
using smxconv::failJpeg;
using smxconv::installJpegErrors;
using smxconv::JpegErrors;
using smxconv::readJpegHeader;
using smxconv::takeOrientation;

// Largest decoded picture: 16384 x 16384 pixels (768 MiB of BGR).
constexpr std::size_t kMaxOutputPixels = std::size_t{16384} * 16384;

struct Picture {
  uint8_t* bgr = nullptr;  // rows top-down, 3 bytes per pixel, no padding
  int width = 0;
  int height = 0;
};

int exifOrientation(const char* path) { return takeOrientation(exif_data_new_from_file(path)); }

// Result codes besides 0: 1 the JPEG cannot be opened, 2 it is damaged or
// cannot be decoded, 3 the BMP cannot be created, 4 nor written, 5 memory ran
// out turning it upright, 6 it is not inside the limit even at 1/8 scale.
constexpr int kTooLarge = 6;

// Decodes path at 1/denom scale, or at the largest scale whose upright size is
// strictly inside maxW x maxH when maxW > 0; a picture that fits at no scale
// is refused from its header, before anything is decoded. Returns 0 on
// success.
int decode(const char* path, int maxW, int maxH, bool swapAxes, Picture* out) {
  // Not touched after the setjmp below: the jump back leaves it as it was.
  const smx::platform::File f(path, "rb");
  if (!f) return 1;
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  uint8_t* volatile pixels = nullptr;
  uint8_t* volatile row = nullptr;
  installJpegErrors(cinfo, err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    std::free(row);
    return 2;
  }
  // The working memory is limited here, the output buffer below.
  createJpegDecompress(cinfo);
  jpeg_stdio_src(&cinfo, f.get());
  const bool cmyk = readJpegHeader(cinfo);
  if (maxW > 0 && !chooseJpegScale(cinfo, maxW, maxH, swapAxes)) {
    jpeg_destroy_decompress(&cinfo);
    return kTooLarge;
  }
  jpeg_start_decompress(&cinfo);
  const std::size_t w = cinfo.output_width, h = cinfo.output_height;
  if (w == 0 || h == 0 || w * h > kMaxOutputPixels) failJpeg(cinfo);
  pixels = static_cast<uint8_t*>(std::malloc(w * h * 3));
  row = static_cast<uint8_t*>(std::malloc(w * 4));
  if (!pixels || !row) failJpeg(cinfo);
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < h) {
    uint8_t* dst = pixels + static_cast<std::size_t>(cinfo.output_scanline) * w * 3;
    JSAMPROW target = cmyk ? row : dst;
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (cmyk) {
      for (std::size_t x = 0; x < w; ++x) {
        const uint8_t* s = row + 4 * x;
        dst[3 * x + 0] = cmykChannel(s[2], s[3], inverted);
        dst[3 * x + 1] = cmykChannel(s[1], s[3], inverted);
        dst[3 * x + 2] = cmykChannel(s[0], s[3], inverted);
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  out->bgr = pixels;
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  return 0;
}

// Turns the decoded picture upright. Returns false when memory runs out.
bool applyOrientation(Picture* pic, int orientation) {
  if (orientation == 1) return true;
  const int w = pic->width, h = pic->height;
  const bool swap = orientation >= 5;
  const int uw = swap ? h : w, uh = swap ? w : h;
  uint8_t* out = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(uw) * uh * 3));
  if (!out) return false;
  for (int y = 0; y < uh; ++y) {
    for (int x = 0; x < uw; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
        default: break;
      }
      std::memcpy(out + (static_cast<std::size_t>(y) * uw + x) * 3,
                  pic->bgr + (static_cast<std::size_t>(sy) * w + sx) * 3, 3);
    }
  }
  std::free(pic->bgr);
  pic->bgr = out;
  pic->width = uw;
  pic->height = uh;
  return true;
}

int writeBmp(const char* path, const Picture& pic) {
  const uint32_t stride = ((3u * pic.width + 3u) / 4u) * 4u;
  const uint32_t imageSize = stride * static_cast<uint32_t>(pic.height);
  uint8_t header[54] = {};
  smx::ByteWriter h(header, sizeof header);
  h.putBytes("BM", 2);
  h.putLe32(54 + imageSize);  // file size
  h.putLe32(0);               // reserved
  h.putLe32(54);              // offset of the pixels
  h.putLe32(40);              // BITMAPINFOHEADER
  h.putLe32(static_cast<uint32_t>(pic.width));
  h.putLe32(static_cast<uint32_t>(pic.height));  // bottom-up
  h.putLe16(1);   // planes
  h.putLe16(24);  // bits per pixel
  h.putLe32(0);   // no compression
  h.putLe32(imageSize);
  h.putLe32(2835);  // 72 dpi, in pixels a metre
  h.putLe32(2835);
  smx::platform::File f(path, "wb");
  if (!f) return 3;
  bool ok = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header;
  uint8_t* line = static_cast<uint8_t*>(std::calloc(stride, 1));
  ok = ok && line;
  for (int y = pic.height - 1; ok && y >= 0; --y) {
    std::memcpy(line, pic.bgr + static_cast<std::size_t>(y) * pic.width * 3, static_cast<std::size_t>(pic.width) * 3);
    ok = std::fwrite(line, 1, stride, f.get()) == stride;
  }
  std::free(line);
  ok = f.close() && ok;
  return ok ? 0 : 4;
}

int convert(const char* jpegPath, const char* bmpPath, int maxW, int maxH) {
  if (!jpegPath || !bmpPath) return 1;
  const int orientation = exifOrientation(jpegPath);
  Picture pic;
  if (int r = decode(jpegPath, maxW, maxH, orientation >= 5, &pic); r != 0) return r;
  int r = applyOrientation(&pic, orientation) ? writeBmp(bmpPath, pic) : 5;
  std::free(pic.bgr);
  return r;
}

}  // namespace

// Converts a JPEG file into an uncompressed 24-bit BMP at full size, upright.
// Returns 0 on success, non-zero on any failure.
SMX_EXPORT int JpegToBmp(const char* jpegPath, const char* bmpPath) { return convert(jpegPath, bmpPath, 0, 0); }

// As JpegToBmp, but a picture that is not strictly inside maxWidth x
// maxHeight (upright) is decoded at the largest DCT scale (1/2, 1/4, 1/8)
// that fits; when none does it returns 6 without decoding.
SMX_EXPORT int JpegToBmpWithin(const char* jpegPath, const char* bmpPath, int maxWidth, int maxHeight) {
  if (maxWidth <= 0 || maxHeight <= 0) return 1;
  return convert(jpegPath, bmpPath, maxWidth, maxHeight);
}
