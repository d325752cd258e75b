// DVD subpictures (SPU): a 2-bit picture, run-length coded field by field,
// followed by its display control sequence.
//
//   SPU:    size (2) | offset of the control sequence (2) | top-field lines |
//           bottom-field lines | control sequence
//   run:    nibbles, the pixel value (0..3) in the 2 low bits, the count above:
//             n p p             1..3 pixels       (4 bits)
//             0 0 n n n n p p   4..15             (8 bits)
//             0000 nnnn nnpp    16..63            (12 bits)
//             0000 00nn nnnn nnpp  64..255        (16 bits)
//             0000 0000 0000 00pp  to the end of the line
//           every line ends on a byte boundary.
//   control: delay (2) | offset of the next sequence (2, itself when last) |
//           FSTA_DSP 00 | SET_COLOR 03 e2 e1 p b | SET_CONTR 04 e2 e1 p b |
//           SET_DAREA 05 sx ex sy ey (12 bits each) |
//           SET_DSPXA 06 top bottom | CMD_END FF
//           [a second sequence: delay (2) | its own offset (2) | STP_DSP 02 | CMD_END FF]
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace smx {

constexpr std::size_t kSpuMaxSize = 53220;  // the largest SPU a decoder buffers
constexpr uint8_t kSpuSubstream = 0x20;     // private_stream_1 sub-stream of SPU 0
constexpr uint8_t kSpuLetterboxSubstream = 0x21;  // SPU 1: a 16:9 menu's letterbox highlight

// A 2-bit picture: one value 0..3 per pixel, rows top-down.
struct SpuBitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  uint8_t at(int32_t x, int32_t y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  void set(int32_t x, int32_t y, uint8_t v) { pixels[static_cast<std::size_t>(y) * width + x] = v; }
};
SpuBitmap makeSpuBitmap(int32_t width, int32_t height);

struct SpuDisplay {
  int32_t x = 0, y = 0;     // where the bitmap's top-left pixel goes in the frame
  uint8_t colour[4] = {};   // palette entry (0..15) of pixel value 0, 1, 2, 3
  uint8_t alpha[4] = {};    // contrast (0 transparent .. 15 opaque) of each value
  bool forced = true;       // FSTA_DSP: shown even with subpictures off (menus)
  // A second control sequence ends the display this long after the PTS, in
  // units of 1024 ticks of 90 kHz (about 11.4 ms); below 0 the SPU shows
  // until the next one (menus).
  int32_t stopDelay = -1;
};

// The stopDelay of a display that lasts the given 90 kHz ticks: it ends at or
// just before them, never later.
constexpr int32_t spuDelayOfTicks(int64_t ticks) {
  return ticks <= 0 ? 0 : (ticks >> 10 > 0xFFFF ? 0xFFFF : static_cast<int32_t>(ticks >> 10));
}

enum SpuResult : int {
  kSpuDone = 0,
  kSpuRefused = 1,  // no decoder takes it: empty, wider than 720, taller than 576 or above kSpuMaxSize
};

// Codes the bitmap as one SPU into out; a refused SPU leaves out unchanged.
SpuResult encodeSpu(const SpuBitmap& bitmap, const SpuDisplay& display, std::vector<uint8_t>& out);

}  // namespace smx
