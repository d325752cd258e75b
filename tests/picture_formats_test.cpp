// Photos as people have them, through the command line: every picture
// format as a chapter like its JPEG version, the other formats' files named
// when they are not taken, and unreadable pictures left out of a disc that
// still plays.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <set>
#include <vector>

extern "C" {
#include <dvdnav/dvdnav.h>
}

#include "platform/platform.h"
#include "tests/picture_files.h"
#include "tests/test_support.h"

namespace smx {
namespace {

using test::FileFormat;
using test::FileRecipe;
using test::Rgb24;
using test::Samples;

using test::runCli;

// Every file of a VIDEO_TS folder, by name.
std::vector<std::pair<std::string, std::vector<uint8_t>>> discFiles(const std::string& folder) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
    if (e.isFile) files.emplace_back(e.name, test::readFile(folder + e.name));
    return true;
  });
  std::sort(files.begin(), files.end());
  return files;
}

// The chapters libdvdnav plays, as (title, chapter) pairs in playing order.
std::vector<std::pair<int, int>> playChapters(const std::string& folder) {
  std::vector<std::pair<int, int>> played;
  test::playDisc(folder, 200000, [&](dvdnav_t* nav, int event, const uint8_t*, int) {
    if (event == DVDNAV_CELL_CHANGE) {
      int32_t title = 0, part = 0;
      if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0 &&
          (played.empty() || played.back() != std::make_pair(title, part))) {
        played.emplace_back(title, part);
      }
    }
    return true;
  });
  return played;
}

struct ChapterCase {
  const char* name;
  FileRecipe recipe;
  double minPsnr;
};

// One photo saved in each format and layout becomes one chapter (0.5 s, 15
// frames) whose frames match those of the JPEG version of the same upright
// picture.
TEST(PictureFormats, EachFormatIsAChapterLikeItsJpegVersion) {
  const ChapterCase cases[] = {
      {"png", {FileFormat::Png, Samples::Rgb8}, 35},
      {"png 16-bit", {FileFormat::Png, Samples::Rgb16}, 35},
      {"png alpha", {FileFormat::Png, Samples::Rgba8}, 35},
      {"png palette", {FileFormat::Png, Samples::Palette8}, 35},
      {"png grey 16-bit", {FileFormat::Png, Samples::Grey16}, 35},
      {"png eXIf 6", {FileFormat::Png, Samples::Rgb8, 6}, 35},
      {"webp lossless alpha", {FileFormat::Webp, Samples::Rgba8, 0, true}, 35},
      {"webp lossy", {FileFormat::Webp, Samples::Rgb8, 0, false}, 30},
      {"webp EXIF 8", {FileFormat::Webp, Samples::Rgb8, 8, false}, 30},
      {"tiff 16-bit", {FileFormat::Tiff, Samples::Rgb16}, 35},
      {"tiff grey", {FileFormat::Tiff, Samples::Grey8}, 35},
      {"tiff palette Orientation 3", {FileFormat::Tiff, Samples::Palette8, 3}, 35},
      {"tiff alpha Orientation 5", {FileFormat::Tiff, Samples::Rgba8, 5}, 35},
      {"gif", {FileFormat::Gif, Samples::Palette8}, 35},
      {"gif transparent", {FileFormat::Gif, Samples::PaletteAlpha8}, 35},
      {"heic", {FileFormat::Heif, Samples::Rgb8, 0, false}, 30},
      {"heic alpha", {FileFormat::Heif, Samples::Rgba8, 0, false}, 30},
      {"heic EXIF 6", {FileFormat::Heif, Samples::Rgb8, 6, false}, 30},
      {"heic irot 8", {FileFormat::Heif, Samples::Rgb8, 8, false, false, true}, 30},
      {"jpeg EXIF 6 as .jpeg", {FileFormat::Jpeg, Samples::Rgb8, 6, false}, 30},
  };
  test::TempDir dir;
  test::makeFolders(dir / "formats");
  test::makeFolders(dir / "jpeg");
  const Rgb24 photo = test::makeNaturalPicture(640, 480, 11);
  std::vector<const ChapterCase*> made;
  for (const ChapterCase& c : cases) {
    const test::PictureFile file = test::makePictureFile(photo, c.recipe, dir.path());
    if (file.bytes.empty()) {
      std::printf("[  SKIPPED ] %s: heif-enc (Debian libheif-examples) is not installed\n", c.name);
      continue;
    }
    char prefix[8];
    std::snprintf(prefix, sizeof prefix, "%02d_", static_cast<int>(made.size()));
    const std::string ext = c.recipe.format == FileFormat::Jpeg ? ".jpeg" : test::extensionOf(c.recipe.format);
    test::writeFile(dir / ("formats/" + std::string(prefix) + "photo" + ext), file.bytes);
    test::writeJpeg(dir / ("jpeg/" + std::string(prefix) + "photo.jpg"), file.shown, 95);
    made.push_back(&c);
  }
  std::string out;
  ASSERT_EQ(runCli("--quiet --yes --seconds 0.5 --all-formats " + dir / "formats " + dir / "dvd1", &out), 0) << out;
  ASSERT_EQ(runCli("--quiet --yes --seconds 0.5 " + dir / "jpeg " + dir / "dvd2", &out), 0) << out;
  const test::DecodedVideo a = test::decodeMpeg2(test::readFile(dir / "dvd1/VTS_01_1.VOB"), true);
  const test::DecodedVideo b = test::decodeMpeg2(test::readFile(dir / "dvd2/VTS_01_1.VOB"), true);
  EXPECT_EQ(a.errors, 0);
  ASSERT_EQ(a.frames, static_cast<int>(made.size()) * 15);
  ASSERT_EQ(b.frames, a.frames);
  for (std::size_t k = 0; k < made.size(); ++k) {
    const std::size_t frame = k * 15 + 7;
    EXPECT_GT(test::psnr(a.luma[frame], b.luma[frame]), made[k]->minPsnr) << made[k]->name;
  }
  EXPECT_EQ(playChapters(dir / "dvd1").size(), made.size());
}

