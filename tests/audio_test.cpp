// The AC-3 encoder, judged by libavcodec's AC-3 decoder: frame count and
// size, silence that stays silent, a tone that stays on its own channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "audio/ac3_encoder.h"
#include "job/title_sound_ahead.h"
#include "tests/audio_support.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// A source of a fixed number of sample frames, each made by a function of
// the frame index and channel; reads are served in pieces of at most `chunk`
// frames to exercise short reads before the end.
class GeneratedPcm : public PcmSource {
 public:
  GeneratedPcm(int64_t frames, std::function<int16_t(int64_t, int)> sample, int32_t chunk = 1 << 30)
      : left_(frames), sample_(std::move(sample)), chunk_(chunk) {}
  int32_t read(int16_t* out, int32_t frames) override {
    if (failAt_ >= 0 && done_ >= failAt_) return -1;
    int64_t n = std::min<int64_t>({frames, left_, chunk_});
    for (int64_t i = 0; i < n; ++i) {
      out[2 * i] = sample_(done_ + i, 0);
      out[2 * i + 1] = sample_(done_ + i, 1);
    }
    done_ += n;
    left_ -= n;
    return static_cast<int32_t>(n);
  }
  int64_t failAt_ = -1;  // a read at or after this frame fails

 private:
  int64_t left_;
  int64_t done_ = 0;
  std::function<int16_t(int64_t, int)> sample_;
  int32_t chunk_;
};

// Encodes the whole source; the frames are appended to out.
int32_t encodeAll(PcmSource& source, std::vector<uint8_t>& out, int maxFrames = 100000, bool reuseSilence = true,
                  int64_t* reused = nullptr) {
  Ac3Encoder enc;
  if (const int32_t r = openAc3Encoder(enc, source); r != kAc3Ok) return r;
  enc.reuseSilence = reuseSilence;
  struct Count {
    Ac3Encoder& e;
    int64_t* n;
    ~Count() {
      if (n) *n = e.framesReused;
    }
  } count{enc, reused};
  uint8_t frame[kAc3FrameBytes];
  for (int i = 0; i < maxFrames; ++i) {
    const int32_t r = encodeAc3Frame(enc, frame);
    if (r != kAc3Ok) return r;
    out.insert(out.end(), frame, frame + kAc3FrameBytes);
  }
  return kAc3Ok;
}

TEST(Ac3Encoder, SilenceOfAnyLengthGivesWholeSilentFrames) {
  struct Case {
    int64_t samples;
    int32_t chunk;
    int frames;  // ceil(samples / 1536)
  } cases[] = {
      {1, 1 << 30, 1},        // one sample still makes a frame
      {1535, 1 << 30, 1},
      {1536, 1 << 30, 1},     // exactly one frame: no empty frame after it
      {1537, 1 << 30, 2},
      {48000, 1000, 32},      // one second in short reads: 31.25 frames
      {48048, 1536, 32},      // the 1001 / 1000 second of 30 video frames
  };
  for (const Case& c : cases) {
    GeneratedPcm source(c.samples, [](int64_t, int) { return int16_t{0}; }, c.chunk);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(encodeAll(source, bytes), kAc3End) << c.samples;
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(c.frames) * kAc3FrameBytes) << c.samples;
    for (int f = 0; f < c.frames; ++f) {  // each frame opens with the AC-3 sync word
      EXPECT_EQ(bytes[static_cast<std::size_t>(f) * kAc3FrameBytes], 0x0B) << c.samples << " frame " << f;
      EXPECT_EQ(bytes[static_cast<std::size_t>(f) * kAc3FrameBytes + 1], 0x77) << c.samples << " frame " << f;
    }
    const test::DecodedAudio a = test::decodeAc3(bytes, false);
    EXPECT_EQ(a.errors, 0) << c.samples;
    EXPECT_EQ(a.frames, c.frames) << c.samples;
    EXPECT_EQ(a.sampleRate, 48000);
    ASSERT_EQ(a.channels, 2);
    for (const std::vector<float>& ch : a.samples) {
      EXPECT_EQ(ch.size(), static_cast<std::size_t>(c.frames) * kAc3FrameSamples) << c.samples;
      // Silent: every sample rounds to 0 as 16-bit PCM.
      for (float x : ch) ASSERT_LT(std::fabs(x), 0.5f / 32768) << c.samples;
    }
  }
}

