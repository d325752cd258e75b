// Information-file layouts that do not need a whole conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include "dvd/ifo.h"
#include "dvd/language_code.h"
#include "platform/platform.h"
#include "platform/byte_writer.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// Reads a four-byte BCD time as one number, so a test can compare it with a hex constant whose
// digits run hours, minutes, seconds, frames.
uint32_t be32(const uint8_t* p) { return loadBe32(p); }

// A title of `cells` pictures of `vobusPerCell` VOBUs of 3 sectors each, with
// a time-map entry every sixth VOBU, as the multiplexer lays it out.
void fakeTitle(TitleLayout& layout, int cells, int vobusPerCell, int title = 0) {
  // Titles count from 0 but cells from 1, so cells[0] stays unused. With 3 cells of 2 VOBUs, cell
  // 2 starts at sector 6, its last VOBU at 9, and it ends at sector 11. The VOBU and time-map
  // arrays belong to the whole layout, not to a title, so a second call overwrites those of the
  // first.
  TitleInfo& t = layout.titles[title];
  t.cellCount = cells;
  layout.vobuCount = cells * vobusPerCell;
  for (int j = 0; j < layout.vobuCount; ++j) layout.vobuStart[j] = 3 * j;
  for (int k = 1; k <= cells; ++k) {
    CellLayout& c = t.cells[k];
    c.start = 3 * vobusPerCell * (k - 1);
    c.lastVobuStart = 3 * (vobusPerCell * k - 1);
    c.lastSector = 3 * vobusPerCell * k - 1;
    c.firstCell = k == 1;
    // 15 frames a VOBU is half a second at 30 frames a second, which makes six VOBUs last 3
    // seconds.
    c.frames = 15 * vobusPerCell;
  }
  t.vobsSize = 3 * layout.vobuCount;
  // One entry past the last cell holds the end of the title. The cell address check takes each
  // cell's last sector from the next cell's start, so the last cell needs this entry too.
  t.cells[cells + 1].start = t.vobsSize;
  // Rounds up, so a last group of fewer than six VOBUs still gets its entry: 8 VOBUs give (8 + 5)
  // / 6 = 2 entries, for VOBUs 0 and 6.
  layout.timeMapCount = (layout.vobuCount + 5) / 6;
  for (int e = 0; e < layout.timeMapCount; ++e) {
    // Every entry but the first has its top bit set above the sector number: entry 1 is VOBU 6 at
    // sector 18, stored as 0x80000012.
    layout.timeMap[e] = static_cast<uint32_t>(layout.vobuStart[6 * e]) | (e > 0 ? 0x80000000u : 0u);
  }
  // Must come after the loop that sets the cells' frames, as the BCD times of the cells and of the
  // title are worked out from them.
  computeTitleTimes(layout, title);
}

