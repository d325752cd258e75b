/*
 * Encodes an in-memory picture as a file of a chosen format and works out what a decoder of that
 * file should show. makePictureFile() reduces the photo to the colours the sample layout can hold,
 * turns it with storedFor(), and hands it to encodeFile(), which picks one encoder by format. The
 * expected picture comes from the same stored pixels, through overBlack() and uprightOf(), and not
 * from decoding the file. Encoders that store transparency and overBlack() both call alphaPlane(),
 * so the two sides agree only while that function depends on nothing but the size. JPEG, TIFF and
 * the heif-enc route pass through files in the scratch directory, which are removed after reading.
 */
#include "tests/picture_files.h"

#include <gif_lib.h>
#include <libheif/heif.h>
#include <png.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "platform/byte_writer.h"

namespace smx::test {

// PaletteAlpha8 counts here although it has no alpha channel, only a transparent entry. Code that
// lays out channels must therefore rule out palettes as well, as samplesOf() does.
bool hasAlpha(Samples s) {
  return s == Samples::Rgba8 || s == Samples::Rgba16 || s == Samples::GreyAlpha8 || s == Samples::PaletteAlpha8;
}
bool isGrey(Samples s) { return s == Samples::Grey8 || s == Samples::Grey16 || s == Samples::GreyAlpha8; }
bool isPalette(Samples s) { return s == Samples::Palette8 || s == Samples::PaletteAlpha8; }

namespace {

bool isWide(Samples s) { return s == Samples::Rgb16 || s == Samples::Rgba16 || s == Samples::Grey16; }

// The 16-bit sample for 8-bit value v: v * 257 moved by a deterministic
// offset of up to +-100, which rounding to 8 bits takes back to v.
uint16_t wide(uint8_t v, std::size_t i) {
  // The remainder is 0 to 200, so the offset is -100 to 100, less than half of 257. For v = 10 the
  // sample lies in 2470 to 2670: rounding 2470 / 257 gives 10 again, while keeping just the high
  // byte gives 9. A decoder that truncates is thus told from one that rounds.
  const int offset = static_cast<int>((i * 2654435761u >> 7) % 201) - 100;
  const int s = v * 257 + offset;
  // Clamped because v = 0 with a negative offset, or v = 255 (65535) with a positive one, would
  // wrap round to the other end of the range.
  return static_cast<uint16_t>(s < 0 ? 0 : s > 65535 ? 65535 : s);
}

// Red weighs 36, green 6 and blue 1, with pixels held as B, G, R. Red 255, green 102, blue 51
// gives 5 * 36 + 2 * 6 + 1 = 193; the largest index is 215. Channels that are not multiples of 51
// are rounded down.
int cubeIndex(const uint8_t* bgr) { return (bgr[2] / 51) * 36 + (bgr[1] / 51) * 6 + bgr[0] / 51; }

// Interleaved samples in file order (R, G, B [, A] or Y [, A]), 8 or 16 bits
// (16-bit in native order), and the number of channels.
std::vector<uint16_t> samplesOf(const Rgb24& pic, Samples s, int& channels) {
  const bool alpha = hasAlpha(s) && !isPalette(s);
  const bool grey = isGrey(s);
  channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
  const std::vector<uint8_t> a = alphaPlane(pic.width, pic.height);
  std::vector<uint16_t> out;
  out.reserve(static_cast<std::size_t>(pic.width) * pic.height * channels);
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      const uint8_t* p = pic.at(x, y);
      uint8_t v[4];
      int n = 0;
      if (grey) {
        // Index 2 is red; toGrey() uses the same channel, so the expected grey picture matches
        // what is stored.
        v[n++] = p[2];
      } else {
        v[n++] = p[2];
        v[n++] = p[1];
        v[n++] = p[0];
      }
      if (alpha) v[n++] = a[static_cast<std::size_t>(y) * pic.width + x];
      for (int c = 0; c < n; ++c) {
        // The count of samples so far is the index for wide(), so neighbouring samples and
        // channels get different offsets, while the same picture still gives the same file.
        out.push_back(isWide(s) || s == Samples::Rgba16 ? wide(v[c], out.size()) : v[c]);
      }
    }
  }
  return out;
}

