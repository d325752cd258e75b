// Byte offsets of the pack layer and the NAV pack, named after MPEG-2
// systems syntax and libdvdread's nav_types.h (pci_gi_t, dsi_gi_t,
// vobu_sri_t), each record's size beside them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smx {

constexpr uint8_t kStartCodePrefix[3] = {0x00, 0x00, 0x01};
constexpr uint8_t kPackStartCode = 0xBA;
constexpr uint8_t kSystemHeaderStartCode = 0xBB;
constexpr uint8_t kPrivateStream1Id = 0xBD;  // AC-3 audio and subpictures, with a sub-stream byte
constexpr uint8_t kPaddingStreamId = 0xBE;
constexpr uint8_t kPrivateStream2Id = 0xBF;
constexpr uint8_t kVideoStreamId = 0xE0;  // video stream 0

// pack_header(): start code, SCR (6 bytes), program_mux_rate with its
// markers, pack_stuffing_length.
namespace pack_header {
constexpr std::size_t kScr = 4;
constexpr std::size_t kScrSize = 6;
constexpr std::size_t kProgramMuxRate = 10;
constexpr std::size_t kStuffingLength = 13;
constexpr std::size_t kSize = 14;
constexpr uint32_t kMuxRate = 25200;  // in units of 50 bytes per second: 10.08 Mbit/s
}  // namespace pack_header

// A PES packet: start code and stream id, PES_packet_length, then the
// optional header whose fields the flags announce.
namespace pes {
constexpr std::size_t kStreamId = 3;
constexpr std::size_t kPacketLength = 4;
constexpr std::size_t kLengthFieldEnd = 6;  // PES_packet_length counts the bytes after it
}  // namespace pes

// The NAV pack: pack header, system header, then the PCI and the DSI packets
// (private_stream_2, sub-stream 0 and 1).
namespace nav_pack {
constexpr std::size_t kSystemHeader = pack_header::kSize;
constexpr std::size_t kSystemHeaderSize = 24;
constexpr std::size_t kPciPacket = kSystemHeader + kSystemHeaderSize;  // 38
constexpr uint32_t kPciPacketLength = 980;
constexpr std::size_t kDsiPacket = kPciPacket + pes::kLengthFieldEnd + kPciPacketLength;  // 1024
constexpr uint32_t kDsiPacketLength = 1018;
constexpr std::size_t kSubStreamId = pes::kLengthFieldEnd;  // within each packet
constexpr uint8_t kPciSubStream = 0x00;
constexpr uint8_t kDsiSubStream = 0x01;
constexpr std::size_t kPci = kPciPacket + kSubStreamId + 1;  // 45: first byte of pci_t
constexpr std::size_t kDsi = kDsiPacket + kSubStreamId + 1;  // 1031: first byte of dsi_t
constexpr std::size_t kSize = 2048;
static_assert(kDsiPacket + pes::kLengthFieldEnd + kDsiPacketLength == kSize, "the DSI packet ends the pack");
}  // namespace nav_pack

namespace pci_gi {
constexpr std::size_t kNvPckLbn = 0;
constexpr std::size_t kVobuSPtm = 12;
constexpr std::size_t kVobuEPtm = 16;
constexpr std::size_t kEEltm = 24;
constexpr std::size_t kSize = 60;
}  // namespace pci_gi

namespace dsi_gi {
constexpr std::size_t kNvPckScr = 0;
constexpr std::size_t kNvPckLbn = 4;
constexpr std::size_t kVobuEa = 8;
constexpr std::size_t kVobu1stRefEa = 12;  // then vobu_2ndref_ea, vobu_3rdref_ea
constexpr int kReferenceEnds = 3;
constexpr std::size_t kVobuVobIdn = 24;
constexpr std::size_t kVobuCIdn = 27;
constexpr std::size_t kCEltm = 28;
constexpr std::size_t kSize = 32;
}  // namespace dsi_gi

// dsi_t: dsi_gi (32 bytes), sml_pbi (148), sml_agli (54), then vobu_sri,
// then synci (a_synca[8], sp_synca[32]).
constexpr std::size_t kDsiVobuSri = 234;
constexpr std::size_t kDsiSynci = 402;

// vobu_sri_t. The forward table lists the farthest step first, the backward
// table the nearest first.
namespace vobu_sri {
constexpr std::size_t kNextVideo = 0;
constexpr std::size_t kFwda = 4;
constexpr int kSteps = 19;
constexpr std::size_t kNextVobu = kFwda + 4 * kSteps;  // 80
constexpr std::size_t kPrevVobu = kNextVobu + 4;       // 84
constexpr std::size_t kBwda = kPrevVobu + 4;           // 88
constexpr std::size_t kPrevVideo = kBwda + 4 * kSteps;  // 164
constexpr std::size_t kSize = kPrevVideo + 4;           // 168
constexpr std::size_t forward(int step) { return kFwda + 4 * static_cast<std::size_t>(kSteps - 1 - step); }
constexpr std::size_t backward(int step) { return kBwda + 4 * static_cast<std::size_t>(step); }
}  // namespace vobu_sri

// NAV-pack offsets of the PCI, the DSI and the DSI's search pointers.
constexpr int kNavPciStart = static_cast<int>(nav_pack::kPci);                  // 45
constexpr int kNavDsiStart = static_cast<int>(nav_pack::kDsi);                  // 1031
constexpr int kNavVobuSri = static_cast<int>(nav_pack::kDsi + kDsiVobuSri);  // 1265
constexpr int kNavASynca = static_cast<int>(nav_pack::kDsi + kDsiSynci);     // 1433: a_synca[0]

}  // namespace smx
