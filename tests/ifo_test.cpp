// Information-file layouts that do not need a whole conversion.
#include <gtest/gtest.h>

#include <cstring>

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include "dvd/ifo.h"
#include "platform/platform.h"
#include "platform/byte_writer.h"
#include "tests/test_support.h"

namespace smx {
namespace {

uint32_t be32(const uint8_t* p) { return loadBe32(p); }
int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// A title of `cells` pictures of `vobusPerCell` VOBUs of 3 sectors each, with
// a time-map entry every sixth VOBU, as the multiplexer lays it out.
void fakeTitle(TitleLayout& layout, int cells, int vobusPerCell) {
  TitleInfo& t = layout.titles[0];
  t.cellCount = cells;
  layout.vobuCount = cells * vobusPerCell;
  for (int j = 0; j < layout.vobuCount; ++j) layout.vobuStart[j] = 3 * j;
  for (int k = 1; k <= cells; ++k) {
    CellLayout& c = t.cells[k];
    c.start = 3 * vobusPerCell * (k - 1);
    c.lastVobuStart = 3 * (vobusPerCell * k - 1);
    c.lastSector = 3 * vobusPerCell * k - 1;
    c.firstCell = k == 1;
    c.seconds = vobusPerCell / 2;
    c.milliseconds = (vobusPerCell % 2) * 500;
  }
  t.vobsSize = 3 * layout.vobuCount;
  t.cells[cells + 1].start = t.vobsSize;
  layout.timeMapCount = (layout.vobuCount + 5) / 6;
  for (int e = 0; e < layout.timeMapCount; ++e) {
    layout.timeMap[e] = static_cast<uint32_t>(layout.vobuStart[6 * e]) | (e > 0 ? 0x80000000u : 0u);
  }
  computeTitleTimes(layout, 0);
}

// libdvdread reads back both information files of titles small and large
// (tables of several sectors) and finds every table where the header says
// and every entry as laid out.
TEST(Ifo, LibdvdreadReadsTheTablesBack) {
  struct Case {
    int cells, vobusPerCell, aspect;
  };
  for (const Case c : {Case{1, 4, 2}, Case{3, 2, 3}, Case{99, 1, 2}, Case{60, 200, 2}}) {
    SCOPED_TRACE(testing::Message() << c.cells << " cells of " << c.vobusPerCell << " VOBUs");
    test::TempDir dir;
    TitleLayout layout;
    fakeTitle(layout, c.cells, c.vobusPerCell);
    std::vector<uint8_t> buf(kVtsIfoBufferSize);
    std::string failed, ifoPath, vmgPath;
    ASSERT_EQ(writeTitleSetIfo(layout, 0, TitleSetInput{1, c.aspect, 0}, dir.path(), buf.data(), buf.size(), failed),
              kIfoDone);
    ASSERT_EQ(writeVideoManagerIfo(layout, 1, dir.path(), buf.data(), buf.size(), ifoPath, vmgPath), kVmgDone);
    const TitleInfo& t = layout.titles[0];

    dvd_reader_t* dvd = DVDOpen(dir.path().c_str());
    ASSERT_NE(dvd, nullptr);
    ifo_handle_t* vmg = ifoOpen(dvd, 0);
    ASSERT_NE(vmg, nullptr);
    EXPECT_EQ(vmg->vmgi_mat->vmg_nr_of_title_sets, 1);
    EXPECT_EQ(vmg->vmgi_mat->vmgi_last_sector + 1, static_cast<uint32_t>(videoManagerIfoSectors(1)));
    ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 1);
    EXPECT_EQ(vmg->tt_srpt->title[0].nr_of_ptts, c.cells);
    EXPECT_EQ(vmg->tt_srpt->title[0].title_set_nr, 1);
    EXPECT_EQ(vmg->tt_srpt->title[0].title_set_sector, 2u * (vmg->vmgi_mat->vmgi_last_sector + 1));
    ASSERT_NE(vmg->first_play_pgc, nullptr);
    EXPECT_EQ(vmg->first_play_pgc->command_tbl->nr_of_pre, 1);
    ASSERT_NE(vmg->vts_atrt, nullptr);
    EXPECT_EQ(vmg->vts_atrt->vts[0].vtstt_vobs_video_attr.display_aspect_ratio, c.aspect == 2 ? 0 : 3);

    ifo_handle_t* vts = ifoOpen(dvd, 1);
    ASSERT_NE(vts, nullptr);
    const vtsi_mat_t* mat = vts->vtsi_mat;
    EXPECT_EQ(mat->vtsi_last_sector + 1, static_cast<uint32_t>(t.ifoSectors));
    EXPECT_EQ(mat->vts_last_sector + 1, static_cast<uint32_t>(2 * t.ifoSectors + t.vobsSize));
    EXPECT_EQ(mat->vtstt_vobs, static_cast<uint32_t>(t.ifoSectors));
    // The tables follow each other in this order, each after the last one's end.
    EXPECT_EQ(mat->vts_ptt_srpt, 1u);
    EXPECT_EQ(mat->vts_pgcit, mat->vts_ptt_srpt + vts->vts_ptt_srpt->last_byte / 2048 + 1);
    EXPECT_EQ(mat->vts_tmapt, mat->vts_pgcit + vts->vts_pgcit->last_byte / 2048 + 1);
    EXPECT_EQ(mat->vts_c_adt, mat->vts_tmapt + vts->vts_tmapt->last_byte / 2048 + 1);
    EXPECT_EQ(mat->vts_vobu_admap, mat->vts_c_adt + vts->vts_c_adt->last_byte / 2048 + 1);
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
    int wrong = 0;
    for (int k = 0; k < c.cells; ++k) {
      const cell_playback_t& cp = pgc->cell_playback[k];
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
    const unsigned adrs = (vts->vts_c_adt->last_byte + 1 - 8) / 12;
    ASSERT_EQ(adrs, static_cast<unsigned>(c.cells));
    for (int k = 0; k < c.cells; ++k) {
      EXPECT_EQ(vts->vts_c_adt->cell_adr_table[k].cell_id, k + 1);
      EXPECT_EQ(vts->vts_c_adt->cell_adr_table[k].start_sector, static_cast<uint32_t>(t.cells[k + 1].start));
      EXPECT_EQ(vts->vts_c_adt->cell_adr_table[k].last_sector, static_cast<uint32_t>(t.cells[k + 2].start - 1));
    }

    const unsigned vobus = (vts->vts_vobu_admap->last_byte + 1 - 4) / 4;
    ASSERT_EQ(vobus, static_cast<unsigned>(layout.vobuCount));
    wrong = 0;
    for (unsigned j = 0; j < vobus; ++j) wrong += vts->vts_vobu_admap->vobu_start_sectors[j] != 3 * j;
    EXPECT_EQ(wrong, 0);

    ASSERT_EQ(vts->vts_tmapt->nr_of_tmaps, 1);
    const vts_tmap_t& map = vts->vts_tmapt->tmap[0];
    EXPECT_EQ(map.tmu, 3);
    ASSERT_EQ(map.nr_of_entries, layout.timeMapCount);
    for (int e = 0; e < map.nr_of_entries; ++e) EXPECT_EQ(map.map_ent[e], layout.timeMap[e]) << e;

    ifoClose(vts);
    ifoClose(vmg);
    DVDClose(dvd);
  }
}

// Cell times count real frames at the 30-frame rate of the time code: a half
// second is 15 frames; the title's time is the sum of its cells' frames.
TEST(Ifo, TitleTimes) {
  struct Case {
    const char* what;
    int cells;
    int32_t seconds, milliseconds;  // of every cell
    uint32_t cell, title;           // BCD times
  } cases[] = {
      {"three cells of 2.5 s", 3, 2, 500, 0x000002D5u, 0x000007D5u},
      {"99 cells of 0.5 s", 99, 0, 500, 0x000000D5u, 0x000049D5u},
      {"two cells of 59.5 s: the frames carry into a minute", 2, 59, 500, 0x000059D5u, 0x000159C0u},
      {"even half seconds end in 0 frames", 4, 2, 0, 0x000002C0u, 0x000008C0u},
      {"99 cells of a minute", 99, 60, 0, 0x000100C0u, 0x013900C0u},
  };
  for (const Case& c : cases) {
    TitleLayout layout;
    TitleInfo& t = layout.titles[0];
    t.cellCount = c.cells;
    for (int k = 1; k <= c.cells; ++k) {
      t.cells[k].minutes = c.seconds / 60;
      t.cells[k].seconds = c.seconds % 60;
      t.cells[k].milliseconds = c.milliseconds;
    }
    computeTitleTimes(layout, 0);
    for (int k = 1; k <= c.cells; ++k) EXPECT_EQ(be32(t.cells[k].bcdTime), c.cell) << c.what << ", cell " << k;
    EXPECT_EQ(be32(t.bcdTime), c.title) << c.what;
  }
}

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
      for (int i = 256; i < 1024; ++i) ifo[i] = static_cast<uint8_t>(i + t);
      char name[32];
      std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", t + 1);
      test::writeFile(dir / name, ifo);
    }
  }
  int write(int n) { return writeVideoManagerIfo(layout, n, dir.path(), buf.data(), buf.size(), ifoPath, vmgPath); }
};

