// Discs with menus, made by the command line and played by libdvdnav as a
// player plays them: the remote's keys on the menu pages, play all, the
// return to the menu after a title; FFmpeg decodes every menu VOB and
// libdvdread opens every IFO.
#include <gtest/gtest.h>

#include <dvdnav/dvdnav.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>
#include <libavformat/avformat.h>
}

#include "mpeg2/encoder.h"
#include "platform/platform.h"
#include "tests/audio_support.h"
#include "tests/pstd_check.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// A disc of `titles` titles (one sub-folder each) of `pictures` pictures.
struct MenuDisc {
  test::TempDir dir;
  std::string out;
  std::string cliOutput;
  int status = -1;
  MenuDisc(int titles, int pictures, const std::string& extra = "")
      : MenuDisc(std::vector<int>(static_cast<std::size_t>(titles), pictures), extra) {}
  // Title t + 1 has pictures[t] pictures.
  explicit MenuDisc(const std::vector<int>& pictures, const std::string& extra = "") {
    const int titles = static_cast<int>(pictures.size());
    test::makeFolders(dir / "in");
    for (int t = 0; t < titles; ++t) {
      char folder[32];
      std::snprintf(folder, sizeof folder, "in/%02d", t + 1);
      test::makeFolders(dir / folder);
      for (int k = 0; k < pictures[static_cast<std::size_t>(t)]; ++k) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/%03d.bmp", folder, k + 1);
        test::writeFile(dir / name, test::bmp24(test::makeNaturalPicture(96, 64, static_cast<unsigned>(t * 100 + k + 1))));
      }
    }
    out = dir / "out/";
    const std::string folders = titles > 1 ? "--subfolders --title-per-subfolder " : "--subfolders ";
    status = test::runCli("--quiet --yes --menu --seconds 0.5 " + folders + extra + dir / "in " + out, &cliOutput);
  }
};

struct Played {
  int title, part;
  bool operator==(const Played& o) const { return title == o.title && part == o.part; }
};
std::ostream& operator<<(std::ostream& os, const Played& p) { return os << p.title << ":" << p.part; }

// libdvdnav driven as a player: plays until a menu page waits for a key.
class Player {
 public:
  enum Result { Menu, Stopped, Lost, Enough };
  explicit Player(const std::string& folder) { opened_ = dvdnav_open(&nav_, folder.c_str()) == DVDNAV_STATUS_OK; }
  ~Player() {
    if (nav_) dvdnav_close(nav_);
  }
  bool opened() const { return opened_; }
  dvdnav_t* nav() { return nav_; }
  // Menu pages that play (music under them) wait for no key: run stops at
  // the n-th NAV packet of such a page's cell, while it plays (0: only at
  // a still).
  void keysAtNavPacket(int n) { keysAtNavPacket_ = n; }
  int playingStops = 0;  // the times run stopped on a page that plays

  // Plays until a menu's still waits for a key; the titles and chapters it
  // plays on the way go into played. With enough > 0 it stops as that many
  // titles have begun.
  Result run(std::vector<Played>* played = nullptr, int enough = 0) {
    uint8_t block[DVD_VIDEO_LB_LEN];
    for (int step = 0; step < 200000; ++step) {
      int event = 0, len = 0;
      if (dvdnav_get_next_block(nav_, block, &event, &len) != DVDNAV_STATUS_OK) return Lost;
      switch (event) {
        case DVDNAV_STOP: return Stopped;
        case DVDNAV_WAIT: dvdnav_wait_skip(nav_); break;
        case DVDNAV_STILL_FRAME:
          if (inMenu() && buttons() > 0) return Menu;
          dvdnav_still_skip(nav_);
          break;
        case DVDNAV_NAV_PACKET:
          if (keysAtNavPacket_ > 0 && inMenu() && buttons() > 0 && ++navPackets_ == keysAtNavPacket_) {
            ++playingStops;
            return Menu;
          }
          break;
        case DVDNAV_CELL_CHANGE:
          navPackets_ = 0;
          if (dvdnav_is_domain_vts(nav_) && played) {
            int32_t title = 0, part = 0;
            dvdnav_current_title_info(nav_, &title, &part);
            const Played p{title, part};
            const bool newTitle = played->empty() || played->back().title != title;
            if (played->empty() || !(played->back() == p)) played->push_back(p);
            if (newTitle && enough > 0 && --enough == 0) return Enough;
          }
          break;
        default: break;
      }
    }
    return Lost;
  }
  bool inMenu() { return dvdnav_is_domain_vmgm(nav_) || dvdnav_is_domain_vtsm(nav_); }
  int buttons() {
    pci_t* pci = dvdnav_get_current_nav_pci(nav_);
    return pci && pci->hli.hl_gi.hli_ss ? pci->hli.hl_gi.btn_ns : 0;
  }
  int highlighted() {
    int32_t b = 0;
    dvdnav_get_current_highlight(nav_, &b);
    return b;
  }
  bool activate(int button) {
    return dvdnav_button_select_and_activate(nav_, dvdnav_get_current_nav_pci(nav_), button) == DVDNAV_STATUS_OK;
  }
  bool key(char k) {
    pci_t* pci = dvdnav_get_current_nav_pci(nav_);
    switch (k) {
      case 'u': return dvdnav_upper_button_select(nav_, pci) == DVDNAV_STATUS_OK;
      case 'd': return dvdnav_lower_button_select(nav_, pci) == DVDNAV_STATUS_OK;
      case 'l': return dvdnav_left_button_select(nav_, pci) == DVDNAV_STATUS_OK;
      case 'r': return dvdnav_right_button_select(nav_, pci) == DVDNAV_STATUS_OK;
      default: return dvdnav_button_activate(nav_, pci) == DVDNAV_STATUS_OK;
    }
  }

 private:
  dvdnav_t* nav_ = nullptr;
  bool opened_ = false;
  int keysAtNavPacket_ = 0;
  int navPackets_ = 0;
};

// The PGCs of a menu table that are the entry of the menu `entry` names.
int entryPgcs(const pgcit_t* pgcit, int entry) {
  int n = 0;
  for (int i = 0; i < pgcit->nr_of_pgci_srp; ++i) n += pgcit->pgci_srp[i].entry_id == entry;
  return n;
}

std::vector<int> titlesOf(const std::vector<Played>& played) {
  std::vector<int> t;
  for (const Played& p : played) {
    if (t.empty() || t.back() != p.title) t.push_back(p.title);
  }
  return t;
}

TEST(MenuDisc, FourTitlesOpenOnTheTitleMenu) {
  MenuDisc disc(4, 2);
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  for (const char* f : {"VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_04_0.VOB"}) EXPECT_TRUE(platform::fileExists(disc.out + f)) << f;
  Player p(disc.out);
  ASSERT_TRUE(p.opened());
  ASSERT_EQ(p.run(), Player::Menu);
  EXPECT_TRUE(dvdnav_is_domain_vmgm(p.nav()));
  EXPECT_EQ(p.buttons(), 9) << "a button per title, a chapters button under each, and play all";

  // Button 2 starts title 2 at chapter 1; at its end the title menu is
  // back, with title 2's button highlighted.
  ASSERT_TRUE(p.activate(2));
  std::vector<Played> played;
  ASSERT_EQ(p.run(&played), Player::Menu);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), (Played{2, 1}));
  EXPECT_EQ(titlesOf(played), (std::vector<int>{2}));
  EXPECT_TRUE(dvdnav_is_domain_vmgm(p.nav()));
  EXPECT_EQ(p.highlighted(), 2);

  played.clear();
  ASSERT_TRUE(p.activate(1));
  ASSERT_EQ(p.run(&played), Player::Menu);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), (Played{1, 1}));
  EXPECT_EQ(titlesOf(played), (std::vector<int>{1}));

  // Play all: 1, 2, 3, 4, then the disc stops.
  played.clear();
  ASSERT_TRUE(p.activate(9));
  EXPECT_EQ(p.run(&played), Player::Stopped);
  EXPECT_EQ(titlesOf(played), (std::vector<int>{1, 2, 3, 4}));
}

