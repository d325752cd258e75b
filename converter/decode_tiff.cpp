// TIFF through libtiff's RGBA interface, which reads every photometric
// interpretation libtiff knows (RGB, palette, greyscale, YCbCr, CMYK, 16-bit
// samples, associated and unassociated alpha), giving colour already composed
// over black. The first directory is the picture; its Orientation tag
// (values as in EXIF) turns it upright. Rows are read in bands, so a picture
// that is reduced is never held whole.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "converter/decoders.h"
#include "converter/picture_libraries.h"
#include "platform/converter_api.h"

namespace smxconv {

namespace {

tsize_t readProc(thandle_t h, tdata_t buf, tsize_t n) {
  if (n <= 0) return 0;
  return static_cast<tsize_t>(static_cast<MemorySource*>(h)->read(buf, static_cast<std::size_t>(n)));
}
tsize_t writeProc(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
  MemorySource* s = static_cast<MemorySource*>(h);
  const toff_t base = whence == SEEK_CUR ? s->pos : whence == SEEK_END ? s->size : 0;
  if (off > SIZE_MAX - base) return static_cast<toff_t>(-1);
  s->pos = static_cast<std::size_t>(base + off);
  return s->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemorySource*>(h)->size; }
int mapProc(thandle_t, tdata_t*, toff_t*) { return 0; }
void unmapProc(thandle_t, tdata_t, toff_t) {}
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

constexpr uint32_t kBandRows = 64;

// libtiff reduces 16-bit greyscale by its high byte; this one rounds, as
// libtiff itself does for 16-bit RGB. Unassociated alpha is composed over
// black. Same arguments and stepping as libtiff's own put routines.
void putGrey16(TIFFRGBAImage* img, uint32_t* cp, uint32_t, uint32_t, uint32_t w, uint32_t h, int32_t fromskew,
               int32_t toskew, unsigned char* pp) {
  const int spp = img->samplesperpixel;
  const bool white = img->photometric == PHOTOMETRIC_MINISWHITE;
  const bool unassociated = img->alpha == EXTRASAMPLE_UNASSALPHA && spp >= 2;
  for (; h > 0; --h) {
    for (uint32_t x = w; x > 0; --x) {
      uint16_t s[2];
      std::memcpy(s, pp, unassociated ? 4 : 2);
      uint32_t v = (s[0] * 255u + 32767u) / 65535u;
      if (white) v = 255 - v;
      if (unassociated) v = (v * ((s[1] * 255u + 32767u) / 65535u) + 127) / 255;
      *cp++ = v | v << 8 | v << 16 | 0xFFu << 24;
      pp += 2 * spp;
    }
    cp += toskew;
    pp += fromskew;
  }
}

}  // namespace

namespace {

// The largest single allocation libtiff is let make (a strip or a tile).
constexpr tmsize_t kMaxTiffAlloc = 256 * 1024 * 1024;

// Opens the bytes of src with libtiff, quietly; SMX_DECODE_* code.
int openTiff(const uint8_t* data, std::size_t size, MemorySource& src, const TiffLibrary*& tiff, TIFF*& tif) {
  tif = nullptr;
  if (size < 8 || !((data[0] == 'I' && data[1] == 'I') || (data[0] == 'M' && data[1] == 'M'))) return SMX_DECODE_DAMAGED;
  tiff = tiffLibrary();
  if (!tiff) return SMX_DECODE_CANNOT_READ;
  TIFFOpenOptions* opts = tiff->TIFFOpenOptionsAlloc();
  if (!opts) return SMX_DECODE_NO_MEMORY;
  tiff->TIFFOpenOptionsSetMaxSingleMemAlloc(opts, kMaxTiffAlloc);
  tiff->TIFFOpenOptionsSetErrorHandlerExtR(opts, quietHandler, nullptr);
  tiff->TIFFOpenOptionsSetWarningHandlerExtR(opts, quietHandler, nullptr);
  // "m": no memory mapping (the bytes are already in memory).
  tif = tiff->TIFFClientOpenExt("picture", "rm", &src, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                unmapProc, opts);
  tiff->TIFFOpenOptionsFree(opts);
  return tif ? SMX_DECODE_OK : SMX_DECODE_DAMAGED;
}

// Opens the bytes as a TIFF picture libtiff can give as RGBA rows and hands
// it to use with its orientation (1 to 8); closes it after. use's code, else
// the SMX_DECODE_* code of the failure.
int withTiffPicture(const uint8_t* data, std::size_t size,
                    const std::function<int(const TiffLibrary&, TIFFRGBAImage&, int orientation)>& use) {
  MemorySource src{data, size, 0};
  const TiffLibrary* tiff = nullptr;
  TIFF* tif = nullptr;
  if (const int r = openTiff(data, size, src, tiff, tif); r != SMX_DECODE_OK) return r;
  int code = SMX_DECODE_DAMAGED;
  char message[1024];
  TIFFRGBAImage img;
  if (tiff->TIFFRGBAImageOK(tif, message) && tiff->TIFFRGBAImageBegin(&img, tif, 1, message)) {
    code = use(*tiff, img, img.orientation >= 1 && img.orientation <= 8 ? img.orientation : 1);
    tiff->TIFFRGBAImageEnd(&img);
  }
  tiff->TIFFClose(tif);
  return code;
}

}  // namespace

int tiffDecodeMemory(const uint8_t* data, std::size_t size, const Target& t, uint64_t& bytes) {
  bytes = 0;
  return withTiffPicture(data, size, [&](const TiffLibrary&, TIFFRGBAImage& img, int orientation) {
    int code = SMX_DECODE_DAMAGED;
    const uint32_t width = img.width, height = img.height;
    const int factor = width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF
                           ? -1
                           : reductionFactor(static_cast<int>(width), static_cast<int>(height), orientation >= 5,
                                             t.maxWidth, t.maxHeight);
    if (factor < 0) {
      code = SMX_DECODE_DAMAGED;
    } else if (factor == 0) {
      code = SMX_DECODE_TOO_LARGE;
    } else {
      // The band of RGBA rows, and the strip or tile libtiff reads them
      // from: a file may hold the whole picture in one strip.
      const uint64_t stored = (uint64_t{width} * height * img.samplesperpixel * img.bitspersample + 7) / 8;
      bytes = uint64_t{width} * kBandRows * 4 + std::min<uint64_t>(stored, kMaxTiffAlloc) +
              writerBytes(static_cast<int>(width), factor) + kLibraryBytes;
      code = SMX_DECODE_OK;
    }
    return code;
  });
}

int decodeTiff(const uint8_t* data, std::size_t size, Target& t, PictureWriter& w) {
  return withTiffPicture(data, size, [&](const TiffLibrary& tiff, TIFFRGBAImage& img, int orientation) {
    int code = SMX_DECODE_DAMAGED;
    // Rows in the file's own order: the writer turns them upright.
    img.req_orientation = img.orientation;
    if (img.bitspersample == 16 && img.isContig && img.put.contig &&
        (img.photometric == PHOTOMETRIC_MINISBLACK || img.photometric == PHOTOMETRIC_MINISWHITE)) {
      img.put.contig = putGrey16;
    }
    const uint32_t width = img.width, height = img.height;
    const int factor = width > 0x7FFFFFFF || height > 0x7FFFFFFF
                           ? 0
                           : reductionFactor(static_cast<int>(width), static_cast<int>(height), orientation >= 5,
                                             t.maxWidth, t.maxHeight);
    if (width == 0 || height == 0) {
      code = SMX_DECODE_DAMAGED;
    } else if (factor == 0) {
      code = SMX_DECODE_TOO_LARGE;
    } else {
      code = beginPicture(w, t, static_cast<int>(width), static_cast<int>(height), orientation, factor);
    }
    uint32_t* band = nullptr;
    if (code == SMX_DECODE_OK) {
      band = static_cast<uint32_t*>(std::malloc(static_cast<std::size_t>(width) * kBandRows * 4));
      if (!band) code = SMX_DECODE_NO_MEMORY;
    }
    for (uint32_t y = 0; code == SMX_DECODE_OK && y < height; y += kBandRows) {
      const uint32_t rows = height - y < kBandRows ? height - y : kBandRows;
      img.row_offset = static_cast<int>(y);
      img.col_offset = 0;
      if (!tiff.TIFFRGBAImageGet(&img, band, width, rows)) {
        code = SMX_DECODE_DAMAGED;
        break;
      }
      // Each pixel is packed as A << 24 | B << 16 | G << 8 | R; laid out
      // as bytes R, G, B, A whatever the machine's byte order.
      uint8_t* bytes = reinterpret_cast<uint8_t*>(band);
      for (std::size_t i = 0, n = static_cast<std::size_t>(width) * rows; i < n; ++i) {
        const uint32_t p = band[i];
        bytes[4 * i] = static_cast<uint8_t>(TIFFGetR(p));
        bytes[4 * i + 1] = static_cast<uint8_t>(TIFFGetG(p));
        bytes[4 * i + 2] = static_cast<uint8_t>(TIFFGetB(p));
        bytes[4 * i + 3] = static_cast<uint8_t>(TIFFGetA(p));
      }
      for (uint32_t r = 0; r < rows; ++r) putRow(w, bytes + static_cast<std::size_t>(r) * width * 4, Layout::Rgbx);
    }
    if (code == SMX_DECODE_OK) finishPicture(w);
    std::free(band);
    return code;
  });
}

}  // namespace smxconv