// --- PNG

void pngWrite(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}
void pngFlush(png_structp) {}

std::vector<uint8_t> encodePng(const Rgb24& pic, const FileRecipe& recipe) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng failed");
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  // PNG compression is lossless, so the fast level 1 changes the file size and not the pixels.
  png_set_compression_level(png, 1);
  const Samples s = recipe.samples;
  int type = PNG_COLOR_TYPE_RGB;
  if (isPalette(s)) type = PNG_COLOR_TYPE_PALETTE;
  else if (s == Samples::Grey8 || s == Samples::Grey16) type = PNG_COLOR_TYPE_GRAY;
  else if (s == Samples::GreyAlpha8) type = PNG_COLOR_TYPE_GRAY_ALPHA;
  else if (s == Samples::Rgba8 || s == Samples::Rgba16) type = PNG_COLOR_TYPE_RGB_ALPHA;
  const int depth = isWide(s) || s == Samples::Rgba16 ? 16 : 8;
  png_set_IHDR(png, info, static_cast<png_uint_32>(pic.width), static_cast<png_uint_32>(pic.height), depth, type,
               recipe.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // 217 entries are the spare entry 0 and the 216 cube colours. An index from cubeIndex() is
  // therefore stored plus one.
  std::vector<png_color> palette(217);
  std::vector<png_byte> trns(1, 0);
  if (isPalette(s)) {
    // Entry 0 is spare (transparent in the alpha case); the cube follows.
    for (int i = 0; i < 216; ++i) {
      // Undoes cubeIndex(): i = 193 gives 193 / 36 = 5 (red 255), 193 / 6 % 6 = 2 (green 102) and
      // 193 % 6 = 1 (blue 51).
      palette[i + 1] = {static_cast<png_byte>(i / 36 * 51), static_cast<png_byte>(i / 6 % 6 * 51), static_cast<png_byte>(i % 6 * 51)};
    }
    png_set_PLTE(png, info, palette.data(), 217);
    // One tRNS value is enough: it makes entry 0 fully transparent, and PNG takes palette entries
    // beyond the end of the list as opaque.
    if (s == Samples::PaletteAlpha8) png_set_tRNS(png, info, trns.data(), 1, nullptr);
  }
  std::vector<uint8_t> exif;
  if (recipe.orientation > 0 || recipe.taken) {
    exif = exifBlock(recipe.orientation, recipe.taken);
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(exif.size()), exif.data());
  }
  // Writes the header chunks, so palette, transparency and EXIF have to be set before this call to
  // come ahead of the pixels.
  png_write_info(png, info);
  // The rows below are built low byte first on any machine, while PNG stores the high byte first.
  // libpng swaps them, and must be told after the header and before the first row.
  if (depth == 16) png_set_swap(png);
  int channels = 0;
  std::vector<uint16_t> samples;
  if (!isPalette(s)) samples = samplesOf(pic, s, channels);
  const std::vector<uint8_t> alpha = alphaPlane(pic.width, pic.height);
  std::vector<std::vector<uint8_t>> rows(static_cast<std::size_t>(pic.height));
  for (int y = 0; y < pic.height; ++y) {
    std::vector<uint8_t>& row = rows[static_cast<std::size_t>(y)];
    if (isPalette(s)) {
      for (int x = 0; x < pic.width; ++x) {
        // Only alpha 0 selects the transparent entry; partial alpha is stored as an opaque colour.
        // overBlack() with binary set follows the same rule.
        const bool clear = s == Samples::PaletteAlpha8 && alpha[static_cast<std::size_t>(y) * pic.width + x] == 0;
        row.push_back(static_cast<uint8_t>(clear ? 0 : 1 + cubeIndex(pic.at(x, y))));
      }
    } else {
      const std::size_t n = static_cast<std::size_t>(pic.width) * channels;
      for (std::size_t i = 0; i < n; ++i) {
        const uint16_t v = samples[static_cast<std::size_t>(y) * n + i];
        if (depth == 16) {
          row.push_back(static_cast<uint8_t>(v));
          row.push_back(static_cast<uint8_t>(v >> 8));
        } else {
          row.push_back(static_cast<uint8_t>(v));
        }
      }
    }
  }
  // png_write_image() takes the whole picture as row pointers, and so can make the Adam7 passes
  // over the rows itself. The rows must be finished first, since growing one could move its bytes.
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// --- WebP

