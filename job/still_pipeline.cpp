#include "job/still_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "job/stage_params.h"
#include "platform/platform.h"

namespace smx {

int workerCountFor(int requested, int cores, long long availableBytes) {
  int n = requested > 0 ? requested : cores;
  if (availableBytes >= 0) {
    const long long fit = (availableBytes - kRunBaseBytes) / kWorkerPeakBytes;
    if (fit < n) n = static_cast<int>(std::max(1LL, fit));
  }
  return std::clamp(n, 1, kMaxWorkers);
}

int defaultWorkerCount() { return workerCountFor(0, platform::usableCores(), platform::availableMemory()); }

namespace {
// What a finished still holds.
long long stillBytes(const PreparedStill& still) {
  long long n = static_cast<long long>(sizeof still);
  for (const GopRecord& g : still.gops) n += static_cast<long long>(g.bytes.size() + g.log.size() + sizeof g);
  return n;
}
}  // namespace

std::string StillPipeline::tempBmpName(int worker) {
  char name[32];
  std::snprintf(name, sizeof name, "TMP_%04d.bmp", worker + 1);
  return name;
}

void prepareStill(const std::string& path, const JobSettings& settings, const JpegConverter& converter,
                  const std::string& tempBmpPath, bool logging, WorkerBuffers& b, PreparedStill& out,
                  StageProfile* profile) {
  out = PreparedStill{};
  {
    StageTimer t(profile, Stage::Decode);
    out.loadResult = readPicture(path, fitParams(settings), converter, tempBmpPath, b.image);
  }
  if (out.loadResult != kLoadOk) return;
  {
    StageTimer t(profile, Stage::Fit);
    fitPicture(b.image, fitParams(settings));
  }
  {
    StageTimer t(profile, Stage::Colour);
    convertToYCbCr(b.image, colourParams(settings), b.frame);
  }
  StageTimer encodeTime(profile, Stage::Encode);
  DebugLog capture;  // the lines are kept in the encoder's group log
  b.encoder.log = logging ? &capture : nullptr;
  startStill(b.encoder, settings.quality);
  const int32_t units = settings.displayUnits < 1 ? 1 : settings.displayUnits;
  bool reuse = false;
  for (int32_t u = 0; u < units; ++u) {
    if (reuse) {
      ++out.gops.back().repeats;
      continue;
    }
    const int32_t quantiser = b.encoder.quantiserScaleCode;
    if (encodeGop(b.es, b.encoder, b.frame, encodeParams(settings)) != kGopDone) {
      return;
    }
    GopRecord g;
    g.bytes.assign(b.es.data(), b.es.data() + b.es.byteLength());
    g.bitPosition = b.es.bitPosition();
    std::memcpy(g.pictureStart, b.es.pictureStart, sizeof g.pictureStart);
    g.pictures = b.es.pictures;
    g.log = b.encoder.gopLog;
    out.gops.push_back(std::move(g));
    // Coded without a change of quantiser, the next group would be the same.
    reuse = b.encoder.quantiserScaleCode == quantiser;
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
  // Any count asked for is bounded by the memory left, as the default is.
  workers = workerCountFor(workers, platform::usableCores(), platform::availableMemory());
  workers = std::max(1, std::min(workers, static_cast<int>(paths_.size())));
  ahead_ = kAheadPerWorker * workers + 1;
  readyLimit_ = kReadyBytesPerWorker * workers;
  for (int w = 0; w < workers; ++w) threads_.emplace_back([this, w] { work(w); });
}

StillPipeline::~StillPipeline() { stop(); }

void StillPipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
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
  // Allocated (and their pages first touched) here, by every worker at once,
  // not one after the other before the first picture is read.
  const std::unique_ptr<WorkerBuffers> own = std::make_unique<WorkerBuffers>();
  WorkerBuffers& b = *own;
  initEncoder(b.encoder);
  const std::string temp = ownFolder_ + tempBmpName(worker);
  for (;;) {
    int k;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || (next_ < static_cast<int>(paths_.size()) && next_ < consumed_ + ahead_ &&
                             readyBytes_ < readyLimit_);
      });
      if (stopping_) return;
      k = next_++;
      ready_.resize(static_cast<std::size_t>(next_ - consumed_));
    }
    auto still = std::make_unique<PreparedStill>();
    prepareStill(paths_[static_cast<std::size_t>(k)], settings_, converter_, temp, logging_, b, *still, profile_);
    const long long bytes = stillBytes(*still);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Still k cannot have been handed over: take() waits for it.
      ready_[static_cast<std::size_t>(k - consumed_)] = std::move(still);
      readyBytes_ += bytes;
    }
    changed_.notify_all();
  }
}

bool StillPipeline::waitFor(int k, int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [&] { return !ready_.empty() && k == consumed_ && ready_.front() != nullptr; });
}

int StillPipeline::stillsReady() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const std::unique_ptr<PreparedStill>& s : ready_) n += s != nullptr;
  return n;
}

PreparedStill StillPipeline::take(int k) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !ready_.empty() && k == consumed_ && ready_.front() != nullptr; });
  PreparedStill out = std::move(*ready_.front());
  ready_.pop_front();
  readyBytes_ -= stillBytes(out);
  ++consumed_;
  lock.unlock();
  changed_.notify_all();
  return out;
}

}  // namespace smx