// libdvdread reads back both information files of titles small and large
// (tables of several sectors) and finds every table where the header says
// and every entry as laid out.
TEST(Ifo, LibdvdreadReadsTheTablesBack) {
  struct Case {
    int cells, vobusPerCell, aspect;
  };
  // The last case is the large one: 60 x 200 = 12000 VOBUs give 2000 time-map entries and an
  // address map of 48004 bytes, which spans 24 sectors.
  for (const Case c : {Case{1, 4, 2}, Case{3, 2, 3}, Case{99, 1, 2}, Case{60, 200, 2}}) {
    SCOPED_TRACE(testing::Message() << c.cells << " cells of " << c.vobusPerCell << " VOBUs");
    test::TempDir dir;
    TitleLayout layout;
    fakeTitle(layout, c.cells, c.vobusPerCell);
    std::vector<uint8_t> buf(kVtsIfoBufferSize);
    std::string failed, ifoPath, vmgPath;
    // The title set goes first because the manager is built from the set's IFO in the same folder
    // and from its size in sectors.
    ASSERT_EQ(writeTitleSetIfo(layout, 0, TitleSetInput{1, c.aspect, 0}, dir.path(), buf.data(), buf.size(), failed),
              kIfoDone);
    ASSERT_EQ(writeVideoManagerIfo(layout, 1, dir.path(), buf.data(), buf.size(), ifoPath, vmgPath), kVmgDone);
    const TitleInfo& t = layout.titles[0];

    dvd_reader_t* dvd = DVDOpen(dir.path().c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 1);
    // The header stores the number of the last sector, counted from 0, so one is added to compare
    // it with a count.
    EXPECT_EQ(vmg->vmgi_mat->vmgi_last_sector + 1, static_cast<uint32_t>(videoManagerIfoSectors(1)));
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 1);
    EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, c.cells);
    EXPECT_EQ(vmg->tt_srpt->title[0].title_set_nr, 1);
    // The manager's IFO and its BUP are equally long and lie ahead of the first title set, hence
    // twice the IFO's length.
    EXPECT_EQ(vmg->tt_srpt->title[0].title_set_sector, 2u * (vmg->vmgi_mat->vmgi_last_sector + 1));
    ASSERT_NE(vmg->first_play_pgc, nullptr);
    EXPECT_EQ(vmg->first_play_pgc->command_tbl->nr_of_pre, 1);
    ASSERT_NE(vmg->vts_atrt, nullptr);
    // The writer takes 2 for 4:3 and 3 for 16:9, while the DVD attribute holds 0 for 4:3 and 3 for
    // 16:9.
    EXPECT_EQ(vmg->vts_atrt->vts[0].vtstt_vobs_video_attr.display_aspect_ratio, c.aspect == 2 ? 0 : 3);

    ifo_handle_t* vts = ifoOpen(dvd, 1);
    ASSERT_NE(vts, nullptr);
    const vtsi_mat_t* mat = vts->vtsi_mat;
    EXPECT_EQ(mat->vtsi_last_sector + 1, static_cast<uint32_t>(t.ifoSectors));
    // The set counts its IFO, the title's VOBs and the BUP, so the IFO's length enters twice.
    EXPECT_EQ(mat->vts_last_sector + 1, static_cast<uint32_t>(2 * t.ifoSectors + t.vobsSize));
    EXPECT_EQ(mat->vtstt_vobs, static_cast<uint32_t>(t.ifoSectors));
    // The tables follow each other in this order, each after the last one's end.
    EXPECT_EQ(mat->vts_ptt_srpt, 1u);
    // last_byte is an offset from the table's start, so dividing by 2048 gives the sectors beyond
    // the first, and one more leads to the next free sector. A last_byte of 2047 puts the next
    // table 1 sector on, 2048 puts it 2 on.
    EXPECT_EQ(mat->vts_pgcit, mat->vts_ptt_srpt + vts->vts_ptt_srpt->last_byte / 2048 + 1);
    EXPECT_EQ(mat->vts_tmapt, mat->vts_pgcit + vts->vts_pgcit->last_byte / 2048 + 1);
    EXPECT_EQ(mat->vts_c_adt, mat->vts_tmapt + vts->vts_tmapt->last_byte / 2048 + 1);
    EXPECT_EQ(mat->vts_vobu_admap, mat->vts_c_adt + vts->vts_c_adt->last_byte / 2048 + 1);
    // The address map is the last table, so the sector after it must be the length of the whole
    // IFO.
    EXPECT_EQ(static_cast<uint32_t>(t.ifoSectors), mat->vts_vobu_admap + vts->vts_vobu_admap->last_byte / 2048 + 1);

    ASSERT_EQ(vts->vts_ptt_srpt->nr_of_srpts, 1);
    ASSERT_EQ(vts->vts_ptt_srpt->title[0].nr_of_ptts, c.cells);
    for (int k = 0; k < c.cells; ++k) {
      EXPECT_EQ(vts->vts_ptt_srpt->title[0].ptt[k].pgcn, 1);
      EXPECT_EQ(vts->vts_ptt_srpt->title[0].ptt[k].pgn, k + 1);
    }

    ASSERT_EQ(vts->vts_pgcit->nr_of_pgci_srp, 1);
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    ASSERT_EQ(pgc->nr_of_programs, c.cells);
    ASSERT_EQ(pgc->nr_of_cells, c.cells);
    EXPECT_EQ(std::memcmp(&pgc->playback_time, t.bcdTime, 4), 0);
    EXPECT_EQ(pgc->palette[0], 0x108080u);
    // Mismatches are counted and checked once, so a broken table gives one failure and not one for
    // each cell.
    int wrong = 0;
    for (int k = 0; k < c.cells; ++k) {
      const cell_playback_t& cp = pgc->cell_playback[k];
      // libdvdread's arrays count cells from 0 and the layout from 1, hence the shift.
      const CellLayout& cell = t.cells[k + 1];
      if (pgc->program_map[k] != k + 1 || cp.first_sector != static_cast<uint32_t>(cell.start) ||
          cp.last_vobu_start_sector != static_cast<uint32_t>(cell.lastVobuStart) ||
          cp.last_sector != static_cast<uint32_t>(cell.lastSector) ||
          std::memcmp(&cp.playback_time, cell.bcdTime, 4) != 0 || pgc->cell_position[k].cell_nr != k + 1 ||
          pgc->cell_position[k].vob_id_nr != 1) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);

    ASSERT_EQ(vts->vts_c_adt->nr_of_vobs, c.cells);
    // The table has an 8-byte header and 12 bytes a cell, so its length gives the number of
    // entries: 99 cells make 1196 bytes.
    const unsigned adrs = (vts->vts_c_adt->last_byte + 1 - 8) / 12;
    ASSERT_EQ(adrs, static_cast<unsigned>(c.cells));
    for (int k = 0; k < c.cells; ++k) {
      EXPECT_EQ(vts->vts_c_adt->cell_adr_table[k].cell_id, k + 1);
      EXPECT_EQ(vts->vts_c_adt->cell_adr_table[k].start_sector, static_cast<uint32_t>(t.cells[k + 1].start));
      EXPECT_EQ(vts->vts_c_adt->cell_adr_table[k].last_sector, static_cast<uint32_t>(t.cells[k + 2].start - 1));
    }

    // A 4-byte header is followed by one 4-byte start sector for each VOBU.
    const unsigned vobus = (vts->vts_vobu_admap->last_byte + 1 - 4) / 4;
    ASSERT_EQ(vobus, static_cast<unsigned>(layout.vobuCount));
    wrong = 0;
    for (unsigned j = 0; j < vobus; ++j) wrong += vts->vts_vobu_admap->vobu_start_sectors[j] != 3 * j;
    EXPECT_EQ(wrong, 0);

    ASSERT_EQ(vts->vts_tmapt->nr_of_tmaps, 1);
    const vts_tmap_t& map = vts->vts_tmapt->tmap[0];
    // The time unit is in seconds and matches an entry every sixth VOBU of half a second.
    EXPECT_EQ(map.tmu, 3);
    ASSERT_EQ(map.nr_of_entries, layout.timeMapCount);
    for (int e = 0; e < map.nr_of_entries; ++e) EXPECT_EQ(map.map_ent[e], layout.timeMap[e]) << e;

    // The handles were opened through the reader, so they are closed before it.
    ifoClose(vts);
    ifoClose(vmg);
    DVDClose(dvd);
  }
}

