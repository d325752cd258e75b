// Time spent in each stage of a conversion, summed over all threads: what
// the speed work follows instead of guesses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace smx {

enum class Stage { Decode, Fit, Colour, Encode, Mux, Write, PointerPass, Audio, Count };

struct StageProfile {
  std::atomic<int64_t> nanoseconds[static_cast<int>(Stage::Count)] = {};
  void add(Stage s, int64_t ns) { nanoseconds[static_cast<int>(s)] += ns; }
  // The disc's size as estimated before the run and as written (-1: not
  // known), so that the estimate's error can be followed.
  std::atomic<int64_t> estimatedDiscBytes{-1};
  std::atomic<int64_t> writtenDiscBytes{-1};
  // The titles' AC-3 frames taken from the frames they share and made for
  // it, and those coded again to bring encoders up to date (-1: no sound
  // shared).
  std::atomic<int64_t> audioFramesTaken{-1};
  std::atomic<int64_t> audioFramesMade{-1};
  std::atomic<int64_t> audioWarmUpFrames{-1};
  // One line per stage: name, milliseconds, share of the total; then the
  // disc's estimated and written sizes and the frames shared, where known.
  std::string report() const;
};

// Adds the time from its construction to its end to a stage (nothing when
// there is no profile).
class StageTimer {
 public:
  StageTimer(StageProfile* p, Stage s) : profile_(p), stage_(s), start_(std::chrono::steady_clock::now()) {}
  ~StageTimer() {
    if (profile_) {
      profile_->add(stage_, std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start_).count());
    }
  }

 private:
  StageProfile* profile_;
  Stage stage_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace smx
