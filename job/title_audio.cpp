#include "job/title_audio.h"

namespace smx {

PcmSourceFactory silenceForEveryTitle() {
  return [](const TitleSoundRequest&) { return std::make_unique<SilentPcmSource>(); };
}

int32_t SilenceAfterEnd::read(int16_t* interleaved, int32_t frames) {
  int32_t got = 0;
  if (!ended && inner) {
    got = inner->read(interleaved, frames);
    if (got < 0) return got;
    if (got > frames) return -1;  // a broken source
    if (got < frames) ended = true;
  }
  for (int32_t i = got * kAudioChannels; i < frames * kAudioChannels; ++i) interleaved[i] = 0;
  return frames;
}

int32_t startTitleAudio(TitleAudio& audio, const PcmSourceFactory& factory, const TitleSoundRequest& request) {
  endTitleAudio(audio);
  audio.framesDone = 0;
  audio.startDelay = 0;  // the caller sets its own
  audio.encoderResult = kAc3Ok;
  audio.sound = factory ? factory(request) : nullptr;
  if (!audio.sound) return kTitleAudioNoSource;
  audio.padded.inner = audio.sound.get();
  audio.padded.ended = false;
  audio.encoderResult = openAc3Encoder(audio.encoder, audio.padded);
  if (audio.encoderResult != kAc3Ok) {
    endTitleAudio(audio);
    return kTitleAudioEncoder;
  }
  return kTitleAudioOk;
}

int32_t encodeVobuAudio(TitleAudio& audio, int32_t b, VobuAudio& out, const TvSystem& tv) {
  out = VobuAudio{};
  const int64_t first = firstAudioFrameOfVobu(b, kAc3FrameTicks, tv);
  const int32_t count = audioFramesOfVobu(b, kAc3FrameTicks, tv);
  // VOBUs come in order: the encoder is at this VOBU's first frame.
  if (first != audio.framesDone || count > kMaxVobuAudioFrames) {
    audio.encoderResult = kAc3NotOpen;
    return kTitleAudioEncoder;
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t r = encodeAc3Frame(audio.encoder, audio.frames.get() + static_cast<std::size_t>(i) * kAc3FrameBytes);
    if (r != kAc3Ok) {
      // The padded source never ends, so even kAc3End is a failure here.
      audio.encoderResult = r;
      return kTitleAudioEncoder;
    }
  }
  audio.framesDone += count;
  describeVobuAudio(out, audio.frames.get(), first, count, audio.encoder.delaySamples, audio.startDelay, tv);
  return kTitleAudioOk;
}

void describeVobuAudio(VobuAudio& out, const uint8_t* frames, int64_t first, int32_t count, int32_t delaySamples,
                       int32_t startDelay, const TvSystem& tv) {
  out.frames = frames;
  out.count = count;
  out.frameBytes = kAc3FrameBytes;
  out.firstFrame = first;
  out.frameTicks = kAc3FrameTicks;
  // The first picture is shown one frame after the title's start; the
  // encoder's priming is presented before it, so that the first sample of
  // the sound comes with the first picture.
  const int64_t priming = (int64_t{delaySamples} * 90000 + kAudioSampleRate / 2) / kAudioSampleRate;
  out.startTicks = static_cast<int32_t>(tv.frameTicks + startDelay - priming);
}

void endTitleAudio(TitleAudio& audio) {
  closeAc3Encoder(audio.encoder);
  audio.padded.inner = nullptr;
  audio.sound.reset();
}

}  // namespace smx