// Cell times count real frames at the time code's rate: a half second is 15
// frames at 30 (NTSC), 13 or 12 at 25 (PAL); the title's time is the sum of
// its cells' frames.
TEST(Ifo, TitleTimes) {
  struct Case {
    const char* what;
    const TvSystem& tv;
    int cells;
    int64_t frames;         // of every cell
    // The last byte holds the frames in BCD with the rate in its top two bits: 0xC0 for 30 a
    // second, 0x40 for 25. So 75 NTSC frames are 2 s and 15 frames, 0x000002D5, and 38 PAL frames
    // are 1 s and 13 frames, 0x00000153.
    uint32_t cell, title;   // BCD times
  } cases[] = {
      {"three cells of 2.5 s", kNtscSystem, 3, 75, 0x000002D5u, 0x000007D5u},
      {"99 cells of 0.5 s", kNtscSystem, 99, 15, 0x000000D5u, 0x000049D5u},
      {"two cells of 59.5 s: the frames carry into a minute", kNtscSystem, 2, 1785, 0x000059D5u, 0x000159C0u},
      {"even half seconds end in 0 frames", kNtscSystem, 4, 60, 0x000002C0u, 0x000008C0u},
      {"99 cells of a minute", kNtscSystem, 99, 1800, 0x000100C0u, 0x013900C0u},
      {"PAL: three cells of 1.5 s", kPalSystem, 3, 38, 0x00000153u, 0x00000454u},
      {"PAL: 99 cells of a minute", kPalSystem, 99, 1500, 0x00010040u, 0x01390040u},
  };
  for (const Case& c : cases) {
    TitleLayout layout;
    // The TV system has to be set before the times are computed, since it decides how many frames
    // make a second.
    layout.tv = c.tv;
    TitleInfo& t = layout.titles[0];
    t.cellCount = c.cells;
    for (int k = 1; k <= c.cells; ++k) t.cells[k].frames = c.frames;
    computeTitleTimes(layout, 0);
    for (int k = 1; k <= c.cells; ++k) EXPECT_EQ(be32(t.cells[k].bcdTime), c.cell) << c.what << ", cell " << k;
    // The title's time comes from the summed frames: 2 x 1785 = 3570 frames are 119 s, which is 1
    // min 59 s and 0 frames.
    EXPECT_EQ(be32(t.bcdTime), c.title) << c.what;
  }
}