// Without the setting the disc is the one the .jpg and .bmp files alone
// make, byte for byte, and the files of the other formats are counted and
// one is named.
TEST(PictureFormats, WithoutTheSettingTheOtherFormatsAreNamedNotTaken) {
  test::TempDir dir;
  for (const char* f : {"all", "jpg-bmp"}) test::makeFolders(dir / f);
  const Rgb24 photo = test::makeNaturalPicture(320, 240, 5);
  for (const char* f : {"all/", "jpg-bmp/"}) {
    test::writeJpeg(dir / (std::string(f) + "DSC_0001.jpg"), photo);
    test::writeFile(dir / (std::string(f) + "DSC_0002.bmp"), test::bmp24(test::makeNaturalPicture(200, 150, 6)));
  }
  test::writeFile(dir / "all/IMG_0013.png", test::encodeFile(photo, FileRecipe{}, dir.path()));
  test::writeJpeg(dir / "all/DSC_0009.jpeg", photo);
  test::writeFile(dir / "all/song.mp3", std::string("ID3"));
  std::string out;
  ASSERT_EQ(runCli("--quiet --yes " + dir / "all " + dir / "dvd1", &out), 0) << out;
  EXPECT_NE(out.find("\n拡張子が.jpg以外のJPEGファイル1個は使われませんでした（例：DSC_0009.jpeg）.--all-formatsで取り込めます."
                     "\n他の画像形式のファイル1個は使われませんでした（例：IMG_0013.png）.--all-formatsで取り込めます.\n"),
            std::string::npos) << out;
  std::string jpgBmpOut;
  ASSERT_EQ(runCli("--quiet --yes " + dir / "jpg-bmp " + dir / "dvd2", &jpgBmpOut), 0) << jpgBmpOut;
  EXPECT_EQ(jpgBmpOut.find("使われませんでした"), std::string::npos) << jpgBmpOut;
  EXPECT_TRUE(discFiles(dir / "dvd1/") == discFiles(dir / "dvd2/"));
  // With the setting they are taken (the sound file never).
  ASSERT_EQ(runCli("--quiet --yes --all-formats " + dir / "all " + dir / "dvd3", &out), 0) << out;
  EXPECT_NE(out.find("静止画ﾌｧｲﾙ数=4"), std::string::npos) << out;
  EXPECT_EQ(out.find("使われませんでした"), std::string::npos) << out;
}

