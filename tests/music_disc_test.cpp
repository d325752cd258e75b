// Discs with background music, made by the command line and judged by real
// DVD software: ffprobe and libavcodec read the AC-3 track of every VOB,
// lsdvd the title's length, libdvdnav plays and jumps to a chapter, VLC
// plays the disc as an unprivileged user into a WAV file.
//
// The signal: tones in sequence, one per chapter of 5 pictures x 4 s
// (4.004 s on the 29.97 Hz NTSC clock, 4 s on PAL's), each starting exactly
// when its chapter does, for 30 s; the title is cut at 20.02 s (20 s) and
// fades out.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <dvdnav/dvdnav.h>
}

#include "job/conversion.h"
#include "job/disc_output.h"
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
  if (test::runShell(std::string("command -v ") + name + " >/dev/null 2>&1") != 0)                       \
  GTEST_SKIP() << name << " is missing (tools/install-deps installs " << package << ")"

struct CliRun {
  int status = -1;
  std::string out, err;
};

CliRun runCli(const TempDir& dir, const std::string& args) {
  CliRun r;
  const std::string out = dir / "cli.out", err = dir / "cli.err";
  r.status = test::runShell(test::shellQuote(test::binDir() + "/stillmux-cli") + " --quiet " + args + " >" +
                              test::shellQuote(out) + " 2>" + test::shellQuote(err) + " </dev/null");
  r.out = test::readText(out);
  r.err = test::readText(err);
  return r;
}

// Five pictures in dir/in and the 30 s tone sequence in dir/song.flac, a
// tone for every chapterSeconds.
void makeJob(const TempDir& dir, double chapterSeconds = kChapterSeconds) {
  test::makeFolders(dir / "in");
  for (int i = 0; i < 5; ++i) {
    test::writeJpeg(dir / ("in/" + std::to_string(i + 1) + ".jpg"),
                    test::makeRgb(320, 240, static_cast<uint8_t>(40 * i), 90, static_cast<uint8_t>(200 - 30 * i)));
  }
  ASSERT_TRUE(test::makeSignal(dir / "song.flac", test::toneSequence(kTones, chapterSeconds), 30.0, 44100, 2,
                               "-c:a flac"));
}

// The strongest tone of kTones in a 40 ms window starting at frame from.
int toneAt(const std::vector<int16_t>& pcm, int64_t from) {
  const double f = test::strongestFrequency(pcm, from, kRate / 25, kRate);
  int best = 0;
  for (int t : kTones) {
    if (best == 0 || std::fabs(t - f) < std::fabs(best - f)) best = t;
  }
  return std::fabs(best - f) < 60 ? best : 0;
}

// The lowest video PTS of a VOB: when its first picture is shown.
int64_t firstShownPts(const std::string& vob) {
  const std::vector<uint8_t> bytes = test::readFile(vob);
  int64_t best = -1;
  for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
    const uint8_t* p = bytes.data() + at;
    const std::size_t stuffing = p[13] & 7;
    const uint8_t* pes = p + 14 + stuffing;
    if (pes[3] != 0xE0 || (pes[7] & 0x80) == 0) continue;
    const uint8_t* t = pes + 9;
    const int64_t pts = (static_cast<int64_t>(t[0] & 0x0E) << 29) | (static_cast<int64_t>(t[1]) << 22) |
                        (static_cast<int64_t>(t[2] & 0xFE) << 14) | (static_cast<int64_t>(t[3]) << 7) | (t[4] >> 1);
    if (best < 0 || pts < best) best = pts;
  }
  return best;
}

