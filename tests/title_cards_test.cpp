// Title cards and the names of titles: the dates' spans in both message
// languages, the dates of PNG and HEIF photos, and discs as libdvdread
// reads them and FFmpeg decodes their cards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <string>
#include <vector>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include "image/image.h"
#include "image/photo_date.h"
#include "image/text_render.h"
#include "image/title_card.h"
#include "job/disc_profile.h"
#include "job/picture_order.h"
#include "job/stage_params.h"
#include "job/title_names.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "tests/picture_files.h"
#include "tests/test_support.h"

namespace smx {
namespace {

platform::MessageCatalog englishCatalog() {
  platform::MessageCatalog c;
  EXPECT_TRUE(platform::loadCatalog(c, test::binDir() + "/../share/locale/en/LC_MESSAGES/stillmux.mo"));
  return c;
}

TEST(TitleNames, DaySpansInBothLanguages) {
  struct Case {
    int64_t first, last;
    const char* japanese;
    const char* english;
  };
  const Case cases[] = {
      {20250803, 20250803, "2025年8月3日", "3 August 2025"},
      {20250803, 20250805, "2025年8月3日～8月5日", "3–5 August 2025"},
      {20250730, 20250802, "2025年7月30日～8月2日", "30 July – 2 August 2025"},
      {20241230, 20250102, "2024年12月30日～2025年1月2日", "30 December 2024 – 2 January 2025"},
      {0, 20250102, "", ""},         // no first day
      {20251301, 20251301, "", ""},  // no such month
  };
  const platform::MessageCatalog japanese, english = englishCatalog();
  for (const Case& c : cases) {
    EXPECT_EQ(daySpanText(c.first, c.last, japanese), c.japanese) << c.first << "-" << c.last;
    EXPECT_EQ(daySpanText(c.first, c.last, english), c.english) << c.first << "-" << c.last;
  }
}

TEST(TitleNames, SlideListDaySubFolderAndNumber) {
  struct Case {
    const char* what;
    bool perFolder, perDay, slides;
    std::vector<std::string> japanese, english;
  };
  // Two titles: /i/Beach/1.jpg (3 August) and /i/Zoo/2.jpg (no date).
  const std::vector<std::string> pictures = {"/i/Beach/1.jpg", "/i/Zoo/2.jpg"};
  const Case cases[] = {
      {"by number", false, false, false, {"タイトル 1", "タイトル 2"}, {"Title 1", "Title 2"}},
      {"by sub-folder", true, false, false, {"Beach", "Zoo"}, {"Beach", "Zoo"}},
      {"by day, the undated by number", false, true, false, {"2025年8月3日", "タイトル 2"}, {"3 August 2025", "Title 2"}},
      {"the slide list's name first", false, true, true, {"Holiday", "2025年8月3日"}, {"Holiday", "3 August 2025"}},
  };
  TitlePlan plan;
  plan.titleCount = 2;
  plan.titleSizes[0] = plan.titleSizes[1] = 1;
  const platform::MessageCatalog japanese, english = englishCatalog();
  const DayOfPicture day = [](const std::string& p) -> int64_t { return p == "/i/Beach/1.jpg" ? 20250803 : 0; };
  for (const Case& c : cases) {
    JobSettings s;
    s.subFolders = c.perFolder;
    s.titlePerSubFolder = c.perFolder;
    s.titlePerDay = c.perDay;
    SlideList slides;
    if (c.slides) {
      // The second title has no name of its own; its first picture is dated.
      slides.titles = {SlideTitle{"Holiday", {SlidePicture{}}, 1}, SlideTitle{"", {SlidePicture{}}, 3}};
    }
    const std::vector<std::string> listed = c.slides ? std::vector<std::string>{"/i/Zoo/2.jpg", "/i/Beach/1.jpg"} : pictures;
    EXPECT_EQ(titleNamesOf(s, plan, listed, slides, true, japanese, day), c.japanese) << c.what;
    EXPECT_EQ(titleNamesOf(s, plan, listed, slides, false, english, day), c.english) << c.what;
  }
}

// Sets a file's modification time to a day of 2020 (k-th), so that the
// fallback to it would give another order than the dates taken.
void setModifiedDay(const std::string& path, int k) {
  struct utimbuf t;
  t.actime = t.modtime = 1577836800 + 86400 * k;  // 2020-01-01 + k days
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}

TEST(PhotoDate, PngAndHeifDatesOrderTheList) {
  test::TempDir dir;
  struct Case {
    const char* name;
    test::FileFormat format;
    const char* taken;
    int64_t key;
  };
  // Names in another order than the dates taken; the modification times in
  // name order.
  const Case cases[] = {
      {"a.png", test::FileFormat::Png, "2025:08:05 10:00:00", 20250805100000},
      {"b.heic", test::FileFormat::Heif, "2025:08:03 09:30:00", 20250803093000},
      {"c.png", test::FileFormat::Png, "2025:08:04 12:00:00", 20250804120000},
      {"d.heic", test::FileFormat::Heif, "2025:08:04 08:00:00", 20250804080000},
  };
  std::string list;
  for (int k = 0; k < 4; ++k) {
    const Case& c = cases[k];
    test::FileRecipe recipe;
    recipe.format = c.format;
    recipe.taken = c.taken;
    recipe.heifTransform = c.format == test::FileFormat::Heif;  // libheif's encoder stores the EXIF item
    const test::PictureFile file = test::makePictureFile(test::makeNaturalPicture(64, 48, k + 1), recipe, dir.path());
    ASSERT_FALSE(file.bytes.empty()) << c.name;
    test::writeFile(dir / c.name, file.bytes);
    setModifiedDay(dir / c.name, k);
    EXPECT_EQ(exifDateTaken(dir / c.name), c.key) << c.name;
    list += dir / c.name;
    list += "\n";
  }
  // Without an eXIf chunk a PNG has no date taken.
  test::writeFile(dir / "plain.png", test::makePictureFile(test::makeNaturalPicture(64, 48), {}, dir.path()).bytes);
  EXPECT_EQ(exifDateTaken(dir / "plain.png"), 0);

  test::writeFile(dir / "list", list);
  JobSettings s;
  s.sort = PictureOrder::Date;
  TitlePlan plan;
  plan.titleCount = 1;
  plan.titleSizes[0] = 4;
  ASSERT_EQ(orderPictureList(s, dir / "list", plan), 4);
  EXPECT_EQ(test::readText(dir / "list"), dir / "b.heic\n" + dir / "d.heic\n" + dir / "c.png\n" + dir / "a.png\n");
}

// Each title's chapters and the length of each cell in frames, as
// libdvdread reads the disc.
struct TitleChapters {
  int chapters = 0;
  std::vector<int> cellFrames;
};

int bcd(uint8_t v) { return (v >> 4) * 10 + (v & 15); }

std::vector<TitleChapters> titleChapters(const std::string& folder) {
  std::vector<TitleChapters> out;
  dvd_reader_t* dvd = DVDOpen(folder.c_str());
  if (!dvd) return out;
  if (ifo_handle_t* vmg = ifoOpen(dvd, 0)) {
    for (int t = 0; t < vmg->tt_srpt->nr_of_srpts; ++t) {
      TitleChapters c;
      c.chapters = vmg->tt_srpt->title[t].nr_of_ptts;
      if (ifo_handle_t* vts = ifoOpen(dvd, vmg->tt_srpt->title[t].title_set_nr)) {
        const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
        for (int k = 0; k < pgc->nr_of_cells; ++k) {
          const dvd_time_t& time = pgc->cell_playback[k].playback_time;
          const int fps = (time.frame_u & 0xC0) == 0xC0 ? 30 : 25;
          c.cellFrames.push_back(((bcd(time.hour) * 60 + bcd(time.minute)) * 60 + bcd(time.second)) * fps +
                                 bcd(time.frame_u & 0x3F));
        }
        ifoClose(vts);
      }
      out.push_back(c);
    }
    ifoClose(vmg);
  }
  DVDClose(dvd);
  return out;
}

// The luma of a fitted frame (720 x 480 or 576), top row first, with the
// disc's levels.
std::vector<uint8_t> lumaOf(const SourceImage& frame, const ColourParams& colour) {
  FrameStore store;
  convertToYCbCr(frame, colour, store);
  std::vector<uint8_t> y;
  for (int r = 0; r < frame.height; ++r) {
    for (int x = 0; x < 720; ++x) y.push_back(static_cast<uint8_t>(std::clamp<int>(store.row(r)[3 * x], 0, 255)));
  }
  return y;
}

// The card we draw ourselves for a title: its first picture and the name,
// through the same fit into the frame as the disc's pictures, as a disc of
// these settings has it.
std::vector<uint8_t> expectedCard(const JobSettings& s, const std::string& firstPicture, const std::string& name,
                                  const std::string& dates, const test::TempDir& dir) {
  // The converter reads the PNG pictures (BMP files need none).
  platform::SharedLibrary library;
  JpegConverter converter;
  EXPECT_TRUE(library.open(test::binDir() + "/libsmx_ext.so"));
  EXPECT_TRUE(loadConverterEntryPoints(library, converter));
  converter.everyFormat = true;
  const DiscProfile disc = discProfileFor(s);
  FitParams fit = fitParams(s, disc);
  fit.overscanLines = fit.overscanPixels = 0;
  auto img = std::make_unique<SourceImage>();
  auto card = std::make_unique<SourceImage>();
  EXPECT_EQ(loadPicture(firstPicture, fit, converter, dir / "tmp.bmp", *img), kLoadOk);
  TextRenderer text;
  EXPECT_EQ(openTextRenderer(text), 0);
  int32_t w = 0, h = 0;
  titleCardSize(fit.aspectCode, w, h);
  drawTitleCard(*card, text, img->picture.get(), img->width, img->height, w, h, name, dates);
  closeTextRenderer(text);
  EXPECT_TRUE(writeBmp(dir / "card.bmp", *card));
  fit = fitParams(s, disc);
  EXPECT_EQ(loadPicture(dir / "card.bmp", fit, JpegConverter{}, dir / "tmp.bmp", *img), kLoadOk);
  return lumaOf(*img, colourParams(s, disc));
}

std::vector<uint8_t> rowsOf(const std::vector<uint8_t>& luma, int from, int to) {
  return std::vector<uint8_t>(luma.begin() + from * 720, luma.begin() + to * 720);
}

// The first frame of title set n's VOB, as FFmpeg decodes it, holds the
// name (and the dates, when given) where we draw them over the title's
// first picture, and not another name (or other dates); the rest of the
// card is the darkened picture, with nothing bright.
void expectCardWithName(const JobSettings& s, const test::TempDir& dir, int n, const std::string& firstPicture,
                        const std::string& name, const std::string& otherName, const std::string& dates = "",
                        const std::string& otherDates = "") {
  const int height = discProfileFor(s).tv.frameHeight;
  // The card's rows within the margins, in the frame's rows.
  const int inside = height - 2 * s.overscanLines;
  const TitleCardLines lines = titleCardLines(720, !dates.empty());
  const int top = s.overscanLines + lines.nameTop * inside / 720 - 2;
  const int bottom = s.overscanLines + (dates.empty() ? lines.nameBottom : lines.datesBottom) * inside / 720 + 2;
  char vob[32];
  std::snprintf(vob, sizeof vob, "out/VTS_%02d_1.VOB", n);
  const test::DecodedVideo v = test::decodeMpeg2(test::readFile(dir / vob), true);
  ASSERT_GT(v.frames, 0) << name;
  EXPECT_EQ(v.errors, 0) << name;
  ASSERT_EQ(v.height, height) << name;
  const std::vector<uint8_t> shown = rowsOf(v.luma[0], top, bottom);
  const double own = test::psnr(shown, rowsOf(expectedCard(s, firstPicture, name, dates, dir), top, bottom));
  const double other =
      test::psnr(shown, rowsOf(expectedCard(s, firstPicture, otherName, otherDates, dir), top, bottom));
  EXPECT_GT(own, 30.0) << name;
  EXPECT_GT(own, other + 6.0) << name << " against " << otherName;
  int bright = 0;
  for (int r = 0; r < height; ++r) {
    for (int x = 0; x < 720; ++x) bright += (r < top || r >= bottom) && v.luma[0][static_cast<std::size_t>(r) * 720 + x] > 150;
  }
  EXPECT_EQ(bright, 0) << name;
}

// A disc of three sub-folders: each title has one chapter more, its card
// of three seconds, whose frame holds the title's name; on every TV
// system, aspect and level range, with a margin, a transition into the
// first picture and music fitted to the pictures and the card.
TEST(TitleCardDisc, EachTitleOpensWithItsCardAsAChapter) {
  test::TempDir dir;
  const char* folders[] = {"Beach", "Garden", "Zoo"};
  for (int t = 0; t < 3; ++t) {
    test::makeFolders(dir / ("in/" + std::string(folders[t])));
    test::writeFile(dir / ("in/" + std::string(folders[t]) + "/1.bmp"), test::bmp24(test::makeNaturalPicture(720, 480, t + 2)));
    test::writeFile(dir / ("in/" + std::string(folders[t]) + "/2.bmp"), test::bmp24(test::barsPicture(t + 1)));
  }
  // 7 s of sound: the card's 3 s and 2 s for each of the two pictures.
  ASSERT_EQ(test::runShell("ffmpeg -loglevel error -y -f lavfi -i sine=d=7 -ar 48000 " +
                           test::shellQuote(dir / "song.wav") + " </dev/null"),
            0);
  struct Case {
    const char* options;
    TvStandard tv;
    Aspect aspect;
    bool playerSafe;
    int overscan;
    int cardFrames, pictureFrames;  // a card's cell and a picture's with the card
    int plainFrames;                // a picture's without the card
  };
  const std::string music = "--music " + test::shellQuote(dir / "song.wav") + " --fit-to-music";
  const Case cases[] = {
      {"", TvStandard::Ntsc, Aspect::Standard, false, 0, 90, 30, 30},
      {"--tv pal --aspect 16:9", TvStandard::Pal, Aspect::Wide, false, 0, 75, 25, 25},
      {"--player-safe --overscan 20", TvStandard::Ntsc, Aspect::Standard, true, 20, 90, 30, 30},
      {"--transition crossfade --seconds 2", TvStandard::Ntsc, Aspect::Standard, false, 0, 90, 60, 60},
      // 7 s over two pictures without the card, 7 - 3 s with it.
      {music.c_str(), TvStandard::Ntsc, Aspect::Standard, false, 0, 90, 60, 105},
  };
  const std::string inOut = test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out");
  for (const Case& c : cases) {
    const std::string base =
        std::string(" --quiet --yes --overscan 0 --seconds 1 --subfolders --title-per-subfolder --menu ") + c.options + " ";
    std::string output;
    ASSERT_EQ(test::runCli(base + inOut, &output), 0) << c.options << ": " << output;
    const std::vector<TitleChapters> plain = titleChapters(dir / "out");
    ASSERT_EQ(test::runCli(base + "--title-cards " + inOut, &output), 0) << c.options << ": " << output;
    const std::vector<TitleChapters> carded = titleChapters(dir / "out");
    ASSERT_EQ(plain.size(), 3u) << c.options;
    ASSERT_EQ(carded.size(), 3u) << c.options;
    JobSettings s;
    s.tvSystem = c.tv;
    s.aspect = c.aspect;
    s.playerSafe = c.playerSafe;
    s.overscanLines = c.overscan;
    s.overscanPixels = c.overscan * 3 / 2;
    for (int t = 0; t < 3; ++t) {
      SCOPED_TRACE(std::string(c.options) + ", " + folders[t]);
      EXPECT_EQ(plain[t].chapters, 2);
      EXPECT_EQ(carded[t].chapters, 3);  // one chapter more: the card
      EXPECT_EQ(carded[t].cellFrames, (std::vector<int>{c.cardFrames, c.pictureFrames, c.pictureFrames}));
      EXPECT_EQ(plain[t].cellFrames, (std::vector<int>{c.plainFrames, c.plainFrames}));
      expectCardWithName(s, dir, t + 1, dir / ("in/" + std::string(folders[t]) + "/1.bmp"), folders[t],
                         folders[(t + 1) % 3]);
    }
  }
}

// Local noon of a day of August 2025, as a file's modification time.
time_t noonOfAugust(int day) {
  struct tm t = {};
  t.tm_year = 125;
  t.tm_mon = 7;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return mktime(&t);
}

TEST(TitleCardDisc, TitlesPerDayAreNamedByTheirDate) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  // BMP files carry no date taken: their modification times give the days,
  // in another order than their names.
  const int days[] = {5, 3, 4, 3};
  for (int k = 0; k < 4; ++k) {
    const std::string path = dir / ("in/" + std::to_string(k + 1) + ".bmp");
    test::writeFile(path, test::bmp24(test::makeNaturalPicture(720, 480, k + 2)));
    struct utimbuf t;
    t.actime = t.modtime = noonOfAugust(days[k]) + k;
    ASSERT_EQ(utime(path.c_str(), &t), 0);
  }
  std::string output;
  ASSERT_EQ(test::runCli(" --quiet --yes --overscan 0 --seconds 1 --title-per-day --title-cards --menu " +
                             test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out"),
                         &output),
            0)
      << output;
  const std::vector<TitleChapters> titles = titleChapters(dir / "out");
  ASSERT_EQ(titles.size(), 3u);
  const int pictures[] = {2, 1, 1};  // 3 August: 2.bmp and 4.bmp; 4 August: 3.bmp; 5 August: 1.bmp
  const char* first[] = {"in/2.bmp", "in/3.bmp", "in/1.bmp"};
  const char* names[] = {"2025年8月3日", "2025年8月4日", "2025年8月5日"};
  JobSettings s;
  s.overscanLines = s.overscanPixels = 0;
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(titles[t].chapters, pictures[t] + 1) << names[t];
    expectCardWithName(s, dir, t + 1, dir / first[t], names[t], names[(t + 1) % 3]);
  }
}

