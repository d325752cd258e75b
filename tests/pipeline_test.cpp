// The worker pipeline on its own: whatever order the workers finish in, the
// stills come out in list order and as one worker alone prepares them; a
// picture that fails is handed over as a failure while later ones are in
// flight; a pipeline destroyed mid-run stops and cleans up; and workers go
// on preparing while the run takes nothing, up to their window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "job/picture_check.h"
#include "job/still_pipeline.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {

struct Pictures {
  test::TempDir dir;
  std::vector<std::string> paths;
  // BMP files of the given widths (a large one takes far longer than a small
  // one, so later pictures finish first); width 0 names a missing file.
  explicit Pictures(std::initializer_list<int> widths) {
    int n = 0;
    for (int w : widths) {
      const std::string path = dir / ("p" + std::to_string(n++) + ".bmp");
      if (w > 0) test::writeFile(path, test::bmp24(test::makeNaturalPicture(w, w * 2 / 3, static_cast<unsigned>(n))));
      paths.push_back(path);
    }
  }
};

JobSettings twoGroupSettings() {
  JobSettings s;
  s.displayUnits = 2;  // two VOBUs a still
  return s;
}

// What one worker alone makes of picture path.
PreparedStill alone(const std::string& path, const JobSettings& s, const std::string& temp) {
  WorkerBuffers b;
  initEncoder(b.encoder);
  PreparedStill out;
  prepareStill(path, s, discProfileFor(s), JpegConverter{}, temp, false, b, out);
  return out;
}

bool sameStill(const PreparedStill& a, const PreparedStill& b) {
  if (a.loadResult != b.loadResult || a.gops.size() != b.gops.size()) return false;
  for (std::size_t g = 0; g < a.gops.size(); ++g) {
    if (a.gops[g].bytes != b.gops[g].bytes || a.gops[g].repeats != b.gops[g].repeats ||
        a.gops[g].bitPosition != b.gops[g].bitPosition) {
      return false;
    }
  }
  return true;
}

TEST(StillPipeline, StillsComeOutInListOrderWhateverFinishesFirst) {
  // The first picture is by far the slowest: with four workers the others
  // are ready before it.
  const Pictures pics({3000, 160, 200, 240, 280, 320, 160});
  const JobSettings s = twoGroupSettings();
  std::vector<PreparedStill> expected;
  for (const std::string& p : pics.paths) expected.push_back(alone(p, s, pics.dir / "solo.bmp"));
  for (int workers : {1, 4}) {
    StillPipeline pipeline(pics.paths, s, discProfileFor(s), JpegConverter{}, pics.dir.path(), false, workers);
    for (std::size_t k = 0; k < pics.paths.size(); ++k) {
      const PreparedStill got = pipeline.take(static_cast<int>(k));
      EXPECT_TRUE(sameStill(got, expected[k])) << "workers " << workers << ", still " << k;
    }
  }
}

