#include "dvd/menu_ifo.h"

#include <cstdio>
#include <cstring>

#include "dvd/menu_vob.h"
#include "platform/platform.h"

namespace smx {

namespace {

constexpr int32_t kSector = 2048;
constexpr int32_t kPgcHeader = 236;
constexpr int32_t kCellPlaybackSize = 24;
constexpr int32_t kCellPositionSize = 4;
constexpr uint8_t kInfiniteStill = 0xFF;

int32_t sectorsOf(int32_t bytes) { return (bytes + kSector - 1) / kSector; }

int32_t pgcSize(const MenuPgc& p) {
  const int32_t commands = static_cast<int32_t>(p.pre.size() + p.post.size());
  int32_t size = kPgcHeader + 8 + 8 * commands;
  if (p.hasCell) size += 2 + kCellPlaybackSize + kCellPositionSize;  // program map padded to 2
  return size;
}

std::vector<uint8_t> readWhole(const std::string& path) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

void writePgc(ByteWriter& w, const MenuPgc& p) {
  const std::size_t at = w.position();
  const int32_t size = pgcSize(p);
  w.fill(0, static_cast<std::size_t>(size));
  if (w.overflow()) return;
  const std::size_t cmd = at + kPgcHeader;
  const int32_t commands = static_cast<int32_t>(p.pre.size() + p.post.size());
  if (p.hasCell) {
    w.set8(at + 2, 1);  // nr_of_programs
    w.set8(at + 3, 1);  // nr_of_cells
    const uint8_t t[4] = {0x00, 0x00, 0x00, 0xD5};  // playback_time: half a second, 30 fps
    w.setBytes(at + 4, t, 4);
    w.setBe32(at + 28, 0x80000000u);  // subp_control[0]: stream 0 for every display
    for (std::size_t k = 0; k < 4; ++k) {  // palette: Y, Cr, Cb
      w.set8(at + 164 + 4 * k + 1, kMenuPalette[k].y);
      w.set8(at + 164 + 4 * k + 2, kMenuPalette[k].cr);
      w.set8(at + 164 + 4 * k + 3, kMenuPalette[k].cb);
    }
  }
  w.setBe16(at + 228, kPgcHeader);  // command_tbl_offset
  w.setBe16(cmd + 0, static_cast<uint32_t>(p.pre.size()));
  w.setBe16(cmd + 2, static_cast<uint32_t>(p.post.size()));
  w.setBe16(cmd + 4, 0);
  w.setBe16(cmd + 6, static_cast<uint32_t>(8 + 8 * commands - 1));  // last byte
  std::size_t c = cmd + 8;
  for (const VmCommand& v : p.pre) {
    w.setBytes(c, v.bytes, 8);
    c += 8;
  }
  for (const VmCommand& v : p.post) {
    w.setBytes(c, v.bytes, 8);
    c += 8;
  }
  if (!p.hasCell) return;
  const std::size_t map = c;
  w.setBe16(at + 230, static_cast<uint32_t>(map - at));  // program_map_offset
  w.set8(map, 1);                                          // program 1 begins at cell 1
  const std::size_t play = map + 2;
  w.setBe16(at + 232, static_cast<uint32_t>(play - at));  // cell_playback_offset
  w.set8(play + 2, kInfiniteStill);                        // still_time
  const uint8_t t[4] = {0x00, 0x00, 0x00, 0xD5};
  w.setBytes(play + 4, t, 4);
  w.setBe32(play + 8, static_cast<uint32_t>(p.cell.firstSector));
  w.setBe32(play + 16, static_cast<uint32_t>(p.cell.firstSector));  // last VOBU start: the one VOBU
  w.setBe32(play + 20, static_cast<uint32_t>(p.cell.lastSector));
  const std::size_t pos = play + kCellPlaybackSize;
  w.setBe16(at + 234, static_cast<uint32_t>(pos - at));  // cell_position_offset
  w.setBe16(pos, p.cell.vobId);
  w.set8(pos + 3, p.cell.cellId);
}

}  // namespace

int32_t pgciUtSize(const std::vector<MenuPgc>& pgcs) {
  int32_t size = 8 + 8 + 8 + 8 * static_cast<int32_t>(pgcs.size());  // UT header, one unit, LUT header, srps
  for (const MenuPgc& p : pgcs) size += pgcSize(p);
  return size;
}

void writePgciUt(ByteWriter& w, const std::vector<MenuPgc>& pgcs, uint8_t exists) {
  const int32_t size = pgciUtSize(pgcs);
  w.putBe16(1);                                    // nr_of_lus
  w.putBe16(0);
  w.putBe32(static_cast<uint32_t>(size - 1));      // last_byte
  w.put8('j');                                     // lang_code "ja"
  w.put8('a');
  w.put8(0);                                       // lang_extension
  w.put8(exists);                                  // exists
  w.putBe32(16);                                   // lang_start_byte: the LUT
  const uint32_t n = static_cast<uint32_t>(pgcs.size());
  w.putBe16(n);                                    // nr_of_pgci_srp
  w.putBe16(0);
  w.putBe32(static_cast<uint32_t>(size - 16 - 1));  // last_byte of the LUT
  uint32_t start = 8 + 8 * n;
  for (const MenuPgc& p : pgcs) {
    w.put8(p.category);                            // entry_id
    w.put8(0);
    w.putBe16(0);                                  // ptl_id_mask
    w.putBe32(start);                              // pgc_start_byte
    start += static_cast<uint32_t>(pgcSize(p));
  }
  for (const MenuPgc& p : pgcs) writePgc(w, p);
}

int32_t menuCAdtSize(int32_t cells) { return 8 + 12 * cells; }

void writeMenuCAdt(ByteWriter& w, const std::vector<MenuCell>& cells) {
  uint16_t vobs = 0;
  for (const MenuCell& c : cells) vobs = c.vobId > vobs ? c.vobId : vobs;
  w.putBe16(vobs);                                                     // nr_of_vobs
  w.putBe16(0);
  w.putBe32(static_cast<uint32_t>(menuCAdtSize(static_cast<int32_t>(cells.size())) - 1));  // last_byte
  for (const MenuCell& c : cells) {
    w.putBe16(c.vobId);
    w.put8(c.cellId);
    w.put8(0);
    w.putBe32(static_cast<uint32_t>(c.firstSector));
    w.putBe32(static_cast<uint32_t>(c.lastSector));
  }
}

int32_t menuVobuAdmapSize(int32_t vobus) { return 4 + 4 * vobus; }

void writeMenuVobuAdmap(ByteWriter& w, const std::vector<MenuCell>& cells) {
  w.putBe32(static_cast<uint32_t>(menuVobuAdmapSize(static_cast<int32_t>(cells.size())) - 1));
  for (const MenuCell& c : cells) w.putBe32(static_cast<uint32_t>(c.firstSector));
}

int32_t titleSetSectors(const std::string& ifoPath) {
  const std::vector<uint8_t> ifo = readWhole(ifoPath);
  if (ifo.size() < kSector || std::memcmp(ifo.data(), "DVDVIDEO-VTS", 12) != 0) return 0;
  return static_cast<int32_t>(loadBe32(ifo.data() + 12) + 1);
}

int addTitleSetMenu(const std::string& ifoPath, const std::string& bupPath, const TitleSetMenu& menu,
                    std::string& failedPath) {
  failedPath = ifoPath;
  std::vector<uint8_t> ifo = readWhole(ifoPath);
  if (ifo.size() < kSector || ifo.size() % kSector != 0 || std::memcmp(ifo.data(), "DVDVIDEO-VTS", 12) != 0) return 1;
  const int32_t oldSectors = static_cast<int32_t>(ifo.size() / kSector);
  {
    ByteReader old(ifo.data(), ifo.size());
    if (static_cast<int32_t>(old.atBe32(28)) != oldSectors - 1 || old.atBe32(192) != 0) return 1;  // not ours, or has a menu
  }
  const int32_t titleVobs = static_cast<int32_t>(loadBe32(ifo.data() + 12)) + 1 - 2 * oldSectors;
  if (titleVobs < 0) return 1;
  const int32_t pgciAt = oldSectors;
  const int32_t pgciSectors = sectorsOf(pgciUtSize(menu.pgcs));
  const int32_t cadtAt = pgciAt + pgciSectors;
  const int32_t cadtSectors = sectorsOf(menuCAdtSize(static_cast<int32_t>(menu.cells.size())));
  const int32_t admapAt = cadtAt + cadtSectors;
  const int32_t total = admapAt + sectorsOf(menuVobuAdmapSize(static_cast<int32_t>(menu.cells.size())));
  ifo.resize(static_cast<std::size_t>(total) * kSector, 0);

  // Reader and writer over the grown buffer.
  ByteReader r(ifo.data(), ifo.size());
  ByteWriter w(ifo.data(), ifo.size());
  w.setBe32(12, static_cast<uint32_t>(2 * total + menu.vobSectors + titleVobs - 1));  // last sector of the title set
  w.setBe32(28, static_cast<uint32_t>(total - 1));              // last sector of the IFO
  w.setBe32(192, static_cast<uint32_t>(total));                 // vtsm_vobs
  w.setBe32(196, static_cast<uint32_t>(total + menu.vobSectors));  // vtstt_vobs
  w.setBe32(208, static_cast<uint32_t>(pgciAt));                // vtsm_pgci_ut
  w.setBe32(216, static_cast<uint32_t>(cadtAt));                // vtsm_c_adt
  w.setBe32(220, static_cast<uint32_t>(admapAt));               // vtsm_vobu_admap
  w.setBe16(258, 0);                                            // menu audio streams: none
  w.setBe16(340, 1);                                            // menu sub-picture streams

  // The title PGC's post command: the first PGC of VTS_PGCIT.
  const std::size_t pgcit = static_cast<std::size_t>(r.atBe32(204)) * kSector;
  const std::size_t pgc = pgcit + r.atBe32(pgcit + 12);
  const std::size_t cmd = pgc + r.atBe16(pgc + 228);
  if (r.atBe16(pgc + 228) == 0 || r.atBe16(cmd + 2) != 1) return 1;
  w.setBytes(cmd + 8 + 8 * static_cast<std::size_t>(r.atBe16(cmd)), menu.titlePostCommand.bytes, 8);

  w.seek(static_cast<std::size_t>(pgciAt) * kSector);
  writePgciUt(w, menu.pgcs, kHasRootMenu);
  w.seek(static_cast<std::size_t>(cadtAt) * kSector);
  writeMenuCAdt(w, menu.cells);
  w.seek(static_cast<std::size_t>(admapAt) * kSector);
  writeMenuVobuAdmap(w, menu.cells);
  if (w.overflow() || r.overflow()) return 1;
  for (const std::string* path : {&ifoPath, &bupPath}) {
    failedPath = *path;
    if (!platform::writeFileBytes(*path, ifo.data(), ifo.size())) return 1;
  }
  return 0;
}

int addVideoManagerMenu(const std::string& folder, const VideoManagerMenu& menu, std::string& failedPath) {
  const std::string ifoPath = folder + "VIDEO_TS.IFO";
  failedPath = ifoPath;
  const std::vector<uint8_t> old = readWhole(ifoPath);
  if (old.size() < 4 * kSector || old.size() % kSector != 0 || std::memcmp(old.data(), "DVDVIDEO-VMG", 12) != 0) return 1;
  ByteReader r(old.data(), old.size());
  const std::size_t ttAt = static_cast<std::size_t>(r.atBe32(196)) * kSector;
  const std::size_t atrtAt = static_cast<std::size_t>(r.atBe32(208)) * kSector;
  const int32_t titleSets = static_cast<int32_t>(r.atBe16(62));
  if (ttAt == 0 || atrtAt <= ttAt || atrtAt >= old.size() ||
      static_cast<int32_t>(menu.titleSetSectors.size()) != titleSets) {
    return 1;
  }
  const int32_t ttSectors = sectorsOf(static_cast<int32_t>(r.atBe32(ttAt + 4)) + 1);
  const int32_t atrtSectors = sectorsOf(static_cast<int32_t>(r.atBe32(atrtAt + 4)) + 1);
  const bool vobs = !menu.cells.empty();
  const int32_t ttNew = 1;
  const int32_t pgciNew = ttNew + ttSectors;
  const int32_t atrtNew = pgciNew + sectorsOf(pgciUtSize(menu.pgcs));
  const int32_t cadtNew = atrtNew + atrtSectors;
  const int32_t admapNew = cadtNew + (vobs ? sectorsOf(menuCAdtSize(static_cast<int32_t>(menu.cells.size()))) : 0);
  const int32_t total = admapNew + (vobs ? sectorsOf(menuVobuAdmapSize(static_cast<int32_t>(menu.cells.size()))) : 0);
  if (ttAt + static_cast<std::size_t>(ttSectors) * kSector > old.size() ||
      atrtAt + static_cast<std::size_t>(atrtSectors) * kSector > old.size()) {
    return 1;
  }

  std::vector<uint8_t> ifo(static_cast<std::size_t>(total) * kSector, 0);
  ByteWriter w(ifo.data(), ifo.size());
  w.setBytes(0, old.data(), kSector);  // VMGI_MAT and the first-play PGC
  w.setBytes(static_cast<std::size_t>(ttNew) * kSector, old.data() + ttAt, static_cast<std::size_t>(ttSectors) * kSector);
  w.setBytes(static_cast<std::size_t>(atrtNew) * kSector, old.data() + atrtAt,
             static_cast<std::size_t>(atrtSectors) * kSector);
  w.setBe32(12, static_cast<uint32_t>(2 * total + menu.vobSectors - 1));  // last sector of the VMG
  w.setBe32(28, static_cast<uint32_t>(total - 1));
  w.setBe32(192, vobs ? static_cast<uint32_t>(total) : 0u);    // vmgm_vobs
  w.setBe32(196, static_cast<uint32_t>(ttNew));                // tt_srpt
  w.setBe32(200, static_cast<uint32_t>(pgciNew));              // vmgm_pgci_ut
  w.setBe32(208, static_cast<uint32_t>(atrtNew));              // vmg_vts_atrt
  w.setBe32(216, vobs ? static_cast<uint32_t>(cadtNew) : 0u);  // vmgm_c_adt
  w.setBe32(220, vobs ? static_cast<uint32_t>(admapNew) : 0u);  // vmgm_vobu_admap
  w.set8(256, menu.menuVideoAttr);
  w.setBe16(258, 0);  // menu audio streams: none
  w.set8(261, 0);
  w.setBe16(340, 1);  // menu sub-picture streams

  // First-play PGC: its one pre-command.
  const std::size_t fp = r.atBe32(132);
  const std::size_t fpCmd = fp + r.atBe16(fp + 228);
  if (fp == 0 || r.atBe16(fp + 228) == 0 || r.atBe16(fpCmd) != 1) return 1;
  w.setBytes(fpCmd + 8, menu.firstPlay.bytes, 8);

  // TT_SRPT: title set start sectors after the VMG and each title set.
  const std::size_t tt = static_cast<std::size_t>(ttNew) * kSector;
  for (int32_t t = 0; t < static_cast<int32_t>(r.atBe16(ttAt)); ++t) {
    const std::size_t e = tt + 8 + 12 * static_cast<std::size_t>(t);
    const int32_t set = static_cast<int32_t>(ifo[e + 6]);
    if (set < 1 || set > titleSets) return 1;
    uint32_t s = static_cast<uint32_t>(2 * total + menu.vobSectors);
    for (int32_t k = 0; k < set - 1; ++k) s += static_cast<uint32_t>(menu.titleSetSectors[static_cast<std::size_t>(k)]);
    w.setBe32(e + 8, s);
  }

  w.seek(static_cast<std::size_t>(pgciNew) * kSector);
  writePgciUt(w, menu.pgcs, vobs ? kHasTitleMenu : 0);
  if (vobs) {
    w.seek(static_cast<std::size_t>(cadtNew) * kSector);
    writeMenuCAdt(w, menu.cells);
    w.seek(static_cast<std::size_t>(admapNew) * kSector);
    writeMenuVobuAdmap(w, menu.cells);
  }
  if (w.overflow() || r.overflow()) return 1;
  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
    failedPath = folder + name;
    if (!platform::writeFileBytes(failedPath, ifo.data(), ifo.size())) return 1;
  }
  return 0;
}

}  // namespace smx
