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
  int64_t waits = 0;      // takes that waited for another encoder's frame
};

class Ac3FrameCache {
 public:
  explicit Ac3FrameCache(int64_t maxBytes) : maxBytes_(maxBytes) {}
  Ac3FrameCache(const Ac3FrameCache&) = delete;
  Ac3FrameCache& operator=(const Ac3FrameCache&) = delete;

  // The frame of key into out (kAc3FrameBytes). When another encoder has
  // promised that frame, waits until it is filled or abandoned. Yours
  // promises the frame: the caller must fill or abandon it without waiting
  // for any other frame in between.
  Ac3CacheTake take(const ContentDigest& key, uint8_t* out);
  // The promised frame of key is frame (kAc3FrameBytes).
  void fill(const ContentDigest& key, const uint8_t* frame);
  // The promised frame of key will not be made; those waiting make it.
  void abandon(const ContentDigest& key);
  Ac3CacheCounts counts() const;

  // What one held frame is counted as.
  static constexpr int64_t kEntryBytes = kAc3FrameBytes + 128;

 private:
  struct Entry {
    bool ready = false;
    uint8_t frame[kAc3FrameBytes];
  };

  const int64_t maxBytes_;
  mutable std::mutex mutex_;
  std::condition_variable filled_;
  std::unordered_map<ContentDigest, std::unique_ptr<Entry>, ContentDigestHash> entries_;
  Ac3CacheCounts counts_;
};

}  // namespace smx
