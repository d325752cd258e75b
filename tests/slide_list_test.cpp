// Slide lists: the reader and writer of the list format and of FFmpeg's
// concat files, and discs made from a list as libdvdread, lsdvd, libdvdnav
// and FFmpeg see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include "job/music_plan.h"
#include "job/slide_list.h"
#include "platform/platform.h"
#include "tests/audio_support.h"
#include "tests/picture_files.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// The pictures of a parsed list as "title name: path units caption" lines,
// one text to compare against.
std::string outline(const SlideList& list) {
  // A time of 0 is printed as well, so "=0" in an expected outline shows that the line gave no
  // time. A caption or a transition appears only when the picture has one; a negative transition
  // means none was given, while 0 is a real value, written "~0".
  std::string text;
  for (const SlideTitle& t : list.titles) {
    text += "[" + t.name + "]";
    for (const SlidePicture& p : t.pictures) {
      text += " " + p.fullPath + "=" + std::to_string(p.units);
      if (!p.caption.empty()) text += "{" + p.caption + "}";
      if (p.transition >= 0) text += "~" + std::to_string(p.transition);
    }
    text += "\n";
  }
  return text;
}

// Each row gives a list's text and the outline it must parse to. The list is said to lie at
// /l/show.txt, a path that is only used to resolve names: parsing works on the text alone, so
// neither the list nor its pictures need to exist.
TEST(SlideList, ReadsPathsTimesCaptionsAndTitles) {
  struct Case {
    const char* what;
    const char* text;
    const char* outline;
  };
  // Times are stored in half seconds: 5 s becomes 10 units, 0.5 s becomes 1 and 60 s becomes 120.
  // In concat files a duration is rounded to the nearest unit, so 2.3 s (4.6 units) becomes 5 and
  // 0.74 s (1.48 units) becomes 1. A quoted name that closes and opens again at once is one name:
  // 'it''s.jpg' is its.jpg.
  const Case cases[] = {
      {"a bare path, relative to the list", "a.jpg\n", "[] /l/a.jpg=0\n"},
      {"full path, time, caption, spaces around the bars", "  /p/b c.jpg |  5 | Grandma's garden  \n",
       "[] /p/b c.jpg=10{Grandma's garden}\n"},
      {"half seconds and the limits", "a.jpg|0.5\nb.jpg|60\nc.jpg|2.5\n", "[] /l/a.jpg=1 /l/b.jpg=120 /l/c.jpg=5\n"},
      {"escaped bar, backslash, line break", "x\\|y.jpg||one\\ntwo \\| three \\\\ four\n",
       "[] /l/x|y.jpg=0{one\ntwo | three \\ four}\n"},
      {"an empty time field keeps the job's time", "a.jpg | | words\n", "[] /l/a.jpg=0{words}\n"},
      {"titles; comments, prose with a colon, blank lines and CRLF",
       "# my trip\r\n\r\na.jpg\r\n# title: Day 1\r\n# Note: beach\r\nb.jpg\r\n#title:Day 2\r\nc.jpg|1\r\n",
       "[] /l/a.jpg=0\n[Day 1] /l/b.jpg=0\n[Day 2] /l/c.jpg=2\n"},
      {"a title line without pictures opens no title", "# title: empty\n# title: Full\na.jpg\n", "[Full] /l/a.jpg=0\n"},
      {"dot segments of a relative path are taken out", "../up/a.jpg\n./b.jpg\n", "[] /up/a.jpg=0 /l/b.jpg=0\n"},
      {"a byte-order mark", "\xEF\xBB\xBF" "a.jpg\n", "[] /l/a.jpg=0\n"},
      {"each picture's own transition out of it, by the setting's names; empty: the job's",
       "a.jpg | 4 | | crossfade\nb.jpg | | sea | none\nc.jpg | | | black\nd.jpg|||wipe\ne.jpg | 2 | x |\n",
       "[] /l/a.jpg=8~1 /l/b.jpg=0{sea}~0 /l/c.jpg=0~2 /l/d.jpg=0~3 /l/e.jpg=4{x}\n"},
      {"ffconcat: quoted names, durations rounded to half seconds",
       "ffconcat version 1.0\nfile 'it''s.jpg'\nduration 2.3\nfile b\\ c.png\nduration 00:01:00\nfile /f/c.jpg\n"
       "inpoint 0\nduration 0.74\n",
       "[] /l/its.jpg=5 /l/b c.png=120 /f/c.jpg=1\n"},
  };
  for (const Case& c : cases) {
    SlideList list;
    SlideListProblem problem;
    // The list and the problem are new for each case, so no row sees what an earlier one left
    // behind. A list that does not parse ends the test here, as its outline would mean nothing.
    ASSERT_TRUE(parseSlideList(c.text, "/l/show.txt", list, problem)) << c.what << ": line " << problem.line;
    EXPECT_EQ(outline(list), c.outline) << c.what;
  }
}

