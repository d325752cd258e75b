// A check of a DVD title's program stream against the decoder buffer model of
// MPEG-2 systems (the P-STD of ISO/IEC 13818-1), as a set-top player that
// decodes on the system clock sees it.
//
// Bytes enter a stream's buffer at their pack's SCR, one after another at the
// pack's program_mux_rate. Each access unit (a coded picture, with the
// sequence and GOP headers before it; an AC-3 frame) leaves the buffer whole
// at its decoding time: the DTS, or the PTS when the packet gives no DTS, or
// the previous unit's time plus one frame period when the unit starts in a
// packet without time stamps; a subpicture unit (an SPU) at its PTS. A unit whose last byte arrives after its
// decoding time is an underflow (the player must wait, skip or show a broken
// frame); a buffer holding more than its P-STD_buffer_size is an overflow.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace smx::test {

struct PstdStreamReport {
  int64_t units = 0;          // access units seen
  int64_t underflows = 0;     // units not complete by their decoding time
  int64_t overflows = 0;      // decoding times at which the buffer held too much
  double worstMarginMs = 1e9; // smallest (decoding time - arrival of the last byte); negative: late
  int64_t peakFullness = 0;   // bytes, just before a removal
  int64_t bufferSize = 0;     // bytes the check used
};

struct PstdReport {
  bool parsed = false;             // every pack could be read
  std::string parseError;          // why not
  int64_t packs = 0;
  int64_t scrOverlaps = 0;         // packs whose SCR comes before the previous pack has arrived
  PstdStreamReport video;          // stream E0
  PstdStreamReport audio;          // private stream 1, AC-3 sub-streams 80..87
  PstdStreamReport subpicture;     // private stream 1, subpicture sub-streams 20..3F (one buffer)
  std::vector<std::string> problems;  // the first few, for test messages

  bool ok() const {
    return parsed && scrOverlaps == 0 && video.underflows == 0 && video.overflows == 0 && audio.underflows == 0 &&
           audio.overflows == 0 && subpicture.underflows == 0 && subpicture.overflows == 0;
  }
  std::string summary() const;
};

// Checks the concatenated VOB files of one title (VTS_nn_1.VOB, VTS_nn_2.VOB,
// ... in order). Buffer sizes come from the P-STD_buffer fields of the PES
// headers; a stream that never gives one uses the fallback.
PstdReport checkPstd(const std::vector<std::string>& vobFiles, int64_t videoBufferFallback = 232 * 1024,
                     int64_t audioBufferFallback = 4096, int64_t subpictureBufferFallback = 53220);

}  // namespace smx::test