// A folder as a phone's photos land on a computer: .jpg, .bmp, JPEG files
// named otherwise, a PNG, and sub-folders of events. Without the settings
// the final message names every sub-folder with pictures and counts every
// picture not taken, once, in the language of the run; each setting then
// takes its share, and with both every picture is on the disc.
TEST(PictureFormats, EveryPictureNotTakenIsCountedInTheFinalMessage) {
  test::TempDir dir;
  const std::string in = dir / "photos/";
  for (const char* f : {"運動会", "遠足", "empty", "notes", "遠足/deeper"}) test::makeFolders(in + f);
  const Rgb24 photo = test::makeNaturalPicture(96, 64, 3);
  const std::vector<uint8_t> png = test::encodeFile(photo, FileRecipe{}, dir.path());
  for (const char* name : {"01.jpg", "02.bmp", "DSC_0003.jpeg", "DSC_0004.JPEG", "DSC_0005.jpe", "運動会/1.jpg",
                           "運動会/2.JPG", "運動会/3.jpeg", "遠足/1.bmp", "遠足/deeper/9.jpg"}) {
    if (platform::hasExtension(name, ".bmp")) {
      test::writeFile(in + name, test::bmp24(photo));
    } else {
      test::writeJpeg(in + name, photo);
    }
  }
  for (const char* name : {"IMG_0006.png", "運動会/4.png"}) test::writeFile(in + name, png);
  test::writeFile(in + "notes/list.txt", std::string("not a picture"));
  struct Case {
    const char* options;
    const char* lang;
    int pictures;
    std::string lines;  // the final message's end
  } cases[] = {
      {"", "C", 2,
       "\nサブフォルダ2個の画像5個は使われていません（--subfoldersで使われます）"
       "\n・運動会（画像4個）\n・遠足（画像1個）"
       "\n拡張子が.jpg以外のJPEGファイル3個は使われませんでした（例：DSC_0003.jpeg）.--all-formatsで取り込めます."
       "\n他の画像形式のファイル1個は使われませんでした（例：IMG_0006.png）.--all-formatsで取り込めます.\n"},
      {"", "en_US.UTF-8", 2,
       "\npictures in sub-folders not used: 5 (sub-folders: 2); --subfolders takes them"
       "\n- 運動会 (pictures: 4)\n- 遠足 (pictures: 1)"
       "\nJPEG files named otherwise than .jpg not used: 3 (e.g. DSC_0003.jpeg); --all-formats takes them"
       "\nfiles in other picture formats not used: 1 (e.g. IMG_0006.png); --all-formats takes them\n"},
      // The sub-folders' files are counted by their formats once they are taken.
      {"--subfolders", "en_US.UTF-8", 5,
       "\nJPEG files named otherwise than .jpg not used: 4 (e.g. 運動会/3.jpeg); --all-formats takes them"
       "\nfiles in other picture formats not used: 2 (e.g. 運動会/4.png); --all-formats takes them\n"},
      {"--all-formats", "C", 6,
       "\nサブフォルダ2個の画像5個は使われていません（--subfoldersで使われます）"
       "\n・運動会（画像4個）\n・遠足（画像1個）\n"},
      {"--all-formats --subfolders --title-per-subfolder", "C", 11, "に収まります）\n出力先フォルダ：" + dir / "dvd4\n"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + c.lang);
    std::string out;
    ASSERT_EQ(runCli("--quiet --yes " + std::string(c.options) + " " + in + " " + dir / ("dvd" + std::to_string(k++)),
                     &out, c.lang),
              0) << out;
    const std::string count = "=" + std::to_string(c.pictures) + "，";
    const std::string countEn = "pictures: " + std::to_string(c.pictures) + ",";
    EXPECT_TRUE(out.find(count) != std::string::npos || out.find(countEn) != std::string::npos) << out;
    ASSERT_GE(out.size(), c.lines.size()) << out;
    EXPECT_EQ(out.substr(out.size() - c.lines.size()), c.lines);
  }
  // Photos in sub-folders only: the error says where they are.
  std::string out;
  test::TempDir only;
  test::makeFolders(only / "in/day 1");
  test::writeJpeg(only / "in/day 1/a.jpg", photo);
  EXPECT_EQ(runCli("--quiet --yes " + only / "in " + only / "dvd", &out, "en_US.UTF-8"), 1) << out;
  EXPECT_EQ(out, "Error: No JPEG or BMP files found.\nFolder: " + only / "in" +
                     "\npictures in sub-folders not used: 1 (sub-folders: 1); --subfolders takes them\n- day 1 (pictures: 1)\n");
}

