#include "job/picture_check.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "job/stage_params.h"
#include "job/still_pipeline.h"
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
  return f.close() && ok;
}

}  // namespace

void planTitles(const JobSettings& s, const std::vector<std::string>& pictures, TitlePlan& plan) {
  plan = TitlePlan{};
  const bool perFolder = titlePerFolder(s);
  std::size_t i = 0;
  while (i < pictures.size() && plan.titleCount < kMaxTitles) {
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
                            TitlePlan& plan, std::vector<SkippedPicture>& skipped) {
  skipped.clear();
  std::vector<std::string> lines;
  if (const platform::File f(listPath, "r"); f) {
    std::string line;
    while (platform::readTextLine(f.get(), line)) lines.push_back(line);
  }
  std::vector<int> results(lines.size(), kLoadOk);
  const FitParams fit = fitParams(settings, disc);
  workers = std::max(1, std::min(workers, static_cast<int>(lines.size())));
  std::atomic<std::size_t> next{0};
  std::atomic<int32_t> read{0};
  std::atomic<bool> cancelled{false};
  std::atomic<int> running{workers};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w]() {
      SourceImage img;
      const std::string temp = tempFolder + StillPipeline::tempBmpName(w);
      for (std::size_t k; !cancelled && (k = next++) < lines.size();) {
        results[k] = readPicture(lines[k], fit, converter, temp, img);
        ++read;
      }
      --running;
    });
  }
  const auto total = static_cast<int32_t>(lines.size());
  while (running > 0) {
    if (!cancelled && !keepGoing(read, total)) cancelled = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (std::thread& t : threads) t.join();
  // A check quicker than one poll still answers a cancel that came during it.
  if (!cancelled && !keepGoing(read, total)) cancelled = true;
  // The first worker's temporary picture is the one the program keeps.
  for (int w = 1; w < workers; ++w) std::remove((tempFolder + StillPipeline::tempBmpName(w)).c_str());
  if (cancelled) return kBadPicturesCancelled;

  std::vector<std::string> kept;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (results[k] == kLoadOk) kept.push_back(lines[k]);
    else skipped.push_back({lines[k], results[k]});
  }
  if (!skipped.empty() && !writeList(listPath, kept)) return kBadPicturesListFailed;
  if (!skipped.empty()) planTitles(settings, kept, plan);
  return static_cast<int32_t>(kept.size());
}

}  // namespace smx
