// Whole conversions through the same core the front ends drive, judged by
// libdvdread, libdvdnav and FFmpeg.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
}

#include "job/conversion.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "platform/byte_writer.h"
#include "tests/job_fixture.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

namespace smx {
namespace {

struct Job : test::JobRun {
  void picture(const std::string& name, const test::Rgb24& pic) {
    if (platform::hasExtension(name.c_str(), ".jpg")) test::writeJpeg(dir / ("in/" + name), pic);
    else test::writeFile(dir / ("in/" + name), test::bmp24(pic));
  }
  std::string out(const std::string& name) const { return dir / ("out/VIDEO_TS/" + name); }
};

TEST(Conversion, ThreePicturesMakeAPlayableDisc) {
  Job r;
  r.picture("a.jpg", test::makeNaturalPicture(1600, 1200, 1));
  r.picture("b.bmp", test::makeNaturalPicture(1280, 720, 2));
  r.picture("c.jpg", test::makeNaturalPicture(800, 1000, 3));
  ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].caption, "情報");
  EXPECT_EQ(r.ui.messages[0].text.rfind("正常終了しました.\n〔ﾀｲﾄﾙ数=1，静止画ﾌｧｲﾙ数=3，ｻｲｽﾞ=0.0", 0), 0u);
  EXPECT_FALSE(r.app.conversionActive);
  // Only the first worker's temporary picture stays after the run.
  for (const char* name : {"TMP_0002.bmp", "TMP_0003.bmp"}) EXPECT_FALSE(platform::pathExists(r.dir / name)) << name;
  // The bar advanced once per VOBU and never showed full.
  EXPECT_EQ(r.ui.sink.lastDone, 11);
  EXPECT_EQ(r.ui.sink.lastTotal, 12);
  EXPECT_EQ(r.ui.sink.captions, (std::vector<std::string>{"DVDｲﾒｰｼﾞ作成中", "VOBUﾎﾟｲﾝﾀ更新中", "DVDｲﾒｰｼﾞ作成中"}));

  // FFmpeg decodes 3 x 60 frames without an error.
  const test::DecodedVideo v = test::decodeMpeg2(test::readFile(r.out("VTS_01_1.VOB")), true);
  EXPECT_EQ(v.errors, 0);
  EXPECT_EQ(v.frames, 180);

  // libdvdread reads both information files.
  dvd_reader_t* dvd = DVDOpen(r.out("").c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  ASSERT_NE(vmg, nullptr);
  EXPECT_EQ(vmg->tt_srpt->nr_of_srpts, 1);
  EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, 3);
  EXPECT_EQ(vmg->tt_srpt->title[0].title_set_sector, 8u);
  EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 1);
  ifo_handle_t* vts = ifoOpen(dvd, 1);
  ASSERT_NE(vts, nullptr);
  EXPECT_EQ(vts->vtsi_mat->vts_video_attr.display_aspect_ratio, 0);
  const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
  EXPECT_EQ(pgc->nr_of_cells, 3);
  EXPECT_EQ(pgc->playback_time.second, 0x06);
  EXPECT_EQ(pgc->command_tbl->nr_of_post, 1);
  EXPECT_EQ(pgc->command_tbl->post_cmds[0].bytes[0], 0x30);
  EXPECT_EQ(pgc->command_tbl->post_cmds[0].bytes[1], 0x01);  // Exit: one title, no endless playback
  EXPECT_EQ(vts->vts_c_adt->last_byte, 7u + 12 * 3);
  EXPECT_EQ(vts->vts_vobu_admap->last_byte, 3u + 4 * 12);
  EXPECT_EQ(vts->vts_tmapt->tmap[0].nr_of_entries, 2);
  ifoClose(vts);
  ifoClose(vmg);
  DVDClose(dvd);
  EXPECT_EQ(test::readFile(r.out("VTS_01_0.BUP")), test::readFile(r.out("VTS_01_0.IFO")));
  EXPECT_EQ(test::readFile(r.out("VTS_01_0.IFO")).size(), 6u * 2048);
}

TEST(Conversion, TitlePerFolderPlaysInOrderAndEndlessLoops) {
  for (int endless : {0, 1}) {
    Job r;
    r.ui.controls.subFolders = 1;
    r.ui.controls.titlePerSubFolder = 1;
    r.ui.controls.displayUnits = 1;
    r.ui.controls.endless = endless;
    test::makeFolders(r.dir / "in/A");
    test::makeFolders(r.dir / "in/B");
    r.picture("A/1.bmp", test::makeNaturalPicture(64, 48, 1));
    r.picture("A/2.bmp", test::makeNaturalPicture(64, 48, 2));
    r.picture("B/3.bmp", test::makeNaturalPicture(64, 48, 3));
    r.picture("4.bmp", test::makeNaturalPicture(64, 48, 4));
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    for (const char* f : {"VTS_01_1.VOB", "VTS_02_1.VOB", "VTS_03_1.VOB", "VTS_03_0.IFO", "VIDEO_TS.IFO"}) {
      EXPECT_TRUE(platform::fileExists(r.out(f))) << f;
    }
    const std::vector<int> played = test::playTitles(r.out(""), 6);
    if (endless) {
      EXPECT_EQ(played, (std::vector<int>{1, 2, 3, 1, 2, 3}));
    } else {
      EXPECT_EQ(played, (std::vector<int>{1, 2, 3}));
    }
  }
}

TEST(Conversion, FolderChecksAndTheirMessages) {
  struct Case {
    std::string input, output;
    std::string message;
  };
  Job r;
  test::writeFile(r.dir / "file", std::string("x"));
  const Case cases[] = {
      {"in", r.dir / "out", "入力元フォルダはフルパス（例：/home/user/INPUT）で指定してください."},
      {r.dir / "in", "", "出力先フォルダはフルパス（例：/home/user/VIDEO_TS）で指定してください."},
      {r.dir / "in", "out", "出力先フォルダはフルパス（例：/home/user/VIDEO_TS）で指定してください."},
      {r.dir / "In/", r.dir / "in", "入力元フォルダと出力先フォルダが同じです.\nフォルダ名：" + r.dir / "In"},
      {r.dir / "in", r.dir / "file/sub", "出力先フォルダは存在しません.\nフォルダ名：" + r.dir / "file/sub"},
      {r.dir / "in", r.dir / "out", "JPEG/BMPファイルがありません.\nフォルダ名：" + r.dir / "in"},
  };
  for (const Case& c : cases) {
    r.ui.messages.clear();
    r.ui.input = c.input;
    r.ui.output = c.output;
    EXPECT_EQ(r.go(), ConversionOutcome::Failed);
    ASSERT_EQ(r.ui.messages.size(), 1u);
    EXPECT_EQ(r.ui.messages[0].text, c.message);
    EXPECT_EQ(r.ui.messages[0].caption, "エラー");
  }
  // A missing output folder is created with all its parents.
  EXPECT_TRUE(platform::folderExists(r.dir / "out"));
  EXPECT_EQ(createFolderPath(r.dir / "x/y/z"), 0);
  EXPECT_TRUE(platform::folderExists(r.dir / "x/y/z"));
  EXPECT_EQ(createFolderPath("relative/path"), 1);
  EXPECT_EQ(r.app.settings.inputFolderText, r.dir / "in");  // as typed
}