// The title or chapter a menu button plays (its JumpTT or JumpVTS_PTT
// command), 0 for any other button.
int titleOfButton(const pci_t* pci, int button) {
  const uint8_t* c = pci->hli.btnit[button - 1].cmd.bytes;
  return c[0] == 0x30 && (c[1] & 0x0F) == 2 ? c[5] & 0x7F : 0;
}
int chapterOfButton(const pci_t* pci, int button) {
  const uint8_t* c = pci->hli.btnit[button - 1].cmd.bytes;
  return c[0] == 0x30 && (c[1] & 0x0F) == 5 ? (c[2] & 0x03) << 8 | c[3] : 0;
}

// A remote walking the menus: after every step the highlighted button is one
// of the page's buttons, and each arrow key moves it to the neighbour the
// page names.
class Remote {
 public:
  explicit Remote(Player& p) : p_(p) {}
  // Checks the menu page shown now; `where` names the step in failures.
  void check(const std::string& where) {
    ASSERT_TRUE(p_.inMenu()) << where;
    pci_t* pci = dvdnav_get_current_nav_pci(p_.nav());
    ASSERT_NE(pci, nullptr) << where;
    const int n = pci->hli.hl_gi.btn_ns;
    const int h = p_.highlighted();
    ASSERT_GE(h, 1) << where;
    ASSERT_LE(h, n) << where << ": the highlighted button is not on the page";
    const btni_t& b = pci->hli.btnit[h - 1];
    const std::pair<char, int> keys[] = {{'u', b.up}, {'d', b.down}, {'l', b.left}, {'r', b.right}};
    for (const auto& [key, to] : keys) {
      ASSERT_TRUE(p_.key(key)) << where << " key " << key;
      EXPECT_EQ(p_.highlighted(), to) << where << " key " << key << " from button " << h;
      ASSERT_EQ(dvdnav_button_select(p_.nav(), pci, h), DVDNAV_STATUS_OK) << where;
    }
    ++checked;
  }
  pci_t* pci() { return dvdnav_get_current_nav_pci(p_.nav()); }
  // Plays until the title is running (the VTS domain).
  bool untilTitle() {
    uint8_t block[DVD_VIDEO_LB_LEN];
    for (int k = 0; k < 100000 && !dvdnav_is_domain_vts(p_.nav()); ++k) {
      int event = 0, len = 0;
      if (dvdnav_get_next_block(p_.nav(), block, &event, &len) != DVDNAV_STATUS_OK) return false;
      if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(p_.nav());
      if (event == DVDNAV_WAIT) dvdnav_wait_skip(p_.nav());
    }
    return dvdnav_is_domain_vts(p_.nav());
  }
  // The button that the page's action `find` names by its command.
  int buttonWhere(const std::function<bool(int)>& find) {
    pci_t* pci = this->pci();
    for (int b = 1; b <= pci->hli.hl_gi.btn_ns; ++b) {
      if (find(b)) return b;
    }
    return 0;
  }
  int checked = 0;

 private:
  Player& p_;
};

// Walks every way into and out of the menus of a disc of `pictures[t]`
// pictures in title t + 1: each title button and its end, each chapters
// button, a chapter and its end, the title-menu button back, the Menu and
// Title keys during the title, the page arrows, play all.
// With extra options that put music under the menus, every key is pressed
// while a page plays, at its cell's NAV packet keysAtNavPacket.
void walkEveryMenuPath(const std::vector<int>& pictures, const std::string& extra = "", int keysAtNavPacket = 0) {
  MenuDisc disc(pictures, extra);
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  const int titles = static_cast<int>(pictures.size());
  Player p(disc.out);
  ASSERT_TRUE(p.opened());
  p.keysAtNavPacket(keysAtNavPacket);
  Remote remote(p);
  ASSERT_EQ(p.run(), Player::Menu);
  remote.check("first play");
  ASSERT_EQ(p.highlighted(), 1);
  ASSERT_EQ(titleOfButton(remote.pci(), 1), 1) << "the disc opens on title 1's page";
  auto titleButton = [&](int t) { return remote.buttonWhere([&](int b) { return titleOfButton(remote.pci(), b) == t; }); };
  // On the title menu page that holds title t, t's button highlighted.
  auto expectTitlePage = [&](int t, const std::string& where) {
    remote.check(where);
    EXPECT_TRUE(dvdnav_is_domain_vmgm(p.nav())) << where;
    EXPECT_EQ(titleOfButton(remote.pci(), p.highlighted()), t) << where;
  };
  // On the chapter menu page that holds chapter c, its button highlighted.
  auto expectChapterPage = [&](int t, int c, const std::string& where) {
    remote.check(where);
    EXPECT_TRUE(dvdnav_is_domain_vtsm(p.nav())) << where;
    int32_t title = 0, part = 0;
    dvdnav_current_title_info(p.nav(), &title, &part);
    EXPECT_EQ(chapterOfButton(remote.pci(), p.highlighted()), c) << where << " (title " << t << ")";
  };
  for (int t = 1; t <= titles; ++t) {
    const int chapters = pictures[static_cast<std::size_t>(t - 1)];
    const std::string at = "title " + std::to_string(t) + ": ";
    // The title's button plays it; its end comes back to its page.
    const int button = titleButton(t);
    ASSERT_GT(button, 0) << at << "not on the page shown";
    std::vector<Played> played;
    ASSERT_TRUE(p.activate(button)) << at;
    ASSERT_EQ(p.run(&played), Player::Menu) << at;
    ASSERT_FALSE(played.empty()) << at;
    EXPECT_EQ(played.front(), (Played{t, 1})) << at;
    expectTitlePage(t, at + "after the title");
    // Its chapters button: the chapter menu at chapter 1.
    const int chaptersButton = button + remote.buttonWhere([&](int b) { return titleOfButton(remote.pci(), b) == 0; }) - 1;
    ASSERT_TRUE(p.activate(chaptersButton)) << at;
    ASSERT_EQ(p.run(), Player::Menu) << at;
    expectChapterPage(t, 1, at + "chapters button");
    // The last chapter plays; at its end the chapter menu is back at it.
    const int last = remote.buttonWhere([&](int b) { return chapterOfButton(remote.pci(), b) == std::min(chapters, 12); });
    ASSERT_GT(last, 0) << at;
    played.clear();
    ASSERT_TRUE(p.activate(last)) << at;
    ASSERT_EQ(p.run(&played), Player::Menu) << at;
    ASSERT_FALSE(played.empty()) << at;
    EXPECT_EQ(played.front(), (Played{t, std::min(chapters, 12)})) << at;
    expectChapterPage(t, chapters, at + "after a chapter");
    // Back to the title menu: the page of title t.
    const int back = remote.buttonWhere([&](int b) {
      const uint8_t* c = remote.pci()->hli.btnit[b - 1].cmd.bytes;
      return c[0] == 0x30 && (c[1] & 0x0F) == 6 && (c[5] & 0xC0) == 0x40;
    });
    ASSERT_GT(back, 0) << at << "no title-menu button";
    ASSERT_TRUE(p.activate(back)) << at;
    ASSERT_EQ(p.run(), Player::Menu) << at;
    expectTitlePage(t, at + "back");
    // The Menu key during the title: its chapter menu at the chapter playing.
    ASSERT_TRUE(p.activate(titleButton(t))) << at;
    ASSERT_TRUE(remote.untilTitle()) << at;
    ASSERT_EQ(dvdnav_menu_call(p.nav(), DVD_MENU_Root), DVDNAV_STATUS_OK) << at;
    ASSERT_EQ(p.run(), Player::Menu) << at;
    expectChapterPage(t, 1, at + "Menu key");
    // The Title key during the title: the page of title t.
    ASSERT_TRUE(p.activate(remote.buttonWhere([&](int b) { return chapterOfButton(remote.pci(), b) == 1; }))) << at;
    ASSERT_TRUE(remote.untilTitle()) << at;
    ASSERT_EQ(dvdnav_menu_call(p.nav(), DVD_MENU_Title), DVDNAV_STATUS_OK) << at;
    ASSERT_EQ(p.run(), Player::Menu) << at;
    expectTitlePage(t, at + "Title key");
    // The last title of a page: ▶ to the next page, ◀ back, ▶ again.
    if (t % 6 == 0 && t < titles) {
      const int next = remote.buttonWhere([&](int b) { return b == remote.pci()->hli.hl_gi.btn_ns; });
      ASSERT_TRUE(p.activate(next)) << at;
      ASSERT_EQ(p.run(), Player::Menu) << at;
      remote.check(at + "▶");
      ASSERT_EQ(titleOfButton(remote.pci(), 1), t + 1) << at;
      const int previous = 2 * std::min(6, titles - t) + 1;
      ASSERT_TRUE(p.activate(previous)) << at;
      ASSERT_EQ(p.run(), Player::Menu) << at;
      remote.check(at + "◀");
      ASSERT_EQ(titleOfButton(remote.pci(), 6), t) << at;
      ASSERT_TRUE(p.activate(remote.pci()->hli.hl_gi.btn_ns)) << at;
      ASSERT_EQ(p.run(), Player::Menu) << at;
    }
  }
  // Play all from the last page, then the Title key during title 2.
  const int all = remote.buttonWhere([&](int b) {
    const uint8_t* c = remote.pci()->hli.btnit[b - 1].cmd.bytes;
    return c[0] == 0x20 && (c[1] & 0x0F) == 4 && titleOfButton(remote.pci(), b) == 0 &&
           (c[6] << 8 | c[7]) == (titles + 5) / 6 + 1;
  });
  ASSERT_GT(all, 0) << "no play-all button";
  std::vector<Played> played;
  ASSERT_TRUE(p.activate(all));
  ASSERT_EQ(p.run(&played, 2), Player::Enough);
  EXPECT_EQ(titlesOf(played), (std::vector<int>{1, 2}));
  ASSERT_EQ(dvdnav_menu_call(p.nav(), DVD_MENU_Title), DVDNAV_STATUS_OK);
  ASSERT_EQ(p.run(), Player::Menu);
  expectTitlePage(2, "Title key during play all");
  EXPECT_GE(remote.checked, 6 * titles) << "pages checked";
  // With music every page played while its keys were pressed; without, none.
  if (keysAtNavPacket > 0) {
    EXPECT_GE(p.playingStops, remote.checked);
  } else {
    EXPECT_EQ(p.playingStops, 0);
  }
}

