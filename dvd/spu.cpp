#include "dvd/spu.h"

#include "platform/byte_writer.h"

namespace smx {

namespace {

// The largest picture a subpicture covers: a PAL frame.
constexpr int32_t kMaxSpuWidth = 720, kMaxSpuHeight = 576;

// Display control commands (DCSQ).
constexpr uint8_t kForcedStartDisplay = 0x00;  // FSTA_DSP
constexpr uint8_t kStartDisplay = 0x01;        // STA_DSP
constexpr uint8_t kStopDisplay = 0x02;         // STP_DSP
constexpr uint8_t kSetColour = 0x03;           // SET_COLOR: 2 bytes
constexpr uint8_t kSetContrast = 0x04;         // SET_CONTR: 2 bytes
constexpr uint8_t kSetDisplayArea = 0x05;      // SET_DAREA: 6 bytes
constexpr uint8_t kSetPixelAddresses = 0x06;   // SET_DSPXA: 4 bytes
constexpr uint8_t kEndOfCommands = 0xFF;       // CMD_END
// The one control sequence: its delay and next-sequence offset, then the
// commands above with their arguments, the display command, the end.
constexpr std::size_t kControlSize = 4 + 1 + 3 + 3 + 7 + 5 + 1;
// The sequence that ends the display: delay, offset, STP_DSP, the end.
constexpr std::size_t kStopControlSize = 4 + 1 + 1;

// Run lengths and the nibbles their code takes: 1..3 in one, 4..15 in two,
// 16..63 in three, 64..255 in four; a run to the end of the line in four
// with a count of 0.
constexpr int32_t kRunsInTwoNibbles = 4, kRunsInThreeNibbles = 16, kRunsInFourNibbles = 64, kLongestRun = 255;

// Nibbles in order, packed two to a byte.
struct NibbleWriter {
  std::vector<uint8_t>& out;
  bool half = false;  // a high nibble is waiting for its low one
  void put(uint8_t n) {
    if (!half) {
      out.push_back(static_cast<uint8_t>(n << 4));
    } else {
      out.back() = static_cast<uint8_t>(out.back() | (n & 0x0F));
    }
    half = !half;
  }
  void putBits(uint32_t v, int nibbles) {
    for (int i = nibbles - 1; i >= 0; --i) put(static_cast<uint8_t>((v >> (4 * i)) & 0x0F));
  }
  void alignToByte() { half = false; }
};

void putRun(NibbleWriter& w, int32_t count, uint8_t value, bool toLineEnd) {
  const uint32_t p = value & 3u;
  if (toLineEnd) {
    w.putBits(p, 4);  // 0000 0000 0000 00pp
  } else if (count < kRunsInTwoNibbles) {
    w.putBits(static_cast<uint32_t>(count) << 2 | p, 1);
  } else if (count < kRunsInThreeNibbles) {
    w.putBits(static_cast<uint32_t>(count) << 2 | p, 2);
  } else if (count < kRunsInFourNibbles) {
    w.putBits(static_cast<uint32_t>(count) << 2 | p, 3);
  } else {
    w.putBits(static_cast<uint32_t>(count) << 2 | p, 4);
  }
}

void putLine(NibbleWriter& w, const SpuBitmap& b, int32_t y) {
  int32_t x = 0;
  while (x < b.width) {
    const uint8_t v = b.at(x, y);
    int32_t n = 1;
    while (x + n < b.width && b.at(x + n, y) == v && n < kLongestRun) ++n;
    // A run that reaches the end of the line takes the short end code, unless
    // it is short enough to cost less as a plain run.
    putRun(w, n, v, x + n == b.width && n >= kRunsInFourNibbles);
    x += n;
  }
  w.alignToByte();
}

}  // namespace

SpuBitmap makeSpuBitmap(int32_t width, int32_t height) {
  SpuBitmap b;
  b.width = width;
  b.height = height;
  b.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return b;
}

SpuResult encodeSpu(const SpuBitmap& bitmap, const SpuDisplay& d, std::vector<uint8_t>& out) {
  if (bitmap.width <= 0 || bitmap.height <= 0 || bitmap.width > kMaxSpuWidth || bitmap.height > kMaxSpuHeight) {
    return kSpuRefused;
  }
  std::vector<uint8_t> spu(4, 0);
  NibbleWriter w{spu};
  const std::size_t top = spu.size();
  for (int32_t y = 0; y < bitmap.height; y += 2) putLine(w, bitmap, y);
  const std::size_t bottom = spu.size();
  for (int32_t y = 1; y < bitmap.height; y += 2) putLine(w, bitmap, y);
  if (spu.size() % 2) spu.push_back(0);  // the control sequence starts on an even offset

  const std::size_t control = spu.size();
  const bool stops = d.stopDelay >= 0;
  const std::size_t stop = control + kControlSize;
  const std::size_t total = stop + (stops ? kStopControlSize : 0);
  if (total > kSpuMaxSize) return kSpuRefused;
  spu.resize(total);
  ByteWriter bw(spu.data(), spu.size());
  bw.setBe16(0, static_cast<uint32_t>(total));    // SPU size
  bw.setBe16(2, static_cast<uint32_t>(control));  // offset of the control sequence
  bw.seek(control);
  bw.putBe16(0);                                  // delay: at the PTS
  bw.putBe16(static_cast<uint32_t>(stops ? stop : control));  // the next sequence; the last points at itself
  bw.put8(d.forced ? kForcedStartDisplay : kStartDisplay);
  bw.put8(kSetColour);
  bw.put8(static_cast<uint32_t>((d.colour[3] & 15) << 4 | (d.colour[2] & 15)));
  bw.put8(static_cast<uint32_t>((d.colour[1] & 15) << 4 | (d.colour[0] & 15)));
  bw.put8(kSetContrast);
  bw.put8(static_cast<uint32_t>((d.alpha[3] & 15) << 4 | (d.alpha[2] & 15)));
  bw.put8(static_cast<uint32_t>((d.alpha[1] & 15) << 4 | (d.alpha[0] & 15)));
  const uint32_t sx = static_cast<uint32_t>(d.x), ex = static_cast<uint32_t>(d.x + bitmap.width - 1);
  const uint32_t sy = static_cast<uint32_t>(d.y), ey = static_cast<uint32_t>(d.y + bitmap.height - 1);
  bw.put8(kSetDisplayArea);
  bw.put8(sx >> 4);
  bw.put8((sx & 15) << 4 | ex >> 8);
  bw.put8(ex & 255);
  bw.put8(sy >> 4);
  bw.put8((sy & 15) << 4 | ey >> 8);
  bw.put8(ey & 255);
  bw.put8(kSetPixelAddresses);
  bw.putBe16(static_cast<uint32_t>(top));
  bw.putBe16(static_cast<uint32_t>(bottom));
  bw.put8(kEndOfCommands);
  if (stops) {
    bw.putBe16(static_cast<uint32_t>(d.stopDelay > 0xFFFF ? 0xFFFF : d.stopDelay));
    bw.putBe16(static_cast<uint32_t>(stop));
    bw.put8(kStopDisplay);
    bw.put8(kEndOfCommands);
  }
  if (bw.overflow()) return kSpuRefused;
  out.swap(spu);
  return kSpuDone;
}

}  // namespace smx
