// The audio track inside a VOBU: AC-3 frames in private_stream_1 packets,
// sub-stream 0x80 (AC-3 stream 0), whole frames only, two to a pack.
//
//   pack header (14)                     written by the caller, SCR by stampScr
//   00 00 01 BD, PES_packet_length       private_stream_1
//   81, 80 or 81, PES_header_data_length  PTS; P-STD_buffer in a VOBU's first audio packet
//   PTS (5)                              of the first frame in the packet
//   [1E 60 3A]                           P-STD_buffer_scale 1, size 58 (59,392 bytes)
//   80, number_of_frame_headers, first_access_unit_pointer (2)
//   the frames; then a padding packet up to 2048 bytes
//
// Time stamps run on the video clock of the title: frame i is presented at
// one frame period + 2880 * i ticks (3003 + 2880 * i for NTSC), so the sound
// starts with the first picture shown (the VOBU's first B picture), and VOBU
// b carries the frames presented from its start plus a frame period on, up
// to the next VOBU's.
#pragma once

#include <cstdint>

#include "platform/tv_system.h"

namespace smx {

constexpr int32_t kAudioFramesPerPack = 2;
constexpr int32_t kMaxVobuAudioFrames = 17;  // ceil(46800 / 2880): a 13-frame PAL VOBU

// The AC-3 frames one VOBU carries.
struct VobuAudio {
  const uint8_t* frames = nullptr;  // count frames of frameBytes each, in order
  int32_t count = 0;
  int32_t frameBytes = 0;
  int64_t firstFrame = 0;  // index of the first frame within the title
  int32_t frameTicks = 0;  // 90 kHz ticks per frame
  // Presentation time of the title's frame 0: its first picture shown, a
  // frame period after the title's clock starts.
  int32_t startTicks = 0;
};

// Index of the first frame that VOBU b carries: the first presented at or
// after the VOBU's first picture (45045 * b + 3003 for NTSC), i.e.
// ceil(start of VOBU b / frameTicks).
int64_t firstAudioFrameOfVobu(int64_t b, int32_t frameTicks, const TvSystem& tv);
// Frames VOBU b carries.
int32_t audioFramesOfVobu(int64_t b, int32_t frameTicks, const TvSystem& tv);
// Packs that carry count frames.
inline int32_t audioPackCount(int32_t count) { return (count + kAudioFramesPerPack - 1) / kAudioFramesPerPack; }

// Writes the PES packet of audio pack j (from 0) of the VOBU and its padding
// into bytes 14 to 2047 of pack; the pack header is the caller's. Returns
// false (and writes nothing useful) when j has no frames or the frames do not
// fit one pack.
bool writeAudioPacket(uint8_t* pack, const VobuAudio& audio, int32_t j);

// The pack (0-based, among the VOBU's audio packs) holding the frame that is
// being presented at the VOBU's start time vobuStartPtm; when an earlier
// VOBU carries that frame, the pack of the first frame presented after it
// (pack 0); -1 when every frame of this VOBU is over by then.
int32_t audioPackAtTime(const VobuAudio& audio, int64_t vobuStartPtm);

}  // namespace smx
