#include "audio/ac3_frame_cache.h"

#include <cstring>

namespace smx {

Ac3CacheTake Ac3FrameCache::take(const ContentDigest& key, uint8_t* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool waited = false;
  for (;;) {
    const auto it = entries_.find(key);
    if (it == entries_.end()) break;
    if (it->second->ready) {
      std::memcpy(out, it->second->frame, kAc3FrameBytes);
      ++counts_.taken;
      if (waited) ++counts_.waits;
      return Ac3CacheTake::Taken;
    }
    waited = true;
    filled_.wait(lock);
  }
  if (counts_.bytes + kEntryBytes > maxBytes_) return Ac3CacheTake::Uncached;
  std::unique_ptr<Entry> entry(new (std::nothrow) Entry);
  if (!entry) return Ac3CacheTake::Uncached;
  entries_.emplace(key, std::move(entry));
  counts_.bytes += kEntryBytes;
  ++counts_.frames;
  return Ac3CacheTake::Yours;
}

void Ac3FrameCache::fill(const ContentDigest& key, const uint8_t* frame) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second->ready) return;
    std::memcpy(it->second->frame, frame, kAc3FrameBytes);
    it->second->ready = true;
    ++counts_.filled;
  }
  filled_.notify_all();
}

void Ac3FrameCache::abandon(const ContentDigest& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end() || it->second->ready) return;
    entries_.erase(it);
    counts_.bytes -= kEntryBytes;
    --counts_.frames;
    ++counts_.abandoned;
  }
  filled_.notify_all();
}

Ac3CacheCounts Ac3FrameCache::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

}  // namespace smx