// A slide list's titles: the "# title:" name and the span of the photos'
// dates taken on the first title's card (its PNG files carry EXIF dates
// across two months), the name alone on the second's (no dates).
TEST(TitleCardDisc, SlideListNamesAndDateSpans) {
  test::TempDir dir;
  struct Picture {
    const char* name;
    const char* taken;  // null: none
  };
  const Picture pictures[] = {{"a.png", "2025:08:02 10:00:00"}, {"b.png", "2025:07:30 18:00:00"}, {"c.png", nullptr}};
  for (int k = 0; k < 3; ++k) {
    test::FileRecipe recipe;
    recipe.format = test::FileFormat::Png;
    recipe.taken = pictures[k].taken;
    test::writeFile(dir / pictures[k].name,
                    test::makePictureFile(test::makeNaturalPicture(720, 480, k + 4), recipe, dir.path()).bytes);
  }
  test::makeFolders(dir / "in");
  test::writeFile(dir / "show.txt", std::string("# title: Holiday\na.png\nb.png\n# title: Home\nc.png\n"));
  std::string output;
  ASSERT_EQ(test::runCli(" --quiet --yes --overscan 0 --seconds 1 --title-cards --slides " +
                             test::shellQuote(dir / "show.txt") + " " + test::shellQuote(dir / "in") + " " +
                             test::shellQuote(dir / "out"),
                         &output),
            0)
      << output;
  const std::vector<TitleChapters> titles = titleChapters(dir / "out");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].cellFrames, (std::vector<int>{90, 30, 30}));
  EXPECT_EQ(titles[1].cellFrames, (std::vector<int>{90, 30}));
  JobSettings s;
  s.overscanLines = s.overscanPixels = 0;
  expectCardWithName(s, dir, 1, dir / "a.png", "Holiday", "Holiday", "2025年7月30日～8月2日", "2025年8月2日");
  expectCardWithName(s, dir, 2, dir / "c.png", "Home", "Holiday");
}

