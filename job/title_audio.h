// The audio track of a title: the title's sound, from any PcmSource, encoded
// to AC-3 VOBU by VOBU for the multiplexer. Silence for the player-safe disc
// and background music fill the same track through the same code; only the
// source differs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/ac3_encoder.h"
#include "audio/music_source.h"
#include "audio/pcm_source.h"
#include "dvd/audio_pack.h"

namespace smx {

// What a title's sound is asked for with: the title (from 0), the picture it
// begins with, and where a source that fails says why (null: nowhere).
struct TitleSoundRequest {
  int title = 0;
  const std::string* firstPicture = nullptr;
  MusicFailure* failure = nullptr;
};

// Makes the sound of a title, or null when it cannot. A title whose sound
// ends before its pictures do is completed with silence. The factory may be
// called from several threads at once, each for a title of its own.
using PcmSourceFactory = std::function<std::unique_ptr<PcmSource>(const TitleSoundRequest&)>;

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

// Opens the sound of the request's title and the encoder. Returns a
// TitleAudioResult.
int32_t startTitleAudio(TitleAudio& audio, const PcmSourceFactory& factory, const TitleSoundRequest& request);
// Encodes the frames that VOBU b (from 0, in order) of the title carries and
// describes them in out. Returns a TitleAudioResult.
int32_t encodeVobuAudio(TitleAudio& audio, int32_t b, VobuAudio& out, const TvSystem& tv);
// Describes count frames from frame first of a title in out, presented
// after a start delay of startDelay ticks with the encoder's priming of
// delaySamples before them.
void describeVobuAudio(VobuAudio& out, const uint8_t* frames, int64_t first, int32_t count, int32_t delaySamples,
                       int32_t startDelay, const TvSystem& tv);
// Closes the encoder and the title's source.
void endTitleAudio(TitleAudio& audio);

}  // namespace smx
