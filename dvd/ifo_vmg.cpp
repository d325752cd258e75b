// Video manager information file.
//   sector 0: VMGI_MAT and the first-play PGC (JumpTT 1)
//   sector 1: TT_SRPT, one title per title set
//   sector 2: VMGM_PGCI_UT with the menu PGC the title sets call to go on
//   sector 3: VMG_VTS_ATRT, the title sets' attributes read back from their IFOs
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dvd/ifo.h"
#include "dvd/ifo_records.h"
#include "dvd/vm_command.h"
#include "platform/byte_writer.h"
#include "platform/platform.h"

namespace smx {

namespace {

constexpr int32_t kTtSrptSector = 1;
constexpr int32_t kPgciUtSector = 2;
constexpr int32_t kVtsAtrtSector = 3;
// VTS_ATRT: the header, an offset per title set, then a record per title set.
constexpr uint32_t kAtrtEntrySize = 4 + vts_attributes::kSize;

std::size_t byteOf(int32_t sector) { return static_cast<std::size_t>(sector) * kSectorSize; }

std::string titleSetIfoPath(const std::string& outputFolder, int title) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_0.IFO", static_cast<unsigned>(title + 1));
  return outputFolder + name;
}

// The menu PGC compares the calling title (GPRM 0) with each title number in
// turn (GPRM 1).
constexpr int kGprmCaller = 0;
constexpr int kGprmCandidate = 1;

void setCommand(ByteWriter& w, std::size_t at, const VmCommand& command) { w.setBytes(at, command.bytes, kCommandSize); }

// user_ops_t of the first-play PGC: every user operation prohibited but
// resume and the menus.
constexpr uint32_t kFirstPlayProhibitedOps = 0x01FFFFEF;

// The first-play PGC: one pre-command, JumpTT 1.
void writeFirstPlayPgc(ByteWriter& w, std::size_t at) {
  w.setBe32(at + pgc::kProhibitedOps, kFirstPlayProhibitedOps);
  w.setBe16(at + pgc::kCommandTblOffset, pgc::kSize);
  const std::size_t commands = at + pgc::kSize;
  w.setBe16(commands + pgc_command_tbl::kNrOfPre, 1);
  w.setBe16(commands + pgc_command_tbl::kLastByte, pgc_command_tbl::kSize + kCommandSize - 1);
  setCommand(w, commands + pgc_command_tbl::kSize, vmJumpTT(1));
}

constexpr uint32_t kFirstPlayPgcEnd = vmgi_mat::kSize + pgc::kSize + pgc_command_tbl::kSize + kCommandSize;

void writeVmgiMat(ByteWriter& w, int32_t sectors, int32_t n, uint8_t regionMask, const TvSystem& tv) {
  using namespace vmgi_mat;
  w.setBytes(kVmgIdentifier, kVmgIdentifierText, kIdentifierSize);
  w.setBe32(kVmgLastSector, static_cast<uint32_t>(2 * sectors - 1));  // IFO and BUP
  w.setBe32(kVmgiLastSector, static_cast<uint32_t>(sectors - 1));
  w.set8(kSpecificationVersion, kSpecificationVersion10);
  w.setBe32(kVmgCategory, static_cast<uint32_t>(regionMask) << 16);  // region mask: a set bit forbids a region
  w.setBe16(kVmgNrOfVolumes, 1);
  w.setBe16(kVmgThisVolumeNr, 1);
  w.set8(kDiscSide, 1);
  w.setBe16(kVmgNrOfTitleSets, static_cast<uint32_t>(n));
  w.setBytes(kProviderIdentifier, "PRAVELLO/NIMBURG", kProviderIdentifierSize);
  w.setBe32(kVmgiLastByte, kFirstPlayPgcEnd - 1);
  w.setBe32(kFirstPlayPgc, vmgi_mat::kSize);
  w.setBe32(kTtSrpt, kTtSrptSector);
  w.setBe32(kVmgmPgciUt, kPgciUtSector);
  w.setBe32(kVtsAtrt, kVtsAtrtSector);
  w.set8(kVmgmVideoAttr, videoAttributes(2, tv));
  w.set8(kNrOfVmgmAudioStreams, 1);
  w.set8(kVmgmAudioAttr + kAudioAttrChannels, kAudioAc3Stereo48k);
  w.set8(kNrOfVmgmSubpStreams, 1);
  writeFirstPlayPgc(w, vmgi_mat::kSize);
}

// TT_SRPT: title t is the one title of title set t; title sets follow the
// manager's IFO and BUP in order, each as IFO, VOBs, BUP.
void writeTtSrpt(ByteWriter& w, std::size_t at, const TitleLayout& layout, int32_t sectors, int32_t n) {
  w.setBe16(at + table_header::kCount, static_cast<uint32_t>(n));
  w.setBe32(at + table_header::kLastByte, static_cast<uint32_t>(table_header::kSize + title_info::kSize * n - 1));
  uint32_t start = static_cast<uint32_t>(2 * sectors);
  for (int t = 0; t < n; ++t) {
    const std::size_t e = at + table_header::kSize + title_info::kSize * static_cast<std::size_t>(t);
    w.set8(e + title_info::kPbTy, title_info::kPlaybackType);
    w.set8(e + title_info::kNrOfAngles, 1);
    w.setBe16(e + title_info::kNrOfPtts, static_cast<uint32_t>(layout.titles[t].cellCount));
    w.set8(e + title_info::kTitleSetNr, static_cast<uint32_t>(t + 1));
    w.set8(e + title_info::kVtsTtn, 1);
    w.setBe32(e + title_info::kTitleSetSector, start);
    start += static_cast<uint32_t>(2 * layout.titles[t].ifoSectors + layout.titles[t].vobsSize);
  }
}

// VMGM_PGCI_UT: one language unit (the disc's menu language) with one PGC that jumps to the title
// after the one that called it (SPRM 4). The PGC is not flagged as a title
// menu (menu existence and PGC category 00): a player that opens the title
// menu at start would otherwise run it first and skip title 1. The title
// sets call it by number.
void writePgciUt(ByteWriter& w, std::size_t at, int32_t n, const TvSystem& tv, const std::string& language) {
  const uint32_t preCommands = static_cast<uint32_t>(2 * n);
  const uint32_t unitAt = table_header::kSize + pgci_lu::kSize;     // the unit's PGC table
  const uint32_t pgcAt = table_header::kSize + pgci_srp::kSize;     // within the unit
  const uint32_t pgcEnd = pgcAt + pgc::kSize + pgc_command_tbl::kSize + kCommandSize * preCommands;
  w.setBe16(at + table_header::kCount, 1);
  w.setBe32(at + table_header::kLastByte, unitAt + pgcEnd - 1);
  w.setBytes(at + table_header::kSize + pgci_lu::kLangCode, language.data(), std::min<std::size_t>(2, language.size()));
  w.setBe32(at + table_header::kSize + pgci_lu::kLangStartByte, unitAt);
  const std::size_t unit = at + unitAt;
  w.setBe16(unit + table_header::kCount, 1);
  w.setBe32(unit + table_header::kLastByte, pgcEnd - 1);
  w.setBe32(unit + table_header::kSize + pgci_srp::kPgcStartByte, pgcAt);
  const std::size_t pgcStart = unit + pgcAt;
  w.set8(pgcStart + pgc::kPlaybackTimeFrames, tv.bcdFrameFlag);
  w.setBe16(pgcStart + pgc::kCommandTblOffset, pgc::kSize);
  const std::size_t table = pgcStart + pgc::kSize;
  w.setBe16(table + pgc_command_tbl::kNrOfPre, preCommands);
  w.setBe16(table + pgc_command_tbl::kLastByte, pgc_command_tbl::kSize + kCommandSize * preCommands - 1);
  std::size_t cmd = table + pgc_command_tbl::kSize;
  setCommand(w, cmd, vmSetGprmFromSprm(kGprmCaller, kSprmTitleNumber));
  cmd += kCommandSize;
  for (int i = 1; i < n; ++i) {
    setCommand(w, cmd, vmSetGprm(kGprmCandidate, static_cast<uint16_t>(i)));
    setCommand(w, cmd + kCommandSize, vmJumpTTIfGprmsEqual(i + 1, kGprmCaller, kGprmCandidate));
    cmd += 2 * kCommandSize;
  }
  setCommand(w, cmd, vmJumpTT(1));
}

// VMG_VTS_ATRT: each title set's attributes, read back from its IFO.
VmgResult writeVtsAtrt(ByteWriter& w, std::size_t at, int32_t n, const std::string& outputFolder,
                       std::string& ifoPath) {
  w.setBe16(at + table_header::kCount, static_cast<uint32_t>(n));
  w.setBe32(at + table_header::kLastByte, static_cast<uint32_t>(table_header::kSize + kAtrtEntrySize * n - 1));
  for (int t = 0; t < n; ++t) {
    const uint32_t offset = static_cast<uint32_t>(table_header::kSize + 4 * n + vts_attributes::kSize * t);
    w.setBe32(at + table_header::kSize + 4 * static_cast<std::size_t>(t), offset);
    w.setBe32(at + offset + vts_attributes::kLastByte, vts_attributes::kSize - 1);
    uint8_t* attributes = w.span(at + offset + vts_attributes::kVtsmVobsAttr, vtsi_mat::kAttributesSize);
    if (!attributes) return kVmgBufferTooSmall;
    ifoPath = titleSetIfoPath(outputFolder, t);
    const platform::File f(ifoPath, "rb");
    if (!f) return kVmgCannotReadVts;
    const bool ok = std::fseek(f.get(), static_cast<long>(vtsi_mat::kAttributesStart), SEEK_SET) == 0 &&
                    std::fread(attributes, 1, vtsi_mat::kAttributesSize, f.get()) == vtsi_mat::kAttributesSize;
    if (!ok) return kVmgCannotReadVts;
  }
  return kVmgDone;
}

}  // namespace

