// Prepares and encodes coming stills on worker threads while the thread
// that drives the run multiplexes and writes in order. Picture k is always
// loaded, fitted, converted and encoded the same way whichever worker takes
// it, and nothing carries from one still to the next, so the output does not
// depend on the number of workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "job/stage_profile.h"
#include "job/job_settings.h"
#include "mpeg2/encoder.h"

namespace smx {

// One coded group of pictures and how many VOBUs in a row repeat it.
struct GopRecord {
  std::vector<uint8_t> bytes;
  int32_t bitPosition = 0;
  int32_t pictureStart[kGopPictures] = {};
  int32_t pictures = kGopPictures;
  std::string log;  // the debug-log lines its coding wrote
  int32_t repeats = 1;
};

struct PreparedStill {
  LoadResult loadResult = kLoadOk;
  // In VOBU order; a group that did not fit the EsBuffer ends the list early.
  std::vector<GopRecord> gops;
};

// The buffers of one worker, allocated once.
struct WorkerBuffers {
  SourceImage image;
  FrameStore frame;
  EncoderState encoder;
  EsBuffer es;
};

// Loads, converts and encodes one still: the whole of a worker's task.
void prepareStill(const std::string& path, const JobSettings& settings, const JpegConverter& converter,
                  const std::string& tempBmpPath, bool logging, WorkerBuffers& buffers, PreparedStill& out,
                  StageProfile* profile = nullptr);

class StillPipeline {
 public:
  // paths: the pictures in list order. Workers prepare stills ahead of the
  // one the run is at, as far as kAheadPerWorker and kReadyBytesPerWorker
  // let them; each allocates its own buffers when it starts.
  StillPipeline(std::vector<std::string> paths, const JobSettings& settings, const JpegConverter& converter,
                const std::string& ownFolder, bool logging, int workers, StageProfile* profile = nullptr);
  ~StillPipeline();  // stops the workers, waits for them, removes their temporary files
  StillPipeline(const StillPipeline&) = delete;
  StillPipeline& operator=(const StillPipeline&) = delete;

  // Waits up to the given time for still k to be ready; true when it is.
  bool waitFor(int k, int milliseconds);
  // Waits for still k and hands it over (k counts up from 0, each once).
  PreparedStill take(int k);
  // Stills finished and not yet taken.
  int stillsReady();
  // Stops the workers and waits for them; removes every worker's temporary
  // BMP but the first one's.
  void stop();

  // Temporary BMP of worker w (from 0): "TMP_0001.bmp", "TMP_0002.bmp", ...
  static std::string tempBmpName(int worker);

 private:
  void work(int worker);

  std::vector<std::string> paths_;
  JobSettings settings_;
  JpegConverter converter_;
  std::string ownFolder_;
  bool logging_;
  StageProfile* profile_;
  int ahead_ = 1;             // stills started beyond the one the run is at, at most
  long long readyLimit_ = 0;  // bytes of finished stills not yet taken, at most
  long long readyBytes_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int next_ = 0;      // the next still a worker takes
  int consumed_ = 0;  // stills handed over
  bool stopping_ = false;
  std::deque<std::unique_ptr<PreparedStill>> ready_;  // stills consumed_ ..., null while being prepared
};

// Coded stills finished ahead of the one the run is at may hold this much
// per worker; a worker waits only when they hold more (or when it is
// 4 stills per worker ahead).
constexpr long long kReadyBytesPerWorker = 8ll << 20;
constexpr int kAheadPerWorker = 4;
// What a run holds besides its workers, and what one worker holds at its
// peak with the largest picture the size limits let in (3199 x 2399): the
// converter's decoded copy, the picture buffer and the temporary BMP (on a
// RAM-backed folder), 23 MB each, the frame, coded-bits and cache buffers,
// 9 MB, and its share of the finished stills.
constexpr long long kRunBaseBytes = 100ll << 20;
constexpr long long kWorkerPeakBytes = (78ll << 20) + kReadyBytesPerWorker;
// The most workers a run starts, whatever the cores.
constexpr int kMaxWorkers = 64;

// Workers for a run: `requested` (0: one per core this process may use),
// at most as many as the memory left beside kRunBaseBytes holds at
// kWorkerPeakBytes each (availableBytes < 0: unknown, no bound), at most
// kMaxWorkers, at least 1.
int workerCountFor(int requested, int cores, long long availableBytes);
// workerCountFor(0, ...) on this system: the usable cores and the memory left.
int defaultWorkerCount();

}  // namespace smx