// The text of a list with n pictures, one a line.
std::string pictureLines(int n) {
  // No title line is written, so the pictures fall into whichever title is open: the unnamed first
  // one, or the one whose title line a caller puts in front.
  std::string text;
  for (int i = 0; i < n; ++i) text += "p" + std::to_string(i) + ".jpg\n";
  return text;
}

std::string titleLines(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "# title: T" + std::to_string(i) + "\np.jpg\n";
  return text;
}

TEST(SlideList, ErrorsNameTheLine) {
  struct Case {
    const char* what;
    std::string text;
    SlideListError error;
    int line;
  };
  const Case cases[] = {
      {"a time below half a second", "a.jpg\nb.jpg | 0.25\n", SlideListError::BadTime, 2},
      {"a time above a minute", "a.jpg | 60.5\n", SlideListError::BadTime, 1},
      {"a time not in half seconds", "\n\na.jpg | 1.2\n", SlideListError::BadTime, 3},
      {"a time that is no number", "a.jpg | five\n", SlideListError::BadTime, 1},
      {"an unknown directive", "a.jpg\n# chapter: x\n", SlideListError::UnknownDirective, 2},
      {"too many fields", "a.jpg | 1 | two | crossfade | four\n", SlideListError::BadLine, 1},
      {"a transition of no known name", "a.jpg\nb.jpg | 1 | two | dissolve\n", SlideListError::BadTransition, 2},
      {"no path before the time", " | 4\n", SlideListError::BadLine, 1},
      {"three lines of caption", "a.jpg | | 1\\n2\\n3\n", SlideListError::BadCaption, 1},
      {"a 100th picture in a title", "# title: big\n" + pictureLines(100), SlideListError::TooManyPictures, 101},
      {"99 in each of two titles is fine, the next one not",
       pictureLines(99) + "# title: second\n" + pictureLines(99) + "last.jpg\n", SlideListError::TooManyPictures, 200},
      {"a 100th title, at its title line", titleLines(100), SlideListError::TooManyTitles, 199},
      {"no picture at all", "# only words\n", SlideListError::NoPictures, 0},
      {"not UTF-8", "caf\xE9.jpg\n", SlideListError::NotText, 0},
      {"ffconcat: an unknown directive", "ffconcat version 1.0\nfile a.jpg\nfilter x\n", SlideListError::UnknownDirective,
       3},
      {"ffconcat: a duration before any file", "ffconcat version 1.0\nduration 3\n", SlideListError::BadLine, 2},
      {"ffconcat: a duration of 90 s", "ffconcat version 1.0\nfile a.jpg\nduration 90\n", SlideListError::BadTime, 3},
  };
  for (const Case& c : cases) {
    SlideList list;
    SlideListProblem problem;
    // The kind of error, the line and the file are all checked, since the message shown to the
    // user is built from them.
    EXPECT_FALSE(parseSlideList(c.text, "/l/show.txt", list, problem)) << c.what;
    EXPECT_EQ(problem.error, c.error) << c.what;
    EXPECT_EQ(problem.line, c.line) << c.what;
    EXPECT_EQ(problem.file, "/l/show.txt") << c.what;
  }
  const platform::MessageCatalog japanese;
  SlideListProblem p{SlideListError::BadTime, "/l/show.txt", 7, "0.25"};
  // A search backwards from position 0 can match only at the very start, so this tests for a
  // prefix. Only the file and line are compared, which keeps the test independent of the wording
  // after them.
  EXPECT_EQ(slideListProblemText(p, japanese).rfind("/l/show.txt:7: ", 0), 0u) << slideListProblemText(p, japanese);
}

