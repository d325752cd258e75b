// Title set information file. Tables, each starting on a sector boundary:
//   VTSI_MAT (1 sector), VTS_PTT_SRPT, VTS_PGCIT, VTS_TMAPTI, VTS_C_ADT,
//   VTS_VOBU_ADMAP.
// One title with one PGC; every picture is one cell, program and chapter.
#include <cstdio>
#include <cstring>

#include "dvd/ifo.h"
#include "platform/platform.h"

namespace smx {

namespace {

int32_t sectorsOf(int32_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

struct VtsTables {
  int32_t ptt, pgcit, tmapti, cadt, admap;  // sectors of each table
  int32_t pttAt, pgcitAt, tmaptiAt, cadtAt, admapAt;
  int32_t total;
};

VtsTables layoutTables(int32_t c, int32_t v, int32_t e) {
  const int32_t pm = (c + 1) & ~1;
  VtsTables t{};
  t.ptt = sectorsOf(12 + 4 * c);
  t.pgcit = sectorsOf(268 + pm + 28 * c);
  t.tmapti = sectorsOf(16 + 4 * e);
  t.cadt = sectorsOf(8 + 12 * c);
  t.admap = sectorsOf(4 + 4 * v);
  t.pttAt = 1;
  t.pgcitAt = t.pttAt + t.ptt;
  t.tmaptiAt = t.pgcitAt + t.pgcit;
  t.cadtAt = t.tmaptiAt + t.tmapti;
  t.admapAt = t.cadtAt + t.cadt;
  t.total = t.admapAt + t.admap;
  return t;
}

}  // namespace

int32_t titleSetIfoSectors(int32_t cells, int32_t vobus, int32_t timeMapEntries) {
  return layoutTables(cells, vobus, timeMapEntries).total;
}

void computeTitleTimes(TitleLayout& layout, int title) {
  TitleInfo& t = layout.titles[title];
  int32_t h = 0, m = 0, s = 0, f = 0;
  for (int k = 1; k <= t.cellCount; ++k) {
    CellLayout& cell = t.cells[k];
    const int32_t frames = (cell.milliseconds + 32) / 33;
    encodeBcdTime(cell.bcdTime, cell.hours, cell.minutes, cell.seconds, frames);
    h += cell.hours;
    m += cell.minutes;
    s += cell.seconds;
    f += frames;
  }
  const int32_t s2 = s + f / 30;
  const int32_t m2 = m + s2 / 60;
  const int32_t h2 = h + m2 / 60;
  encodeBcdTime(t.bcdTime, h2, m2 % 60, s2 % 60, f % 30);
}

IfoResult writeTitleSetIfo(TitleLayout& layout, int title, const TitleSetInput& input, const std::string& outputFolder,
                     uint8_t* buf, std::string& failedPath) {
  TitleInfo& t = layout.titles[title];
  const int32_t c = t.cellCount;
  const int32_t pm = (c + 1) & ~1;
  const int32_t v = layout.vobuCount;
  const int32_t e = layout.timeMapCount;
  const VtsTables tab = layoutTables(c, v, e);
  const int32_t T = tab.total;
  std::memset(buf, 0, kVtsIfoBufferSize);
  t.ifoSectors = T;
  const uint8_t videoAttr = input.aspectCode == 2 ? 0x43 : 0x4E;

  // VTSI_MAT
  std::memcpy(buf, "DVDVIDEO-VTS", 12);
  putBe32(buf + 12, static_cast<uint32_t>(t.vobsSize + 2 * T - 1));  // last sector of the title set
  putBe32(buf + 28, static_cast<uint32_t>(T - 1));                   // last sector of the IFO
  putBe16(buf + 32, 0x0011);                                          // DVD-Video version
  putBe32(buf + 128, 2047);                                           // end byte of VTSI_MAT
  putBe32(buf + 192, 0);                                              // menu VOBS: none
  putBe32(buf + 196, static_cast<uint32_t>(T));                      // title VOBS
  putBe32(buf + 200, static_cast<uint32_t>(tab.pttAt));              // VTS_PTT_SRPT
  putBe32(buf + 204, static_cast<uint32_t>(tab.pgcitAt));            // VTS_PGCIT
  putBe32(buf + 212, static_cast<uint32_t>(tab.tmaptiAt));           // VTS_TMAPTI
  putBe32(buf + 224, static_cast<uint32_t>(tab.cadtAt));             // VTS_C_ADT
  putBe32(buf + 228, static_cast<uint32_t>(tab.admapAt));            // VTS_VOBU_ADMAP
  buf[256] = videoAttr;                                               // menu video attributes
  buf[341] = 1;                                                       // menu sub-picture streams
  buf[512] = videoAttr;                                               // title video attributes
  putBe16(buf + 514, 1);                                              // title audio streams
  buf[517] = 0xC1;                                                    // audio 0: AC-3, 48 kHz, 2 ch

  // VTS_PTT_SRPT
  uint8_t* ptt = buf + static_cast<std::size_t>(tab.pttAt) * kSectorSize;
  putBe16(ptt + 0, 1);
  putBe32(ptt + 4, static_cast<uint32_t>(11 + 4 * c));
  putBe32(ptt + 8, 12);
  for (int k = 0; k < c; ++k) {
    putBe16(ptt + 12 + 4 * k, 1);
    putBe16(ptt + 14 + 4 * k, static_cast<uint32_t>(k + 1));
  }

  // VTS_PGCIT with its one PGC
  uint8_t* pgcit = buf + static_cast<std::size_t>(tab.pgcitAt) * kSectorSize;
  putBe16(pgcit + 0, 1);
  putBe32(pgcit + 4, static_cast<uint32_t>(267 + pm + 28 * c));
  pgcit[8] = 0x81;  // entry PGC of title 1
  putBe32(pgcit + 12, 16);
  uint8_t* pgc = pgcit + 16;
  pgc[2] = static_cast<uint8_t>(c);  // programs
  pgc[3] = static_cast<uint8_t>(c);  // cells
  std::memcpy(pgc + 4, t.bcdTime, 4);
  pgc[12] = 0x80;  // audio stream 0 available
  for (int k = 0; k < 16; ++k) {
    uint8_t* entry = pgc + 164 + 4 * k;  // palette: Y 16, Cr 128, Cb 128
    entry[1] = 0x10;
    entry[2] = 0x80;
    entry[3] = 0x80;
  }
  putBe16(pgc + 228, 236);
  putBe16(pgc + 230, 252);
  putBe16(pgc + 232, static_cast<uint32_t>(252 + pm));
  putBe16(pgc + 234, static_cast<uint32_t>(252 + pm + 24 * c));
  static const uint8_t kCommandHeader[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0F};
  std::memcpy(pgc + 236, kCommandHeader, 8);
  const bool last = title == input.titleCount - 1;
  static const uint8_t kCallMenuPgc1[8] = {0x30, 0x08, 0x00, 0x01, 0x01, 0xC0, 0x00, 0x00};  // CallSS VMGM PGC 1
  static const uint8_t kExit[8] = {0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(pgc + 244, (!last || input.endless) ? kCallMenuPgc1 : kExit, 8);
  for (int k = 0; k < c; ++k) pgc[252 + k] = static_cast<uint8_t>(k + 1);  // program map
  for (int k = 0; k < c; ++k) {
    const CellLayout& cell = t.cells[k + 1];
    uint8_t* cp = pgc + 252 + pm + 24 * k;  // cell playback
    cp[0] = cell.firstCell ? 0x02 : 0x08;
    std::memcpy(cp + 4, cell.bcdTime, 4);
    putBe32(cp + 8, static_cast<uint32_t>(cell.start));
    putBe32(cp + 16, static_cast<uint32_t>(cell.lastVobuStart));
    putBe32(cp + 20, static_cast<uint32_t>(cell.lastSector));
    uint8_t* pos = pgc + 252 + pm + 24 * c + 4 * k;  // cell position
    putBe16(pos, 1);
    pos[3] = static_cast<uint8_t>(k + 1);
  }

  // VTS_TMAPTI
  uint8_t* tmap = buf + static_cast<std::size_t>(tab.tmaptiAt) * kSectorSize;
  putBe16(tmap + 0, 1);
  putBe32(tmap + 4, static_cast<uint32_t>(15 + 4 * e));
  putBe32(tmap + 8, 12);
  tmap[12] = 3;  // time unit: 3 seconds
  putBe16(tmap + 14, static_cast<uint32_t>(e));
  for (int k = 0; k < e; ++k) putBe32(tmap + 16 + 4 * k, layout.timeMap[k]);

  // VTS_C_ADT
  uint8_t* cadt = buf + static_cast<std::size_t>(tab.cadtAt) * kSectorSize;
  putBe16(cadt + 0, static_cast<uint32_t>(c));
  putBe32(cadt + 4, static_cast<uint32_t>(7 + 12 * c));
  for (int k = 0; k < c; ++k) {
    uint8_t* a = cadt + 8 + 12 * k;
    putBe16(a, 1);
    a[2] = static_cast<uint8_t>(k + 1);
    putBe32(a + 4, static_cast<uint32_t>(t.cells[k + 1].start));
    putBe32(a + 8, static_cast<uint32_t>(t.cells[k + 2].start - 1));
  }

  // VTS_VOBU_ADMAP
  uint8_t* admap = buf + static_cast<std::size_t>(tab.admapAt) * kSectorSize;
  putBe32(admap, static_cast<uint32_t>(3 + 4 * v));
  for (int k = 0; k < v; ++k) putBe32(admap + 4 + 4 * k, static_cast<uint32_t>(layout.vobuStart[k]));

  char name[32];
  const std::size_t size = static_cast<std::size_t>(T) * kSectorSize;
  for (const char* ext : {"IFO", "BUP"}) {
    std::snprintf(name, sizeof name, "VTS_%02d_0.%s", title + 1, ext);
    failedPath = outputFolder + name;
    if (!platform::writeFileBytes(failedPath, buf, size)) return kIfoCannotWrite;
  }
  return kIfoDone;
}

}  // namespace smx
