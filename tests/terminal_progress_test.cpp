// The command line's progress line, drawn into a memory stream on a clock
// the test turns.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "cli/terminal_progress.h"
#include "platform/messages.h"
#include "tests/test_support.h"

namespace smx {
namespace {

TEST(ProgressLine, TimeLeftFromTheTimeSoFar) {
  struct Case {
    double elapsed;
    int32_t done, total;
    int left;
  } cases[] = {
      {10.0, 25, 100, 30},   // a quarter in 10 s: 30 s to go
      {10.0, 50, 100, 10},
      {1.0, 3, 10, 3},       // 2.33 s is shown as 3: never 0 while work remains
      {0.01, 99, 100, 1},
      {5.0, 100, 100, 0},    // done
      {0.0, 0, 100, -1},     // no estimate before the first unit
      {1e9, 1, 100, 359999},  // capped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::remainingSeconds(c.elapsed, c.done, c.total), c.left) << c.elapsed << " " << c.done;
  }
}

struct Drawn {
  std::string text;
  std::vector<std::string> lines;  // what each redraw wrote, without "\r" and the erase
};

// Runs the sink over a whole run of pictures x units, one unit every
// stepSeconds on the test's clock, then the pointer pass, then end().
Drawn drawRun(const platform::MessageCatalog& messages, int pictures, int units, double stepSeconds, int columns = 100) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&buffer, &size);
  double now = 100.0;
  std::atomic<bool> interrupted{false};
  {
    cli::TerminalProgress p(out, units, messages, interrupted, columns, [&] { return now; });
    p.setCaption("DVDｲﾒｰｼﾞ作成中");
    p.begin();
    const int total = pictures * units;
    for (int done = 1; done <= total; ++done) {
      now += stepSeconds;
      p.drawProgress(done, total, kProgressBlue);
    }
    p.setCaption("VOBUﾎﾟｲﾝﾀ更新中");
    for (int i = 1; i <= 40; ++i) {
      now += 0.05;
      p.drawProgress(i, 40, kProgressCyan);
    }
    p.end();
  }
  std::fclose(out);
  Drawn d;
  d.text.assign(buffer, size);
  std::free(buffer);
  for (std::size_t at = 0; (at = d.text.find('\r', at)) != std::string::npos;) {
    const std::size_t erase = d.text.find("\033[K", at);
    d.lines.push_back(d.text.substr(at + 1, erase - at - 1));
    at = erase;
  }
  return d;
}

TEST(ProgressLine, PicturesPercentAndTimeLeftInBothLanguages) {
  platform::MessageCatalog english;
  ASSERT_TRUE(platform::loadCatalog(english, platform::catalogPathFor(test::binDir() + "/", platform::Language::English)));
  const platform::MessageCatalog japanese;
  struct Case {
    const platform::MessageCatalog* messages;
    const char* quarter;  // the line once 5 of 20 pictures are done
    const char* pass;     // a line of the pointer pass
  } cases[] = {
      {&japanese, "DVDｲﾒｰｼﾞ作成中 [#######.......................]  25%  5/20  残り 0:08",
       "VOBUﾎﾟｲﾝﾀ更新中 [#"},
      {&english, "Making the DVD image [#######.......................]  25%  5/20 pictures  0:08 left",
       "Updating the VOBU pointers [#"},
  };
  for (const Case& c : cases) {
    // 20 pictures of 4 units, a unit every 0.125 s: 10 s for all.
    const Drawn d = drawRun(*c.messages, 20, 4, 0.125);
    bool quarter = false, pass = false;
    for (const std::string& line : d.lines) {
      quarter = quarter || line == c.quarter;
      pass = pass || line.rfind(c.pass, 0) == 0;
    }
    EXPECT_TRUE(quarter) << c.quarter << "\n" << d.text;
    EXPECT_TRUE(pass) << d.text;
    // The line ends cleared, with nothing after it.
    ASSERT_GE(d.text.size(), 4u);
    EXPECT_EQ(d.text.substr(d.text.size() - 4), "\r\033[K");
    EXPECT_TRUE(d.lines.back().empty());
  }
}

TEST(ProgressLine, AtMostTenRedrawsASecond) {
  const platform::MessageCatalog japanese;
  struct Case {
    int pictures, units;
    double step;
    int atLeast;  // redraws
  } cases[] = {
      {99, 120, 0.0005, 70},  // 11880 units in 5.9 s, then 2 s of the pointer pass
      {5, 4, 0.5, 20 + 20},   // slower than ten a second: every unit is drawn
  };
  for (const Case& c : cases) {
    const Drawn d = drawRun(japanese, c.pictures, c.units, c.step);
    const double seconds = c.pictures * c.units * c.step + 40 * 0.05;
    const int redraws = static_cast<int>(d.lines.size()) - 1;  // the last one clears
    EXPECT_LE(redraws, static_cast<int>(seconds * 10) + 1) << seconds;
    EXPECT_GE(redraws, c.atLeast) << seconds;
  }
}

TEST(ProgressLine, FitsTheTerminalWidth) {
  EXPECT_EQ(cli::displayColumns("abc"), 3);
  EXPECT_EQ(cli::displayColumns("DVDｲﾒｰｼﾞ作成中"), 3 + 5 + 6);  // half-width katakana: one column each
  EXPECT_EQ(cli::displayColumns("残り 0:08"), 2 + 2 + 5);
  platform::MessageCatalog english;
  ASSERT_TRUE(platform::loadCatalog(english, platform::catalogPathFor(test::binDir() + "/", platform::Language::English)));
  const platform::MessageCatalog japanese;
  for (const platform::MessageCatalog* messages : {&japanese, static_cast<const platform::MessageCatalog*>(&english)}) {
    for (int columns : {60, 80, 200}) {
      const Drawn d = drawRun(*messages, 99, 4, 0.2, columns);
      for (const std::string& line : d.lines) {
        const std::size_t open = line.find('['), close = line.find(']');
        if (line.empty()) continue;
        ASSERT_NE(open, std::string::npos) << line;
        const int bar = static_cast<int>(close - open - 1);
        EXPECT_GE(bar, 10) << line;
        EXPECT_LE(bar, 30) << line;
        if (bar > 10) {
          EXPECT_LT(cli::displayColumns(line), columns) << line;  // the cursor stays on the line
        }
      }
    }
  }
}

}  // namespace
}  // namespace smx