TEST(SlideList, WrittenListsReadBackTheSame) {
  // The list gathers what the writer has to escape or spell out: separators inside names, a
  // caption of two lines, unnamed titles, and transitions with and without a time.
  SlideList list;
  SlideTitle first;  // unnamed
  // The bar and the backslash both have a meaning in the list format, so the name comes back whole
  // only if the writer escapes them. The sixth value of a picture, its transition, is left out
  // here and keeps the member's default.
  first.pictures.push_back({"a|b\\c.jpg", "", 0, "", 0});
  // Unescaped, this name would make the line a comment and the picture would vanish. The caption
  // adds a line break, which would end the line, and a bar, which would start another field.
  first.pictures.push_back({"#hash.jpg", "", 15, "two\nlines | with bar", 0});
  list.titles.push_back(first);
  SlideTitle second;
  second.name = "Day 2";
  second.pictures.push_back({"/full/x.png", "", 1, "", 0});
  list.titles.push_back(second);
  // The writer has to mark the start of this title even though it has no name to write; otherwise
  // its three pictures would be read as part of "Day 2" and only two titles would come back.
  SlideTitle third;  // unnamed again: still its own title
  third.pictures.push_back({"y.jpg", "", 0, "z", 0});
  third.pictures.push_back({"w.jpg", "", 0, "", 0, 2});   // a transition alone
  third.pictures.push_back({"v.jpg", "", 6, "", 0, 0});   // none, after a time
  list.titles.push_back(third);

  SlideList back;
  SlideListProblem problem;
  ASSERT_TRUE(parseSlideList(slideListText(list), "/l/show.txt", back, problem)) << problem.line;
  ASSERT_EQ(back.titles.size(), 3u);
  for (std::size_t t = 0; t < 3; ++t) {
    EXPECT_EQ(back.titles[t].name, list.titles[t].name);
    ASSERT_EQ(back.titles[t].pictures.size(), list.titles[t].pictures.size());
    for (std::size_t i = 0; i < list.titles[t].pictures.size(); ++i) {
      const SlidePicture& a = list.titles[t].pictures[i];
      const SlidePicture& b = back.titles[t].pictures[i];
      // The original holds paths as they were given and the parser resolves them against the
      // list's folder, so the original path is resolved in the same way before comparing. A full
      // path such as /full/x.png is left where it is.
      EXPECT_EQ(platform::lexicallyCanonical(a.path[0] == '/' ? a.path : "/l/" + a.path), b.fullPath);
      EXPECT_EQ(a.units, b.units) << a.path;
      EXPECT_EQ(a.caption, b.caption) << a.path;
      EXPECT_EQ(a.transition, b.transition) << a.path;
    }
  }
  // A first picture whose name could be read as the start of the file
  // (a byte-order mark, the concat header) or as a comment stays a picture.
  for (const char* name : {"\xEF\xBB\xBF" "bom.jpg", "ffconcat version 1.0.jpg", "# not a comment.jpg"}) {
    SlideList one;
    // With one unnamed title and a single picture, nothing but the name itself can come first in
    // the written text, which is where a byte-order mark or a concat header would be recognised.
    one.titles.push_back(SlideTitle{"", {{name, "", 0, "", 0}}, 0});
    SlideList read;
    ASSERT_TRUE(parseSlideList(slideListText(one), "/l/show.txt", read, problem)) << name;
    ASSERT_EQ(read.titles.size(), 1u) << name;
    ASSERT_EQ(read.titles[0].pictures.size(), 1u) << name;
    // The whole name must return, including the three bytes of the mark: here they belong to the
    // file name and must not be dropped as they are at the start of a list.
    EXPECT_EQ(read.titles[0].pictures[0].fullPath, std::string("/l/") + name);
  }
  test::TempDir dir;
  ASSERT_TRUE(writeSlideList(dir / "show.txt", back));
  // No file with the added ".new" may remain beside the list after a successful write.
  EXPECT_FALSE(platform::pathExists(dir / "show.txt.new"));
  EXPECT_EQ(test::readText(dir / "show.txt"), slideListText(back));
}

