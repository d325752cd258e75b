// The sound of a title before it is encoded: 48 kHz stereo samples,
// interleaved left/right, signed 16-bit. A title's audio track is encoded
// from one PcmSource; silence and background music are both sources.
#pragma once

#include <cstdint>

namespace smx {

constexpr int32_t kAudioSampleRate = 48000;
constexpr int32_t kAudioChannels = 2;

class PcmSource {
 public:
  virtual ~PcmSource() = default;
  // Fills up to frames sample frames (frames * kAudioChannels values) and
  // returns how many it gave; fewer than asked only at the end of the sound.
  // A negative value is a failure (the source keeps its own message).
  virtual int32_t read(int16_t* interleaved, int32_t frames) = 0;
};

// Digital silence without end.
class SilentPcmSource final : public PcmSource {
 public:
  int32_t read(int16_t* interleaved, int32_t frames) override {
    for (int32_t i = 0; i < frames * kAudioChannels; ++i) interleaved[i] = 0;
    return frames;
  }
};

}  // namespace smx