// On both TV systems' clocks: NTSC's 4.004 s and PAL's 4 s chapters.
TEST(MusicDisc, TheTrackHoldsTheSignalInTimeWithTheChaptersAndFadesOut) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  REQUIRE_TOOL("ffprobe", "ffmpeg");
  struct Case {
    const char* options;
    int64_t chapterTicks;  // 8 VOBUs
    int frames;            // of the title's video
    int frameTicks;
  };
  const Case cases[] = {
      {"", kChapterTicks, 5 * 8 * 15, 3003},
      {"--tv pal", 8 * 45000, 5 * 100, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] ? c.options : "NTSC");
    TempDir dir;
    makeJob(dir, static_cast<double>(c.chapterTicks) / 90000.0);
    const CliRun run = runCli(dir, std::string("--yes --seconds 4 ") + c.options + " --music " +
                                       test::shellQuote(dir / "song.flac") + " " + test::shellQuote(dir / "in") + " " +
                                       test::shellQuote(dir / "out/VIDEO_TS"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string vob = dir / "out/VIDEO_TS/VTS_01_1.VOB";

    // ffprobe: one AC-3 stream, 48 kHz, 2 channels.
    const std::string probe = dir / "probe.txt";
    ASSERT_EQ(test::runShell("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels "
                             "-of csv=p=0 " + test::shellQuote(vob) + " >" + test::shellQuote(probe)),
              0);
    EXPECT_EQ(test::readText(probe), "ac3,48000,2\n");

    const test::VobAudio audio = test::readVobAudio(vob);
    ASSERT_TRUE(audio.opened);
    EXPECT_EQ(audio.errors, 0);
    EXPECT_EQ(audio.codec, "ac3");
    EXPECT_EQ(audio.sampleRate, kRate);
    EXPECT_EQ(audio.channels, 2);

    // As long as the video, within one AC-3 frame (32 ms).
    const test::DecodedVideo video = test::decodeMpeg2(test::readFile(vob), true);
    ASSERT_EQ(video.frames, c.frames);
    const double videoSeconds = static_cast<double>(video.frames) * c.frameTicks / 90000.0;
    const double audioSeconds = static_cast<double>(audio.pcm.size() / 2) / kRate;
    EXPECT_NEAR(audioSeconds, videoSeconds, 0.032);

    // At each chapter start the chapter's tone: the one before still sounds
    // 50 ms earlier, the new one 50 ms later.
    const int64_t shown = firstShownPts(vob);
    ASSERT_GE(audio.audioFirstPts, 0);
    ASSERT_GE(shown, 0);
    for (int k = 0; k < 5; ++k) {
      SCOPED_TRACE("chapter " + std::to_string(k + 1));
      const int64_t at = (shown + k * c.chapterTicks - audio.audioFirstPts) * kRate / 90000;
      EXPECT_EQ(toneAt(audio.pcm, at + kRate / 20), kTones[static_cast<std::size_t>(k)]);
      if (k > 0) {
        EXPECT_EQ(toneAt(audio.pcm, at - kRate / 20 - kRate / 25), kTones[static_cast<std::size_t>(k - 1)]);
      }
    }

    // The last 3 s of the title: RMS in tenth-of-a-second steps falls step
    // by step from the full level to silence (the codec's noise floor
    // allowed).
    const int64_t end = static_cast<int64_t>(videoSeconds * kRate);
    const int64_t step = kRate / 10;
    double previous = 1.0;
    for (int64_t at = end - 3 * kRate; at + step <= end; at += step) {
      const double r = test::rms(audio.pcm, at, step);
      EXPECT_LT(r, previous + 0.002) << "at " << static_cast<double>(at) / kRate << " s";
      previous = r;
    }
    EXPECT_GT(test::rms(audio.pcm, end - 3 * kRate, step), 0.30);
    EXPECT_LT(test::rms(audio.pcm, end - step, step), 0.02);
    EXPECT_GT(test::rms(audio.pcm, end - 4 * kRate, kRate / 2), 0.33);
  }
}