TEST(MenuDisc, RemoteNeverGetsStuckOnFourTitles) {
  // Title 2 has two chapter pages: its later chapters sit on page 2.
  walkEveryMenuPath({3, 14, 1, 5});
}

TEST(MenuDisc, RemoteNeverGetsStuckOnNinetyNineTitles) { walkEveryMenuPath(std::vector<int>(99, 1)); }

// With music under the menus the pages play and loop; the remote works the
// same while they do: every key of the walks is pressed at the third NAV
// packet of a page's cell (a song of 1.8 s: four VOBUs), or at the second
// (0.9 s: two).
TEST(MenuDisc, RemoteWorksWhileTheMenuMusicPlays) {
  test::TempDir songs;
  ASSERT_TRUE(test::makeSignal(songs / "song.wav", "0.5*sin(2*PI*440*t)", 1.8, 44100, 2, "-c:a pcm_s16le"));
  ASSERT_TRUE(test::makeSignal(songs / "short.wav", "0.5*sin(2*PI*660*t)", 0.9, 44100, 2, "-c:a pcm_s16le"));
  {
    SCOPED_TRACE("four titles");
    walkEveryMenuPath({3, 14, 1, 5}, "--menu-music " + songs / "song.wav" + " ", 3);
  }
  {
    SCOPED_TRACE("99 titles");
    walkEveryMenuPath(std::vector<int>(99, 1), "--menu-music=" + songs / "short.wav" + " ", 2);
  }
}

TEST(MenuDisc, MenuKeyAndBackFindTheirPages) {
  // The Menu key during chapter 30 of a 99-chapter title opens the chapter
  // page holding chapter 30 (page 3, button 6); the title-menu button of
  // title 99's chapter menu returns to page 17, at title 99.
  std::vector<int> pictures(99, 1);
  pictures[98] = 99;
  MenuDisc disc(pictures);
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  Player p(disc.out);
  Remote remote(p);
  ASSERT_EQ(p.run(), Player::Menu);
  ASSERT_EQ(dvdnav_part_play(p.nav(), 99, 30), DVDNAV_STATUS_OK);
  ASSERT_TRUE(remote.untilTitle());
  int32_t title = 0, part = 0;
  ASSERT_EQ(dvdnav_current_title_info(p.nav(), &title, &part), DVDNAV_STATUS_OK);
  ASSERT_EQ(part, 30);
  ASSERT_EQ(dvdnav_menu_call(p.nav(), DVD_MENU_Root), DVDNAV_STATUS_OK);
  ASSERT_EQ(p.run(), Player::Menu);
  remote.check("Menu key at chapter 30");
  EXPECT_EQ(chapterOfButton(remote.pci(), 1), 25) << "page 3 begins at chapter 25";
  EXPECT_EQ(p.highlighted(), 6);
  const int back = remote.pci()->hli.hl_gi.btn_ns - 1;  // ◀ [title menu] ▶
  ASSERT_TRUE(p.activate(back));
  ASSERT_EQ(p.run(), Player::Menu);
  remote.check("back from title 99");
  EXPECT_EQ(titleOfButton(remote.pci(), 1), 97) << "page 17";
  EXPECT_EQ(p.highlighted(), 3);
  EXPECT_EQ(titleOfButton(remote.pci(), 3), 99);
}

// The chapter menus are drawn and coded on the thread that writes the
// titles, from the thumbnails the workers make: the disc is the same
// whatever the number of workers.
TEST(MenuDisc, TheSameDiscWhateverTheWorkers) {
  std::vector<std::string> files[2];
  std::vector<std::vector<uint8_t>> bytes[2];
  for (int k = 0; k < 2; ++k) {
    MenuDisc disc({13, 2, 1}, k == 0 ? "--workers 1 " : "--workers 4 ");
    ASSERT_EQ(disc.status, 0) << disc.cliOutput;
    platform::forEachEntry(disc.out, [&](const platform::FolderEntry& e) {
      files[k].push_back(e.name);
      return true;
    });
    std::sort(files[k].begin(), files[k].end());
    for (const std::string& f : files[k]) bytes[k].push_back(test::readFile(disc.out + f));
  }
  ASSERT_EQ(files[0], files[1]);
  for (std::size_t i = 0; i < files[0].size(); ++i) EXPECT_TRUE(bytes[0][i] == bytes[1][i]) << files[0][i];
}

// The luma of the first picture of a file as FFmpeg decodes it, 720 x 480.
std::vector<uint8_t> firstLuma(const std::string& path);

// Light pixels (luma above 180) in rows y0..y1 of a decoded 720 x 480 frame.
int lightPixels(const std::vector<uint8_t>& luma, int y0, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = 0; x < 720; ++x) n += luma[static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)] > 180;
  }
  return n;
}

