// Pictures by the date they were taken and titles by day: the order of the
// list a scan writes, and discs made so as libdvdread and libdvdnav play them.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include "image/photo_date.h"
#include "job/picture_order.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {

TEST(PhotoDate, ExifTextsAsDateKeys) {
  struct Case {
    const char* text;
    int64_t key;
  };
  const Case cases[] = {
      {"2025:08:03 14:15:00", 20250803141500}, {"1999:12:31 23:59:59", 19991231235959},
      {"0000:00:00 00:00:00", 0},              // what cameras write for no date
      {"2025:13:03 14:15:00", 0},              {"2025-08-03 14:15:00", 0},
      {"2025:08:03", 0},                       {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(dateKeyOfExifText(c.text), c.key) << c.text;
}

struct OrderCase {
  const char* what;
  bool subFolders, perFolder, byDate, perDay;
  std::vector<std::pair<const char*, int64_t>> scanned;  // the scan's list in name order, with dates (0: none)
  std::vector<const char*> ordered;
  std::vector<int> titles;
};

TEST(PictureOrder, DatesOrderTheListAndDaysCutTheTitles) {
  const OrderCase cases[] = {
      {"by name: the list stays", false, false, false, false,
       {{"/i/a.jpg", 20250805000000}, {"/i/b.jpg", 20250803000000}}, {"/i/a.jpg", "/i/b.jpg"}, {2}},
      {"by date, ties by name, no date last", false, false, true, false,
       {{"/i/a.jpg", 20250805100000}, {"/i/b.jpg", 0}, {"/i/c.jpg", 20250803100000}, {"/i/d.jpg", 20250805100000}},
       {"/i/c.jpg", "/i/a.jpg", "/i/d.jpg", "/i/b.jpg"}, {4}},
      {"by date over all folders without titles per folder", true, false, true, false,
       {{"/i/x/a.jpg", 20250805000000}, {"/i/y/b.jpg", 20250801000000}, {"/i/c.jpg", 20250803000000}},
       {"/i/y/b.jpg", "/i/c.jpg", "/i/x/a.jpg"}, {3}},
      {"by date within each folder's title", true, true, true, false,
       {{"/i/x/a.jpg", 20250805000000}, {"/i/x/b.jpg", 20250801000000}, {"/i/y/c.jpg", 20250802000000}},
       {"/i/x/b.jpg", "/i/x/a.jpg", "/i/y/c.jpg"}, {2, 1}},
      {"three days make three titles, the undated a last one", false, false, false, true,
       {{"/i/1.jpg", 20250804090000}, {"/i/2.jpg", 20250803230000}, {"/i/3.jpg", 20250803080000},
        {"/i/4.jpg", 0}, {"/i/5.jpg", 20250805000000}, {"/i/6.jpg", 20250804100000}},
       {"/i/3.jpg", "/i/2.jpg", "/i/1.jpg", "/i/6.jpg", "/i/5.jpg", "/i/4.jpg"}, {2, 2, 1, 1}},
  };
  test::TempDir dir;
  for (const OrderCase& c : cases) {
    std::string text;
    std::map<std::string, int64_t> dates;
    for (const auto& [path, date] : c.scanned) {
      text += std::string(path) + "\n";
      dates[path] = date;
    }
    test::writeFile(dir / "list", text);
    JobSettings s;
    s.subFolders = c.subFolders;
    s.titlePerSubFolder = c.perFolder;
    s.sort = c.byDate ? PictureOrder::Date : PictureOrder::Name;
    s.titlePerDay = c.perDay;
    TitlePlan plan;
    plan.titleCount = 1;
    plan.titleSizes[0] = static_cast<uint8_t>(c.scanned.size());
    ASSERT_EQ(orderPictureList(s, dir / "list", plan, [&](const std::string& p) { return dates.at(p); }),
              static_cast<int32_t>(c.scanned.size()))
        << c.what;
    std::string expected;
    for (const char* p : c.ordered) expected += std::string(p) + "\n";
    EXPECT_EQ(test::readText(dir / "list"), expected) << c.what;
    EXPECT_EQ(std::vector<int>(plan.titleSizes, plan.titleSizes + plan.titleCount), c.titles) << c.what;
  }
}

TEST(PictureOrder, TooManyDaysAreTooManyTitles) {
  test::TempDir dir;
  std::string text;
  for (int i = 0; i < 100; ++i) text += "/i/" + std::to_string(i) + ".jpg\n";
  test::writeFile(dir / "list", text);
  JobSettings s;
  s.titlePerDay = true;
  TitlePlan plan;
  int day = 0;
  EXPECT_EQ(orderPictureList(s, dir / "list", plan, [&](const std::string&) { return 20250101000000 + 1000000 * ++day; }),
            kListTooManyTitles);
}

using test::barsPicture;

// A JPEG of picture k with an EXIF DateTimeOriginal ("YYYY:MM:DD hh:mm:ss")
// in an APP1 block right after its start marker.
void writeDatedJpeg(const std::string& path, int k, const char* taken) {
  test::writeJpeg(path, barsPicture(k));
  std::vector<uint8_t> jpeg = test::readFile(path);
  // Little-endian TIFF: IFD0 with the Exif IFD's pointer, the Exif IFD with
  // DateTimeOriginal (ASCII, 20 bytes at offset 44).
  std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                               1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0,
                               1, 0, 0x03, 0x90, 2, 0, 20, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0};
  exif.insert(exif.end(), taken, taken + 19);
  exif.push_back(0);
  const std::size_t n = exif.size() + 2;
  std::vector<uint8_t> app1 = {0xFF, 0xE1, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)};
  app1.insert(app1.end(), exif.begin(), exif.end());
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  test::writeFile(path, jpeg);
}

TEST(PictureOrderDisc, ShuffledNamesPlayInTheOrderTakenAndDaysBecomeTitles) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  // Names in the reverse of the order taken, over three days.
  const char* taken[] = {"2025:08:05 09:00:00", "2025:08:04 18:30:00", "2025:08:04 08:00:00",
                         "2025:08:03 20:00:00", "2025:08:03 07:15:00"};
  for (int k = 1; k <= 5; ++k) writeDatedJpeg(dir / ("in/" + std::to_string(k) + ".jpg"), k, taken[k - 1]);
  struct Case {
    const char* options;
    std::vector<std::pair<int, int>> cells;  // title, picture
  };
  const Case cases[] = {
      {"--sort date", {{1, 5}, {1, 4}, {1, 3}, {1, 2}, {1, 1}}},
      {"--title-per-day", {{1, 5}, {1, 4}, {2, 3}, {2, 2}, {3, 1}}},
      {"", {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}}},
  };
  for (const Case& c : cases) {
    std::string output;
    ASSERT_EQ(test::runCommand(test::binDir() + "/stillmux-cli --quiet --yes --overscan 0 --seconds 0.5 " + c.options +
                                   " " + test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out") +
                                   " </dev/null",
                               &output),
              0)
        << c.options << ": " << output;
    EXPECT_EQ(test::playCellPictures(dir / "out"), c.cells) << c.options;
  }
}

}  // namespace
}  // namespace smx
