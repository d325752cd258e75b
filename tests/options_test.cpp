// The command line's options into the one settings record, and the table
// that describes every setting.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>

#include "cli/options.h"
#include "job/settings_table.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// Parses a command line of space-separated words.
int parse(const std::string& line, cli::Options& o) {
  std::vector<std::string> words{"stillmux-cli"};
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string printed;
  return cli::parseOptions(static_cast<int>(words.size()), argv.data(), o, platform::MessageCatalog{},
                           platform::MessageCatalog{}, printed);
}

TEST(CommandLineOptions, EachOptionSetsItsSettingAndNothingElse) {
  struct Case {
    const char* line;
    std::function<void(JobSettings&)> expect;
  } cases[] = {
      {"", [](JobSettings&) {}},
      {"--subfolders --title-per-subfolder", [](JobSettings& s) { s.subFolders = s.titlePerSubFolder = true; }},
      {"--all-formats --skip-bad --strict-mb --endless --player-safe --menu",
       [](JobSettings& s) {
         s.allFormats = s.skipBad = s.strictMacroblockLimit = s.endless = s.playerSafe = s.menu = true;
       }},
      {"--quality middle --tendency soft --aspect 16:9 --tv pal",
       [](JobSettings& s) {
         s.quality = Quality::Middle;
         s.tendency = Tendency::Soft;
         s.aspect = Aspect::Wide;
         s.tvSystem = TvStandard::Pal;
       }},
      {"--quality low --quality high --tendency middle", [](JobSettings& s) { s.tendency = Tendency::Middle; }},
      {"--menu --menu-title Holiday --menu-style photo",
       [](JobSettings& s) {
         s.menu = true;
         s.menuTitle = "Holiday";
         s.menuStyle = MenuStyle::Photo;
       }},
      {"--seconds 1.5", [](JobSettings& s) { s.displayUnits = 3; }},
      {"--seconds 60", [](JobSettings& s) { s.displayUnits = 120; }},
      {"--seconds 0.5", [](JobSettings& s) { s.displayUnits = 1; }},
      // The side margin follows the lines.
      {"--overscan 21", [](JobSettings& s) { setOverscan(s, 21); }},
      {"--overscan 0", [](JobSettings& s) { setOverscan(s, 0); }},
      {"--brightness +5 --contrast -32 --saturation 32",
       [](JobSettings& s) {
         s.brightness = 5;
         s.contrast = -32;
         s.saturation = 32;
       }},
      {"--music /m/a.mp3 --music /m/b --music-loop --fit-to-music",
       [](JobSettings& s) {
         s.musicPaths = {"/m/a.mp3", "/m/b"};
         s.musicLoop = s.fitToMusic = true;
       }},
      {"--music=rel/song.ogg", [](JobSettings& s) { s.musicPaths = {cli::absolute("rel/song.ogg")}; }},
      // An image named or the folder removed: both make an image.
      {"--iso /o/x.iso",
       [](JobSettings& s) {
         s.makeIso = true;
         s.isoPath = "/o/x.iso";
       }},
      {"--iso-only",
       [](JobSettings& s) {
         s.makeIso = true;
         s.isoOnly = true;
       }},
      // A video file named, or only the video file: both make one.
      {"--video /o/show.mp4 --video-size 720",
       [](JobSettings& s) {
         s.makeVideo = true;
         s.videoPath = "/o/show.mp4";
         s.videoLines = 720;
       }},
      {"--video-only",
       [](JobSettings& s) {
         s.makeVideo = true;
         s.videoOnly = true;
       }},
      // A code in either case, kept as the IFOs carry it.
      {"--menu-language DE", [](JobSettings& s) { s.menuLanguage = "de"; }},
      // The burn's drive after "=", or as the next argument when it names
      // a device or a pseudo-drive (whose file is made absolute).
      {"--burn", [](JobSettings& s) { s.burn = true; }},
      {"--burn=/dev/sr1 --burn-speed 4 --burn-simulate --eject",
       [](JobSettings& s) {
         s.burn = s.burnSimulate = s.eject = true;
         s.burnDrive = "/dev/sr1";
         s.burnSpeed = 4;
       }},
      {"--burn /dev/sr0", [](JobSettings& s) {
         s.burn = true;
         s.burnDrive = "/dev/sr0";
       }},
      {"--burn stdio:rel/disc.img", [](JobSettings& s) {
         s.burn = true;
         s.burnDrive = "stdio:" + cli::absolute("rel/disc.img");
       }},
      {"--burn in out", [](JobSettings& s) { s.burn = true; }},
      // The menus' song after "=" (made absolute), or as the next argument
      // when it has an audio file's name; alone, the show's music.
      {"--menu --menu-music", [](JobSettings& s) { s.menu = s.menuMusic = true; }},
      {"--menu-music=rel/song.ogg", [](JobSettings& s) {
         s.menuMusic = true;
         s.menuMusicFile = cli::absolute("rel/song.ogg");
       }},
      {"--menu-music /m/Song.MP3", [](JobSettings& s) {
         s.menuMusic = true;
         s.menuMusicFile = "/m/Song.MP3";
       }},
      {"--menu-music in out", [](JobSettings& s) { s.menuMusic = true; }},
      // The front end's own options are no settings.
      {"--workers 4 --yes --quiet --profile --list-drives --input /a --output /b", [](JobSettings&) {}},
  };
  for (const Case& c : cases) {
    cli::Options o;
    setStartupDefaults(o.choices, "/p/");
    JobSettings expected = o.choices;
    c.expect(expected);
    ASSERT_EQ(parse(c.line, o), -1) << c.line;
    EXPECT_EQ(o.choices, expected) << c.line;
  }
  cli::Options o;
  ASSERT_EQ(parse("--workers 4 --yes --quiet --profile --input /a --output /b", o), -1);
  EXPECT_EQ(o.workers, 4);
  EXPECT_TRUE(o.yes && o.quiet && o.profile);
  EXPECT_FALSE(o.listDrives);
  cli::Options burn;
  ASSERT_EQ(parse("in --burn out", burn), -1);
  EXPECT_TRUE(burn.choices.burn && burn.choices.burnDrive.empty());
  EXPECT_EQ(burn.input, "in");  // a folder after --burn is no drive
  EXPECT_EQ(burn.output, "out");
  EXPECT_EQ(o.input, "/a");
  EXPECT_EQ(o.output, "/b");
}