// The spread (largest less smallest luma) of a band without buttons.
int spread(const std::vector<uint8_t>& luma, int y0, int y1) {
  int lo = 255, hi = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = 40; x < 680; ++x) {
      const int v = luma[static_cast<std::size_t>(y) * 720 + static_cast<std::size_t>(x)];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  }
  return hi - lo;
}

// A heading and the photo background: the title menu shows the heading, a
// chapter menu its title's name, both the first picture behind them; the
// titles themselves keep their bytes.
TEST(MenuDisc, HeadingAndPhotoBackground) {
  if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "the ffmpeg program is not installed (ffmpeg; tools/install-deps installs it)";
  MenuDisc plain(std::vector<int>{2, 1});
  MenuDisc styled(std::vector<int>{2, 1}, "--menu-title Holiday --menu-style photo ");
  ASSERT_EQ(plain.status, 0) << plain.cliOutput;
  ASSERT_EQ(styled.status, 0) << styled.cliOutput;
  for (const char* title : {"VTS_01_1.VOB", "VTS_02_1.VOB"}) {
    EXPECT_TRUE(test::readFile(plain.out + title) == test::readFile(styled.out + title)) << title;
  }
  for (const char* menu : {"VIDEO_TS.VOB", "VTS_01_0.VOB"}) {
    const std::vector<uint8_t> a = firstLuma(plain.out + menu), b = firstLuma(styled.out + menu);
    ASSERT_EQ(a.size(), 720u * 480u) << menu;
    ASSERT_EQ(b.size(), 720u * 480u) << menu;
    EXPECT_EQ(lightPixels(a, 4, 36), 0) << menu << ": no heading without the setting";
    EXPECT_GT(lightPixels(b, 4, 36), 40) << menu << ": the heading";
    // Between the thumbnails and the bar: the gradient is nearly flat, the
    // blurred picture is not.
    EXPECT_LT(spread(a, 300, 390), 20) << menu;
    EXPECT_GT(spread(b, 300, 390), 30) << menu;
  }
}

// A background picture behind every menu, read before the old disc goes:
// one that cannot be read stops the run, naming it, and the disc stays.
TEST(MenuDisc, ABackgroundPictureBehindTheMenus) {
  if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "the ffmpeg program is not installed (ffmpeg; tools/install-deps installs it)";
  test::TempDir pictures;
  const std::string bright = pictures / "sky.bmp";
  test::writeFile(bright, test::bmp24(test::makeRgb(640, 480, 210, 200, 120)));
  MenuDisc disc(std::vector<int>{2, 1}, "--menu-background " + bright + " ");
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  for (const char* menu : {"VIDEO_TS.VOB", "VTS_01_0.VOB"}) {
    const std::vector<uint8_t> luma = firstLuma(disc.out + menu);
    ASSERT_EQ(luma.size(), 720u * 480u) << menu;
    EXPECT_GT(luma[350 * 720 + 700], 150) << menu << ": the picture behind the page";
    EXPECT_GT(luma[5 * 720 + 5], 150) << menu << ": fitted without a margin";
  }
  const std::vector<uint8_t> title = test::readFile(disc.out + "VTS_01_1.VOB");
  std::string output;
  const std::string missing = pictures / "gone.jpg";
  const int status = test::runCli("--quiet --yes --menu --seconds 0.5 --subfolders --title-per-subfolder --menu-background " +
                                      missing + " " + disc.dir / "in " + disc.out, &output);
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find(missing), std::string::npos) << output;
  EXPECT_TRUE(test::readFile(disc.out + "VTS_01_1.VOB") == title) << "the old disc stays";
}

TEST(MenuDisc, EndlessPlaybackGoesOnFromAnyTitle) {
  MenuDisc disc(3, 1, "--endless ");
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  Player p(disc.out);
  ASSERT_EQ(p.run(), Player::Menu);
  std::vector<Played> played;
  ASSERT_TRUE(p.activate(2));
  ASSERT_EQ(p.run(&played, 5), Player::Enough) << "endless playback never comes back to the menu";
  EXPECT_EQ(titlesOf(played), (std::vector<int>{2, 3, 1, 2, 3}));
}

TEST(MenuDisc, MenuAndTitleKeysDuringATitle) {
  MenuDisc disc(2, 3);
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  Player p(disc.out);
  ASSERT_EQ(p.run(), Player::Menu);
  ASSERT_TRUE(p.activate(2));
  // Into title 2, then the Menu key: its chapter menu, whose button 3 plays
  // chapter 3; at the title's end the chapter menu shows again.
  uint8_t block[DVD_VIDEO_LB_LEN];
  int event = 0, len = 0;
  while (!dvdnav_is_domain_vts(p.nav())) ASSERT_EQ(dvdnav_get_next_block(p.nav(), block, &event, &len), DVDNAV_STATUS_OK);
  ASSERT_EQ(dvdnav_menu_call(p.nav(), DVD_MENU_Root), DVDNAV_STATUS_OK);
  ASSERT_EQ(p.run(), Player::Menu);
  EXPECT_TRUE(dvdnav_is_domain_vtsm(p.nav()));
  EXPECT_EQ(p.buttons(), 4) << "three chapters and the title menu button";
  std::vector<Played> played;
  ASSERT_TRUE(p.activate(3));
  ASSERT_EQ(p.run(&played), Player::Menu);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), (Played{2, 3}));
  EXPECT_TRUE(dvdnav_is_domain_vtsm(p.nav())) << "back to the menu the title came from";
  // Its title-menu button, then the Title key from inside a title.
  ASSERT_TRUE(p.activate(4));
  ASSERT_EQ(p.run(), Player::Menu);
  EXPECT_TRUE(dvdnav_is_domain_vmgm(p.nav()));
  ASSERT_TRUE(p.activate(1));
  while (!dvdnav_is_domain_vts(p.nav())) ASSERT_EQ(dvdnav_get_next_block(p.nav(), block, &event, &len), DVDNAV_STATUS_OK);
  ASSERT_EQ(dvdnav_menu_call(p.nav(), DVD_MENU_Title), DVDNAV_STATUS_OK);
  ASSERT_EQ(p.run(), Player::Menu);
  EXPECT_TRUE(dvdnav_is_domain_vmgm(p.nav()));
}

TEST(MenuDisc, OneTitleOpensOnItsChapterMenu) {
  MenuDisc disc(1, 3);
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  EXPECT_FALSE(platform::fileExists(disc.out + "VIDEO_TS.VOB")) << "no title menu for one title";
  Player p(disc.out);
  ASSERT_EQ(p.run(), Player::Menu);
  EXPECT_TRUE(dvdnav_is_domain_vtsm(p.nav()));
  EXPECT_EQ(p.buttons(), 3);
  std::vector<Played> played;
  ASSERT_TRUE(p.activate(3));
  ASSERT_EQ(p.run(&played), Player::Menu) << "the chapter menu again after the title";
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), (Played{1, 3}));
}

