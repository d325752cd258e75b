// The decoder buffer check: hand-made packs with known timing, and the
// default disc's own timing, which sends each VOBU's first picture too late
// for a player that decodes on the system clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <memory>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include "job/conversion.h"
#include "platform/byte_writer.h"
#include "platform/platform.h"
#include "tests/pstd_check.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// The 5-byte PTS/DTS field with its 4-bit prefix.
void putTimeStamp(ByteWriter& w, int prefix, uint64_t t) {
  w.put8(static_cast<uint32_t>(prefix << 4 | ((t >> 30) & 7) << 1 | 1));
  w.putBe16(static_cast<uint32_t>(((t >> 15) & 0x7FFF) << 1 | 1));
  w.putBe16(static_cast<uint32_t>((t & 0x7FFF) << 1 | 1));
}

// One 2048-byte pack at SCR scr (90 kHz) holding one video PES packet with
// PTS = DTS = dts, the given payload and, when bufferKb > 0, a P-STD_buffer
// field; padded with a padding packet.
std::vector<uint8_t> videoPack(uint64_t scr, uint64_t dts, const std::vector<uint8_t>& payload, int bufferKb = 0) {
  std::vector<uint8_t> pack(2048);
  ByteWriter w(pack.data(), pack.size());
  w.putBe32(0x000001BA);
  w.put8(static_cast<uint32_t>(0x44 | ((scr >> 30) & 7) << 3 | ((scr >> 28) & 3)));
  w.put8(static_cast<uint32_t>(scr >> 20));
  w.put8(static_cast<uint32_t>(((scr >> 15) & 0x1F) << 3 | 4 | ((scr >> 13) & 3)));
  w.put8(static_cast<uint32_t>(scr >> 5));
  w.put8(static_cast<uint32_t>((scr & 0x1F) << 3 | 4));
  w.put8(0x01);                       // SCR_extension 0, marker
  w.putBe16(0x0189); w.put8(0xC3);    // program_mux_rate 25200
  w.put8(0xF8);
  const std::size_t headerData = bufferKb ? 8 : 5;  // PTS (+ extension flags, P-STD_buffer)
  w.putBe32(0x000001E0);
  w.putBe16(static_cast<uint32_t>(3 + headerData + payload.size()));
  w.put8(0x81);
  w.put8(bufferKb ? 0x81 : 0x80);     // PTS only (+ extension)
  w.put8(static_cast<uint32_t>(headerData));
  putTimeStamp(w, 2, dts);
  if (bufferKb) {
    w.put8(0x1E);
    w.putBe16(static_cast<uint32_t>(0x6000 | bufferKb));
  }
  w.putBytes(payload.data(), payload.size());
  const std::size_t rest = 2048 - w.position();
  w.putBe32(0x000001BE);
  w.putBe16(static_cast<uint32_t>(rest - 6));
  w.fill(0xFF, rest - 6);
  EXPECT_FALSE(w.overflow());
  return pack;
}

std::vector<uint8_t> picture(std::size_t bytes) {
  std::vector<uint8_t> p(bytes, 0x55);
  const uint8_t start[] = {0, 0, 1, 0};
  std::copy(start, start + 4, p.begin());
  return p;
}

TEST(BufferCheck, HandMadeTimings) {
  struct Case {
    const char* what;
    uint64_t dts;    // of a picture in a pack sent at SCR 90000 (1 s)
    int bufferKb;    // P-STD buffer, 0: the fallback
    std::size_t pictureBytes;
    bool late, overflow;
  } cases[] = {
      {"due well after it arrives", 90000 + 900, 0, 1000, false, false},
      {"due before its last byte arrives", 90000 + 50, 0, 1000, true, false},
      {"larger than its buffer", 90000 + 900, 1, 1900, false, true},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeFile(dir / "t.VOB", videoPack(90000, c.dts, picture(c.pictureBytes), c.bufferKb));
    const test::PstdReport r = test::checkPstd({dir / "t.VOB"});
    ASSERT_TRUE(r.parsed) << c.what << ": " << r.parseError;
    EXPECT_EQ(r.video.units, 1) << c.what;
    EXPECT_EQ(r.video.underflows > 0, c.late) << c.what << "\n" << r.summary();
    EXPECT_EQ(r.video.overflows > 0, c.overflow) << c.what << "\n" << r.summary();
  }

  // Packs sent faster than the mux rate allows overlap.
  test::TempDir dir;
  std::vector<uint8_t> two = videoPack(90000, 99000, picture(100));
  const std::vector<uint8_t> second = videoPack(90010, 99000 + 3003, picture(100));
  two.insert(two.end(), second.begin(), second.end());
  test::writeFile(dir / "t.VOB", two);
  EXPECT_EQ(test::checkPstd({dir / "t.VOB"}).scrOverlaps, 1);

  // Not a program stream.
  test::writeFile(dir / "t.VOB", std::vector<uint8_t>(2048, 0x47));
  EXPECT_FALSE(test::checkPstd({dir / "t.VOB"}).parsed);
}