TEST(Conversion, TooLargeJobStopsBeforeAnythingIsDeleted) {
  Job r;
  for (int i = 0; i < 9801; ++i) test::writeFile(r.dir / ("in/" + std::to_string(i) + ".bmp"), std::string());
  test::makeFolders(r.out(""));
  test::writeFile(r.out("VIDEO_TS.IFO"), std::string("old"));
  r.ui.controls.displayUnits = 9;
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.lastMessage(), "DVDイメージのサイズが大き過ぎます.");
  EXPECT_EQ(r.ui.questions, 0);
  EXPECT_TRUE(platform::fileExists(r.out("VIDEO_TS.IFO")));
  // At 8 units the job is within the VOBU limit, but its 78,408 VOBUs are
  // estimated above a dual-layer disc: that stops it before anything is
  // deleted too.
  r.ui.controls.displayUnits = 8;
  r.ui.answer = false;
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.lastMessage().rfind("DVDイメージの推定サイズ（", 0), 0u) << r.lastMessage();
  EXPECT_EQ(r.ui.questions, 0);
  EXPECT_TRUE(platform::fileExists(r.out("VIDEO_TS.IFO")));
  // With room for any disc, the old-file question comes (and No stops it).
  r.app.discLimits.singleLayerBytes = r.app.discLimits.dualLayerBytes = INT64_MAX;
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.ui.questions, 1);
  EXPECT_TRUE(platform::fileExists(r.out("VIDEO_TS.IFO")));
}

TEST(Conversion, OldDvdFilesInTheOutputFolder) {
  test::TempDir dir;
  test::SilentUi ui;
  const std::string out = dir.path();
  test::writeFile(dir / "VIDEO_TS.IFO", std::string("old"));
  chmod((dir / "VIDEO_TS.IFO").c_str(), 0444);
  test::writeFile(dir / "vts_01_1.vob", std::string("old"));
  test::writeFile(dir / "notes.txt", std::string("keep"));
  ui.answer = false;
  EXPECT_EQ(prepareOutputFolder(out, ui), 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "何も変更せずに終了しました.");
  ui.messages.clear();
  EXPECT_TRUE(platform::fileExists(dir / "VIDEO_TS.IFO"));
  ui.answer = true;
  EXPECT_EQ(prepareOutputFolder(out, ui), 0);
  EXPECT_FALSE(platform::pathExists(dir / "VIDEO_TS.IFO"));
  EXPECT_FALSE(platform::pathExists(dir / "vts_01_1.vob"));
  EXPECT_TRUE(platform::fileExists(dir / "notes.txt"));
  test::makeFolders(dir / "OLD.VOB");
  EXPECT_EQ(prepareOutputFolder(out, ui), 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, dir / "OLD.VOB" + " はフォルダです。削除できません.");
  test::SilentUi quiet;
  test::TempDir empty;
  EXPECT_EQ(prepareOutputFolder(empty.path(), quiet), 0);
  EXPECT_EQ(quiet.questions, 0);
}

TEST(Conversion, CancelKeepsWhatWasWrittenAndWritesNoVideoManager) {
  Job r;
  for (int i = 0; i < 3; ++i) r.picture(std::to_string(i) + ".bmp", test::makeNaturalPicture(64, 48, i));
  r.ui.sink.cancelAfter = 5;
  EXPECT_EQ(r.go(), ConversionOutcome::Cancelled);
  ASSERT_EQ(r.ui.messages.size(), 1u);
  EXPECT_EQ(r.ui.messages[0].text,
            "処理を中止しました.\n出力先フォルダには作りかけの（使えない）ディスクが残っています：" + r.dir / "out/VIDEO_TS");
  EXPECT_EQ(r.ui.messages[0].caption, "情報");
  EXPECT_EQ(platform::fileSize(r.out("VTS_01_1.VOB")) % 2048, 0);
  EXPECT_GT(platform::fileSize(r.out("VTS_01_1.VOB")), 0);
  EXPECT_FALSE(platform::pathExists(r.out("VIDEO_TS.IFO")));
  EXPECT_TRUE(r.app.cancelRequested);
  EXPECT_FALSE(r.app.conversionActive);
}

TEST(Conversion, TheMenuStepShowsAndFailsClearly) {
  struct Case {
    const char* what;
    bool cancel;         // the user closes the progress window in the menu step
    bool removePicture;  // a picture is gone once the titles are written
  };
  const Case cases[] = {{"menus made", false, false}, {"cancelled", true, false}, {"picture gone", false, true}};
  for (const Case& c : cases) {
    Job r;
    for (int i = 0; i < 3; ++i) r.picture(std::to_string(i) + ".bmp", test::makeNaturalPicture(64, 48, i));
    r.ui.controls.menu = 1;
    r.ui.controls.displayUnits = 1;
    r.ui.sink.onCaption = [&](const std::string& caption) {
      if (caption != "ﾒﾆｭｰ作成中") return;
      if (c.cancel) r.ui.sink.cancelAfter = 0;
      if (c.removePicture) platform::removeFile(r.dir / "in/2.bmp");
    };
    const ConversionOutcome o = r.go();
    EXPECT_NE(std::find(r.ui.sink.captions.begin(), r.ui.sink.captions.end(), "ﾒﾆｭｰ作成中"), r.ui.sink.captions.end())
        << c.what;
    EXPECT_TRUE(platform::fileExists(r.out("VTS_01_1.VOB"))) << c.what << ": the titles stay";
    if (c.cancel) {
      EXPECT_EQ(o, ConversionOutcome::Cancelled) << c.what;
      EXPECT_EQ(r.lastMessage(),
                "処理を中止しました.\n出力先フォルダには作りかけの（使えない）ディスクが残っています：" + r.dir / "out/VIDEO_TS")
          << c.what;
      EXPECT_EQ(r.ui.messages.back().caption, "情報");
    } else if (c.removePicture) {
      // The menus take their thumbnails from the stills the workers
      // prepared: no picture file is read a second time.
      EXPECT_EQ(o, ConversionOutcome::Succeeded) << c.what << ": " << r.lastMessage();
      EXPECT_GT(platform::fileSize(r.out("VTS_01_0.VOB")), 0) << c.what;
    } else {
      EXPECT_EQ(o, ConversionOutcome::Succeeded) << c.what << ": " << r.lastMessage();
      EXPECT_GT(platform::fileSize(r.out("VTS_01_0.VOB")), 0) << c.what;
      EXPECT_FALSE(platform::fileExists(r.out("VIDEO_TS.VOB"))) << "one title: no title menu";
    }
    EXPECT_FALSE(r.app.conversionActive) << c.what;
  }
}

