// PAL discs, judged by FFmpeg, lsdvd, libdvdnav and mpv: 720 x 576 at 25 Hz,
// display units of 12.5 frames as VOBUs of 13 and 12 frames, cell and title
// lengths equal to the display times, titles played in order, chapter seeks
// on the right picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>

#include "platform/tv_system.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// Solid grey pictures, 35 levels apart, so that a decoded frame tells which
// picture it shows whatever range a player shows the levels in.
int greyOf(int k) { return 50 + 35 * k; }
test::Rgb24 greyPicture(int k) {
  const auto g = static_cast<uint8_t>(greyOf(k));
  return test::makeRgb(720, 576, g, g, g);
}
// The picture whose grey is nearest to what a player shows: these discs code
// full-range levels, which a player shows stretched from 16..235.
int pictureShowing(int shown, int pictures) {
  int best = 0;
  for (int k = 1; k < pictures; ++k) {
    auto onScreen = [](int g) { return std::clamp((g - 16) * 255 / 219, 0, 255); };
    if (std::abs(onScreen(greyOf(k)) - shown) < std::abs(onScreen(greyOf(best)) - shown)) best = k;
  }
  return best;
}

// The mean colour of the middle of an image file, as "r g b".
bool middleColour(const std::string& image, int rgb[3]) {
  std::string out;
  const std::string cmd = "ffmpeg -v error -i '" + image +
                          "' -vf 'crop=iw/4:ih/4:iw*3/8:ih*3/8,scale=1:1' -f rawvideo -pix_fmt rgb24 - | od -An -tu1";
  if (test::runCommand(cmd, &out) != 0) return false;
  return std::sscanf(out.c_str(), "%d %d %d", &rgb[0], &rgb[1], &rgb[2]) == 3;
}

using test::haveTool;

struct PalJob {
  const char* aspect;
  const char* seconds;
  int units;
  bool endless;
};

TEST(Pal, DiscsJudgedByRealSoftware) {
  const PalJob jobs[] = {
      {"4:3", "1.5", 3, true},    // odd units: pictures of 38 and 37 frames
      {"16:9", "1", 2, false},    // even units: 25 frames each
  };
  const int perTitle[] = {3, 2};  // folder A, folder B
  for (const PalJob& job : jobs) {
    SCOPED_TRACE(std::string(job.aspect) + ", " + job.seconds + " s");
    test::TempDir dir;
    int k = 0;
    for (int t = 0; t < 2; ++t) {
      const std::string folder = dir / (t == 0 ? "in/A" : "in/B");
      test::makeFolders(folder);
      for (int p = 0; p < perTitle[t]; ++p, ++k) {
        test::writeFile(folder + "/" + std::to_string(p) + ".bmp", test::bmp24(greyPicture(k)));
      }
    }
    std::string out;
    const std::string cli = test::binDir() + "/stillmux-cli --quiet --yes --tv pal --subfolders --title-per-subfolder";
    ASSERT_EQ(test::runCommand(cli + " --aspect " + job.aspect + " --seconds " + job.seconds +
                                   (job.endless ? " --endless " : " ") + dir / "in " + dir / "out",
                               &out),
              0)
        << out;

    for (int t = 0; t < 2; ++t) {
      char vob[32];
      std::snprintf(vob, sizeof vob, "out/VTS_%02d_1.VOB", t + 1);
      // FFmpeg: 720 x 576, no decoder error, and each picture's exact frames.
      const test::DecodedVideo v = test::decodeMpeg2(test::readFile(dir / vob), true);
      EXPECT_EQ(v.errors, 0);
      EXPECT_EQ(v.width, 720);
      EXPECT_EQ(v.height, 576);
      std::vector<int> runs;  // frames of each run of equal pictures
      for (std::size_t f = 0; f < v.luma.size(); ++f) {
        const uint8_t y = v.luma[f][static_cast<std::size_t>(288 * 720 + 360)];
        if (f == 0 || std::abs(y - v.luma[f - 1][static_cast<std::size_t>(288 * 720 + 360)]) > 4) runs.push_back(0);
        ++runs.back();
      }
      std::vector<int> expected;
      for (int p = 0; p < perTitle[t]; ++p) {
        expected.push_back(static_cast<int>(framesBeforeVobu(kPalSystem, (p + 1) * job.units) -
                                            framesBeforeVobu(kPalSystem, p * job.units)));
      }
      EXPECT_EQ(runs, expected) << vob;

      std::string rate;
      ASSERT_EQ(test::runCommand("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate -of csv=p=0 " +
                                     dir / vob,
                                 &rate),
                0);
      EXPECT_EQ(rate.substr(0, rate.find_first_of(",\n")), "25/1");

      // lsdvd: PAL, and every cell as long as its picture's frames.
      std::string listing;
      ASSERT_EQ(test::runCommand("lsdvd -x -t " + std::to_string(t + 1) + " " + dir / "out", &listing), 0) << listing;
      EXPECT_NE(listing.find("Format: PAL"), std::string::npos) << listing;
      const std::regex cell(R"(Cell: \d+, Length: (\d+):(\d+):(\d+)\.(\d+))");
      std::vector<int> cellMs;
      for (auto it = std::sregex_iterator(listing.begin(), listing.end(), cell); it != std::sregex_iterator(); ++it) {
        cellMs.push_back(((std::stoi((*it)[1]) * 60 + std::stoi((*it)[2])) * 60 + std::stoi((*it)[3])) * 1000 +
                         std::stoi((*it)[4]));
      }
      std::vector<int> expectedMs;
      for (int frames : expected) expectedMs.push_back(frames * 40);
      EXPECT_EQ(cellMs, expectedMs) << listing;
    }

    // libdvdnav: the titles in order, and again from the first when endless.
    EXPECT_EQ(test::playTitles(dir / "out", 4), job.endless ? (std::vector<int>{1, 2, 1, 2}) : (std::vector<int>{1, 2}));

  }
}