// A folder with n hand-made title sets, enough to write a manager without running the title-set
// writer. The sizes in the layout are set by hand and each IFO is a plain 6-sector file to match.
struct Vmg {
  test::TempDir dir;
  TitleLayout layout;
  std::vector<uint8_t> buf = std::vector<uint8_t>(kVmgIfoBufferSize);
  std::string ifoPath, vmgPath;
  explicit Vmg(int n) {
    for (int t = 0; t < n; ++t) {
      layout.titles[t].cellCount = t + 2;
      layout.titles[t].ifoSectors = 6;
      layout.titles[t].vobsSize = 100 * (t + 1);
      std::vector<uint8_t> ifo(6 * 2048, 0);
      // The filled range differs from title to title: byte 256 is 0 in the first set's IFO and 1
      // in the second's.
      for (int i = 256; i < 1024; ++i) ifo[i] = static_cast<uint8_t>(i + t);
      char name[32];
      std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", t + 1);
      test::writeFile(dir / name, ifo);
    }
  }
  // Returns the writer's result code; after a failure ifoPath or vmgPath names the file concerned.
  // n may not exceed the number given to the constructor, or the sets' IFOs are not there.
  int write(int n) { return writeVideoManagerIfo(layout, n, dir.path(), buf.data(), buf.size(), ifoPath, vmgPath); }
};

