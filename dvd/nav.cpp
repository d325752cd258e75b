// Navigation packs: the PCI and DSI packets (private_stream_2) of DVD-Video.
//
//   NAV-pack bytes   38..1023  00 00 01 BF, length 980, sub-stream 00, PCI
//   NAV-pack bytes 1024..2047  00 00 01 BF, length 1018, sub-stream 01, DSI
// Every field not written here stays zero; the VOBU_SRI of the DSI is filled
// by the pointer pass once the whole title exists.
#include <tuple>

#include "dvd/mux.h"
#include "platform/byte_writer.h"

namespace smx {

namespace {

uint8_t bcd(int64_t v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

}  // namespace

void encodeBcdFrames(uint8_t out[4], int64_t frames, const TvSystem& tv) {
  const int64_t fps = tv.framesPerSecond;
  const int64_t s = frames / fps;
  out[0] = bcd(s / 3600);
  out[1] = bcd((s % 3600) / 60);
  out[2] = bcd(s % 60);
  out[3] = static_cast<uint8_t>(bcd(frames % fps) | tv.bcdFrameFlag);
}

void writeNavPacket(uint8_t* nav, int32_t b, const MuxState& mux) {
  ByteWriter w(nav, nav_pack::kSize);
  for (const auto& [at, length, subStream] : {std::tuple{nav_pack::kPciPacket, nav_pack::kPciPacketLength, nav_pack::kPciSubStream},
                                             std::tuple{nav_pack::kDsiPacket, nav_pack::kDsiPacketLength, nav_pack::kDsiSubStream}}) {
    w.setBytes(at, kStartCodePrefix, sizeof kStartCodePrefix);
    w.set8(at + pes::kStreamId, kPrivateStream2Id);
    w.setBe16(at + pes::kPacketLength, length);
    w.set8(at + nav_pack::kSubStreamId, subStream);
  }

  // Elapsed time in the cell: the frames of the cell's VOBUs before this
  // one. The VOBU's presentation runs for its frames from two frame periods
  // after its clock reference (and the paced packs' start delay).
  uint8_t eltm[4];
  const TvSystem& tv = mux.tv;
  encodeBcdFrames(eltm, framesBeforeVobu(tv, b) - framesBeforeVobu(tv, b - mux.cellVobu), tv);
  // The default disc's times are one frame late, as they have always been;
  // exact, they are the first picture's and the end of the last one's.
  const uint32_t late = mux.exactNavTimes ? 0u : static_cast<uint32_t>(tv.frameTicks);
  const uint32_t start = static_cast<uint32_t>(vobuStartTicks(tv, b) + tv.frameTicks + mux.startDelay) + late;
  const uint32_t end = start + static_cast<uint32_t>(vobuFrames(tv, b) * tv.frameTicks);

  const std::size_t pci = nav_pack::kPci;
  w.setBe32(pci + pci_gi::kNvPckLbn, static_cast<uint32_t>(mux.titleSector));
  w.setBe32(pci + pci_gi::kVobuSPtm, start);
  w.setBe32(pci + pci_gi::kVobuEPtm, end);
  w.setBytes(pci + pci_gi::kEEltm, eltm, sizeof eltm);

  const std::size_t dsi = nav_pack::kDsi;
  w.setBe32(dsi + dsi_gi::kNvPckScr, static_cast<uint32_t>(vobuStartTicks(tv, b)));
  w.setBe32(dsi + dsi_gi::kNvPckLbn, static_cast<uint32_t>(mux.titleSector));
  w.setBe16(dsi + dsi_gi::kVobuVobIdn, static_cast<uint32_t>(mux.vobId));
  w.set8(dsi + dsi_gi::kVobuCIdn, static_cast<uint32_t>(mux.cellId));
  w.setBytes(dsi + dsi_gi::kCEltm, eltm, sizeof eltm);
}

void noteReferenceEnd(uint8_t* nav, MuxState& mux, PacketKind kind) {
  if (mux.lastPictureKind == kPacketI || mux.lastPictureKind == kPacketP) {
    ++mux.referenceCount;
    if (mux.referenceCount <= dsi_gi::kReferenceEnds) {
      ByteWriter w(nav, nav_pack::kSize);
      w.setBe32(nav_pack::kDsi + dsi_gi::kVobu1stRefEa + 4 * static_cast<std::size_t>(mux.referenceCount - 1),
                static_cast<uint32_t>(mux.titleSector - mux.vobuStartSector));
    }
  }
  mux.lastPictureKind = kind;
}

}  // namespace smx
