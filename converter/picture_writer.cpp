/*
 * Turns decoded rows in stored order into an upright, bottom-up BGR picture. beginPicture must
 * succeed first, since it fixes the sizes, checks the buffer and allocates the scratch memory;
 * then putRow takes the rows from the top and finishPicture closes the last block. At factor 1 a
 * row goes straight to its place, while at larger factors it is added to per-column sums that are
 * averaged once a block of rows is full.
 */
#include "converter/picture_writer.h"

#include <cstdlib>
#include <cstring>

#include <libexif/exif-data.h>

#include "platform/converter_api.h"

namespace smxconv {

// For 4000 x 3000 within 1100 x 1100, factors 1 and 2 leave widths of 4000 and 2000, and 4 gives
// 1000 x 750, so the result is 4. With a limit of 1000 the answer is 8, as a side equal to its
// limit does not fit.
int reductionFactor(int w, int h, bool swapAxes, int maxWidth, int maxHeight) {
  if (w <= 0 || h <= 0) return 0;
  for (int f = 1; f <= 8; f *= 2) {
    const int rw = reducedSize(swapAxes ? h : w, f), rh = reducedSize(swapAxes ? w : h, f);
    if (rw < maxWidth && rh < maxHeight) return f;
  }
  return 0;
}

bool fitsBuffer(const Target& t, int w, int h) {
  if (w <= 0 || h <= 0) return false;
  const std::size_t stride = bgrStride(w);
  // Dividing the buffer size avoids a product of height and stride that could overflow. A width of
  // 5 has a stride of 16, so 50 bytes hold 3 rows.
  return static_cast<std::size_t>(h) <= t.bufferSize / stride;
}

PictureWriter::~PictureWriter() {
  std::free(bgr);
  std::free(sums);
}

// Valid only after beginPicture has set t.width and t.height. In a picture of 10 rows, y 0 is the
// tenth row in memory.
uint8_t* uprightRow(const Target& t, int y) {
  return t.buffer + static_cast<std::size_t>(t.height - 1 - y) * bgrStride(t.width);
}

// Call it once per writer: the scratch pointers are overwritten without being freed. They belong
// to the writer's destructor, also when this fails halfway.
int beginPicture(PictureWriter& w, Target& t, int width, int height, int orientation, int factor) {
  if (width <= 0 || height <= 0 || factor < 1) return SMX_DECODE_DAMAGED;
  if (orientation < 1 || orientation > 8) orientation = 1;
  w.target = &t;
  w.width = width;
  w.height = height;
  w.factor = factor;
  w.orientation = orientation;
  w.outWidth = reducedSize(width, factor);
  w.outHeight = reducedSize(height, factor);
  // Orientations 5 to 8 exchange the axes, so the limits and the buffer are checked against the
  // upright size, while outWidth and outHeight stay in stored order.
  const bool swap = orientation >= 5;
  const int uw = swap ? w.outHeight : w.outWidth, uh = swap ? w.outWidth : w.outHeight;
  if (uw >= t.maxWidth || uh >= t.maxHeight) return SMX_DECODE_TOO_LARGE;
  if (t.allocate && !t.buffer) {
    if (static_cast<std::size_t>(uw) * static_cast<std::size_t>(uh) > kMaxAllocatedPixels) return SMX_DECODE_DAMAGED;
    t.bufferSize = bgrStride(uw) * static_cast<std::size_t>(uh);
    // Zero-filled because placeRow writes only pixels: the padding at the end of each row stays 0.
    t.buffer = static_cast<uint8_t*>(std::calloc(t.bufferSize, 1));
    if (!t.buffer) return SMX_DECODE_NO_MEMORY;
  }
  if (!fitsBuffer(t, uw, uh)) return SMX_DECODE_TOO_LARGE;
  t.width = uw;
  t.height = uh;
  // Rows are converted before they are reduced, so this one needs the full stored width, while the
  // sums need only the reduced width.
  w.bgr = static_cast<uint8_t*>(std::malloc(static_cast<std::size_t>(width) * 3));
  if (factor > 1) w.sums = static_cast<uint32_t*>(std::calloc(static_cast<std::size_t>(w.outWidth) * 3, sizeof(uint32_t)));
  if (!w.bgr || (factor > 1 && !w.sums)) return SMX_DECODE_NO_MEMORY;
  return SMX_DECODE_OK;
}

namespace {

// Writes one reduced row (stored order, index sy) where the orientation sends it.
void placeRow(PictureWriter& w, const uint8_t* row, int sy) {
  const Target& t = *w.target;
  const int sw = w.outWidth, sh = w.outHeight;
  const std::size_t stride = bgrStride(t.width);
  // Address of the upright pixel ux, uy, with uy counted from the top although the buffer starts
  // with the bottom row.
  auto at = [&](int ux, int uy) { return t.buffer + static_cast<std::size_t>(t.height - 1 - uy) * stride + static_cast<std::size_t>(ux) * 3; };
  switch (w.orientation) {
    case 1: std::memcpy(at(0, sy), row, static_cast<std::size_t>(sw) * 3); return;
    case 3: {
      uint8_t* d = at(0, sh - 1 - sy);
      for (int x = 0; x < sw; ++x) std::memcpy(d + 3 * x, row + 3 * (sw - 1 - x), 3);
      return;
    }
    case 2: {
      uint8_t* d = at(0, sy);
      for (int x = 0; x < sw; ++x) std::memcpy(d + 3 * x, row + 3 * (sw - 1 - x), 3);
      return;
    }
    case 4: std::memcpy(at(0, sh - 1 - sy), row, static_cast<std::size_t>(sw) * 3); return;
    default: break;
  }
  // Orientations 5 to 8: the stored row becomes an upright column.
  for (int sx = 0; sx < sw; ++sx) {
    // With orientation 6 and a stored picture of 4 x 3, row 0 gives ux 2 and uy 0 to 3: the top
    // row becomes the right-hand column, read downwards.
    int ux = 0, uy = 0;
    switch (w.orientation) {
      case 5: ux = sy; uy = sx; break;
      case 6: ux = sh - 1 - sy; uy = sx; break;
      case 7: ux = sh - 1 - sy; uy = sw - 1 - sx; break;
      default: ux = sy; uy = sw - 1 - sx; break;  // 8
    }
    std::memcpy(at(ux, uy), row + 3 * sx, 3);
  }
}

// Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255, which is 100.
inline uint8_t overBlack(uint32_t c, uint32_t a) { return static_cast<uint8_t>((c * a + 127) / 255); }

void toBgr(const uint8_t* s, uint8_t* d, int n, Layout layout) {
  switch (layout) {
    case Layout::Bgr: std::memcpy(d, s, static_cast<std::size_t>(n) * 3); break;
    case Layout::Rgb:
      for (int x = 0; x < n; ++x, s += 3, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
      break;
    case Layout::Rgba:
      for (int x = 0; x < n; ++x, s += 4, d += 3) {
        d[0] = overBlack(s[2], s[3]);
        d[1] = overBlack(s[1], s[3]);
        d[2] = overBlack(s[0], s[3]);
      }
      break;
    case Layout::Rgbx:
      for (int x = 0; x < n; ++x, s += 4, d += 3) {
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
      }
      break;
    case Layout::Bgra:
      for (int x = 0; x < n; ++x, s += 4, d += 3) {
        d[0] = overBlack(s[0], s[3]);
        d[1] = overBlack(s[1], s[3]);
        d[2] = overBlack(s[2], s[3]);
      }
      break;
  }
}

// Averages the block rows gathered so far (rows of this block: n) into one row.
void flushBlock(PictureWriter& w, int n) {
  const int f = w.factor;
  for (int x = 0; x < w.outWidth; ++x) {
    // The last block may be narrower. At width 10 and factor 4, block 2 has 10 - 8 = 2 columns,
    // and dividing by a full block would darken the edge.
    const int cols = (x + 1) * f <= w.width ? f : w.width - x * f;
    const uint32_t count = static_cast<uint32_t>(cols * n);
    for (int c = 0; c < 3; ++c) {
      uint32_t& s = w.sums[3 * x + c];
      // Half the count rounds to nearest. The scratch row can be reused for the result because its
      // pixels are already in the sums.
      w.bgr[3 * x + c] = static_cast<uint8_t>((s + count / 2) / count);
      s = 0;
    }
  }
  if (w.rowsOut < w.outHeight) placeRow(w, w.bgr, w.rowsOut++);
}

}  // namespace

void putRow(PictureWriter& w, const uint8_t* row, Layout layout) {
  // Surplus rows are ignored; placing them would compute addresses outside the buffer.
  if (w.rowsIn >= w.height) return;
  ++w.rowsIn;
  if (w.factor == 1) {
    if (layout == Layout::Bgr) {
      placeRow(w, row, w.rowsOut++);
    } else {
      toBgr(row, w.bgr, w.width, layout);
      placeRow(w, w.bgr, w.rowsOut++);
    }
    return;
  }
  toBgr(row, w.bgr, w.width, layout);
  const int f = w.factor;
  for (int x = 0; x < w.width; ++x) {
    uint32_t* s = w.sums + 3 * (x / f);
    s[0] += w.bgr[3 * x];
    s[1] += w.bgr[3 * x + 1];
    s[2] += w.bgr[3 * x + 2];
  }
  // The sums stay untouched until the block has all its f rows, so rows must arrive in order and
  // without gaps.
  if (w.rowsIn % f == 0) flushBlock(w, f);
}

void finishPicture(PictureWriter& w) {
  // With 10 rows at factor 4, putRow flushes after rows 4 and 8; the last 2 are averaged here over
  // 2 rows, not 4.
  if (w.factor > 1 && w.rowsIn % w.factor != 0) flushBlock(w, w.rowsIn % w.factor);
}

int exifBlockOrientation(const uint8_t* data, std::size_t size) {
  static const uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  // The lower bound also covers the prefix comparison below, and the upper one keeps the size
  // within libexif's unsigned int.
  if (!data || size < 8 || size > 16u * 1024 * 1024) return 1;
  uint8_t* block = nullptr;
  const uint8_t* feed = data;
  std::size_t feedSize = size;
  if (std::memcmp(data, kPrefix, 6) != 0) {
    // libexif reads a bare TIFF header only behind the APP1 prefix.
    block = static_cast<uint8_t*>(std::malloc(size + 6));
    if (!block) return 1;
    std::memcpy(block, kPrefix, 6);
    std::memcpy(block + 6, data, size);
    feed = block;
    feedSize = size + 6;
  }
  int value = 1;
  if (ExifData* ed = exif_data_new_from_data(feed, static_cast<unsigned int>(feedSize))) {
    // The type and count are checked before two bytes are read as a short, in the byte order the
    // block declares.
    if (ExifEntry* e = exif_data_get_entry(ed, EXIF_TAG_ORIENTATION);
        e && e->format == EXIF_FORMAT_SHORT && e->components >= 1 && e->data) {
      value = exif_get_short(e->data, exif_data_get_byte_order(ed));
    }
    exif_data_unref(ed);
  }
  std::free(block);
  return value >= 1 && value <= 8 ? value : 1;
}

}  // namespace smxconv
