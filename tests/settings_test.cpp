// The settings record, the dialog's control mapping and the settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "job/job_settings.h"
#include "job/settings_file.h"
#include "job/settings_ini.h"
#include "job/settings_table.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {

TEST(JobSettings, RepairReplacesEveryOutOfDomainValue) {
  JobSettings s;
  s.quality = static_cast<Quality>(7); s.tendency = static_cast<Tendency>(3); s.aspect = static_cast<Aspect>(4);
  s.displayUnits = 121; s.overscanLines = 51; s.overscanPixels = 999;
  s.brightness = 33; s.contrast = -33; s.saturation = 100; s.burnSpeed = 65;
  s.inputFolderText = "kept";
  repairForDisplay(s);
  EXPECT_EQ(s.burnSpeed, 0);
  EXPECT_EQ(s.quality, Quality::High);
  EXPECT_EQ(s.tendency, Tendency::Sharp); EXPECT_EQ(s.aspect, Aspect::Standard); EXPECT_EQ(s.displayUnits, 4);
  EXPECT_EQ(s.overscanLines, 20); EXPECT_EQ(s.overscanPixels, 999);  // not repaired here
  EXPECT_EQ(s.brightness, 0); EXPECT_EQ(s.contrast, 0); EXPECT_EQ(s.saturation, 0);
  EXPECT_EQ(s.inputFolderText, "kept");
  s.displayUnits = 0;
  s.aspect = Aspect::Wide;
  repairForDisplay(s);
  EXPECT_EQ(s.displayUnits, 4);
  EXPECT_EQ(s.aspect, Aspect::Wide);
}

JobSettings sample() {
  JobSettings s;
  s.subFolders = 1; s.titlePerSubFolder = 1; s.quality = Quality::Middle; s.tendency = Tendency::Soft; s.aspect = Aspect::Wide;
  s.displayUnits = 120; s.overscanLines = 21; s.overscanPixels = 31; s.strictMacroblockLimit = 1;
  s.endless = 1; s.brightness = -32; s.contrast = 32; s.saturation = -7;
  s.inputFolder = "/home/u/写真/";
  s.inputFolderText = "/home/u/写真";
  s.outputFolder = "";
  s.outputFolderText = "/media/dvd/VIDEO_TS";
  return s;
}

void expectSame(const JobSettings& a, const JobSettings& b) {
  EXPECT_EQ(a.subFolders, b.subFolders); EXPECT_EQ(a.titlePerSubFolder, b.titlePerSubFolder);
  EXPECT_EQ(a.quality, b.quality); EXPECT_EQ(a.tendency, b.tendency); EXPECT_EQ(a.aspect, b.aspect);
  EXPECT_EQ(a.displayUnits, b.displayUnits); EXPECT_EQ(a.overscanLines, b.overscanLines);
  EXPECT_EQ(a.overscanPixels, b.overscanPixels); EXPECT_EQ(a.strictMacroblockLimit, b.strictMacroblockLimit);
  EXPECT_EQ(a.endless, b.endless); EXPECT_EQ(a.brightness, b.brightness); EXPECT_EQ(a.contrast, b.contrast);
  EXPECT_EQ(a.saturation, b.saturation); EXPECT_EQ(a.inputFolder, b.inputFolder);
  EXPECT_EQ(a.inputFolderText, b.inputFolderText); EXPECT_EQ(a.outputFolder, b.outputFolder);
  EXPECT_EQ(a.outputFolderText, b.outputFolderText);
}