// A 1 kHz tone at half scale on the left channel only: after decoding, the
// left channel carries it at its level and the right one stays silent. A
// swapped or mis-interleaved channel, or a wrong scale, fails here.
TEST(Ac3Encoder, AToneStaysOnItsChannelAtItsLevel) {
  const double kPi = 3.14159265358979323846;
  GeneratedPcm source(48000, [&](int64_t i, int ch) {
    return ch == 0 ? static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * kPi * 1000.0 * i / 48000.0))) : int16_t{0};
  });
  std::vector<uint8_t> bytes;
  ASSERT_EQ(encodeAll(source, bytes), kAc3End);
  const test::DecodedAudio a = test::decodeAc3(bytes, false);
  ASSERT_EQ(a.errors, 0);
  ASSERT_EQ(a.channels, 2);
  // RMS over the middle of the second, away from the encoder's start-up delay.
  auto rms = [&](int ch) {
    double sum = 0;
    for (int i = 6000; i < 42000; ++i) sum += static_cast<double>(a.samples[ch][i]) * a.samples[ch][i];
    return std::sqrt(sum / 36000);
  };
  EXPECT_NEAR(rms(0), 0.5 / std::sqrt(2.0), 0.02);
  EXPECT_LT(rms(1), 0.005);
}

// Silence after silence is taken from the frame held for it: the same bytes
// as encoding every frame, across silences that begin and end mid-frame.
TEST(Ac3Encoder, HeldSilentFramesAreTheEncodersOwn) {
  const double kPi = 3.14159265358979323846;
  // Tone, silence, tone, silence, in stretches that are not whole frames.
  auto sample = [&](int64_t i, int ch) {
    const bool tone = (i / 7000) % 2 == 0 && i < 40000;
    return tone ? static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * kPi * 440.0 * i / 48000.0 + ch))) : int16_t{0};
  };
  std::vector<uint8_t> every, held;
  int64_t reusedEvery = 0, reusedHeld = 0;
  GeneratedPcm a(96000, sample), b(96000, sample);
  ASSERT_EQ(encodeAll(a, every, 100000, false, &reusedEvery), kAc3End);
  ASSERT_EQ(encodeAll(b, held, 100000, true, &reusedHeld), kAc3End);
  EXPECT_EQ(reusedEvery, 0);
  EXPECT_GT(reusedHeld, 20);  // most of the silent second
  ASSERT_EQ(held.size(), every.size());
  for (std::size_t f = 0; f < every.size() / kAc3FrameBytes; ++f) {
    ASSERT_EQ(std::memcmp(&held[f * kAc3FrameBytes], &every[f * kAc3FrameBytes], kAc3FrameBytes), 0) << "frame " << f;
  }
}

TEST(Ac3Encoder, SilentSourceHasNoEndAndFailuresAreReported) {
  SilentPcmSource silence;
  std::vector<uint8_t> bytes;
  EXPECT_EQ(encodeAll(silence, bytes, 200), kAc3Ok);  // 6.4 s and still going
  EXPECT_EQ(bytes.size(), 200u * kAc3FrameBytes);

  // A source that fails after its first frame: one frame, then the failure,
  // and the encoder closes cleanly (twice, as a caller's clean-up may).
  GeneratedPcm broken(100000, [](int64_t, int) { return int16_t{0}; });
  broken.failAt_ = kAc3FrameSamples;
  Ac3Encoder enc;
  ASSERT_EQ(openAc3Encoder(enc, broken), kAc3Ok);
  uint8_t frame[kAc3FrameBytes];
  EXPECT_EQ(encodeAc3Frame(enc, frame), kAc3Ok);
  EXPECT_EQ(encodeAc3Frame(enc, frame), kAc3SourceFailed);
  closeAc3Encoder(enc);
  closeAc3Encoder(enc);
  EXPECT_EQ(encodeAc3Frame(enc, frame), kAc3NotOpen);
  // Opened again on another source, it starts afresh.
  GeneratedPcm one(10, [](int64_t, int) { return int16_t{0}; });
  ASSERT_EQ(openAc3Encoder(enc, one), kAc3Ok);
  EXPECT_EQ(encodeAc3Frame(enc, frame), kAc3Ok);
  EXPECT_EQ(encodeAc3Frame(enc, frame), kAc3End);
  EXPECT_EQ(enc.framesOut, 1);
  EXPECT_EQ(enc.samplesIn, 10);
}


