#include "job/still_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "job/stage_params.h"
#include "platform/platform.h"

namespace smx {

int defaultWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

int boundWorkersByMemory(int workers, uint64_t availableBytes) {
  if (availableBytes == 0) return std::max(1, workers);
  const uint64_t fit = availableBytes / 2 / kWorkerMemoryBytes;
  return static_cast<int>(std::clamp<uint64_t>(fit, 1, static_cast<uint64_t>(std::max(1, workers))));
}

std::string StillPipeline::tempBmpName(int worker) {
  char name[32];
  std::snprintf(name, sizeof name, "TMP_%04d.bmp", worker + 1);
  return name;
}

void prepareStill(const std::string& path, const JobSettings& settings, const JpegConverter& converter,
                  const std::string& tempBmpPath, bool logging, WorkerBuffers& b, PreparedStill& out,
                  StageProfile* profile, const std::atomic<bool>* stop) {
  out = PreparedStill{};
  auto stopped = [&] {
    if (!stop || !stop->load()) return false;
    out.status = StillStatus::kStopped;
    return true;
  };
  {
    StageTimer t(profile, Stage::Decode);
    out.loadResult = readPicture(path, fitParams(settings), converter, tempBmpPath, b.image);
  }
  if (out.loadResult != kLoadOk || stopped()) return;
  {
    StageTimer t(profile, Stage::Fit);
    fitPicture(b.image, fitParams(settings));
  }
  {
    StageTimer t(profile, Stage::Colour);
    convertToYCbCr(b.image, colourParams(settings), b.frame);
  }
  if (stopped()) return;
  StageTimer encodeTime(profile, Stage::Encode);
  encodeStill(b.frame, settings, logging ? &b.capture : nullptr, b.encoder, b.es, out, stop);
}

void encodeStill(const FrameStore& frame, const JobSettings& settings, DebugLog* log, EncoderState& enc, EsBuffer& es,
                 PreparedStill& out, const std::atomic<bool>* stop, bool codeEveryGroup) {
  auto stopped = [&] {
    if (!stop || !stop->load()) return false;
    out.status = StillStatus::kStopped;
    return true;
  };
  enc.log = log;
  startStill(enc, settings.quality);
  const int32_t units = settings.displayUnits < 1 ? 1 : settings.displayUnits;
  bool reuse = false;
  for (int32_t u = 0; u < units; ++u) {
    if (reuse) {
      ++out.gops.back().repeats;
      continue;
    }
    if (stopped()) return;
    const int32_t quantiser = enc.quantiserScaleCode;
    if (encodeGop(es, enc, frame, encodeParams(settings)) != kGopDone) {
      return;
    }
    GopRecord g;
    g.bytes.assign(es.data(), es.data() + es.byteLength());
    g.bitPosition = es.bitPosition();
    std::memcpy(g.pictureStart, es.pictureStart, sizeof g.pictureStart);
    g.pictures = es.pictures;
    g.log = enc.gopLog;
    out.gops.push_back(std::move(g));
    // Coded without a change of quantiser, the next group would be the same.
    reuse = !codeEveryGroup && enc.quantiserScaleCode == quantiser;
  }
}

StillPipeline::StillPipeline(std::vector<std::string> paths, const JobSettings& settings,
                             const JpegConverter& converter, const std::string& ownFolder, bool logging, int workers,
                             StageProfile* profile)
    : paths_(std::move(paths)),
      settings_(settings),
      converter_(converter),
      ownFolder_(ownFolder),
      logging_(logging),
      profile_(profile) {
  workers = std::max(1, std::min(workers, static_cast<int>(paths_.size())));
  ahead_ = workers + 1;
  // A worker whose buffers or thread cannot be had is left out; the output
  // does not depend on the number of workers. Without any, every still is
  // a failure (kNoMemory). The workers do not take the interrupt signals:
  // those stay with the thread that drives the run.
  platform::SignalBlock block;
  try {
    for (int w = 0; w < workers; ++w) {
      buffers_.push_back(std::make_unique<WorkerBuffers>());
      initEncoder(buffers_.back()->encoder);
    }
  } catch (const std::bad_alloc&) {
  }
  for (std::size_t w = 0; w < buffers_.size(); ++w) {
    try {
      threads_.emplace_back([this, w] { work(static_cast<int>(w)); });
    } catch (const std::system_error&) {
      break;
    }
  }
  noWorker_ = threads_.empty();
}

StillPipeline::~StillPipeline() { stop(); }

void StillPipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    stopFlag_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  // The first worker's temporary picture stays until the program ends, as
  // the single one of a run without workers would; the others go now.
  for (std::size_t w = 1; w < threads_.size(); ++w) std::remove((ownFolder_ + tempBmpName(static_cast<int>(w))).c_str());
}

void StillPipeline::work(int worker) {
  WorkerBuffers& b = *buffers_[static_cast<std::size_t>(worker)];
  const std::string temp = ownFolder_ + tempBmpName(worker);
  for (;;) {
    int k;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || (next_ < static_cast<int>(paths_.size()) && next_ < consumed_ + ahead_);
      });
      if (stopping_) return;
      k = next_++;
      ready_.resize(static_cast<std::size_t>(next_ - consumed_));
    }
    std::unique_ptr<PreparedStill> still;
    try {
      still = std::make_unique<PreparedStill>();
      prepareStill(paths_[static_cast<std::size_t>(k)], settings_, converter_, temp, logging_, b, *still, profile_,
                   &stopFlag_);
    } catch (const std::bad_alloc&) {
      // This still fails; the next one starts afresh with the same buffers.
      still.reset();
      b.encoder.log = nullptr;
    }
    if (!still) {
      // The record of a failure is small; should even that not be had,
      // the pipeline stops and take() reports the failure.
      try {
        still = std::make_unique<PreparedStill>();
        still->status = StillStatus::kNoMemory;
      } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(mutex_);
        noWorker_ = true;
        stopping_ = true;
        stopFlag_ = true;
        changed_.notify_all();
        return;
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Still k cannot have been handed over: take() waits for it.
      ready_[static_cast<std::size_t>(k - consumed_)] = std::move(still);
    }
    changed_.notify_all();
  }
}

bool StillPipeline::waitFor(int k, int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    return stopping_ || noWorker_ || (!ready_.empty() && k == consumed_ && ready_.front() != nullptr);
  });
}

PreparedStill StillPipeline::take(int k) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return stopping_ || noWorker_ || (!ready_.empty() && k == consumed_ && ready_.front() != nullptr);
  });
  if (ready_.empty() || k != consumed_ || ready_.front() == nullptr) {
    PreparedStill none;
    none.status = noWorker_ ? StillStatus::kNoMemory : StillStatus::kStopped;
    return none;
  }
  PreparedStill out = std::move(*ready_.front());
  ready_.pop_front();
  ++consumed_;
  lock.unlock();
  changed_.notify_all();
  return out;
}

}  // namespace smx