// The choices a user makes in the dialog and in stillmux.ini, without the
// folder fields (typed texts, music and image paths) and the derived
// overscanPixels.
void expectSameChoices(const JobSettings& a, const JobSettings& b) {
  EXPECT_EQ(a.subFolders, b.subFolders); EXPECT_EQ(a.titlePerSubFolder, b.titlePerSubFolder);
  EXPECT_EQ(a.quality, b.quality); EXPECT_EQ(a.tendency, b.tendency); EXPECT_EQ(a.aspect, b.aspect);
  EXPECT_EQ(a.displayUnits, b.displayUnits); EXPECT_EQ(a.overscanLines, b.overscanLines);
  EXPECT_EQ(a.strictMacroblockLimit, b.strictMacroblockLimit); EXPECT_EQ(a.endless, b.endless);
  EXPECT_EQ(a.brightness, b.brightness); EXPECT_EQ(a.contrast, b.contrast); EXPECT_EQ(a.saturation, b.saturation);
  EXPECT_EQ(a.playerSafe, b.playerSafe); EXPECT_EQ(a.tvSystem, b.tvSystem); EXPECT_EQ(a.musicLoop, b.musicLoop);
  EXPECT_EQ(a.fitToMusic, b.fitToMusic); EXPECT_EQ(a.makeIso, b.makeIso); EXPECT_EQ(a.isoOnly, b.isoOnly);
  EXPECT_EQ(a.allFormats, b.allFormats); EXPECT_EQ(a.skipBad, b.skipBad); EXPECT_EQ(a.menu, b.menu);
  EXPECT_EQ(a.burn, b.burn); EXPECT_EQ(a.burnSpeed, b.burnSpeed); EXPECT_EQ(a.burnSimulate, b.burnSimulate);
  EXPECT_EQ(a.eject, b.eject);
}

// Every choice set away from its start-up value, the ini settings on.
JobSettings everythingChanged() {
  JobSettings s = sample();
  s.playerSafe = 1; s.tvSystem = TvStandard::Pal; s.musicLoop = 1; s.fitToMusic = 1; s.makeIso = 1; s.isoOnly = 1;
  s.allFormats = 1; s.skipBad = 1; s.menu = 1; s.menuLanguage = "de";
  s.burn = true; s.burnSpeed = 8; s.burnSimulate = true; s.eject = true;
  s.burnDrive = "/dev/sr1";
  s.musicPaths = {"/m/a.mp3"};
  s.isoPath = "/media/out.iso";
  return s;
}

// A first start: the texts name the folders beside the program, nothing is
// normalised yet, every value is one the dialog can show as it is, every
// stillmux.ini setting is off, and the record survives the settings file.
TEST(JobSettings, StartupDefaultsAreShownAsTheyAreAndSurviveTheSettingsFile) {
  test::TempDir dir;
  JobSettings s = everythingChanged();
  setStartupDefaults(s, dir.path());
  EXPECT_EQ(s.inputFolderText, dir.path() + "INPUT/");
  EXPECT_EQ(s.outputFolderText, dir.path() + "VIDEO_TS/");
  EXPECT_TRUE(s.inputFolder.empty() && s.outputFolder.empty());
  EXPECT_TRUE(s.musicPaths.empty() && s.isoPath.empty());

  JobSettings shown = s;
  repairForDisplay(shown);
  expectSame(shown, s);
  expectSameChoices(shown, s);
  EXPECT_EQ(s.overscanPixels, (3 * s.overscanLines) / 2);  // as setOverscan derives it

  // Every ini setting off: a job that leaves them so gives the same disc.
  for (const bool v : {s.playerSafe, s.musicLoop, s.fitToMusic, s.makeIso, s.isoOnly, s.allFormats, s.skipBad, s.menu}) {
    EXPECT_FALSE(v);
  }
  EXPECT_EQ(s.menuLanguage, "");
  EXPECT_EQ(s.tvSystem, TvStandard::Ntsc);

  const std::string dat = dir / "stillmux.DAT";
  const std::string ini = iniPathFor(dat);
  saveSettings(s, dat, dir.path());
  ASSERT_TRUE(saveIniSettings(s, ini, IniKeep{}));
  JobSettings back = everythingChanged();
  IniKeep keep;
  loadSettings(back, dat);
  loadIniSettings(back, ini, keep);
  expectSame(back, s);
  expectSameChoices(back, s);
}

// The defaults button gives the choices of a first start whatever was set
// before, and leaves what the user typed or picked as a path.
TEST(JobSettings, DefaultsButtonGivesTheStartupChoicesAndKeepsThePaths) {
  JobSettings fresh;
  setStartupDefaults(fresh, "/opt/stillmux/");
  const JobSettings before[] = {everythingChanged(), fresh, sample()};
  for (const JobSettings& b : before) {
    JobSettings s = b;
    s.outputFolder = "/x/";
    setDialogDefaults(s);
    expectSameChoices(s, fresh);
    EXPECT_EQ(s.overscanPixels, b.overscanPixels);  // set again when the controls are read
    EXPECT_EQ(s.inputFolder, b.inputFolder);
    EXPECT_EQ(s.inputFolderText, b.inputFolderText);
    EXPECT_EQ(s.outputFolder, "/x/");
    EXPECT_EQ(s.outputFolderText, b.outputFolderText);
    EXPECT_EQ(s.musicPaths, b.musicPaths);
    EXPECT_EQ(s.isoPath, b.isoPath);
  }
}

