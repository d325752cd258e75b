// Video manager information file.
//   sector 0: VMGI_MAT and the first-play PGC (JumpTT 1)
//   sector 1: TT_SRPT, one title per title set
//   sector 2: VMGM_PGCI_UT with the menu PGC the title sets call to go on
//   sector 3: VMG_VTS_ATRT, the title sets' attributes read back from their IFOs
#include <cstdio>
#include <cstring>

#include "dvd/ifo.h"
#include "platform/platform.h"

namespace smx {

int32_t videoManagerIfoSectors(int32_t n) { return 3 + (8 + 780 * n + kSectorSize - 1) / kSectorSize; }

namespace {

void putCommand(uint8_t* p, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) *p++ = b;
}

std::string titleSetIfoPath(const std::string& outputFolder, int title) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_0.IFO", static_cast<unsigned>(title + 1));
  return outputFolder + name;
}

}  // namespace

VmgResult writeVideoManagerIfo(const TitleLayout& layout, int32_t n, const std::string& outputFolder, uint8_t* buf,
                         std::string& ifoPath, std::string& vmgPath) {
  const int32_t S = videoManagerIfoSectors(n);
  std::memset(buf, 0, kVmgIfoBufferSize);

  // VMGI_MAT
  std::memcpy(buf, "DVDVIDEO-VMG", 12);
  putBe32(buf + 12, static_cast<uint32_t>(2 * S - 1));  // last sector of the VMG
  putBe32(buf + 28, static_cast<uint32_t>(S - 1));      // last sector of the IFO
  putBe16(buf + 32, 0x0010);                             // DVD-Video version
  putBe32(buf + 34, 0x00FD0000);                         // VMG category: region mask FD
  putBe16(buf + 38, 1);                                  // volumes
  putBe16(buf + 40, 1);                                  // volume number
  buf[42] = 1;                                           // side
  putBe16(buf + 62, static_cast<uint32_t>(n));           // title sets
  std::memcpy(buf + 64, "PRAVELLO/NIMBURG", 16);         // provider identifier
  putBe32(buf + 128, 1275);                              // end byte of VMGI_MAT
  putBe32(buf + 132, 1024);                              // first-play PGC
  putBe32(buf + 196, 1);                                 // TT_SRPT
  putBe32(buf + 200, 2);                                 // VMGM_PGCI_UT
  putBe32(buf + 208, 3);                                 // VMG_VTS_ATRT
  buf[256] = 0x43;                                       // menu video: MPEG-2, 525/60, 4:3
  buf[259] = 1;                                          // menu audio streams
  buf[261] = 0xC1;                                       // menu audio: AC-3, 48 kHz, 2 ch
  buf[341] = 1;                                          // menu sub-picture streams

  // First-play PGC
  uint8_t* fp = buf + 1024;
  putBe32(fp + 8, 0x01FFFFEF);  // prohibited user operations
  putBe16(fp + 228, 236);
  putCommand(fp + 236, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F});
  putCommand(fp + 244, {0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});  // JumpTT 1

  // TT_SRPT
  uint8_t* tt = buf + 2048;
  putBe16(tt + 0, static_cast<uint32_t>(n));
  putBe32(tt + 4, static_cast<uint32_t>(12 * n + 7));
  uint32_t start = static_cast<uint32_t>(2 * S);
  for (int t = 0; t < n; ++t) {
    uint8_t* e = tt + 8 + 12 * t;
    e[0] = 0x14;  // one sequential PGC, commands, chapter search and time play
    e[1] = 0x01;  // angles
    putBe16(e + 2, static_cast<uint32_t>(layout.titles[t].cellCount));
    e[6] = static_cast<uint8_t>(t + 1);  // title set number
    e[7] = 1;                            // title within the title set
    putBe32(e + 8, start);
    start += static_cast<uint32_t>(2 * layout.titles[t].ifoSectors + layout.titles[t].vobsSize);
  }

  // VMGM_PGCI_UT. The PGC is not flagged as a title menu (menu existence and
  // PGC category 00): a player that opens the title menu at start would
  // otherwise run it first and skip title 1. The title sets call it by number.
  uint8_t* ut = buf + 4096;
  putBe16(ut + 0, 1);
  putBe32(ut + 4, static_cast<uint32_t>(16 * n + 275));
  ut[8] = 0x6A;  // "ja"
  ut[9] = 0x61;
  putBe32(ut + 12, 16);
  putBe16(ut + 16, 1);
  putBe32(ut + 20, static_cast<uint32_t>(16 * n + 259));
  putBe32(ut + 28, 16);
  uint8_t* pgc = ut + 32;
  putBe32(pgc + 4, 0x000000C0);
  putBe16(pgc + 228, 236);
  putBe16(pgc + 236, static_cast<uint32_t>(2 * n));  // pre-commands
  putBe16(pgc + 242, static_cast<uint32_t>(16 * n + 7));
  uint8_t* cmd = pgc + 244;
  putCommand(cmd, {0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00});  // GPRM0 = SPRM4 (title)
  cmd += 8;
  for (int i = 1; i < n; ++i) {
    const uint8_t ti = static_cast<uint8_t>(i);
    putCommand(cmd, {0x71, 0x00, 0x00, 0x01, 0x00, ti, 0x00, 0x00});  // GPRM1 = i
    putCommand(cmd + 8, {0x30, 0x22, 0x00, 0x00, 0x00, static_cast<uint8_t>(ti + 1), 0x00, 0x01});  // if GPRM0 == GPRM1 JumpTT i + 1
    cmd += 16;
  }
  putCommand(cmd, {0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00});  // JumpTT 1

  // VMG_VTS_ATRT
  uint8_t* at = buf + 6144;
  putBe16(at + 0, static_cast<uint32_t>(n));
  putBe32(at + 4, static_cast<uint32_t>(780 * n + 7));
  for (int t = 0; t < n; ++t) {
    const uint32_t offset = static_cast<uint32_t>(8 + 4 * n + 776 * t);
    putBe32(at + 8 + 4 * t, offset);
    uint8_t* rec = at + offset;
    putBe32(rec, 775);
    ifoPath = titleSetIfoPath(outputFolder, t);
    std::FILE* f = std::fopen(ifoPath.c_str(), "rb");
    if (!f) return kVmgCannotReadVts;
    const bool ok = std::fseek(f, 256, SEEK_SET) == 0 && std::fread(rec + 8, 1, 768, f) == 768;
    std::fclose(f);
    if (!ok) return kVmgCannotReadVts;
  }

  const std::size_t size = static_cast<std::size_t>(S) * kSectorSize;
  for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP"}) {
    vmgPath = outputFolder + name;
    if (!platform::writeFileBytes(vmgPath, buf, size)) return kVmgCannotWrite;
  }
  return kVmgDone;
}

}  // namespace smx
