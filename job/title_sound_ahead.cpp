#include "job/title_sound_ahead.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace smx {

int64_t titleAc3Frames(int64_t vobus, const TvSystem& tv) {
  return vobus > 0 ? firstAudioFrameOfVobu(vobus, kAc3FrameTicks, tv) : 0;
}

TitleSoundAhead::TitleSoundAhead(PcmSourceFactory factory, std::vector<TitleSoundPlan> titles, int threads,
                                 int64_t bytesAhead, int64_t cacheBytes, int32_t warmFrames)
    : factory_(std::move(factory)),
      cache_(cacheBytes > 0 ? std::make_unique<Ac3FrameCache>(cacheBytes) : nullptr),
      titles_(titles.size()),
      bytesAhead_(bytesAhead),
      warmFrames_(warmFrames) {
  for (std::size_t t = 0; t < titles.size(); ++t) titles_[t].plan = std::move(titles[t]);
  const int n = std::max(1, std::min(threads, static_cast<int>(titles_.size())));
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
}

TitleSoundAhead::~TitleSoundAhead() { stop(); }

void TitleSoundAhead::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  framesChanged_.notify_all();
  roomChanged_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

int64_t TitleSoundAhead::bytesOf(int t) const {
  return titles_[static_cast<std::size_t>(t)].plan.frames * kAc3FrameBytes;
}

void TitleSoundAhead::work() {
  const int count = static_cast<int>(titles_.size());
  for (;;) {
    int t = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The title being multiplexed always starts; one ahead of it only
      // within the budget.
      roomChanged_.wait(lock, [&] {
        return stopping_ || next_ >= count || next_ <= consumer_ || held_ + bytesOf(next_) <= bytesAhead_;
      });
      if (stopping_ || next_ >= count) return;
      t = next_++;
      held_ += bytesOf(t);
    }
    // The next title is another: the other threads see whether it fits.
    roomChanged_.notify_all();
    encode(t);
  }
}

void TitleSoundAhead::encode(int t) {
  Title& title = titles_[static_cast<std::size_t>(t)];
  const int64_t frames = title.plan.frames;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[static_cast<std::size_t>(std::max<int64_t>(frames, 1)) * kAc3FrameBytes]);
  TitleAudio audio;
  MusicFailure failure;
  const TitleSoundRequest request{t, &title.plan.firstPicture, &failure};
  audio.encoder.cache = cache_.get();
  audio.encoder.warmFramesMost = warmFrames_;
  const int32_t started = startTitleAudio(audio, factory_, request);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    title.bytes = std::move(bytes);
    title.delaySamples = audio.encoder.delaySamples;
    if (started != kTitleAudioOk) {
      title.failed = true;
      title.result = started;
      title.failure = failure;
    }
  }
  framesChanged_.notify_all();
  if (started != kTitleAudioOk) return;
  encodeFrames(title, audio, request);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    warmUps_ += audio.encoder.warmUps;
  }
  endTitleAudio(audio);
}

int32_t TitleSoundAhead::encodeFrames(Title& title, TitleAudio& audio, const TitleSoundRequest& request) {
  const int64_t frames = title.plan.frames;
  // Frames are handed over in batches, so the lock is not taken for each.
  constexpr int64_t kBatch = 32;
  uint8_t* out = title.bytes.get();
  int64_t i = 0;
  int32_t r = kAc3Ok;
  while (i < frames) {
    const int64_t end = std::min(frames, i + kBatch);
    for (; i < end; ++i) {
      // The padded source never ends, so even kAc3End is a failure here.
      r = encodeAc3Frame(audio.encoder, out + i * kAc3FrameBytes);
      if (r == kAc3CacheLost) r = encodeAgain(audio, request, i, out);
      if (r != kAc3Ok) break;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (r != kAc3Ok) {
      title.failed = true;
      title.result = kTitleAudioEncoder;
      title.failure = *request.failure;
    } else {
      title.done = i;
    }
    framesChanged_.notify_all();
    if (r != kAc3Ok || stopping_) break;
  }
  return r;
}

int32_t TitleSoundAhead::encodeAgain(TitleAudio& audio, const TitleSoundRequest& request, int64_t next,
                                     uint8_t* out) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++encodedAgain_;
    warmUps_ += audio.encoder.warmUps;
  }
  // Closed with the cache still known, so that encoders waiting on its
  // last frame go on.
  endTitleAudio(audio);
  audio.encoder.cache = nullptr;
  if (startTitleAudio(audio, factory_, request) != kTitleAudioOk) return kAc3OpenFailed;
  // The frames before next are handed over already: made again, they must
  // be the same.
  uint8_t frame[kAc3FrameBytes];
  for (int64_t i = 0; i < next; ++i) {
    if (const int32_t r = encodeAc3Frame(audio.encoder, frame); r != kAc3Ok) return r;
    if (std::memcmp(frame, out + i * kAc3FrameBytes, kAc3FrameBytes) != 0) return kAc3EncodeFailed;
  }
  return encodeAc3Frame(audio.encoder, out + next * kAc3FrameBytes);
}

SoundWait TitleSoundAhead::wait(int t, int64_t end, int ms) {
  const Title& title = titles_[static_cast<std::size_t>(t)];
  std::unique_lock<std::mutex> lock(mutex_);
  const auto state = [&] {
    if (title.done >= end && title.bytes) return SoundWait::Ready;
    if (title.failed || end > title.plan.frames) return SoundWait::Failed;
    return SoundWait::Waiting;
  };
  framesChanged_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return state() != SoundWait::Waiting; });
  return state();
}

const uint8_t* TitleSoundAhead::frame(int t, int64_t first) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return titles_[static_cast<std::size_t>(t)].bytes.get() + first * kAc3FrameBytes;
}

int32_t TitleSoundAhead::delaySamples(int t) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return titles_[static_cast<std::size_t>(t)].delaySamples;
}

int32_t TitleSoundAhead::result(int t) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return titles_[static_cast<std::size_t>(t)].result;
}

MusicFailure TitleSoundAhead::failure(int t) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return titles_[static_cast<std::size_t>(t)].failure;
}

void TitleSoundAhead::release(int t) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Title& title = titles_[static_cast<std::size_t>(t)];
    if (t < consumer_ || !title.bytes) return;
    // A title still being encoded keeps its buffer until its thread is done.
    if (title.done < title.plan.frames && !title.failed) return;
    title.bytes.reset();
    held_ -= bytesOf(t);
    consumer_ = t + 1;
  }
  roomChanged_.notify_all();
}

}  // namespace smx

namespace smx {

Ac3CacheCounts TitleSoundAhead::cacheCounts() const { return cache_ ? cache_->counts() : Ac3CacheCounts{}; }

int64_t TitleSoundAhead::warmUpFrames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return warmUps_;
}

int64_t TitleSoundAhead::titlesEncodedAgain() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return encodedAgain_;
}

}  // namespace smx