// Parsing accepts names of files that do not exist; reading a list from disk also checks each
// picture. These cases cover that extra step.
TEST(SlideList, ReadingChecksThePictures) {
  test::TempDir dir;
  // One byte is enough for this picture to be accepted, so reading a list does not decode the
  // pictures. The text file exists too, which makes its case fail for its kind and not for being
  // missing.
  test::writeFile(dir / "a.jpg", std::string("x"));
  test::writeFile(dir / "notes.txt", std::string("x"));
  struct Case {
    const char* text;
    SlideListError error;  // None: read
    int line;
  };
  const Case cases[] = {
      {"a.jpg\n", SlideListError::None, 0},
      {"a.jpg\n\nmissing.jpg\n", SlideListError::MissingPicture, 3},
      {"notes.txt\n", SlideListError::NotAPicture, 1},
  };
  for (const Case& c : cases) {
    test::writeFile(dir / "show.txt", std::string(c.text));
    SlideList list;
    SlideListProblem problem;
    // The returned value and the error must agree: true goes with None, and false with a named
    // error and the line of the picture at fault.
    EXPECT_EQ(readSlideList(dir / "show.txt", list, problem), c.error == SlideListError::None) << c.text;
    EXPECT_EQ(problem.error, c.error) << c.text;
    EXPECT_EQ(problem.line, c.line) << c.text;
  }
  SlideList list;
  SlideListProblem problem;
  EXPECT_FALSE(readSlideList(dir / "none.txt", list, problem));
  EXPECT_EQ(problem.error, SlideListError::CannotOpen);
}

TEST(SlideList, EachTitleFitsItsOwnMusic) {
  constexpr int64_t kRate = 48000;
  struct Case {
    const char* what;
    std::vector<int> pictures;       // per title
    std::vector<int64_t> seconds;    // music per title
    std::vector<int32_t> own;        // each picture's own time (0: none), in order
    std::vector<int32_t> fitted;
  };
  // Music is turned into half seconds and shared within a title. 20 s are 40 units: 20 each for
  // two pictures, 10 for four, 40 for one. With one picture keeping 10 units, the 30 left give 15
  // to each of two. In the last row 1 s is 2 units, less than the 8 already taken, so the result
  // is held at 1. A result of 0 means the title has nothing to fit.
  const Case cases[] = {
      {"titles of different sizes under one song each", {2, 4, 1}, {20, 20, 20}, {}, {20, 10, 40}},
      {"pictures with their own time keep it; the rest share what is left", {3}, {20}, {10, 0, 0}, {15}},
      {"a title without music is not fitted", {1, 1}, {0, 10}, {}, {0, 20}},
      {"every picture with its own time: nothing to fit", {1}, {10}, {4}, {0}},
      {"the own times longer than the music: at least half a second", {2}, {1}, {8, 0}, {1}},
  };
  for (const Case& c : cases) {
    TitlePlan plan;
    MusicPlan music;
    int pictures = 0;
    for (std::size_t t = 0; t < c.pictures.size(); ++t) {
      // The count serves as the next free index, so the sizes fill the plan from the front in the
      // same order as the music is added below.
      plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(c.pictures[t]);
      // The length of the music is a number of samples, so 20 s at 48000 a second are passed as
      // 960000.
      music.titles.push_back(TitleMusic{{"x"}, c.seconds[t] * kRate});
      pictures += c.pictures[t];
    }
    std::vector<int32_t> own = c.own;
    // The own times form one run over all titles and need an entry for each picture. Rows that
    // give none are filled up with zeros, which mean that no picture has a time of its own.
    own.resize(static_cast<std::size_t>(pictures), 0);
    EXPECT_EQ(fitTitleUnits(music, plan, own), c.fitted) << c.what;
  }
}

// Discs made from slide lists by the command line.

using test::barsPicture;

// Three digits with leading zeros make the order of the names the order of the numbers, so a scan
// that sorts by name would show a different order from a shuffled list.
std::string pictureName(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "%03d.bmp", k);
  return name;
}

// The input and output folders are always "in" and "out" under the test's folder, and a caller's
// options come after the fixed ones. Standard input is empty, so a run cannot hang waiting for an
// answer. The tests take a result of 0 as success.
int runCli(const test::TempDir& dir, const std::string& options, std::string* output = nullptr) {
  return test::runCommand(test::binDir() + "/stillmux-cli --quiet --yes --overscan 0 " + options + " " +
                              test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out") + " </dev/null",
                          output);
}

