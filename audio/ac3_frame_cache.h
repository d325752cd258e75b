// AC-3 frames shared by the encoders of a run. libavcodec's AC-3 encoder is
// deterministic, and what it makes of a frame depends only on the frame's
// input window -- its 1536 new sample frames and the 256 before them, which
// the transform overlaps -- and on the bit allocation's SNR offset that the
// previous frame ended with (the search starts from it). That offset is
// written in the previous frame, so a frame is fully named by the digest of
// the previous frame's bytes and of its window (Ac3Encoder makes the key).
// Titles that play the same music from its start make the same frames up to
// where their sound differs (a fade, a loop's end); with the cache the first
// to get there codes them and the others take them.
//
// Thread-safe. The frames held stay within the byte bound given, counted
// per entry with its key and the map's bookkeeping; once it is reached no
// more are added, and encoders code what they do not find.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "audio/ac3_encoder.h"
#include "platform/content_digest.h"

namespace smx {

enum class Ac3CacheTake : int32_t {
  Taken,     // the frame was there and has been copied out
  Yours,     // not there: the caller makes it, then fills or abandons it
  Uncached,  // not there and no room: the caller makes it for itself
};

struct Ac3CacheCounts {
  int64_t frames = 0;     // frames held
  int64_t bytes = 0;      // what they are counted as
  int64_t taken = 0;      // frames given out
  int64_t filled = 0;     // frames added
  int64_t abandoned = 0;  // frames promised and not made
  int64_t waits = 0;      // takes that waited for another encoder
};

class Ac3FrameCache {
 public:
  explicit Ac3FrameCache(int64_t maxBytes) : maxBytes_(maxBytes) {}
  Ac3FrameCache(const Ac3FrameCache&) = delete;
  Ac3FrameCache& operator=(const Ac3FrameCache&) = delete;

  // The frame of key into out (kAc3FrameBytes), for encoder `me`, whose
  // last frame had the key `after` (null: none, or it gave one of its own
  // since). When another encoder has promised that frame, waits until it is
  // filled or abandoned. When the frame is not there but the encoder that
  // made the last frame has not yet asked for its next one, waits for that
  // too: it is most likely the same frame, and an encoder that took frames
  // must code a few again before it codes one of its own. Yours promises
  // the frame: the caller must fill or abandon it without waiting for any
  // other frame in between.
  // A frame promised is only taken once its maker is kFollowFrames further
  // on (or has stopped making frames), so that encoders that follow another
  // wait once for many frames rather than once a frame. position: the
  // frame's place in the caller's sound.
  Ac3CacheTake take(const ContentDigest& key, uint8_t* out, const ContentDigest* after, uint64_t me,
                    int64_t position);
  // The promised frame of key is frame (kAc3FrameBytes).
  void fill(const ContentDigest& key, const uint8_t* frame);
  // The promised frame of key will not be made; those waiting make it.
  void abandon(const ContentDigest& key);
  // Encoder `me`, which made the frame of key `after`, asks for no frame
  // after it (it ends, or gives one of its own).
  void finish(const ContentDigest& after, uint64_t me);
  Ac3CacheCounts counts() const;
  // A name for an encoder that takes and makes frames here, its own.
  uint64_t newMaker();

  // What one held frame is counted as.
  static constexpr int64_t kEntryBytes = kAc3FrameBytes + 128;
  static constexpr int64_t kFollowFrames = 16;

 private:
  enum class Next : uint8_t { Unknown, Known, None };
  struct Entry {
    bool ready = false;
    Next next = Next::Unknown;  // what its maker asked for after it
    uint64_t maker = 0;
    int64_t position = 0;
    uint8_t frame[kAc3FrameBytes];
  };
  // An encoder that makes frames: the place of the last it filled, and
  // whether it has stopped making them (it took one, waits, or ended).
  struct Maker {
    int64_t filled = -1;
    bool stopped = true;
  };
  // An encoder waiting in take.
  struct Waiter {
    const ContentDigest* key;
    const ContentDigest* after;
    uint64_t me;
    std::condition_variable wake;
    bool woken = false;
  };
  enum class State { Take, Make, Wait };

  // The entry of key, or null.
  Entry* find(const ContentDigest& key);
  // What take does for these arguments now.
  State state(const ContentDigest& key, const ContentDigest* after, uint64_t me);
  // Wakes every waiter that can go on.
  void wakeReady();

  const int64_t maxBytes_;
  mutable std::mutex mutex_;
  std::unordered_map<ContentDigest, std::unique_ptr<Entry>, ContentDigestHash> entries_;
  std::unordered_map<uint64_t, Maker> makers_;
  uint64_t lastMaker_ = 0;
  std::vector<Waiter*> waiters_;
  Ac3CacheCounts counts_;
};

}  // namespace smx
