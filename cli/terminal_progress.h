// The command line's progress line on a terminal: the phase, a bar, the
// percentage, the pictures done and the time left, redrawn in place at most
// ten times a second and cleared at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/progress_sink.h"
#include "platform/messages.h"

namespace smx::cli {

// Seconds on the monotonic clock.
double monotonicSeconds();

// The time left of a run in whole seconds, rounded up: the time so far
// spread over the units done, times the units to go. 0 once all are done;
// -1 while nothing is done (no estimate yet).
int remainingSeconds(double elapsed, int32_t done, int32_t total);

// The columns a UTF-8 text takes on a terminal: two for East Asian wide and
// full-width characters, one for the rest (half-width katakana included).
int displayColumns(const std::string& text);

class TerminalProgress : public ProgressSink {
 public:
  // out: the terminal (nullptr: nothing is drawn). unitsPerPicture turns the
  // bar's units into pictures. interrupted: set by the signal handler.
  // columns: the terminal's width; the bar is shortened so that the line
  // fits (a line that wrapped could not be redrawn in place). clock:
  // seconds, monotonic.
  TerminalProgress(std::FILE* out, int32_t unitsPerPicture, const platform::MessageCatalog& messages,
                   const std::atomic<bool>& interrupted, int columns = 80,
                   std::function<double()> clock = monotonicSeconds);

  // The run starts now: the time left is measured from here.
  void begin();
  void setCaption(const std::string& caption) override;
  void drawProgress(int32_t done, int32_t total, Rgb colour) override;
  void pumpMessages() override {}
  bool isCancelled() override { return interrupted_.load(); }
  // Clears the line, if one is drawn.
  void end();
  // The display time changed (fitted to the music): pictures are counted in
  // these units from now on.
  void setUnitsPerPicture(int32_t units) { unitsPerPicture_ = units > 0 ? units : 1; }

  // At most this many redraws a second.
  static constexpr double kMinInterval = 0.1;

 private:
  std::FILE* out_;
  int32_t unitsPerPicture_;
  const platform::MessageCatalog& messages_;
  const std::atomic<bool>& interrupted_;
  int columns_;
  std::function<double()> clock_;
  std::string caption_;
  double start_ = -1, lastDraw_ = -1;
  bool drawn_ = false;
};

}  // namespace smx::cli