// The length of each cell of each title as libdvdread reads the IFOs, in
// frames of 1/30 s (NTSC).
std::vector<std::vector<int>> cellFrames(const std::string& folder) {
  std::vector<std::vector<int>> titles;
  // A disc that cannot be opened gives an empty result, which the callers catch by checking the
  // number of titles first.
  dvd_reader_t* dvd = DVDOpen(folder.c_str());
  if (!dvd) return titles;
  // Title sets are numbered from 1 without gaps, so the first one that does not open ends the
  // loop. From each, only the first program chain is read, and its cells are taken as the title's
  // pictures.
  for (int t = 1;; ++t) {
    ifo_handle_t* vts = ifoOpen(dvd, t);
    if (!vts) break;
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    std::vector<int> cells;
    // The times are in binary-coded decimal, one digit in each four bits: 0x15 is 1 * 10 + 5 = 15.
    auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
    for (int c = 0; c < pgc->nr_of_cells; ++c) {
      const dvd_time_t& time = pgc->cell_playback[c].playback_time;
      // The top two bits of the frame byte hold the frame rate and must be masked off before
      // decoding. A cell of 7.5 s has second 7 and frame 15, which gives 7 * 30 + 15 = 225.
      cells.push_back(((bcd(time.hour) * 60 + bcd(time.minute)) * 60 + bcd(time.second)) * 30 +
                      bcd(time.frame_u & 0x3F));
    }
    titles.push_back(cells);
    // The program chain points into this handle, so the cells are copied out before it is closed.
    ifoClose(vts);
  }
  DVDClose(dvd);
  return titles;
}

TEST(SlideDisc, EveryPictureHasItsOwnTimeAndPlaysInListOrder) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::makeFolders(dir / "pics");
  // Twelve pictures over two titles, in an order that is not their names';
  // the times 0.5, 2 and 7.5 s mixed with the job's 1 s.
  const int order[] = {5, 2, 11, 1, 7, 3, 12, 4, 9, 6, 10, 8};
  const char* times[] = {"0.5", "2", "7.5", "", "0.5", "2", "7.5", "0.5", "", "2", "0.5", "7.5"};
  // These are the times above at 30 frames a second: 0.5 s is 15, 2 s is 60 and 7.5 s is 225. An
  // empty time takes the 1 s given on the command line, 30 frames. All three arrays are indexed by
  // position in the list, not by picture number.
  const int frames[] = {15, 60, 225, 30, 15, 60, 225, 15, 30, 60, 15, 225};
  std::string list = "# title: First\n";
  for (int i = 0; i < 12; ++i) {
    // The number drawn into the picture is also the number in its name, so a decoded frame tells
    // which file it came from.
    test::writeFile(dir / ("pics/" + pictureName(order[i])), test::bmp24(barsPicture(order[i])));
    // The second title line goes in before the seventh picture, giving six pictures to each title.
    if (i == 6) list += "# title: Second\n";
    list += "pics/" + pictureName(order[i]) + (times[i][0] ? std::string(" | ") + times[i] : std::string()) + "\n";
  }
  test::writeFile(dir / "show.txt", list);
  std::string output;
  ASSERT_EQ(runCli(dir, "--seconds 1 --slides " + test::shellQuote(dir / "show.txt"), &output), 0) << output;
  const std::string folder = dir / "out";

  const std::vector<std::vector<int>> cells = cellFrames(folder);
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], std::vector<int>(frames, frames + 6));
  EXPECT_EQ(cells[1], std::vector<int>(frames + 6, frames + 12));

  // This second reader is only consulted where it is installed; the checks around it do not depend
  // on it.
  if (test::haveTool("lsdvd")) {
    const std::string lsdvd = test::shellOutput("lsdvd -c " + test::shellQuote(folder) + " 2>/dev/null");
    for (const char* length : {"Length: 00:00:00.500", "Length: 00:00:02.000", "Length: 00:00:07.500"}) {
      EXPECT_NE(lsdvd.find(length), std::string::npos) << length << " in\n" << lsdvd;
    }
    EXPECT_EQ(lsdvd.find("Length: 00:00:01.000, Cell: 03"), std::string::npos);
  }

  std::vector<std::pair<int, int>> expected;
  // Each pair is a title number and the number seen in the picture, in playing order. It ties the
  // cells to their content, which the lengths alone cannot do, since several pictures share a
  // length.
  for (int i = 0; i < 12; ++i) expected.push_back({i < 6 ? 1 : 2, order[i]});
  EXPECT_EQ(test::playCellPictures(folder), expected);
}