TEST(MusicDisc, FitToMusicMakesTheTitleAsLongAsTheSong) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  REQUIRE_TOOL("lsdvd", "lsdvd");
  TempDir dir;
  makeJob(dir);
  const CliRun run = runCli(dir, "--yes --seconds 2 --fit-to-music --music " + test::shellQuote(dir / "song.flac") +
                                     " " + test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out/VIDEO_TS"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("stillmux-cli: 表示時間を音楽に合わせました（1枚6.0秒）.\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("〔表示時間=6.0秒（音楽に合わせました）〕"), std::string::npos) << run.out;
  const std::string listing = dir / "lsdvd.txt";
  test::runShell("lsdvd " + test::shellQuote(dir / "out") + " >" + test::shellQuote(listing) + " 2>/dev/null");
  EXPECT_NE(test::readText(listing).find("Title: 01, Length: 00:00:30.000 Chapters: 05"), std::string::npos)
      << test::readText(listing);
  // The song and the title end together: no fade, the last tone to the end.
  const test::VobAudio audio = test::readVobAudio(dir / "out/VIDEO_TS/VTS_01_1.VOB");
  EXPECT_GT(test::rms(audio.pcm, 29 * kRate, kRate * 9 / 10), 0.33);
  EXPECT_GE(static_cast<int64_t>(audio.pcm.size() / 2), 30 * kRate);
}

// Transitions with a display time fitted to the music: the title is still
// as long as the song, each chapter 6 s; music too short for the
// transition's length plus half a second stops the run, naming both, before
// the output folder is touched.
TEST(MusicDisc, FitToMusicWithTransitionsKeepsTheSongsLengthOrNamesBothTimes) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  REQUIRE_TOOL("lsdvd", "lsdvd");
  TempDir dir;
  makeJob(dir);
  const std::string folders = test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out/VIDEO_TS");
  const CliRun run = runCli(dir, "--yes --fit-to-music --transition crossfade --transition-seconds 3 --music " +
                                     test::shellQuote(dir / "song.flac") + " " + folders);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string listing = dir / "lsdvd.txt";
  test::runShell("lsdvd -c " + test::shellQuote(dir / "out") + " >" + test::shellQuote(listing) + " 2>/dev/null");
  const std::string text = test::readText(listing);
  EXPECT_NE(text.find("Title: 01, Length: 00:00:30.000 Chapters: 05"), std::string::npos) << text;
  EXPECT_NE(text.find("Chapter: 05, Length: 00:00:06.000"), std::string::npos) << text;

  ASSERT_TRUE(test::makeSignal(dir / "short.flac", "0.5*sin(2*PI*440*t)", 3.0, 44100, 2, "-c:a flac"));
  const CliRun tooShort = runCli(dir, "--yes --fit-to-music --transition black --music " +
                                          test::shellQuote(dir / "short.flac") + " " + folders);
  EXPECT_EQ(tooShort.status, 1);
  EXPECT_NE(tooShort.err.find("表示時間（0.5秒）がトランジションの時間（1秒）＋0.5秒より短いです."), std::string::npos)
      << tooShort.err;
  EXPECT_TRUE(platform::fileExists(dir / "out/VIDEO_TS/VTS_01_1.VOB")) << "the disc made before stays";
}

// Reads blocks from libdvdnav until the title ends or limit blocks; the
// program stream of the blocks read.
std::vector<uint8_t> readNavBlocks(dvdnav_t* nav, int limit, bool& reachedEnd, int& errors) {
  std::vector<uint8_t> stream;
  uint8_t block[DVD_VIDEO_LB_LEN];
  int32_t startTitle = 0, part = 0;
  dvdnav_current_title_info(nav, &startTitle, &part);
  for (int i = 0; i < 200000 && static_cast<int>(stream.size() / DVD_VIDEO_LB_LEN) < limit; ++i) {
    int event = 0, len = 0;
    if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK) {
      ++errors;
      break;
    }
    if (event == DVDNAV_BLOCK_OK || event == DVDNAV_NAV_PACKET) stream.insert(stream.end(), block, block + len);
    if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
    if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
    int32_t title = 0;
    if (event == DVDNAV_STOP ||
        (event == DVDNAV_CELL_CHANGE && dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK &&
         title != startTitle && !stream.empty())) {
      reachedEnd = true;
      break;
    }
  }
  return stream;
}