TEST(MenuDisc, TwentyTitlesMakeFourPages) {
  MenuDisc disc(20, 1);
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  Player p(disc.out);
  ASSERT_EQ(p.run(), Player::Menu);
  EXPECT_EQ(p.buttons(), 14) << "6 titles, their chapters buttons, play all, ▶";
  // The remote: from title 1 down past its chapters button, title 4 and its
  // chapters button to play all, right to ▶, activate.
  for (int k = 0; k < 4; ++k) ASSERT_TRUE(p.key('d'));
  ASSERT_TRUE(p.key('r'));
  EXPECT_EQ(p.highlighted(), 14);
  ASSERT_TRUE(p.key('a'));
  ASSERT_EQ(p.run(), Player::Menu);
  EXPECT_EQ(p.buttons(), 15) << "page 2: 6 titles, 6 chapters buttons, ◀, play all, ▶";
  EXPECT_EQ(p.highlighted(), 1);
  std::vector<Played> played;
  ASSERT_TRUE(p.activate(2));
  ASSERT_EQ(p.run(&played), Player::Menu);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), (Played{8, 1})) << "page 2's second button is title 8";
  EXPECT_EQ(p.highlighted(), 2) << "back on page 2 at title 8";
  EXPECT_EQ(p.buttons(), 15);
  // The last page: titles 19 and 20, ◀ and play all.
  for (int page = 2; page <= 3; ++page) {
    ASSERT_TRUE(p.activate(p.buttons()));
    ASSERT_EQ(p.run(), Player::Menu);
  }
  EXPECT_EQ(p.buttons(), 6) << "titles 19 and 20, their chapters buttons, ◀ and play all";
}

TEST(MenuDisc, NinetyNineTitlesReachTheirLastPage) {
  // The most titles a disc holds: 17 pages, a video manager menu table of
  // several sectors.
  MenuDisc disc(99, 1);
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  Player p(disc.out);
  ASSERT_EQ(p.run(), Player::Menu);
  for (int page = 1; page < 17; ++page) {
    ASSERT_TRUE(p.activate(p.buttons())) << "▶ on page " << page;
    ASSERT_EQ(p.run(), Player::Menu);
  }
  EXPECT_EQ(p.buttons(), 8) << "titles 97 to 99, their chapters buttons, ◀ and play all";
  std::vector<Played> played;
  ASSERT_TRUE(p.activate(3));
  ASSERT_EQ(p.run(&played), Player::Menu);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), (Played{99, 1}));
  EXPECT_EQ(p.buttons(), 8) << "back on the last page";
  EXPECT_EQ(p.highlighted(), 3);
}

TEST(MenuDisc, PalMenusPlayAtTheirFrameSize) {
  MenuDisc disc(2, 3, "--tv pal ");
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  Player p(disc.out);
  ASSERT_EQ(p.run(), Player::Menu);
  // The bar's buttons sit as low in the 576 lines as in the 480 of NTSC.
  pci_t* pci = dvdnav_get_current_nav_pci(p.nav());
  ASSERT_NE(pci, nullptr);
  EXPECT_EQ(pci->hli.btnit[4].y_start, 404 * 576 / 480) << "play all";
  EXPECT_EQ(pci->hli.btnit[4].y_end, 440 * 576 / 480 - 1);
  std::vector<Played> played;
  ASSERT_TRUE(p.activate(2));
  ASSERT_EQ(p.run(&played), Player::Menu);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), (Played{2, 1}));
  for (const char* vob : {"VIDEO_TS.VOB", "VTS_02_0.VOB"}) {
    const test::DecodedVideo v = test::decodeMpeg2(test::readFile(disc.out + vob), true);
    EXPECT_EQ(v.errors, 0) << vob;
    EXPECT_EQ(v.width, 720) << vob;
    EXPECT_EQ(v.height, 576) << vob;
    EXPECT_EQ(v.frames, kPalGopPictures) << vob << ": one VOBU of 13 frames";
  }
  dvd_reader_t* dvd = DVDOpen(disc.out.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  ASSERT_NE(vmg, nullptr);
  EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.video_format, 1) << "625/50";
  ASSERT_NE(vmg->pgci_ut, nullptr);
  const pgc_t* page = vmg->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
  EXPECT_EQ(page->cell_playback[0].playback_time.frame_u, 0x53) << "13 frames at 25 fps";
  ifoClose(vmg);
  DVDClose(dvd);
}

// Where each page of a menu VOB begins: the NAV packs that begin a VOB id
// (a page is a cell of its own, one VOBU or, with music, several).
std::vector<std::size_t> menuPageStarts(const std::vector<uint8_t>& bytes) {
  std::vector<std::size_t> starts;
  int vob = -1;
  for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
    if (bytes[at + 14] == 0 && bytes[at + 15] == 0 && bytes[at + 16] == 1 && bytes[at + 17] == 0xBB) {
      dsi_t dsi;
      navRead_DSI(&dsi, const_cast<uint8_t*>(bytes.data() + at + DSI_START_BYTE));
      if (dsi.dsi_gi.vobu_vob_idn != vob) starts.push_back(at);
      vob = dsi.dsi_gi.vobu_vob_idn;
    }
  }
  return starts;
}

// The buffer check of each page of a menu VOB: every page is a cell of its
// own whose clock starts at 0, checked as a program stream of its own.
std::vector<test::PstdReport> checkMenuPages(const std::string& vob, const test::TempDir& dir) {
  const std::vector<uint8_t> bytes = test::readFile(vob);
  std::vector<std::size_t> starts = menuPageStarts(bytes);
  starts.push_back(bytes.size());
  std::vector<test::PstdReport> reports;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    const std::string page = dir / ("page" + std::to_string(k) + ".vob");
    test::writeFile(page, std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                                               bytes.begin() + static_cast<std::ptrdiff_t>(starts[k + 1])));
    reports.push_back(test::checkPstd({page}));
  }
  return reports;
}

TEST(MenuDisc, PlayerSafeMenusHaveTheSilentTrack) {
  MenuDisc disc({2, 14}, "--player-safe ");
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  for (const char* vob : {"VIDEO_TS.VOB", "VTS_01_0.VOB"}) {
    const std::vector<uint8_t> bytes = test::readFile(disc.out + vob);
    ASSERT_GE(bytes.size(), 2048u) << vob;
    // a_synca[0] names an AC-3 pack of the VOBU, after the subpicture moved in.
    const std::size_t at = static_cast<std::size_t>(bytes[1433] << 8 | bytes[1434]);
    ASSERT_GT(at, 0u) << vob;
    ASSERT_LT(at * 2048 + 23, bytes.size()) << vob;
    const uint8_t* pack = bytes.data() + at * 2048;
    EXPECT_EQ(pack[17], 0xBD) << vob << ": private_stream_1";
    EXPECT_EQ(pack[23 + pack[22]], 0x80) << vob << ": AC-3 sub-stream 0x80";
    AVFormatContext* fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, (disc.out + vob).c_str(), av_find_input_format("mpeg"), nullptr), 0);
    avformat_find_stream_info(fmt, nullptr);
    bool ac3 = false, subtitle = false;
    for (unsigned s = 0; s < fmt->nb_streams; ++s) {
      ac3 |= fmt->streams[s]->codecpar->codec_id == AV_CODEC_ID_AC3;
      subtitle |= fmt->streams[s]->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE;
    }
    avformat_close_input(&fmt);
    EXPECT_TRUE(ac3) << vob;
    EXPECT_TRUE(subtitle) << vob;
    EXPECT_EQ(test::decodeMpeg2(bytes, true).errors, 0) << vob;
  }
  // Every page of every menu keeps the decoder's buffer model too, 5 % of the
  // video buffer free.
  for (const char* vob : {"VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_02_0.VOB"}) {
    const std::vector<test::PstdReport> pages = checkMenuPages(disc.out + vob, disc.dir);
    EXPECT_EQ(pages.size(), std::string(vob) == "VTS_02_0.VOB" ? 2u : 1u) << vob;
    for (std::size_t k = 0; k < pages.size(); ++k) {
      EXPECT_TRUE(pages[k].ok()) << vob << " page " << k + 1 << "\n" << pages[k].summary();
      EXPECT_GT(pages[k].video.units, 0) << vob;
      EXPECT_GT(pages[k].audio.units, 0) << vob;
      EXPECT_LE(pages[k].video.peakFullness, pages[k].video.bufferSize * 95 / 100) << vob << "\n" << pages[k].summary();
    }
  }
  // The titles themselves keep the decoder's buffer model.
  for (const char* vob : {"VTS_01_1.VOB", "VTS_02_1.VOB"}) {
    const test::PstdReport buffer = test::checkPstd({disc.out + vob});
    EXPECT_TRUE(buffer.ok()) << vob << "\n" << buffer.summary();
  }
  dvd_reader_t* dvd = DVDOpen(disc.out.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  ASSERT_NE(vmg, nullptr);
  EXPECT_EQ(vmg->vmgi_mat->nr_of_vmgm_audio_streams, 1);
  EXPECT_EQ(vmg->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc->audio_control[0] & 0x8000, 0x8000);
  ifo_handle_t* vts = ifoOpen(dvd, 1);
  ASSERT_NE(vts, nullptr);
  EXPECT_EQ(vts->vtsi_mat->nr_of_vtsm_audio_streams, 1);
  ifoClose(vts);
  ifoClose(vmg);
  DVDClose(dvd);
  Player p(disc.out);
  ASSERT_EQ(p.run(), Player::Menu);
  std::vector<Played> played;
  ASSERT_TRUE(p.activate(2));
  ASSERT_EQ(p.run(&played), Player::Menu);
  ASSERT_FALSE(played.empty());
  EXPECT_EQ(played.front(), (Played{2, 1}));
}

