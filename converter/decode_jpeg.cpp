// JPEG from memory into the caller's buffer: the same libjpeg settings, DCT
// scale choice, CMYK rule and orientation as JpegToBmpWithin, so the pixels
// are those of its BMP. An upright picture decodes straight into the buffer.
//
// libjpeg reports fatal errors through error_exit, which longjmps back into
// decodeJpeg; nothing with a destructor lives in that frame.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include "converter/decoders.h"
#include "converter/jpeg_common.h"
#include "platform/converter_api.h"

namespace smxconv {

namespace {

// The EXIF Orientation as the file entry point reads it (libexif's loader
// scans the markers the same way over memory as over a file). Kept out of
// decodeJpeg's frame, which longjmp returns to.
__attribute__((noinline)) int jpegOrientation(const uint8_t* data, std::size_t size) {
  ExifLoader* loader = exif_loader_new();
  if (!loader) return 1;
  exif_loader_write(loader, const_cast<unsigned char*>(data), static_cast<unsigned int>(size));
  ExifData* ed = exif_loader_get_data(loader);
  exif_loader_unref(loader);
  return takeOrientation(ed);
}

}  // namespace

int decodeJpeg(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w) {
  if (size > 0xFFFFFFFFu) return SMX_DECODE_TOO_LARGE;
  const int orientation = jpegOrientation(data, size);
  const bool swapAxes = orientation >= 5;
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  err.code = SMX_DECODE_DAMAGED;
  uint8_t* volatile row = nullptr;
  installJpegErrors(cinfo, err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return err.code;
  }
  createJpegDecompress(cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  const bool cmyk = readJpegHeader(cinfo);
  // Refused from the header, as JpegToBmpWithin refuses it.
  if (!chooseJpegScale(cinfo, t.maxWidth, t.maxHeight, swapAxes)) {
    err.code = SMX_DECODE_TOO_LARGE;
    failJpeg(cinfo);
  }
  jpeg_start_decompress(&cinfo);
  const int ow = static_cast<int>(cinfo.output_width), oh = static_cast<int>(cinfo.output_height);
  if (const int r = beginPicture(w, t, ow, oh, orientation, 1); r != SMX_DECODE_OK) {
    err.code = r;
    failJpeg(cinfo);
  }
  // Upright and not CMYK, the rows come out in their final order: straight
  // into the buffer, or handed to the sink when it takes them.
  const bool direct = orientation == 1 && !cmyk;
  const bool handOver = direct && t.sink && t.sink->begin(t.sink->context, ow, oh) != 0;
  if (!direct || handOver) {
    row = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(ow) * 4));
    if (!row) {
      err.code = SMX_DECODE_NO_MEMORY;
      failJpeg(cinfo);
    }
  }
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW target = direct && !handOver ? uprightRow(t, y) : row;
    jpeg_read_scanlines(&cinfo, &target, 1);
    if (handOver) {
      t.sink->row(t.sink->context, row);
      continue;
    }
    if (direct) continue;
    if (cmyk) {
      // In place: pixel x's three bytes never overtake the four still to read.
      for (int x = 0; x < ow; ++x) {
        const uint8_t c = row[4 * x], m = row[4 * x + 1], yy = row[4 * x + 2], k = row[4 * x + 3];
        row[3 * x + 0] = cmykChannel(yy, k, inverted);
        row[3 * x + 1] = cmykChannel(m, k, inverted);
        row[3 * x + 2] = cmykChannel(c, k, inverted);
      }
    }
    putRow(w, row, Layout::Bgr);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::free(row);
  return SMX_DECODE_OK;
}

}  // namespace smxconv