// Each picture's own transition out of it overrides the job's: FFmpeg
// decodes the crossfade of the job after the first picture, a plain cut
// where the list says none, and the fade through black the list names
// after the third. A frame is a blend when a bar's level lies between black
// and white (or the frame is all black, no picture of the show).
TEST(SlideDisc, EachPictureHasItsOwnTransition) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  const int pictures[] = {5, 6, 9, 12};
  // The transition is the fourth field, so the empty time and caption must still have their bars.
  // The first and last picture name none and fall back on the job's crossfade.
  const char* own[] = {"", " |  |  | none", " |  |  | black", ""};
  std::string list;
  for (int i = 0; i < 4; ++i) {
    test::writeFile(dir / ("in/" + pictureName(pictures[i])), test::bmp24(barsPicture(pictures[i])));
    list += "in/" + pictureName(pictures[i]) + own[i] + "\n";
  }
  test::writeFile(dir / "show.txt", list);
  std::string output;
  ASSERT_EQ(runCli(dir, "--seconds 2 --transition crossfade --transition-seconds 0.5 --slides " +
                            test::shellQuote(dir / "show.txt"), &output),
            0)
      << output;
  const test::DecodedVideo v = test::decodeMpeg2(test::readFile(dir / "out/VTS_01_1.VOB"), true);
  ASSERT_EQ(v.errors, 0);
  // The sampling below steps through the plane with a fixed row length of 720, so another width
  // would read the wrong pixels.
  ASSERT_EQ(v.width, 720);
  std::vector<int> seen;  // the pictures in decoding order, -1 for a run of blended frames
  int blends = 0;
  for (const std::vector<uint8_t>& luma : v.luma) {
    bool pure = true;
    for (int bar = 0; bar < 7; ++bar) {
      // One pixel is taken in the middle of each of the seven bars, on row 240. The columns run
      // from 720 / 14 = 51 for the first bar to 13 * 720 / 14 = 668 for the last, well away from
      // the edges where coding blurs the levels.
      const uint8_t level = luma[240 * 720 + (2 * bar + 1) * 720 / 14];
      pure = pure && (level < 40 || level > 215);
    }
    int token = pure ? test::barsNumber(luma.data()) : -1;
    // An all-black frame has no bar set and reads as 0. It belongs to the fade through black, so
    // it is counted with the blends and does not break their run.
    if (token == 0) token = -1;
    blends += token == -1;
    if (seen.empty() || seen.back() != token) seen.push_back(token);
  }
  // The crossfade shows between 5 and 6, the cut leaves 6 directly followed by 9, and the fade
  // lies between 9 and 12. Nothing follows 12, as there is no next picture to blend into.
  EXPECT_EQ(seen, (std::vector<int>{5, -1, 6, 9, -1, 12})) << output;
  // Two transitions of half a second span about 30 frames at this rate; the lower bound shows real
  // transitions rather than a few stray frames without tying the test to an exact count.
  EXPECT_GT(blends, 10);
  // The list as the run read it: the pictures' cells keep their times.
  const std::vector<std::vector<int>> cells = cellFrames(dir / "out");
  ASSERT_EQ(cells.size(), 1u);
  // At 2 s each picture has 60 frames. The transitions neither lengthen a cell nor add cells of
  // their own.
  EXPECT_EQ(cells[0], (std::vector<int>{60, 60, 60, 60}));
}

TEST(SlideDisc, ConcatFileTimesBecomeCells) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  for (int k = 1; k <= 2; ++k) test::writeFile(dir / pictureName(k), test::bmp24(barsPicture(k)));
  // A PNG is taken without --all-formats: the list names it.
  test::writeFile(dir / "three.png", test::encodeFile(barsPicture(3), test::FileRecipe{}, dir.path()));
  // The middle file has no duration and takes the job's 0.5 s. The expected cells are thus 1.5 *
  // 30 = 45, then 15, then 3 * 30 = 90 frames, and the order 3, 1, 2 differs from that of the
  // names.
  test::writeFile(dir / "show.ffconcat", std::string("ffconcat version 1.0\nfile 'three.png'\nduration 1.5\n"
                                                     "file 001.bmp\nfile '002.bmp'\nduration 3\n"));
  std::string output;
  ASSERT_EQ(runCli(dir, "--seconds 0.5 --slides " + test::shellQuote(dir / "show.ffconcat"), &output), 0) << output;
  const std::vector<std::vector<int>> cells = cellFrames(dir / "out");
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0], (std::vector<int>{45, 15, 90}));
  EXPECT_EQ(test::playCellPictures(dir / "out"), (std::vector<std::pair<int, int>>{{1, 3}, {1, 1}, {1, 2}}));
}