std::vector<uint8_t> encodeWebp(const Rgb24& pic, const FileRecipe& recipe) {
  const bool alpha = hasAlpha(recipe.samples);
  std::vector<uint8_t> px;
  const std::vector<uint8_t> a = alphaPlane(pic.width, pic.height);
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      const uint8_t* p = pic.at(x, y);
      px.insert(px.end(), {p[2], p[1], p[0]});
      if (alpha) px.push_back(a[static_cast<std::size_t>(y) * pic.width + x]);
    }
  }
  uint8_t* encoded = nullptr;
  const int stride = pic.width * (alpha ? 4 : 3);
  std::size_t n = 0;
  if (recipe.lossless) {
    // By default libwebp may change the colours under fully transparent pixels even in lossless
    // mode. This does not disturb the comparison, because overBlack() makes those pixels black.
    n = alpha ? WebPEncodeLosslessRGBA(px.data(), pic.width, pic.height, stride, &encoded)
              : WebPEncodeLosslessRGB(px.data(), pic.width, pic.height, stride, &encoded);
  } else {
    n = alpha ? WebPEncodeRGBA(px.data(), pic.width, pic.height, stride, 92, &encoded)
              : WebPEncodeRGB(px.data(), pic.width, pic.height, stride, 92, &encoded);
  }
  // The encoding calls return the size of the file, and 0 when they fail.
  if (n == 0) throw std::runtime_error("libwebp failed");
  std::vector<uint8_t> out(encoded, encoded + n);
  // The buffer was allocated by libwebp and goes back through its own free function, after the
  // copy into out.
  WebPFree(encoded);
  // The simple encoding calls write no metadata, so the finished image is taken apart and
  // assembled again with an EXIF chunk. Only the orientation is stored; recipe.taken has no effect
  // for WebP.
  if (recipe.orientation > 0) {
    const std::vector<uint8_t> exif = exifOrientationBlock(recipe.orientation);
    WebPData image{out.data(), out.size()}, exifData{exif.data(), exif.size()}, assembled;
    // The 1 makes the mux keep its own copy of the image, so it does not depend on the bytes of
    // out, which are replaced below.
    WebPMux* mux = WebPMuxCreate(&image, 1);
    WebPMuxSetChunk(mux, "EXIF", &exifData, 1);
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) throw std::runtime_error("libwebpmux failed");
    out.assign(assembled.bytes, assembled.bytes + assembled.size);
    WebPDataClear(&assembled);
    WebPMuxDelete(mux);
  }
  return out;
}

// --- TIFF