TEST(Conversion, ABadPictureNamesItself) {
  Job r;
  r.picture("a.bmp", test::makeNaturalPicture(64, 48));
  test::writeFile(r.dir / "in/b.bmp", std::string("BMnot really"));
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.lastMessage(), "入力ファイルの読み込みでエラーが発生しました（BMPヘッダ異常）.\nファイル名：" + r.dir / "in/b.bmp");
  r.ui.messages.clear();
  test::writeFile(r.dir / "in/b.bmp", test::bmp24(test::makeRgb(3200, 10, 0, 0, 0)));
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.lastMessage(), "入力ファイルは、3200×2400ドットより大きな画像です.\nファイル名：" + r.dir / "in/b.bmp");
  r.ui.controls.aspect = Aspect::Wide;
  EXPECT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
}

struct Production {
  test::TempDir dir;
  ConversionJob job;
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
  test::CancellingSink sink;
  Production() {
    job.settings.outputFolder = dir.path();
    job.settings.displayUnits = 1;
    job.plan.titleCount = 1;
    job.plan.titleSizes[0] = 99;
  }
  int32_t run(const std::string& list) {
    test::writeFile(dir / "TMP_FILE.lst", list);
    return produceTitles(job, *ws, dir / "TMP_FILE.lst", sink);
  }
};

TEST(Production, ListLinesThatAreSkippedOrEndTheList) {
  Production p;
  test::writeFile(p.dir / "a.bmp", test::bmp24(test::makeNaturalPicture(32, 24)));
  const std::string a = p.dir / "a.bmp";
  EXPECT_EQ(p.run(""), 2);
  EXPECT_EQ(p.run("; comment\n// comment\n \n\n\t" + a + "\n"), 2);
  EXPECT_EQ(p.run("; x\n" + a + "\n//" + a + "\nend\n" + a + "\n"), 0);
  EXPECT_EQ(p.ws->layout.vobuCount, 1);
  EXPECT_EQ(p.run(a), 0);  // a last line without its line break keeps every byte
  EXPECT_EQ(p.ws->layout.vobuCount, 1);
  EXPECT_EQ(p.run(p.dir / "missing.bmp\n"), 101);
  EXPECT_EQ(p.job.picturePath, p.dir / "missing.bmp");
  p.job.settings.outputFolder = p.dir / "no/such/";
  EXPECT_EQ(p.run(a + "\n"), 201);
  EXPECT_EQ(produceTitles(p.job, *p.ws, p.dir / "nothing.lst", p.sink), 1);
}

TEST(Production, AFullTitleIsFinishedWhenTheNextPictureStarts) {
  Production p;
  p.job.plan.titleCount = 2;
  p.job.plan.titleSizes[0] = 2;
  p.job.plan.titleSizes[1] = 1;
  std::string list;
  for (int i = 0; i < 3; ++i) {
    test::writeFile(p.dir / (std::to_string(i) + ".bmp"), test::bmp24(test::makeNaturalPicture(32, 24, i)));
    list += p.dir / (std::to_string(i) + ".bmp\n");
  }
  p.job.totalUnits = 3;
  EXPECT_EQ(p.run(list), 0);
  EXPECT_EQ(p.job.titleIndex, 1);
  EXPECT_TRUE(platform::fileExists(p.dir / "VTS_01_0.IFO"));   // written during the loop
  EXPECT_FALSE(platform::pathExists(p.dir / "VTS_02_0.IFO"));  // the caller finishes the last title
  EXPECT_EQ(p.ws->layout.titles[0].cellCount, 2);
  EXPECT_EQ(p.ws->layout.titles[1].cellCount, 1);
  EXPECT_EQ(p.ws->mux.titleSector, p.ws->layout.titles[1].vobsSize);
  EXPECT_EQ(p.ws->mux.jobSector, p.ws->layout.titles[0].vobsSize + p.ws->layout.titles[1].vobsSize);
}

TEST(Production, VobFilesSplitAtTheirSizeLimit) {
  Production p;
  p.job.vobFileNumber = 1;
  p.job.vobPath = p.dir / "VTS_01_1.VOB";
  p.job.vob = platform::File(p.job.vobPath, "wb");
  for (int i = 0; i < 10; ++i) p.ws->pack.bytes[2048 * i] = static_cast<uint8_t>(i + 1);
  p.ws->pack.fill = 10 * 2048;
  p.ws->mux.fileSector = 524290;  // from 524,280 by this VOBU's 10 packs
  ASSERT_EQ(writePackBuffer(p.job, *p.ws), 0);
  EXPECT_TRUE(p.job.vob.close());
  const std::vector<uint8_t> one = test::readFile(p.dir / "VTS_01_1.VOB");
  const std::vector<uint8_t> two = test::readFile(p.dir / "VTS_01_2.VOB");
  ASSERT_EQ(one.size(), 7u * 2048);
  ASSERT_EQ(two.size(), 3u * 2048);
  EXPECT_EQ(two[0], 8);
  EXPECT_EQ(p.ws->mux.fileSector, 3);
  EXPECT_EQ(p.job.vobFileNumber, 2);
  // A title's tenth file is refused.
  p.job.vobFileNumber = 9;
  p.job.vob = platform::File(p.dir / "VTS_01_9.VOB", "wb");
  p.ws->mux.fileSector = 524287;
  EXPECT_EQ(writePackBuffer(p.job, *p.ws), 207);
  EXPECT_FALSE(platform::pathExists(p.dir / "VTS_01_10.VOB"));
}

TEST(Conversion, SizeReport) {
  EXPECT_EQ(sizeInMilliGigabytes(1000000), 2048);
  EXPECT_EQ(sizeInMilliGigabytes(2000000), 4096);
  EXPECT_EQ(sizeInMilliGigabytes(2294922), 4700);  // 4.7 GB: the single-layer limit reads as 4.700
  EXPECT_EQ(sizeInMilliGigabytes(0), 0);
}

// The command-line front end, run as a user runs it.
using test::runCli;

TEST(CommandLine, UsageErrorsTouchNothing) {
  test::TempDir dir;
  const std::string io = dir / "in " + dir / "out";
  std::string out;
  for (const char* bad : {"--seconds 0.3", "--seconds 61", "--seconds 1e1", "--overscan 51", "--overscan 0x10",
                          "--brightness 33", "--brightness ++5", "--contrast 3.5", "--workers 0", "--quality best",
                          "--aspect 3:2", "--frobnicate", "-x", "--yes=1", "--input=", "--player-safe=1", "a b c",
                          "--title-per-subfolder"}) {
    EXPECT_EQ(runCli(std::string(bad) + " " + io, &out), 2) << bad;
    EXPECT_NE(out.find("stillmux-cli: "), std::string::npos) << bad;
  }
  EXPECT_FALSE(platform::pathExists(dir / "out"));
  // A title per sub-folder without the sub-folders is said, not ignored.
  EXPECT_EQ(runCli("--title-per-subfolder " + io, &out, "en_US.UTF-8"), 2);
  EXPECT_NE(out.find("stillmux-cli: --title-per-subfolder needs --subfolders"), std::string::npos) << out;
  EXPECT_EQ(runCli("--help", &out), 0);
  EXPECT_NE(out.find("--title-per-subfolder"), std::string::npos);
  EXPECT_NE(out.find("--player-safe"), std::string::npos);
  EXPECT_EQ(runCli("--version", &out), 0);
}