TEST(SlideDisc, EachTitleIsFittedToItsOwnMusic) {
  if (!test::haveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed (tools/install-deps installs it)";
  test::TempDir dir;
  test::makeFolders(dir / "in");
  for (int k = 1; k <= 6; ++k) test::writeFile(dir / pictureName(k), test::bmp24(barsPicture(k)));
  ASSERT_TRUE(test::makeSignal(dir / "song.wav", "0.3*sin(2*PI*440*t)", 4.0, 48000, 2));
  // A 4 s song under each title: two pictures of 2 s; then one picture
  // keeping its own 1 s and three sharing the 3 s left.
  test::writeFile(dir / "show.txt", std::string("001.bmp\n002.bmp\n# title: B\n003.bmp | 1\n004.bmp\n005.bmp\n006.bmp\n"));
  std::string output;
  // Unfitted, the 5 s given here would make cells of 150 frames, so the shorter cells below can
  // only come from the fitting. The 4 s song is 120 frames: 60 for each of two pictures, and in
  // the second title 120 - 30 = 90 shared by three.
  ASSERT_EQ(runCli(dir, "--seconds 5 --fit-to-music --music " + test::shellQuote(dir / "song.wav") + " --slides " +
                            test::shellQuote(dir / "show.txt"),
                   &output),
            0)
      << output;
  const std::vector<std::vector<int>> cells = cellFrames(dir / "out");
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells[0], (std::vector<int>{60, 60}));
  EXPECT_EQ(cells[1], (std::vector<int>{30, 30, 30, 30}));

  // Titles of sub-folders of different sizes, scanned: each fitted too.
  test::makeFolders(dir / "in/a");
  test::makeFolders(dir / "in/b");
  for (int k = 1; k <= 6; ++k) {
    test::writeFile(dir / ((k <= 2 ? "in/a/" : "in/b/") + pictureName(k)), test::bmp24(barsPicture(k)));
  }
  // This run names no list, so the pictures come from the two sub-folders, with two and four
  // pictures. It writes to the same output folder as the run before.
  ASSERT_EQ(runCli(dir, "--seconds 5 --subfolders --title-per-subfolder --fit-to-music --music " +
                            test::shellQuote(dir / "song.wav"),
                   &output),
            0)
      << output;
  const std::vector<std::vector<int>> scanned = cellFrames(dir / "out");
  ASSERT_EQ(scanned.size(), 2u);
  EXPECT_EQ(scanned[0], (std::vector<int>{60, 60}));
  EXPECT_EQ(scanned[1], (std::vector<int>{30, 30, 30, 30}));  // 4 s over 4 pictures
}

// The first frame of each picture of a one-title disc of half-second
// pictures, as FFmpeg decodes the title's VOB.
std::vector<std::vector<uint8_t>> pictureFrames(const std::string& folder, int pictures) {
  const test::DecodedVideo v = test::decodeMpeg2(test::readFile(folder + "/VTS_01_1.VOB"), true);
  std::vector<std::vector<uint8_t>> frames;
  // Half a second is 15 frames, so picture k starts at frame 15k. This holds only for a disc whose
  // pictures all last half a second. If the video is too short, fewer frames come back, which
  // callers notice by the count.
  for (int k = 0; k < pictures && k * 15 < v.frames; ++k) frames.push_back(v.luma[static_cast<std::size_t>(k * 15)]);
  return frames;
}

// Rows [from, to) of a 720-wide Y plane.
std::vector<uint8_t> rows(const std::vector<uint8_t>& luma, int from, int to) {
  // Both bounds are trusted: the plane must have at least "to" rows.
  return std::vector<uint8_t>(luma.begin() + from * 720, luma.begin() + to * 720);
}

