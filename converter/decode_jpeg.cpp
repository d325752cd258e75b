// JPEG from memory into the caller's buffer with libjpeg-turbo, turned
// upright by its EXIF Orientation tag (libexif): baseline, progressive,
// greyscale and CMYK/YCCK input. The one JPEG decoder of the library: the
// buffer entry points and the JPEG to BMP ones (jpeg_to_bmp.cpp) decode
// through it, so their pixels are the same. An upright picture decodes
// straight into the buffer.
//
// libjpeg reports fatal errors through error_exit, which longjmps back into
// decodeJpeg; nothing with a destructor lives in that frame.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>

#include "converter/decoders.h"
#include "platform/converter_api.h"

namespace smxconv {

namespace {

// libjpeg's error manager with the jump back into the decoding frame and the
// result code that frame returns.
struct JpegErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  int code;
};

void onError(j_common_ptr cinfo) {
  JpegErrors* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// A file that ends early decodes as grey filler: treat it as the damaged
// file it is. Other warnings (stray bytes between markers) are harmless.
void onMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onError(cinfo);
}

// Points cinfo's errors at err: a fatal error, or a file that ends early,
// longjmps to err.jump (set it before any other libjpeg call).
void installJpegErrors(jpeg_decompress_struct& cinfo, JpegErrors& err) {
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = onError;
  err.base.emit_message = onMessage;
}

// Stops the decoding through the error manager's jump.
[[noreturn]] void failJpeg(jpeg_decompress_struct& cinfo) {
  onError(reinterpret_cast<j_common_ptr>(&cinfo));
  __builtin_unreachable();
}

// Creates the decompressor with its working-memory limit.
void createJpegDecompress(jpeg_decompress_struct& cinfo) {
  jpeg_create_decompress(&cinfo);
  // A damaged or hostile header may claim a picture of gigabytes: libjpeg
  // stops with an error past this much working memory (it has no backing
  // store).
  cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
}

// Reads the header (the source already set): keeps the Adobe marker, asks
// for BGR, or CMYK from CMYK and YCCK files, at full scale. Returns whether
// the file is CMYK.
bool readJpegHeader(jpeg_decompress_struct& cinfo) {
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) failJpeg(cinfo);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  return cmyk;
}

// Picks the largest DCT scale, 1/1 to 1/8, whose upright size is strictly
// inside maxW x maxH. Returns false when none is.
bool chooseJpegScale(jpeg_decompress_struct& cinfo, int maxW, int maxH, bool swapAxes) {
  bool fits = false;
  for (unsigned denom = 1; denom <= 8 && !fits; denom *= 2) {
    cinfo.scale_denom = denom;
    jpeg_calc_output_dimensions(&cinfo);
    const int w = static_cast<int>(swapAxes ? cinfo.output_height : cinfo.output_width);
    const int h = static_cast<int>(swapAxes ? cinfo.output_width : cinfo.output_height);
    fits = w < maxW && h < maxH;
  }
  return fits;
}

// The Orientation tag (1 to 8; 1 when absent or out of range) of ed, which
// it frees; ed may be null.
int takeOrientation(ExifData* ed) {
  if (!ed) return 1;
  int value = 1;
  if (ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION);
      e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data) {
    value = exif_get_short(e->data, exif_data_get_byte_order(ed));
  }
  exif_data_unref(ed);
  return value >= 1 && value <= 8 ? value : 1;
}

// Adobe writes CMYK inverted; others write it plain.
inline uint8_t cmykChannel(int c, int k, bool inverted) {
  return inverted ? static_cast<uint8_t>(c * k / 255) : static_cast<uint8_t>((255 - c) * (255 - k) / 255);
}

// The EXIF Orientation of the file's bytes, through libexif's loader. Kept
// out of decodeJpeg's frame, which longjmp returns to.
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
  // Refused from the header, before anything is decoded.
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

int jpegDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes) {
  bytes = 0;
  if (size > 0xFFFFFFFFu) return SMX_DECODE_TOO_LARGE;
  const int orientation = jpegOrientation(data, size);
  jpeg_decompress_struct cinfo;
  JpegErrors err;
  err.code = SMX_DECODE_DAMAGED;
  installJpegErrors(cinfo, err);
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return err.code;
  }
  createJpegDecompress(cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  readJpegHeader(cinfo);
  if (!chooseJpegScale(cinfo, t.maxWidth, t.maxHeight, orientation >= 5)) {
    err.code = SMX_DECODE_TOO_LARGE;
    failJpeg(cinfo);
  }
  // A progressive file is decoded from coefficients of the whole picture,
  // at full size whatever the scale: 64 of 2 bytes a block of every
  // component. A sequential one needs a few rows of blocks.
  uint64_t coefficients = 0;
  if (cinfo.progressive_mode) {
    for (int c = 0; c < cinfo.num_components; ++c) {
      const jpeg_component_info& comp = cinfo.comp_info[c];
      const uint64_t across = (uint64_t{cinfo.image_width} * comp.h_samp_factor + 8 * cinfo.max_h_samp_factor - 1) /
                              (8 * cinfo.max_h_samp_factor);
      const uint64_t down = (uint64_t{cinfo.image_height} * comp.v_samp_factor + 8 * cinfo.max_v_samp_factor - 1) /
                            (8 * cinfo.max_v_samp_factor);
      coefficients += across * down * 128;
    }
  }
  // Two groups of block rows of every component at the output's width,
  // the colour-converted row and the one turned for the orientation.
  const uint64_t rows = uint64_t{cinfo.output_width} * cinfo.num_components * 16 * cinfo.max_v_samp_factor * 2 +
                        uint64_t{cinfo.output_width} * 8;
  bytes = coefficients + rows + writerBytes(static_cast<int>(cinfo.output_width), 1) + kLibraryBytes;
  jpeg_destroy_decompress(&cinfo);
  return SMX_DECODE_OK;
}

}  // namespace smxconv
