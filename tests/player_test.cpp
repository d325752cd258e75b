// Discs as players see them: mpv's chapter seeks, checked on the frames mpv
// itself shows. Each test skips with a line saying why when its player is not
// installed (tools/install-deps installs it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include "platform/platform.h"
#include "tests/pstd_check.h"
#include "tests/test_support.h"

namespace smx {
namespace {

using test::haveTool;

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

using test::shellOutput;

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

// On the player-safe disc mpv starts its clock at the first audio frame of
// the VOBU it lands in, which is presented with the VOBU's first picture or
// less than one audio frame after it: the first frame shown after a chapter
// seek is the chapter's own.
TEST(PlayerSafe, ChapterSeeksShowTheChaptersFirstFrame) {
  if (!haveTool("mpv") || !haveTool("ffmpeg")) {
    GTEST_SKIP() << "mpv or ffmpeg is not installed (tools/install-deps installs them): chapter seeks not checked";
  }
  test::TempDir dir;
  ASSERT_TRUE(makeBarsDisc(dir, 99, "0.5", "--player-safe"));
  for (int chapter : {2, 20, 50, 99}) {
    const std::vector<int> shown = mpvPicturesAtChapter(dir, dir / "out", chapter, 1);
    ASSERT_EQ(shown.size(), 1u) << "mpv showed no frame at chapter " << chapter;
    EXPECT_EQ(shown[0], chapter) << "chapter " << chapter;
  }
}

// A crossfade takes the last second of each picture's display time: a
// chapter seek still lands on the chapter's own clean picture, and the
// frame after it is that picture too.
TEST(PlayerSafe, ChapterSeeksLandOnTheCleanPictureAfterACrossfade) {
  if (!haveTool("mpv") || !haveTool("ffmpeg")) {
    GTEST_SKIP() << "mpv or ffmpeg is not installed (tools/install-deps installs them): chapter seeks not checked";
  }
  test::TempDir dir;
  ASSERT_TRUE(makeBarsDisc(dir, 6, "2", "--player-safe --transition crossfade"));
  for (int chapter : {2, 4, 6}) {
    const std::vector<int> shown = mpvPicturesAtChapter(dir, dir / "out", chapter, 2);
    ASSERT_EQ(shown.size(), 2u) << "mpv showed no frame at chapter " << chapter;
    EXPECT_EQ(shown[0], chapter) << "chapter " << chapter;
    EXPECT_EQ(shown[1], chapter) << "chapter " << chapter;
  }
}

// What libdvdnav logs about a disc while it opens it.
std::string dvdnavLog(const std::string& folder) {
  static std::string text;
  text.clear();
  dvdnav_logger_cb logger{[](void*, dvdnav_logger_level_t, const char* fmt, va_list args) {
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, args);
    text += line;
    text += "\n";
  }};
  dvdnav_t* nav = nullptr;
  if (dvdnav_open2(&nav, nullptr, &logger, folder.c_str()) == DVDNAV_STATUS_OK) {
    uint8_t block[DVD_VIDEO_LB_LEN];
    int event = 0, len = 0;
    // The region mask is reported when playback starts.
    for (int i = 0; i < 50 && dvdnav_get_next_block(nav, block, &event, &len) == DVDNAV_STATUS_OK; ++i) {
      if (event == DVDNAV_CELL_CHANGE) break;
    }
    dvdnav_close(nav);
  }
  return text;
}

// A grey ramp 0, 16, 32, ... 240, 255 in 17 stripes across the picture.
constexpr int kRampSteps = 17;
int rampLevel(int i) { return i == kRampSteps - 1 ? 255 : 16 * i; }

TEST(PlayerSafe, EveryRegionTvLevelsAndProgressiveFrames) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::Rgb24 ramp = test::makeRgb(720, 480, 0, 0, 0);
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 720; ++x) {
      uint8_t* px = ramp.at(x, y);
      px[0] = px[1] = px[2] = static_cast<uint8_t>(rampLevel(x * kRampSteps / 720));
    }
  }
  test::writeFile(dir / "in/ramp.bmp", test::bmp24(ramp));
  struct Case {
    const char* what;
    const char* options;
    const char* regionReport;  // as libdvdnav logs the VMG category
    int (*luma)(int level);    // the Y the ramp's level should decode to
    const char* interlaced;    // ffprobe's interlaced_frame of every frame
  } cases[] = {
      {"default disc: region 2, full range, interlaced", "", "Region mask 0x00fd0000",
       [](int v) { return v; }, "1"},
      {"player-safe disc: every region, studio range, progressive", "--player-safe", "Region mask 0x00000000",
       [](int v) { return 16 + (219 * v + 127) / 255; }, "0"},
  };
  for (const Case& c : cases) {
    const std::string out = dir / (c.options[0] ? "safe" : "default");
    ASSERT_EQ(run(test::binDir() + "/stillmux-cli --quiet --yes --overscan 0 --seconds 1 " + c.options + " " +
                  dir / "in " + out + " </dev/null >/dev/null 2>&1"),
              0)
        << c.what;
    EXPECT_NE(dvdnavLog(out).find(c.regionReport), std::string::npos) << c.what << "\n" << dvdnavLog(out);
    // Only the player-safe disc has each picture in the decoder's buffer by its DTS.
    const test::PstdReport buffer = test::checkPstd({out + "/VTS_01_1.VOB"});
    EXPECT_EQ(buffer.ok(), c.options[0] != 0) << c.what << "\n" << buffer.summary();

    const test::DecodedVideo v = test::decodeMpeg2(test::readFile(out + "/VTS_01_1.VOB"), true);
    ASSERT_EQ(v.errors, 0) << c.what;
    ASSERT_EQ(v.frames, 30) << c.what;
    for (int i = 0; i < kRampSteps; ++i) {
      const int x = (2 * i + 1) * 720 / (2 * kRampSteps);
      for (int f : {0, 29}) {
        const int y = v.luma[static_cast<std::size_t>(f)][240 * 720 + x];
        EXPECT_NEAR(y, c.luma(rampLevel(i)), 1) << c.what << ": level " << rampLevel(i) << ", frame " << f;
      }
    }

    if (!haveTool("ffprobe")) {
      std::printf("ffprobe is not installed (tools/install-deps installs it): frame flags not checked\n");
      continue;
    }
    std::istringstream flags(shellOutput("ffprobe -v error -select_streams v:0 -show_entries frame=interlaced_frame "
                                     "-of csv=p=0 '" + out + "/VTS_01_1.VOB' 2>&1"));
    int frames = 0;
    for (std::string line; std::getline(flags, line);) {
      if (line.empty()) continue;
      EXPECT_EQ(line.substr(0, 1), c.interlaced) << c.what << ": frame " << frames << ": " << line;
      ++frames;
    }
    EXPECT_EQ(frames, 30) << c.what;
  }
}