// Music under the menus: every page of every menu VOB is a cell of the
// VOBUs one loop takes (up to 30 s), with the loop as AC-3 (a longer song
// fading out at its end), decoded by FFmpeg without an error; the IFOs give
// the menus their audio stream and the cells no still; player-safe pages
// keep the buffer model; libdvdnav plays a page again at its end with the
// button the viewer chose.
TEST(MenuDisc, MenuMusicLoopsUnderEveryPage) {
  struct Case {
    const char* options;
    double songSeconds;
    int vobus;          // a page's
    int64_t loopFrames;  // 48 kHz sample frames of the loop
    bool fades;
  };
  const Case cases[] = {
      // 59 NTSC VOBUs are 29.53 s, 60 would be more than 30 s.
      {"", 40.0, 59, int64_t{59} * 45045 * 48000 / 90000, true},
      // PAL VOBUs of 13 and 12 frames: 2.2 s takes five (2.52 s).
      {"--tv pal --player-safe ", 2.2, 5, int64_t{13 + 12 + 13 + 12 + 13} * 3600 * 48000 / 90000, false},
      // Without a file: the show's music.
      {"--player-safe --music SONG ", 3.0, 6, int64_t{6} * 45045 * 48000 / 90000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    test::TempDir songs;
    const std::string song = songs / "song.wav";
    ASSERT_TRUE(test::makeSignal(song, "0.5*sin(2*PI*440*t)", c.songSeconds, 44100, 2, "-c:a pcm_s16le"));
    std::string options = c.options;
    const bool show = options.find("SONG") != std::string::npos;
    if (show) options.replace(options.find("SONG"), 4, song);
    MenuDisc disc({2, 14}, "--profile " + options + (show ? "--menu-music " : "--menu-music=" + song + " "));
    ASSERT_EQ(disc.status, 0) << disc.cliOutput;
    // The size check counted each page's loop: its estimate is no less than
    // the disc written.
    const auto profiled = [&](const std::string& what) {
      const std::size_t at = disc.cliOutput.find(what);
      return at == std::string::npos ? -1 : std::atoll(disc.cliOutput.c_str() + at + what.size());
    };
    EXPECT_GE(profiled("disc estimate"), profiled("disc written")) << disc.cliOutput;
    EXPECT_GT(profiled("disc written"), 0) << disc.cliOutput;
    const bool pal = options.find("pal") != std::string::npos;
    const bool paced = options.find("player-safe") != std::string::npos;
    for (const auto& [name, pages] : {std::pair{"VIDEO_TS.VOB", 1}, {"VTS_01_0.VOB", 1}, {"VTS_02_0.VOB", 2}}) {
      SCOPED_TRACE(name);
      const std::string vob = disc.out + name;
      const std::vector<uint8_t> bytes = test::readFile(vob);
      // ffprobe: one AC-3 stream, 48 kHz stereo.
      const std::string probe = disc.dir / "probe.txt";
      ASSERT_EQ(test::runShell("ffprobe -v error -select_streams a -show_entries stream=codec_name,sample_rate,channels "
                               "-of csv=p=0 " + test::shellQuote(vob) + " >" + test::shellQuote(probe)),
                0);
      EXPECT_EQ(test::readText(probe), "ac3,48000,2\n");
      // Each page a cell of the loop's VOBUs.
      const std::vector<std::size_t> starts = menuPageStarts(bytes);
      EXPECT_EQ(starts.size(), static_cast<std::size_t>(pages));
      int navs = 0;
      for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) navs += bytes[at + 17] == 0xBB;
      EXPECT_EQ(navs, pages * c.vobus);
      // The video and the sound decode without an error; every page has
      // one loop of the song, its frames within one AC-3 frame of the loop.
      const test::DecodedVideo video = test::decodeMpeg2(bytes, true);
      EXPECT_EQ(video.errors, 0);
      EXPECT_GE(video.frames, pages * c.vobus * (pal ? 12 : 15));
      const test::DecodedAudio audio = test::decodeAc3(bytes, true);
      EXPECT_EQ(audio.errors, 0);
      ASSERT_EQ(audio.channels, 2);
      const int64_t perPage = static_cast<int64_t>(audio.samples[0].size()) / pages;
      EXPECT_NEAR(static_cast<double>(perPage), static_cast<double>(c.loopFrames), 1536.0);
      EXPECT_LE(perPage, 30 * 48000 + 1536);
      // The song sounds through the loop; a longer one fades out at its end.
      auto rmsOf = [&](int64_t from, int64_t count) {
        double sum = 0;
        for (int64_t k = from; k < from + count; ++k) sum += audio.samples[0][k] * audio.samples[0][k];
        return std::sqrt(sum / static_cast<double>(count));
      };
      for (int page = 0; page < pages; ++page) {
        const int64_t at = page * perPage;
        const double middle = rmsOf(at + perPage / 3, 4800);
        EXPECT_GT(middle, 0.25) << "page " << page + 1;
        const double end = rmsOf(at + perPage - 4800 - 1536, 4800);
        if (c.fades) {
          EXPECT_LT(end, middle / 4) << "page " << page + 1;
        }
      }
      if (paced) {
        const std::vector<test::PstdReport> checked = checkMenuPages(vob, disc.dir);
        for (std::size_t k = 0; k < checked.size(); ++k) {
          EXPECT_TRUE(checked[k].ok()) << "page " << k + 1 << "\n" << checked[k].summary();
          EXPECT_LE(checked[k].video.peakFullness, checked[k].video.bufferSize * 95 / 100) << checked[k].summary();
        }
      }
    }
    // The information files: an audio stream for each menu, cells that
    // play their VOBUs (no still), every VOBU in the address map.
    dvd_reader_t* dvd = DVDOpen(disc.out.c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    EXPECT_EQ(vmg->vmgi_mat->nr_of_vmgm_audio_streams, 1);
    EXPECT_EQ(vmg->vmgi_mat->vmgm_audio_attr.audio_format, 0) << "AC-3";
    const pgc_t* page = vmg->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc;
    EXPECT_EQ(page->audio_control[0] & 0x8000, 0x8000);
    ASSERT_EQ(page->nr_of_cells, 1);
    EXPECT_EQ(page->cell_playback[0].still_time, 0);
    EXPECT_GT(page->cell_playback[0].last_vobu_start_sector, page->cell_playback[0].first_sector);
    ASSERT_NE(vmg->menu_vobu_admap, nullptr);
    EXPECT_EQ((vmg->menu_vobu_admap->last_byte + 1 - VOBU_ADMAP_SIZE) / 4, static_cast<unsigned>(c.vobus));
    ifo_handle_t* vts = ifoOpen(dvd, 2);
    ASSERT_NE(vts, nullptr);
    EXPECT_EQ(vts->vtsi_mat->nr_of_vtsm_audio_streams, 1);
    EXPECT_EQ((vts->menu_vobu_admap->last_byte + 1 - VOBU_ADMAP_SIZE) / 4, static_cast<unsigned>(2 * c.vobus));
    ifoClose(vts);
    ifoClose(vmg);
    DVDClose(dvd);
    // libdvdnav: button 3 chosen while the title menu plays; the page
    // plays to its last VOBU, then from its first again, button 3 still
    // highlighted; then title 2's button plays title 2.
    Player p(disc.out);
    p.keysAtNavPacket(2);
    ASSERT_EQ(p.run(), Player::Menu);
    ASSERT_TRUE(dvdnav_is_domain_vmgm(p.nav()));
    ASSERT_EQ(dvdnav_button_select(p.nav(), dvdnav_get_current_nav_pci(p.nav()), 3), DVDNAV_STATUS_OK);
    p.keysAtNavPacket(c.vobus);
    ASSERT_EQ(p.run(), Player::Menu);
    EXPECT_GT(dvdnav_get_current_nav_pci(p.nav())->pci_gi.nv_pck_lbn, 0u) << "the page's last VOBU";
    p.keysAtNavPacket(1);
    ASSERT_EQ(p.run(), Player::Menu);
    EXPECT_TRUE(dvdnav_is_domain_vmgm(p.nav()));
    EXPECT_EQ(dvdnav_get_current_nav_pci(p.nav())->pci_gi.nv_pck_lbn, 0u) << "the page again from its start";
    EXPECT_EQ(p.highlighted(), 3);
    std::vector<Played> played;
    ASSERT_TRUE(p.activate(2));
    ASSERT_EQ(p.run(&played), Player::Menu);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front(), (Played{2, 1}));
  }
}

