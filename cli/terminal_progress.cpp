#include "cli/terminal_progress.h"

#include <cmath>
#include <ctime>

namespace smx::cli {

namespace {
// Back to the start of the line, and everything from the cursor to the end
// of the line erased: a shorter line leaves nothing of a longer one behind.
constexpr const char* kReturn = "\r";
constexpr const char* kEraseToEnd = "\033[K";
}  // namespace

double monotonicSeconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int remainingSeconds(double elapsed, int32_t done, int32_t total) {
  if (done >= total) return 0;
  if (done <= 0) return -1;
  const double left = elapsed * static_cast<double>(total - done) / done;
  if (!(left >= 0) || left > 359999) return 359999;  // 99:59:59 at most
  return static_cast<int>(std::ceil(left));
}

TerminalProgress::TerminalProgress(std::FILE* out, int32_t unitsPerPicture, const platform::MessageCatalog& messages,
                                   const volatile std::sig_atomic_t& interrupted, std::function<double()> clock)
    : out_(out),
      unitsPerPicture_(unitsPerPicture > 0 ? unitsPerPicture : 1),
      messages_(messages),
      interrupted_(interrupted),
      clock_(std::move(clock)) {}

void TerminalProgress::begin() {
  start_ = clock_();
  lastDraw_ = -1;
}

void TerminalProgress::setCaption(const std::string& caption) { caption_ = platform::translate(messages_, caption.c_str()); }

void TerminalProgress::drawProgress(int32_t done, int32_t total, Rgb colour) {
  if (!out_ || total <= 0) return;
  const double now = clock_();
  if (start_ < 0) start_ = now;
  // (A microsecond of slack: a clock read exactly 0.1 s later is in time.)
  if (lastDraw_ >= 0 && now - lastDraw_ < kMinInterval - 1e-6) return;
  lastDraw_ = now;
  if (done < 0) done = 0;
  if (done > total) done = total;
  const int width = 30;
  const int filled = static_cast<int>(static_cast<int64_t>(done) * width / total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d", static_cast<int>(static_cast<int64_t>(done) * 100 / total));
  std::string line;
  if (colour.b == 255 && colour.g == 0) {
    // The production loop: pictures and the time left.
    const int left = remainingSeconds(now - start_, done, total);
    char time[32] = "-:--";
    if (left >= 3600) {
      std::snprintf(time, sizeof time, "%d:%02d:%02d", left / 3600, left / 60 % 60, left % 60);
    } else if (left >= 0) {
      std::snprintf(time, sizeof time, "%d:%02d", left / 60, left % 60);
    }
    const std::string pictures = std::to_string(done / unitsPerPicture_);  // pictures finished
    const std::string allPictures = std::to_string((total + unitsPerPicture_ - 1) / unitsPerPicture_);
    line = platform::fillArguments(platform::translate(messages_, "%1 [%2] %3%%  %4/%5  残り %6"),
                                   {caption_, bar, percent, pictures, allPictures, time});
  } else {
    // The VOBU pointer pass: a bar of its own.
    line = platform::fillArguments("%1 [%2] %3%%", {caption_, bar, percent});
  }
  std::fputs(kReturn, out_);
  std::fputs(line.c_str(), out_);
  std::fputs(kEraseToEnd, out_);
  std::fflush(out_);
  drawn_ = true;
  ++linesDrawn_;
}

void TerminalProgress::end() {
  if (drawn_ && out_) {
    std::fputs(kReturn, out_);
    std::fputs(kEraseToEnd, out_);
    std::fflush(out_);
  }
  drawn_ = false;
}

}  // namespace smx::cli