TEST(Ifo, VideoManagerOfThreeTitles) {
  Vmg v(3);
  ASSERT_EQ(v.write(3), 0);
  const std::vector<uint8_t> f = test::readFile(v.dir / "VIDEO_TS.IFO");
  ASSERT_EQ(f.size(), 5u * 2048);
  EXPECT_EQ(test::readFile(v.dir / "VIDEO_TS.BUP"), f);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 12), "DVDVIDEO-VMG");
  EXPECT_EQ(be32(&f[12]), 9u);
  EXPECT_EQ(be32(&f[28]), 4u);
  const uint8_t* tt = &f[2048];
  EXPECT_EQ(be16(tt), 3);
  EXPECT_EQ(be32(tt + 8 + 8), 10u);
  EXPECT_EQ(be32(tt + 20 + 8), 122u);
  EXPECT_EQ(be32(tt + 32 + 8), 334u);
  EXPECT_EQ(be16(tt + 20 + 2), 3);  // chapters of title 2
  const uint8_t* ut = &f[4096];
  EXPECT_EQ(be32(ut + 4), 16u * 3 + 275);
  EXPECT_EQ(ut[11], 0x00);  // not flagged as a title menu
  EXPECT_EQ(ut[24], 0x00);
  const uint8_t* pgc = ut + 32;
  EXPECT_EQ(be16(pgc + 236), 6);
  const uint8_t expected[6][8] = {
      {0x61, 0, 0, 0, 0, 0x84, 0, 0}, {0x71, 0, 0, 1, 0, 1, 0, 0}, {0x30, 0x22, 0, 0, 0, 2, 0, 1},
      {0x71, 0, 0, 1, 0, 2, 0, 0},    {0x30, 0x22, 0, 0, 0, 3, 0, 1}, {0x30, 0x02, 0, 0, 0, 1, 0, 0},
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::memcmp(pgc + 244 + 8 * i, expected[i], 8), 0) << i;
  const uint8_t* at = &f[6144];
  EXPECT_EQ(be32(at + 4), 780u * 3 + 7);
  const uint32_t rec2 = be32(at + 8 + 8);
  EXPECT_EQ(rec2, 8u + 12 + 776 * 2);
  EXPECT_EQ(at[rec2 + 8], static_cast<uint8_t>(256 + 2));
  EXPECT_EQ(at[rec2 + 8 + 767], static_cast<uint8_t>(1023 + 2));
}

TEST(Ifo, VideoManagerFailures) {
  Vmg v(2);
  std::remove((v.dir / "VTS_02_0.IFO").c_str());
  EXPECT_EQ(v.write(2), 1);
  EXPECT_EQ(v.ifoPath, v.dir / "VTS_02_0.IFO");
  EXPECT_FALSE(platform::pathExists(v.dir / "VIDEO_TS.IFO"));
  Vmg w(1);
  test::makeFolders(w.dir / "VIDEO_TS.BUP");  // cannot be created as a file
  EXPECT_EQ(w.write(1), 2);
  EXPECT_EQ(w.vmgPath, w.dir / "VIDEO_TS.BUP");
  Vmg big(99);
  ASSERT_EQ(big.write(99), 0);
  EXPECT_EQ(test::readFile(big.dir / "VIDEO_TS.IFO").size(), 41u * 2048);
}

}  // namespace
}  // namespace smx