TEST(CommandLineOptions, BadValuesAreUsageErrorsThatChangeNoSetting) {
  for (const char* bad : {"--seconds 0.25", "--seconds 0", "--seconds 60.5", "--overscan -1", "--overscan 51",
                          "--brightness 33", "--contrast 1.5", "--quality best", "--tendency", "--aspect 3:2",
                          "--tv secam", "--menu-style fancy", "--music=", "--iso=", "--workers 65", "--menu=1", "--music-loop",
                          "--fit-to-music", "a b c", "--burn=", "--eject", "--burn-simulate", "--burn-speed 4",
                          "--burn --burn-speed 65", "--list-drives=1", "--title-per-subfolder", "--menu-language xx",
                          "--menu-language=", "--menu-language eng", "--video=", "--video-size 1024",
                          "--video-size"}) {
    cli::Options o;
    const JobSettings before = o.choices;
    EXPECT_EQ(parse(bad, o), 2) << bad;
    EXPECT_EQ(o.choices.displayUnits, before.displayUnits) << bad;
    EXPECT_EQ(o.choices.overscanLines, before.overscanLines) << bad;
    EXPECT_EQ(o.choices.brightness, before.brightness) << bad;
    EXPECT_EQ(o.choices.quality, before.quality) << bad;
    EXPECT_EQ(o.choices.tvSystem, before.tvSystem) << bad;
  }
}

// Two settings with one ini key or one option would read each other's
// values; every name is found again by its own lookup.
TEST(SettingTable, KeysOptionsAndNamesAreUniqueAndFoundAgain) {
  std::set<std::string> names, keys, options;
  for (const SettingDef& d : kSettingTable) {
    EXPECT_TRUE(names.insert(d.name).second) << d.name;
    EXPECT_EQ(settingNamed(d.name), &d);
    if (d.iniKey) {
      EXPECT_TRUE(keys.insert(d.iniKey).second) << d.iniKey;
      EXPECT_EQ(settingOfIniKey(d.iniKey), &d);
    }
    if (d.option) {
      EXPECT_TRUE(options.insert(d.option).second) << d.option;
      EXPECT_EQ(settingOfOption(d.option), &d);
    }
    // A setting nobody can reach, neither from a file nor a command line.
    EXPECT_TRUE(d.iniKey || d.option) << d.name;
    ASSERT_NE(d.help, nullptr) << d.name;
  }
}

