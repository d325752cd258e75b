// Background music: files of every common format decoded to 48 kHz stereo,
// played in order, faded, looped or followed by silence, and the files that
// cannot be played reported by name. The signals are made here with ffmpeg.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/music_source.h"
#include "job/input_list.h"
#include "job/music_plan.h"
#include "platform/platform.h"
#include "tests/audio_support.h"
#include "tests/test_support.h"

namespace smx {
namespace {

using test::TempDir;

constexpr int64_t kRate = kAudioSampleRate;

#define REQUIRE_FFMPEG() \
  if (!test::haveFfmpeg()) GTEST_SKIP() << "the ffmpeg program is missing (tools/install-deps installs it)"

std::string sine(int hz) { return "0.5*sin(2*PI*" + std::to_string(hz) + "*t)"; }

// Every format a user's music comes in, at rates and channel counts that
// need resampling and upmixing: each decodes to its length at 48 kHz (within
// what the format's own framing allows) and keeps its tone.
TEST(MusicDecoding, EveryCommonFormatGivesItsToneAt48kHzStereo) {
  REQUIRE_FFMPEG();
  struct Case {
    const char* name;
    const char* codec;
    int rate, channels, hz;
    int64_t slack;  // frames the length may differ by
  };
  const Case cases[] = {
      {"tone.mp3", "-c:a libmp3lame -b:a 128k", 44100, 2, 440, 1200},
      {"tone.m4a", "-c:a aac -b:a 128k", 44100, 2, 660, 1200},
      {"tone.flac", "-c:a flac", 96000, 2, 1000, 2},
      {"tone.ogg", "-c:a libvorbis -q:a 4", 22050, 1, 550, 2},
      {"tone.opus", "-c:a libopus -b:a 96k", 48000, 2, 880, 2},
      {"tone.wav", "-c:a pcm_s16le", 8000, 1, 300, 2},
      {"tone24.wav", "-c:a pcm_s24le", 48000, 2, 1200, 2},
      {"surround.flac", "-c:a flac", 48000, 6, 750, 2},  // 5.1, mixed down
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / c.name;
    ASSERT_TRUE(test::makeSignal(path, sine(c.hz), 2.0, c.rate, c.channels, c.codec));
    int64_t frames = 0;
    ASSERT_EQ(probeMusicFile(path, frames), kMusicOk);
    EXPECT_NEAR(static_cast<double>(frames), 2.0 * kRate, static_cast<double>(c.slack));

    MusicPcmSource source(MusicPlay{{path}, frames, -1, false});
    const std::vector<int16_t> pcm = test::readFrames(source, frames + kRate / 2);
    ASSERT_EQ(pcm.size(), static_cast<std::size_t>(frames + kRate / 2) * 2);
    for (int ch = 0; ch < 2; ++ch) {
      // The middle of the tone, both channels; the lossy codecs keep 0.5
      // amplitude within a few per cent (mono is spread at -3 dB).
      const double expected = (c.channels == 1 ? 0.5 * M_SQRT1_2 : 0.5) * M_SQRT1_2;
      EXPECT_NEAR(test::rms(pcm, kRate / 2, kRate, ch), expected, 0.03) << "channel " << ch;
      EXPECT_NEAR(test::strongestFrequency(pcm, kRate / 2, 4800, kRate, ch), c.hz, 3.0) << "channel " << ch;
    }
    // The source plays exactly the probed length, then silence.
    EXPECT_GT(test::rms(pcm, frames - 2400, 2400), 0.1);
    EXPECT_EQ(test::rms(pcm, frames, kRate / 2), 0.0);
  }
}

// Files as they come from music libraries: a cover picture beside the
// sound, and a stream whose sample rate changes midway (two MP3 files of
// other rates joined), which must keep its pitch after the change.
TEST(MusicDecoding, CoverPicturesAndRateChangesInsideAFile) {
  REQUIRE_FFMPEG();
  TempDir dir;
  ASSERT_TRUE(test::makeSignal(dir / "plain.mp3", sine(500), 1.0, 44100, 2, "-c:a libmp3lame -write_xing 0"));
  ASSERT_TRUE(test::makeSignal(dir / "other.mp3", sine(1500), 1.0, 32000, 2,
                               "-c:a libmp3lame -write_xing 0 -id3v2_version 0"));
  std::vector<uint8_t> joined = test::readFile(dir / "plain.mp3");
  const std::vector<uint8_t> second = test::readFile(dir / "other.mp3");
  joined.insert(joined.end(), second.begin(), second.end());
  test::writeFile(dir / "joined.mp3", joined);
  ASSERT_EQ(test::runShell("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=blue:s=64x64:d=1 -frames:v 1 " +
                             test::shellQuote(dir / "cover.png")),
            0);
  ASSERT_TRUE(test::makeSignal(dir / "plain.m4a", sine(500), 2.0, 44100, 2, "-c:a aac"));
  for (const char* withCover : {"cover.mp3", "cover.m4a"}) {
    const std::string from = dir / (std::string("plain") + std::strchr(withCover, '.'));
    ASSERT_EQ(test::runShell("ffmpeg -nostdin -loglevel error -y -i " + test::shellQuote(from) + " -i " +
                               test::shellQuote(dir / "cover.png") +
                               " -map 0 -map 1 -c copy -disposition:v attached_pic " + test::shellQuote(dir / withCover)),
              0)
        << withCover;
  }

  struct Case {
    const char* name;
    double seconds, slackSeconds;
    std::vector<std::pair<double, int>> tones;  // time, frequency
  };
  const Case cases[] = {
      {"joined.mp3", 2.0, 0.12, {{0.5, 500}, {1.6, 1500}}},
      {"cover.mp3", 1.0, 0.06, {{0.5, 500}}},
      {"cover.m4a", 2.0, 0.03, {{0.5, 500}, {1.5, 500}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t frames = 0;
    ASSERT_EQ(probeMusicFile(dir / c.name, frames), kMusicOk);
    EXPECT_NEAR(static_cast<double>(frames) / kRate, c.seconds, c.slackSeconds);
    MusicPcmSource source(MusicPlay{{dir / c.name}, frames, -1, false});
    const std::vector<int16_t> pcm = test::readFrames(source, frames);
    for (const auto& [at, hz] : c.tones) {
      EXPECT_NEAR(test::strongestFrequency(pcm, static_cast<int64_t>(at * kRate), 4096, kRate), hz, 5) << at << " s";
    }
  }
}

// Names are names of files, never of FFmpeg's protocols: a song called
// "crypto:tone.wav" or "pipe:0.wav" in the current folder plays (and never
// reads standard input).
TEST(MusicDecoding, NamesThatLookLikeProtocolsAreFiles) {
  REQUIRE_FFMPEG();
  TempDir dir;
  char previous[PATH_MAX];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  ASSERT_TRUE(test::makeSignal(dir / "tone.wav", sine(440), 0.5, 48000, 2, "-c:a pcm_s16le"));
  for (const char* name : {"crypto:tone.wav", "pipe:0.wav", "concat:tone.wav"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(std::rename((dir / "tone.wav").c_str(), (dir / name).c_str()), 0);
    int64_t frames = 0;
    EXPECT_EQ(probeMusicFile(name, frames), kMusicOk);
    EXPECT_EQ(frames, kRate / 2);
    ASSERT_EQ(std::rename((dir / name).c_str(), (dir / "tone.wav").c_str()), 0);
  }
  ASSERT_EQ(chdir(previous), 0);
}

// A folder's audio files are the music in the order of the picture lists
// (letters without regard to case, digits by code: "10" before "9"); other
// files and sub-folders are no music; explicit files play where given.
TEST(MusicCollection, FoldersGiveTheirAudioFilesSortedAndFilesStandForThemselves) {
  TempDir dir;
  test::makeFolders(dir / "songs/inner.mp3");
  for (const char* name : {"c.MP3", "a.flac", "B.wav", "10.ogg", "9.opus", "cover.jpg", "notes.txt", ".mp3"}) {
    test::writeFile(dir / "songs/" + name, std::string("x"));
  }
  test::writeFile(dir / "first.dat", std::string("x"));
  std::vector<std::string> files;
  std::string failed;
  ASSERT_EQ(collectMusicFiles({dir / "first.dat", dir / "songs"}, files, failed), kMusicOk);
  const std::vector<std::string> expected = {dir / "first.dat", dir / "songs/10.ogg", dir / "songs/9.opus",
                                             dir / "songs/a.flac", dir / "songs/B.wav", dir / "songs/c.MP3"};
  EXPECT_EQ(files, expected);

  files.clear();
  ASSERT_EQ(collectMusicFiles({dir / "songs/"}, files, failed), kMusicOk);
  EXPECT_EQ(files.front(), dir / "songs/10.ogg");

  for (const char* name : {"song.mp3", "x.M4A", "y.Opus", "z.aiff"}) EXPECT_TRUE(isAudioFileName(name)) << name;
  for (const char* name : {"photo.jpg", "pic.bmp", "mp3", ".mp3", "song.mp3.txt"}) {
    EXPECT_FALSE(isAudioFileName(name)) << name;
  }
}

TEST(MusicCollection, MissingPathsAndFoldersWithoutMusicNameThemselves) {
  TempDir dir;
  test::makeFolders(dir / "photos");
  test::writeFile(dir / "photos/a.jpg", std::string("x"));
  test::writeFile(dir / "ok.mp3", std::string("x"));
  struct Case {
    std::string path;
    int32_t result;
  };
  const Case cases[] = {
      {dir / "nothing-here", kMusicNotFound},
      {dir / "photos", kMusicFolderEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::vector<std::string> files;
    std::string failed;
    EXPECT_EQ(collectMusicFiles({dir / "ok.mp3", c.path, dir / "ok.mp3"}, files, failed), c.result);
    EXPECT_EQ(failed, c.path);
  }
}

// The files play one after another with nothing lost or added between them.
TEST(MusicPlayback, FilesPlayInOrderBackToBack) {
  REQUIRE_FFMPEG();
  TempDir dir;
  ASSERT_TRUE(test::makeSignal(dir / "1.flac", sine(500), 1.0, 44100, 2, "-c:a flac"));
  ASSERT_TRUE(test::makeSignal(dir / "2.wav", sine(1500), 0.5, 48000, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(test::makeSignal(dir / "3.opus", sine(900), 1.0, 24000, 2, "-c:a libopus"));
  std::vector<std::string> files;
  std::string failed;
  ASSERT_EQ(collectMusicFiles({dir.path()}, files, failed), kMusicOk);
  int64_t total = 0;
  ASSERT_EQ(checkMusicFiles(files, total, failed), kMusicOk);
  EXPECT_NEAR(static_cast<double>(total), 2.5 * kRate, 4);

  MusicPcmSource source(MusicPlay{files, total, -1, false});
  // Odd read sizes cross the file boundaries at every offset.
  const std::vector<int16_t> pcm = test::readFrames(source, 3 * kRate, 997);
  struct Window {
    double at;
    int hz;
  };
  for (const Window& w : {Window{0.1, 500}, Window{0.9, 500}, Window{1.05, 1500}, Window{1.4, 1500},
                          Window{1.55, 900}, Window{2.4, 900}}) {
    EXPECT_NEAR(test::strongestFrequency(pcm, static_cast<int64_t>(w.at * kRate), 2048, kRate), w.hz, 8)
        << "at " << w.at << " s";
  }
  EXPECT_EQ(test::rms(pcm, total, 3 * kRate - total), 0.0);
}

// What plays at the end of a title of known length, by the music's length
// and the loop switch.
TEST(MusicPlayback, TitleEndFadesCutMusicAndSilencesTheRest) {
  REQUIRE_FFMPEG();
  TempDir dir;
  ASSERT_TRUE(test::makeSignal(dir / "long.flac", sine(700), 10.0, 48000, 2, "-c:a flac"));
  ASSERT_TRUE(test::makeSignal(dir / "short.flac", sine(700), 2.5, 48000, 2, "-c:a flac"));
  struct Case {
    const char* what;
    const char* file;
    bool loop;
    double titleSeconds;
    bool fades;
    double silentFrom;  // seconds; the title's end when the music lasts
  };
  const Case cases[] = {
      {"longer music fades", "long.flac", false, 6.0, true, 6.0},
      {"a title shorter than the fade fades all through", "long.flac", false, 2.0, true, 2.0},
      {"shorter music is followed by silence", "short.flac", false, 6.0, false, 2.5},
      {"looped music fades at the cut", "short.flac", true, 6.0, true, 6.0},
      {"a loop ending with the title is not cut", "short.flac", true, 5.0, false, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int64_t musicFrames = 0;
    std::string failed;
    ASSERT_EQ(checkMusicFiles({dir / c.file}, musicFrames, failed), kMusicOk);
    const int64_t title = static_cast<int64_t>(c.titleSeconds * kRate);
    MusicPcmSource source(MusicPlay{{dir / c.file}, musicFrames, title, c.loop});
    EXPECT_EQ(source.fades(), c.fades);
    const std::vector<int16_t> pcm = test::readFrames(source, title + kRate, 1234);
    ASSERT_EQ(pcm.size(), static_cast<std::size_t>(title + kRate) * 2);

    const int64_t silentFrom = static_cast<int64_t>(c.silentFrom * kRate);
    EXPECT_EQ(test::rms(pcm, silentFrom, title + kRate - silentFrom), 0.0);
    const double full = 0.5 * M_SQRT1_2;
    if (c.fades) {
      // RMS in tenth-of-a-second steps over the fade: every step lower than
      // the one before, the first near full level, down to silence.
      const int64_t fade = std::min<int64_t>(kMusicFadeFrames, title);
      const int64_t step = kRate / 10;
      double previous = 1.0;
      for (int64_t at = title - fade; at + step <= title; at += step) {
        const double r = test::rms(pcm, at, step);
        EXPECT_LT(r, previous) << "at frame " << at;
        previous = r;
      }
      EXPECT_GT(test::rms(pcm, title - fade, step), full * 0.9);
      EXPECT_LT(test::rms(pcm, title - step, step), full * 0.04);
      EXPECT_EQ(pcm[static_cast<std::size_t>(title - 1) * 2], 0);
      if (fade < title) {
        EXPECT_NEAR(test::rms(pcm, title - fade - kRate / 2, kRate / 2), full, 0.01);
      }
    } else {
      // Unfaded to its very end.
      EXPECT_NEAR(test::rms(pcm, silentFrom - kRate / 2, kRate / 2), full, 0.01);
    }
  }
}

// With the loop switch the music starts again from its first file.
TEST(MusicPlayback, LoopStartsAgainFromTheFirstFile) {
  REQUIRE_FFMPEG();
  TempDir dir;
  ASSERT_TRUE(test::makeSignal(dir / "a.wav", sine(400), 0.75, 44100, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(test::makeSignal(dir / "b.wav", sine(1600), 0.5, 44100, 1, "-c:a pcm_s16le"));
  const std::vector<std::string> files = {dir / "a.wav", dir / "b.wav"};
  int64_t total = 0;
  std::string failed;
  ASSERT_EQ(checkMusicFiles(files, total, failed), kMusicOk);
  ASSERT_NEAR(static_cast<double>(total), 1.25 * kRate, 2);
  MusicPcmSource source(MusicPlay{files, total, -1, true});
  const std::vector<int16_t> pcm = test::readFrames(source, 4 * total + 100, 1500);
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE(cycle);
    const int64_t start = cycle * total;
    EXPECT_NEAR(test::strongestFrequency(pcm, start + kRate / 10, 2048, kRate), 400, 8);
    EXPECT_NEAR(test::strongestFrequency(pcm, start + kRate, 2048, kRate), 1600, 8);
    // Sound right up to each restart.
    EXPECT_GT(test::rms(pcm, start + total - 480, 480), 0.1);
  }
}

// A file that cannot be played is reported with what is wrong with it, by
// the check before a run and by the source during one.
TEST(MusicErrors, UnplayableFilesAreReportedByName) {
  REQUIRE_FFMPEG();
  TempDir dir;
  ASSERT_TRUE(test::makeSignal(dir / "good.flac", sine(440), 1.0, 44100, 2, "-c:a flac"));
  ASSERT_TRUE(test::makeSignal(dir / "long.flac", sine(440), 4.0, 44100, 2, "-c:a flac"));
  // A FLAC file whose frames are overwritten in the middle.
  std::vector<uint8_t> damaged = test::readFile(dir / "long.flac");
  ASSERT_GT(damaged.size(), 20000u);
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 4000; ++i) damaged[i] = static_cast<uint8_t>(i * 37);
  test::writeFile(dir / "damaged.flac", damaged);
  // A file cut off inside its header.
  std::vector<uint8_t> cut = test::readFile(dir / "good.flac");
  cut.resize(30);
  test::writeFile(dir / "cut.flac", cut);
  test::writeFile(dir / "text.mp3", std::string("These are not the sounds you are looking for.\n"));
  test::writeFile(dir / "empty.mp3", std::string());
  ASSERT_EQ(test::runShell("ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=64x64:d=1 -c:v mjpeg " +
                             test::shellQuote(dir / "video.mkv")),
            0);
  // A WAV file with a header and no sample: RIFF, fmt (PCM, 2 ch, 48 kHz,
  // 16 bit), and an empty data chunk.
  const uint8_t emptyWav[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                16, 0, 0, 0, 1, 0, 2, 0, 0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0,
                                'd', 'a', 't', 'a', 0, 0, 0, 0};
  test::writeFile(dir / "silent.wav", std::vector<uint8_t>(emptyWav, emptyWav + 44));
  struct Case {
    const char* name;
    int32_t result;
  };
  const Case cases[] = {
      {"missing.mp3", kMusicCannotOpen}, {"text.mp3", kMusicCannotOpen},  {"empty.mp3", kMusicCannotOpen},
      {"cut.flac", kMusicCannotOpen},    {"video.mkv", kMusicNoAudio},     {"damaged.flac", kMusicCannotDecode},
      {"silent.wav", kMusicNoSound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t total = -1;
    std::string failed;
    EXPECT_EQ(checkMusicFiles({dir / "good.flac", dir / c.name, dir / "good.flac"}, total, failed), c.result);
    EXPECT_EQ(failed, dir / c.name);

    // The source plays the good file, then fails on this one and stays failed.
    MusicFailure failure;
    MusicPcmSource source(MusicPlay{{dir / "good.flac", dir / c.name}, -1, -1, false, &failure});
    std::vector<int16_t> buffer(static_cast<std::size_t>(kRate) * 4);
    int32_t r = 0;
    int64_t given = 0;
    for (int i = 0; i < 40 && r >= 0; ++i) {
      r = source.read(buffer.data(), static_cast<int32_t>(kRate / 10));
      if (r > 0) given += r;
    }
    if (c.result == kMusicNoSound) {
      // Nothing to decode is no failure while playing: silence follows.
      EXPECT_GT(r, 0);
      continue;
    }
    EXPECT_EQ(r, -c.result);
    EXPECT_GE(given, kRate - kRate / 10);
    EXPECT_EQ(source.error(), c.result);
    EXPECT_EQ(source.errorPath(), dir / c.name);
    EXPECT_EQ(failure.result, c.result);
    EXPECT_EQ(failure.path, dir / c.name);
    EXPECT_EQ(source.read(buffer.data(), 100), -c.result);
  }
}

// Which music each title plays: the given music under every title, or with
// a title per sub-folder the sub-folder's own audio files where it has any.
TEST(MusicPlanning, SubFolderMusicBelongsToItsTitlesAndTheGivenMusicToTheRest) {
  REQUIRE_FFMPEG();
  TempDir dir;
  const std::string in = dir / "in/";
  // A: 100 pictures (two titles) and two songs; B: one picture, no music;
  // the input folder itself: one picture and a song that is not given.
  test::makeFolders(in + "A");
  test::makeFolders(in + "B");
  for (int i = 0; i < 100; ++i) test::writeFile(in + "A/" + std::to_string(1000 + i) + ".jpg", std::string("x"));
  test::writeFile(in + "B/b.jpg", std::string("x"));
  test::writeFile(in + "top.jpg", std::string("x"));
  ASSERT_TRUE(test::makeSignal(in + "A/2.wav", sine(300), 1.0, 48000, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(test::makeSignal(in + "A/1.flac", sine(300), 2.0, 44100, 2, "-c:a flac"));
  ASSERT_TRUE(test::makeSignal(in + "own.wav", sine(300), 7.0, 48000, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(test::makeSignal(dir / "given.wav", sine(300), 5.0, 48000, 2, "-c:a pcm_s16le"));

  struct Case {
    const char* what;
    bool perFolder;
    std::vector<std::vector<std::string>> files;  // per title
    std::vector<double> seconds;
  };
  const std::vector<std::string> a = {in + "A/1.flac", in + "A/2.wav"};
  const std::vector<std::string> g = {dir / "given.wav"};
  const Case cases[] = {
      {"one sequence: the given music under every title", false, {g, g}, {5, 5}},
      {"a title per sub-folder", true, {a, a, g, g}, {3, 3, 5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobSettings s;
    s.subFolders = 1;
    s.titlePerSubFolder = c.perFolder ? 1 : 0;
    TitlePlan plan;
    InputScanTables tables;
    ASSERT_EQ(buildInputLists(s, in, dir / "files.lst", dir / "dirs.lst", plan, tables), 102);
    ASSERT_EQ(static_cast<std::size_t>(plan.titleCount), c.files.size());
    MusicPlan music;
    std::string failed;
    ASSERT_EQ(planMusic({dir / "given.wav"}, c.perFolder, in, plan, dir / "files.lst", music, failed), kMusicOk);
    ASSERT_EQ(music.titles.size(), c.files.size());
    for (std::size_t t = 0; t < c.files.size(); ++t) {
      EXPECT_EQ(music.titles[t].files, c.files[t]) << "title " << t;
      EXPECT_NEAR(static_cast<double>(music.titles[t].frames), c.seconds[t] * kRate, 2) << "title " << t;
    }
    // By the folder of a title's first picture, however the titles are cut.
    struct Start {
      std::string picture;
      const std::vector<std::string>& files;
    };
    for (const Start& p : {Start{in + "A/1050.jpg", c.perFolder ? a : g}, Start{in + "B/b.jpg", g},
                           Start{in + "top.jpg", g}, Start{dir / "elsewhere/x.jpg", g}}) {
      EXPECT_EQ(musicOfTitle(music, p.picture).files, p.files) << p.picture;
    }
  }

  // A damaged song of a sub-folder is reported like a given one.
  test::writeFile(in + "B/bad.mp3", std::string("not a song"));
  JobSettings s;
  s.subFolders = 1;
  s.titlePerSubFolder = 1;
  TitlePlan plan;
  InputScanTables tables;
  ASSERT_EQ(buildInputLists(s, in, dir / "files.lst", dir / "dirs.lst", plan, tables), 102);
  MusicPlan music;
  std::string failed;
  EXPECT_EQ(planMusic({dir / "given.wav"}, true, in, plan, dir / "files.lst", music, failed), kMusicCannotOpen);
  EXPECT_EQ(failed, in + "B/bad.mp3");
  failed.clear();
  EXPECT_EQ(planMusic({dir / "nothing.wav"}, true, in, plan, dir / "files.lst", music, failed), kMusicNotFound);
  EXPECT_EQ(failed, dir / "nothing.wav");
}

// A title's length for its fade, on its TV system's clock: NTSC VOBUs last
// 0.5005 s, PAL VOBUs alternate 13 and 12 frames (0.52 s, 0.48 s).
TEST(MusicPlanning, TitleLengthOnEachTvSystemsClock) {
  struct Case {
    int pictures, units;
    const TvSystem& tv;
    int64_t frames;
  };
  const Case cases[] = {
      {1, 1, kNtscSystem, 24024},           {1, 1, kPalSystem, 24960},
      {1, 2, kPalSystem, 48000},            {3, 3, kPalSystem, 9 * 24000 + 960},
      {5, 8, kNtscSystem, 40 * 24024},      {99, 120, kPalSystem, 99 * 60 * kRate},
      {99, 120, kNtscSystem, 99 * 120 * 24024},
  };
  for (const Case& c : cases) {
    TitlePlan plan;
    plan.titleSizes[plan.titleCount++] = 7;
    plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(c.pictures);
    EXPECT_EQ(titleAudioFrames(plan, 1, c.units, c.tv), c.frames) << c.pictures << " x " << c.units << " at " << c.tv.framesPerSecond;
  }
}

TEST(MusicPlanning, FittedDisplayTimeIsTheMusicOverThePicturesToTheHalfSecond) {
  struct Case {
    std::vector<int> pictures;    // per title
    std::vector<int64_t> frames;  // music per title
    int32_t units;
  };
  const Case cases[] = {
      {{5}, {30 * kRate}, 12},                         // 6.0 s
      {{5}, {30 * kRate + kRate}, 12},                 // 6.2 s
      {{5}, {31 * kRate + kRate / 4}, 13},             // 6.25 s: halves go up
      {{5}, {31 * kRate + kRate / 4 - 1}, 12},         // just below
      {{7}, {kRate / 10}, 1},                          // at least 0.5 s
      {{1}, {3600 * kRate}, 120},                      // at most 60 s
      {{99, 1}, {99 * kRate, 99 * kRate}, 4},          // each title's own music counts: 198 s / 100
      {{3}, {0}, 0},                                   // no music: nothing to fit
  };
  for (const Case& c : cases) {
    TitlePlan plan;
    MusicPlan music;
    for (std::size_t t = 0; t < c.pictures.size(); ++t) {
      plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(c.pictures[t]);
      music.titles.push_back(TitleMusic{{"x"}, c.frames[t]});
    }
    EXPECT_EQ(fitDisplayUnits(music, plan), c.units) << c.frames[0] << " frames over " << c.pictures[0];
  }
}

}  // namespace
}  // namespace smx
