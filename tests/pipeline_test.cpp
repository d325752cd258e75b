// The worker pipeline: stills in list order whatever the workers, and
// workers that keep preparing while the run does not take.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "job/still_pipeline.h"
#include "tests/test_support.h"

namespace smx {
namespace {

TEST(StillPipeline, WorkersPrepareAheadWhileNothingIsTaken) {
  test::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) {
    paths.push_back(dir / ("p" + std::to_string(i) + ".bmp"));
    test::writeFile(paths.back(), test::bmp24(test::makeNaturalPicture(200 + 40 * i, 150, i + 1)));
  }
  JobSettings s;
  // One worker, nothing taken yet: it goes on past the first stills up to
  // its window (4 + 1 stills), not one still beyond the run.
  StillPipeline one(paths, s, JpegConverter{}, dir.path(), false, 1);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (one.stillsReady() < 5 && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(one.stillsReady(), 5);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(one.stillsReady(), 5) << "the window holds";
  // Taken in order; the rest follow as the run takes.
  std::vector<std::vector<uint8_t>> firstGops;
  for (int k = 0; k < 7; ++k) {
    PreparedStill still = one.take(k);
    ASSERT_EQ(still.loadResult, kLoadOk) << k;
    ASSERT_FALSE(still.gops.empty()) << k;
    firstGops.push_back(still.gops.front().bytes);
  }
  EXPECT_EQ(one.stillsReady(), 0);
  // Three workers give the same stills.
  StillPipeline three(paths, s, JpegConverter{}, dir.path(), false, 3);
  for (int k = 0; k < 7; ++k) EXPECT_TRUE(three.take(k).gops.front().bytes == firstGops[static_cast<std::size_t>(k)]) << k;
}

}  // namespace
}  // namespace smx