TEST(MusicDisc, LibdvdnavPlaysThroughAndAChapterJumpResumesTheMusicThere) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir dir;
  makeJob(dir);
  const CliRun run = runCli(dir, "--yes --seconds 4 --music " + test::shellQuote(dir / "song.flac") + " " +
                                     test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out/VIDEO_TS"));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string vob = dir / "out/VIDEO_TS/VTS_01_1.VOB";
  const int64_t shown = firstShownPts(vob);

  dvdnav_t* nav = nullptr;
  ASSERT_EQ(dvdnav_open(&nav, (dir / "out").c_str()), DVDNAV_STATUS_OK);
  bool end = false;
  int errors = 0;
  ASSERT_EQ(dvdnav_title_play(nav, 1), DVDNAV_STATUS_OK);
  const std::vector<uint8_t> all = readNavBlocks(nav, 1 << 30, end, errors);
  EXPECT_TRUE(end);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(all.size(), static_cast<std::size_t>(platform::fileSize(vob)));
  const test::DecodedAudio whole = test::decodeAc3(all, true);
  EXPECT_EQ(whole.errors, 0);
  EXPECT_EQ(whole.frames, 626);  // ceil(20.02 s / 32 ms)

  ASSERT_EQ(dvdnav_part_play(nav, 1, 3), DVDNAV_STATUS_OK);
  end = false;
  const std::vector<uint8_t> fromThree = readNavBlocks(nav, 400, end, errors);
  dvdnav_close(nav);
  const test::DecodedAudio jumped = test::decodeAc3(fromThree, true);
  ASSERT_GT(jumped.samples.size(), 0u);
  ASSERT_GT(jumped.samples[0].size(), static_cast<std::size_t>(kRate));
  // The first sound after the jump is presented at chapter 3's start and
  // holds chapter 3's tone.
  EXPECT_NEAR(static_cast<double>(jumped.firstPts - (shown + 2 * kChapterTicks)), 0.0, 2880.0);
  std::vector<int16_t> pcm;
  for (std::size_t i = 0; i < jumped.samples[0].size(); ++i) {
    for (int c = 0; c < 2; ++c) pcm.push_back(static_cast<int16_t>(std::lround(jumped.samples[c][i] * 32767.0f)));
  }
  const int64_t intoChapter = (shown + 2 * kChapterTicks - jumped.firstPts) * kRate / 90000;
  EXPECT_EQ(toneAt(pcm, std::max<int64_t>(intoChapter, 0) + kRate / 20), kTones[2]);
  EXPECT_EQ(toneAt(pcm, kRate / 2), kTones[2]);
}

// VLC, run as a user without privileges (it refuses root), plays the disc
// into a WAV file through its file audio output: the sound is there.
TEST(MusicDisc, VlcPlaysTheDiscWithSound) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  REQUIRE_TOOL("cvlc", "vlc-bin and vlc-plugin-base");
  std::string asUser;
  if (geteuid() == 0) {
    if (test::runShell("command -v runuser >/dev/null 2>&1 && id nobody >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "running as root without runuser or the user nobody: VLC cannot be run";
    }
    asUser = "runuser -u nobody -- ";
  }
  TempDir dir;
  chmod(dir.path().c_str(), 0755);
  makeJob(dir);
  const CliRun run = runCli(dir, "--yes --seconds 1 --music " + test::shellQuote(dir / "song.flac") + " " +
                                     test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out/VIDEO_TS"));
  ASSERT_EQ(run.status, 0) << run.err;
  test::runShell("chmod -R a+rX " + test::shellQuote(dir / "out"));
  test::makeFolders(dir / "vlc");
  chmod((dir / "vlc").c_str(), 0777);
  const std::string wav = dir / "vlc/out.wav";
  test::runShell(asUser + "env HOME=" + test::shellQuote(dir / "vlc") +
                   " timeout 60 cvlc -I dummy --no-video --aout afile --audiofile-wav --audiofile-file " +
                   test::shellQuote(wav) + " --play-and-exit " + test::shellQuote("dvd://" + dir / "out/VIDEO_TS") +
                   " vlc://quit >/dev/null 2>&1");
  ASSERT_TRUE(platform::fileExists(wav)) << "VLC wrote no audio";
  const std::vector<uint8_t> bytes = test::readFile(wav);
  ASSERT_GT(bytes.size(), 44u + 4u * kRate);
  // VLC's file output: a 44-byte header, then 16-bit (or float) samples.
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = 44; i + 1 < bytes.size(); i += 2, ++n) {
    const double v = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8) / 32768.0;
    sum += v * v;
  }
  EXPECT_GT(std::sqrt(sum / static_cast<double>(n)), 0.05) << bytes.size() << " bytes of WAV";
}

