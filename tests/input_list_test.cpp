// The input scan on real folders: order, list files and title plans.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "job/input_list.h"
#include "job/unused_pictures.h"
#include "job/production.h"
#include "platform/platform.h"
#include "job/picture_check.h"
#include "tests/test_support.h"

namespace smx {
namespace {

struct Scan {
  test::TempDir dir;
  std::string input = dir / "in/";
  JobSettings settings;
  TitlePlan plan;
  InputScanTables tables;
  Scan() { test::makeFolders(input); }
  void touch(const std::string& relative) { test::writeFile(input + relative, std::string()); }
  UnusedPictures unused;
  int32_t run() {
    return buildInputLists(settings, input, dir / "TMP_FILE.lst", dir / "TMP_DIR.lst", plan, tables, &unused);
  }
  std::vector<int> sizes() const { return std::vector<int>(plan.titleSizes, plan.titleSizes + plan.titleCount); }
};

TEST(InputList, ListsPicturesInNameOrderAndWritesBothFiles) {
  Scan s;
  for (const char* n : {"c.JPG", "a.jpg", "B.BMP", "IMG9.bmp", "IMG10.bmp", "notes.txt", "x.jpeg", "写真.jpg"}) s.touch(n);
  test::makeFolders(s.input + "dir.jpg");  // a folder is never a picture
  EXPECT_EQ(s.run(), 6);
  EXPECT_EQ(test::readText(s.dir / "TMP_DIR.lst"), s.input + "\n");
  const std::string in = s.input;
  EXPECT_EQ(test::readText(s.dir / "TMP_FILE.lst"), in + "a.jpg\n" + in + "B.BMP\n" + in + "c.JPG\n" + in +
                                                        "IMG10.bmp\n" + in + "IMG9.bmp\n" + in + "写真.jpg\n");
  EXPECT_EQ(s.sizes(), std::vector<int>{6});
}

TEST(InputList, SubFolderLinesComeFirstInSortedOrder) {
  Scan s;
  s.settings.subFolders = 1;
  test::makeFolders(s.input + "b");
  test::makeFolders(s.input + "A");
  test::makeFolders(s.input + "写真");
  test::makeFolders(s.input + "empty");
  s.touch("b/2.bmp");
  s.touch("A/1.jpg");
  s.touch("写真/3.jpg");
  s.touch("top.jpg");
  s.touch("line\nbreak.jpg");  // a name one list line cannot carry is left out
  EXPECT_EQ(s.run(), 4);
  const std::string in = s.input;
  EXPECT_EQ(test::readText(s.dir / "TMP_DIR.lst"),
            in + "A/\n" + in + "b/\n" + in + "empty/\n" + in + "写真/\n" + in + "\n");
  EXPECT_EQ(test::readText(s.dir / "TMP_FILE.lst"),
            in + "A/1.jpg\n" + in + "b/2.bmp\n" + in + "写真/3.jpg\n" + in + "top.jpg\n");
}

TEST(InputList, TitlePlans) {
  {
    Scan s;  // one sequence cut into titles of 99
    for (int i = 0; i < 250; ++i) s.touch("p" + std::to_string(i) + ".jpg");
    EXPECT_EQ(s.run(), 250);
    EXPECT_EQ(s.sizes(), (std::vector<int>{99, 99, 52}));
  }
  {
    Scan s;  // a title per folder; the input folder's own pictures last
    s.settings.subFolders = 1;
    s.settings.titlePerSubFolder = 1;
    test::makeFolders(s.input + "A");
    test::makeFolders(s.input + "B");
    test::makeFolders(s.input + "C");  // empty: adds no title
    for (int i = 0; i < 120; ++i) s.touch("A/" + std::to_string(i) + ".bmp");
    for (int i = 0; i < 5; ++i) s.touch("B/" + std::to_string(i) + ".bmp");
    for (int i = 0; i < 3; ++i) s.touch(std::to_string(i) + ".bmp");
    EXPECT_EQ(s.run(), 128);
    EXPECT_EQ(s.sizes(), (std::vector<int>{99, 21, 5, 3}));
  }
  {
    Scan s;  // per-folder titles without sub-folders: one sequence
    s.settings.titlePerSubFolder = 1;
    for (int i = 0; i < 100; ++i) s.touch(std::to_string(i) + ".jpg");
    EXPECT_EQ(s.run(), 100);
    EXPECT_EQ(s.sizes(), (std::vector<int>{99, 1}));
  }
}

TEST(InputList, OneHundredFoldersMakeTooManyTitlesOnlyWhenEachIsATitle) {
  Scan s;
  s.settings.subFolders = 1;
  for (int i = 0; i < 100; ++i) {
    test::makeFolders(s.input + "f" + std::to_string(i));
    s.touch("f" + std::to_string(i) + "/x.jpg");
  }
  s.touch("top.jpg");
  s.settings.titlePerSubFolder = 1;
  EXPECT_EQ(s.run(), -5);
  s.settings.titlePerSubFolder = 0;
  EXPECT_EQ(s.run(), 101);
  EXPECT_EQ(s.sizes(), (std::vector<int>{99, 2}));
}

TEST(InputList, PictureLimitAndMissingFolder) {
  Scan s;
  for (int i = 0; i < 9801; ++i) s.touch(std::to_string(i) + ".bmp");
  EXPECT_EQ(s.run(), 9801);
  EXPECT_EQ(s.plan.titleCount, 99);
  s.touch("one-more.jpg");
  EXPECT_EQ(s.run(), -4);

  Scan missing;
  missing.input = missing.dir / "does-not-exist/";
  EXPECT_EQ(missing.run(), 0);
  missing.settings.subFolders = 1;
  EXPECT_EQ(missing.run(), 0);
  EXPECT_EQ(missing.plan.titleCount, 0);
}

TEST(InputList, TooManySubFolders) {
  Scan s;
  s.settings.subFolders = 1;
  for (int i = 0; i < 9800; ++i) test::makeFolders(s.input + std::to_string(i));
  s.touch("0/a.jpg");
  EXPECT_EQ(s.run(), 1);  // 9800 sub-folders are accepted
  test::makeFolders(s.input + "one-more");
  EXPECT_EQ(s.run(), -1);
}

TEST(InputList, ListFilesThatCannotBeCreated) {
  Scan s;
  s.touch("a.jpg");
  EXPECT_EQ(buildInputLists(s.settings, s.input, s.dir / "TMP_FILE.lst", s.dir / "no/TMP_DIR.lst", s.plan, s.tables), -2);
  EXPECT_EQ(buildInputLists(s.settings, s.input, s.dir / "no/TMP_FILE.lst", s.dir / "TMP_DIR.lst", s.plan, s.tables), -3);
}

// The picture formats: without the setting only .jpg and .bmp are listed and
// the other formats' files are counted and one is named; with it every
// format's extension in any case, and never a sound or other file.
TEST(InputList, EveryPictureFormatOnlyWithTheSetting) {
  const char* names[] = {"a.jpg", "b.BMP", "c.jpeg", "d.JPE", "e.jfif", "f.png", "g.WebP", "h.heic", "i.HEIF",
                         "j.tif", "k.TIFF", "l.gif", "song.mp3", "voice.wav", "clip.mp4", "notes.txt", "m.png.txt",
                         "jpg", ".png"};
  for (int all : {0, 1}) {
    SCOPED_TRACE(all);
    Scan s;
    s.settings.subFolders = 1;
    test::makeFolders(s.input + "Beach");
    for (const char* n : names) s.touch(n);
    s.touch("Beach/IMG_0105.png");
    s.touch("Beach/IMG_0104.jpeg");
    s.touch("Beach/IMG_0103.jpg");
    s.settings.allFormats = all;
    const std::string in = s.input;
    if (all == 0) {
      EXPECT_EQ(s.run(), 3);
      EXPECT_EQ(test::readText(s.dir / "TMP_FILE.lst"), in + "Beach/IMG_0103.jpg\n" + in + "a.jpg\n" + in + "b.BMP\n");
      // JPEG files of another name apart: 3 in the folder, 1 in Beach; the
      // other formats 8 in the folder (".png" too), 1 in Beach.
      EXPECT_EQ(s.unused.jpegCount, 4);
      EXPECT_EQ(s.unused.jpegExample, "Beach/IMG_0104.jpeg");
      EXPECT_EQ(s.unused.count, 9);
      EXPECT_EQ(s.unused.example, "Beach/IMG_0105.png");
      EXPECT_TRUE(s.unused.subFolders.empty());
    } else {
      EXPECT_EQ(s.run(), 16);
      std::string expected = in + "Beach/IMG_0103.jpg\n" + in + "Beach/IMG_0104.jpeg\n" + in + "Beach/IMG_0105.png\n" + in + ".png\n";
      for (const char* n : {"a.jpg", "b.BMP", "c.jpeg", "d.JPE", "e.jfif", "f.png", "g.WebP", "h.heic", "i.HEIF", "j.tif", "k.TIFF", "l.gif"}) {
        expected += in + n + "\n";
      }
      EXPECT_EQ(test::readText(s.dir / "TMP_FILE.lst"), expected);
      EXPECT_EQ(s.unused.count, 0);
      EXPECT_EQ(s.unused.jpegCount, 0);
    }
  }
}

// Without sub-folders, each direct sub-folder that holds pictures is counted
// with its picture files of every format (each file once: not again by its
// format), in name order; folders without pictures and deeper ones are not.
TEST(InputList, SubFoldersNotEnteredAreCountedWithTheirPictures) {
  for (int all : {0, 1}) {
    SCOPED_TRACE(all);
    Scan s;
    s.settings.allFormats = all;
    for (const char* f : {"b", "A", "写真", "empty", "text", "A/deeper"}) test::makeFolders(s.input + f);
    for (const char* f : {"top.jpg", "b/1.jpg", "b/2.png", "b/3.jpeg", "A/1.BMP", "写真/IMG.HEIC", "text/a.txt",
                          "A/deeper/9.jpg"}) {
      s.touch(f);
    }
    EXPECT_EQ(s.run(), 1);
    ASSERT_EQ(s.unused.subFolders.size(), 3u);
    const std::pair<std::string, int32_t> expected[] = {{"A", 1}, {"b", 3}, {"写真", 1}};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(s.unused.subFolders[i].name, expected[i].first);
      EXPECT_EQ(s.unused.subFolders[i].pictures, expected[i].second);
    }
    EXPECT_EQ(s.unused.subFolderPictures(), 5);
    EXPECT_EQ(s.unused.count + s.unused.jpegCount, 0);
  }
}

// Titles cut anew after pictures were left out follow the scan's rules.
TEST(InputList, TitlesCutAgainFromTheRemainingPictures) {
  JobSettings perFolder;
  perFolder.subFolders = 1;
  perFolder.titlePerSubFolder = 1;
  auto paths = [](const std::string& folder, int n) {
    std::vector<std::string> p;
    for (int i = 0; i < n; ++i) p.push_back(folder + std::to_string(i) + ".jpg");
    return p;
  };
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct PlanCase {
    const char* name;
    JobSettings settings;
    std::vector<std::string> pictures;
    std::vector<int> sizes;
  } cases[] = {
      {"one sequence", JobSettings{}, join({paths("/in/A/", 120), paths("/in/", 30)}), {99, 51}},
      {"per folder", perFolder, join({paths("/in/A/", 120), paths("/in/B/", 5), paths("/in/", 3)}), {99, 21, 5, 3}},
      {"a folder left empty", perFolder, join({paths("/in/A/", 2), paths("/in/", 1)}), {2, 1}},
      {"nothing left", perFolder, {}, {}},
  };
  for (const PlanCase& c : cases) {
    TitlePlan plan;
    planTitles(c.settings, c.pictures, plan);
    EXPECT_EQ(std::vector<int>(plan.titleSizes, plan.titleSizes + plan.titleCount), c.sizes) << c.name;
  }
}

}  // namespace
}  // namespace smx