// The default disc starts each VOBU's I picture at the VOBU's first SCR, so a
// player on the system clock gets it late: the check must see that.
TEST(BufferCheck, DefaultDiscTimingIsLate) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(720, 480, 3)));
  test::writeFile(dir / "in/b.bmp", test::bmp24(test::makeNoisePicture(720, 480, 5)));
  const std::string cmd = test::binDir() + "/stillmux-cli --quiet --yes " + dir / "in " + dir / "out" +
                          " </dev/null >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const test::PstdReport r = test::checkPstd({dir / "out/VTS_01_1.VOB"});
  ASSERT_TRUE(r.parsed) << r.parseError;
  EXPECT_EQ(r.scrOverlaps, 0) << r.summary();
  EXPECT_EQ(r.video.units, 2 * 4 * 15) << r.summary();
  EXPECT_GT(r.video.underflows, 0) << r.summary();
  EXPECT_LT(r.video.worstMarginMs, -100.0) << r.summary();
  std::printf("default disc: %s\n", r.summary().c_str());
}

// The VOB files of title t (from 1) in the folder, in order.
std::vector<std::string> titleVobs(const std::string& folder, int t) {
  std::vector<std::string> files;
  for (int f = 1; f <= 9; ++f) {
    char name[32];
    std::snprintf(name, sizeof name, "/VTS_%02d_%d.VOB", t, f);
    if (!platform::fileExists(folder + name)) break;
    files.push_back(folder + name);
  }
  return files;
}

// How far each VOBU's VOBU_S_PTM and VOBU_E_PTM (read by libdvdread's
// navRead_PCI, the VOBU's end by navRead_DSI) lie after the first picture's
// presentation and after the end of its last picture's: the set of
// differences seen over the title's VOB files. A picture's time is its
// group's I picture's PTS moved by the temporal_reference difference (small
// pictures share a packet and carry no PTS of their own).
struct NavTimeOffsets {
  std::set<int64_t> start, end;
  int vobus = 0;
};
NavTimeOffsets navTimeOffsets(const std::vector<std::string>& files, int64_t frameTicks) {
  std::vector<uint8_t> bytes;
  for (const std::string& f : files) {
    const std::vector<uint8_t> b = test::readFile(f);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  NavTimeOffsets out;
  const std::size_t packs = bytes.size() / 2048;
  for (std::size_t k = 0; k < packs; ++k) {
    uint8_t* nav = bytes.data() + k * 2048;
    if (nav[14] != 0 || nav[15] != 0 || nav[16] != 1 || nav[17] != 0xBB) continue;  // a NAV pack's system header
    pci_t pci;
    dsi_t dsi;
    navRead_PCI(&pci, nav + 0x2D);
    navRead_DSI(&dsi, nav + 0x407);
    // The VOBU's video elementary stream and its first PTS (the I picture's).
    std::vector<uint8_t> es;
    int64_t iPts = -1;
    for (std::size_t j = k + 1; j <= k + dsi.dsi_gi.vobu_ea && j < packs; ++j) {
      const uint8_t* p = bytes.data() + j * 2048;
      const uint8_t* pes = p + 14 + (p[13] & 7);
      if (pes[3] != 0xE0) continue;
      const uint8_t* t = pes + 9;
      if ((pes[7] & 0x80) != 0 && iPts < 0) {
        iPts = (static_cast<int64_t>(t[0] & 0x0E) << 29) | (static_cast<int64_t>(t[1]) << 22) |
               (static_cast<int64_t>(t[2] & 0xFE) << 14) | (static_cast<int64_t>(t[3]) << 7) | (t[4] >> 1);
      }
      const std::size_t length = static_cast<std::size_t>(pes[4] << 8 | pes[5]);
      const uint8_t* payload = pes + 9 + pes[8];
      es.insert(es.end(), payload, pes + 6 + length);
    }
    std::vector<int> references;  // temporal_reference of each picture, coding order
    for (std::size_t i = 0; i + 5 < es.size(); ++i) {
      if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0) references.push_back(es[i + 4] << 2 | es[i + 5] >> 6);
    }
    if (iPts < 0 || references.empty()) continue;
    const int low = *std::min_element(references.begin(), references.end());
    const int high = *std::max_element(references.begin(), references.end());
    out.start.insert(static_cast<int64_t>(pci.pci_gi.vobu_s_ptm) - (iPts + (low - references[0]) * frameTicks));
    out.end.insert(static_cast<int64_t>(pci.pci_gi.vobu_e_ptm) - (iPts + (high - references[0] + 1) * frameTicks));
    ++out.vobus;
  }
  return out;
}