// The side margin is half as much again as the lines, rounded down, at both
// ends of the range and between.
TEST(JobSettings, OverscanPixelsFollowTheLines) {
  JobSettings s;
  for (auto [lines, pixels] : {std::pair{0, 0}, {1, 1}, {3, 4}, {20, 30}, {21, 31}, {50, 75}}) {
    setOverscan(s, lines);
    EXPECT_EQ(s.overscanLines, lines);
    EXPECT_EQ(s.overscanPixels, pixels);
  }
}

int32_t le32At(const std::vector<uint8_t>& f, std::size_t at) {
  return static_cast<int32_t>(f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24);
}

TEST(SettingsFile, RoundTripAndLayout) {
  test::TempDir dir;
  const std::string path = dir / "stillmux.DAT";
  const JobSettings s = sample();
  saveSettings(s, path, dir.path());
  const std::vector<uint8_t> f = test::readFile(path);
  ASSERT_EQ(f.size(), 1119u);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 15), "STILLMUX0120HST");
  const int32_t expected[13] = {1, 1, 1, 0, 3, 120, 21, 31, 1, 1, -32, 32, -7};
  for (int i = 0; i < 13; ++i) EXPECT_EQ(le32At(f, 23 + 4 * static_cast<std::size_t>(i)), expected[i]) << i;
  for (std::size_t i = 15; i < 23; ++i) EXPECT_EQ(f[i], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[75])), s.inputFolder);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[335])), s.inputFolderText);
  EXPECT_EQ(f[595], 0);  // the empty normalised output folder
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[855])), s.outputFolderText);
  EXPECT_EQ(le32At(f, 1115), 0);

  JobSettings back;
  setStartupDefaults(back, dir.path());
  loadSettings(back, path);
  expectSame(back, s);
  EXPECT_TRUE(platform::fileExists(path));
}

TEST(SettingsFile, RejectedFilesAreDeletedAndLeaveDefaults) {
  test::TempDir dir;
  const std::string path = dir / "stillmux.DAT";
  saveSettings(sample(), path, dir.path());
  std::vector<uint8_t> good = test::readFile(path);

  std::vector<uint8_t> otherVersion = good;
  std::memcpy(otherVersion.data(), "STILLMUX0110HST", 15);
  const std::vector<uint8_t> magicOnly(good.begin(), good.begin() + 15);
  const std::vector<uint8_t> tooShortForMagic(good.begin(), good.begin() + 10);
  for (const auto& bytes : {otherVersion, magicOnly, tooShortForMagic}) {
    test::writeFile(path, bytes);
    JobSettings s, defaults;
    setStartupDefaults(s, "/p/");
    setStartupDefaults(defaults, "/p/");
    loadSettings(s, path);
    expectSame(s, defaults);
    EXPECT_FALSE(platform::fileExists(path));
  }

  // A file cut inside the record keeps the fields it covers, then is deleted.
  test::writeFile(path, std::vector<uint8_t>(good.begin(), good.begin() + 43));
  JobSettings s;
  setStartupDefaults(s, "/p/");
  loadSettings(s, path);
  EXPECT_EQ(s.subFolders, 1);
  EXPECT_EQ(s.aspect, Aspect::Wide);  // record bytes 24..27 are the last the 28 bytes read cover
  EXPECT_EQ(s.displayUnits, 4);       // not reached
  EXPECT_EQ(s.inputFolderText, "/p/INPUT/");
  EXPECT_FALSE(platform::fileExists(path));
}

TEST(SettingsFile, OutOfRangeValuesLoadAndRepairOnDisplay) {
  test::TempDir dir;
  const std::string path = dir / "s.DAT";
  JobSettings s = sample();
  s.quality = static_cast<Quality>(7);
  s.outputFolderText = "";
  saveSettings(s, path, dir.path());
  JobSettings back;
  loadSettings(back, path);
  EXPECT_EQ(static_cast<int32_t>(back.quality), 7);
  EXPECT_EQ(back.outputFolderText, "");
  repairForDisplay(back);
  saveSettings(back, path, dir.path());
  EXPECT_EQ(le32At(test::readFile(path), 31), 2);
}