std::vector<uint8_t> encodeTiff(const Rgb24& pic, const FileRecipe& recipe, const std::string& scratch) {
  // The name is appended as it is, so scratch must already end in a directory separator. The fixed
  // name also means that two encodings must not share a scratch directory at the same time.
  const std::string path = scratch + "picture.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) throw std::runtime_error("libtiff cannot write " + path);
  const Samples s = recipe.samples;
  const int depth = isWide(s) || s == Samples::Rgba16 ? 16 : 8;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(pic.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(pic.height));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, depth);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
  if (recipe.orientation > 0) TIFFSetField(tif, TIFFTAG_ORIENTATION, recipe.orientation);
  int channels = 0;
  std::vector<uint16_t> samples;
  if (isPalette(s)) {
    channels = 1;
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
    // A TIFF colour map for 8-bit samples has 256 entries per channel. The cube takes entries 0 to
    // 215 with no spare entry in front, so the indices are stored without the plus one of PNG and
    // GIF.
    std::vector<uint16_t> r(256, 0), g(256, 0), b(256, 0);
    for (int i = 0; i < 216; ++i) {
      // Colour map values are 16 bits wide: level 5 becomes 5 * 51 * 257 = 65535, full scale.
      r[i] = static_cast<uint16_t>(i / 36 * 51 * 257);
      g[i] = static_cast<uint16_t>(i / 6 % 6 * 51 * 257);
      b[i] = static_cast<uint16_t>(i % 6 * 51 * 257);
    }
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    for (int y = 0; y < pic.height; ++y) {
      for (int x = 0; x < pic.width; ++x) samples.push_back(static_cast<uint16_t>(cubeIndex(pic.at(x, y))));
    }
  } else {
    samples = samplesOf(pic, s, channels);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, isGrey(s) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    if (hasAlpha(s)) {
      // Unassociated alpha means that the colours are stored as they are, not multiplied by alpha.
      // Declared otherwise, a reader would compose them differently from overBlack().
      const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
  }
  const std::size_t n = static_cast<std::size_t>(pic.width) * channels;
  std::vector<uint8_t> row(n * (depth / 8));
  for (int y = 0; y < pic.height; ++y) {
    for (std::size_t i = 0; i < n; ++i) {
      const uint16_t v = samples[static_cast<std::size_t>(y) * n + i];
      // libtiff takes 16-bit samples in the machine's own byte order, so the value is copied as it
      // lies in memory, with no swap as for PNG.
      if (depth == 16) std::memcpy(&row[2 * i], &v, 2);
      else row[i] = static_cast<uint8_t>(v);
    }
    if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0) throw std::runtime_error("libtiff failed");
  }
  // Closing writes out the last strip and the directory; the file is complete only after this and
  // must not be read earlier.
  TIFFClose(tif);
  std::vector<uint8_t> out = readFile(path);
  std::remove(path.c_str());
  return out;
}

// --- GIF