// Runs a job on the pictures in dir/in into dir/<out>; vobFileSectors > 0
// splits the titles into VOB files of that many sectors.
bool runJob(const test::TempDir& dir, const std::string& out, const JobSettings& controls, int32_t vobFileSectors,
            std::string& message) {
  AppState app;
  app.programFolder = dir.path();
  app.ownFolder = dir.path();
  setStartupDefaults(app.settings, dir.path());
  test::SilentUi ui;
  ui.input = dir / "in";
  ui.output = dir / out;
  ui.controls = controls;
  auto ws = std::make_unique<Workspace>();
  if (vobFileSectors > 0) ws->layout.vobFileSectors = vobFileSectors;
  const bool ok = createDvdImage(app, *ws, ui) == ConversionOutcome::Succeeded;
  message = ui.messages.empty() ? "" : ui.messages.back().text;
  return ok;
}

// Every player-safe job keeps the decoder's buffer model: each picture and
// each AC-3 frame is in its buffer by its decoding time, neither buffer ever
// holds more than its P-STD_buffer_size, and the packs follow the mux rate.
// The same jobs without the setting send each VOBU's I picture late.
TEST(BufferCheck, PlayerSafeJobsKeepTheBufferModel) {
  struct Case {
    const char* what;
    std::function<void(const test::TempDir&)> pictures;
    std::function<void(JobSettings&)> settings;
    int32_t vobFileSectors;  // 0: the real limit
    int titles;
  } cases[] = {
      {"a single picture",
       [](const test::TempDir& d) { test::writeFile(d / "in/a.bmp", test::bmp24(test::makeNaturalPicture(720, 480, 11))); },
       [](JobSettings&) {}, 0, 1},
      {"a noisy picture at the highest quality, no overscan margin",
       [](const test::TempDir& d) { test::writeFile(d / "in/a.bmp", test::bmp24(test::makeNoisePicture(720, 480, 12))); },
       [](JobSettings& s) {
         s.quality = Quality::High;
         setOverscan(s, 0);
         s.displayUnits = 3;
       },
       0, 1},
      {"99 pictures at 0.5 s, every ninth noisy",
       [](const test::TempDir& d) {
         for (int k = 0; k < 99; ++k) {
           char name[32];
           std::snprintf(name, sizeof name, "in/%03d.bmp", k);
           test::writeFile(d / name, test::bmp24(k % 9 == 4 ? test::makeNoisePicture(360, 240, k)
                                                            : test::makeNaturalPicture(360, 240, k)));
         }
       },
       [](JobSettings& s) { s.displayUnits = 1; }, 0, 1},
      {"a title split across VOB files",
       [](const test::TempDir& d) {
         test::writeFile(d / "in/1.bmp", test::bmp24(test::makeNaturalPicture(640, 480, 13)));
         test::writeFile(d / "in/2.bmp", test::bmp24(test::makeNoisePicture(720, 480, 14)));
         test::writeFile(d / "in/3.bmp", test::bmp24(test::makeRgb(720, 480, 30, 60, 90)));
       },
       [](JobSettings& s) { s.displayUnits = 3; }, 300, 1},
      {"two titles, the clock starting again in the second",
       [](const test::TempDir& d) {
         test::makeFolders(d / "in/A");
         test::makeFolders(d / "in/B");
         test::writeFile(d / "in/A/1.bmp", test::bmp24(test::makeNoisePicture(720, 480, 15)));
         test::writeFile(d / "in/B/2.bmp", test::bmp24(test::makeNoisePicture(720, 480, 16)));
       },
       [](JobSettings& s) {
         s.subFolders = 1;
         s.titlePerSubFolder = 1;
         s.displayUnits = 2;
       },
       0, 2},
      {"PAL, 99 pictures at 0.5 s, every ninth noisy",
       [](const test::TempDir& d) {
         for (int k = 0; k < 99; ++k) {
           char name[32];
           std::snprintf(name, sizeof name, "in/%03d.bmp", k);
           test::writeFile(d / name, test::bmp24(k % 9 == 4 ? test::makeNoisePicture(720, 576, k)
                                                            : test::makeNaturalPicture(360, 288, k)));
         }
       },
       [](JobSettings& s) {
         s.tvSystem = TvStandard::Pal;
         s.displayUnits = 1;
       },
       0, 1},
      {"PAL, VOBUs of 13 and 12 frames",
       [](const test::TempDir& d) {
         test::writeFile(d / "in/1.bmp", test::bmp24(test::makeNoisePicture(720, 576, 17)));
         test::writeFile(d / "in/2.bmp", test::bmp24(test::makeNaturalPicture(720, 576, 18)));
       },
       [](JobSettings& s) {
         s.tvSystem = TvStandard::Pal;
         setOverscan(s, 0);
         s.displayUnits = 3;
       },
       0, 1},
  };
  const bool haveLsdvd = test::runCommand("command -v lsdvd >/dev/null 2>&1") == 0;
  if (!haveLsdvd) std::printf("lsdvd is not installed (tools/install-deps installs it): lengths not compared\n");
  for (const Case& c : cases) {
    test::TempDir dir;
    test::makeFolders(dir / "in");
    c.pictures(dir);
    std::string lengths[2];
    for (int safe : {0, 1}) {
      JobSettings s;
      c.settings(s);
      s.playerSafe = safe;
      const std::string out = safe ? "safe" : "default";
      std::string message;
      ASSERT_TRUE(runJob(dir, out, s, c.vobFileSectors, message)) << c.what << ": " << message;
      ASSERT_FALSE(titleVobs(dir / out, c.titles).empty()) << c.what;
      EXPECT_TRUE(titleVobs(dir / out, c.titles + 1).empty()) << c.what;
      for (int t = 1; t <= c.titles; ++t) {
        const std::vector<std::string> files = titleVobs(dir / out, t);
        if (c.vobFileSectors > 0) {
          EXPECT_GT(files.size(), 1u) << c.what << ": meant to span VOB files";
        }
        const test::PstdReport r = test::checkPstd(files);
        ASSERT_TRUE(r.parsed) << c.what << ": " << r.parseError;
        std::printf("%s, %s, title %d: %s\n", c.what, safe ? "player-safe" : "default", t, r.summary().c_str());
        // VOBU_S_PTM and VOBU_E_PTM: the player-safe disc's are the pictures'
        // own times, the default disc's one frame later as ever.
        const int64_t frameTicks = s.tvSystem == TvStandard::Pal ? 3600 : 3003;
        const NavTimeOffsets nav = navTimeOffsets(files, frameTicks);
        EXPECT_GT(nav.vobus, 0) << c.what;
        const std::set<int64_t> expected{safe ? 0 : frameTicks};
        EXPECT_EQ(nav.start, expected) << c.what << ", title " << t << ": VOBU_S_PTM";
        EXPECT_EQ(nav.end, expected) << c.what << ", title " << t << ": VOBU_E_PTM";
        if (safe) {
          EXPECT_TRUE(r.ok()) << c.what << "\n" << r.summary();
          // At least 5 % of the video buffer free at every instant.
          EXPECT_LE(r.video.peakFullness, r.video.bufferSize * 95 / 100) << c.what << "\n" << r.summary();
          EXPECT_GT(r.audio.units, 0) << c.what;
          // The sound waits about as long as the pictures it goes with:
          // some 11 AC-3 frames, far below the 58 KB of private stream 1.
          EXPECT_LE(r.audio.peakFullness, 10 * 1024) << c.what << "\n" << r.summary();
          EXPECT_GT(r.video.worstMarginMs, 0.0) << c.what;
        } else {
          EXPECT_GT(r.video.underflows, 0) << c.what << "\n" << r.summary();
          EXPECT_LT(r.video.worstMarginMs, 0.0) << c.what;
        }
      }
      if (haveLsdvd) {
        std::string listing;
        test::runCommand("lsdvd -c '" + dir / out + "' 2>/dev/null | grep -o 'Length: [0-9:.]*'", &listing);
        lengths[safe] = listing;
      }
    }
    // The pacing moves no time a player reads from the information files.
    if (haveLsdvd) {
      EXPECT_FALSE(lengths[0].empty()) << c.what;
      EXPECT_EQ(lengths[1], lengths[0]) << c.what;
    }
  }
}

}  // namespace
}  // namespace smx