// The manager of several title sets, read back by libdvdread: its own size,
// each title where its set lies on the disc (the sets follow the manager's
// IFO and BUP, each as IFO, VOBs, BUP), the menu PGC the title sets call (a
// language unit, not flagged as a menu, its pre-commands), and each set's
// attributes as the set's own IFO has them. What the commands do is judged
// by libdvdnav playing multi-title discs.
TEST(Ifo, LibdvdreadReadsTheVideoManagerBack) {
  for (const int n : {1, 3, 99}) {
    SCOPED_TRACE(testing::Message() << n << " title sets");
    test::TempDir dir;
    TitleLayout layout;
    std::vector<uint8_t> buf(kVtsIfoBufferSize);
    std::string failed, ifoPath, vmgPath;
    for (int t = 0; t < n; ++t) {
      // The shapes vary so that a mixed-up title shows: t = 7 has 3 cells of 3 VOBUs, 27 sectors.
      // Each title's IFO must be written before the next pass, because this call replaces the
      // shared VOBU and time-map arrays; what the manager needs stays in layout.titles.
      fakeTitle(layout, 1 + t % 5, 2 + t % 3, t);
      ASSERT_EQ(writeTitleSetIfo(layout, t, TitleSetInput{n, t % 2 ? 3 : 2, 0}, dir.path(), buf.data(), buf.size(), failed),
                kIfoDone);
    }
    ASSERT_EQ(writeVideoManagerIfo(layout, n, dir.path(), buf.data(), buf.size(), ifoPath, vmgPath), kVmgDone);
    const std::vector<uint8_t> ifo = test::readFile(dir / "VIDEO_TS.IFO");
    EXPECT_EQ(test::readFile(dir / "VIDEO_TS.BUP"), ifo);
    const uint32_t sectors = static_cast<uint32_t>(videoManagerIfoSectors(n));
    EXPECT_EQ(ifo.size(), 2048u * sectors);

    dvd_reader_t* dvd = DVDOpen(dir.path().c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    const vmgi_mat_t* mat = vmg->vmgi_mat;
    EXPECT_EQ(std::string(mat->vmg_identifier, 12), "DVDVIDEO-VMG");
    EXPECT_EQ(mat->vmgi_last_sector + 1, sectors);
    EXPECT_EQ(mat->vmg_last_sector + 1, 2 * sectors);  // IFO and BUP
    EXPECT_EQ(mat->vmg_nr_of_title_sets, n);
    EXPECT_EQ(mat->vmg_nr_of_volumes, 1);

    ASSERT_NE(vmg->tt_srpt, nullptr);
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, n);
    // Runs along the disc: the first set follows the manager's IFO and BUP, and each later one
    // starts after the IFO, VOBs and BUP of the set before it.
    uint32_t setStart = 2 * sectors;
    for (int t = 0; t < n; ++t) {
      const title_info_t& ti = vmg->tt_srpt->title[t];
      const TitleInfo& info = layout.titles[t];
      EXPECT_EQ(ti.title_set_nr, t + 1) << t;
      EXPECT_EQ(ti.vts_ttn, 1) << t;
      EXPECT_EQ(ti.nr_of_ptts, info.cellCount) << t;
      EXPECT_EQ(ti.nr_of_angles, 1) << t;
      EXPECT_EQ(ti.title_set_sector, setStart) << t;
      setStart += static_cast<uint32_t>(2 * info.ifoSectors + info.vobsSize);
    }

    ASSERT_NE(vmg->pgci_ut, nullptr);
    ASSERT_EQ(vmg->pgci_ut->nr_of_lus, 1);
    const pgci_lu_t& lu = vmg->pgci_ut->lu[0];
    // The two letters of the code are packed into 16 bits, the first in the high byte.
    EXPECT_EQ(lu.lang_code, ('j' << 8) | 'a');
    EXPECT_EQ(lu.exists, 0);  // no title menu a player would run first
    ASSERT_EQ(lu.pgcit->nr_of_pgci_srp, 1);
    EXPECT_EQ(lu.pgcit->pgci_srp[0].entry_id, 0);
    const pgc_t* menu = lu.pgcit->pgci_srp[0].pgc;
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->command_tbl, nullptr);
    EXPECT_EQ(menu->command_tbl->nr_of_pre, 2 * n);  // the caller's number, a test per title, the jump back to 1
    EXPECT_EQ(menu->command_tbl->nr_of_post, 0);
    ASSERT_NE(vmg->first_play_pgc, nullptr);
    EXPECT_EQ(vmg->first_play_pgc->command_tbl->nr_of_pre, 1);

    ASSERT_NE(vmg->vts_atrt, nullptr);
    ASSERT_EQ(vmg->vts_atrt->nr_of_vtss, n);
    // Each set's own IFO is opened again, so the manager's copy of the attributes is held against
    // what the set itself says.
    for (int t = 0; t < n; ++t) {
      ifo_handle_t* vts = ifoOpen(dvd, t + 1);
      ASSERT_NE(vts, nullptr) << t;
      const vts_attributes_t& a = vmg->vts_atrt->vts[t];
      const vtsi_mat_t* vm = vts->vtsi_mat;
      EXPECT_EQ(a.vtstt_vobs_video_attr.display_aspect_ratio, t % 2 ? 3 : 0) << t;
      EXPECT_EQ(std::memcmp(&a.vtstt_vobs_video_attr, &vm->vts_video_attr, sizeof a.vtstt_vobs_video_attr), 0) << t;
      EXPECT_EQ(a.nr_of_vtstt_audio_streams, vm->nr_of_vts_audio_streams) << t;
      EXPECT_EQ(std::memcmp(&a.vtstt_audio_attr[0], &vm->vts_audio_attr[0], sizeof a.vtstt_audio_attr[0]), 0) << t;
      EXPECT_EQ(a.nr_of_vtstt_subp_streams, vm->nr_of_vts_subp_streams) << t;
      EXPECT_EQ(std::memcmp(&a.vtsm_vobs_attr, &vm->vtsm_video_attr, sizeof a.vtsm_vobs_attr), 0) << t;
      ifoClose(vts);
    }
    ifoClose(vmg);
    DVDClose(dvd);
  }
}