int gifWrite(GifFileType* gif, const GifByteType* data, int n) {
  // UserData is the first argument given to EGifOpen(). Returning n tells giflib that the whole
  // block was taken; a smaller number would count as a write error.
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

// Pixels are written as cube indices whatever recipe.samples says, so the picture should come from
// toCube() for the file to match it.
std::vector<uint8_t> encodeGif(const Rgb24& pic, const FileRecipe& recipe) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, gifWrite, &error);
  if (!gif) throw std::runtime_error("giflib failed");
  // 256 entries although 217 are used, because giflib accepts only a power of two as the size of a
  // colour map. The entries left over stay black.
  GifColorType colours[256] = {};
  for (int i = 0; i < 216; ++i) {
    colours[i + 1] = {static_cast<GifByteType>(i / 36 * 51), static_cast<GifByteType>(i / 6 % 6 * 51), static_cast<GifByteType>(i % 6 * 51)};
  }
  ColorMapObject* map = GifMakeMapObject(256, colours);
  // Graphics control extensions belong to GIF89a, and the version has to be chosen before the
  // screen descriptor is written.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, pic.width, pic.height, 8, 0, map);
  const bool alpha = recipe.samples == Samples::PaletteAlpha8;
  // The control block applies to the image that follows it, so it must come before the image
  // descriptor. It makes index 0 transparent in the first frame only.
  if (alpha) {
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 0;
    gcb.DelayTime = 10;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
  }
  EGifPutImageDesc(gif, 0, 0, pic.width, pic.height, recipe.interlaced, nullptr);
  const std::vector<uint8_t> a = alphaPlane(pic.width, pic.height);
  auto line = [&](int y) {
    std::vector<GifPixelType> row;
    for (int x = 0; x < pic.width; ++x) {
      const bool clear = alpha && a[static_cast<std::size_t>(y) * pic.width + x] == 0;
      row.push_back(static_cast<GifPixelType>(clear ? 0 : 1 + cubeIndex(pic.at(x, y))));
    }
    EGifPutLine(gif, row.data(), pic.width);
  };
  if (recipe.interlaced) {
    // The interlaced flag only marks the image; giflib writes lines in the order it is given them,
    // so the four passes are made here. At height 10 the order is 0, 8, then 4, then 2, 6, then 1,
    // 3, 5, 7, 9.
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p) {
      for (int y = start[p]; y < pic.height; y += step[p]) line(y);
    }
  } else {
    for (int y = 0; y < pic.height; ++y) line(y);
  }
  // A second frame, all of entry 1, which must not be shown.
  EGifPutImageDesc(gif, 0, 0, pic.width, pic.height, false, nullptr);
  // Index 200 is cube colour 199: red 255, green 153, blue 51. A decoder that runs on to the last
  // frame ends with this flat colour, which is easily told from the picture.
  std::vector<GifPixelType> other(static_cast<std::size_t>(pic.width), 200);
  for (int y = 0; y < pic.height; ++y) EGifPutLine(gif, other.data(), pic.width);
  // Closing writes the trailer through gifWrite(), so out is complete only from here on. The map
  // is freed separately because giflib works on its own copy.
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// --- HEIF, through heif-enc from a PNG or a JPEG

int run(const std::string& command) {
  // std::system() returns a wait status, not an exit code. A command ended by a signal gives -1,
  // which the callers' tests against 0 take as failure.
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

heif_error heifWrite(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<uint8_t>*>(userdata);
  out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
}

// Stores the pixels unturned and leaves the turning to the file's own boxes. Without an HEVC
// encoder the result is empty, which makePictureFile() passes on as "not available"; a failure of
// the encoding itself throws.
std::vector<uint8_t> encodeHeifTransformed(const Rgb24& pic, const FileRecipe& recipe) {
  heif_context* ctx = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
    heif_context_free(ctx);
    return {};
  }
  heif_encoder_set_lossy_quality(encoder, 92);
  heif_image* image = nullptr;
  heif_image_create(pic.width, pic.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, pic.width, pic.height, 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      const uint8_t* p = pic.at(x, y);
      // Rows may be padded, so the step from one to the next is the stride libheif reports and not
      // 3 * width.
      uint8_t* d = plane + static_cast<std::size_t>(y) * stride + 3 * x;
      d[0] = p[2];
      d[1] = p[1];
      d[2] = p[0];
    }
  }
  heif_encoding_options* options = heif_encoding_options_alloc();
  // The values of heif_orientation are numbered like the EXIF ones, 1 to 8, so the recipe's number
  // can be cast directly.
  options->image_orientation = static_cast<heif_orientation>(recipe.orientation);
  heif_image_handle* handle = nullptr;
  if (heif_context_encode_image(ctx, image, encoder, options, &handle).code != heif_error_Ok) {
    throw std::runtime_error("libheif cannot encode");
  }
  // The EXIF tag repeats the turn already asked for by image_orientation. A reader that applied
  // both would turn the picture twice, so such a file shows whether it is turned just once.
  const std::vector<uint8_t> exif =
      recipe.taken ? exifBlock(recipe.orientation, recipe.taken) : exifOrientationBlock(recipe.orientation);
  heif_context_add_exif_metadata(ctx, handle, exif.data(), static_cast<int>(exif.size()));
  std::vector<uint8_t> out;
  heif_writer writer{1, heifWrite};
  heif_context_write(ctx, &writer, &out);
  heif_image_handle_release(handle);
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(ctx);
  return out;
}