TEST(SlideDisc, BurntCaptionsChangeOnlyTheBottomOfThePicture) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "garden.bmp", test::bmp24(test::makeNaturalPicture(720, 480, 3)));
  test::writeFile(dir / "beach.bmp", test::bmp24(test::makeNaturalPicture(720, 480, 5)));
  // The list receives a backslash and an n, not a line break, and the parser turns them into a
  // caption of two lines. The second picture has no caption in the list.
  test::writeFile(dir / "show.txt", std::string("garden.bmp | | Grandma's garden\\nAugust\nbeach.bmp\n"));
  const std::string slides = " --seconds 0.5 --overscan 20 --slides " + test::shellQuote(dir / "show.txt");
  std::string output;
  // The reference run uses the same list without asking for burnt captions, so the only difference
  // from the later runs is the caption options.
  ASSERT_EQ(runCli(dir, slides, &output), 0) << output;
  const std::vector<std::vector<uint8_t>> clean = pictureFrames(dir / "out", 2);
  ASSERT_EQ(clean.size(), 2u);
  struct Case {
    const char* options;
    bool second;  // the second picture (no caption of its own) has one
  };
  // With burning on, the second picture gets a caption although the list gives it none; with the
  // caption text set to none it must stay bare, while the list's own caption is still burnt into
  // the first.
  for (const Case& c : {Case{"--captions burn", true}, Case{"--captions burn --caption-text none", false}}) {
    ASSERT_EQ(runCli(dir, slides + " " + c.options, &output), 0) << c.options << ": " << output;
    const std::vector<std::vector<uint8_t>> burnt = pictureFrames(dir / "out", 2);
    ASSERT_EQ(burnt.size(), 2u) << c.options;
    for (int k = 0; k < 2; ++k) {
      const bool captioned = k == 0 || c.second;
      // The caption sits between the lower margin (20 lines) and about
      // three lines of 5 % of the frame's height above it.
      const std::vector<uint8_t> band = rows(burnt[k], 380, 460), cleanBand = rows(clean[k], 380, 460);
      int white = 0;
      // A pixel counts only if it is bright now and was clearly darker in the reference, so light
      // parts of the picture itself are not taken for lettering.
      for (std::size_t i = 0; i < band.size(); ++i) white += band[i] > 200 && cleanBand[i] < 170;
      if (captioned) {
        EXPECT_GT(white, 100) << c.options << ", picture " << k + 1;
      } else {
        // Without a caption the whole decoded frame must match exactly, which also means that two
        // runs with the same input have to encode it alike.
        EXPECT_EQ(burnt[k], clean[k]) << c.options << ", picture " << k + 1;
      }
      // Above the caption a close match is enough, not equality: lettering lower in the frame may
      // change how the encoder spends its bits on the rest.
      EXPECT_GT(test::psnr(rows(burnt[k], 0, 360), rows(clean[k], 0, 360)), 40.0) << c.options << ", picture " << k + 1;
    }
  }
}

// The names and sizes of everything in a folder, to compare before and after.
std::string folderListing(const std::string& folder) {
  std::vector<std::string> names;
  platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
    // The name is joined directly to the folder, so callers must pass the folder with its closing
    // slash.
    names.push_back(std::string(e.name) + " " + std::to_string(platform::fileSize(folder + e.name)));
    return true;
  });
  // Folder entries come in no guaranteed order; sorting makes two listings of an unchanged folder
  // equal.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) text += n + "\n";
  return text;
}

TEST(SlideDisc, AListWithAnErrorNamesItsLineAndLeavesTheOutputAlone) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::makeFolders(dir / "out");
  test::writeFile(dir / "a.jpg", std::string());
  test::writeJpeg(dir / "a.jpg", test::makeRgb(64, 48, 10, 20, 30));
  // This file stands for an earlier disc. The run is told to answer yes to questions, so only the
  // error in the list can keep the file from being replaced.
  test::writeFile(dir / "out/VIDEO_TS.IFO", std::string("the old disc"));
  const std::string before = folderListing(dir / "out/");
  struct Case {
    const char* what;
    std::string text;
    const char* where;
  };
  const Case cases[] = {
      {"a missing picture", "a.jpg\n\ngone.jpg | 3\n", "show.txt:3: "},
      {"a bad time", "a.jpg | 0\n", "show.txt:1: "},
      {"an unknown directive", "a.jpg\n# music: x.mp3\n", "show.txt:2: "},
      {"a 100th picture in a title", std::string("# title: x\n") + [] {
         std::string t;
         for (int i = 0; i < 100; ++i) t += "a.jpg\n";
         return t;
       }(),
       "show.txt:101: "},
  };
  for (const Case& c : cases) {
    test::writeFile(dir / "show.txt", c.text);
    std::string output;
    EXPECT_NE(runCli(dir, "--slides " + test::shellQuote(dir / "show.txt"), &output), 0) << c.what;
    // The message must hold the full path of the list, followed by the line number, even though
    // the run is quiet.
    EXPECT_NE(output.find(dir / c.where), std::string::npos) << c.what << ": " << output;
    EXPECT_EQ(folderListing(dir / "out/"), before) << c.what;
    // The listing compares only names and sizes, so the content is read as well to catch a rewrite
    // of the same length.
    EXPECT_EQ(test::readText(dir / "out/VIDEO_TS.IFO"), "the old disc") << c.what;
  }
}

}  // namespace
}  // namespace smx
