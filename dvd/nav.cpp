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

uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }

}  // namespace

void encodeBcdTime(uint8_t out[4], int hours, int minutes, int seconds, int frames, uint8_t rateFlag) {
  out[0] = bcd(hours);
  out[1] = bcd(minutes);
  out[2] = bcd(seconds);
  out[3] = static_cast<uint8_t>(bcd(frames) | rateFlag);
}

void encodeBcdFrames(uint8_t out[4], int64_t frames, const TvSystem& tv) {
  const int64_t fps = tv.framesPerSecond;
  const int64_t s = frames / fps;
  encodeBcdTime(out, static_cast<int>(s / 3600), static_cast<int>((s % 3600) / 60), static_cast<int>(s % 60),
                static_cast<int>(frames % fps), tv.bcdFrameFlag);
}

// The NAV pack's presentation runs for the VOBU's 15 frames from two frame
// periods after its clock reference.
constexpr int32_t kVobuEndPtmOffset = kVobuStartPtmOffset + kVobuTicks;

void writeNavPacket(uint8_t* nav, int32_t b, const MuxState& mux) {
  ByteWriter w(nav, nav_pack::kSize);
  for (const auto& [at, length, subStream] : {std::tuple{nav_pack::kPciPacket, nav_pack::kPciPacketLength, nav_pack::kPciSubStream},
                                             std::tuple{nav_pack::kDsiPacket, nav_pack::kDsiPacketLength, nav_pack::kDsiSubStream}}) {
    w.setBytes(at, kStartCodePrefix, sizeof kStartCodePrefix);
    w.set8(at + pes::kStreamId, kPrivateStream2Id);
    w.setBe16(at + pes::kPacketLength, length);
    w.set8(at + nav_pack::kSubStreamId, subStream);
  }

  // Elapsed time in the cell: half a second per VOBU (NTSC), or the frames
  // of the cell's VOBUs before this one (PAL).
  uint8_t eltm[4];
  const TvSystem& tv = tvSystemOf(mux.tvSystem);
  uint32_t start, end;
  if (tv.code == kTvPal) {
    encodeBcdFrames(eltm, framesBeforeVobu(tv, b) - framesBeforeVobu(tv, b - mux.cellVobu), tv);
    start = static_cast<uint32_t>(vobuStartTicks(tv, b) + 2 * tv.frameTicks);
    end = start + static_cast<uint32_t>(vobuFrames(tv, b) * tv.frameTicks);
  } else {
    const int s = mux.cellVobu / 2;
    encodeBcdTime(eltm, s / 3600, (s % 3600) / 60, s % 60, (mux.cellVobu & 1) ? kGopPictures : 0);
    start = static_cast<uint32_t>(kVobuTicks * b + kVobuStartPtmOffset);
    end = static_cast<uint32_t>(kVobuTicks * b + kVobuEndPtmOffset);
  }

  start += static_cast<uint32_t>(mux.startDelay);
  end += static_cast<uint32_t>(mux.startDelay);
  if (mux.exactNavTimes) {
    start -= static_cast<uint32_t>(tv.frameTicks);
    end -= static_cast<uint32_t>(tv.frameTicks);
  }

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
