// The two TV systems a disc can be made for, as one record of the numbers
// that differ between them. Every stage that depends on the frame size or the
// frame rate takes its values from the record it is handed; the setting is
// turned into the record once, where the job's disc profile is made.
//
//                      NTSC (525/60)       PAL (625/50)
//   frame              720 x 480           720 x 576
//   macroblock rows    30                  36
//   frame rate         30000/1001 Hz       25 Hz
//   frame_rate_code    4                   3
//   frame, 90 kHz      3003 ticks          3600 ticks
//   BCD frame flag     '11' (30 frames)    '01' (25 frames)
//   video_format       0                   1
//   VOBU frames        15, 15              13, 12
//
// A display unit is half a second. At 29.97 Hz it is one VOBU of 15 frames
// (0.5005 s). At 25 Hz it is 12.5 frames: the VOBUs of a title alternate
// between 13 frames (even VOBU index) and 12 (odd), so every pair of units is
// exactly one second and a title's clock never drifts from its display times.
#pragma once

#include <cstdint>

namespace smx {

struct TvSystem {
  int32_t frameHeight;      // lines of the coded frame
  int32_t macroblockRows;
  int32_t frameRateCode;    // frame_rate_code of the sequence header
  int32_t frameTicks;       // one frame on the 90 kHz clock
  int32_t framesPerSecond;  // the frame count of BCD times (nominal 30 for NTSC)
  uint8_t bcdFrameFlag;     // top two bits of a BCD time's frame byte
  uint8_t videoFormat;      // video_format of the information files' video attributes
  int32_t vobuFrames[2];    // frames of an even VOBU of a title and of an odd one
};

constexpr TvSystem kNtscSystem{480, 30, 4, 3003, 30, 0xC0, 0, {15, 15}};
constexpr TvSystem kPalSystem{576, 36, 3, 3600, 25, 0x40, 1, {13, 12}};

constexpr int32_t kMaxFrameHeight = 576;
constexpr int32_t kMaxMacroblockRows = 36;

// Frames of VOBU b (from 0) of a title.
inline int32_t vobuFrames(const TvSystem& tv, int64_t b) { return tv.vobuFrames[b % 2]; }
// Frames of a title before its VOBU b.
inline int64_t framesBeforeVobu(const TvSystem& tv, int64_t b) {
  return (tv.vobuFrames[0] + tv.vobuFrames[1]) * (b / 2) + tv.vobuFrames[0] * (b % 2);
}
// Start of VOBU b on the 90 kHz clock.
inline int64_t vobuStartTicks(const TvSystem& tv, int64_t b) { return framesBeforeVobu(tv, b) * tv.frameTicks; }
// Pictures of a coded group of pictures: the frames of the longest VOBU (an
// odd PAL VOBU shows the first 12 of the group's 13).
inline int32_t groupPictures(const TvSystem& tv) { return tv.vobuFrames[0]; }
// Whether every VOBU of a title has the same length.
inline bool evenVobus(const TvSystem& tv) { return tv.vobuFrames[0] == tv.vobuFrames[1]; }

}  // namespace smx