TEST(StillPipeline, PicturesTheCheckKeptAreNotReadAgainAndCodeTheSame) {
  // Picture 2 cannot be read; the others are kept by the check while
  // room is left for two of them.
  const Pictures pics({200, 240, 0, 280, 320});
  const JobSettings s = twoGroupSettings();
  std::vector<PreparedStill> expected;
  for (const std::string& p : pics.paths) expected.push_back(alone(p, s, pics.dir / "solo.bmp"));
  const std::string list = pics.dir / "list.txt";
  std::string lines;
  for (const std::string& p : pics.paths) lines += p + "\n";
  test::writeFile(list, lines);
  const uint64_t frameBytes = static_cast<uint64_t>(stride24(kFrameWidth)) * kFrameHeight;
  struct Case {
    const char* what;
    uint64_t keepBytes;
    std::size_t kept;
  };
  const Case cases[] = {{"room for two", 2 * frameBytes, 2}, {"room for all", 100 * frameBytes, 4}, {"no room", 0, 0}};
  for (const Case& c : cases) {
    test::writeFile(list, lines);
    TitlePlan plan;
    std::vector<SkippedPicture> skipped;
    KeptPictures kept;
    const auto goOn = [](int32_t, int32_t) { return true; };
    EXPECT_EQ(leaveOutBadPictures(list, s, discProfileFor(s), JpegConverter{}, pics.dir.path(), 2, goOn, plan, skipped,
                                  &kept, c.keepBytes),
              4)
        << c.what;
    ASSERT_EQ(kept.byPath.size(), c.kept) << c.what;
    // The kept pictures' files are gone: only the kept frames can make them.
    test::TempDir moved;
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < pics.paths.size(); ++k) {
      if (k == 2) continue;
      const bool isKept = kept.byPath.count(pics.paths[k]) != 0;
      if (isKept) {
        ASSERT_EQ(std::rename(pics.paths[k].c_str(), (moved / std::to_string(k)).c_str()), 0);
      }
      paths.push_back(pics.paths[k]);
    }
    {
      StillPipeline pipeline(paths, s, discProfileFor(s), JpegConverter{}, pics.dir.path(), false, 2, nullptr, {}, {},
                             {}, nullptr, &kept);
      for (std::size_t k = 0, i = 0; k < pics.paths.size(); ++k) {
        if (k == 2) continue;
        const PreparedStill got = pipeline.take(static_cast<int>(i++));
        EXPECT_TRUE(sameStill(got, expected[k])) << c.what << ": picture " << k;
      }
    }
    for (std::size_t k = 0; k < pics.paths.size(); ++k) {
      if (platform::pathExists(moved / std::to_string(k))) std::rename((moved / std::to_string(k)).c_str(), pics.paths[k].c_str());
    }
  }
}

TEST(StillPipeline, AFailedPictureIsHandedOverInItsPlace) {
  // Picture 2 is missing; those after it are being prepared meanwhile.
  const Pictures pics({200, 240, 0, 1600, 1600, 1600});
  for (int w = 1; w < 3; ++w) test::writeFile(pics.dir / StillPipeline::tempBmpName(w), std::string("old"));
  const JobSettings s = twoGroupSettings();
  StillPipeline pipeline(pics.paths, s, discProfileFor(s), JpegConverter{}, pics.dir.path(), false, 3);
  for (int k = 0; k < 2; ++k) EXPECT_EQ(pipeline.take(k).loadResult, kLoadOk) << k;
  const PreparedStill failed = pipeline.take(2);
  EXPECT_EQ(failed.loadResult, kLoadMissing);
  EXPECT_TRUE(failed.gops.empty());
  // The run stops at the failure, as the production does, with later
  // pictures still in flight.
  const auto start = std::chrono::steady_clock::now();
  pipeline.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  for (int w = 1; w < 3; ++w) EXPECT_FALSE(platform::pathExists(pics.dir / StillPipeline::tempBmpName(w))) << w;
}

TEST(StillPipeline, DestroyedWhileWorkingStopsAndCleansUp) {
  const Pictures pics({1600, 1600, 1600, 1600, 1600, 1600, 1600, 1600});
  for (int taken : {0, 1}) {
    for (int w = 1; w < 4; ++w) test::writeFile(pics.dir / StillPipeline::tempBmpName(w), std::string("old"));
    {
      StillPipeline pipeline(pics.paths, twoGroupSettings(), discProfileFor(twoGroupSettings()), JpegConverter{}, pics.dir.path(), false, 4);
      for (int k = 0; k < taken; ++k) EXPECT_EQ(pipeline.take(k).loadResult, kLoadOk);
    }  // destroyed with stills being prepared and ready ones never taken
    for (int w = 1; w < 4; ++w) EXPECT_FALSE(platform::pathExists(pics.dir / StillPipeline::tempBmpName(w))) << w;
  }
}

