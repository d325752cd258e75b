// The fast fit against its plain twin on small frames, where a run takes
// about a millisecond: padding, the pre-shrink by every factor and the bicubic
// with its borders all happen at any frame size, so a frame of a few dozen
// pixels and a picture a few times its size reach the same code as a photo
// does in the 720 x 480 frame. The two must give the same bytes, and so must
// the pre-shrink made from the rows handed over top row first, where it
// takes the picture.
//
// Input: byte 0 the aspect (bit 0) and the overscan lines (bits 2-7, 0..63:
// above 50 is out of range); bytes 1-2 the frame's width and height (1..96);
// bytes 3-4 the picture's width and height (1..256 each); the rest is tiled
// over the picture's bytes (so a few bytes make flat, striped or noisy
// pictures and the extremes 0 and 255), or mid-grey without any.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "image/image.h"
#include "same_picture.h"

namespace {
smx::SourceImage& fast() {
  static smx::SourceImage img;
  return img;
}
smx::SourceImage& plain() {
  static smx::SourceImage img;
  return img;
}
smx::SourceImage& handed() {
  static smx::SourceImage img;
  return img;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  smx::FitParams s;
  s.aspectCode = (data[0] & 1) ? 3 : 2;
  s.overscanLines = data[0] >> 2;
  s.overscanPixels = (3 * s.overscanLines) / 2;
  const int32_t frameWidth = 1 + data[1] % 96, frameHeight = 1 + data[2] % 96;
  const int32_t width = 1 + data[3], height = 1 + data[4];
  const uint8_t* tile = data + 5;
  const std::size_t n = size - 5;

  smx::SourceImage& a = fast();
  smx::SourceImage& b = plain();
  a.width = b.width = width;
  a.height = b.height = height;
  a.stride = b.stride = smx::stride24(width);
  const std::size_t bytes = static_cast<std::size_t>(a.stride) * height;
  uint8_t* p = a.picture.get();
  if (n == 0) {
    std::memset(p, 128, bytes);
  } else {
    // The tile, then what is filled so far copied after itself (a loop per
    // byte would take most of the run).
    std::size_t filled = std::min(n, bytes);
    std::memcpy(p, tile, filled);
    while (filled < bytes) {
      const std::size_t more = std::min(filled, bytes - filled);
      std::memcpy(p + filled, p, more);
      filled += more;
    }
  }
  std::memcpy(b.picture.get(), p, bytes);

  // The rows handed over from the top, each from a copy of its own.
  smx::SourceImage& c = handed();
  const bool streamed = smx::shrinkPictureRows(width, height, s, frameWidth, frameHeight);
  if (streamed) {
    static uint8_t row[3 * 256];
    smx::ShrinkFeed feed;
    smx::beginShrinkFeed(feed, c, width, height, s, frameWidth, frameHeight);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(row, p + static_cast<std::size_t>(height - 1 - y) * a.stride, 3 * static_cast<std::size_t>(width));
      smx::feedShrinkRow(feed, row);
    }
    smx::endShrinkFeed(feed);
    if (!c.shrunk.valid) std::abort();
    smx::fitPictureInto(c, s, frameWidth, frameHeight);
  }

  smx::fitPictureInto(a, s, frameWidth, frameHeight);
  smx::fitPictureReferenceInto(b, s, frameWidth, frameHeight);
  if (!samePicture(a, b)) std::abort();  // the fast fit lost the plain one's bytes
  if (streamed && !samePicture(c, a)) std::abort();  // the pre-shrink from handed rows lost the fit's bytes
  return 0;
}