// The titles' sound encoded ahead on several threads, taken a VOBU's worth
// at a time and released title after title as the multiplexer does, gives
// each title the frames one encoder makes of it alone, whatever the threads
// and however small the budget for titles ahead (at zero only the title
// being taken runs); a title whose source fails is reported as failed, and
// the titles before it are whole.
TEST(TitleSoundAhead, EveryTitleGetsItsOwnEncodersFramesAtAnyBudget) {
  const std::vector<int64_t> frames = {40, 7, 120, 1, 60};
  const auto tone = [](int t) {
    return [t](int64_t i, int c) {
      return static_cast<int16_t>(6000 * std::sin(0.01 * (t + 1) * static_cast<double>(i) + c));
    };
  };
  // Each title's music lasts 20 frames and its sound is then silence.
  const int64_t samples = 20 * 1536;
  const auto factoryFailingAt = [&](int failing) -> PcmSourceFactory {
    return [=](const TitleSoundRequest& r) -> std::unique_ptr<PcmSource> {
      auto source = std::make_unique<GeneratedPcm>(samples, tone(r.title));
      if (r.title == failing) source->failAt_ = 5000;
      return source;
    };
  };
  std::vector<std::vector<uint8_t>> expected;
  for (std::size_t t = 0; t < frames.size(); ++t) {
    TitleAudio audio;
    ASSERT_EQ(startTitleAudio(audio, factoryFailingAt(-1), TitleSoundRequest{static_cast<int>(t)}), kTitleAudioOk);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(frames[t]) * kAc3FrameBytes);
    for (int64_t i = 0; i < frames[t]; ++i) ASSERT_EQ(encodeAc3Frame(audio.encoder, bytes.data() + i * kAc3FrameBytes), kAc3Ok);
    expected.push_back(std::move(bytes));
    endTitleAudio(audio);
  }
  struct Case {
    int threads;
    int64_t budget;
    int failing;  // the title whose source fails; -1 none
    int64_t cache = 0;
  } cases[] = {{1, int64_t{1} << 30, -1}, {4, int64_t{1} << 30, -1}, {4, 0, -1},
               {8, 60 * kAc3FrameBytes, -1}, {3, int64_t{1} << 30, 2}, {3, int64_t{1} << 30, 2, int64_t{1} << 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, budget " << c.budget << ", failing " << c.failing
                                    << ", cache " << c.cache);
    std::vector<TitleSoundPlan> plans;
    for (const int64_t f : frames) plans.push_back(TitleSoundPlan{f, std::string()});
    TitleSoundAhead ahead(factoryFailingAt(c.failing), plans, c.threads, c.budget, c.cache);
    for (std::size_t t = 0; t < frames.size(); ++t) {
      const int title = static_cast<int>(t);
      bool failed = false;
      for (int64_t first = 0; first < frames[t] && !failed; first += 16) {
        const int64_t end = std::min(frames[t], first + 16);
        SoundWait w;
        while ((w = ahead.wait(title, end, 20)) == SoundWait::Waiting) {
        }
        if (w == SoundWait::Failed) {
          failed = true;
          break;
        }
        ASSERT_EQ(std::memcmp(ahead.frame(title, first), expected[t].data() + first * kAc3FrameBytes,
                              static_cast<std::size_t>(end - first) * kAc3FrameBytes),
                  0)
            << "title " << t << " frame " << first;
      }
      EXPECT_EQ(failed, title == c.failing) << "title " << t;
      if (failed) {
        EXPECT_EQ(ahead.result(title), kTitleAudioEncoder);
        break;
      }
      EXPECT_GT(ahead.delaySamples(title), 0);
      ahead.release(title);
    }
  }
}