// A title per sub-folder: a sub-folder's own songs play under its title,
// the given music under the others, each from its start; the songs in a
// picture folder are never taken as pictures.
TEST(MusicDisc, EveryTitleStartsItsOwnMusicAfresh) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  REQUIRE_TOOL("ffprobe", "ffmpeg");
  TempDir dir;
  for (const char* folder : {"in/A", "in/B"}) {
    test::makeFolders(dir / folder);
    for (int i = 0; i < 2; ++i) {
      test::writeJpeg(dir / (std::string(folder) + "/" + std::to_string(i) + ".jpg"), test::makeRgb(320, 240, 50, 100, 150));
    }
  }
  ASSERT_TRUE(test::makeSignal(dir / "in/A/own song.m4a", test::toneSequence({500, 700}, 1.0), 2.0, 44100, 2, "-c:a aac"));
  ASSERT_TRUE(test::makeSignal(dir / "given.mp3", test::toneSequence({900, 1100}, 1.0), 2.0, 44100, 2,
                               "-c:a libmp3lame"));
  const CliRun run = runCli(dir, "--yes --seconds 2 --subfolders --title-per-subfolder --music " +
                                     test::shellQuote(dir / "given.mp3") + " " + test::shellQuote(dir / "in") + " " +
                                     test::shellQuote(dir / "out/VIDEO_TS"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("〔ﾀｲﾄﾙ数=2，静止画ﾌｧｲﾙ数=4，"), std::string::npos) << run.out;
  struct Title {
    const char* vob;
    std::vector<int> tones;  // at 0.5 s and 1.5 s
  };
  for (const Title& t : {Title{"VTS_01_1.VOB", {500, 700}}, Title{"VTS_02_1.VOB", {900, 1100}}}) {
    SCOPED_TRACE(t.vob);
    const std::string vob = dir / ("out/VIDEO_TS/" + std::string(t.vob));
    const std::string probe = dir / "probe.txt";
    ASSERT_EQ(test::runShell("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels "
                               "-of csv=p=0 " + test::shellQuote(vob) + " >" + test::shellQuote(probe)),
              0);
    EXPECT_EQ(test::readText(probe), "ac3,48000,2\n");
    const test::VobAudio audio = test::readVobAudio(vob);
    EXPECT_EQ(audio.errors, 0);
    EXPECT_NEAR(test::strongestFrequency(audio.pcm, kRate / 2, 4096, kRate), t.tones[0], 10);
    EXPECT_NEAR(test::strongestFrequency(audio.pcm, kRate * 3 / 2, 4096, kRate), t.tones[1], 10);
    // The song is 2 s, the title 4 s: silence after it, no fade.
    EXPECT_LT(test::rms(audio.pcm, kRate * 5 / 2, kRate), 0.001);
  }
}

