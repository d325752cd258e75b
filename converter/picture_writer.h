// What every decoder of the converter library shares: the caller's buffer,
// the choice of reduction, and the writer that takes decoded rows in the
// file's order, composes alpha over black, averages blocks when the picture
// is reduced, and puts each pixel where the orientation sends it in the
// caller's bottom-up buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/converter_api.h"

namespace smxconv {

// The caller's buffer and limits, and the upright size written.
struct Target {
  uint8_t* buffer = nullptr;
  std::size_t bufferSize = 0;
  int maxWidth = 0;
  int maxHeight = 0;
  int width = 0;
  int height = 0;
  // Where a decoder whose rows come out in their final order may hand them
  // instead of writing the buffer (null: always the buffer).
  const SmxRowSink* sink = nullptr;
  // Without a buffer of the caller's: beginPicture allocates one of the
  // upright picture's size, zero-filled, which the caller frees.
  bool allocate = false;
};

// Largest picture whose buffer beginPicture allocates: 16384 x 16384 pixels
// (768 MiB of BGR); a larger one counts as undecodable.
constexpr std::size_t kMaxAllocatedPixels = std::size_t{16384} * 16384;

// Largest decoded picture any decoder will hold in memory at once.
constexpr std::size_t kMaxWorkBytes = std::size_t{768} * 1024 * 1024;

inline std::size_t bgrStride(int width) { return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4; }
inline int reducedSize(int size, int factor) { return static_cast<int>((static_cast<int64_t>(size) + factor - 1) / factor); }

// The smallest factor of 1, 2, 4 and 8 at which the picture of w x h, turned
// upright (swapAxes for orientations 5 to 8), is strictly inside the limits;
// 0 when none is.
int reductionFactor(int w, int h, bool swapAxes, int maxWidth, int maxHeight);

// True when an upright picture of w x h fits the caller's buffer.
bool fitsBuffer(const Target& t, int w, int h);

// Rgbx: four bytes a pixel whose colour is already composed over black
// (premultiplied alpha, or a fourth byte of no meaning).
enum class Layout { Bgr, Rgb, Rgba, Bgra, Rgbx };

// Takes rows top-down as stored in the file. begin() checks that the
// result fits and allocates the scratch rows; put() takes one stored row of
// the full width; finish() flushes the last partial block of rows.
struct PictureWriter {
  Target* target = nullptr;
  int width = 0;  // stored, before reduction
  int height = 0;
  int factor = 1;
  int orientation = 1;
  int outWidth = 0;  // stored order, after reduction
  int outHeight = 0;
  int rowsIn = 0;   // rows taken so far
  int rowsOut = 0;  // reduced rows written so far
  uint8_t* bgr = nullptr;     // one converted row
  uint32_t* sums = nullptr;   // per reduced column, B, G, R sums of the current block
  PictureWriter() = default;
  PictureWriter(const PictureWriter&) = delete;
  PictureWriter& operator=(const PictureWriter&) = delete;
  ~PictureWriter();
};

// Returns an SMX_DECODE_* code; the buffer it allocates (t.allocate) is
// t.buffer even when it fails.
int beginPicture(PictureWriter& w, Target& t, int width, int height, int orientation, int factor);
void putRow(PictureWriter& w, const uint8_t* row, Layout layout);
void finishPicture(PictureWriter& w);
// The buffer row that upright row y (0 = top) lands in, for decoders that
// write an upright, unreduced row straight into the caller's buffer.
uint8_t* uprightRow(const Target& t, int y);

// EXIF orientation (1 to 8, 1 when absent or unreadable) of an EXIF block:
// a TIFF header and its directories, with or without the "Exif\0\0" prefix.
int exifBlockOrientation(const uint8_t* data, std::size_t size);

}  // namespace smxconv