// A truncated JPEG, a BMP above the size limit and a PNG renamed .jpg: with
// --skip-bad they are named and left out, and the disc is the one the good
// pictures alone make; without it the first one stops the run.
TEST(PictureFormats, SkipBadLeavesOutThePicturesThatCannotBeRead) {
  test::TempDir dir;
  for (const char* f : {"mixed", "good"}) test::makeFolders(dir / f);
  std::vector<uint8_t> jpeg;
  {
    test::writeJpeg(dir / "whole.jpg", test::makeNaturalPicture(400, 300, 2));
    jpeg = test::readFile(dir / "whole.jpg");
    jpeg.resize(jpeg.size() / 2);
  }
  test::writeFile(dir / "mixed/02_cut.jpg", jpeg);
  test::writeFile(dir / "mixed/04_huge.bmp", test::bmp24(test::makeRgb(3200, 10, 9, 9, 9)));
  test::writeFile(dir / "mixed/05_renamed.jpg", test::encodeFile(test::makeNaturalPicture(64, 48, 3), FileRecipe{}, dir.path()));
  for (int i : {1, 3, 6}) {
    const Rgb24 p = test::makeNaturalPicture(300 + 10 * i, 200, static_cast<unsigned>(i));
    for (const char* f : {"mixed/", "good/"}) test::writeJpeg(dir / (std::string(f) + "0" + std::to_string(i) + "_good.jpg"), p);
  }
  std::string out;
  EXPECT_EQ(runCli("--quiet --yes " + dir / "mixed " + dir / "stopped", &out), 1);
  EXPECT_NE(out.find("02_cut.jpg"), std::string::npos) << out;

  ASSERT_EQ(runCli("--quiet --yes --skip-bad " + dir / "mixed " + dir / "dvd1", &out), 0) << out;
  for (const char* bad : {"02_cut.jpg", "04_huge.bmp", "05_renamed.jpg"}) EXPECT_NE(out.find(bad), std::string::npos) << bad << "\n" << out;
  for (const char* good : {"01_good.jpg", "03_good.jpg", "06_good.jpg"}) EXPECT_EQ(out.find(good), std::string::npos) << good;
  EXPECT_NE(out.find("静止画ﾌｧｲﾙ数=3"), std::string::npos) << out;
  EXPECT_NE(out.find("3"), std::string::npos);
  EXPECT_NE(out.find("読めない画像ファイル3個を飛ばしました"), std::string::npos) << out;
  ASSERT_EQ(runCli("--quiet --yes " + dir / "good " + dir / "dvd2", &out), 0) << out;
  EXPECT_TRUE(discFiles(dir / "dvd1/") == discFiles(dir / "dvd2/"));
  EXPECT_EQ(playChapters(dir / "dvd1"), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}, {1, 3}}));

  // Nothing readable at all: no disc, and the pictures are named.
  test::makeFolders(dir / "bad");
  test::writeFile(dir / "bad/cut.jpg", jpeg);
  EXPECT_EQ(runCli("--quiet --yes --skip-bad " + dir / "bad " + dir / "dvd3", &out), 1);
  EXPECT_NE(out.find("cut.jpg"), std::string::npos) << out;
  EXPECT_FALSE(platform::fileExists(dir / "dvd3/VIDEO_TS.IFO"));

  // ... and the disc that was in the output folder is still there: the bad
  // pictures are found before any old file is deleted.
  const std::vector<uint8_t> before = test::readFile(dir / "dvd2/VTS_01_1.VOB");
  EXPECT_EQ(runCli("--quiet --yes --skip-bad " + dir / "bad " + dir / "dvd2", &out), 1);
  EXPECT_NE(out.find("cut.jpg"), std::string::npos) << out;
  EXPECT_EQ(test::readFile(dir / "dvd2/VTS_01_1.VOB"), before);
  EXPECT_TRUE(platform::fileExists(dir / "dvd2/VIDEO_TS.IFO"));
}

}  // namespace
}  // namespace smx
