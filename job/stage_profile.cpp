/*
 * Formats the collected counters as a text table: a row for each stage with its time and its share
 * of the sum, then the disc sizes and audio frame counts. Each counter is loaded on its own, so
 * the rows are no single snapshot while work still runs.
 */
#include "job/stage_profile.h"

#include <cstdio>
#include <utility>

namespace smx {

std::string StageProfile::report() const {
  // Indexed by Stage, so the names must keep the order and number of its values.
  static const char* const kNames[] = {"decode", "fit", "colour", "encode", "mux", "write", "pointer pass", "audio"};
  int64_t total = 0;
  for (const auto& n : nanoseconds) total += n.load();
  std::string out;
  char line[96];
  for (int i = 0; i < static_cast<int>(Stage::Count); ++i) {
    const int64_t n = nanoseconds[i].load();
    // With a total of 0 the share is 0.0, which avoids a division by zero.
    std::snprintf(line, sizeof line, "%-13s %9.1f ms %5.1f %%\n", kNames[i], n / 1e6, total ? 100.0 * n / total : 0.0);
    out += line;
  }
  for (const auto& [name, bytes] : {std::pair{"disc estimate", estimatedDiscBytes.load()},
                                    std::pair{"disc written", writtenDiscBytes.load()}}) {
    // A negative value gets no row; 0 does.
    if (bytes < 0) continue;
    std::snprintf(line, sizeof line, "%-13s %13lld bytes\n", name, static_cast<long long>(bytes));
    out += line;
  }
  for (const auto& [name, frames] : {std::pair{"audio taken", audioFramesTaken.load()},
                                     std::pair{"audio made", audioFramesMade.load()},
                                     std::pair{"audio warm-up", audioWarmUpFrames.load()}}) {
    if (frames < 0) continue;
    std::snprintf(line, sizeof line, "%-13s %13lld frames\n", name, static_cast<long long>(frames));
    out += line;
  }
  return out;
}

}  // namespace smx
