// Golden output: fixed jobs whose files must keep their exact bytes through
// every speed-up. A change that is meant to alter the output updates these
// hashes in the same commit, with the reason.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "job/conversion.h"
#include "platform/platform.h"
#include "tests/audio_support.h"
#include "tests/pstd_check.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// The SHA-256 of a file in lower-case hex; "" when it cannot be read.
std::string sha256(const std::string& path) {
  const std::vector<uint8_t> bytes = test::readFile(path);
  if (bytes.empty() && !platform::fileExists(path)) return "";
  std::unique_ptr<AVSHA, decltype(&av_free)> sha(av_sha_alloc(), &av_free);
  if (!sha || av_sha_init(sha.get(), 256) < 0) return "";
  av_sha_update(sha.get(), bytes.data(), bytes.size());
  uint8_t digest[32];
  av_sha_final(sha.get(), digest);
  char hex[65];
  for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}


std::map<std::string, std::string> runJob(const test::TempDir& dir, const JobSettings& controls, bool debug = false,
                                          int workers = 0) {
  AppState app;
  app.workers = workers;
  app.programFolder = dir.path();
  app.ownFolder = dir.path();
  app.debugMode = debug;
  setStartupDefaults(app.settings, dir.path());
  test::SilentUi ui;
  ui.input = dir / "in";
  ui.output = dir / "out";
  ui.controls = controls;
  auto ws = std::make_unique<Workspace>();
  EXPECT_EQ(createDvdImage(app, *ws, ui), ConversionOutcome::Succeeded)
      << (ui.messages.empty() ? "" : ui.messages.back().text);
  std::map<std::string, std::string> hashes;
  platform::forEachEntry(dir / "out", [&](const platform::FolderEntry& e) {
    hashes[e.name] = sha256(dir / ("out/" + std::string(e.name)));
    return true;
  });
  if (debug) {
    // The log names the pictures by their full paths: hash it with the
    // temporary folder's name taken out.
    std::string log = test::readText(dir / "DEBUG.TXT");
    for (std::size_t at; (at = log.find(dir.path())) != std::string::npos;) log.replace(at, dir.path().size(), "/");
    test::writeFile(dir / "DEBUG.plain", log);
    hashes["DEBUG.TXT"] = sha256(dir / "DEBUG.plain");
  }
  return hashes;
}

void print(const std::map<std::string, std::string>& h) {
  for (const auto& [name, hash] : h) std::printf("      {\"%s\", \"%s\"},\n", name.c_str(), hash.c_str());
}

// 4:3, soft tendency, colour corrections, 1.5 s a picture, a title per
// sub-folder (two titles), a noisy picture among natural ones, BMP and JPEG.
TEST(Golden, TwoTitlesSoftWithCorrections) {
  test::TempDir dir;
  test::makeFolders(dir / "in/A");
  test::makeFolders(dir / "in/B");
  test::writeFile(dir / "in/A/1.bmp", test::bmp24(test::makeNaturalPicture(1024, 768, 1)));
  test::writeFile(dir / "in/A/2.bmp", test::bmp24(test::makeNoisePicture(720, 480, 2)));
  test::writeJpeg(dir / "in/B/3.jpg", test::makeNaturalPicture(1600, 900, 3), 90);
  test::writeFile(dir / "in/B/4.bmp", test::bmp24(test::makeRgb(300, 400, 40, 90, 160)));
  JobSettings c;
  c.subFolders = 1;
  c.titlePerSubFolder = 1;
  c.tendency = Tendency::Soft;
  c.displayUnits = 3;
  c.brightness = 5;
  c.contrast = -3;
  c.saturation = 7;
  const std::map<std::string, std::string> expected = {
#include "golden_two_titles.inc"
  };
  // The same bytes whatever the number of workers.
  for (int workers : {1, 2, 8}) {
    const auto h = runJob(dir, c, true, workers);
    if (h != expected) print(h);
    EXPECT_EQ(h, expected) << workers << " workers";
  }
}

// 16:9, sharp, no overscan, half a second a picture, the strict macroblock
// limit, middle quality, endless playback.
TEST(Golden, WideStrictEndless) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeJpeg(dir / "in/a.jpg", test::makeNaturalPicture(1920, 1080, 4), 92);
  test::writeFile(dir / "in/b.bmp", test::bmp24(test::makeNoisePicture(640, 360, 5)));
  test::writeJpeg(dir / "in/c.jpg", test::makeNaturalPicture(800, 1200, 6), 85, 6);
  JobSettings c;
  c.aspect = Aspect::Wide;
  setOverscan(c, 0);
  c.displayUnits = 1;
  c.strictMacroblockLimit = 1;
  c.quality = Quality::Middle;
  c.endless = 1;
  const auto h = runJob(dir, c);
  const std::map<std::string, std::string> expected = {
#include "golden_wide.inc"
  };
  if (h != expected) print(h);
  EXPECT_EQ(h, expected);
}

