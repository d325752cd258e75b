// Picture loading: uncompressed Windows BMP files of 1, 4, 8 and 24 bits,
// and JPEG files (with every format taken, PNG, WebP, HEIF, TIFF and GIF too)
// through the converter library, which decodes into the picture buffer or,
// an older library, writes a temporary BMP of a JPEG.
//
// BMP layout read here (little-endian):
//   file header, 14 bytes:  "BM", file size, reserved, bfOffBits (pixel data)
//   info header, >= 40 bytes: biSize, biWidth, biHeight (negative: top-down),
//                           biPlanes, biBitCount, biCompression, ..., biClrUsed
//   colour table:           biClrUsed entries (0: 2^bits) of B, G, R, reserved
//   pixel rows:             bottom-up, each padded to a multiple of 4 bytes
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "image/image.h"
#include "platform/byte_writer.h"
#include "platform/memory_budget.h"
#include "platform/platform.h"

namespace smx {

void sizeLimit(int32_t aspectCode, int32_t& maxWidth, int32_t& maxHeight) {
  if (aspectCode == kAspect16x9) {
    maxWidth = 3650;
    maxHeight = 2050;
  } else {
    maxWidth = 3200;
    maxHeight = 2400;
  }
}

namespace {

uint32_t le32(const uint8_t* p) { return loadLe32(p); }
uint16_t le16(const uint8_t* p) { return loadLe16(p); }

int32_t packedStride(int bits, int32_t width) {
  switch (bits) {
    case 1: return ((width + 31) / 32) * 4;
    case 4: return ((width + 7) / 8) * 4;
    case 8: return ((width + 3) / 4) * 4;
    case 24: return stride24(width);
    default: return 0;
  }
}

// Expands packed rows (in src) to 3-byte pixels at the 24-bit stride (in dst).
void expandRows(const uint8_t* src, int32_t srcStride, uint8_t* dst, int32_t width, int32_t rows, int bits,
                const uint8_t palette[256][4]) {
  const int32_t dstStride = stride24(width);
  const int perByte = 8 / bits;
  const int mask = (1 << bits) - 1;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* s = src + static_cast<std::size_t>(y) * srcStride;
    uint8_t* d = dst + static_cast<std::size_t>(y) * dstStride;
    for (int32_t x = 0; x < width; ++x) {
      int shift = 8 - bits * (1 + x % perByte);  // most significant bits first
      int v = (s[x / perByte] >> shift) & mask;
      d[3 * x + 0] = palette[v][0];
      d[3 * x + 1] = palette[v][1];
      d[3 * x + 2] = palette[v][2];
    }
  }
}

// Puts the rows of a top-down file into bottom-up order.
void flipRows(uint8_t* pixels, uint8_t* scratch, int32_t stride, int32_t rows) {
  for (int32_t a = 0, b = rows - 1; a < b; ++a, --b) {
    uint8_t* ra = pixels + static_cast<std::size_t>(a) * stride;
    uint8_t* rb = pixels + static_cast<std::size_t>(b) * stride;
    std::memcpy(scratch, ra, stride);
    std::memcpy(ra, rb, stride);
    std::memcpy(rb, scratch, stride);
  }
}

// Where the BMP reader takes its bytes from: a file its caller opened, or a
// buffer that behaves as one (a seek past the end is allowed, reads there
// fail).
struct BmpInput {
  std::FILE* file = nullptr;
  const uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t pos = 0;
};

bool readExactly(BmpInput& in, void* dst, std::size_t n) {
  if (in.file) return std::fread(dst, 1, n, in.file) == n;
  if (in.pos > in.size || in.size - in.pos < n) {
    in.pos = in.size;
    return false;
  }
  if (n > 0) std::memcpy(dst, in.data + in.pos, n);
  in.pos += n;
  return true;
}

bool seekTo(BmpInput& in, std::size_t at) {
  if (in.file) return std::fseek(in.file, static_cast<long>(at), SEEK_SET) == 0;
  in.pos = at;
  return true;
}

long tellOf(const BmpInput& in) { return in.file ? std::ftell(in.file) : static_cast<long>(in.pos); }

// The one BMP parser of both entry points.
LoadResult parseBmp(BmpInput& in, int32_t aspectCode, SourceImage& img) {
  uint8_t fh[14];
  if (!readExactly(in, fh, sizeof fh)) return kLoadShortFileHeader;
  uint8_t ih[40];
  if (!readExactly(in, ih, sizeof ih)) return kLoadShortInfoHeader;
  if (fh[0] != 'B' || fh[1] != 'M') return kLoadNotBmp;
  const uint32_t dataOffset = le32(fh + 10);
  const uint32_t infoSize = le32(ih + 0);
  const int32_t width = static_cast<int32_t>(le32(ih + 4));
  const int32_t rawHeight = static_cast<int32_t>(le32(ih + 8));
  const int bits = le16(ih + 14);
  const uint32_t compression = le32(ih + 16);
  const uint32_t colours = le32(ih + 32);
  if (compression != 0) return kLoadCompressed;
  if (width <= 0 || rawHeight == 0) return kLoadShortInfoHeader;
  const bool topDown = rawHeight < 0;
  const int64_t rows64 = topDown ? -static_cast<int64_t>(rawHeight) : rawHeight;

  int32_t maxW, maxH;
  sizeLimit(aspectCode, maxW, maxH);
  if (width >= maxW || rows64 >= maxH) return kLoadTooLarge;
  const int32_t rows = static_cast<int32_t>(rows64);

  // Newer info headers (108 or 124 bytes) put the colour table further on.
  if (infoSize > 40 && infoSize <= 1024 && !seekTo(in, 14 + infoSize)) return kLoadShortPalette;
  uint8_t palette[256][4] = {};  // entries beyond the file's table are black
  if (bits != 24) {
    uint32_t n = colours;
    if (n == 0 && (bits == 1 || bits == 4 || bits == 8)) n = 1u << bits;
    if (n > 256) {
      if (bits == 1 || bits == 4 || bits == 8) return kLoadShortPalette;
      n = 0;  // not a paletted depth: rejected below
    }
    if (!readExactly(in, palette, 4 * static_cast<std::size_t>(n))) return kLoadShortPalette;
  }
  const int32_t fileStride = packedStride(bits, width);
  if (fileStride == 0) return kLoadBadDepth;

  // Pixel rows start at the file header's offset when it points past the
  // headers and the colour table, else directly after them.
  long here = tellOf(in);
  if (here >= 0 && dataOffset > static_cast<uint32_t>(here) && !seekTo(in, dataOffset)) return kLoadShortPixels;
  const std::size_t bytes = static_cast<std::size_t>(fileStride) * static_cast<std::size_t>(rows);
  uint8_t* target = bits == 24 ? img.picture.get() : img.work.get();
  if (!readExactly(in, target, bytes)) return kLoadShortPixels;

  if (bits != 24) expandRows(img.work.get(), fileStride, img.picture.get(), width, rows, bits, palette);
  img.width = width;
  img.height = rows;
  img.stride = stride24(width);
  if (topDown) flipRows(img.picture.get(), img.work.get(), img.stride, rows);
  return kLoadOk;
}

}  // namespace

