/*
 * Lets encoders on several threads share coded frames under one mutex. An encoder gets a name from
 * newMaker, then calls take for each key, which copies a finished frame out, promises the caller
 * the making of it, or leaves it uncached. A promise ends in fill or abandon, and finish tells
 * followers that no further request comes. Each of these calls re-examines the waiters, since any
 * of them may change what state answers.
 */
#include "audio/ac3_frame_cache.h"

#include <algorithm>
#include <cstring>

namespace smx {

// The caller holds mutex_; the pointer lasts until abandon erases the entry.
Ac3FrameCache::Entry* Ac3FrameCache::find(const ContentDigest& key) {
  const auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : it->second.get();
}

Ac3FrameCache::State Ac3FrameCache::state(const ContentDigest& key, const ContentDigest* after, uint64_t me) {
  if (const Entry* e = find(key)) {
    if (!e->ready) return State::Wait;
    if (e->maker == me) return State::Take;
    // With a lead of 16, the frame at position 4 goes to others once its maker has filled position
    // 20, or has stopped.
    const Maker& m = makers_[e->maker];
    return m.stopped || m.filled >= e->position + kFollowFrames ? State::Take : State::Wait;
  }
  const Entry* last = after ? find(*after) : nullptr;
  return last && last->maker != me && last->next == Next::Unknown ? State::Wait : State::Make;
}

void Ac3FrameCache::wakeReady() {
  for (Waiter* w : waiters_) {
    if (!w->woken && state(*w->key, w->after, w->me) != State::Wait) {
      w->woken = true;
      w->wake.notify_one();
    }
  }
}

Ac3CacheTake Ac3FrameCache::take(const ContentDigest& key, uint8_t* out, const ContentDigest* after, uint64_t me,
                                 int64_t position) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (Entry* last = after ? find(*after) : nullptr; last && last->maker == me && last->next == Next::Unknown) {
    last->next = Next::Known;
  }
  State st = state(key, after, me);
  if (st == State::Wait) {
    Waiter w{&key, after, me, {}, false};
    waiters_.push_back(&w);
    ++counts_.waits;
    // Not making frames while it waits: those that follow it go on.
    makers_[me].stopped = true;
    // Woken waiters compete for the lock, so the state is asked again: of two waiting on an
    // abandoned key, the first promises it anew and the second waits once more.
    while ((st = state(key, after, me)) == State::Wait) {
      wakeReady();  // what this call changed may let others go on
      w.woken = false;
      w.wake.wait(lock, [&] { return w.woken; });
    }
    // w lives on this call's stack, so its pointer must leave the list before take returns.
    waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
  }
  Ac3CacheTake result = Ac3CacheTake::Uncached;
  if (st == State::Take) {
    std::memcpy(out, find(key)->frame, kAc3FrameBytes);
    ++counts_.taken;
    result = Ac3CacheTake::Taken;
  } else if (counts_.bytes + kEntryBytes <= maxBytes_) {
    std::unique_ptr<Entry> entry(new (std::nothrow) Entry);
    if (entry) {
      entry->maker = me;
      entry->position = position;
      entries_.emplace(key, std::move(entry));
      counts_.bytes += kEntryBytes;
      ++counts_.frames;
      result = Ac3CacheTake::Yours;
    }
  }
  // Only a promise counts as making frames; otherwise followers could wait for a lead that never
  // grows.
  makers_[me].stopped = result != Ac3CacheTake::Yours;
  wakeReady();
  return result;
}

void Ac3FrameCache::finish(const ContentDigest& after, uint64_t me) {
  std::lock_guard<std::mutex> lock(mutex_);
  makers_[me].stopped = true;
  if (Entry* last = find(after); last && last->maker == me && last->next == Next::Unknown) last->next = Next::None;
  wakeReady();
}

void Ac3FrameCache::fill(const ContentDigest& key, const uint8_t* frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  Entry* e = find(key);
  if (!e || e->ready) return;
  std::memcpy(e->frame, frame, kAc3FrameBytes);
  e->ready = true;
  makers_[e->maker].filled = e->position;
  ++counts_.filled;
  wakeReady();
}

void Ac3FrameCache::abandon(const ContentDigest& key) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = entries_.find(key);
  if (it == entries_.end() || it->second->ready) return;
  // The maker is read from the entry, so this must precede the erase.
  makers_[it->second->maker].stopped = true;
  entries_.erase(it);
  counts_.bytes -= kEntryBytes;
  --counts_.frames;
  ++counts_.abandoned;
  wakeReady();
}

uint64_t Ac3FrameCache::newMaker() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++lastMaker_;
}

Ac3CacheCounts Ac3FrameCache::counts() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_;
}

}  // namespace smx