TEST(StillPipeline, WorkersPrepareAheadWhileNothingIsTaken) {
  const Pictures pics({200, 240, 280, 320, 360, 400, 440});
  const JobSettings s = twoGroupSettings();
  // One worker, nothing taken yet: it goes on past the first stills up to
  // its window (4 + 1 stills), not one still beyond the run.
  // Once it waits, nothing more is prepared until a still is taken.
  StillPipeline pipeline(pics.paths, s, discProfileFor(s), JpegConverter{}, pics.dir.path(), false, 1);
  ASSERT_TRUE(pipeline.waitUntilIdle(60000)) << "the worker never stopped to wait";
  EXPECT_EQ(pipeline.stillsReady(), 5) << "the window holds";
  // The rest follow as the run takes, in order.
  for (std::size_t k = 0; k < pics.paths.size(); ++k) {
    EXPECT_TRUE(sameStill(pipeline.take(static_cast<int>(k)), alone(pics.paths[k], s, pics.dir / "solo.bmp"))) << k;
  }
  EXPECT_EQ(pipeline.stillsReady(), 0);
}

}  // namespace
}  // namespace smx

namespace smx {
namespace {

// A still's later groups reuse the first coding when its quantiser did not
// change, and without a debug log also when it changed only while the first
// picture was coded again; coding every group gives the same bytes VOBU for
// VOBU, with the debug-log lines, on a flat picture (one coding for every
// unit) and on a noisy one whose first picture goes through several codes.
TEST(EncodeStill, ReusedGroupsEqualGroupsCodedEveryTime) {
  auto fast = std::make_unique<WorkerBuffers>();
  auto plain = std::make_unique<WorkerBuffers>();
  initEncoder(fast->encoder);
  initEncoder(plain->encoder);
  plain->encoder.useIntraCache = false;
  struct Case {
    bool noisy, logging;
    std::size_t records;  // the groups coded for the three VOBUs
  };
  const Case cases[] = {
      {false, true, 1},  // no retry: one coding serves every VOBU
      {false, false, 1},
      {true, true, 2},   // retries in the first picture: the log differs, so the second group is coded
      {true, false, 1},  // without the log the second group would be the first again
  };
  for (const Case& c : cases) {
    unsigned seed = 7;
    int16_t* s = fast->frame.samples.get();
    for (std::size_t i = 0; i < static_cast<std::size_t>(FrameStore::kRowSamples) * kMaxFrameHeight; ++i) {
      seed = seed * 1103515245u + 12345u;
      s[i] = c.noisy ? static_cast<int16_t>((seed >> 16) & 0xff) : 100;
    }
    JobSettings settings;
    settings.displayUnits = 3;
    settings.quality = Quality::High;
    PreparedStill reused, every;
    DebugLog log;  // no file: the lines are kept in the records
    DebugLog* logOrNone = c.logging ? &log : nullptr;
    encodeStill(fast->frame, settings, logOrNone, fast->encoder, fast->es, reused);
    encodeStill(fast->frame, settings, logOrNone, plain->encoder, plain->es, every, nullptr, true);
    const std::string what = std::string(c.noisy ? "noisy" : "flat") + (c.logging ? " logged" : "");
    ASSERT_EQ(every.gops.size(), 3u) << what;
    std::vector<const GopRecord*> vobus;
    for (const GopRecord& g : reused.gops) {
      for (int32_t r = 0; r < g.repeats; ++r) vobus.push_back(&g);
    }
    ASSERT_EQ(vobus.size(), 3u) << what;
    EXPECT_EQ(reused.gops.size(), c.records) << what;
    if (c.noisy && c.logging) {
      EXPECT_NE(every.gops[0].log, every.gops[1].log) << "the first group's retries are logged";
    }
    for (std::size_t u = 0; u < 3; ++u) {
      EXPECT_EQ(vobus[u]->bytes, every.gops[u].bytes) << what << " VOBU " << u;
      EXPECT_EQ(vobus[u]->log, every.gops[u].log) << what << " VOBU " << u;
      EXPECT_EQ(vobus[u]->bitPosition, every.gops[u].bitPosition) << what << " VOBU " << u;
      EXPECT_EQ(std::memcmp(vobus[u]->pictureStart, every.gops[u].pictureStart, sizeof every.gops[u].pictureStart), 0)
          << what << " VOBU " << u;
    }
  }
}

}  // namespace
}  // namespace smx