// The usage errors and the line after them in the language of the run.
TEST(CommandLine, UsageErrorsInTheLanguageOfTheLocale) {
  test::TempDir dir;
  const std::string io = " " + dir / "in " + dir / "out";
  const char* japaneseTail = "\n使い方は「stillmux-cli --help」で表示されます.\n";
  const char* englishTail = "\nTry 'stillmux-cli --help'.\n";
  const struct {
    const char* args;
    const char* japanese;
    const char* english;
  } cases[] = {
      {"--seconds 0.3", "--secondsの値 '0.3' は使えません（0.5～60（0.5刻み））",
       "invalid --seconds '0.3' (0.5 to 60 in steps of 0.5)"},
      {"--aspect 3:2", "--aspectの値 '3:2' は使えません（4:3か16:9）", "invalid --aspect '3:2' (4:3 or 16:9)"},
      {"--workers 0", "--workersの値 '0' は使えません（1～64）", "invalid --workers '0' (1 to 64)"},
      {"--menu-language xx", "--menu-languageの値 'xx' は使えません（ISO 639-1 のコード：en，ja，de など）",
       "invalid --menu-language 'xx' (an ISO 639-1 code: en, ja, de, ...)"},
      {"--frobnicate", "不明なオプション '--frobnicate'", "unknown option '--frobnicate'"},
      {"--yes=1", "オプション--yesは値を取りません", "option --yes takes no value"},
      {"--music=", "オプション--musicにはファイルかフォルダが必要です", "option --music needs a file or folder"},
      {"--title-per-subfolder", "--title-per-subfolderには--subfoldersが必要です",
       "--title-per-subfolder needs --subfolders"},
      {"a b c", "フォルダが多過ぎます：'c'", "too many folders: 'c'"},
  };
  for (const auto& c : cases) {
    std::string out;
    const std::string args = std::string(c.args) + io;
    EXPECT_EQ(runCli(args, &out), 2) << c.args;
    EXPECT_EQ(out, std::string("stillmux-cli: ") + c.japanese + japaneseTail);
    EXPECT_EQ(runCli(args, &out, "en_US.UTF-8"), 2) << c.args;
    EXPECT_EQ(out, std::string("stillmux-cli: ") + c.english + englishTail);
  }
  EXPECT_FALSE(platform::pathExists(dir / "out"));
}

TEST(CommandLine, MessagesInTheLanguageOfTheLocale) {
  // en_US.UTF-8 is not generated here (only C.UTF-8 is): the language comes
  // from the variables, the texts from the program's own catalog.
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeJpeg(dir / "in/photo.jpg", test::makeNaturalPicture(400, 300));
  test::makeFolders(dir / "bad");
  test::writeFile(dir / "bad/broken.bmp", std::string("not a picture at all, only some text"));
  struct Case {
    std::string lang, finished, question, declined, loadError, noTerminal;
  } cases[] = {
      {"C", "情報: 正常終了しました.\n〔ﾀｲﾄﾙ数=1，静止画ﾌｧｲﾙ数=1，ｻｲｽﾞ=0.000 GB〕\n"
       "ディスク容量：1,028,096 バイト（1層DVD 4.7GBに収まります）\n出力先フォルダ：" + dir / "dvd-C" + "\n",
       "確認: 出力先フォルダに『*.VOB,*.IFO,*.BUP』が既に存在します.\nフォルダ名：" + dir / "dvd-C" +
           "\nこれらをすべて削除してよいですか？\n",
       "情報: 何も変更せずに終了しました.\n",
       "エラー: 入力ファイルの読み込みでエラーが発生しました（BMPヘッダ異常）.\nファイル名：" + dir / "bad/broken.bmp\n",
       "stillmux-cli: 答える端末がありません.答えは「いいえ」です（--yesで「はい」になります）.\n"},
      {"en_US.UTF-8",
       "Information: Finished. Titles: 1, pictures: 1, size: 0.000 GB\n"
       "Disc size: 1,028,096 bytes (fits a single-layer DVD, 4.7 GB)\nOutput folder: " + dir / "dvd-en_US.UTF-8" + "\n",
       "Confirm: The output folder already holds *.VOB, *.IFO or *.BUP files.\nFolder: " + dir / "dvd-en_US.UTF-8" +
           "\nDelete all of them?\n",
       "Information: Stopped; nothing was changed.\n",
       "Error: An error occurred while reading the input file (bad BMP header).\nFile: " + dir / "bad/broken.bmp\n",
       "stillmux-cli: no terminal to answer on: the answer is No (pass --yes to answer Yes)\n"},
  };
  for (const Case& c : cases) {
    const std::string out1 = dir / ("dvd-" + c.lang);
    std::string out;
    EXPECT_EQ(runCli("--quiet --seconds 0.5 " + dir / "in " + out1, &out, c.lang), 0);
    EXPECT_EQ(out, c.finished) << c.lang;
    EXPECT_EQ(runCli("--quiet --seconds 0.5 " + dir / "in " + out1, &out, c.lang), 1);
    EXPECT_EQ(out, c.question + c.noTerminal + c.declined) << c.lang;
    EXPECT_EQ(runCli("--quiet --yes " + dir / "bad " + out1, &out, c.lang), 1);
    EXPECT_EQ(out, c.loadError) << c.lang;
    // --help is English whatever the language.
    EXPECT_EQ(runCli("--help", &out, c.lang), 0);
    EXPECT_EQ(out.rfind("Usage: stillmux-cli [options]", 0), 0u);
  }
  // LC_ALL before LC_MESSAGES before LANG.
  std::string out;
  EXPECT_EQ(runCli("--quiet /nonexistent-folder " + dir / "x", &out, "en_US.UTF-8 LC_ALL=ja_JP.UTF-8"), 1);
  EXPECT_EQ(out, "エラー: JPEG/BMPファイルがありません.\nフォルダ名：/nonexistent-folder\n");
  EXPECT_EQ(runCli("--quiet /nonexistent-folder " + dir / "x", &out, "C LC_MESSAGES=de_DE.UTF-8"), 1);
  EXPECT_EQ(out, "Error: No JPEG or BMP files found.\nFolder: /nonexistent-folder\n");
}