// The disc-size check before a run counts the audio: the estimate grows by
// exactly the audio packs the run then writes, on either TV system.
TEST(MusicDisc, TheSizeEstimateCountsTheAudioPacksTheRunWrites) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir dir;
  makeJob(dir);
  for (const auto& [options, tv] : {std::pair{"", &kNtscSystem}, std::pair{"--tv pal", &kPalSystem}}) {
    SCOPED_TRACE(options);
    const CliRun run = runCli(dir, std::string("--yes --seconds 1.5 ") + options + " --music " +
                                       test::shellQuote(dir / "song.flac") + " " + test::shellQuote(dir / "in") + " " +
                                       test::shellQuote(dir / "out/VIDEO_TS"));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> vob = test::readFile(dir / "out/VIDEO_TS/VTS_01_1.VOB");
    int64_t audioPacks = 0;
    for (std::size_t at = 0; at + 2048 <= vob.size(); at += 2048) {
      const uint8_t* pes = vob.data() + at + 14 + (vob[at + 13] & 7);
      if (pes[3] == 0xBD && pes[9 + pes[8]] == 0x80) ++audioPacks;
    }
    TitlePlan plan;
    plan.titleSizes[plan.titleCount++] = 5;
    EXPECT_GT(audioPacks, 0);
    EXPECT_EQ(estimateDiscBytes(plan, 3, true, *tv) - estimateDiscBytes(plan, 3, false, *tv), audioPacks * 2048);
  }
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

// A song that goes missing after the check, while the run goes on, stops
// the run with its name (not a bare "audio track" failure).
class SwapSongUi : public ConversionUi {
 public:
  std::string input, output, song;
  JobSettings controls;
  std::vector<std::string> messages;
  NullProgressSink progress;
  void readFolderTexts(std::string& in, std::string& out) override {
    in = input;
    out = output;
  }
  void readControls(JobSettings& s) override {
    s.displayUnits = controls.displayUnits;
    s.musicPaths = controls.musicPaths;
  }
  void showMessage(const std::string& text, const char*, MessageIcon) override { messages.push_back(text); }
  bool askYesNo(const std::string&, const char*) override { return true; }
  void setWaitCursor(bool) override {}
  ProgressSink& openProgress(const std::string&) override {
    // The run has checked the music: now the song is replaced.
    test::writeFile(song, std::string());
    return progress;
  }
  void closeProgress() override {}
};

TEST(MusicDisc, ASongThatBreaksDuringTheRunIsNamed) {
  REQUIRE_TOOL("ffmpeg", "ffmpeg");
  TempDir dir;
  makeJob(dir);
  AppState app;
  app.programFolder = app.ownFolder = dir.path();
  setStartupDefaults(app.settings, dir.path());
  SwapSongUi ui;
  ui.input = dir / "in";
  ui.output = dir / "out/VIDEO_TS";
  ui.song = dir / "song.flac";
  ui.controls.displayUnits = 2;
  ui.controls.musicPaths = {ui.song};
  auto ws = std::make_unique<Workspace>();
  EXPECT_EQ(createDvdImage(app, *ws, ui), ConversionOutcome::Failed);
  ASSERT_EQ(ui.messages.size(), 1u);
  // What FFmpeg makes of the empty file decides which music message it is.
  const std::string& m = ui.messages[0];
  EXPECT_EQ(m.rfind("音楽ファイル", 0), 0u) << m;
  const std::string tail = "\nファイル名：" + ui.song;
  EXPECT_TRUE(m.size() > tail.size() && m.compare(m.size() - tail.size(), tail.size(), tail) == 0) << m;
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
      {"--fit-to-music", 2, "stillmux-cli: --fit-to-musicには--musicが必要です"},
      {"--music-loop", 2, "stillmux-cli: --music-loopには--musicが必要です"},
      {"--music", 2, "stillmux-cli: オプション--musicには値が必要です"},
      {"--music=", 2, "stillmux-cli: オプション--musicにはファイルかフォルダが必要です"},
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