// Large pictures that are pre-shrunk before resampling: a 3000 x 2000 JPEG
// (pre-shrunk in both directions after padding) and a portrait BMP.
TEST(Golden, LargePicturesArePreShrunk) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeJpeg(dir / "in/a.jpg", test::makeNaturalPicture(3000, 2000, 7), 90);
  test::writeFile(dir / "in/b.bmp", test::bmp24(test::makeNaturalPicture(1700, 2399, 8)));
  JobSettings c;
  c.displayUnits = 2;
  const auto h = runJob(dir, c);
  const std::map<std::string, std::string> expected = {
#include "golden_large.inc"
  };
  if (h != expected) print(h);
  EXPECT_EQ(h, expected);
}

// The player-safe disc: every region, studio range after the corrections,
// progressive frames and the silent AC-3 track; the same bytes whatever the
// number of workers. The AC-3 frames are libavcodec's: another version of its
// encoder may change the VOB's hash, and the audio tests then judge it. The
// packs are paced by the decoder's buffer model (time stamps 240 ms after
// the SCRs, padding packs in place of the encoder's near-intra pictures,
// 5 % of the video buffer kept free, pictures no larger than that leaves),
// which also moves the sectors the information file records; the NAV packs
// give the pictures' exact times, and the sound is presented ahead by the
// AC-3 encoder's priming so that it starts with the first picture.
TEST(Golden, PlayerSafeWithCorrections) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeJpeg(dir / "in/a.jpg", test::makeNaturalPicture(1024, 768, 9), 90);
  test::writeFile(dir / "in/b.bmp", test::bmp24(test::makeNoisePicture(400, 300, 10)));
  JobSettings c;
  c.playerSafe = 1;
  c.displayUnits = 3;
  c.brightness = -4;
  c.contrast = 6;
  c.saturation = -5;
  const std::map<std::string, std::string> expected = {
#include "golden_player_safe.inc"
  };
  for (int workers : {1, 8}) {
    const auto h = runJob(dir, c, false, workers);
    if (h != expected) print(h);
    EXPECT_EQ(h, expected) << workers << " workers";
  }
  const test::PstdReport buffer = test::checkPstd({dir / "out/VTS_01_1.VOB"});
  EXPECT_TRUE(buffer.ok()) << buffer.summary();
}

// PAL discs: VOBUs of 13 and 12 frames, 1.5 s a picture, so that the second
// picture's cell starts on an odd VOBU; the default disc and the paced
// player-safe one (its packs spread by the general clock of VOBUs of two
// lengths, padding packs to the 25 Hz least bits, the silent track, the
// exact NAV times, 5 % of the video buffer free).
TEST(Golden, PalDefaultAndPlayerSafe) {
  struct Case {
    const char* what;
    bool playerSafe;
    std::map<std::string, std::string> expected;
  } cases[] = {
      {"default",
       false,
       {
#include "golden_pal.inc"
       }},
      {"player-safe",
       true,
       {
#include "golden_pal_player_safe.inc"
       }},
  };
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeJpeg(dir / "in/a.jpg", test::makeNaturalPicture(900, 700, 11), 90);
  test::writeFile(dir / "in/b.bmp", test::bmp24(test::makeNoisePicture(500, 400, 12)));
  for (const Case& c : cases) {
    JobSettings s;
    s.tvSystem = TvStandard::Pal;
    s.playerSafe = c.playerSafe;
    s.displayUnits = 3;
    for (int workers : {1, 8}) {
      const auto h = runJob(dir, s, false, workers);
      if (h != c.expected) print(h);
      EXPECT_EQ(h, c.expected) << c.what << ", " << workers << " workers";
    }
  }
}


// Music and menus: three titles, each starting the looped song afresh with
// its fade, and their menus. The titles' sound is encoded on threads of its
// own ahead of the multiplexer; the bytes are the same whatever the number
// of workers. The AC-3 frames are libavcodec's (see the player-safe disc).
TEST(Golden, MusicAndMenusThreeTitles) {
  test::TempDir dir;
  const char* folders[] = {"A", "B", "C"};
  int variant = 20;
  for (const char* f : folders) {
    test::makeFolders(dir / (std::string("in/") + f));
    for (int k = 0; k < 2; ++k) {
      test::writeJpeg(dir / (std::string("in/") + f + "/" + std::to_string(k) + ".jpg"),
                      test::makeNaturalPicture(800, 600, variant++), 90);
    }
  }
  ASSERT_TRUE(test::makeSignal(dir / "song.wav", "0.3*sin(2*PI*440*t)*sin(2*PI*0.5*t)", 2.5, 48000, 2,
                               "-c:a pcm_s16le"));
  JobSettings c;
  c.subFolders = 1;
  c.titlePerSubFolder = 1;
  c.displayUnits = 3;
  c.menu = true;
  c.musicPaths = {dir / "song.wav"};
  c.musicLoop = true;
  const std::map<std::string, std::string> expected = {
#include "golden_music_menus.inc"
  };
  for (int workers : {1, 2, 8}) {
    const auto h = runJob(dir, c, false, workers);
    if (h != expected) print(h);
    EXPECT_EQ(h, expected) << workers << " workers";
  }
}

}  // namespace
}  // namespace smx
