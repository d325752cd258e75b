// The titles' AC-3 tracks, encoded ahead of the multiplexer on threads of
// their own while the workers prepare the pictures. Titles are independent:
// each starts its sound and its encoder afresh, so each is encoded from its
// start by one thread, frame after frame, and its frames are those one
// encoder on the multiplexer's thread would make. The multiplexer takes a
// VOBU's frames as soon as they are done, so a title is multiplexed while
// the rest of it is still being encoded.
//
// Titles that play the same music make the same frames until their sound
// differs: with a cache the titles share them (Ac3FrameCache), and each
// title's frames are still those its own encoder makes of it alone. A
// title whose encoder cannot be brought up to date after frames taken is
// encoded again from its start without the cache.
//
// Memory: a title's frames are held from when its encoding starts until the
// multiplexer has finished the title. A title ahead of the one being
// multiplexed starts only while the titles held stay within the byte budget
// given; the title being multiplexed always runs. The cache holds at most
// its own byte bound for the whole run.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/ac3_frame_cache.h"
#include "audio/music_source.h"
#include "dvd/audio_pack.h"
#include "job/title_audio.h"
#include "platform/tv_system.h"

namespace smx {

// What a title's sound is made of.
struct TitleSoundPlan {
  int64_t frames = 0;        // AC-3 frames the title's VOBUs carry
  std::string firstPicture;  // the picture the title begins with
};

// The frames the VOBUs of a title of vobus VOBUs carry.
int64_t titleAc3Frames(int64_t vobus, const TvSystem& tv);

enum class SoundWait : int32_t { Ready, Waiting, Failed };

class TitleSoundAhead {
 public:
  // Starts threads (at least one) encoding the titles in order, sharing
  // frames through a cache of at most cacheBytes (0: none); warmFrames: the
  // most frames an encoder codes again to be brought up to date.
  TitleSoundAhead(PcmSourceFactory factory, std::vector<TitleSoundPlan> titles, int threads, int64_t bytesAhead,
                  int64_t cacheBytes, int32_t warmFrames = kAc3WarmFrames);
  ~TitleSoundAhead();
  TitleSoundAhead(const TitleSoundAhead&) = delete;
  TitleSoundAhead& operator=(const TitleSoundAhead&) = delete;

  // Waits up to ms milliseconds for title t's frames before frame end.
  SoundWait wait(int t, int64_t end, int ms);
  // Title t's frame first; only after wait gave Ready for a later end.
  const uint8_t* frame(int t, int64_t first) const;
  // The encoder's priming, in samples (the same for every title).
  int32_t delaySamples(int t) const;
  // Why title t failed: its TitleAudioResult, and what its music did.
  int32_t result(int t) const;
  MusicFailure failure(int t) const;
  // The multiplexer has finished title t: its frames are freed and later
  // titles may start.
  void release(int t);
  // Stops every thread; frames not yet done are never made.
  void stop();
  // What the cache did so far (all zero without one), and how many titles
  // were encoded again without it.
  Ac3CacheCounts cacheCounts() const;
  int64_t titlesEncodedAgain() const;
  // Frames coded again to bring encoders up to date after frames taken.
  int64_t warmUpFrames() const;

 private:
  struct Title {
    TitleSoundPlan plan;
    std::unique_ptr<uint8_t[]> bytes;
    int64_t done = 0;                 // frames encoded
    int32_t result = kTitleAudioOk;   // set when the title failed
    bool failed = false;
    int32_t delaySamples = 0;
    MusicFailure failure;
  };

  void work();
  void encode(int t);
  int32_t encodeFrames(Title& title, TitleAudio& audio, const TitleSoundRequest& request);
  // After kAc3CacheLost at frame next: the title from its start without the
  // cache, the frames before next checked against those handed over, frame
  // next into out.
  int32_t encodeAgain(TitleAudio& audio, const TitleSoundRequest& request, int64_t next, uint8_t* out);
  int64_t bytesOf(int t) const;

  PcmSourceFactory factory_;
  std::unique_ptr<Ac3FrameCache> cache_;
  std::vector<Title> titles_;
  int64_t bytesAhead_;
  int32_t warmFrames_;
  mutable std::mutex mutex_;
  std::condition_variable framesChanged_;  // frames done or a title failed: the multiplexer waits
  std::condition_variable roomChanged_;    // a title taken or released: the threads wait
  int next_ = 0;       // the next title a thread takes
  int consumer_ = 0;   // the title being multiplexed
  int64_t held_ = 0;   // bytes of titles taken and not released
  bool stopping_ = false;
  int64_t encodedAgain_ = 0;
  int64_t warmUps_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace smx