// VLC refuses to run as root: the test plays as an unprivileged user, made
// when the test runs as root and the user does not exist yet.
const char* kVlcUser = "stillmux-test";

bool vlcUserReady(std::string& why) {
  if (geteuid() != 0) return true;  // already unprivileged
  if (run(std::string("id -u ") + kVlcUser + " >/dev/null 2>&1") == 0) return true;
  if (run(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + kVlcUser +
          " >/dev/null 2>&1") == 0) {
    return true;
  }
  why = std::string("cannot create the unprivileged user ") + kVlcUser + " for VLC";
  return false;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PlayerSafe, VlcPlaysToTheEndWithoutItsDeinterlacer) {
  if (!haveTool("cvlc")) GTEST_SKIP() << "VLC (cvlc) is not installed (tools/install-deps installs it): not played";
  std::string why;
  if (!vlcUserReady(why)) GTEST_SKIP() << why;
  test::TempDir dir;
  ASSERT_TRUE(makeBarsDisc(dir, 3, "1", "--player-safe"));
  ASSERT_EQ(run(test::binDir() + "/stillmux-cli --quiet --yes --overscan 0 --seconds 1 " + dir / "in " +
                dir / "default </dev/null >/dev/null 2>&1"),
            0);
  chmod(dir.path().c_str(), 0755);  // the player's user reads the discs
  struct Case {
    const char* folder;
    bool deinterlaced;  // VLC's automatic deinterlacer comes on
  } cases[] = {{"default", true}, {"out", false}};
  for (const Case& c : cases) {
    const std::string as = geteuid() == 0 ? std::string("runuser -u ") + kVlcUser + " -- " : std::string();
    const auto start = std::chrono::steady_clock::now();
    const std::string log = shellOutput("cd / && timeout 60 " + as + "env HOME=/tmp cvlc -vv --intf dummy --vout dummy "
                                    "--aout dummy --play-and-exit 'dvd://" + dir / c.folder + "' </dev/null 2>&1");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Played in real time from the first cell to the end of the title.
    EXPECT_EQ(countOf(log, "DVDNAV_CELL_CHANGE"), 3) << c.folder << "\n" << log.substr(0, 4000);
    EXPECT_EQ(countOf(log, "DVDNAV_STOP"), 1) << c.folder;
    EXPECT_NE(log.find("EOF reached"), std::string::npos) << c.folder;
    EXPECT_GT(seconds, 2.5) << c.folder;
    EXPECT_EQ(log.find("is_needed 1") != std::string::npos, c.deinterlaced) << c.folder;
    EXPECT_EQ(log.find("Adding 'deinterlace'") != std::string::npos, c.deinterlaced) << c.folder;
  }
}

}  // namespace
}  // namespace smx