// What title cards cannot go with is refused before anything is written,
// with a message that says why (and, in a slide list, where).
TEST(TitleCardDisc, WhatCardsCannotGoWithIsRefused) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(160, 120, 1)));
  std::string big = "# title: Big\n";
  for (int k = 0; k < 99; ++k) big += "in/a.bmp\n";
  test::writeFile(dir / "big.txt", big);
  test::writeFile(dir / "full.txt", big.substr(0, big.size() - 9));  // 98 pictures: they fit
  struct Case {
    const char* options;
    const char* message;  // "" : the disc is made
  };
  const std::string slides = "--slides " + test::shellQuote(dir / "big.txt");
  const std::string full = "--slides " + test::shellQuote(dir / "full.txt");
  const Case cases[] = {
      {"--motion pan-zoom --seconds 4", "パンとズームはタイトルカードと共には使えません."},
      {"--transition crossfade --transition-seconds 3 --seconds 5",
       "タイトルカード（3秒）がトランジションの時間（3秒）＋0.5秒より短いです."},
      {slides.c_str(), "タイトルカードを入れると１タイトルの画像は98個までです"},
      {full.c_str(), ""},
  };
  for (const Case& c : cases) {
    std::string output;
    const int status = test::runCli(std::string(" --yes --title-cards ") + c.options + " " +
                                        test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out"),
                                    &output);
    if (*c.message == 0) {
      EXPECT_EQ(status, 0) << c.options << ": " << output;
      EXPECT_EQ(titleChapters(dir / "out").size(), 1u) << c.options;
      continue;
    }
    EXPECT_NE(status, 0) << c.options;
    EXPECT_NE(output.find(c.message), std::string::npos) << c.options << ": " << output;
    EXPECT_FALSE(platform::pathExists(dir / "out/VIDEO_TS.IFO")) << c.options;
  }
  // The slide list's error names its file and the line of the 99th picture.
  std::string output;
  EXPECT_NE(test::runCli(" --title-cards " + slides + " " + test::shellQuote(dir / "in") + " " +
                             test::shellQuote(dir / "out"),
                         &output),
            0);
  EXPECT_NE(output.find(dir / "big.txt:100: "), std::string::npos) << output;
}

