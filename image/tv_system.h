// The two TV systems a disc can be made for, as one record of the numbers
// that differ between them. Every stage that depends on the frame size or the
// frame rate takes its values from here.
//
//                      NTSC (525/60)       PAL (625/50)
//   frame              720 x 480           720 x 576
//   macroblock rows    30                  36
//   frame rate         30000/1001 Hz       25 Hz
//   frame_rate_code    4                   3
//   frame, 90 kHz      3003 ticks          3600 ticks
//   BCD frame flag     '11' (30 frames)    '01' (25 frames)
//
// A display unit is half a second. At 29.97 Hz it is one VOBU of 15 frames
// (0.5005 s). At 25 Hz it is 12.5 frames: the VOBUs of a title alternate
// between 13 frames (even VOBU index) and 12 (odd), so every pair of units is
// exactly one second and a title's clock never drifts from its display times.
#pragma once

#include <cstdint>

namespace smx {

constexpr int32_t kTvNtsc = 0;
constexpr int32_t kTvPal = 1;

struct TvSystem {
  int32_t code;             // kTvNtsc or kTvPal
  int32_t frameHeight;      // lines of the coded frame
  int32_t macroblockRows;
  int32_t frameRateCode;    // frame_rate_code of the sequence header
  int32_t frameTicks;       // one frame on the 90 kHz clock
  int32_t framesPerSecond;  // the frame count of BCD times (nominal 30 for NTSC)
  uint8_t bcdFrameFlag;     // top two bits of a BCD time's frame byte
  int32_t maxVobuFrames;    // frames of the longest VOBU
};

constexpr TvSystem kNtscSystem{kTvNtsc, 480, 30, 4, 3003, 30, 0xC0, 15};
constexpr TvSystem kPalSystem{kTvPal, 576, 36, 3, 3600, 25, 0x40, 13};

constexpr int32_t kMaxFrameHeight = 576;
constexpr int32_t kMaxMacroblockRows = 36;

// The record of a code; anything but kTvPal is NTSC.
inline const TvSystem& tvSystemOf(int32_t code) { return code == kTvPal ? kPalSystem : kNtscSystem; }

// Frames of VOBU b (from 0) of a title.
inline int32_t vobuFrames(const TvSystem& tv, int64_t b) {
  return tv.code == kTvPal ? (b % 2 == 0 ? 13 : 12) : 15;
}
// Frames of a title before its VOBU b.
inline int64_t framesBeforeVobu(const TvSystem& tv, int64_t b) {
  return tv.code == kTvPal ? 25 * (b / 2) + 13 * (b % 2) : 15 * b;
}
// Start of VOBU b on the 90 kHz clock.
inline int64_t vobuStartTicks(const TvSystem& tv, int64_t b) { return framesBeforeVobu(tv, b) * tv.frameTicks; }

}  // namespace smx
