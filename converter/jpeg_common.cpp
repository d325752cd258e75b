#include "converter/jpeg_common.h"

#include <jerror.h>

namespace smxconv {

namespace {

void onError(j_common_ptr cinfo) {
  JpegErrors* err = reinterpret_cast<JpegErrors*>(cinfo->err);
  std::longjmp(err->jump, 1);
}

// A file that ends early decodes as grey filler: treat it as the damaged
// file it is. Other warnings (stray bytes between markers) are harmless.
void onMessage(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) onError(cinfo);
}

}  // namespace

void installJpegErrors(jpeg_decompress_struct& cinfo, JpegErrors& err) {
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = onError;
  err.base.emit_message = onMessage;
}

void failJpeg(jpeg_decompress_struct& cinfo) {
  onError(reinterpret_cast<j_common_ptr>(&cinfo));
  __builtin_unreachable();
}

void createJpegDecompress(jpeg_decompress_struct& cinfo) {
  jpeg_create_decompress(&cinfo);
  // A damaged or hostile header may claim a picture of gigabytes: libjpeg
  // stops with an error past this much working memory (it has no backing
  // store).
  cinfo.mem->max_memory_to_use = 512L * 1024 * 1024;
}

bool readJpegHeader(jpeg_decompress_struct& cinfo) {
  jpeg_save_markers(&cinfo, JPEG_APP0 + 14, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) failJpeg(cinfo);
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  return cmyk;
}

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

}  // namespace smxconv