// mpv: a chapter seek shows that chapter's picture, on a title of half-second
// pictures whose chapters start 13 and 12 frames apart. The seek is the one
// the chapter keys make (to the chapter's first frame), not a timed seek.
TEST(Pal, ChapterSeekInMpvShowsThatPicture) {
  if (!haveTool("mpv")) GTEST_SKIP() << "mpv is not installed (tools/install-deps installs it)";
  constexpr int kPictures = 5;
  test::TempDir dir;
  test::makeFolders(dir / "in");
  for (int k = 0; k < kPictures; ++k) test::writeFile(dir / ("in/" + std::to_string(k) + ".bmp"), test::bmp24(greyPicture(k)));
  std::string out;
  ASSERT_EQ(test::runCommand(test::binDir() + "/stillmux-cli --quiet --yes --tv pal --seconds 0.5 " + dir / "in " +
                                 dir / "out",
                             &out),
            0)
      << out;
  for (int chapter = 1; chapter <= kPictures; ++chapter) {
    const std::string shots = dir / ("shot" + std::to_string(chapter));
    test::makeFolders(shots);
    test::runCommand("mpv --no-config --msg-level=all=no --ao=null --vo=image --vo-image-format=png --vo-image-outdir=" +
                     shots + " --frames=1 --hr-seek=no --start='#" + std::to_string(chapter) + "' dvd:// --dvd-device=" +
                     dir / "out" + " </dev/null");
    int rgb[3] = {};
    ASSERT_TRUE(middleColour(shots + "/00000001.png", rgb)) << "chapter " << chapter;
    EXPECT_EQ(pictureShowing(rgb[1], kPictures), chapter - 1) << "chapter " << chapter << " shows grey " << rgb[1];
  }
}

// NTSC, said or not, is the disc it always was.
TEST(Pal, NtscByNameIsTheDefaultDisc) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  for (int k = 0; k < 2; ++k) {
    test::writeFile(dir / ("in/" + std::to_string(k) + ".bmp"), test::bmp24(test::makeNaturalPicture(640, 480, k + 1)));
  }
  const std::string cli = test::binDir() + "/stillmux-cli --quiet --yes --seconds 1.5 ";
  ASSERT_EQ(test::runCommand(cli + dir / "in " + dir / "a"), 0);
  ASSERT_EQ(test::runCommand(cli + "--tv ntsc " + dir / "in " + dir / "b"), 0);
  for (const char* f : {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"}) {
    EXPECT_EQ(test::readFile(dir / ("a/" + std::string(f))), test::readFile(dir / ("b/" + std::string(f)))) << f;
  }
  std::string out;
  EXPECT_EQ(test::runCommand("LC_ALL=C " + cli + "--tv secam " + dir / "in " + dir / "c", &out), 2);
  EXPECT_NE(out.find("--tvの値 'secam' は使えません（ntscかpal）"), std::string::npos) << out;
  EXPECT_FALSE(platform::pathExists(dir / "c"));
}

}  // namespace
}  // namespace smx