// Titles that play the same music share their AC-3 frames through the cache
// and still get, byte for byte, the frames each title's own encoder makes
// of it alone: songs whose loop ends inside a frame or on a frame's edge,
// fades of titles of odd lengths, silence inside a song and after its end,
// a title as long as another and one shorter than its fade, at any number
// of threads and budget, with a cache too small for the song, and with
// encoders that cannot be brought up to date after frames taken (the title
// is then encoded again from its start).
TEST(TitleSoundAhead, SharedFramesAreTheFramesOfEachTitleAlone) {
  if (!test::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  test::TempDir dir;
  const std::string songs[] = {dir / "a.wav", dir / "b.wav", dir / "c.wav"};
  // 1 s: the loop ends inside a frame; 0.768 s: exactly 24 frames; a tone
  // that stops after 0.5 s and 1 s of silence.
  ASSERT_TRUE(test::makeSignal(songs[0], "0.4*sin(2*PI*440*t)*sin(2*PI*3*t)|0.3*sin(2*PI*660*t+1)", 1.0, 48000, 2,
                               "-c:a pcm_s16le"));
  ASSERT_TRUE(test::makeSignal(songs[1], "0.2*sin(2*PI*(200+900*t)*t)+0.1*sin(2*PI*5000*t)|0.3*sin(2*PI*330*t)", 0.768,
                               48000, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(test::makeSignal(songs[2], "if(lt(t,0.5),0.5*sin(2*PI*880*t),0)|if(lt(t,0.5),0.5*sin(2*PI*220*t),0)",
                               1.5, 48000, 2, "-c:a pcm_s16le"));
  int64_t songFrames[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(probeMusicFile(songs[i], songFrames[i]), kMusicOk);
  struct Title {
    int song;
    int64_t samples;  // the title's length
    bool loop;
  };
  const std::vector<Title> titles = {
      {0, 240000, true},  {0, 240700, true}, {1, 201600, true}, {0, 192000, false}, {1, 288000, true},
      {2, 216000, true},  {0, 240000, true}, {2, 216000, true}, {1, 14400, true},
  };
  const PcmSourceFactory factory = [&](const TitleSoundRequest& r) -> std::unique_ptr<PcmSource> {
    const Title& t = titles[static_cast<std::size_t>(r.title)];
    return std::make_unique<MusicPcmSource>(MusicPlay{{songs[t.song]}, songFrames[t.song], t.samples, t.loop});
  };
  std::vector<TitleSoundPlan> plans;
  std::vector<std::vector<uint8_t>> expected;
  for (std::size_t t = 0; t < titles.size(); ++t) {
    const int64_t frames = (titles[t].samples + kAc3FrameSamples - 1) / kAc3FrameSamples + 3;
    plans.push_back(TitleSoundPlan{frames, std::string()});
    TitleAudio audio;
    ASSERT_EQ(startTitleAudio(audio, factory, TitleSoundRequest{static_cast<int>(t)}), kTitleAudioOk);
    std::vector<uint8_t> bytes(static_cast<std::size_t>(frames) * kAc3FrameBytes);
    for (int64_t i = 0; i < frames; ++i) {
      ASSERT_EQ(encodeAc3Frame(audio.encoder, bytes.data() + i * kAc3FrameBytes), kAc3Ok);
    }
    expected.push_back(std::move(bytes));
    endTitleAudio(audio);
  }
  constexpr int64_t kBig = int64_t{1} << 30;
  struct Case {
    int threads;
    int64_t budget;
    int64_t cache;
    int32_t warmFrames;
  } cases[] = {
      {1, kBig, 0, kAc3WarmFrames},           {1, kBig, kBig, kAc3WarmFrames},
      {4, kBig, kBig, kAc3WarmFrames},        {8, 0, kBig, kAc3WarmFrames},
      {3, 40 * kAc3FrameBytes, kBig, kAc3WarmFrames}, {4, kBig, 30 * Ac3FrameCache::kEntryBytes, kAc3WarmFrames},
      {4, kBig, kBig, 0},                     {2, kBig, kBig, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, budget " << c.budget << ", cache " << c.cache
                                    << ", warm-up " << c.warmFrames);
    TitleSoundAhead ahead(factory, plans, c.threads, c.budget, c.cache, c.warmFrames);
    for (std::size_t t = 0; t < titles.size(); ++t) {
      const int title = static_cast<int>(t);
      SoundWait w;
      while ((w = ahead.wait(title, plans[t].frames, 20)) == SoundWait::Waiting) {
      }
      ASSERT_EQ(w, SoundWait::Ready) << "title " << t;
      EXPECT_EQ(std::memcmp(ahead.frame(title, 0), expected[t].data(), expected[t].size()), 0) << "title " << t;
      ahead.release(title);
    }
    const Ac3CacheCounts counts = ahead.cacheCounts();
    if (c.cache == 0) {
      EXPECT_EQ(counts.taken + counts.filled, 0);
      continue;
    }
    EXPECT_GT(counts.taken, 0);
    // Titles whose fades differ take frames and then code their own.
    if (c.warmFrames > 0) {
      EXPECT_GT(ahead.warmUpFrames(), 0);
    }
    EXPECT_LE(counts.bytes, c.cache);
    EXPECT_EQ(counts.frames * Ac3FrameCache::kEntryBytes, counts.bytes);
    if (c.warmFrames == 0) {
      EXPECT_GT(ahead.titlesEncodedAgain(), 0);
    }
  }
}

}  // namespace
}  // namespace smx
