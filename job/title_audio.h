// The audio track of a title: the title's sound, from any PcmSource, encoded
// to AC-3 VOBU by VOBU for the multiplexer. Silence for the player-safe disc
// and background music fill the same track through the same code; only the
// source differs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "audio/ac3_encoder.h"
#include "audio/pcm_source.h"
#include "dvd/audio_pack.h"

namespace smx {

// Makes the sound of title t (from 0), or null when it cannot (the factory
// keeps its own message). A title whose sound ends before its pictures do is
// completed with silence.
using PcmSourceFactory = std::function<std::unique_ptr<PcmSource>(int title)>;

// Digital silence for every title.
PcmSourceFactory silenceForEveryTitle();

// A source that gives its inner source's samples and silence after its end.
class SilenceAfterEnd final : public PcmSource {
 public:
  PcmSource* inner = nullptr;
  bool ended = false;
  int32_t read(int16_t* interleaved, int32_t frames) override;
};

enum TitleAudioResult : int32_t {
  kTitleAudioOk = 0,
  kTitleAudioNoSource = 1,   // the factory gave no source
  kTitleAudioEncoder = 2,    // the encoder failed (Ac3Result in TitleAudio::encoderResult)
};

struct TitleAudio {
  std::unique_ptr<PcmSource> sound;  // the title's own source
  SilenceAfterEnd padded;            // what the encoder reads
  Ac3Encoder encoder;
  std::unique_ptr<uint8_t[]> frames{new uint8_t[static_cast<std::size_t>(kMaxVobuAudioFrames) * kAc3FrameBytes]()};
  int64_t framesDone = 0;  // frames of the title encoded so far
  int32_t startDelay = 0;  // added to every PTS (paced packs, see MuxState)
  int32_t encoderResult = kAc3Ok;
};

// Opens title t's sound and the encoder. Returns a TitleAudioResult.
int32_t startTitleAudio(TitleAudio& audio, const PcmSourceFactory& factory, int title);
// Encodes the frames that VOBU b (from 0, in order) of the title carries and
// describes them in out. Returns a TitleAudioResult.
int32_t encodeVobuAudio(TitleAudio& audio, int32_t b, VobuAudio& out, const TvSystem& tv);
// Closes the encoder and the title's source.
void endTitleAudio(TitleAudio& audio);

}  // namespace smx
