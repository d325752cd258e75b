// HEIF and HEIC through libheif (HEVC by libde265, AV1 by dav1d or aom).
// libheif applies the file's own transformations (irot, imir, clap); the
// EXIF Orientation is applied only to a file that has neither irot nor imir,
// since phones write both and the transformation boxes are the normative
// ones. High bit depths come out as 8-bit; alpha is composed over black.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "converter/decoders.h"
#include "converter/picture_libraries.h"
#include "platform/converter_api.h"
#include "platform/byte_writer.h"

namespace smxconv {

namespace {

// Finds the child box `type` in [begin, end) of r; its payload range in
// pb..pe. 64-bit sizes and a last box running to the end are read; anything
// malformed counts as not found.
bool findBox(smx::ByteReader& r, std::size_t begin, std::size_t end, const char* type, std::size_t& pb,
             std::size_t& pe) {
  std::size_t pos = begin;
  while (pos + 8 <= end) {
    uint64_t boxSize = r.atBe32(pos);
    std::size_t header = 8;
    const uint8_t* name = r.span(pos + 4, 4);
    if (!name) return false;
    if (boxSize == 1) {
      boxSize = static_cast<uint64_t>(r.atBe32(pos + 8)) << 32 | r.atBe32(pos + 12);
      header = 16;
    } else if (boxSize == 0) {
      boxSize = end - pos;
    }
    if (boxSize < header || boxSize > end - pos) return false;
    if (std::memcmp(name, type, 4) == 0) {
      pb = pos + header;
      pe = pos + static_cast<std::size_t>(boxSize);
      return true;
    }
    pos += static_cast<std::size_t>(boxSize);
  }
  return false;
}

// Whether the item properties of the top-level meta box hold an irot or imir
// property. Walks meta > iprp > ipco; anything malformed counts as "no".
bool hasTransformProperty(const uint8_t* data, std::size_t size) {
  smx::ByteReader r(data, size);
  std::size_t mb, me, ib, ie, cb, ce, xb, xe;
  if (!findBox(r, 0, size, "meta", mb, me) || mb + 4 > me) return false;
  if (!findBox(r, mb + 4, me, "iprp", ib, ie) || !findBox(r, ib, ie, "ipco", cb, ce)) return false;
  return findBox(r, cb, ce, "irot", xb, xe) || findBox(r, cb, ce, "imir", xb, xe);
}

// Whether the primary item is a derived image (grid, identity or overlay)
// whose source images are not all coded pictures (HEVC or AV1) that the
// file lists. libheif 1.15 aborts the program on such a file (an assertion
// where it looks the source up) instead of reporting it: it is refused
// here before libheif decodes it. Nested derived images are refused too
// (phones write grids of coded tiles). A file whose boxes cannot be read
// here is left to libheif, which reports what it cannot read.
bool hasUnresolvedDerivedPrimary(const uint8_t* data, std::size_t size) {
  smx::ByteReader r(data, size);
  std::size_t mb, me, pb, pe, ib, ie, rb, re;
  if (!findBox(r, 0, size, "meta", mb, me) || mb + 4 > me) return false;
  if (!findBox(r, mb + 4, me, "pitm", pb, pe) || pb + 6 > pe) return false;
  const uint32_t primary = r.at8(pb) == 0 ? r.atBe16(pb + 4) : r.atBe32(pb + 4);
  if (!findBox(r, mb + 4, me, "iinf", ib, ie) || ib + 6 > ie) return false;
  // The item types of the infe entries (versions 2 and 3 carry one).
  auto typeOf = [&](uint32_t id, char type[4]) {
    std::size_t pos = ib + 4 + (r.at8(ib) == 0 ? 2 : 4);
    std::size_t eb, ee;
    while (findBox(r, pos, ie, "infe", eb, ee)) {
      const uint8_t version = r.at8(eb);
      if (version >= 2) {
        const std::size_t idBytes = version == 2 ? 2 : 4;
        const uint32_t item = idBytes == 2 ? r.atBe16(eb + 4) : r.atBe32(eb + 4);
        const uint8_t* t = r.span(eb + 4 + idBytes + 2, 4);
        if (t && eb + 4 + idBytes + 6 <= ee && item == id) {
          std::memcpy(type, t, 4);
          return true;
        }
      }
      pos = ee;
    }
    return false;
  };
  auto coded = [](const char t[4]) { return std::memcmp(t, "hvc1", 4) == 0 || std::memcmp(t, "av01", 4) == 0; };
  char type[4];
  if (!typeOf(primary, type)) return false;
  if (coded(type)) return false;
  const bool derived =
      std::memcmp(type, "grid", 4) == 0 || std::memcmp(type, "iden", 4) == 0 || std::memcmp(type, "iovl", 4) == 0;
  if (!derived) return false;
  // Its dimg references: iref > dimg boxes, each from one item to a list.
  if (!findBox(r, mb + 4, me, "iref", rb, re) || rb + 4 > re) return true;
  const std::size_t idBytes = r.at8(rb) == 0 ? 2 : 4;
  auto id = [&](std::size_t at) { return idBytes == 2 ? r.atBe16(at) : r.atBe32(at); };
  std::size_t pos = rb + 4, db, de;
  int sources = 0;
  while (findBox(r, pos, re, "dimg", db, de)) {
    if (db + idBytes + 2 <= de && id(db) == primary) {
      const uint32_t count = r.atBe16(db + idBytes);
      if (db + idBytes + 2 + std::size_t{count} * idBytes > de) return true;
      for (uint32_t k = 0; k < count; ++k) {
        char source[4];
        if (!typeOf(id(db + idBytes + 2 + std::size_t{k} * idBytes), source) || !coded(source)) return true;
        ++sources;
      }
    }
    pos = de;
  }
  return sources == 0;
}

// The coded pictures the primary item is made of: the dimg references of
// a grid (or another derived image), 1 for a coded picture or a file whose
// boxes cannot be read here.
uint32_t primaryTileCount(const uint8_t* data, std::size_t size) {
  smx::ByteReader r(data, size);
  std::size_t mb, me, pb, pe, rb, re, db, de;
  if (!findBox(r, 0, size, "meta", mb, me) || mb + 4 > me) return 1;
  if (!findBox(r, mb + 4, me, "pitm", pb, pe) || pb + 6 > pe) return 1;
  const uint32_t primary = r.at8(pb) == 0 ? r.atBe16(pb + 4) : r.atBe32(pb + 4);
  if (!findBox(r, mb + 4, me, "iref", rb, re) || rb + 4 > re) return 1;
  const std::size_t idBytes = r.at8(rb) == 0 ? 2 : 4;
  std::size_t pos = rb + 4;
  uint32_t tiles = 0;
  while (findBox(r, pos, re, "dimg", db, de)) {
    const uint32_t from = idBytes == 2 ? r.atBe16(db) : r.atBe32(db);
    if (db + idBytes + 2 <= de && from == primary) tiles += r.atBe16(db + idBytes);
    pos = de;
  }
  return tiles > 0 ? tiles : 1;
}

int heifExifOrientation(const HeifLibrary* heif, const heif_image_handle* handle) {
  heif_item_id id;
  if (heif->heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1) return 1;
  const std::size_t n = heif->heif_image_handle_get_metadata_size(handle, id);
  if (n < 4 || n > 16u * 1024 * 1024) return 1;
  uint8_t* block = static_cast<uint8_t*>(std::malloc(n));
  if (!block) return 1;
  int value = 1;
  if (heif->heif_image_handle_get_metadata(handle, id, block).code == heif_error_Ok) {
    // The block starts with the offset of the TIFF header behind these 4 bytes.
    const uint32_t skip = smx::loadBe32(block);
    if (skip < n - 4) value = exifBlockOrientation(block + 4 + skip, n - 4 - skip);
  }
  std::free(block);
  return value;
}

// The tiles of a grid libheif decodes at once (its decoding threads), and
// what one HEVC decoder holds beside its pictures.
constexpr uint32_t kHeifTileDecoders = 4;
constexpr uint64_t kHeifDecoderBytes = uint64_t{16} << 20;
// A coded picture's memory while it is decoded, a pixel: its 4:2:0 planes
// twice and the decoder's block tables (with libde265 a 48 MP picture
// took about 7.8 bytes a pixel, its 3 of RGB included).
constexpr uint64_t kCodedPictureBytes = 5;

int codeOf(const heif_error& e) {
  if (e.code == heif_error_Ok) return SMX_DECODE_OK;
  if (e.code == heif_error_Memory_allocation_error) return SMX_DECODE_NO_MEMORY;
  if (e.subcode == heif_suberror_Security_limit_exceeded) return SMX_DECODE_TOO_LARGE;
  return SMX_DECODE_DAMAGED;
}

// Opens the bytes' primary picture: the library, a context (the caller
// frees it, also on failure) and the picture's handle (released by the
// caller when set). SMX_DECODE_* code.
int openPrimaryPicture(const uint8_t* data, std::size_t size, const Target& t, const HeifLibrary*& heif,
                       heif_context*& ctx, heif_image_handle*& handle) {
  ctx = nullptr;
  handle = nullptr;
  heif = heifLibrary();
  if (!heif) return SMX_DECODE_CANNOT_READ;
  if (heif->heif_check_filetype(data, static_cast<int>(size < 12 ? size : 12)) == heif_filetype_no) return SMX_DECODE_DAMAGED;
  if (hasUnresolvedDerivedPrimary(data, size)) return SMX_DECODE_DAMAGED;
  ctx = heif->heif_context_alloc();
  if (!ctx) return SMX_DECODE_NO_MEMORY;
  // No side above 8 times the larger limit: nothing bigger could be reduced
  // to fit, and libheif then refuses it before allocating.
  heif->heif_context_set_maximum_image_size_limit(ctx, 8 * (t.maxWidth > t.maxHeight ? t.maxWidth : t.maxHeight));
  const int code = codeOf(heif->heif_context_read_from_memory_without_copy(ctx, data, size, nullptr));
  return code == SMX_DECODE_OK ? codeOf(heif->heif_context_get_primary_image_handle(ctx, &handle)) : code;
}

}  // namespace

int decodeHeif(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w) {
  const HeifLibrary* heif = nullptr;
  heif_context* ctx = nullptr;
  heif_image_handle* handle = nullptr;
  heif_image* image = nullptr;
  heif_decoding_options* options = nullptr;
  int code = openPrimaryPicture(data, size, t, heif, ctx, handle);
  if (!ctx) return code;
  int orientation = 1;
  bool alpha = false;
  if (code == SMX_DECODE_OK) {
    if (!hasTransformProperty(data, size)) orientation = heifExifOrientation(heif, handle);
    alpha = heif->heif_image_handle_has_alpha_channel(handle) != 0;
    const int width = heif->heif_image_handle_get_width(handle), height = heif->heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0) code = SMX_DECODE_DAMAGED;
    else if (reductionFactor(width, height, orientation >= 5, t.maxWidth, t.maxHeight) == 0) code = SMX_DECODE_TOO_LARGE;
    // libheif decodes the whole picture at once: a small file may describe
    // a huge one (a grid of one tile repeated).
    else if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * (alpha ? 4 : 3) > kMaxWorkBytes) code = SMX_DECODE_TOO_LARGE;
  }
  if (code == SMX_DECODE_OK) {
    options = heif->heif_decoding_options_alloc();
    if (!options) code = SMX_DECODE_NO_MEMORY;
  }
  if (code == SMX_DECODE_OK) {
    options->convert_hdr_to_8bit = 1;
    code = codeOf(heif->heif_decode_image(handle, &image, heif_colorspace_RGB,
                                    alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options));
  }
  if (code == SMX_DECODE_OK) {
    const int width = heif->heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif->heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* plane = heif->heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int bits = heif->heif_image_get_bits_per_pixel(image, heif_channel_interleaved);
    const int factor = reductionFactor(width, height, orientation >= 5, t.maxWidth, t.maxHeight);
    if (!plane || width <= 0 || height <= 0 || bits != (alpha ? 32 : 24) || stride < width * (alpha ? 4 : 3)) {
      code = SMX_DECODE_DAMAGED;
    } else if (factor == 0) {
      code = SMX_DECODE_TOO_LARGE;
    } else {
      code = beginPicture(w, t, width, height, orientation, factor);
    }
    const Layout layout = !alpha ? Layout::Rgb : heif->heif_image_is_premultiplied_alpha(image) ? Layout::Rgbx : Layout::Rgba;
    if (code == SMX_DECODE_OK) {
      for (int y = 0; y < height; ++y) putRow(w, plane + static_cast<std::size_t>(y) * stride, layout);
      finishPicture(w);
    }
  }
  if (image) heif->heif_image_release(image);
  if (options) heif->heif_decoding_options_free(options);
  if (handle) heif->heif_image_handle_release(handle);
  heif->heif_context_free(ctx);
  return code;
}

int heifDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes) {
  bytes = 0;
  const HeifLibrary* heif = nullptr;
  heif_context* ctx = nullptr;
  heif_image_handle* handle = nullptr;
  int code = openPrimaryPicture(data, size, t, heif, ctx, handle);
  if (!ctx) return code;
  if (code == SMX_DECODE_OK) {
    const int width = heif->heif_image_handle_get_width(handle), height = heif->heif_image_handle_get_height(handle);
    const bool alpha = heif->heif_image_handle_has_alpha_channel(handle) != 0;
    const uint64_t pixels = static_cast<uint64_t>(width > 0 ? width : 0) * static_cast<uint64_t>(height > 0 ? height : 0);
    // The orientation is not read here: the factor that keeps more.
    const int upright = reductionFactor(width, height, false, t.maxWidth, t.maxHeight);
    const int turned = reductionFactor(width, height, true, t.maxWidth, t.maxHeight);
    const int factor = upright == 0 ? turned : turned == 0 ? upright : std::min(upright, turned);
    if (width <= 0 || height <= 0) {
      code = SMX_DECODE_DAMAGED;
    } else if (factor == 0 || pixels * (alpha ? 4 : 3) > kMaxWorkBytes) {
      code = SMX_DECODE_TOO_LARGE;
    } else {
      // libheif decodes the whole picture at once into the interleaved
      // RGB(A) the writer takes, from YCbCr planes of the whole picture (up
      // to 3 bytes a pixel, 4 with alpha). A coded picture's planes are the
      // HEVC decoder's, held twice (its own and libheif's copy), with the
      // decoder's tables of every block beside them: kCodedPictureBytes a
      // pixel. A grid's tiles are decoded a few at a time, each so, into
      // the planes of the whole picture.
      const uint32_t tiles = primaryTileCount(data, size);
      const uint64_t interleaved = pixels * (alpha ? 4 : 3);
      if (tiles <= 1) {
        bytes = interleaved + pixels * (kCodedPictureBytes + (alpha ? 1 : 0)) + kHeifDecoderBytes;
      } else {
        const uint64_t tilePixels = (pixels + tiles - 1) / tiles;
        const uint64_t decoders = std::min<uint32_t>(tiles, kHeifTileDecoders);
        bytes = interleaved + pixels * (alpha ? 4 : 3) + decoders * (tilePixels * kCodedPictureBytes + kHeifDecoderBytes);
      }
      bytes += writerBytes(width, factor) + kLibraryBytes;
    }
  }
  if (handle) heif->heif_image_handle_release(handle);
  heif->heif_context_free(ctx);
  return code;
}

}  // namespace smxconv