namespace smx {
namespace {

// The picture list as production reads it: which lines are pictures, where
// an "END" line stops it, a last line without a line break, and bytes that
// a C string would cut short.
TEST(PictureList, LinesCommentsEndAndTheLastLine) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string text;
    Lines pictures;
    bool endLine;
  };
  const std::string nulPath("/p/a.bmp\0.jpg", 13);
  const Case cases[] = {
      {"plain", "/p/a.bmp\n/p/b.jpg\n", {"/p/a.bmp", "/p/b.jpg"}, false},
      {"no final line break", "/p/a.bmp\n/p/last.jpg", {"/p/a.bmp", "/p/last.jpg"}, false},
      {"comments and blanks", "; c\n// c\n \n\n\t/p/x.bmp\n\x82.bmp\n/p/a.bmp\n", {"/p/a.bmp"}, false},
      {"END in any case stops", "/p/a.bmp\nEnd\n/p/b.bmp\n", {"/p/a.bmp"}, true},
      {"END as the last line without a break", "/p/a.bmp\nEND", {"/p/a.bmp"}, true},
      {"END with more after it is a picture", "ENDING.bmp\n", {"ENDING.bmp"}, false},
      {"END and a NUL byte is no end line", std::string("END\0x\n/p/b.bmp\n", 15), {std::string("END\0x", 5), "/p/b.bmp"}, false},
      {"a NUL byte inside a path is kept", nulPath + "\n", {nulPath}, false},
      {"carriage return stays in the name", "/p/a.bmp\r\n", {"/p/a.bmp\r"}, false},
      {"empty", "", {}, false},
  };
  for (const Case& c : cases) {
    std::FILE* f = fmemopen(const_cast<char*>(c.text.empty() ? "" : c.text.data()), c.text.size(), "rb");
    ASSERT_NE(f, nullptr) << c.what;
    bool endLine = !c.endLine;
    EXPECT_EQ(readPictureList(f, endLine), c.pictures) << c.what;
    EXPECT_EQ(endLine, c.endLine) << c.what;
    std::fclose(f);
  }
  // A path with a NUL byte names no file, not the file its first part names.
  test::TempDir dir;
  test::writeFile(dir / "a.bmp", std::string("x"));
  EXPECT_TRUE(platform::fileExists(dir / "a.bmp"));
  EXPECT_FALSE(platform::fileExists(dir / std::string("a.bmp\0.jpg", 10)));
}

// Seven sub-folders: the first five by name with their counts, the other
// two summed up, in the catalog's language.
TEST(InputList, ManySubFoldersAreSummedUpAfterTheFirstFive) {
  platform::MessageCatalog english;
  ASSERT_TRUE(platform::loadCatalog(english, platform::catalogPathFor(test::binDir() + "/", platform::Language::English)));
  UnusedPictures unused;
  for (int i = 1; i <= 7; ++i) unused.subFolders.push_back(UnusedSubFolder{"day" + std::to_string(i), i});
  EXPECT_EQ(unusedPicturesLines(unused, kDialogUnusedPictureTexts, english),
            "\nPictures in sub-folders not used: 28 (sub-folders: 7); \"Sub-folders (one level)\" takes them"
            "\n- day1 (pictures: 1)\n- day2 (pictures: 2)\n- day3 (pictures: 3)\n- day4 (pictures: 4)\n- day5 (pictures: 5)"
            "\n- more sub-folders: 2 (pictures: 13)");
  EXPECT_EQ(unusedPicturesLines(UnusedPictures{}, kDialogUnusedPictureTexts, english), "");
}

}  // namespace
}  // namespace smx