TEST(Conversion, EveryRunMessageHasItsEnglishText) {
  platform::MessageCatalog english;
  ASSERT_TRUE(platform::loadCatalog(english, platform::catalogPathFor(test::binDir() + "/", platform::Language::English)));
  ConversionJob job;
  job.picturePath = "/p/a.bmp";
  job.vobPath = "/o/VTS_01_1.VOB";
  job.ifoPath = "/o/VTS_01_0.IFO";
  std::vector<std::string> texts;
  for (int32_t r : {0, -1, -2, -3, -4, -5, -6, -99}) texts.push_back(listResultMessage(r, "/p/long", english));
  for (JobMessage m : {JobMessage::kInputControlCharacter, JobMessage::kOutputControlCharacter, JobMessage::kOutputFolderBusy,
                       JobMessage::kOutputLockFailed, JobMessage::kDebugLogWriteFailed}) {
    texts.push_back(jobMessage(m, "/o/", english));
  }
  for (Aspect aspect : {Aspect::Standard, Aspect::Wide}) {
    job.settings.aspect = aspect;
    for (int32_t r : {1, 2, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 201, 202, 203, 204, 205, 206, 207, 208, 300, 999}) {
      texts.push_back(productionResultMessage(static_cast<ProductionResult>(r), job, english));
    }
  }
  for (const std::string& t : texts) {
    EXPECT_NE(t, "") << t;
    // An untranslated text would still be Japanese (UTF-8 lead bytes E3..EF).
    bool japanese = false;
    for (unsigned char ch : t) japanese = japanese || (ch >= 0xE3 && ch <= 0xEF);
    EXPECT_FALSE(japanese) << t;
  }
  EXPECT_EQ(productionResultMessage(kProduceLoadMissing, job, english), "The input file was not found.\nFile: /p/a.bmp");
  // Without a catalog: the source texts, byte for byte.
  EXPECT_EQ(productionResultMessage(kProduceLoadMissing, job), "入力ファイルが見つかりません.\nファイル名：/p/a.bmp");
  EXPECT_EQ(listResultMessage(-2), "リストファイル（TMP_DIR.lst）が作成できません.");
}

TEST(CommandLine, ProgressLineOnATerminalEndsCleared) {
  // The command line on a pseudo-terminal of 80 columns, as in a shell.
  test::TempDir dir;
  test::makeFolders(dir / "in");
  for (int i = 0; i < 6; ++i) {
    test::writeFile(dir / ("in/" + std::to_string(i) + ".bmp"), test::bmp24(test::makeNaturalPicture(320, 240, i)));
  }
  for (const char* lang : {"C", "en_US.UTF-8"}) {
    int master = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      unsetenv("LC_ALL");
      unsetenv("LC_MESSAGES");
      unsetenv("LANGUAGE");
      setenv("LANG", lang, 1);
      const std::string cli = test::binDir() + "/stillmux-cli";
      const std::string out = dir / (std::string("dvd-") + lang);
      execl(cli.c_str(), cli.c_str(), "--yes", "--seconds", "30", (dir / "in").c_str(), out.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    const bool english = std::string(lang) != "C";
    // At least one redraw with the pictures, the percentage and the time left.
    const std::string first = english ? "\rMaking the DVD image [" : "\rDVDｲﾒｰｼﾞ作成中 [";
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(english ? "/6 pictures  " : "/6  残り "), std::string::npos) << text;
    // The line is cleared before the final message, which stands alone.
    const std::string final = english ? "Information: Finished. Titles: 1, pictures: 6, size: "
                                      : "情報: 正常終了しました.\r\n〔ﾀｲﾄﾙ数=1，静止画ﾌｧｲﾙ数=6，ｻｲｽﾞ=";
    const std::size_t at = text.find(final);
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.substr(at - 4, 4), "\r\033[K") << text;
    // Every redraw erases what a longer line before it left.
    std::size_t redraws = 0;
    for (std::size_t r = text.find('\r'); r != std::string::npos && r < at - 4; r = text.find('\r', r + 1)) {
      const std::size_t end = text.find("\033[K", r);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(text.find('\n', r), text.find('\n', at - 4)) << "a progress line broke the line";
      ++redraws;
    }
    EXPECT_GT(redraws, 0u);
  }
}

TEST(CommandLine, ConvertsAndAsksBeforeDeleting) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeJpeg(dir / "in/photo.jpg", test::makeNaturalPicture(400, 300));
  std::string out;
  // "+5" and "--" (the end of the options) as getopt_long takes them.
  EXPECT_EQ(runCli("--quiet --seconds 1.5 --aspect 16:9 --brightness +5 -- " + dir / "in " + dir / "dvd", &out), 0) << out;
  EXPECT_NE(out.find("情報: 正常終了しました."), std::string::npos) << out;
  EXPECT_TRUE(platform::fileExists(dir / "dvd/VIDEO_TS.IFO"));
  // Again without --yes and without a terminal: the answer is No.
  EXPECT_EQ(runCli(dir / "in " + dir / "dvd", &out), 1);
  EXPECT_NE(out.find("--yes"), std::string::npos);
  EXPECT_TRUE(platform::fileExists(dir / "dvd/VIDEO_TS.IFO"));
  EXPECT_EQ(runCli("--yes --input " + dir / "in --output=" + dir / "dvd", &out), 0) << out;
  EXPECT_EQ(runCli("--yes " + dir / "in " + dir / "in", &out), 1);
  EXPECT_NE(out.find("エラー: 入力元フォルダと出力先フォルダが同じです."), std::string::npos);
}

}  // namespace
}  // namespace smx