// Menu music that cannot play stops the run before the output folder is
// touched, with a message naming what is missing; the old disc stays.
TEST(MenuDisc, MenuMusicThatCannotPlayStopsTheRun) {
  MenuDisc disc(std::vector<int>{2, 1});
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  const std::vector<uint8_t> title = test::readFile(disc.out + "VTS_01_1.VOB");
  test::TempDir songs;
  const std::string noise = songs / "noise.mp3";
  test::writeFile(noise, std::vector<uint8_t>(4000, 0x5A));
  struct Case {
    std::string options;
    std::string named;  // what the message names
  };
  const Case cases[] = {
      {"--menu-music=" + songs / "gone.mp3", songs / "gone.mp3"},
      {"--menu-music " + noise, noise},
      {"--menu-music", "There is no music for the menus"},  // no file, and the show has no music
  };
  for (const Case& c : cases) {
    std::string output;
    const int status = test::runCli("--quiet --yes --menu --seconds 0.5 --subfolders --title-per-subfolder " + c.options +
                                        " " + disc.dir / "in " + disc.out,
                                    &output, "en_US.UTF-8");
    EXPECT_EQ(status, 1) << c.options << "\n" << output;
    EXPECT_NE(output.find(c.named), std::string::npos) << c.options << "\n" << output;
    EXPECT_TRUE(test::readFile(disc.out + "VTS_01_1.VOB") == title) << c.options << ": the old disc stays";
  }
}

TEST(MenuDisc, FfmpegAndLibdvdreadReadEveryMenu) {
  for (const char* aspect : {"4:3", "16:9"}) {
    MenuDisc disc(3, 14, std::string("--aspect ") + aspect + " ");
    ASSERT_EQ(disc.status, 0) << disc.cliOutput;
    for (const char* vob : {"VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_02_0.VOB", "VTS_03_0.VOB"}) {
      const std::vector<uint8_t> bytes = test::readFile(disc.out + vob);
      ASSERT_FALSE(bytes.empty()) << vob;
      const test::DecodedVideo v = test::decodeMpeg2(bytes, true);
      EXPECT_EQ(v.errors, 0) << vob;
      const int pages = std::string(vob) == "VIDEO_TS.VOB" ? 1 : 2;  // 14 chapters: two pages
      EXPECT_EQ(v.frames, kGopPictures * pages) << vob;
      AVFormatContext* fmt = nullptr;
      ASSERT_EQ(avformat_open_input(&fmt, (disc.out + vob).c_str(), av_find_input_format("mpeg"), nullptr), 0);
      avformat_find_stream_info(fmt, nullptr);
      const bool wide = std::string(aspect) == "16:9";
      std::vector<int> subtitles;
      for (unsigned s = 0; s < fmt->nb_streams; ++s) {
        if (fmt->streams[s]->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE) subtitles.push_back(fmt->streams[s]->id);
      }
      avformat_close_input(&fmt);
      std::sort(subtitles.begin(), subtitles.end());
      // A 16:9 page has the letterboxed picture's highlight as stream 0x21.
      EXPECT_EQ(subtitles, (wide ? std::vector<int>{0x20, 0x21} : std::vector<int>{0x20})) << vob;
      // Its buttons: a group for the wide picture and one for letterbox,
      // each button of the second squeezed below the top bar.
      pci_t pci;
      navRead_PCI(&pci, const_cast<uint8_t*>(bytes.data()) + 0x2D);
      EXPECT_EQ(pci.hli.hl_gi.btngr_ns, wide ? 2 : 1) << vob;
      EXPECT_EQ(pci.hli.hl_gi.btngr1_dsp_ty, wide ? 1 : 0) << vob;
      EXPECT_EQ(pci.hli.hl_gi.btngr2_dsp_ty, wide ? 2 : 0) << vob;
      if (wide) {
        for (int b = 0; b < pci.hli.hl_gi.btn_ns; ++b) {
          const btni_t& w = pci.hli.btnit[b];
          const btni_t& l = pci.hli.btnit[18 + b];
          EXPECT_EQ(l.y_start, 60 + w.y_start * 3 / 4) << vob << " button " << b + 1;
          EXPECT_EQ(l.y_end, 60 + w.y_end * 3 / 4) << vob << " button " << b + 1;
          EXPECT_EQ(l.x_start, w.x_start) << vob;
          EXPECT_EQ(std::memcmp(&l.cmd, &w.cmd, sizeof w.cmd), 0) << vob << " button " << b + 1;
          EXPECT_EQ(l.up, w.up) << vob;
        }
      }
    }
    dvd_reader_t* dvd = DVDOpen(disc.out.c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    ASSERT_NE(vmg->pgci_ut, nullptr);
    ASSERT_NE(vmg->menu_c_adt, nullptr);
    ASSERT_NE(vmg->menu_vobu_admap, nullptr);
    EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.display_aspect_ratio, std::string(aspect) == "16:9" ? 3 : 0);
    EXPECT_EQ(vmg->pgci_ut->lu[0].exists, 0x80) << "a title menu";
    EXPECT_EQ(entryPgcs(vmg->pgci_ut->lu[0].pgcit, 0x82), 1) << "one entry title menu";
    // The page PGC: subpicture stream 0 for wide, stream 1 for letterbox.
    EXPECT_EQ(vmg->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc->subp_control[0],
              std::string(aspect) == "16:9" ? 0x80000100u : 0x80000000u);
    EXPECT_EQ(vmg->tt_srpt->nr_of_srpts, 3);
    uint32_t start = vmg->vmgi_mat->vmg_last_sector + 1;
    for (int t = 1; t <= 3; ++t) {
      ifo_handle_t* vts = ifoOpen(dvd, t);
      ASSERT_NE(vts, nullptr) << t;
      ASSERT_NE(vts->pgci_ut, nullptr) << t;
      ASSERT_NE(vts->menu_c_adt, nullptr) << t;
      ASSERT_NE(vts->menu_vobu_admap, nullptr) << t;
      EXPECT_EQ(vts->pgci_ut->lu[0].pgcit->nr_of_pgci_srp, 3) << "two chapter pages and the entry";
      EXPECT_EQ(entryPgcs(vts->pgci_ut->lu[0].pgcit, 0x83), 1) << "one root menu";
      EXPECT_EQ(vts->pgci_ut->lu[0].pgcit->pgci_srp[0].pgc->cell_playback[0].still_time, 0xFF);
      EXPECT_EQ(vts->vtsi_mat->nr_of_vtsm_subp_streams, 1);
      EXPECT_EQ(vmg->tt_srpt->title[t - 1].title_set_sector, start) << t;
      const uint32_t menuSectors = vts->vtsi_mat->vtstt_vobs - vts->vtsi_mat->vtsm_vobs;
      EXPECT_EQ(static_cast<long long>(menuSectors) * 2048, platform::fileSize(disc.out + "VTS_0" + std::to_string(t) + "_0.VOB"));
      start += vts->vtsi_mat->vts_last_sector + 1;
      ifoClose(vts);
    }
    EXPECT_EQ(static_cast<long long>(vmg->vmgi_mat->vmg_last_sector + 1 - 2 * (vmg->vmgi_mat->vmgi_last_sector + 1)) * 2048,
              platform::fileSize(disc.out + "VIDEO_TS.VOB"));
    ifoClose(vmg);
    DVDClose(dvd);
  }
}

