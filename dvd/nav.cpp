// Navigation packs: the PCI and DSI packets (private_stream_2) of DVD-Video.
//
//   NAV-pack bytes   38..1023  00 00 01 BF, length 980, sub-stream 00, PCI
//   NAV-pack bytes 1024..2047  00 00 01 BF, length 1018, sub-stream 01, DSI
// Every field not written here stays zero; the VOBU_SRI of the DSI is filled
// by the pointer pass once the whole title exists.
#include "dvd/mux.h"

namespace smx {

namespace {

// pci_gi offsets
constexpr int kPciNvPckLbn = 0;
constexpr int kPciVobuSPtm = 12;
constexpr int kPciVobuEPtm = 16;
constexpr int kPciCEltm = 24;
// dsi_gi offsets
constexpr int kDsiNvPckScr = 0;
constexpr int kDsiNvPckLbn = 4;
constexpr int kDsiVobu1stRefEa = 12;
constexpr int kDsiVobuVobIdn = 24;
constexpr int kDsiVobuCIdn = 27;
constexpr int kDsiCEltm = 28;

uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

}  // namespace

void encodeBcdTime(uint8_t out[4], int hours, int minutes, int seconds, int frames) {
  out[0] = bcd(hours);
  out[1] = bcd(minutes);
  out[2] = bcd(seconds);
  out[3] = static_cast<uint8_t>(bcd(frames) | 0xC0);  // '11': 30 frames per second
}

void writeNavPacket(uint8_t* nav, int32_t b, const MuxState& mux) {
  uint8_t* pci = nav + 38;
  pci[0] = 0x00; pci[1] = 0x00; pci[2] = 0x01; pci[3] = 0xBF;
  putBe16(pci + 4, 980);
  pci[6] = 0x00;  // sub-stream: PCI
  uint8_t* dsi = nav + 1024;
  dsi[0] = 0x00; dsi[1] = 0x00; dsi[2] = 0x01; dsi[3] = 0xBF;
  putBe16(dsi + 4, 1018);
  dsi[6] = 0x01;  // sub-stream: DSI

  const int s = mux.cellVobu / 2;
  uint8_t eltm[4];
  encodeBcdTime(eltm, s / 3600, (s % 3600) / 60, s % 60, (mux.cellVobu & 1) ? 15 : 0);

  uint8_t* p = nav + kNavPciStart;
  putBe32(p + kPciNvPckLbn, static_cast<uint32_t>(mux.titleSector));
  putBe32(p + kPciVobuSPtm, static_cast<uint32_t>(kVobuTicks * b + 6006));
  putBe32(p + kPciVobuEPtm, static_cast<uint32_t>(kVobuTicks * b + 51051));
  for (int i = 0; i < 4; ++i) p[kPciCEltm + i] = eltm[i];

  uint8_t* d = nav + kNavDsiStart;
  putBe32(d + kDsiNvPckScr, static_cast<uint32_t>(kVobuTicks * b));
  putBe32(d + kDsiNvPckLbn, static_cast<uint32_t>(mux.titleSector));
  putBe16(d + kDsiVobuVobIdn, static_cast<uint32_t>(mux.vobId));
  d[kDsiVobuCIdn] = static_cast<uint8_t>(mux.cellId);
  for (int i = 0; i < 4; ++i) d[kDsiCEltm + i] = eltm[i];
}

void noteReferenceEnd(uint8_t* nav, MuxState& mux, int kind) {
  if (mux.lastPictureKind == 0 || mux.lastPictureKind == 1) {
    ++mux.referenceCount;
    if (mux.referenceCount <= 3) {
      putBe32(nav + kNavDsiStart + kDsiVobu1stRefEa + 4 * (mux.referenceCount - 1),
              static_cast<uint32_t>(mux.titleSector - mux.vobuStartSector));
    }
  }
  mux.lastPictureKind = kind;
}

}  // namespace smx
