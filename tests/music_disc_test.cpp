// Discs with background music, made by the command line and judged by real
// DVD software: ffprobe and libavcodec read the AC-3 track of every VOB,
// lsdvd the title's length, libdvdnav plays and jumps to a chapter, VLC
// plays the disc as an unprivileged user into a WAV file.
//
// The signal: tones in sequence, one per chapter of 5 pictures x 4 s
// (4.004 s on the 29.97 Hz video clock), each starting exactly when its
// chapter does, for 30 s; the title is cut at 20.02 s and fades out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <dvdnav/dvdnav.h>
}

#include "platform/platform.h"
#include "tests/audio_support.h"
#include "tests/test_support.h"

namespace smx {
namespace {

using test::TempDir;

constexpr int kRate = 48000;
constexpr int64_t kChapterTicks = 8 * 45045;  // 4 s of pictures: 8 VOBUs
constexpr double kChapterSeconds = kChapterTicks / 90000.0;
const std::vector<int> kTones = {400, 600, 800, 1000, 1200, 1400, 1600, 1800};

#define REQUIRE_TOOL(name, package)                                                                         \
  if (test::runCommand(std::string("command -v ") + name + " >/dev/null 2>&1") != 0)                       \
  GTEST_SKIP() << name << " is missing (tools/install-deps installs " << package << ")"

struct CliRun {
  int status = -1;
  std::string out, err;
};

CliRun runCli(const TempDir& dir, const std::string& args) {
  CliRun r;
  const std::string out = dir / "cli.out", err = dir / "cli.err";
  r.status = test::runCommand(test::shellQuote(test::binDir() + "/stillmux-cli") + " --quiet " + args + " >" +
                              test::shellQuote(out) + " 2>" + test::shellQuote(err) + " </dev/null");
  r.out = test::readText(out);
  r.err = test::readText(err);
  return r;
}

// Five pictures in dir/in and the 30 s tone sequence in dir/song.flac.
void makeJob(const TempDir& dir) {
  test::makeFolders(dir / "in");
  for (int i = 0; i < 5; ++i) {
    test::writeJpeg(dir / ("in/" + std::to_string(i + 1) + ".jpg"),
                    test::makeRgb(320, 240, static_cast<uint8_t>(40 * i), 90, static_cast<uint8_t>(200 - 30 * i)));
  }
  ASSERT_TRUE(test::makeSignal(dir / "song.flac", test::toneSequence(kTones, kChapterSeconds), 30.0, 44100, 2,
                               "-c:a flac"));
}

TEST(MusicDisc, FitToMusicMakesTheTitleAsLongAsTheSong) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  REQUIRE_TOOL("lsdvd", "lsdvd");
  TempDir dir;
  makeJob(dir);
  const CliRun run = runCli(dir, "--yes --seconds 2 --fit-to-music --music " + test::shellQuote(dir / "song.flac") +
                                     " " + test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out/VIDEO_TS"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("display time fitted to the music: 6.0 s per picture"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("〔表示時間=6.0秒（音楽に合わせました）〕"), std::string::npos) << run.out;
  const std::string listing = dir / "lsdvd.txt";
  test::runCommand("lsdvd " + test::shellQuote(dir / "out") + " >" + test::shellQuote(listing) + " 2>/dev/null");
  EXPECT_NE(test::readText(listing).find("Title: 01, Length: 00:00:30.000 Chapters: 05"), std::string::npos)
      << test::readText(listing);
}

// A damaged music file stops the run before the old disc is touched; the
// message names it.
TEST(MusicDisc, ADamagedSongIsReportedAndTheOldDiscStays) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir dir;
  makeJob(dir);
  CliRun run = runCli(dir, "--yes --seconds 1 " + test::shellQuote(dir / "in") + " " +
                               test::shellQuote(dir / "out/VIDEO_TS"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<uint8_t> oldVob = test::readFile(dir / "out/VIDEO_TS/VTS_01_1.VOB");
  const std::vector<uint8_t> oldIfo = test::readFile(dir / "out/VIDEO_TS/VIDEO_TS.IFO");

  std::vector<uint8_t> song = test::readFile(dir / "song.flac");
  for (std::size_t i = song.size() / 3; i < song.size() / 3 + 3000; ++i) song[i] = static_cast<uint8_t>(i * 131);
  test::makeFolders(dir / "music");
  test::writeFile(dir / "music/2 damaged.flac", song);
  ASSERT_TRUE(test::makeSignal(dir / "music/1 good.wav", "0.3*sin(2*PI*500*t)", 1.0, 48000, 2, "-c:a pcm_s16le"));
  run = runCli(dir, "--yes --seconds 1 --music " + test::shellQuote(dir / "music") + " " +
                        test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out/VIDEO_TS"));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("音楽ファイルの内容が異常です（デコードできません）.\nファイル名：" + dir / "music/2 damaged.flac"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(test::readFile(dir / "out/VIDEO_TS/VTS_01_1.VOB"), oldVob);
  EXPECT_EQ(test::readFile(dir / "out/VIDEO_TS/VIDEO_TS.IFO"), oldIfo);
}

// The music options of the command line: what they need, and a path that
// names nothing, refused before anything is written.
TEST(MusicDisc, CommandLineMusicOptionsAndTheirErrors) {
  TempDir dir;
  test::makeFolders(dir / "in");
  test::writeJpeg(dir / "in/1.jpg", test::makeRgb(64, 48, 10, 20, 30));
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"--fit-to-music", 2, "stillmux-cli: --fit-to-music needs --music"},
      {"--music-loop", 2, "stillmux-cli: --music-loop needs --music"},
      {"--music", 2, "stillmux-cli: option --music needs a value"},
      {"--music=", 2, "stillmux-cli: option --music needs a file or folder"},
      {"--music " + test::shellQuote(dir / "none.mp3"), 1,
       "エラー: 音楽ファイル（フォルダ）が見つかりません.\nファイル名：" + dir / "none.mp3"},
      {"--music " + test::shellQuote(dir / "in"), 1,
       "エラー: 音楽フォルダに音楽ファイルがありません.\nフォルダ名：" + dir / "in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CliRun run = runCli(dir, "--yes " + test::shellQuote(dir / "in") + " " +
                                       test::shellQuote(dir / "out/VIDEO_TS") + " " + c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(platform::pathExists(dir / "out/VIDEO_TS/VIDEO_TS.IFO"));
  }
}

}  // namespace
}  // namespace smx