// Each value's text reads back as the same value, for every value of every
// whole-valued setting; the texts are those of stillmux.ini and the options.
TEST(SettingTable, EveryValueTextReadsBackAsItsValue) {
  struct Case {
    const char* name;
    const char* text;
    int32_t value;
  } cases[] = {
      {"quality", "high", 2}, {"quality", "middle", 1}, {"quality", "low", 0},   {"tendency", "soft", 0},
      {"aspect", "4:3", 2},   {"aspect", "16:9", 3},    {"tvSystem", "pal", 1},  {"tvSystem", "ntsc", 0},
      {"displayUnits", "0.5", 1}, {"displayUnits", "2", 4}, {"displayUnits", "60", 120},
      {"brightness", "-32", -32}, {"brightness", "32", 32}, {"menu", "1", 1}, {"menu", "0", 0},
      {"menuStyle", "photo", 1}, {"menuStyle", "plain", 0},
  };
  for (const Case& c : cases) {
    const SettingDef* d = settingNamed(c.name);
    ASSERT_NE(d, nullptr) << c.name;
    JobSettings s;
    ASSERT_TRUE(readSettingValue(*d, s, c.text)) << c.name << " " << c.text;
    EXPECT_EQ(d->field.get(s), c.value) << c.name << " " << c.text;
    EXPECT_EQ(settingValueText(*d, s), c.text) << c.name;
  }
  // The ranges as usage errors give them, in English and Japanese.
  platform::MessageCatalog english;
  ASSERT_TRUE(platform::loadCatalog(english, platform::catalogPathFor(test::binDir() + "/", platform::Language::English)));
  const struct {
    const char* name;
    const char* english;
    const char* japanese;
  } ranges[] = {
      {"quality", "high, middle or low", "high，middleかlow"},
      {"brightness", "-32 to +32", "-32～+32"},
      {"overscanLines", "0 to 50", "0～50"},
      {"displayUnits", "0.5 to 60 in steps of 0.5", "0.5～60（0.5刻み）"},
      {"menuLanguage", "an ISO 639-1 code: en, ja, de, ...", "ISO 639-1 のコード：en，ja，de など"},
      {"menuTitle", "one line of at most 200 bytes, no control characters", "制御文字のない200バイトまでの１行"},
  };
  for (const auto& r : ranges) {
    EXPECT_EQ(settingRangeText(*settingNamed(r.name), english), r.english);
    EXPECT_EQ(settingRangeText(*settingNamed(r.name), platform::MessageCatalog{}), r.japanese);
  }
  // A text: one line of at most 200 bytes, read and written as it is.
  const SettingDef& heading = *settingNamed("menuTitle");
  struct TextCase {
    std::string text;
    bool taken;
  } texts[] = {{"夏休み 2026", true}, {"", true}, {std::string(200, 'x'), true}, {std::string(201, 'x'), false},
               {"two\nlines", false}, {"tab\there", false}, {std::string("nul\0x", 5), false}};
  for (const TextCase& c : texts) {
    JobSettings s;
    s.menuTitle = "before";
    EXPECT_EQ(readSettingValue(heading, s, c.text), c.taken) << c.text;
    EXPECT_EQ(s.menuTitle, c.taken ? c.text : "before") << c.text;
    if (c.taken) {
      EXPECT_EQ(settingValueText(heading, s), c.text);
    }
  }
}

platform::MessageCatalog englishCatalog() {
  platform::MessageCatalog english;
  EXPECT_TRUE(platform::loadCatalog(english, platform::catalogPathFor(test::binDir() + "/", platform::Language::English)));
  return english;
}

// The committed manual page carries the options as the tables describe
// them; `cmake --build build --target man_page` writes them after a change.
TEST(ManPage, OptionsSectionIsTheOneTheTablesMake) {
  const std::string page = test::readText(STILLMUX_SOURCE_DIR "/man/stillmux-cli.1");
  ASSERT_NE(page.find("\n.SH OPTIONS\n"), std::string::npos);
  EXPECT_EQ(page, cli::withManPageOptions(page, cli::manPageOptions(englishCatalog())))
      << "man/stillmux-cli.1 differs from the option tables: cmake --build build --target man_page";
}

// Every option the program's --help lists has its entry in the manual page.
TEST(ManPage, EveryOptionOfHelpHasItsEntry) {
  std::string help;
  ASSERT_EQ(test::runCli("--help", &help), 0);
  const std::string page = test::readText(STILLMUX_SOURCE_DIR "/man/stillmux-cli.1");
  std::istringstream lines(help);
  int options = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  --", 0) != 0) continue;
    const std::string option = line.substr(2, line.find(' ', 2) - 2);
    std::string roff;
    for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    const bool entry = page.find("\n.B " + roff + "\n") != std::string::npos ||
                       page.find("\n.BI " + roff + " ") != std::string::npos ||
                       page.find("\n.BR " + roff + " ") != std::string::npos;
    EXPECT_TRUE(entry) << option;
    ++options;
  }
  EXPECT_GT(options, 25);  // the scan saw the options at all
}

// The page a run of the generator leaves: the options between the section's
// header and the next one, whatever stood there before.
TEST(ManPage, TheOptionsReplaceExactlyTheirSection) {
  struct Case {
    const char* page;
    const char* expected;
  } cases[] = {
      {".TH X 1\n.SH OPTIONS\nold\n.SH FILES\nf\n", ".TH X 1\n.SH OPTIONS\nNEW\n.SH FILES\nf\n"},
      {".SH OPTIONS\n.SH FILES\n", ".SH OPTIONS\nNEW\n.SH FILES\n"},
      {".TH X 1\n.SH OPTIONS\nold\n", ".TH X 1\n.SH OPTIONS\nNEW\n"},
      {".TH X 1\n.SH FILES\nf\n", ".TH X 1\n.SH FILES\nf\n"},  // no section: left as it is
      {".TH X 1\n.SH OPTIONSX\nold\n", ".TH X 1\n.SH OPTIONSX\nold\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(cli::withManPageOptions(c.page, "NEW\n"), c.expected) << c.page;
}

}  // namespace
}  // namespace smx
