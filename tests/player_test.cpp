// Discs as players see them: mpv's chapter seeks, checked on the frames mpv
// itself shows. Each test skips with a line saying why when its player is not
// installed (tools/install-deps installs it).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {

bool haveTool(const char* name) {
  const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

int run(const std::string& cmd) {
  const int status = std::system(cmd.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Picture k shows k as 7 vertical bars, most significant bit on the left,
// white for 1 and black for 0: no neighbour looks like another.
constexpr int kBars = 7;
test::Rgb24 barsPicture(int k) {
  test::Rgb24 p = test::makeRgb(720, 480, 0, 0, 0);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int bar = x * kBars / p.width;
      const uint8_t v = ((k >> (kBars - 1 - bar)) & 1) ? 255 : 0;
      uint8_t* px = p.at(x, y);
      px[0] = px[1] = px[2] = v;
    }
  }
  return p;
}

// Reads the number of a bars picture back from a decoded 720 x 480 Y plane
// (made without overscan margin).
int barsNumber(const uint8_t* luma) {
  int k = 0;
  for (int bar = 0; bar < kBars; ++bar) {
    const int x = (2 * bar + 1) * 720 / (2 * kBars);
    k = 2 * k + (luma[240 * 720 + x] > 128 ? 1 : 0);
  }
  return k;
}

// A disc of pictures 1..n, each shown for the given time, made by the command
// line with the given further options.
bool makeBarsDisc(const test::TempDir& dir, int n, const char* seconds, const std::string& options) {
  test::makeFolders(dir / "in");
  for (int k = 1; k <= n; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%03d.bmp", k);
    test::writeFile(dir / ("in/" + std::string(name)), test::bmp24(barsPicture(k)));
  }
  const std::string cmd = test::binDir() + "/stillmux-cli --quiet --yes --overscan 0 --seconds " + seconds + " " +
                          options + " " + dir / "in " + dir / "out" + " </dev/null >/dev/null 2>&1";
  return run(cmd) == 0;
}

// The pictures of the first `frames` frames mpv shows after `--start=#chapter`
// on the disc in folder, as mpv plays it (video and audio), read back from the
// image files of mpv's image output. Empty when mpv showed nothing.
std::vector<int> mpvPicturesAtChapter(const test::TempDir& dir, const std::string& folder, int chapter, int frames) {
  const std::string shots = dir / ("mpv-" + std::to_string(chapter));
  test::makeFolders(shots);
  const std::string cmd = "timeout 120 mpv --no-config --really-quiet --msg-level=all=no --ao=null --start='#" +
                          std::to_string(chapter) + "' --frames=" + std::to_string(frames) +
                          " --vo=image --vo-image-format=png --vo-image-outdir='" + shots + "' --dvd-device='" +
                          folder + "' dvd:// </dev/null >/dev/null 2>&1";
  run(cmd);
  std::vector<int> pictures;
  for (int f = 1; f <= frames; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08d.png", f);
    const std::string png = shots + name, raw = shots + ".y";
    // mpv writes 720 x 540 (square pixels); the bars only need the columns.
    if (run("ffmpeg -v error -y -i '" + png + "' -vf scale=720:480 -f rawvideo -pix_fmt gray '" + raw +
            "' </dev/null >/dev/null 2>&1") != 0) {
      break;
    }
    const std::vector<uint8_t> y = test::readFile(raw);
    if (y.size() != 720u * 480u) break;
    pictures.push_back(barsNumber(y.data()));
  }
  return pictures;
}

// The odd-cell case: 99 pictures of half a second each. Every cell lasts 15
// frames (00 00 00 D5) and the title the sum, 1485 frames = 49 s 15 frames.
TEST(Players, HalfSecondCellsHaveTheirExactTimeAndChapterSeeksLandOnThem) {
  test::TempDir dir;
  ASSERT_TRUE(makeBarsDisc(dir, 99, "0.5", ""));
  const std::string folder = dir / "out";

  dvd_reader_t* dvd = DVDOpen(folder.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* vts = ifoOpen(dvd, 1);
  ASSERT_NE(vts, nullptr);
  const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
  ASSERT_EQ(pgc->nr_of_cells, 99);
  for (int c = 0; c < 99; ++c) {
    const dvd_time_t& t = pgc->cell_playback[c].playback_time;
    EXPECT_EQ(t.hour, 0) << c;
    EXPECT_EQ(t.minute, 0) << c;
    EXPECT_EQ(t.second, 0) << c;
    EXPECT_EQ(t.frame_u, 0xD5) << "cell " << c + 1;
  }
  EXPECT_EQ(pgc->playback_time.second, 0x49);
  EXPECT_EQ(pgc->playback_time.frame_u, 0xD5);
  ifoClose(vts);
  DVDClose(dvd);

  if (!haveTool("mpv") || !haveTool("ffmpeg")) {
    GTEST_SKIP() << "mpv or ffmpeg is not installed (tools/install-deps installs them): chapter seeks not checked";
  }
  // mpv starts its clock at a VOBU's first decoding time stamp, one frame
  // before the first picture shown, so after a seek to a chapter's start it
  // shows at most one frame of the chapter before; the next frame must be the
  // chapter's. With cells one frame too long the seeks drift a chapter late.
  for (int chapter : {2, 20, 50, 99}) {
    const std::vector<int> shown = mpvPicturesAtChapter(dir, folder, chapter, 2);
    ASSERT_EQ(shown.size(), 2u) << "mpv showed no frame at chapter " << chapter;
    EXPECT_TRUE(shown[0] == chapter || shown[0] == chapter - 1) << "chapter " << chapter << ": " << shown[0];
    EXPECT_EQ(shown[1], chapter) << "chapter " << chapter;
  }
}

}  // namespace
}  // namespace smx
