// What a conversion run reports to. The desktop program's progress window
// implements it; the command line draws a terminal line; NullProgressSink
// serves wherever nothing is shown.
#pragma once

#include <cstdint>
#include <string>

namespace smx {

struct Rgb {
  uint8_t r, g, b;
};
constexpr Rgb kProgressBlue{0, 0, 255};   // the production loop
constexpr Rgb kProgressCyan{0, 255, 255};  // the VOBU pointer pass and the menu step

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void setCaption(const std::string& caption) = 0;
  // Fills done / total of the bar with colour, the rest white.
  virtual void drawProgress(int32_t done, int32_t total, Rgb colour) = 0;
  // Processes every waiting window message without waiting for new ones.
  virtual void pumpMessages() = 0;
  virtual bool isCancelled() = 0;
};

class NullProgressSink : public ProgressSink {
 public:
  void setCaption(const std::string&) override {}
  void drawProgress(int32_t, int32_t, Rgb) override {}
  void pumpMessages() override {}
  bool isCancelled() override { return false; }
};

}  // namespace smx
