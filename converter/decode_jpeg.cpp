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
#include <jerror.h>
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include "converter/decoders.h"
#include "platform/converter_api.h"

namespace smxconv {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  int code;
};

void onError(j_common_ptr cinfo) {
  ErrorManager* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onError(cinfo);
}

// The EXIF Orientation as the file entry point reads it (libexif's loader
// scans the markers the same way over memory as over a file). Kept out of
// decodeJpeg's frame, which longjmp returns to.
__attribute__((noinline)) int jpegOrientation(const uint8_t* data, std::size_t size) {
  ExifLoader* loader = exif_loader_new();
  if (!loader) return 1;
  exif_loader_write(loader, const_cast<unsigned char*>(data), static_cast<unsigned int>(size));
  ExifData* ed = exif_loader_get_data(loader);
  exif_loader_unref(loader);
  if (!ed) return 1;
  int value = 1;
  if (ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION);
      e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data) {
    value = exif_get_short(e->data, exif_data_get_byte_order(ed));
  }
  exif_data_unref(ed);
  return value >= 1 && value <= 8 ? value : 1;
}

inline uint8_t cmykChannel(int c, int k, bool inverted) {
  return inverted ? static_cast<uint8_t>(c * k / 255) : static_cast<uint8_t>((255 - c) * (255 - k) / 255);
}

}  // namespace

int decodeJpeg(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w) {
  if (size > 0xFFFFFFFFu) return SMX_DECODE_TOO_LARGE;
  const int orientation = jpegOrientation(data, size);
  const bool swapAxes = orientation >= 5;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  err.code = SMX_DECODE_DAMAGED;
  uint8_t* volatile row = nullptr;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = onError;
  err.base.emit_message = onMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    return err.code;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) onError(reinterpret_cast<j_common_ptr>(&cinfo));
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.scale_num = 1;
  bool fits = false;
  for (unsigned denom = 1; denom <= 8 && !fits; denom *= 2) {
    cinfo.scale_denom = denom;
    jpeg_calc_output_dimensions(&cinfo);
    const int uw = static_cast<int>(swapAxes ? cinfo.output_height : cinfo.output_width);
    const int uh = static_cast<int>(swapAxes ? cinfo.output_width : cinfo.output_height);
    fits = uw < t.maxWidth && uh < t.maxHeight;
  }
  // Refused from the header, as JpegToBmpWithin refuses it.
  if (!fits) {
    err.code = SMX_DECODE_TOO_LARGE;
    onError(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  jpeg_start_decompress(&cinfo);
  const int ow = static_cast<int>(cinfo.output_width), oh = static_cast<int>(cinfo.output_height);
  if (const int r = beginPicture(w, t, ow, oh, orientation, 1); r != SMX_DECODE_OK) {
    err.code = r;
    onError(reinterpret_cast<j_common_ptr>(&cinfo));
  }
  const bool direct = orientation == 1 && !cmyk;
  if (!direct) {
    row = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(ow) * 4));
    if (!row) {
      err.code = SMX_DECODE_NO_MEMORY;
      onError(reinterpret_cast<j_common_ptr>(&cinfo));
    }
  }
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    const int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW target = direct ? uprightRow(t, y) : row;
    jpeg_read_scanlines(&cinfo, &target, 1);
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
