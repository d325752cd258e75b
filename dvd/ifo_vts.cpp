// Title set information file. Tables, each starting on a sector boundary:
//   VTSI_MAT (1 sector), VTS_PTT_SRPT, VTS_PGCIT, VTS_TMAPTI, VTS_C_ADT,
//   VTS_VOBU_ADMAP.
// One title with one PGC; every picture is one cell, program and chapter.
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <vector>

#include "dvd/ifo.h"
#include "dvd/ifo_records.h"
#include "dvd/vm_command.h"
#include "platform/byte_writer.h"
#include "platform/platform.h"

namespace smx {

namespace {

int32_t sectorsOf(int32_t bytes) { return (bytes + kSectorSize - 1) / kSectorSize; }

struct VtsTables {
  int32_t ptt, pgcit, tmapti, cadt, admap;  // sectors of each table
  int32_t pttAt, pgcitAt, tmaptiAt, cadtAt, admapAt;
  int32_t total;
};

// Palette entry: Y 16, Cr 128, Cb 128 (black).
constexpr uint8_t kBlackPaletteEntry[4] = {0x00, 0x10, 0x80, 0x80};
// The caption subpicture's colours (Y 235 and Y 37), entries
// kCaptionTextColour and kCaptionOutlineColour.
constexpr uint8_t kCaptionTextEntry[4] = {0x00, 0xEB, 0x80, 0x80};
constexpr uint8_t kCaptionOutlineEntry[4] = {0x00, 0x25, 0x80, 0x80};

// The PGC of c cells: its fixed part, the command table with its post-
// command and pre-commands, the program map padded to an even length, cell
// playback and position.
uint32_t pgcSize(int32_t c, int32_t preCommands) {
  const uint32_t programMapSize = static_cast<uint32_t>((c + 1) & ~1);
  return pgc::kSize + pgc_command_tbl::kSize + kCommandSize * static_cast<uint32_t>(1 + preCommands) + programMapSize +
         static_cast<uint32_t>((cell_playback::kSize + cell_position::kSize) * c);
}

VtsTables layoutTables(int32_t c, int32_t v, int32_t e, int32_t preCommands = 0) {
  VtsTables t{};
  t.ptt = sectorsOf(static_cast<int32_t>(kPttSrptChapters + ptt_info::kSize * c));
  t.pgcit = sectorsOf(static_cast<int32_t>(table_header::kSize + pgci_srp::kSize + pgcSize(c, preCommands)));
  t.tmapti = sectorsOf(static_cast<int32_t>(kTmaptMap + vts_tmap::kMapEnt + 4 * e));
  t.cadt = sectorsOf(static_cast<int32_t>(table_header::kSize + cell_adr::kSize * c));
  t.admap = sectorsOf(static_cast<int32_t>(vobu_admap::kSize + 4 * v));
  t.pttAt = 1;  // after VTSI_MAT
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
  // Every cell's frame count at the time code's rate (a half second is 15
  // frames at 30, 12 or 13 at 25); the title's is their sum.
  TitleInfo& t = layout.titles[title];
  int64_t total = 0;
  for (int k = 1; k <= t.cellCount; ++k) {
    encodeBcdFrames(t.cells[k].bcdTime, t.cells[k].frames, layout.tv);
    total += t.cells[k].frames;
  }
  encodeBcdFrames(t.bcdTime, total, layout.tv);
}

namespace {

using namespace vtsi_mat;

void writeVtsiMat(ByteWriter& w, const TitleInfo& t, const VtsTables& tab, const TitleSetInput& input,
                  const TvSystem& tv) {
  const uint8_t videoAttr = videoAttributes(input.aspectCode, tv);
  w.setBytes(kVtsIdentifier, kVtsIdentifierText, kIdentifierSize);
  w.setBe32(kVtsLastSector, static_cast<uint32_t>(t.vobsSize + 2 * tab.total - 1));  // IFO, VOBs, BUP
  w.setBe32(kVtsiLastSector, static_cast<uint32_t>(tab.total - 1));
  w.set8(kSpecificationVersion, kSpecificationVersion11);
  w.setBe32(kVtsiLastByte, vtsi_mat::kSize - 1);
  w.setBe32(kVtsmVobs, 0);  // no menu
  w.setBe32(kVtsttVobs, static_cast<uint32_t>(tab.total));
  w.setBe32(kVtsPttSrpt, static_cast<uint32_t>(tab.pttAt));
  w.setBe32(kVtsPgcit, static_cast<uint32_t>(tab.pgcitAt));
  w.setBe32(kVtsTmapt, static_cast<uint32_t>(tab.tmaptiAt));
  w.setBe32(kVtsCAdt, static_cast<uint32_t>(tab.cadtAt));
  w.setBe32(kVtsVobuAdmap, static_cast<uint32_t>(tab.admapAt));
  w.set8(kVtsmVideoAttr, videoAttr);
  w.set8(kNrOfVtsmSubpStreams, 1);
  w.set8(kVtsVideoAttr, videoAttr);
  w.set8(kNrOfVtsAudioStreams, 1);
  w.set8(kVtsAudioAttr + kAudioAttrChannels, kAudioAc3Stereo48k);
  if (input.captions) {
    w.set8(kNrOfVtsSubpStreams, 1);
    w.set8(kVtsSubpAttr + subp_attr::kLanguageType, subp_attr::kLanguageCodeGiven);
    w.setBytes(kVtsSubpAttr + subp_attr::kLanguageCode, input.captionLanguage.data(),
               std::min<std::size_t>(2, input.captionLanguage.size()));
    w.set8(kVtsSubpAttr + subp_attr::kCodeExtension, subp_attr::kNormalCaptions);
  }
}

// The pre-commands of the title's PGC: with captions switched on from the
// start, SetSTN of subpicture stream 0 with its display flag.
std::vector<VmCommand> preCommandsOf(const TitleSetInput& input) {
  if (input.captions && input.captionsOn) return {vmSetSubpictureStream(0, true)};
  return {};
}

// One title of c chapters, chapter k being program k of PGC 1.
void writePttSrpt(ByteWriter& w, std::size_t at, int32_t c) {
  w.setBe16(at + table_header::kCount, 1);
  w.setBe32(at + table_header::kLastByte, static_cast<uint32_t>(kPttSrptChapters + ptt_info::kSize * c - 1));
  w.setBe32(at + kPttSrptOffsets, kPttSrptChapters);
  for (int k = 0; k < c; ++k) {
    const std::size_t entry = at + kPttSrptChapters + ptt_info::kSize * static_cast<std::size_t>(k);
    w.setBe16(entry + ptt_info::kPgcn, 1);
    w.setBe16(entry + ptt_info::kPgn, static_cast<uint32_t>(k + 1));
  }
}

// The PGC's command table: the pre-commands, then one post-command. The
// last title exits unless playback is endless; the others call the
// manager's menu PGC, which jumps to the next title.
void writePgcCommands(ByteWriter& w, std::size_t at, bool callMenu, const std::vector<VmCommand>& pre) {
  // The manager's menu PGC 1 jumps to the next title; a return would resume at cell 1.
  const VmCommand command = callMenu ? vmCallSsVmgmPgc(1, 1) : vmExit();
  const std::size_t n = pre.size();
  w.setBe16(at + pgc_command_tbl::kNrOfPre, static_cast<uint32_t>(n));
  w.setBe16(at + pgc_command_tbl::kNrOfPost, 1);
  w.setBe16(at + pgc_command_tbl::kLastByte, static_cast<uint32_t>(pgc_command_tbl::kSize + kCommandSize * (n + 1) - 1));
  for (std::size_t k = 0; k < n; ++k) w.setBytes(at + pgc_command_tbl::kSize + kCommandSize * k, pre[k].bytes, kCommandSize);
  w.setBytes(at + pgc_command_tbl::kSize + kCommandSize * n, command.bytes, kCommandSize);
}

void writeCellPlayback(ByteWriter& w, std::size_t at, const CellLayout& cell) {
  w.set8(at + cell_playback::kBlockFlags, cell.firstCell ? cell_playback::kStcDiscontinuity : cell_playback::kSeamlessPlay);
  w.setBytes(at + cell_playback::kPlaybackTime, cell.bcdTime, 4);
  w.setBe32(at + cell_playback::kFirstSector, static_cast<uint32_t>(cell.start));
  w.setBe32(at + cell_playback::kLastVobuStartSector, static_cast<uint32_t>(cell.lastVobuStart));
  w.setBe32(at + cell_playback::kLastSector, static_cast<uint32_t>(cell.lastSector));
}

// The one PGC: every cell a program, the command table, the program map
// (padded to an even length), cell playback and cell position tables.
void writePgc(ByteWriter& w, std::size_t at, const TitleInfo& t, bool callMenu, const TitleSetInput& input) {
  const int32_t c = t.cellCount;
  const std::vector<VmCommand> pre = preCommandsOf(input);
  const uint32_t programMapSize = static_cast<uint32_t>((c + 1) & ~1);
  const uint32_t commandsAt = pgc::kSize;
  const uint32_t programMapAt =
      commandsAt + pgc_command_tbl::kSize + kCommandSize * static_cast<uint32_t>(1 + pre.size());
  const uint32_t playbackAt = programMapAt + programMapSize;
  const uint32_t positionAt = playbackAt + static_cast<uint32_t>(cell_playback::kSize * c);
  w.set8(at + pgc::kNrOfPrograms, static_cast<uint32_t>(c));
  w.set8(at + pgc::kNrOfCells, static_cast<uint32_t>(c));
  w.setBytes(at + pgc::kPlaybackTime, t.bcdTime, 4);
  w.set8(at + pgc::kAudioControl, pgc::kAudioStreamAvailable);
  for (int k = 0; k < pgc::kPaletteEntries; ++k) {
    w.setBytes(at + pgc::kPalette + 4 * static_cast<std::size_t>(k), kBlackPaletteEntry, 4);
  }
  if (input.captions) {
    // Stream 0 serves every display type.
    w.setBe32(at + pgc::kSubpControl, pgc::kSubpStream0Available);
    w.setBytes(at + pgc::kPalette + 4 * std::size_t{kCaptionTextColour}, kCaptionTextEntry, 4);
    w.setBytes(at + pgc::kPalette + 4 * std::size_t{kCaptionOutlineColour}, kCaptionOutlineEntry, 4);
  }
  w.setBe16(at + pgc::kCommandTblOffset, commandsAt);
  w.setBe16(at + pgc::kProgramMapOffset, programMapAt);
  w.setBe16(at + pgc::kCellPlaybackOffset, playbackAt);
  w.setBe16(at + pgc::kCellPositionOffset, positionAt);
  writePgcCommands(w, at + commandsAt, callMenu, pre);
  for (int k = 0; k < c; ++k) {
    w.set8(at + programMapAt + static_cast<std::size_t>(k), static_cast<uint32_t>(k + 1));  // program k + 1: cell k + 1
    writeCellPlayback(w, at + playbackAt + cell_playback::kSize * static_cast<std::size_t>(k), t.cells[k + 1]);
    const std::size_t pos = at + positionAt + cell_position::kSize * static_cast<std::size_t>(k);
    w.setBe16(pos + cell_position::kVobIdNr, 1);
    w.set8(pos + cell_position::kCellNr, static_cast<uint32_t>(k + 1));
  }
}

void writePgcit(ByteWriter& w, std::size_t at, const TitleInfo& t, bool callMenu, const TitleSetInput& input) {
  const uint32_t pgcAt = table_header::kSize + pgci_srp::kSize;
  w.setBe16(at + table_header::kCount, 1);
  w.setBe32(at + table_header::kLastByte,
            pgcAt + pgcSize(t.cellCount, static_cast<int32_t>(preCommandsOf(input).size())) - 1);
  w.set8(at + table_header::kSize + pgci_srp::kEntryId, pgci_srp::kEntryPgc | 1u);  // entry PGC of title 1
  w.setBe32(at + table_header::kSize + pgci_srp::kPgcStartByte, pgcAt);
  writePgc(w, at + pgcAt, t, callMenu, input);
}

void writeTmapt(ByteWriter& w, std::size_t at, const TitleLayout& layout) {
  const int32_t e = layout.timeMapCount;
  w.setBe16(at + table_header::kCount, 1);
  w.setBe32(at + table_header::kLastByte, static_cast<uint32_t>(kTmaptMap + vts_tmap::kMapEnt + 4 * e - 1));
  w.setBe32(at + kTmaptOffsets, kTmaptMap);
  w.set8(at + kTmaptMap + vts_tmap::kTmu, vts_tmap::kTimeUnitSeconds);
  w.setBe16(at + kTmaptMap + vts_tmap::kNrOfEntries, static_cast<uint32_t>(e));
  for (int k = 0; k < e; ++k) {
    w.setBe32(at + kTmaptMap + vts_tmap::kMapEnt + 4 * static_cast<std::size_t>(k), layout.timeMap[k]);
  }
}

void writeCAdt(ByteWriter& w, std::size_t at, const TitleInfo& t) {
  const int32_t c = t.cellCount;
  w.setBe16(at + table_header::kCount, static_cast<uint32_t>(c));  // nr_of_vobs: a VOB id per cell
  w.setBe32(at + table_header::kLastByte, static_cast<uint32_t>(table_header::kSize + cell_adr::kSize * c - 1));
  for (int k = 0; k < c; ++k) {
    const std::size_t a = at + table_header::kSize + cell_adr::kSize * static_cast<std::size_t>(k);
    w.setBe16(a + cell_adr::kVobId, 1);
    w.set8(a + cell_adr::kCellId, static_cast<uint32_t>(k + 1));
    w.setBe32(a + cell_adr::kStartSector, static_cast<uint32_t>(t.cells[k + 1].start));
    w.setBe32(a + cell_adr::kLastSector, static_cast<uint32_t>(t.cells[k + 2].start - 1));
  }
}

void writeVobuAdmap(ByteWriter& w, std::size_t at, const TitleLayout& layout) {
  const int32_t v = layout.vobuCount;
  w.setBe32(at + vobu_admap::kLastByte, static_cast<uint32_t>(vobu_admap::kSize + 4 * v - 1));
  for (int k = 0; k < v; ++k) {
    w.setBe32(at + vobu_admap::kSize + 4 * static_cast<std::size_t>(k), static_cast<uint32_t>(layout.vobuStart[k]));
  }
}

std::size_t byteOf(int32_t sector) { return static_cast<std::size_t>(sector) * kSectorSize; }

}  // namespace

IfoResult writeTitleSetIfo(TitleLayout& layout, int title, const TitleSetInput& input, const std::string& outputFolder,
                           uint8_t* buffer, std::size_t bufferSize, std::string& failedPath) {
  TitleInfo& t = layout.titles[title];
  const VtsTables tab = layoutTables(t.cellCount, layout.vobuCount, layout.timeMapCount,
                                     static_cast<int32_t>(preCommandsOf(input).size()));
  const std::size_t size = byteOf(tab.total);
  if (size > bufferSize) return kIfoBufferTooSmall;
  std::memset(buffer, 0, size);
  ByteWriter w(buffer, size);
  t.ifoSectors = tab.total;
  const bool last = title == input.titleCount - 1;
  writeVtsiMat(w, t, tab, input, layout.tv);
  writePttSrpt(w, byteOf(tab.pttAt), t.cellCount);
  writePgcit(w, byteOf(tab.pgcitAt), t, !last || input.endless, input);
  writeTmapt(w, byteOf(tab.tmaptiAt), layout);
  writeCAdt(w, byteOf(tab.cadtAt), t);
  writeVobuAdmap(w, byteOf(tab.admapAt), layout);
  if (w.overflow()) return kIfoBufferTooSmall;

  char name[32];
  for (const char* ext : {"IFO", "BUP"}) {
    std::snprintf(name, sizeof name, "VTS_%02d_0.%s", title + 1, ext);
    failedPath = outputFolder + name;
    if (!platform::writeFileBytes(failedPath, buffer, size)) return kIfoCannotWrite;
  }
  return kIfoDone;
}

}  // namespace smx