int32_t videoManagerIfoSectors(int32_t n) {
  return kVtsAtrtSector + (static_cast<int32_t>(table_header::kSize + kAtrtEntrySize * n) + kSectorSize - 1) / kSectorSize;
}

VmgResult writeVideoManagerIfo(const TitleLayout& layout, int32_t n, const std::string& outputFolder, uint8_t* buffer,
                               std::size_t bufferSize, std::string& ifoPath, std::string& vmgPath, uint8_t regionMask) {
  const int32_t sectors = videoManagerIfoSectors(n);
  const std::size_t size = byteOf(sectors);
  if (size > bufferSize) return kVmgBufferTooSmall;
  std::memset(buffer, 0, size);
  ByteWriter w(buffer, size);
  writeVmgiMat(w, sectors, n, regionMask, layout.tv);
  writeTtSrpt(w, byteOf(kTtSrptSector), layout, sectors, n);
  writePgciUt(w, byteOf(kPgciUtSector), n, layout.tv, layout.menuLanguage);
  if (const VmgResult r = writeVtsAtrt(w, byteOf(kVtsAtrtSector), n, outputFolder, ifoPath); r != kVmgDone) return r;
  if (w.overflow()) return kVmgBufferTooSmall;

  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
    vmgPath = outputFolder + name;
    if (!platform::writeFileBytes(vmgPath, buffer, size)) return kVmgCannotWrite;
  }
  return kVmgDone;
}

}  // namespace smx