std::vector<uint8_t> encodeHeif(const Rgb24& pic, const FileRecipe& recipe, const std::string& scratch) {
  // This route comes before the check for heif-enc because it uses the library directly and does
  // not need the tool.
  if (recipe.heifTransform) return encodeHeifTransformed(pic, recipe);
  if (!haveHeifEnc()) return {};
  std::string input;
  if (recipe.orientation > 0) {
    // heif-enc carries a JPEG's EXIF block into the HEIF file.
    input = scratch + "heif-input.jpg";
    // Quality 98 keeps the loss of this extra JPEG step small beside that of the HEIF encoding
    // after it.
    writeJpeg(input, pic, 98, recipe.orientation);
  } else {
    FileRecipe png;
    // A fresh recipe, so only the choice of alpha is carried over: grey and 16-bit layouts reach
    // heif-enc as 8-bit RGB.
    png.samples = hasAlpha(recipe.samples) ? Samples::Rgba8 : Samples::Rgb8;
    input = scratch + "heif-input.png";
    writeFile(input, encodePng(pic, png));
  }
  const std::string output = scratch + "picture.heic";
  // Lossless coding alone is not enough: halved chroma or a conversion to YCbCr would already
  // change pixels. 4:4:4 and matrix 0, which keeps RGB as it is, avoid both.
  std::string options = recipe.lossless ? "-L -p chroma=444 --matrix_coefficients=0" : "-q 90";
  if (run("heif-enc " + options + " -o '" + output + "' '" + input + "' >/dev/null 2>&1") != 0) {
    throw std::runtime_error("heif-enc failed");
  }
  std::vector<uint8_t> out = readFile(output);
  std::remove(output.c_str());
  std::remove(input.c_str());
  return out;
}

}  // namespace

bool haveHeifEnc() {
  // The static makes the shell look for the tool once per process; later calls reuse the answer.
  static const bool have = run("command -v heif-enc >/dev/null 2>&1") == 0;
  return have;
}

std::vector<uint8_t> alphaPlane(int width, int height) {
  std::vector<uint8_t> a(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The ramp runs from 0 in the left column to 255 in the right one; at width 640, column 320
      // gets 320 * 255 / 639 = 127. A width of 1 divides by 1 instead of by zero.
      uint8_t v = static_cast<uint8_t>((x * 255) / (width > 1 ? width - 1 : 1));
      // The top quarter is opaque, and the left third of the second quarter is transparent. At 640
      // x 480 these are rows 0 to 119, and columns 0 to 212 of rows 120 to 239.
      if (y < height / 4) v = 255;
      else if (y < height / 2 && x < width / 3) v = 0;
      a[static_cast<std::size_t>(y) * width + x] = v;
    }
  }
  return a;
}

Rgb24 toCube(const Rgb24& pic) {
  Rgb24 out = pic;
  // Rounds down to a cube level, so 200 becomes 153 and 254 becomes 204; only 255 stays 255. The
  // results are exact multiples of 51, which cubeIndex() and the palettes reproduce without loss.
  for (uint8_t& v : out.bgr) v = static_cast<uint8_t>(v / 51 * 51);
  return out;
}

Rgb24 toGrey(const Rgb24& pic) {
  Rgb24 out = pic;
  for (int y = 0; y < pic.height; ++y) {
    for (int x = 0; x < pic.width; ++x) {
      uint8_t* p = out.at(x, y);
      p[0] = p[1] = p[2];
    }
  }
  return out;
}

namespace {
// Upright pixel (x, y) of a picture stored as w x h comes from stored (sx, sy).
void sourceOf(int orientation, int w, int h, int x, int y, int& sx, int& sy) {
  // The straight copy serves orientations 0 and 1. From 5 on the axes are exchanged, so x runs
  // along the stored height. With orientation 6 and a stored picture of 4 x 3, upright (0, 0)
  // comes from stored (0, 2), the bottom left corner.
  sx = x;
  sy = y;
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
}
}  // namespace