// A sub-folder's own music plays under its title from the card on, and
// the title is fitted to it less the card's 3 s; the music given plays
// under the other title.
TEST(TitleCardDisc, ATitlePlaysItsFolderMusicFromItsCard) {
  test::TempDir dir;
  for (const char* folder : {"Beach", "Zoo"}) {
    test::makeFolders(dir / ("in/" + std::string(folder)));
    for (int k = 1; k <= 2; ++k) {
      test::writeFile(dir / ("in/" + std::string(folder) + "/" + std::to_string(k) + ".bmp"),
                      test::bmp24(test::makeNaturalPicture(160, 120, k)));
    }
  }
  // Beach's own 9 s, the given 7 s.
  for (const auto& [seconds, path] : {std::pair{9, dir / "in/Beach/song.wav"}, std::pair{7, dir / "given.wav"}}) {
    ASSERT_EQ(test::runShell("ffmpeg -loglevel error -y -f lavfi -i sine=d=" + std::to_string(seconds) +
                             " -ar 48000 " + test::shellQuote(path) + " </dev/null"),
              0);
  }
  std::string output;
  ASSERT_EQ(test::runCli(" --quiet --yes --seconds 1 --subfolders --title-per-subfolder --title-cards --fit-to-music "
                         "--music " + test::shellQuote(dir / "given.wav") + " " + test::shellQuote(dir / "in") + " " +
                             test::shellQuote(dir / "out"),
                         &output),
            0)
      << output;
  const std::vector<TitleChapters> titles = titleChapters(dir / "out");
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0].cellFrames, (std::vector<int>{90, 90, 90}));  // Beach: 3 + 2 x 3 s of its 9 s
  EXPECT_EQ(titles[1].cellFrames, (std::vector<int>{90, 60, 60}));  // Zoo: 3 + 2 x 2 s of the given 7 s
  // Each title's sound lasts as long as its music (AC-3 frames of 32 ms).
  for (int t = 0; t < 2; ++t) {
    char vob[32];
    std::snprintf(vob, sizeof vob, "out/VTS_%02d_1.VOB", t + 1);
    const test::DecodedAudio a = test::decodeAc3(test::readFile(dir / vob), true);
    EXPECT_EQ(a.errors, 0) << vob;
    ASSERT_FALSE(a.samples.empty()) << vob;
    // Sound in the last second of the title: the music is not cut at the card.
    const std::vector<float>& left = a.samples[0];
    const std::size_t end = static_cast<std::size_t>((t == 0 ? 9 : 7) * 48000);
    ASSERT_GE(left.size(), end - 24000) << vob;
    float loudest = 0;
    for (std::size_t k = end - 48000; k < end - 24000; ++k) loudest = std::max(loudest, std::abs(left[k]));
    EXPECT_GT(loudest, 0.05f) << vob;
  }
}

}  // namespace
}  // namespace smx
