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

int displayColumns(const std::string& text) {
  int columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t cp = c;
    std::size_t n = 1;
    if (c >= 0xF0 && i + 3 < text.size()) {
      cp = (c & 0x07u) << 18 | (text[i + 1] & 0x3Fu) << 12 | (text[i + 2] & 0x3Fu) << 6 | (text[i + 3] & 0x3Fu);
      n = 4;
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      cp = (c & 0x0Fu) << 12 | (text[i + 1] & 0x3Fu) << 6 | (text[i + 2] & 0x3Fu);
      n = 3;
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      cp = (c & 0x1Fu) << 6 | (text[i + 1] & 0x3Fu);
      n = 2;
    }
    i += n;
    const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                      (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                      (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
    columns += wide ? 2 : 1;
  }
  return columns;
}

TerminalProgress::TerminalProgress(std::FILE* out, int32_t unitsPerPicture, const platform::MessageCatalog& messages,
                                   const std::atomic<bool>& interrupted, int columns,
                                   std::function<double()> clock)
    : out_(out),
      unitsPerPicture_(unitsPerPicture > 0 ? unitsPerPicture : 1),
      messages_(messages),
      interrupted_(interrupted),
      columns_(columns > 0 ? columns : 80),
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
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d", static_cast<int>(static_cast<int64_t>(done) * 100 / total));
  // The production loop shows the pictures and the time left; the VOBU
  // pointer pass only its bar.
  const bool production = colour.b == 255 && colour.g == 0;
  std::string time = "-:--", pictures, allPictures;
  if (production) {
    const int left = remainingSeconds(now - start_, done, total);
    char text[32];
    if (left >= 3600) {
      std::snprintf(text, sizeof text, "%d:%02d:%02d", left / 3600, left / 60 % 60, left % 60);
      time = text;
    } else if (left >= 0) {
      std::snprintf(text, sizeof text, "%d:%02d", left / 60, left % 60);
      time = text;
    }
    pictures = std::to_string(done / unitsPerPicture_);  // pictures finished
    allPictures = std::to_string((total + unitsPerPicture_ - 1) / unitsPerPicture_);
  }
  // The line is made twice: once without a bar, to measure the room the
  // bar has (30 columns at most, 10 at least), then with it.
  auto lineWith = [&](const std::string& bar) {
    if (!production) return platform::fillArguments("%1 [%2] %3%%", {caption_, bar, percent});
    return platform::fillArguments(platform::translate(messages_, "%1 [%2] %3%%  %4/%5  残り %6"),
                                   {caption_, bar, percent, pictures, allPictures, time});
  };
  int width = columns_ - 1 - displayColumns(lineWith(""));
  if (width > 30) width = 30;
  if (width < 10) width = 10;
  const int filled = static_cast<int>(static_cast<int64_t>(done) * width / total);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  const std::string line = lineWith(bar);
  std::fputs(kReturn, out_);
  std::fputs(line.c_str(), out_);
  std::fputs(kEraseToEnd, out_);
  std::fflush(out_);
  drawn_ = true;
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