Rgb24 uprightOf(const Rgb24& stored, int orientation) {
  // Orientations 5 to 8 exchange width and height. Larger values would swap the sides here while
  // sourceOf() copies straight, so orientation must not exceed 8.
  const bool swap = orientation >= 5;
  Rgb24 u;
  u.width = swap ? stored.height : stored.width;
  u.height = swap ? stored.width : stored.height;
  u.bgr.resize(stored.bgr.size());
  for (int y = 0; y < u.height; ++y) {
    for (int x = 0; x < u.width; ++x) {
      int sx, sy;
      sourceOf(orientation, stored.width, stored.height, x, y, sx, sy);
      std::memcpy(u.at(x, y), stored.at(sx, sy), 3);
    }
  }
  return u;
}

Rgb24 overBlack(const Rgb24& pic, bool binary) {
  Rgb24 out = pic;
  const std::vector<uint8_t> a = alphaPlane(pic.width, pic.height);
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      uint8_t& v = out.bgr[3 * i + c];
      // Adding 127 rounds to the nearest level: v = 200 with alpha 127 gives 25527 / 255 = 100,
      // where plain division would give 99.
      v = binary ? (a[i] == 0 ? 0 : v) : static_cast<uint8_t>((v * a[i] + 127) / 255);
    }
  }
  return out;
}

// The inverse of uprightOf(): it uses the same sourceOf() mapping but writes to the stored place
// instead of reading from it. As the mapping pairs the pixels one to one, the whole result is
// filled, and uprightOf() with the same orientation gives the picture back.
Rgb24 storedFor(const Rgb24& upright, int orientation) {
  if (orientation <= 1) return upright;
  const bool swap = orientation >= 5;
  Rgb24 s;
  s.width = swap ? upright.height : upright.width;
  s.height = swap ? upright.width : upright.height;
  s.bgr.resize(upright.bgr.size());
  for (int y = 0; y < upright.height; ++y) {
    for (int x = 0; x < upright.width; ++x) {
      int sx, sy;
      // sourceOf() wants the stored size, which is that of s and not of upright; the two differ
      // when the sides are swapped.
      sourceOf(orientation, s.width, s.height, x, y, sx, sy);
      std::memcpy(s.at(sx, sy), upright.at(x, y), 3);
    }
  }
  return s;
}

std::vector<uint8_t> exifOrientationBlock(int orientation) {
  // 26 bytes: 8 of TIFF header, 2 for the entry count, 12 for the entry and 4 for the offset of
  // the next IFD. "MM" announces big-endian numbers, hence the Be16 and Be32 calls.
  std::vector<uint8_t> b(26, 0);
  ByteWriter w(b.data(), b.size());
  w.putBytes("MM", 2);
  w.putBe16(42);
  w.putBe32(8);      // first IFD
  w.putBe16(1);      // one entry
  w.putBe16(0x0112); // Orientation
  w.putBe16(3);      // SHORT
  w.putBe32(1);
  w.putBe16(static_cast<uint32_t>(orientation));
  // A SHORT fills only the first two bytes of the 4-byte value field; these two pad it.
  w.putBe16(0);
  w.putBe32(0);      // no next IFD
  return b;
}