using test::haveTool;

// The luma of the first picture of a file as FFmpeg decodes it, 720 x 480.
std::vector<uint8_t> grey(const std::string& path) {
  test::TempDir dir;
  const std::string raw = dir / "frame.raw";
  const std::string cmd = "ffmpeg -loglevel error -y -i '" + path + "' -frames:v 1 -vf scale=720:480 -f rawvideo -pix_fmt gray '" +
                          raw + "' </dev/null";
  if (std::system(cmd.c_str()) != 0) return {};
  return test::readFile(raw);
}

std::vector<uint8_t> firstLuma(const std::string& path) { return grey(path); }

TEST(MenuDisc, VlcShowsTheTitleMenu) {
  if (!haveTool("cvlc")) GTEST_SKIP() << "VLC is not installed (vlc-bin, vlc-plugin-base; tools/install-deps installs them)";
  if (!haveTool("ffmpeg")) GTEST_SKIP() << "the ffmpeg program is not installed (ffmpeg; tools/install-deps installs it)";
  const bool root = geteuid() == 0;
  if (root && !haveTool("runuser")) GTEST_SKIP() << "runs as root without runuser: VLC refuses to run as root";
  MenuDisc disc(3, 2);
  ASSERT_EQ(disc.status, 0) << disc.cliOutput;
  // VLC runs as the unprivileged user nobody, who must be able to read the
  // disc and write its snapshots.
  const std::string shots = disc.dir / "shots/";
  test::makeFolders(shots);
  ASSERT_EQ(std::system(("chmod -R a+rX '" + disc.dir.path() + "' && chmod 777 '" + shots + "'").c_str()), 0);
  const std::string vlc = std::string(root ? "runuser -u nobody -- " : "") + "env HOME='" + shots +
                          "' cvlc -I dummy --no-audio -V dummy --video-filter=scene --scene-format=png --scene-path='" +
                          shots + "' --scene-prefix=menu --scene-replace --scene-ratio=1 'dvd://" + disc.out + "'";
  // The menu is an endless still: VLC shows it until it is stopped, once
  // its first snapshot is written (a loaded machine may take long to start
  // it; a minute at most).
  const std::string shot = shots + "menu.png";
  std::system(("timeout -k 5 60 sh -c \"" + vlc + " >/dev/null 2>&1 </dev/null & p=\\$!; while [ ! -s '" + shot +
               "' ] && kill -0 \\$p 2>/dev/null; do sleep 0.2; done; sleep 1; kill \\$p 2>/dev/null; wait\"")
                  .c_str());
  ASSERT_TRUE(platform::fileExists(shot)) << "VLC showed no picture";
  const std::vector<uint8_t> seen = grey(shot), page = grey(disc.out + "VIDEO_TS.VOB");
  ASSERT_EQ(seen.size(), 720u * 480u);
  ASSERT_EQ(page.size(), 720u * 480u);
  EXPECT_GT(test::psnr(seen, page), 30.0) << "VLC's picture is not the title menu page";
}

TEST(MenuDisc, TheImageHasEveryMenuWhereTheIfosSay) {
  // In the disc image each file lies where the information files say: the
  // menu VOBs right after their IFOs, the title VOBs after them, the backups
  // last, each title set where the video manager puts it.
  test::TempDir dir;
  const std::string image = dir / "menu.iso";
  MenuDisc withImage(3, 2, "--iso " + image + " ");
  ASSERT_EQ(withImage.status, 0) << withImage.cliOutput;
  dvd_reader_t* dvd = DVDOpen(image.c_str());
  ASSERT_NE(dvd, nullptr);
  auto sectorOf = [&](const std::string& name) {
    uint32_t size = 0;
    return static_cast<int64_t>(UDFFindFile(dvd, ("/VIDEO_TS/" + name).c_str(), &size));
  };
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  ASSERT_NE(vmg, nullptr);
  const int64_t vmgStart = sectorOf("VIDEO_TS.IFO");
  ASSERT_GT(vmgStart, 0);
  EXPECT_EQ(sectorOf("VIDEO_TS.VOB") - vmgStart, vmg->vmgi_mat->vmgm_vobs);
  EXPECT_EQ(sectorOf("VIDEO_TS.BUP") - vmgStart, vmg->vmgi_mat->vmg_last_sector - vmg->vmgi_mat->vmgi_last_sector);
  for (int t = 1; t <= 3; ++t) {
    const std::string set = "VTS_0" + std::to_string(t);
    const int64_t start = sectorOf(set + "_0.IFO");
    EXPECT_EQ(start - vmgStart, vmg->tt_srpt->title[t - 1].title_set_sector) << set;
    ifo_handle_t* vts = ifoOpen(dvd, t);
    ASSERT_NE(vts, nullptr) << set;
    EXPECT_EQ(sectorOf(set + "_0.VOB") - start, vts->vtsi_mat->vtsm_vobs) << set;
    EXPECT_EQ(sectorOf(set + "_1.VOB") - start, vts->vtsi_mat->vtstt_vobs) << set;
    EXPECT_EQ(sectorOf(set + "_0.BUP") - start, vts->vtsi_mat->vts_last_sector - vts->vtsi_mat->vtsi_last_sector)
        << set;
    ifoClose(vts);
  }
  ifoClose(vmg);
  DVDClose(dvd);
  // libdvdnav opens the image on its title menu.
  Player p(image);
  ASSERT_EQ(p.run(), Player::Menu);
  EXPECT_TRUE(dvdnav_is_domain_vmgm(p.nav()));
}

TEST(MenuDisc, WithoutTheSettingNoMenu) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "in/1.bmp", test::bmp24(test::makeNaturalPicture(96, 64)));
  std::string out;
  ASSERT_EQ(test::runCli("--quiet --yes --seconds 0.5 " + dir / "in " + dir / "out", &out), 0) << out;
  EXPECT_FALSE(platform::fileExists(dir / "out/VTS_01_0.VOB"));
  EXPECT_FALSE(platform::fileExists(dir / "out/VIDEO_TS.VOB"));
  std::string help;
  test::runCli("--help", &help);
  EXPECT_NE(help.find("--menu"), std::string::npos);
}

}  // namespace
}  // namespace smx
