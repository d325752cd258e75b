// The decoding floor as a program that does nothing else: each JPEG named
// on the command line read into memory and decoded once with libjpeg-turbo
// into a BGR buffer, at the DCT scale Stillmux decodes it (1/2, 1/4 ...
// until the picture is below 3200 x 2400), with libjpeg's default (accurate)
// settings, and thrown away. bench/compare.sh runs one per photo, as many
// at a time as cores, for the wall time decoding alone takes on those cores.
#include <cstdio>
#include <vector>

#include <jpeglib.h>

int main(int argc, char** argv) {
  std::vector<unsigned char> data, pixels;
  for (int i = 1; i < argc; ++i) {
    std::FILE* f = std::fopen(argv[i], "rb");
    if (!f) return 1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    data.resize(static_cast<std::size_t>(size > 0 ? size : 1));
    const bool read = std::fread(data.data(), 1, static_cast<std::size_t>(size), f) == static_cast<std::size_t>(size);
    std::fclose(f);
    if (!read) return 1;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);  // a damaged photo ends the program
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    while (cinfo.scale_denom < 8 && (cinfo.image_width / cinfo.scale_denom >= 3200 ||
                                     cinfo.image_height / cinfo.scale_denom >= 2400)) {
      cinfo.scale_denom *= 2;
    }
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = static_cast<std::size_t>(cinfo.output_width) * 3;
    pixels.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = pixels.data() + stride * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
  }
  return 0;
}