std::vector<uint8_t> exifBlock(int orientation, const char* taken) {
  const uint32_t entries = (orientation > 0 ? 1 : 0) + (taken ? 1 : 0);
  // With both tags there are 2 entries, so the Exif IFD starts at 8 + 2 + 24 + 4 = 38, its text at
  // 38 + 2 + 12 + 4 = 56, and the block is 76 bytes long. Offsets count from the "MM", so a change
  // to what is written below must be matched here.
  const uint32_t exifIfd = 8 + 2 + 12 * entries + 4;  // after IFD0
  const uint32_t text = exifIfd + 2 + 12 + 4;
  std::vector<uint8_t> b(taken ? text + 20 : exifIfd, 0);
  ByteWriter w(b.data(), b.size());
  w.putBytes("MM", 2);
  w.putBe16(42);
  w.putBe32(8);  // first IFD
  w.putBe16(entries);
  if (orientation > 0) {
    w.putBe16(0x0112);  // Orientation, SHORT
    w.putBe16(3);
    w.putBe32(1);
    w.putBe16(static_cast<uint32_t>(orientation));
    w.putBe16(0);
  }
  // TIFF wants the entries of an IFD in ascending tag order, so this one follows Orientation.
  if (taken) {
    w.putBe16(0x8769);  // the Exif IFD's offset, LONG
    w.putBe16(4);
    w.putBe32(1);
    w.putBe32(exifIfd);
  }
  w.putBe32(0);  // no next IFD
  if (taken) {
    w.putBe16(1);
    w.putBe16(0x9003);  // DateTimeOriginal, ASCII of 20 bytes
    w.putBe16(2);
    w.putBe32(20);
    // Twenty bytes do not fit the 4-byte value field, so the entry holds the offset of the text
    // instead.
    w.putBe32(text);
    w.putBe32(0);
    // Takes 19 characters without looking at the length, so taken must be at least that long.
    w.putBytes(taken, 19);
    w.putBytes("", 1);
  }
  return b;
}

std::string extensionOf(FileFormat f) {
  switch (f) {
    case FileFormat::Jpeg: return ".jpg";
    case FileFormat::Png: return ".png";
    case FileFormat::Webp: return ".webp";
    case FileFormat::Heif: return ".heic";
    case FileFormat::Tiff: return ".tif";
    case FileFormat::Gif: return ".gif";
  }
  return "";
}

std::vector<uint8_t> encodeFile(const Rgb24& stored, const FileRecipe& recipe, const std::string& scratchDir) {
  switch (recipe.format) {
    case FileFormat::Jpeg: {
      const std::string path = scratchDir + "picture.jpg";
      // JPEG takes only the orientation and the choice of grey from the recipe; alpha, lossless,
      // interlaced and taken have no effect on it.
      writeJpeg(path, stored, 95, recipe.orientation, false, isGrey(recipe.samples));
      std::vector<uint8_t> out = readFile(path);
      std::remove(path.c_str());
      return out;
    }
    case FileFormat::Png: return encodePng(stored, recipe);
    case FileFormat::Webp: return encodeWebp(stored, recipe);
    case FileFormat::Heif: return encodeHeif(stored, recipe, scratchDir);
    case FileFormat::Tiff: return encodeTiff(stored, recipe, scratchDir);
    case FileFormat::Gif: return encodeGif(stored, recipe);
  }
  return {};
}

PictureFile makePictureFile(const Rgb24& photo, const FileRecipe& recipe, const std::string& scratchDir) {
  const bool palette = isPalette(recipe.samples);
  // Colours are reduced before encoding so that the expected picture starts from the values really
  // stored. Loss from lossy coding is not in it, so those formats need a tolerance when compared.
  const Rgb24 upright = palette ? toCube(photo) : isGrey(recipe.samples) ? toGrey(photo) : photo;
  const int o = recipe.orientation;
  const Rgb24 stored = storedFor(upright, o);
  PictureFile f;
  f.bytes = encodeFile(stored, recipe, scratchDir);
  // Transparency is applied before the turn because alphaPlane() is laid over the stored pixels;
  // composing after uprightOf() would put the bands in the wrong place. Without bytes, shown is
  // left empty.
  if (!f.bytes.empty()) f.shown = uprightOf(hasAlpha(recipe.samples) ? overBlack(stored, palette) : stored, o < 1 ? 1 : o);
  return f;
}

}  // namespace smx::test

// The HEVC encoder under libheif keeps a few blocks to the end of the
// process; LeakSanitizer (the sanitizer build) is told they are not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