// A flag of the settings file is on for 1 only: any other number, which
// the dialog would show unchecked, loads as off.
TEST(SettingsFile, FlagsAreOnForOneOnly) {
  test::TempDir dir;
  const std::string path = dir / "s.DAT";
  saveSettings(sample(), path, dir.path());
  std::vector<uint8_t> f = test::readFile(path);
  auto setLe32 = [&f](std::size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) f[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  // subFolders, titlePerSubFolder, strictMacroblockLimit, endless: fields 0, 1, 8, 9.
  for (const auto& [value, on] : {std::pair{1, true}, {0, false}, {2, false}, {-1, false}}) {
    for (const std::size_t field : {0u, 1u, 8u, 9u}) setLe32(23 + 4 * field, value);
    test::writeFile(path, f);
    JobSettings s;
    loadSettings(s, path);
    EXPECT_EQ(s.subFolders, on) << value;
    EXPECT_EQ(s.titlePerSubFolder, on) << value;
    EXPECT_EQ(s.strictMacroblockLimit, on) << value;
    EXPECT_EQ(s.endless, on) << value;
  }
}

TEST(SettingsFile, PathsTooLongForTheirFieldAreNeverCut) {
  test::TempDir dir;
  const std::string path = dir / "s.DAT";
  JobSettings s = sample();
  s.inputFolderText = "/" + std::string(300, 'a');
  saveSettings(s, path, dir.path());
  JobSettings back;
  loadSettings(back, path);
  EXPECT_EQ(back.inputFolderText, dir.path() + "INPUT/");  // the field's default, not a cut path
  EXPECT_EQ(back.outputFolderText, s.outputFolderText);

  // A field without a terminator in its 260 bytes keeps the value it had.
  std::vector<uint8_t> f = test::readFile(path);
  std::memset(&f[855], 'x', 260);
  test::writeFile(path, f);
  JobSettings again;
  again.outputFolderText = "/before/";
  loadSettings(again, path);
  EXPECT_EQ(again.outputFolderText, "/before/");
}

// stillmux.ini: every setting round-trips, bad values keep the old ones, and
// what this build does not know is written back as it was.
TEST(SettingsIni, RoundTripKeepsUnknownLinesAndRejectsBadValues) {
  test::TempDir dir;
  const std::string path = dir / "stillmux.ini";
  EXPECT_EQ(iniPathFor("/opt/x/stillmux.DAT"), "/opt/x/stillmux.ini");

  JobSettings missing;
  IniKeep keep;
  loadIniSettings(missing, path, keep);  // no file: nothing changes
  EXPECT_EQ(missing.playerSafe, 0);
  EXPECT_EQ(missing.tvSystem, TvStandard::Ntsc);

  const std::string text =
      "; written by hand\n[stillmux]\nplayer_safe=1\ntv=pal\nmusic=/m/a.mp3\nmusic= /m/b dir \nmenu=7\n"
      "future_key=yes\nskip_bad=1\nmenu_language=de\n[other]\nx=1\n";
  test::writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
  JobSettings s;
  s.menu = 1;
  loadIniSettings(s, path, keep);
  EXPECT_EQ(s.playerSafe, 1);
  EXPECT_EQ(s.tvSystem, TvStandard::Pal);
  EXPECT_EQ(s.skipBad, 1);
  EXPECT_EQ(s.menu, 1);  // "7" is no value: the old one stays
  EXPECT_EQ(s.menuLanguage, "de");
  ASSERT_EQ(s.musicPaths.size(), 2u);
  EXPECT_EQ(s.musicPaths[1], "/m/b dir");

  ASSERT_TRUE(saveIniSettings(s, path, keep));
  JobSettings back;
  IniKeep keep2;
  loadIniSettings(back, path, keep2);
  EXPECT_EQ(back.playerSafe, 1);
  EXPECT_EQ(back.tvSystem, TvStandard::Pal);
  EXPECT_EQ(back.musicPaths, s.musicPaths);
  EXPECT_EQ(back.menu, 1);
  EXPECT_EQ(back.menuLanguage, "de");
  const std::vector<uint8_t> bytes = test::readFile(path);
  const std::string saved(bytes.begin(), bytes.end());
  EXPECT_NE(saved.find("future_key=yes\n"), std::string::npos);
  EXPECT_NE(saved.find("[other]\nx=1\n"), std::string::npos);
  EXPECT_NE(saved.find("; written by hand\n"), std::string::npos);

  // Lines before the section header stay before it: a key there is no
  // setting, neither now nor after a save.
  const std::string before = "player_safe=1\n; note\n[stillmux]\nmenu=1\n";
  test::writeFile(path, std::vector<uint8_t>(before.begin(), before.end()));
  JobSettings pre;
  loadIniSettings(pre, path, keep);
  EXPECT_EQ(pre.playerSafe, 0);
  EXPECT_EQ(pre.menu, 1);
  ASSERT_TRUE(saveIniSettings(pre, path, keep));
  JobSettings preBack;
  loadIniSettings(preBack, path, keep2);
  EXPECT_EQ(preBack.playerSafe, 0);
  const std::vector<uint8_t> preBytes = test::readFile(path);
  EXPECT_EQ(std::string(preBytes.begin(), preBytes.end()).rfind("player_safe=1\n; note\n[stillmux]\n", 0), 0u);

  // A music path is saved when its line reads back as the same path: a
  // carriage return inside it is kept; one with spaces at its ends, which
  // would read back as another file, and one with a line break are left out.
  JobSettings music;
  music.musicPaths = {"/m/a\rb.mp3", "/m/song ", "/m/x\ny.mp3", "/m/ok.mp3"};
  ASSERT_TRUE(saveIniSettings(music, path, IniKeep{}));
  JobSettings musicBack;
  loadIniSettings(musicBack, path, keep2);
  EXPECT_EQ(musicBack.musicPaths, (std::vector<std::string>{"/m/a\rb.mp3", "/m/ok.mp3"}));

  // A menu language is an ISO 639-1 code or nothing (the messages'): any
  // other value keeps the old one, and its line is written back as it was.
  for (const char* bad : {"xx", "eng", "e", "e n"}) {
    const std::string line = "[stillmux]\nmenu_language=" + std::string(bad) + "\n";
    test::writeFile(path, std::vector<uint8_t>(line.begin(), line.end()));
    JobSettings l;
    l.menuLanguage = "fr";
    loadIniSettings(l, path, keep);
    EXPECT_EQ(l.menuLanguage, "fr") << bad;
    EXPECT_NE(iniText(l, keep).find("menu_language=" + std::string(bad) + "\n"), std::string::npos) << bad;
  }
  const std::string upper = "[stillmux]\nmenu_language=EN\n";
  test::writeFile(path, std::vector<uint8_t>(upper.begin(), upper.end()));
  JobSettings u;
  loadIniSettings(u, path, keep);
  EXPECT_EQ(u.menuLanguage, "en");  // kept in lower case, as the IFOs carry it
  EXPECT_NE(iniText(u, keep).find("menu_language=en\n"), std::string::npos);
  const std::string none = "[stillmux]\nmenu_language=\n";
  test::writeFile(path, std::vector<uint8_t>(none.begin(), none.end()));
  JobSettings l;
  l.menuLanguage = "fr";
  loadIniSettings(l, path, keep);
  EXPECT_EQ(l.menuLanguage, "");

  // A folder that cannot be written to keeps no half file and says so.
  EXPECT_FALSE(saveIniSettings(s, dir / "no/such/folder/stillmux.ini", keep));
}

// The two files together keep the whole record but the image's path, which
// only a command line gives; every key of the table is written.
TEST(SettingsIni, BothFilesTogetherKeepTheWholeRecord) {
  test::TempDir dir;
  const std::string dat = dir / "stillmux.DAT";
  const std::string ini = iniPathFor(dat);
  JobSettings s = everythingChanged();
  s.musicPaths = {"/m/a.mp3", "/m/b folder"};
  saveSettings(s, dat, dir.path());
  ASSERT_TRUE(saveIniSettings(s, ini, IniKeep{}));
  JobSettings back;
  setStartupDefaults(back, "/elsewhere/");
  IniKeep keep;
  loadSettings(back, dat);
  loadIniSettings(back, ini, keep);
  JobSettings expected = s;
  expected.isoPath.clear();
  back.isoPath.clear();
  EXPECT_EQ(back, expected);
  EXPECT_TRUE(keep.lines.empty() && keep.otherSections.empty() && keep.beforeSection.empty());

  const std::string text = iniText(JobSettings{}, IniKeep{});
  for (const SettingDef& d : kSettingTable) {
    if (!d.iniKey) continue;
    EXPECT_NE(text.find("\n" + std::string(d.iniKey) + "="), std::string::npos) << d.iniKey;
  }
}

TEST(SettingsIni, TheMenuMusicRoundTripsAndIsOffByDefault) {
  EXPECT_FALSE(JobSettings{}.menuMusic);
  EXPECT_TRUE(JobSettings{}.menuMusicFile.empty());
  test::TempDir dir;
  const std::string path = dir / "stillmux.ini";
  struct Case {
    const char* lines;
    bool on;
    const char* file;
  };
  const Case cases[] = {
      {"menu_music=1\nmenu_music_file=/m/a song.flac\n", true, "/m/a song.flac"},
      {"menu_music=1\n", true, ""},  // the show's music
      {"menu_music=0\nmenu_music_file=\n", false, ""},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("[stillmux]\n") + c.lines;
    test::writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    JobSettings s;
    IniKeep keep;
    loadIniSettings(s, path, keep);
    EXPECT_EQ(s.menuMusic, c.on) << c.lines;
    EXPECT_EQ(s.menuMusicFile, c.file) << c.lines;
    ASSERT_TRUE(saveIniSettings(s, path, keep));
    JobSettings back;
    IniKeep again;
    loadIniSettings(back, path, again);
    EXPECT_EQ(back.menuMusic, c.on) << c.lines;
    EXPECT_EQ(back.menuMusicFile, c.file) << c.lines;
  }
}

TEST(SettingsIni, TheBurnSettingsRoundTripAndBadValuesKeepTheOldOnes) {
  test::TempDir dir;
  const std::string path = dir / "stillmux.ini";
  struct Case {
    const char* lines;
    bool burn;
    int speed;
    bool simulate, eject;
    const char* drive;
  };
  // The record read over starts as burn=1, drive "/dev/sr1", speed 8.
  const Case cases[] = {
      {"burn=0\nburn_drive=/dev/sr0\nburn_speed=4\nburn_simulate=1\neject=1\n", false, 4, true, true, "/dev/sr0"},
      {"burn_drive=stdio:/tmp/a disc\nburn_speed=0\n", true, 0, false, false, "stdio:/tmp/a disc"},
      // An empty drive is the first writable one, and stays so.
      {"burn_drive=\n", true, 8, false, false, ""},
      {"burn=2\nburn_speed=65\nburn_speed=-1\nburn_speed=4x\neject=yes\n", true, 8, false, false, "/dev/sr1"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("[stillmux]\n") + c.lines;
    test::writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    JobSettings s;
    s.burn = true;
    s.burnDrive = "/dev/sr1";
    s.burnSpeed = 8;
    IniKeep keep;
    loadIniSettings(s, path, keep);
    EXPECT_EQ(s.burn, c.burn) << c.lines;
    EXPECT_EQ(s.burnSpeed, c.speed) << c.lines;
    EXPECT_EQ(s.burnSimulate, c.simulate) << c.lines;
    EXPECT_EQ(s.eject, c.eject) << c.lines;
    EXPECT_EQ(s.burnDrive, c.drive) << c.lines;
    ASSERT_TRUE(saveIniSettings(s, path, keep));
    JobSettings back;
    IniKeep again;
    loadIniSettings(back, path, again);
    EXPECT_EQ(back.burn, s.burn) << c.lines;
    EXPECT_EQ(back.burnDrive, s.burnDrive) << c.lines;
    EXPECT_EQ(back.burnSpeed, s.burnSpeed) << c.lines;
    EXPECT_EQ(back.burnSimulate, s.burnSimulate) << c.lines;
    EXPECT_EQ(back.eject, s.eject) << c.lines;
    // Read and written again, the file does not grow: every line it keeps
    // is one the reader did not know.
    ASSERT_TRUE(saveIniSettings(back, path, again));
    EXPECT_EQ(test::readText(path), iniText(back, again)) << c.lines;
    EXPECT_EQ(std::count(again.lines.begin(), again.lines.end(), "burn_drive="), 0) << c.lines;
  }
  // Off by default, and written so.
  const std::string fresh = iniText(JobSettings{}, IniKeep{});
  EXPECT_NE(fresh.find("\nburn=0\nburn_drive=\nburn_speed=0\nburn_simulate=0\neject=0\n"), std::string::npos) << fresh;
}

}  // namespace
}  // namespace smx