// The result codes tell the two failures apart: 1 for a title set's IFO that cannot be read, with
// its path in ifoPath, and 2 for a manager file that cannot be written, with its path in vmgPath.
TEST(Ifo, VideoManagerFailures) {
  Vmg v(2);
  std::remove((v.dir / "VTS_02_0.IFO").c_str());
  EXPECT_EQ(v.write(2), 1);
  EXPECT_EQ(v.ifoPath, v.dir / "VTS_02_0.IFO");
  // The failed run may leave no manager IFO behind.
  EXPECT_FALSE(platform::pathExists(v.dir / "VIDEO_TS.IFO"));
  Vmg w(1);
  test::makeFolders(w.dir / "VIDEO_TS.BUP");  // cannot be created as a file
  EXPECT_EQ(w.write(1), 2);
  EXPECT_EQ(w.vmgPath, w.dir / "VIDEO_TS.BUP");
  // The largest disc, 99 title sets, has a manager IFO of exactly 41 sectors, 83968 bytes.
  Vmg big(99);
  ASSERT_EQ(big.write(99), 0);
  EXPECT_EQ(test::readFile(big.dir / "VIDEO_TS.IFO").size(), 41u * 2048);
}

// The language codes the IFOs may carry are exactly ISO 639-1's, as Debian's
// iso-codes lists them (the alpha-2 codes of its ISO 639-2 table).
TEST(Ifo, LanguageCodesAreThoseOfIso639) {
  const std::string path = "/usr/share/iso-codes/json/iso_639-2.json";
  if (!platform::fileExists(path)) GTEST_SKIP() << "iso-codes is not installed (tools/install-deps installs it)";
  const std::string json = test::readText(path);
  std::vector<std::string> listed;
  // The list is searched as plain text, not parsed, so the key has to match the file's spacing
  // exactly. The two characters after it are the code.
  const std::string key = "\"alpha_2\": \"";
  for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
    listed.push_back(json.substr(at + key.size(), 2));
  }
  // Only the list from the file is sorted; the program's own table is compared as it stands, so it
  // must be in ascending order and free of duplicates.
  std::sort(listed.begin(), listed.end());
  const std::vector<std::string> ours(std::begin(kIso639Alpha2Codes), std::end(kIso639Alpha2Codes));
  EXPECT_EQ(ours, listed);
  // Wrong length, upper case, an unlisted pair and a letter followed by a line break must all be
  // refused.
  for (const char* no : {"", "e", "EN", "eng", "xx", "e\n"}) EXPECT_FALSE(isIso639Alpha2(no)) << no;
}

}  // namespace
}  // namespace smx