namespace smx {
namespace {

TEST(Conversion, HundredPicturesMakeTwoTitlesThatPlayInTurn) {
  for (int endless : {0, 1}) {
    Job r;
    r.ui.controls.displayUnits = 1;
    r.ui.controls.endless = endless;
    for (int i = 0; i < 100; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%03d.bmp", i);
      r.picture(name, test::makeNaturalPicture(24, 18, static_cast<unsigned>(i)));
    }
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    EXPECT_NE(r.lastMessage().find("ﾀｲﾄﾙ数=2，静止画ﾌｧｲﾙ数=100"), std::string::npos);
    dvd_reader_t* dvd = DVDOpen(r.out("").c_str());
    ASSERT_NE(dvd, nullptr);
    for (int t = 1; t <= 2; ++t) {
      ifo_handle_t* vts = ifoOpen(dvd, t);
      ASSERT_NE(vts, nullptr);
      const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
      EXPECT_EQ(pgc->nr_of_cells, t == 1 ? 99 : 1);
      // Cell sectors as the address table has them; every cell 0.5 s (15 frames).
      for (int c = 0; c < pgc->nr_of_cells; ++c) {
        EXPECT_EQ(pgc->cell_playback[c].first_sector, vts->vts_c_adt->cell_adr_table[c].start_sector);
        EXPECT_EQ(pgc->cell_playback[c].last_sector, vts->vts_c_adt->cell_adr_table[c].last_sector);
        EXPECT_EQ(pgc->cell_playback[c].playback_time.frame_u, 0xD5);
      }
      EXPECT_EQ(pgc->command_tbl->post_cmds[0].bytes[1], (t == 1 || endless) ? 0x08 : 0x01);
      ifoClose(vts);
    }
    DVDClose(dvd);
    const std::vector<int> played = test::playTitles(r.out(""), 3);
    EXPECT_EQ(played, endless ? (std::vector<int>{1, 2, 1}) : (std::vector<int>{1, 2}));
  }
}

TEST(Conversion, VobFilesSplitInsideATitle) {
  // Find how many sectors one VOBU of this picture takes.
  Job probe;
  probe.picture("a.bmp", test::makeNaturalPicture(64, 48, 5));
  probe.ui.controls.displayUnits = 1;
  ASSERT_EQ(probe.go(), ConversionOutcome::Succeeded);
  const int32_t k = probe.ws->layout.titles[0].vobsSize;

  {  // A limit of 2.5 VOBUs: VOBUs straddle files; the disc still plays and decodes.
    Job r;
    for (int i = 0; i < 4; ++i) r.picture(std::to_string(i) + ".bmp", test::makeNaturalPicture(64, 48, 5));
    r.ui.controls.displayUnits = 2;
    r.ws->layout.vobFileSectors = 5 * k / 2;
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    std::vector<uint8_t> all;
    for (int f = 1; f <= 4; ++f) {
      const std::vector<uint8_t> part = test::readFile(r.out("VTS_01_" + std::to_string(f) + ".VOB"));
      if (f < 4) {
        EXPECT_EQ(part.size(), static_cast<std::size_t>(5 * k / 2) * 2048) << f;
      }
      all.insert(all.end(), part.begin(), part.end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(8 * k) * 2048);
    const test::DecodedVideo v = test::decodeMpeg2(all, true);
    EXPECT_EQ(v.errors, 0);
    EXPECT_EQ(v.frames, 8 * 15);
    EXPECT_EQ(test::playTitles(r.out(""), 2), std::vector<int>{1});
    // Every NAV pack still carries its pointers after the pass reopened the files.
    dvd_reader_t* dvd = DVDOpen(r.out("").c_str());
    ifo_handle_t* vts = ifoOpen(dvd, 1);
    ASSERT_NE(vts, nullptr);
    EXPECT_EQ(vts->vts_vobu_admap->last_byte, 3u + 4 * 8);
    ifoClose(vts);
    DVDClose(dvd);
  }
  {  // A VOBU that ends exactly at the limit opens a next file; if the run ends
     // there, the empty file is removed.
    Job r;
    r.picture("a.bmp", test::makeNaturalPicture(64, 48, 5));
    r.ui.controls.displayUnits = 2;
    r.ws->layout.vobFileSectors = 2 * k;
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    EXPECT_EQ(platform::fileSize(r.out("VTS_01_1.VOB")), static_cast<long long>(2 * k) * 2048);
    EXPECT_FALSE(platform::pathExists(r.out("VTS_01_2.VOB")));
  }
  {  // A tenth VOB file is refused.
    Job r;
    r.picture("a.bmp", test::makeNaturalPicture(64, 48, 5));
    r.ui.controls.displayUnits = 10;
    r.ws->layout.vobFileSectors = k;
    EXPECT_EQ(r.go(), ConversionOutcome::Failed);
    EXPECT_EQ(r.lastMessage(), "1VTS内のVOBファイルの個数が９個を越えました.");
    EXPECT_TRUE(platform::fileExists(r.out("VTS_01_9.VOB")));
  }
}

TEST(Conversion, FailuresKeepWhatWasWritten) {
  Job r;
  r.picture("a.bmp", test::makeNaturalPicture(64, 48, 1));
  test::writeFile(r.dir / "in/b.bmp", test::bmp24(test::makeRgb(8, 8, 1, 2, 3)));
  std::vector<uint8_t> cut = test::bmp24(test::makeRgb(8, 8, 1, 2, 3));
  cut.resize(cut.size() - 10);
  test::writeFile(r.dir / "in/c.bmp", cut);
  r.picture("d.bmp", test::makeNaturalPicture(64, 48, 2));
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.lastMessage(), "入力ファイルの読み込みでエラーが発生しました（サイズ不足）.\nファイル名：" + r.dir / "in/c.bmp");
  EXPECT_EQ(platform::fileSize(r.out("VTS_01_1.VOB")), static_cast<long long>(r.ws->mux.jobSector) * 2048);
  EXPECT_GT(r.ws->mux.jobSector, 0);
  EXPECT_FALSE(platform::pathExists(r.out("VIDEO_TS.IFO")));

  // The converter library missing, or without its entry point.
  Job lib;
  lib.picture("a.jpg", test::makeNaturalPicture(64, 48, 1));
  lib.app.converterLibrary = "libsmx_missing.so";
  EXPECT_EQ(lib.go(), ConversionOutcome::Failed);
  EXPECT_EQ(lib.lastMessage(), "libsmx_ext.soが見つかりません（またはロードできません）.");
  lib.app.converterLibrary = "libm.so.6";
  EXPECT_EQ(lib.go(), ConversionOutcome::Failed);
  EXPECT_EQ(lib.lastMessage(), "DLLの形式が異常です.");
  EXPECT_FALSE(platform::pathExists(lib.out("VTS_01_1.VOB")));
}

TEST(CommandLine, InterruptStopsTheRunAndLeavesAPrefixOfTheFullFile) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  // Noisy pictures: each first group of pictures needs many attempts.
  for (int i = 0; i < 40; ++i) {
    test::writeFile(dir / ("in/" + std::to_string(100 + i) + ".bmp"), test::bmp24(test::makeNoisePicture(320, 240, i)));
  }
  std::string out;
  ASSERT_EQ(runCli("--quiet --yes --workers 4 " + dir / "in " + dir / "full", &out), 0) << out;
  const std::vector<uint8_t> full = test::readFile(dir / "full/VTS_01_1.VOB");

  const std::string errPath = dir / "stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(errPath.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(126);
    const std::string cli = test::binDir() + "/stillmux-cli";
    setenv("LC_ALL", "C", 1);
    execl(cli.c_str(), cli.c_str(), "--yes", "--workers", "4", (dir / "in").c_str(), (dir / "out").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the VOB file has data, then interrupt.
  for (int i = 0; i < 3000 && platform::fileSize(dir / "out/VTS_01_1.VOB") <= 0; ++i) usleep(5000);
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3) << test::readText(errPath);
  EXPECT_NE(test::readText(errPath).find("情報: 処理を中止しました."), std::string::npos);
  const std::vector<uint8_t> part = test::readFile(dir / "out/VTS_01_1.VOB");
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), full.size());
  // A prefix of the complete run's file, but for the search pointers the
  // complete run's pointer pass filled into every NAV pack.
  ASSERT_EQ(part.size() % 2048, 0u);
  int differing = 0;
  for (std::size_t at = 0; at < part.size(); at += 2048) {
    const bool nav = loadBe32(&part[at + 14]) == 0x000001BBu;
    for (std::size_t i = 0; i < 2048; ++i) {
      if (nav && i >= 1265 && i < 1265 + 168) continue;
      if (part[at + i] != full[at + i]) ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "not a prefix of the complete run's file";
  EXPECT_FALSE(platform::pathExists(dir / "out/VIDEO_TS.IFO"));
}

}  // namespace
}  // namespace smx