LoadResult readBmp(const std::string& path, int32_t aspectCode, SourceImage& img) {
  img.shrunk.valid = false;
  const platform::File f(path, "rb");
  if (!f) return kLoadCannotOpen;
  BmpInput in;
  in.file = f.get();
  return parseBmp(in, aspectCode, img);
}

LoadResult readBmpBytes(const uint8_t* data, std::size_t size, int32_t aspectCode, SourceImage& img) {
  img.shrunk.valid = false;
  BmpInput in;
  in.data = data;
  in.size = size;
  return parseBmp(in, aspectCode, img);
}

bool writeBmp(const std::string& path, const SourceImage& img) {
  constexpr uint32_t kHeaderSize = 54;        // file header and BITMAPINFOHEADER
  constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dpi
  const uint32_t pixels = static_cast<uint32_t>(img.stride) * static_cast<uint32_t>(img.height);
  uint8_t header[kHeaderSize] = {};
  ByteWriter h(header, sizeof header);
  h.putBytes("BM", 2);
  h.putLe32(kHeaderSize + pixels);
  h.putLe32(0);
  h.putLe32(kHeaderSize);
  h.putLe32(40);
  h.putLe32(static_cast<uint32_t>(img.width));
  h.putLe32(static_cast<uint32_t>(img.height));  // bottom-up
  h.putLe16(1);   // planes
  h.putLe16(24);  // bits per pixel
  h.putLe32(0);   // no compression
  h.putLe32(pixels);
  h.putLe32(kPixelsPerMetre);
  h.putLe32(kPixelsPerMetre);
  platform::File f(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header;
  ok = ok && std::fwrite(img.picture.get(), 1, pixels, f.get()) == pixels;
  return f.close() && ok;
}

PictureKind pictureKindOf(const char* name) {
  static const struct {
    const char* extension;
    PictureKind kind;
  } kExtensions[] = {
      {".bmp", PictureKind::Bmp},   {".jpg", PictureKind::Jpeg},  {".jpeg", PictureKind::Jpeg},
      {".jpe", PictureKind::Jpeg},  {".jfif", PictureKind::Jpeg}, {".png", PictureKind::Png},
      {".webp", PictureKind::Webp}, {".heic", PictureKind::Heif}, {".heif", PictureKind::Heif},
      {".tif", PictureKind::Tiff},  {".tiff", PictureKind::Tiff}, {".gif", PictureKind::Gif},
  };
  for (const auto& e : kExtensions) {
    if (platform::hasExtension(name, e.extension)) return e.kind;
  }
  return PictureKind::None;
}

namespace {

int converterFormat(PictureKind kind) {
  switch (kind) {
    case PictureKind::Jpeg: return SMX_FORMAT_JPEG;
    case PictureKind::Png: return SMX_FORMAT_PNG;
    case PictureKind::Webp: return SMX_FORMAT_WEBP;
    case PictureKind::Heif: return SMX_FORMAT_HEIF;
    case PictureKind::Tiff: return SMX_FORMAT_TIFF;
    case PictureKind::Gif: return SMX_FORMAT_GIF;
    default: return SMX_FORMAT_ANY;
  }
}

// Largest picture file read into memory, as the converter's own reading.
constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;
// Memory for files up to this size is kept for the next picture; a larger
// file's is given back once it is decoded, so that one huge file does not
// hold a worker's memory for the rest of the run.
constexpr std::size_t kKeptFileBytes = kPictureBufferSize;

// Reads path whole into bytes, growing its memory when the file is larger
// than any before. Returns an SMX_DECODE_* code, those the converter's file
// entry point returns for the same failures.
// Reads the file whole, once its first bytes show the format it is read
// as (format; SMX_FORMAT_ANY takes any): a large file of another kind is
// refused before memory is taken for it. A file that does not fit the
// memory kept from one picture to the next has its bytes reserved in
// held (from budget) before they are read.
int readWholeFile(const std::string& path, int format, FileBytes& bytes, platform::MemoryBudget* budget,
                  platform::Reservation& held) {
  bytes.size = 0;
  const platform::File f(path, "rb");
  if (!f) return SMX_DECODE_CANNOT_READ;
  struct stat st;
  if (fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) return SMX_DECODE_CANNOT_READ;
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) return SMX_DECODE_TOO_LARGE;
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  unsigned char head[SMX_SIGNATURE_BYTES];
  const std::size_t headSize = std::fread(head, 1, sizeof head, f.get());
  if (format != SMX_FORMAT_ANY && smxSniffFormat(head, headSize) != format) return SMX_DECODE_DAMAGED;
  std::rewind(f.get());
  // A little beyond the file, so that slightly larger ones that follow fit.
  std::size_t grown = std::min(kMaxFileBytes, std::max<std::size_t>(size + size / 8, std::size_t{1} << 20));
  if (size <= kKeptFileBytes) grown = std::min(grown, kKeptFileBytes);
  if (size > kKeptFileBytes) held.hold(budget, grown);
  if (size > bytes.capacity || !bytes.data) {
    bytes.data.reset();
    bytes.capacity = 0;
    bytes.data.reset(new (std::nothrow) uint8_t[grown]);
    if (!bytes.data) return SMX_DECODE_NO_MEMORY;
    bytes.capacity = grown;
  }
  if (std::fread(bytes.data.get(), 1, size, f.get()) != size) return SMX_DECODE_CANNOT_READ;
  bytes.size = size;
  return SMX_DECODE_OK;
}

// Where a streaming decode's rows go: the pre-shrink of the fit, when the
// picture is one it takes.
struct RowTaker {
  SourceImage* img;
  const FitParams* fit;
  ShrinkFeed feed;
  bool taken = false;
};

int beginRows(void* context, int width, int height) {
  RowTaker& t = *static_cast<RowTaker*>(context);
  const int32_t frameHeight = fitFrameHeight(*t.fit);
  if (!shrinkPictureRows(width, height, *t.fit, kFrameWidth, frameHeight)) return 0;
  // Nothing may unwind through the decoder: without the feed's few rows the
  // picture goes into the buffer.
  try {
    beginShrinkFeed(t.feed, *t.img, width, height, *t.fit, kFrameWidth, frameHeight);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  t.taken = true;
  return 1;
}

void takeRow(void* context, const unsigned char* bgr) { feedShrinkRow(static_cast<RowTaker*>(context)->feed, bgr); }

// Decodes through the converter straight into the picture buffer, from the
// file's bytes read here when the library takes them (or, with forFit and a
// library that hands the rows over, into the pre-shrunk picture). A JPEG's
// failures keep the codes of the temporary-BMP path: too large is 8 (as the
// BMP reader finds its BMP), anything else 2.
LoadResult decodeIntoBuffer(const std::string& path, PictureKind kind, int32_t maxW, int32_t maxH,
                            const FitParams& fit, bool forFit, const JpegConverter& converter, SourceImage& img) {
  int width = 0, height = 0;
  int r;
  RowTaker taker{&img, &fit, {}, false};
  if (converter.pictureBytesToRows || converter.pictureBytesToBuffer) {
    platform::Reservation held;
    r = readWholeFile(path, converterFormat(kind), img.file, img.budget, held);
    if (r == SMX_DECODE_OK && img.budget && converter.pictureBytesDecodeMemory) {
      // The decoder's memory, told from the header, with the file's. A
      // header the converter refuses reserves nothing more; the decode
      // gives the reason.
      unsigned long long decoding = 0;
      if (converter.pictureBytesDecodeMemory(img.file.data.get(), img.file.size, converterFormat(kind), maxW, maxH,
                                             &decoding) != SMX_DECODE_OK) {
        decoding = 0;
      }
      const uint64_t total = held.bytes() + decoding;
      if (decoding > 0 && !held.tryGrow(img.budget, total)) {
        // No room now: the worker waits holding nothing, so that no two
        // workers wait for each other, and a file in memory of its own is
        // given back meanwhile and read again once the room is there.
        const bool ownMemory = img.file.capacity > kKeptFileBytes;
        if (ownMemory) {
          img.file.data.reset();
          img.file.capacity = img.file.size = 0;
        }
        held.hold(img.budget, total);
        if (ownMemory) {
          platform::Reservation counted;  // the file's bytes are in total
          r = readWholeFile(path, converterFormat(kind), img.file, nullptr, counted);
        }
      }
    }
    if (r == SMX_DECODE_OK && converter.pictureBytesToRows) {
      const SmxRowSink sink{&taker, beginRows, takeRow};
      r = converter.pictureBytesToRows(img.file.data.get(), img.file.size, converterFormat(kind), maxW, maxH,
                                       img.picture.get(), kPictureBufferSize, forFit ? &sink : nullptr, &width,
                                       &height);
    } else if (r == SMX_DECODE_OK) {
      r = converter.pictureBytesToBuffer(img.file.data.get(), img.file.size, converterFormat(kind), maxW, maxH,
                                         img.picture.get(), kPictureBufferSize, &width, &height);
    }
    if (img.file.capacity > kKeptFileBytes) {
      img.file.data.reset();
      img.file.capacity = img.file.size = 0;
    }
  } else {
    r = converter.pictureToBuffer(path.c_str(), converterFormat(kind), maxW, maxH, img.picture.get(),
                                  kPictureBufferSize, &width, &height);
  }
  if (r == SMX_DECODE_OK) {
    if (taker.taken) {
      endShrinkFeed(taker.feed);
      if (img.shrunk.valid) return kLoadOk;
      return kLoadJpegFailed;  // fewer rows than the picture has: never from a working library
    }
    img.width = width;
    img.height = height;
    img.stride = stride24(width);
    return kLoadOk;
  }
  if (r == SMX_DECODE_TOO_LARGE) return kLoadTooLarge;
  if (kind == PictureKind::Jpeg) return kLoadJpegFailed;
  if (r == SMX_DECODE_CANNOT_READ) return kLoadCannotOpen;
  if (r == SMX_DECODE_NO_MEMORY) return kLoadNoMemory;
  return kLoadNotAPicture;
}

LoadResult readPictureAs(const std::string& path, const FitParams& fit, const JpegConverter& converter,
                         const std::string& tempBmpPath, bool forFit, SourceImage& img) {
  img.shrunk.valid = false;
  if (!platform::fileExists(path)) return kLoadMissing;
  // A file that cannot be opened (its permissions) is told apart from one
  // whose content cannot be decoded, whatever its format.
  if (!platform::File(path, "rb")) return kLoadCannotOpen;
  std::string readPath = path;
  // By default only ".jpg" goes through the converter and every other name
  // is read as a BMP; with every format allowed, a name of a known picture
  // format is read as that format.
  PictureKind kind = platform::hasExtension(path.c_str(), ".jpg") ? PictureKind::Jpeg : PictureKind::Bmp;
  if (converter.everyFormat && pictureKindOf(path.c_str()) != PictureKind::None) kind = pictureKindOf(path.c_str());
  if (kind != PictureKind::Bmp) {
    int32_t maxW, maxH;
    sizeLimit(fit.aspectCode, maxW, maxH);
    if (converter.pictureToBuffer || converter.pictureBytesToBuffer || converter.pictureBytesToRows) {
      return decodeIntoBuffer(path, kind, maxW, maxH, fit, forFit, converter, img);
    }
    if (kind != PictureKind::Jpeg) return kLoadNotAPicture;
    int r = 1;
    if (converter.jpegToBmpWithin) {
      r = converter.jpegToBmpWithin(path.c_str(), tempBmpPath.c_str(), maxW, maxH);
    } else if (converter.jpegToBmp) {
      r = converter.jpegToBmp(path.c_str(), tempBmpPath.c_str());
    }
    if (r == SMX_BMP_TOO_LARGE) return kLoadTooLarge;
    if (r == SMX_BMP_CANNOT_CREATE || r == SMX_BMP_WRITE_FAILED) return kLoadTempWriteFailed;
    if (r != SMX_BMP_OK) return kLoadJpegFailed;
    readPath = tempBmpPath;
  }
  return readBmp(readPath, fit.aspectCode, img);
}

}  // namespace

namespace {

template <class Pointer>
void lookUp(const platform::SharedLibrary& library, const char* name, Pointer& out) {
  out = reinterpret_cast<Pointer>(library.symbol(name));
}

}  // namespace

bool loadConverterEntryPoints(const platform::SharedLibrary& library, JpegConverter& converter) {
  converter = JpegConverter{};
  lookUp(library, "JpegToBmp", converter.jpegToBmp);
  if (!converter.jpegToBmp) return false;
  lookUp(library, "JpegToBmpWithin", converter.jpegToBmpWithin);
  lookUp(library, "PictureToBuffer", converter.pictureToBuffer);
  lookUp(library, "PictureBytesToBuffer", converter.pictureBytesToBuffer);
  lookUp(library, "PictureBytesToRows", converter.pictureBytesToRows);
  lookUp(library, "PictureBytesDecodeMemory", converter.pictureBytesDecodeMemory);
  return true;
}

LoadResult readPicture(const std::string& path, const FitParams& fit, const JpegConverter& converter,
                       const std::string& tempBmpPath, SourceImage& img) {
  return readPictureAs(path, fit, converter, tempBmpPath, false, img);
}

LoadResult readPictureForFit(const std::string& path, const FitParams& fit, const JpegConverter& converter,
                             const std::string& tempBmpPath, SourceImage& img) {
  return readPictureAs(path, fit, converter, tempBmpPath, true, img);
}

LoadResult loadPicture(const std::string& path, const FitParams& fit, const JpegConverter& converter,
                const std::string& tempBmpPath, SourceImage& img) {
  const LoadResult r = readPictureForFit(path, fit, converter, tempBmpPath, img);
  if (r != kLoadOk) return r;
  fitPicture(img, fit);
  return kLoadOk;
}

}  // namespace smx
