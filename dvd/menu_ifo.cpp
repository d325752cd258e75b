/*
 * Adds menus to title set and video manager IFOs that are already on disc. Each of the two entry
 * points reads an IFO, checks it, works out in sectors where its tables go, patches the header
 * fields and one existing navigation command, writes the menu tables and saves the same bytes as
 * IFO and BUP. The size functions decide the layout before anything is written, so each must agree
 * byte for byte with its writer. The writers append at the ByteWriter's position, which the caller
 * seeks to the table's sector first, and they report failure only through its overflow flag.
 */
#include "dvd/menu_ifo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dvd/ifo_records.h"
#include "dvd/menu_vob.h"
#include "platform/platform.h"

namespace smx {

namespace {

constexpr int32_t kSector = 2048;
constexpr std::size_t kProgramMapSize = 2;  // one program, padded to an even size

// Rounds up to whole sectors: 2048 bytes take 1 sector, 2049 take 2.
int32_t sectorsOf(int32_t bytes) { return (bytes + kSector - 1) / kSector; }

// Must count exactly what writePgc lays down, because the search pointers and the sector layout
// are both computed from it. A PGC without a cell ends after its commands.
int32_t pgcSize(const MenuPgc& p) {
  const int32_t commands = static_cast<int32_t>(p.pre.size() + p.post.size());
  int32_t size = static_cast<int32_t>(pgc::kSize + pgc_command_tbl::kSize + kCommandSize * commands);
  if (p.hasCell) size += static_cast<int32_t>(kProgramMapSize + cell_playback::kSize + cell_position::kSize);
  return size;
}

// pgc_t at the writer's position: header, command table, and for a page its
// program map, one still cell and the cell's position.
void writePgc(ByteWriter& w, const MenuPgc& p) {
  const std::size_t at = w.position();
  // Reserves the whole PGC as zeros and moves the position past it. The set calls below use
  // absolute offsets from at, and whatever they skip stays zero.
  w.fill(0, static_cast<std::size_t>(pgcSize(p)));
  if (w.overflow()) return;
  if (p.hasCell) {
    w.set8(at + pgc::kNrOfPrograms, 1);
    w.set8(at + pgc::kNrOfCells, 1);
    w.setBytes(at + pgc::kPlaybackTime, p.cell.playbackTime, 4);
    w.setBe32(at + pgc::kSubpControl,
              pgc::kSubpStream0Available | (p.letterbox ? pgc::kSubpLetterboxStream1 : 0u));
    if (p.audio) w.set8(at + pgc::kAudioControl, pgc::kAudioStreamAvailable);
    // Only the first four palette entries are set, the rest stay zero from the fill.
    for (std::size_t k = 0; k < 4; ++k) {  // palette entries 0, Y, Cr, Cb
      const std::size_t e = at + pgc::kPalette + 4 * k;
      w.set8(e + 1, kMenuPalette[k].y);
      w.set8(e + 2, kMenuPalette[k].cr);
      w.set8(e + 3, kMenuPalette[k].cb);
    }
  }
  const std::size_t table = at + pgc::kSize;
  const std::size_t commands = p.pre.size() + p.post.size();
  w.setBe16(at + pgc::kCommandTblOffset, pgc::kSize);
  w.setBe16(table + pgc_command_tbl::kNrOfPre, static_cast<uint32_t>(p.pre.size()));
  w.setBe16(table + pgc_command_tbl::kNrOfPost, static_cast<uint32_t>(p.post.size()));
  w.setBe16(table + pgc_command_tbl::kLastByte,
            static_cast<uint32_t>(pgc_command_tbl::kSize + kCommandSize * commands - 1));
  // Pre-commands come first and post-commands directly after them, with no offset stored for
  // either list. A reader finds the first post-command by skipping kNrOfPre commands, as
  // addTitleSetMenu does.
  std::size_t c = table + pgc_command_tbl::kSize;
  for (const std::vector<VmCommand>* list : {&p.pre, &p.post}) {
    for (const VmCommand& v : *list) {
      w.setBytes(c, v.bytes, kCommandSize);
      c += kCommandSize;
    }
  }
  // Without a cell, the offsets of the program map, cell playback and cell position stay 0,
  // meaning the tables are absent.
  if (!p.hasCell) return;
  // The loop has left c just past the last command, where the program map starts.
  const std::size_t map = c;
  w.setBe16(at + pgc::kProgramMapOffset, static_cast<uint32_t>(map - at));
  w.set8(map, 1);  // program 1 begins at cell 1
  const std::size_t play = map + kProgramMapSize;
  w.setBe16(at + pgc::kCellPlaybackOffset, static_cast<uint32_t>(play - at));
  if (p.cell.still) w.set8(play + cell_playback::kStillTime, cell_playback::kStillForever);
  w.setBytes(play + cell_playback::kPlaybackTime, p.cell.playbackTime, 4);
  w.setBe32(play + cell_playback::kFirstSector, static_cast<uint32_t>(p.cell.firstSector));
  // The last entry of laterVobus is taken as the cell's last VOBU, so the list must be in
  // ascending order. A cell starting at 100 with later VOBUs 140 and 180 gives 180, and one with
  // no later VOBUs gives 100.
  const int32_t lastVobu = p.cell.laterVobus.empty() ? p.cell.firstSector : p.cell.laterVobus.back();
  w.setBe32(play + cell_playback::kLastVobuStartSector, static_cast<uint32_t>(lastVobu));
  w.setBe32(play + cell_playback::kLastSector, static_cast<uint32_t>(p.cell.lastSector));
  const std::size_t pos = play + cell_playback::kSize;
  w.setBe16(at + pgc::kCellPositionOffset, static_cast<uint32_t>(pos - at));
  w.setBe16(pos + cell_position::kVobIdNr, p.cell.vobId);
  w.set8(pos + cell_position::kCellNr, p.cell.cellId);
}

}  // namespace

// Must match what writePgciUt appends, since the callers place the next table by it.
int32_t pgciUtSize(const std::vector<MenuPgc>& pgcs) {
  // The UT header, one language unit, the unit's table header and its search pointers.
  int32_t size =
      static_cast<int32_t>(table_header::kSize + pgci_lu::kSize + table_header::kSize + pgci_srp::kSize * pgcs.size());
  for (const MenuPgc& p : pgcs) size += pgcSize(p);
  return size;
}

// Appends three runs in order: the fixed headers, one search pointer per PGC, then the PGCs
// themselves. The total size is needed up front because the last-byte fields are set before the
// PGCs exist.
void writePgciUt(ByteWriter& w, const std::vector<MenuPgc>& pgcs, uint8_t exists, const std::string& language) {
  const std::size_t ut = w.position();
  const int32_t size = pgciUtSize(pgcs);
  const std::size_t unit = table_header::kSize;   // the one pgci_lu_t
  const std::size_t lut = unit + pgci_lu::kSize;  // its PGC table (pgcit_t)
  w.fill(0, lut + table_header::kSize);
  w.setBe16(ut + table_header::kCount, 1);  // nr_of_lus
  w.setBe32(ut + table_header::kLastByte, static_cast<uint32_t>(size - 1));
  // At most two letters are copied. A shorter code leaves the remaining bytes zero.
  w.setBytes(ut + unit + pgci_lu::kLangCode, language.data(), std::min<std::size_t>(2, language.size()));
  w.set8(ut + unit + pgci_lu::kExists, exists);
  w.setBe32(ut + unit + pgci_lu::kLangStartByte, static_cast<uint32_t>(lut));
  w.setBe16(ut + lut + table_header::kCount, static_cast<uint32_t>(pgcs.size()));  // nr_of_pgci_srp
  w.setBe32(ut + lut + table_header::kLastByte, static_cast<uint32_t>(size - static_cast<int32_t>(lut) - 1));
  // PGC offsets count from the unit's PGC table, not from the start of the whole table. The first
  // PGC follows the last search pointer, and each later one starts pgcSize of its predecessor
  // further on.
  uint32_t start = static_cast<uint32_t>(table_header::kSize + pgci_srp::kSize * pgcs.size());  // from the LUT
  for (const MenuPgc& p : pgcs) {
    const std::size_t srp = w.position();
    w.fill(0, pgci_srp::kSize);
    w.set8(srp + pgci_srp::kEntryId, p.category);
    w.setBe32(srp + pgci_srp::kPgcStartByte, start);
    start += static_cast<uint32_t>(pgcSize(p));
  }
  // Same order as the search pointers, otherwise their start offsets would point at the wrong PGC.
  for (const MenuPgc& p : pgcs) writePgc(w, p);
}

int32_t menuCAdtSize(int32_t cells) {
  return static_cast<int32_t>(table_header::kSize + cell_adr::kSize * static_cast<std::size_t>(cells));
}

void writeMenuCAdt(ByteWriter& w, const std::vector<MenuCell>& cells) {
  const std::size_t at = w.position();
  uint16_t vobs = 0;
  // The count field takes the highest VOB id, not the number of cells: cells with VOB ids 1, 1 and
  // 2 give 2. An empty list gives 0 and a table of just its header.
  for (const MenuCell& c : cells) vobs = c.vobId > vobs ? c.vobId : vobs;
  w.fill(0, static_cast<std::size_t>(menuCAdtSize(static_cast<int32_t>(cells.size()))));
  w.setBe16(at + table_header::kCount, vobs);  // nr_of_vobs
  w.setBe32(at + table_header::kLastByte, static_cast<uint32_t>(menuCAdtSize(static_cast<int32_t>(cells.size())) - 1));
  std::size_t e = at + table_header::kSize;
  for (const MenuCell& c : cells) {
    w.setBe16(e + cell_adr::kVobId, c.vobId);
    w.set8(e + cell_adr::kCellId, c.cellId);
    w.setBe32(e + cell_adr::kStartSector, static_cast<uint32_t>(c.firstSector));
    w.setBe32(e + cell_adr::kLastSector, static_cast<uint32_t>(c.lastSector));
    e += cell_adr::kSize;
  }
}

int32_t menuVobuAdmapSize(int32_t vobus) {
  return static_cast<int32_t>(vobu_admap::kSize + 4 * static_cast<std::size_t>(vobus));
}

// Each cell has one VOBU at its first sector plus the later ones, so two cells with 0 and 3 later
// VOBUs count 5.
int32_t menuVobuCount(const std::vector<MenuCell>& cells) {
  std::size_t n = 0;
  for (const MenuCell& c : cells) n += 1 + c.laterVobus.size();
  return static_cast<int32_t>(n);
}

// Goes through the cells in the order given, so they must be sorted by sector for the map to
// ascend.
void writeMenuVobuAdmap(ByteWriter& w, const std::vector<MenuCell>& cells) {
  w.putBe32(static_cast<uint32_t>(menuVobuAdmapSize(menuVobuCount(cells)) - 1));  // last_byte
  for (const MenuCell& c : cells) {
    w.putBe32(static_cast<uint32_t>(c.firstSector));
    for (const int32_t v : c.laterVobus) w.putBe32(static_cast<uint32_t>(v));
  }
}

// Length of the whole title set, IFO, VOBs and BUP, taken from its last-sector field. Returns 0 if
// the file is shorter than a sector or lacks the title set identifier. addTitleSetMenu raises that
// field, so a value read before it is out of date afterwards.
int32_t titleSetSectors(const std::string& ifoPath) {
  const std::vector<uint8_t> ifo = platform::readFileBytes(ifoPath);
  if (ifo.size() < static_cast<std::size_t>(kSector) ||
      std::memcmp(ifo.data(), vtsi_mat::kVtsIdentifierText, vtsi_mat::kIdentifierSize) != 0) {
    return 0;
  }
  return static_cast<int32_t>(loadBe32(ifo.data() + vtsi_mat::kVtsLastSector) + 1);
}

// The menu tables are appended behind the existing ones, so the sector pointers to the title set's
// own tables stay valid. Until the files are written, failedPath names the IFO.
MenuTablesResult addTitleSetMenu(const std::string& ifoPath, const std::string& bupPath, const TitleSetMenu& menu,
                                 std::string& failedPath) {
  failedPath = ifoPath;
  std::vector<uint8_t> ifo = platform::readFileBytes(ifoPath);
  if (ifo.size() < static_cast<std::size_t>(kSector) || ifo.size() % kSector != 0 ||
      std::memcmp(ifo.data(), vtsi_mat::kVtsIdentifierText, vtsi_mat::kIdentifierSize) != 0) {
    return kMenuTablesFailed;
  }
  const int32_t oldSectors = static_cast<int32_t>(ifo.size() / kSector);
  {
    // This reader lives only for the check, because the resize below may move the vector's storage
    // and leave its pointer dangling.
    ByteReader old(ifo.data(), ifo.size());
    // Not one this program wrote, or one that has a menu already.
    if (static_cast<int32_t>(old.atBe32(vtsi_mat::kVtsiLastSector)) != oldSectors - 1 ||
        old.atBe32(vtsi_mat::kVtsmVobs) != 0) {
      return kMenuTablesFailed;
    }
  }
  // The last sector is VOBs plus two IFO copies minus 1, solved here for the VOBs. A 10-sector IFO
  // with last sector 519 gives 519 + 1 - 20 = 500.
  const int32_t titleVobs = static_cast<int32_t>(loadBe32(ifo.data() + vtsi_mat::kVtsLastSector)) + 1 - 2 * oldSectors;
  if (titleVobs < 0) return kMenuTablesFailed;
  // The menu tables follow the title set's own.
  const int32_t pgciAt = oldSectors;
  const int32_t cadtAt = pgciAt + sectorsOf(pgciUtSize(menu.pgcs));
  const int32_t admapAt = cadtAt + sectorsOf(menuCAdtSize(static_cast<int32_t>(menu.cells.size())));
  const int32_t total = admapAt + sectorsOf(menuVobuAdmapSize(menuVobuCount(menu.cells)));
  // Keeps the old sectors and zero-fills the new ones. With 10 old sectors and three one-sector
  // tables, total is 13.
  ifo.resize(static_cast<std::size_t>(total) * kSector, 0);

  ByteReader r(ifo.data(), ifo.size());
  ByteWriter w(ifo.data(), ifo.size());
  // The set now runs IFO, menu VOBs, title VOBs, BUP. With total 13, 40 menu sectors and 500 title
  // sectors, the last sector is 26 + 40 + 500 - 1 = 565, the menu VOBs start at 13 and the title
  // VOBs at 53.
  w.setBe32(vtsi_mat::kVtsLastSector, static_cast<uint32_t>(2 * total + menu.vobSectors + titleVobs - 1));
  w.setBe32(vtsi_mat::kVtsiLastSector, static_cast<uint32_t>(total - 1));
  w.setBe32(vtsi_mat::kVtsmVobs, static_cast<uint32_t>(total));
  w.setBe32(vtsi_mat::kVtsttVobs, static_cast<uint32_t>(total + menu.vobSectors));
  w.setBe32(vtsi_mat::kVtsmPgciUt, static_cast<uint32_t>(pgciAt));
  w.setBe32(vtsi_mat::kVtsmCAdt, static_cast<uint32_t>(cadtAt));
  w.setBe32(vtsi_mat::kVtsmVobuAdmap, static_cast<uint32_t>(admapAt));
  w.setBe16(vtsi_mat::kNrOfVtsmAudioStreams, menu.audio ? 1 : 0);
  w.set8(vtsi_mat::kVtsmAudioAttr + kAudioAttrChannels, menu.audio ? kAudioAc3Stereo48k : 0);
  w.set8(vtsi_mat::kNrOfVtsmSubpStreams, 1);

  // The title PGC (the first of VTS_PGCIT) ends with its one post command.
  const std::size_t pgcit = static_cast<std::size_t>(r.atBe32(vtsi_mat::kVtsPgcit)) * kSector;
  const std::size_t first = pgcit + r.atBe32(pgcit + table_header::kSize + pgci_srp::kPgcStartByte);
  const std::size_t table = first + r.atBe16(first + pgc::kCommandTblOffset);
  if (r.atBe16(first + pgc::kCommandTblOffset) == 0 || r.atBe16(table + pgc_command_tbl::kNrOfPost) != 1)
    return kMenuTablesFailed;
  // The post-command sits behind any pre-commands, for example in the second slot when one
  // switches captions on. It is overwritten in place at the same size, so no offset in the PGC
  // changes.
  const std::size_t post = table + pgc_command_tbl::kSize + kCommandSize * r.atBe16(table + pgc_command_tbl::kNrOfPre);
  w.setBytes(post, menu.titlePostCommand.bytes, kCommandSize);

  w.seek(static_cast<std::size_t>(pgciAt) * kSector);
  writePgciUt(w, menu.pgcs, kHasRootMenu, menu.language);
  w.seek(static_cast<std::size_t>(cadtAt) * kSector);
  writeMenuCAdt(w, menu.cells);
  w.seek(static_cast<std::size_t>(admapAt) * kSector);
  writeMenuVobuAdmap(w, menu.cells);
  // Both flags are tested before the first write, so an offset outside the buffer leaves the files
  // on disc untouched.
  if (w.overflow() || r.overflow()) return kMenuTablesFailed;
  for (const std::string* path : {&ifoPath, &bupPath}) {
    failedPath = *path;
    if (!platform::writeFileBytes(*path, ifo.data(), ifo.size())) return kMenuTablesFailed;
  }
  return kMenuTablesDone;
}

// Builds a new image instead of appending, because the new menu table replaces the old one in the
// middle and may differ in size. The old image stays intact as the source for the copied tables.
MenuTablesResult addVideoManagerMenu(const std::string& folder, const VideoManagerMenu& menu, std::string& failedPath) {
  const std::string ifoPath = folder + "VIDEO_TS.IFO";
  failedPath = ifoPath;
  const std::vector<uint8_t> old = platform::readFileBytes(ifoPath);
  // Four sectors are the least the manager can have: VMGI_MAT and three tables of at least one
  // sector each.
  if (old.size() < 4u * kSector || old.size() % kSector != 0 ||
      std::memcmp(old.data(), vmgi_mat::kVmgIdentifierText, vmgi_mat::kIdentifierSize) != 0) {
    return kMenuTablesFailed;
  }
  ByteReader r(old.data(), old.size());
  const std::size_t ttAt = static_cast<std::size_t>(r.atBe32(vmgi_mat::kTtSrpt)) * kSector;
  const std::size_t atrtAt = static_cast<std::size_t>(r.atBe32(vmgi_mat::kVtsAtrt)) * kSector;
  const int32_t titleSets = static_cast<int32_t>(r.atBe16(vmgi_mat::kVmgNrOfTitleSets));
  // titleSetSectors needs one length per title set, as the start sectors below are summed from it.
  if (ttAt == 0 || atrtAt <= ttAt || atrtAt >= old.size() ||
      static_cast<int32_t>(menu.titleSetSectors.size()) != titleSets) {
    return kMenuTablesFailed;
  }
  // The last-byte field is an index, so the size is one more: 2047 means 1 sector, 2048 means 2.
  const int32_t ttSectors = sectorsOf(static_cast<int32_t>(r.atBe32(ttAt + table_header::kLastByte)) + 1);
  const int32_t atrtSectors = sectorsOf(static_cast<int32_t>(r.atBe32(atrtAt + table_header::kLastByte)) + 1);
  if (ttAt + static_cast<std::size_t>(ttSectors) * kSector > old.size() ||
      atrtAt + static_cast<std::size_t>(atrtSectors) * kSector > old.size()) {
    return kMenuTablesFailed;
  }
  // Laid out again: VMGI_MAT, TT_SRPT, VMGM_PGCI_UT, VMG_VTS_ATRT, and with
  // a VMGM VOBS its cell and VOBU tables.
  const bool vobs = !menu.cells.empty();
  const int32_t ttNew = 1;
  const int32_t pgciNew = ttNew + ttSectors;
  const int32_t atrtNew = pgciNew + sectorsOf(pgciUtSize(menu.pgcs));
  const int32_t cadtNew = atrtNew + atrtSectors;
  // Without menu cells both tables take no sectors. With 1 sector of TT_SRPT, 3 of menu PGCs and 2
  // of attributes, the tables start at 1, 2 and 5 and total is 7.
  const int32_t admapNew = cadtNew + (vobs ? sectorsOf(menuCAdtSize(static_cast<int32_t>(menu.cells.size()))) : 0);
  const int32_t total = admapNew + (vobs ? sectorsOf(menuVobuAdmapSize(menuVobuCount(menu.cells))) : 0);

  std::vector<uint8_t> ifo(static_cast<std::size_t>(total) * kSector, 0);
  ByteWriter w(ifo.data(), ifo.size());
  // Header fields not set again below keep their old values through this copy.
  w.setBytes(0, old.data(), kSector);  // VMGI_MAT and the first-play PGC
  w.setBytes(static_cast<std::size_t>(ttNew) * kSector, old.data() + ttAt,
             static_cast<std::size_t>(ttSectors) * kSector);
  w.setBytes(static_cast<std::size_t>(atrtNew) * kSector, old.data() + atrtAt,
             static_cast<std::size_t>(atrtSectors) * kSector);
  w.setBe32(vmgi_mat::kVmgLastSector, static_cast<uint32_t>(2 * total + menu.vobSectors - 1));
  w.setBe32(vmgi_mat::kVmgiLastSector, static_cast<uint32_t>(total - 1));
  w.setBe32(vmgi_mat::kVmgmVobs, vobs ? static_cast<uint32_t>(total) : 0u);
  w.setBe32(vmgi_mat::kTtSrpt, static_cast<uint32_t>(ttNew));
  w.setBe32(vmgi_mat::kVmgmPgciUt, static_cast<uint32_t>(pgciNew));
  w.setBe32(vmgi_mat::kVtsAtrt, static_cast<uint32_t>(atrtNew));
  w.setBe32(vmgi_mat::kVmgmCAdt, vobs ? static_cast<uint32_t>(cadtNew) : 0u);
  w.setBe32(vmgi_mat::kVmgmVobuAdmap, vobs ? static_cast<uint32_t>(admapNew) : 0u);
  w.set8(vmgi_mat::kVmgmVideoAttr, menu.menuVideoAttr);
  w.set8(vmgi_mat::kNrOfVmgmAudioStreams, menu.audio ? 1 : 0);
  w.set8(vmgi_mat::kVmgmAudioAttr + kAudioAttrChannels, menu.audio ? kAudioAc3Stereo48k : 0);
  w.set8(vmgi_mat::kNrOfVmgmSubpStreams, 1);

  // The first-play PGC's one pre-command.
  const std::size_t fp = r.atBe32(vmgi_mat::kFirstPlayPgc);
  // Offsets read from the old image also hold in the new one, since the first sector was copied to
  // the same place.
  const std::size_t fpTable = fp + r.atBe16(fp + pgc::kCommandTblOffset);
  if (fp == 0 || r.atBe16(fp + pgc::kCommandTblOffset) == 0 || r.atBe16(fpTable + pgc_command_tbl::kNrOfPre) != 1)
    return kMenuTablesFailed;
  w.setBytes(fpTable + pgc_command_tbl::kSize, menu.firstPlay.bytes, kCommandSize);

  // TT_SRPT: each title set starts after the video manager and the title
  // sets before it.
  const std::size_t tt = static_cast<std::size_t>(ttNew) * kSector;
  const int32_t titles = static_cast<int32_t>(r.atBe16(ttAt + table_header::kCount));
  for (int32_t t = 0; t < titles; ++t) {
    const std::size_t e = tt + table_header::kSize + title_info::kSize * static_cast<std::size_t>(t);
    // The set number indexes titleSetSectors below, hence the range check.
    const int32_t set = static_cast<int32_t>(ifo[e + title_info::kTitleSetNr]);
    if (set < 1 || set > titleSets) return kMenuTablesFailed;
    // With total 7, 100 menu sectors and title sets of 500 and 300 sectors, set 1 starts at 14 +
    // 100 = 114 and set 2 at 614.
    uint32_t start = static_cast<uint32_t>(2 * total + menu.vobSectors);
    for (int32_t k = 0; k < set - 1; ++k)
      start += static_cast<uint32_t>(menu.titleSetSectors[static_cast<std::size_t>(k)]);
    w.setBe32(e + title_info::kTitleSetSector, start);
  }

  w.seek(static_cast<std::size_t>(pgciNew) * kSector);
  // The title menu flag is set only when there are menu cells to show. Otherwise the PGCs are
  // still written, but no menu is announced.
  writePgciUt(w, menu.pgcs, vobs ? kHasTitleMenu : 0, menu.language);
  if (vobs) {
    w.seek(static_cast<std::size_t>(cadtNew) * kSector);
    writeMenuCAdt(w, menu.cells);
    w.seek(static_cast<std::size_t>(admapNew) * kSector);
    writeMenuVobuAdmap(w, menu.cells);
  }
  if (w.overflow() || r.overflow()) return kMenuTablesFailed;
  // On a failed write failedPath names the file concerned.
  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
    failedPath = folder + name;
    if (!platform::writeFileBytes(failedPath, ifo.data(), ifo.size())) return kMenuTablesFailed;
  }
  return kMenuTablesDone;
}

}  // namespace smx