namespace smx {
namespace {

// A title of more than 524,287 sectors, at the real file size limit. Long:
// it writes more than a gigabyte.
TEST(LongConversion, FullSizeVobFilesSplitAndDecodeAcrossTheBoundary) {
  if (std::getenv("STILLMUX_SKIP_LONG")) GTEST_SKIP() << "STILLMUX_SKIP_LONG is set";
  Job r;
  struct statvfs fs;
  ASSERT_EQ(statvfs(r.dir.path().c_str(), &fs), 0);
  const double freeBytes = static_cast<double>(fs.f_bavail) * fs.f_frsize;
  if (freeBytes < 3e9) GTEST_SKIP() << "needs 3 GB free in " << r.dir.path() << ", has " << freeBytes / 1e9 << " GB";
  // Noise keeps every group of pictures near its bit limit: about 150 sectors a VOBU.
  for (int i = 0; i < 32; ++i) r.picture(std::to_string(100 + i) + ".bmp", test::makeNoisePicture(720, 480, i));
  r.ui.controls.displayUnits = 120;
  ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  ASSERT_GT(r.ws->layout.titles[0].vobsSize, kVobFileSectors) << "the pictures did not fill one VOB file";
  EXPECT_EQ(platform::fileSize(r.out("VTS_01_1.VOB")), 1073739776LL);
  const long long second = platform::fileSize(r.out("VTS_01_2.VOB"));
  EXPECT_EQ(second, (static_cast<long long>(r.ws->layout.titles[0].vobsSize) - kVobFileSectors) * 2048);

  // The last 8 MiB of the first file from a NAV pack on, and the start of the second.
  std::FILE* f = std::fopen(r.out("VTS_01_1.VOB").c_str(), "rb");
  const long tail = 4096L * 2048;
  std::fseek(f, 1073739776L - tail, SEEK_SET);
  std::vector<uint8_t> bytes(static_cast<std::size_t>(tail));
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
  std::size_t nav = 0;
  while (nav < bytes.size() && loadBe32(&bytes[nav + 14]) != 0x000001BBu) nav += 2048;
  ASSERT_LT(nav, bytes.size());
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(nav));
  std::vector<uint8_t> next = test::readFile(r.out("VTS_01_2.VOB"));
  // ... up to the last NAV pack within its first 8 MiB, so no picture is cut.
  std::size_t end = std::min<std::size_t>(next.size(), 8u << 20) / 2048 * 2048;
  do {
    end -= 2048;
  } while (end > 0 && loadBe32(&next[end + 14]) != 0x000001BBu);
  next.resize(end);
  bytes.insert(bytes.end(), next.begin(), next.end());
  const test::DecodedVideo v = test::decodeMpeg2(bytes, true);
  EXPECT_EQ(v.errors, 0);
  EXPECT_GT(v.frames, 15);
}

}  // namespace
}  // namespace smx
#include "tests/pstd_check.h"

