#include "job/still_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "job/stage_params.h"
#include "platform/platform.h"

namespace smx {

int defaultWorkerCount() { return std::clamp(platform::usableCores(), 1, kMaxWorkers); }

int boundWorkersByMemory(int workers, uint64_t availableBytes) {
  if (availableBytes == 0) return std::max(1, workers);
  const uint64_t fit = availableBytes / 2 / kWorkerMemoryBytes;
  return static_cast<int>(std::clamp<uint64_t>(fit, 1, static_cast<uint64_t>(std::max(1, workers))));
}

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

void prepareStill(const std::string& path, const JobSettings& settings, const DiscProfile& disc, const JpegConverter& converter,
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
    out.loadResult = readPictureForFit(path, fitParams(settings, disc), converter, tempBmpPath, b.image);
  }
  if (out.loadResult != kLoadOk || stopped()) return;
  {
    StageTimer t(profile, Stage::Fit);
    const FitParams fit = fitParams(settings, disc);
    fitPicture(b.image, fit);
    if (!b.caption.empty()) {
      // The font is opened once a worker, with its first caption; without
      // one the still has no caption.
      b.text.widthPercent = settings.aspect == Aspect::Wide ? 75 : 100;
      if (b.text.face || openTextRenderer(b.text) == 0) {
        drawCaption(b.text, b.image, b.caption, overscanMarginLines(fit, b.image.width, b.image.height),
                    settings.overscanPixels);
      }
    }
  }
  {
    StageTimer t(profile, Stage::Colour);
    convertToYCbCr(b.image, colourParams(settings, disc), b.frame);
  }
  if (stopped()) return;
  StageTimer encodeTime(profile, Stage::Encode);
  encodeStill(b.frame, encodeParams(settings, disc), static_cast<int32_t>(settings.quality), settings.displayUnits,
              logging ? &b.capture : nullptr, b.encoder, b.es, out, stop);
}

void encodeStill(const FrameStore& frame, const JobSettings& settings, DebugLog* log, EncoderState& enc, EsBuffer& es,
                 PreparedStill& out, const std::atomic<bool>* stop, bool codeEveryGroup) {
  encodeStill(frame, encodeParams(settings, discProfileFor(settings)), static_cast<int32_t>(settings.quality),
              settings.displayUnits, log, enc, es, out, stop,
              codeEveryGroup);
}

void encodeStill(const FrameStore& frame, const EncodeParams& params, int32_t quality, int32_t displayUnits,
                 DebugLog* log, EncoderState& enc, EsBuffer& es, PreparedStill& out, const std::atomic<bool>* stop,
                 bool codeEveryGroup) {
  auto stopped = [&] {
    if (!stop || !stop->load()) return false;
    out.status = StillStatus::kStopped;
    return true;
  };
  enc.log = log;
  startStill(enc, quality);
  const int32_t units = displayUnits < 1 ? 1 : displayUnits;
  bool reuse = false;
  for (int32_t u = 0; u < units; ++u) {
    if (reuse) {
      ++out.gops.back().repeats;
      continue;
    }
    if (stopped()) return;
    const int32_t quantiser = enc.quantiserScaleCode;
    if (encodeGop(es, enc, frame, params) != kGopDone) {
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
    // Without a debug log so would one whose quantiser changed only while
    // its first picture was coded again: the next group codes that picture
    // at once with the code it was kept at, the same bits, and every picture
    // after it as this group did. Only the lines of the attempts thrown away
    // tell the two apart, and nothing reads them.
    reuse = !codeEveryGroup &&
            (enc.quantiserScaleCode == quantiser || (!log && enc.quantiserScaleCode == enc.firstPictureQuantiser));
  }
}

StillPipeline::StillPipeline(std::vector<std::string> paths, const JobSettings& settings, const DiscProfile& disc,
                             const JpegConverter& converter, const std::string& ownFolder, bool logging, int workers,
                             StageProfile* profile, std::vector<int32_t> units, std::vector<std::string> captions)
    : paths_(std::move(paths)),
      units_(std::move(units)),
      captions_(std::move(captions)),
      settings_(settings),
      disc_(disc),
      converter_(converter),
      ownFolder_(ownFolder),
      logging_(logging),
      profile_(profile) {
  workers = std::max(1, std::min(workers, static_cast<int>(paths_.size())));
  ahead_ = kAheadPerWorker * workers + 1;
  readyLimit_ = kReadyBytesPerWorker * workers;
  // Each worker allocates its own buffers when it starts (all at once, not
  // one after the other before the first picture is read). A worker whose
  // buffers or thread cannot be had is left out; the output does not depend
  // on the number of workers. Without any, every still is a failure
  // (kNoMemory). The workers do not take the interrupt signals: those stay
  // with the thread that drives the run.
  platform::SignalBlock block;
  for (int w = 0; w < workers; ++w) {
    try {
      threads_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  startedWorkers_ = static_cast<int>(threads_.size());
  noWorker_ = failedWorkers_ == startedWorkers_;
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
  // Allocated (and their pages first touched) here, by every worker at once,
  // not one after the other before the first picture is read.
  std::unique_ptr<WorkerBuffers> own;
  try {
    own = std::make_unique<WorkerBuffers>();
    initEncoder(own->encoder);
  } catch (const std::bad_alloc&) {
    own.reset();
  }
  if (!own) {
    // This worker is left out; when it is the last, every still fails.
    std::lock_guard<std::mutex> lock(mutex_);
    ++failedWorkers_;
    if (failedWorkers_ == startedWorkers_) noWorker_ = true;
    changed_.notify_all();
    return;
  }
  WorkerBuffers& b = *own;
  const std::string temp = ownFolder_ + tempBmpName(worker);
  JobSettings stillSettings = settings_;  // with each still's own display time
  for (;;) {
    int k;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || next_ == static_cast<int>(paths_.size()) ||
               (next_ < consumed_ + ahead_ && readyBytes_ < readyLimit_);
      });
      // With every picture taken, the worker ends and frees its buffers
      // now, while the others still work, rather than all of them one
      // after the other when the run ends.
      if (stopping_ || next_ == static_cast<int>(paths_.size())) return;
      k = next_++;
      ready_.resize(static_cast<std::size_t>(next_ - consumed_));
    }
    std::unique_ptr<PreparedStill> still;
    try {
      still = std::make_unique<PreparedStill>();
      const std::size_t i = static_cast<std::size_t>(k);
      stillSettings.displayUnits = i < units_.size() && units_[i] > 0 ? units_[i] : settings_.displayUnits;
      b.caption = i < captions_.size() ? captions_[i] : std::string();
      prepareStill(paths_[i], stillSettings, disc_, converter_, temp, logging_, b, *still, profile_, &stopFlag_);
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
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    return stopping_ || noWorker_ || (!ready_.empty() && k == consumed_ && ready_.front() != nullptr);
  });
}

int StillPipeline::stillsReady() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const std::unique_ptr<PreparedStill>& s : ready_) n += s != nullptr;
  return n;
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
  readyBytes_ -= stillBytes(out);
  ++consumed_;
  lock.unlock();
  changed_.notify_all();
  return out;
}

}  // namespace smx
