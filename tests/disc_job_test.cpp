// A run that checks the disc's size before it starts and writes the disc
// image beside or instead of the folder, through the conversion command and
// through the command line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>
}

#include "dvd/disc_image.h"
#include "job/conversion.h"
#include "job/disc_output.h"
#include "platform/platform.h"
#include "tests/job_fixture.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

namespace smx {
namespace {

struct DiscRun : test::JobRun {
  DiscRun(int pictures = 3) : JobRun("out/VIDEO_TS", "Summer 2025") {
    ui.controls.displayUnits = 2;
    for (int i = 0; i < pictures; ++i) {
      test::writeFile(ui.input + "/" + std::to_string(i) + ".bmp",
                      test::bmp24(test::makeNaturalPicture(96, 64, static_cast<unsigned>(i + 3))));
    }
  }
  std::string out(const std::string& name) const { return dir / ("out/VIDEO_TS/" + name); }
  // The estimate a run of these pictures makes: one title, each VOBU at
  // the mean of the pictures coded as the sample, with its margin.
  struct Estimate {
    int64_t bytes = 0, vobuBytes = 0;
    int sampled = 0;
  };
  Estimate estimate(int pictures = 3) const {
    platform::SharedLibrary lib;
    EXPECT_TRUE(lib.open(test::binDir() + "/libsmx_ext.so"));
    JpegConverter conv;
    EXPECT_TRUE(loadConverterEntryPoints(lib, conv));
    std::vector<std::string> paths;
    for (int i = 0; i < pictures; ++i) paths.push_back(ui.input + "/" + std::to_string(i) + ".bmp");
    Estimate e;
    e.vobuBytes = sampledVobuBytes(paths, ui.controls, discProfileFor(ui.controls), conv, dir.path(), 1, e.sampled,
                                   estimateSampleSize(paths.size()));
    TitlePlan plan;
    plan.titleCount = 1;
    plan.titleSizes[0] = static_cast<uint8_t>(pictures);
    e.bytes = estimateDiscBytes(plan, ui.controls.displayUnits, false, kNtscSystem, e.vobuBytes);
    return e;
  }
};

TEST(DiscJob, TheSizeCheckAsksOrStopsBeforeAnythingIsDeleted) {
  struct Case {
    const char* what;
    int64_t singleBelow, dualBelow;  // limits = estimate minus these (0: the real limits)
    bool answer;
    ConversionOutcome outcome;
    int questions;        // asked in all
    const char* message;  // the last message shown contains this
  };
  const Case cases[] = {
      {"within a single layer", 0, 0, true, ConversionOutcome::Succeeded, 1, "（1層DVD 4.7GBに収まります）"},
      {"above a single layer, No", 1, 0, false, ConversionOutcome::Failed, 1, ""},
      {"above a single layer, Yes", 1, 0, true, ConversionOutcome::Succeeded, 2, "ディスク容量："},
      {"above a dual layer", 2, 1, true, ConversionOutcome::Failed, 0, "2層DVD"},
  };
  for (const Case& c : cases) {
    DiscRun r;
    // Old DVD files stand in the output folder: the old-file question comes
    // last, after the size check.
    test::makeFolders(r.out(""));
    test::writeFile(r.out("VTS_01_1.VOB"), std::string("the previous disc"));
    const DiscRun::Estimate estimate = r.estimate();
    ASSERT_EQ(estimate.sampled, 1);  // one picture in four, at least one
    const int64_t e = estimate.bytes;
    if (c.singleBelow) r.app.discLimits.singleLayerBytes = e - c.singleBelow;
    if (c.dualBelow) r.app.discLimits.dualLayerBytes = e - c.dualBelow;
    r.ui.answers = {c.answer};
    EXPECT_EQ(r.go(), c.outcome) << c.what;
    ASSERT_EQ(r.ui.questions, c.questions) << c.what;
    if (c.singleBelow && !c.dualBelow) {
      EXPECT_EQ(r.ui.asked[0].text,
                "DVDイメージの推定サイズ（" + groupedBytes(e) + " バイト）が1層DVDの容量（" +
                    groupedBytes(e - 1) + " バイト）を超えます.\n推定は見本として符号化した静止画" +
                    std::to_string(estimate.sampled) + "個のVOBUの大きさ（平均に誤差の幅を加えて" +
                    groupedBytes(estimate.vobuBytes) + " バイト）によるものです.\n2層DVDが必要です. 続けますか？")
          << c.what;
    }
    if (c.outcome != ConversionOutcome::Succeeded) {
      EXPECT_EQ(test::readText(r.out("VTS_01_1.VOB")), "the previous disc") << c.what;
      EXPECT_FALSE(platform::pathExists(r.out("VIDEO_TS.IFO"))) << c.what;
    }
    if (c.dualBelow) {
      ASSERT_EQ(r.ui.messages.size(), 1u) << c.what;
      EXPECT_EQ(r.ui.messages[0].caption, "エラー");
      EXPECT_EQ(r.lastMessage(), "DVDイメージの推定サイズ（" + groupedBytes(e) + " バイト）が2層DVDの容量（" +
                              groupedBytes(e - 1) + " バイト）を超えます.\n静止画の数か表示時間を減らしてください.")
          << c.what;
    }
    if (c.outcome == ConversionOutcome::Succeeded) {
      EXPECT_NE(r.lastMessage().find(c.message), std::string::npos) << c.what << ": " << r.lastMessage();
      // The estimate was an upper bound of the disc.
      EXPECT_LE(discBytesOfFolder(r.out("")), e) << c.what;
      // The size given is the image's, measured from the finished folder.
      EXPECT_NE(r.lastMessage().find("\nディスク容量：" + groupedBytes(discBytesOfFolder(r.out(""))) + " バイト（"),
                std::string::npos)
          << r.lastMessage();
    }
  }
}

TEST(DiscJob, TheImageBesideTheFolderHoldsTheDisc) {
  DiscRun r;
  r.ui.controls.makeIso = 1;
  ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  const std::string image = r.dir / "out/VIDEO_TS.iso";
  ASSERT_TRUE(platform::fileExists(image));
  EXPECT_FALSE(platform::pathExists(image + ".part"));
  EXPECT_TRUE(platform::fileExists(r.out("VTS_01_1.VOB")));  // the folder stays
  const std::string& m = r.lastMessage();
  EXPECT_EQ(m.rfind("正常終了しました.\n〔ﾀｲﾄﾙ数=1，静止画ﾌｧｲﾙ数=3，ｻｲｽﾞ=", 0), 0u) << m;
  EXPECT_NE(m.find("\nディスク容量：" + groupedBytes(platform::fileSize(image)) + " バイト（1層DVD 4.7GBに収まります）"),
            std::string::npos)
      << m;
  EXPECT_NE(m.find("\nISOｲﾒｰｼﾞ：" + image), std::string::npos) << m;
  // The progress window showed both steps of the image after the video.
  const std::vector<std::string>& c = r.ui.sink.captions;
  ASSERT_GE(c.size(), 2u);
  EXPECT_EQ(c[c.size() - 2], "ISOｲﾒｰｼﾞ作成中");
  EXPECT_EQ(c.back(), "ISOｲﾒｰｼﾞ検証中");
  // libdvdread reads the UDF volume identifier as the input folder's name
  // is spelt, and the ISO 9660 label made of it.
  dvd_reader_t* dvd = DVDOpen(image.c_str());
  ASSERT_NE(dvd, nullptr);
  char label[33] = {};
  UDFGetVolumeIdentifier(dvd, label, sizeof label - 1);
  EXPECT_STREQ(label, "Summer 2025");
  char isoLabel[33] = {};
  ASSERT_EQ(DVDISOVolumeInfo(dvd, isoLabel, sizeof isoLabel, nullptr, 0), 0);
  EXPECT_STREQ(isoLabel, "SUMMER_2025");
  ifo_handle_t* vts = ifoOpen(dvd, 1);
  ASSERT_NE(vts, nullptr);
  EXPECT_EQ(vts->vts_pgcit->pgci_srp[0].pgc->nr_of_cells, 3);
  ifoClose(vts);
  DVDClose(dvd);
}

TEST(DiscJob, ImageOnlyRemovesTheFolderOnceTheImageIsVerified) {
  {  // Without the image asked for (the desktop's box unchecked), the
     // folder is never removed.
    DiscRun r;
    r.ui.controls.isoOnly = 1;
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    EXPECT_TRUE(platform::fileExists(r.out("VTS_01_1.VOB")));
    EXPECT_FALSE(platform::pathExists(r.dir / "out/VIDEO_TS.iso"));
    EXPECT_EQ(r.lastMessage().find("ISOｲﾒｰｼﾞ"), std::string::npos) << r.lastMessage();
  }
  {
    DiscRun r;
    r.ui.controls.makeIso = 1;
    r.ui.controls.isoOnly = 1;
    r.ui.controls.isoPath = r.dir / "disc.iso";
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    std::string problem;
    std::vector<DiscImageEntry> entries;
    ASSERT_EQ(readDiscImage(r.dir / "disc.iso", entries), DiscImageResult::Ok);
    EXPECT_EQ(entries.size(), 5u);
    EXPECT_FALSE(platform::pathExists(r.out("")));
    EXPECT_TRUE(platform::folderExists(r.dir / "out"));
  }
  {  // Closing the progress window while the image is written: no image, the
     // folder as it was.
    DiscRun r;
    r.ui.controls.makeIso = 1;
    r.ui.controls.isoOnly = 1;
    r.ui.sink.cancelDuring = "ISOｲﾒｰｼﾞ作成中";
    EXPECT_EQ(r.go(), ConversionOutcome::Cancelled);
    EXPECT_EQ(r.lastMessage(), "処理を中止しました.");
    EXPECT_EQ(r.ui.messages.back().caption, "情報");
    EXPECT_FALSE(platform::pathExists(r.dir / "out/VIDEO_TS.iso"));
    EXPECT_FALSE(platform::pathExists(r.dir / "out/VIDEO_TS.iso.part"));
    EXPECT_TRUE(platform::fileExists(r.out("VIDEO_TS.IFO")));
    EXPECT_TRUE(platform::fileExists(r.out("VTS_01_1.VOB")));
  }
}

TEST(DiscJob, TheImagePathIsCheckedBeforeAnythingIsDeleted) {
  struct Case {
    const char* what;
    const char* path;  // relative to the run's folder
    bool makeFolder, makeFile;
    bool answer;  // to the question about replacing it
    ConversionOutcome outcome;
    const char* message;  // "%s": the image path
  };
  const Case cases[] = {
      {"a folder of that name", "disc.iso", true, false, true, ConversionOutcome::Failed,
       "%s はフォルダです。ISOイメージを作成できません."},
      {"no such folder", "missing/disc.iso", false, false, true, ConversionOutcome::Failed,
       "ISOイメージの保存先フォルダが存在しません.\nファイル名：%s"},
      {"a DVD file's name", "out/VIDEO_TS/VTS_01_1.vob", false, false, true, ConversionOutcome::Failed,
       "%s はDVDのファイル名（*.VOB,*.IFO,*.BUP）です。ISOイメージには使えません."},
      {"not a full path", "", false, false, true, ConversionOutcome::Failed,
       "ISOイメージのファイル名はフルパス（例：/home/user/disc.iso）で指定してください.\nファイル名：%s"},
      {"a file the user keeps", "disc.iso", false, true, false, ConversionOutcome::Failed, ""},
      {"a file the user lets go", "disc.iso", false, true, true, ConversionOutcome::Succeeded, ""},
  };
  for (const Case& c : cases) {
    DiscRun r;
    test::makeFolders(r.out(""));
    test::writeFile(r.out("VIDEO_TS.IFO"), std::string("the previous disc"));
    const std::string image = *c.path ? r.dir / c.path : std::string("disc.iso");
    if (c.makeFolder) test::makeFolders(image);
    if (c.makeFile) test::writeFile(image, std::string("an older image"));
    r.ui.controls.makeIso = 1;
    r.ui.controls.isoPath = image;
    r.ui.answers = {c.answer};
    EXPECT_EQ(r.go(), c.outcome) << c.what;
    if (c.makeFile) {
      ASSERT_GE(r.ui.asked.size(), 1u) << c.what;
      EXPECT_EQ(r.ui.asked[0].text, image + " は既に存在します.\n上書きしてよいですか？") << c.what;
    }
    if (c.outcome == ConversionOutcome::Succeeded) {
      std::string problem;
      EXPECT_EQ(verifyDiscImage(image, r.out(""), nullptr, problem), DiscImageResult::Ok) << c.what;
      continue;
    }
    if (*c.message) {
      char text[512];
      std::snprintf(text, sizeof text, c.message, image.c_str());
      EXPECT_EQ(r.lastMessage(), text) << c.what;
    }
    EXPECT_EQ(test::readText(r.out("VIDEO_TS.IFO")), "the previous disc") << c.what;
    if (c.makeFile) {
      EXPECT_EQ(test::readText(image), "an older image") << c.what;
    }
  }
}

using test::runCli;

TEST(DiscJob, CommandLineWritesTheImage) {
  test::TempDir dir;
  test::makeFolders(dir / "Photos");
  test::writeJpeg(dir / "Photos/a.jpg", test::makeNaturalPicture(320, 240, 4));
  test::writeJpeg(dir / "Photos/b.jpg", test::makeNaturalPicture(320, 240, 5));
  std::string out;
  ASSERT_EQ(runCli("--quiet --iso " + dir / "disc.iso " + dir / "Photos " + dir / "dvd", &out), 0) << out;
  EXPECT_NE(out.find("ISOｲﾒｰｼﾞ：" + dir / "disc.iso"), std::string::npos) << out;
  EXPECT_TRUE(platform::fileExists(dir / "dvd/VIDEO_TS.IFO"));
  std::string problem;
  EXPECT_EQ(verifyDiscImage(dir / "disc.iso", dir / "dvd/", nullptr, problem), DiscImageResult::Ok);
  // The image exists now: without a terminal the question is answered No,
  // nothing is deleted; --yes agrees, --iso-only then removes the folder.
  EXPECT_EQ(runCli("--quiet --iso " + dir / "disc.iso " + dir / "Photos " + dir / "dvd2", &out), 1) << out;
  EXPECT_NE(out.find("は既に存在します."), std::string::npos) << out;
  EXPECT_FALSE(platform::pathExists(dir / "dvd2/VIDEO_TS.IFO"));
  ASSERT_EQ(runCli("--quiet --yes --iso-only --iso=" + dir / "disc.iso " + dir / "Photos " + dir / "dvd2", &out), 0)
      << out;
  EXPECT_FALSE(platform::pathExists(dir / "dvd2"));
  EXPECT_EQ(verifyDiscImage(dir / "disc.iso", dir / "dvd/", nullptr, problem), DiscImageResult::Ok);
  // --iso-only alone puts the image beside the output folder.
  ASSERT_EQ(runCli("--quiet --iso-only " + dir / "Photos " + dir / "dvd3", &out), 0) << out;
  EXPECT_TRUE(platform::fileExists(dir / "dvd3.iso"));
  EXPECT_FALSE(platform::pathExists(dir / "dvd3"));
  EXPECT_EQ(runCli("--iso", &out), 2) << out;
  EXPECT_EQ(runCli("--iso-only=1 " + dir / "Photos " + dir / "dvd4", &out), 2) << out;
}

// The language unit of the IFOs' menu tables as libdvdread reads it: "" when
// the IFO has none.
std::string menuLanguageOf(dvd_reader_t* dvd, int titleSet) {
  ifo_handle_t* ifo = ifoOpen(dvd, titleSet);
  if (!ifo) return "no IFO";
  std::string code;
  if (ifo->pgci_ut && ifo->pgci_ut->nr_of_lus > 0) {
    const uint16_t c = ifo->pgci_ut->lu[0].lang_code;
    code = {static_cast<char>(c >> 8), static_cast<char>(c & 0xFF)};
  }
  ifoClose(ifo);
  return code;
}

// The menu language follows the messages' (ja, en), or the code given for a
// disc made for someone else; without menus only the video manager's two
// bytes of it differ between the languages.
TEST(DiscJob, TheMenuLanguageFollowsTheMessagesOrTheOption) {
  test::TempDir dir;
  test::makeFolders(dir / "Photos");
  test::writeJpeg(dir / "Photos/a.jpg", test::makeNaturalPicture(160, 120, 4));
  struct Case {
    const char* lang;
    const char* options;
    const char* vmg;  // of VIDEO_TS.IFO
    const char* vts;  // of VTS_01_0.IFO ("" : no menu table)
  } cases[] = {
      {"C", "", "ja", ""},
      {"en_US.UTF-8", "", "en", ""},
      {"C", "--menu-language DE", "de", ""},
      {"en_US.UTF-8", "--menu", "en", "en"},
      {"C", "--menu --menu-language fr", "fr", "fr"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.options);
    const std::string out = dir / ("dvd" + std::to_string(k++));
    std::string text;
    ASSERT_EQ(runCli("--quiet " + std::string(c.options) + " " + dir / "Photos " + out, &text, c.lang), 0) << text;
    dvd_reader_t* dvd = DVDOpen(out.c_str());
    ASSERT_NE(dvd, nullptr);
    EXPECT_EQ(menuLanguageOf(dvd, 0), c.vmg);
    EXPECT_EQ(menuLanguageOf(dvd, 1), c.vts);
    DVDClose(dvd);
  }
  for (const char* f : {"VTS_01_0.IFO", "VTS_01_1.VOB"}) {
    EXPECT_TRUE(test::readFile(dir / ("dvd0/" + std::string(f))) == test::readFile(dir / ("dvd1/" + std::string(f)))) << f;
  }
  const std::vector<uint8_t> ja = test::readFile(dir / "dvd0/VIDEO_TS.IFO");
  const std::vector<uint8_t> en = test::readFile(dir / "dvd1/VIDEO_TS.IFO");
  ASSERT_EQ(ja.size(), en.size());
  int differing = 0;
  for (std::size_t i = 0; i < ja.size(); ++i) differing += ja[i] != en[i];
  EXPECT_EQ(differing, 2);
  // A code that is not ISO 639-1 is a usage error.
  std::string text;
  for (const char* bad : {"xx", "eng", "e", "j1", ""}) {
    EXPECT_EQ(runCli("--menu-language='" + std::string(bad) + "' " + dir / "Photos " + dir / "bad", &text), 2) << bad;
  }
  EXPECT_FALSE(platform::pathExists(dir / "bad"));
}

}  // namespace
}  // namespace smx