namespace smx {
namespace {

// The desktop's final messages: the files of other formats that were not
// taken are counted and one is named (also when nothing else was found), and
// with skipping the left-out pictures are listed with their reasons.
TEST(Conversion, FinalMessageNamesUnusedAndSkippedPictures) {
  {
    Job r;
    r.picture("a.jpg", test::makeNaturalPicture(320, 240, 1));
    test::writeFile(r.dir / "in/z.webp", std::string("RIFF"));
    test::writeFile(r.dir / "in/b.HEIC", std::string("...."));
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    EXPECT_NE(r.lastMessage().find("静止画ﾌｧｲﾙ数=1"), std::string::npos);
    EXPECT_NE(r.lastMessage().find("\n他の画像形式のファイル2個は使われませんでした（例：b.HEIC）"), std::string::npos)
        << r.lastMessage();
  }
  {
    Job r;  // only other formats: "no JPEG/BMP files", and why
    test::writeFile(r.dir / "in/IMG_0013.png", std::string("x"));
    ASSERT_EQ(r.go(), ConversionOutcome::Failed);
    EXPECT_EQ(r.lastMessage().rfind("JPEG/BMPファイルがありません.\nフォルダ名：" + r.dir / "in" +
                                        "\n他の画像形式のファイル1個は使われませんでした（例：IMG_0013.png）",
                                    0),
              0u)
        << r.lastMessage();
  }
  {
    Job r;
    r.ui.controls.skipBad = 1;
    r.ui.controls.allFormats = 1;
    r.picture("a.jpg", test::makeNaturalPicture(320, 240, 1));
    test::writeFile(r.dir / "in/b.png", std::string("not a png"));
    r.picture("c.bmp", test::makeNaturalPicture(100, 80, 3));
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    EXPECT_NE(r.lastMessage().find("静止画ﾌｧｲﾙ数=2"), std::string::npos) << r.lastMessage();
    EXPECT_NE(r.lastMessage().find("読めない画像ファイル1個を飛ばしました：\n" + r.dir / "in/b.png" +
                                   "（入力ファイルの内容が異常です（画像として読めません）.）"),
              std::string::npos)
        << r.lastMessage();
    EXPECT_EQ(r.lastMessage().find("使われませんでした"), std::string::npos);
    // The check is a phase of its own: first, under its caption, its bar
    // rising from empty to every picture read; then the disc from empty.
    ASSERT_FALSE(r.ui.sink.drawn.empty());
    EXPECT_EQ(r.ui.sink.drawn.front().caption, "画像確認中");
    std::vector<test::CancellingSink::Draw> check;
    for (const auto& d : r.ui.sink.drawn) {
      if (d.caption == "画像確認中") check.push_back(d);
    }
    ASSERT_GE(check.size(), 2u);
    EXPECT_EQ(check.front().done, 0);
    EXPECT_EQ(check.back(), (test::CancellingSink::Draw{"画像確認中", 3, 3}));
    for (std::size_t k = 1; k < check.size(); ++k) EXPECT_GE(check[k].done, check[k - 1].done);
    auto firstDisc = std::find_if(r.ui.sink.drawn.begin(), r.ui.sink.drawn.end(),
                                  [](const auto& d) { return d.caption == "DVDｲﾒｰｼﾞ作成中"; });
    ASSERT_NE(firstDisc, r.ui.sink.drawn.end());
    EXPECT_EQ(firstDisc->done, 0);
  }
  {
    Job r;  // closing the progress window while the pictures are checked
    r.ui.controls.skipBad = 1;
    r.ui.sink.cancelAfter = 0;
    r.picture("a.jpg", test::makeNaturalPicture(320, 240, 1));
    ASSERT_EQ(r.go(), ConversionOutcome::Cancelled) << r.lastMessage();
    EXPECT_EQ(r.lastMessage(), "処理を中止しました.");
    EXPECT_FALSE(platform::pathExists(r.out("VTS_01_1.VOB")));
    EXPECT_FALSE(r.app.conversionActive);
  }
}

using test::shellOutput;

// FFmpeg's messages without those of its video decoder, which it opens to
// probe a VOB file that starts inside a picture (every file of a title after
// its first).
std::string withoutVideoProbe(const std::string& text) {
  std::string kept;
  bool dropping = false;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    at = end;
    if (line.rfind("[mpeg2video @", 0) == 0) dropping = true;
    else if (line.find("Last message repeated") == std::string::npos) dropping = false;
    if (!dropping) kept += line;
  }
  return kept;
}

// The player-safe disc's audio: two titles, the first split over several VOB
// files. Every VOB's AC-3 stream decodes without an error and is silent; each
// title's sound lasts as long as its pictures, to within one audio frame, and
// reaches the decoder in time and within its buffer.
TEST(PlayerSafe, SilentAc3TrackInEveryVob) {
  Job r;
  r.ui.controls.playerSafe = 1;
  r.ui.controls.subFolders = 1;
  r.ui.controls.titlePerSubFolder = 1;
  r.ui.controls.displayUnits = 3;
  test::makeFolders(r.dir / "in/A");
  test::makeFolders(r.dir / "in/B");
  r.picture("A/1.bmp", test::makeNaturalPicture(640, 480, 1));
  r.picture("A/2.bmp", test::makeNoisePicture(720, 480, 2));  // VOBUs near their size limit
  r.picture("B/3.bmp", test::makeNaturalPicture(200, 150, 3));
  r.ws->layout.vobFileSectors = 400;  // a few VOBUs a file
  ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();

  const bool tools = std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
  if (!tools) std::printf("ffmpeg or ffprobe is not installed (tools/install-deps installs them): checked with libavcodec only\n");
  const int titleVobus[] = {6, 3};
  for (int t = 1; t <= 2; ++t) {
    std::vector<std::string> files;
    std::vector<uint8_t> title;
    for (int f = 1; f <= 9; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", t, f);
      if (!platform::fileExists(r.out(name))) break;
      files.push_back(r.out(name));
      const std::vector<uint8_t> part = test::readFile(r.out(name));
      title.insert(title.end(), part.begin(), part.end());
      // Each VOB on its own: the audio decodes without an error and is silent.
      const test::DecodedAudio a = test::decodeAc3(part, true);
      EXPECT_EQ(a.errors, 0) << name;
      EXPECT_GT(a.frames, 0) << name;
      for (const std::vector<float>& ch : a.samples) {
        for (float x : ch) ASSERT_LT(std::fabs(x), 0.5f / 32768) << name;
      }
      if (tools) {
        // The AC-3 stream by its id: a file that begins after a VOBU's
        // video holds only the tiny P and B pictures of a still, which
        // FFmpeg's probe may take for MPEG audio.
        EXPECT_EQ(withoutVideoProbe(shellOutput("ffprobe -v error -select_streams i:0x80 -show_entries "
                                                  "stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 '" +
                                                  r.out(name) + "' 2>&1 | grep -v -e '^\\[mp3' -e 'Last message repeated'")),
                  "ac3,48000,2,192000\n")
            << name;
        EXPECT_EQ(withoutVideoProbe(shellOutput("ffmpeg -v error -nostdin -i '" + r.out(name) +
                                                  "' -map 0:i:0x80 -f null - 2>&1 | grep -v -e '^\\[mp3' -e 'Last message repeated'")),
                  "")
            << name;
      }
    }
    ASSERT_FALSE(files.empty());
    if (t == 1) {
      EXPECT_GT(files.size(), 2u) << "the first title was meant to span several VOB files";
    }

    // The title's sound lasts as long as its pictures, within one audio frame.
    const test::DecodedVideo v = test::decodeMpeg2(title, true);
    const test::DecodedAudio a = test::decodeAc3(title, true);
    EXPECT_EQ(v.errors, 0) << t;
    EXPECT_EQ(a.errors, 0) << t;
    EXPECT_EQ(v.frames, titleVobus[t - 1] * 15) << t;
    ASSERT_EQ(a.channels, 2) << t;
    const double video = v.frames * 1001.0 / 30000.0;
    const double audio = static_cast<double>(a.samples[0].size()) / 48000.0;
    EXPECT_NEAR(audio, video, 0.032) << t;
    // With the first picture shown, less the encoder's priming (256 samples)
    // that the decoder gives before the first sample of the sound.
    EXPECT_EQ(a.firstPts, 3003 + kPacedStartDelay - 480) << t;

    // libdvdread reads each NAV pack's A_SYNCA: an audio pack of the VOBU,
    // holding the frame presented at the VOBU's start time.
    int navs = 0;
    for (std::size_t at = 0; at + 2048 <= title.size(); at += 2048) {
      if (loadBe32(&title[at + 14]) != 0x000001BBu) continue;
      dsi_t dsi;
      navRead_DSI(&dsi, &title[at + DSI_START_BYTE]);
      const std::size_t audioAt = at + 2048u * dsi.synci.a_synca[0];
      ASSERT_GT(dsi.synci.a_synca[0], 0) << "VOBU " << navs;
      ASSERT_LT(dsi.synci.a_synca[0], 0x8000) << "VOBU " << navs;
      ASSERT_LE(dsi.synci.a_synca[0], dsi.dsi_gi.vobu_ea) << "VOBU " << navs;
      EXPECT_EQ(loadBe32(&title[audioAt + 14]), 0x000001BDu) << "VOBU " << navs;
      EXPECT_EQ(title[audioAt + 23 + title[audioAt + 22]], 0x80) << "VOBU " << navs;  // AC-3 sub-stream 0
      ++navs;
    }
    EXPECT_EQ(navs, titleVobus[t - 1]);

    const test::PstdReport p = test::checkPstd(files);
    ASSERT_TRUE(p.parsed) << p.parseError;
    EXPECT_EQ(p.audio.units, a.frames) << p.summary();
    EXPECT_EQ(p.audio.underflows, 0) << p.summary();
    EXPECT_EQ(p.audio.overflows, 0) << p.summary();
    // Each frame arrives a little more than the video's start delay before
    // its PTS, with the pictures it is shown with: about 11 frames of 768
    // bytes wait at once, well within the 58 KB of private stream 1.
    EXPECT_LE(p.audio.peakFullness, 10 * 1024) << p.summary();
    EXPECT_EQ(p.scrOverlaps, 0) << p.summary();
    EXPECT_TRUE(p.ok()) << p.summary();  // the pictures too are in time and within their buffer
    std::printf("player-safe title %d, %zu VOB files: %s\n", t, files.size(), p.summary().c_str());
  }
  // Declared as before: one AC-3 stream in the title set and the manager, and
  // available in the program chain.
  dvd_reader_t* dvd = DVDOpen(r.out("").c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* vts = ifoOpen(dvd, 1);
  ASSERT_NE(vts, nullptr);
  EXPECT_EQ(vts->vtsi_mat->nr_of_vts_audio_streams, 1);
  EXPECT_EQ(vts->vtsi_mat->vts_audio_attr[0].audio_format, 0);  // AC-3
  EXPECT_EQ(vts->vtsi_mat->vts_audio_attr[0].channels, 1);      // 2 channels
  EXPECT_EQ(vts->vts_pgcit->pgci_srp[0].pgc->audio_control[0] & 0x8000, 0x8000);
  ifoClose(vts);
  DVDClose(dvd);
}

}  // namespace
}  // namespace smx
