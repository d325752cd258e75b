/*
 * Reads the listed pictures on several threads, drops those that fail to load, and cuts titles
 * from the rest. Workers draw indexes from a shared counter and store one result per picture,
 * while the calling thread polls keepGoing and can cancel. The list and plan change only after the
 * workers have been joined, and only if a picture was dropped. Fitted frames can be kept along the
 * way for the run to use.
 */
#include "job/picture_check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "job/stage_params.h"
#include "job/still_pipeline.h"
#include "platform/memory_budget.h"
#include "platform/platform.h"

namespace smx {

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool writeList(const std::string& listPath, const std::vector<std::string>& lines) {
  platform::File f(listPath, "w");
  if (!f) return false;
  bool ok = true;
  for (const std::string& l : lines) {
    ok = ok && std::fwrite(l.data(), 1, l.size(), f.get()) == l.size() && std::fputc('\n', f.get()) != EOF;
  }
  // close comes first so that it runs even after a failed write, and its own result counts because
  // buffered bytes may reach the disk only then.
  return f.close() && ok;
}

}  // namespace

void planTitles(const JobSettings& s, const std::vector<std::string>& pictures, TitlePlan& plan) {
  plan = TitlePlan{};
  const bool perFolder = titlePerFolder(s);
  std::size_t i = 0;
  while (i < pictures.size() && plan.titleCount < kMaxTitles) {
    // Starting at 1 makes each round take a picture, so the loop advances. With a limit of 99 and
    // no folder titles, 250 pictures become 99, 99 and 52.
    std::size_t n = 1;
    while (i + n < pictures.size() && n < static_cast<std::size_t>(picturesPerTitle(s)) &&
           (!perFolder || folderOf(pictures[i + n]) == folderOf(pictures[i]))) {
      ++n;
    }
    plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(n);
    i += n;
  }
}

int32_t leaveOutBadPictures(const std::string& listPath, const JobSettings& settings, const DiscProfile& disc,
                            const JpegConverter& converter,
                            const std::string& tempFolder, int workers,
                            const std::function<bool(int32_t read, int32_t total)>& keepGoing,
                            TitlePlan& plan, std::vector<SkippedPicture>& skipped, KeptPictures* kept,
                            uint64_t keepBytes) {
  skipped.clear();
  std::vector<std::string> lines;
  if (const platform::File f(listPath, "r"); f) {
    std::string line;
    while (platform::readTextLine(f.get(), line)) lines.push_back(line);
  }
  // Each worker writes only the slots of the indexes it drew, so the results need no lock; they
  // are read after the join.
  std::vector<int> results(lines.size(), kLoadOk);
  const FitParams fit = fitParams(settings, disc);
  // An empty list still gets one worker, which finds no index to take and finishes.
  workers = std::max(1, std::min(workers, static_cast<int>(lines.size())));
  std::atomic<std::size_t> next{0};
  std::atomic<int32_t> read{0};
  std::atomic<bool> cancelled{false};
  std::atomic<int> running{workers};
  std::vector<std::thread> threads;
  const bool keeping = kept && keepBytes > 0 && settings.motion != Motion::PanZoom;
  if (keeping) kept->fit = fit;
  std::mutex keptMutex;
  // The check decodes as the run's workers do, within the same budget.
  platform::MemoryBudget budget(decodeBudgetBytes(workers, platform::availableMemoryBytes()));
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w]() {
      SourceImage img;
      img.budget = &budget;
      const std::string temp = tempFolder + StillPipeline::tempBmpName(w);
      // next++ hands each index to one worker only. A cancel is noticed between pictures, so a
      // picture being read is finished first.
      for (std::size_t k; !cancelled && (k = next++) < lines.size();) {
        if (!keeping) {
          results[k] = readPicture(lines[k], fit, converter, temp, img);
          ++read;
          continue;
        }
        // Read and fitted as a worker of the run does, and kept while there
        // is room: the run takes the frame instead of reading the picture.
        results[k] = readPictureForFit(lines[k], fit, converter, temp, img);
        ++read;
        if (results[k] != kLoadOk) continue;
        fitPicture(img, fit);
        const uint64_t bytes = static_cast<uint64_t>(img.stride) * static_cast<uint64_t>(img.height);
        // Reading and fitting happen before the lock is taken, so workers wait for each other only
        // while storing a frame.
        std::lock_guard<std::mutex> lock(keptMutex);
        // A frame too large for the room left is passed over, but a smaller one later may still
        // fit. A path listed twice is kept once.
        if (kept->bytes + bytes > keepBytes || kept->byPath.count(lines[k]) != 0) continue;
        try {
          keepFitted(img, kept->byPath[lines[k]]);
          // Counted only once the copy has succeeded, so a failed allocation leaves the total
          // right. The picture's result stays kLoadOk, and it remains in the list.
          kept->bytes += bytes;
        } catch (const std::bad_alloc&) {
          kept->byPath.erase(lines[k]);  // the run reads this one itself
        }
      }
      --running;
    });
  }
  const auto total = static_cast<int32_t>(lines.size());
  while (running > 0) {
    // Once cancelled, keepGoing is not asked again, but the loop goes on until the workers have
    // stopped.
    if (!cancelled && !keepGoing(read, total)) cancelled = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::thread& t : threads) t.join();
  // A check quicker than one poll still answers a cancel that came during it.
  if (!cancelled && !keepGoing(read, total)) cancelled = true;
  // The first worker's temporary picture is the one the program keeps.
  for (int w = 1; w < workers; ++w) std::remove((tempFolder + StillPipeline::tempBmpName(w)).c_str());
  if (cancelled) return kBadPicturesCancelled;

  std::vector<std::string> good;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (results[k] == kLoadOk) good.push_back(lines[k]);
    else skipped.push_back({lines[k], results[k]});
  }
  if (!skipped.empty() && !writeList(listPath, good)) return kBadPicturesListFailed;
  if (!skipped.empty()) planTitles(settings, good, plan);
  return static_cast<int32_t>(good.size());
}

}  // namespace smx
