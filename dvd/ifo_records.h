// Byte offsets of the information-file records this program writes, named
// after the fields of libdvdread's ifo_types.h (vtsi_mat_t, pgc_t, ...), each
// record's size beside them. Offsets are from the start of their record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/display_ratio.h"
#include "platform/tv_system.h"

namespace smx {

// Header of both information files.
namespace vtsi_mat {
constexpr std::size_t kVtsIdentifier = 0;  // kVtsIdentifierText
constexpr char kVtsIdentifierText[] = "DVDVIDEO-VTS";
constexpr std::size_t kIdentifierSize = sizeof kVtsIdentifierText - 1;  // no terminator stored
constexpr std::size_t kVtsLastSector = 12;
constexpr std::size_t kVtsiLastSector = 28;
constexpr std::size_t kSpecificationVersion = 33;
constexpr std::size_t kVtsiLastByte = 128;
constexpr std::size_t kVtsmVobs = 192;
constexpr std::size_t kVtsttVobs = 196;
constexpr std::size_t kVtsPttSrpt = 200;
constexpr std::size_t kVtsPgcit = 204;
constexpr std::size_t kVtsmPgciUt = 208;
constexpr std::size_t kVtsTmapt = 212;
constexpr std::size_t kVtsmCAdt = 216;
constexpr std::size_t kVtsmVobuAdmap = 220;
constexpr std::size_t kVtsCAdt = 224;
constexpr std::size_t kVtsVobuAdmap = 228;
constexpr std::size_t kVtsmVideoAttr = 256;
constexpr std::size_t kNrOfVtsmAudioStreams = 258;  // 2 bytes
constexpr std::size_t kVtsmAudioAttr = 260;
constexpr std::size_t kNrOfVtsmSubpStreams = 341;
constexpr std::size_t kVtsVideoAttr = 512;
constexpr std::size_t kNrOfVtsAudioStreams = 515;
constexpr std::size_t kVtsAudioAttr = 516;
constexpr std::size_t kNrOfVtsSubpStreams = 597;
constexpr std::size_t kVtsSubpAttr = 598;  // 32 entries of 6 bytes (subp_attr)
// The attributes the video manager copies into its VTS_ATRT record.
constexpr std::size_t kAttributesStart = kVtsmVideoAttr;
constexpr std::size_t kAttributesSize = 768;
constexpr uint32_t kSize = 2048;  // one sector; vtsi_last_byte is kSize - 1
}  // namespace vtsi_mat

namespace vmgi_mat {
constexpr std::size_t kVmgIdentifier = 0;  // kVmgIdentifierText
constexpr char kVmgIdentifierText[] = "DVDVIDEO-VMG";
constexpr std::size_t kIdentifierSize = sizeof kVmgIdentifierText - 1;
constexpr std::size_t kVmgLastSector = 12;
constexpr std::size_t kVmgiLastSector = 28;
constexpr std::size_t kSpecificationVersion = 33;
constexpr std::size_t kVmgCategory = 34;
constexpr std::size_t kVmgNrOfVolumes = 38;
constexpr std::size_t kVmgThisVolumeNr = 40;
constexpr std::size_t kDiscSide = 42;
constexpr std::size_t kVmgNrOfTitleSets = 62;
constexpr std::size_t kProviderIdentifier = 64;
constexpr std::size_t kProviderIdentifierSize = 16;
constexpr std::size_t kVmgiLastByte = 128;
constexpr std::size_t kFirstPlayPgc = 132;
constexpr std::size_t kVmgmVobs = 192;
constexpr std::size_t kTtSrpt = 196;
constexpr std::size_t kVmgmPgciUt = 200;
constexpr std::size_t kVtsAtrt = 208;
constexpr std::size_t kVmgmCAdt = 216;
constexpr std::size_t kVmgmVobuAdmap = 220;
constexpr std::size_t kVmgmVideoAttr = 256;
constexpr std::size_t kNrOfVmgmAudioStreams = 259;
constexpr std::size_t kVmgmAudioAttr = 260;
constexpr std::size_t kNrOfVmgmSubpStreams = 341;
constexpr uint32_t kSize = 1024;  // the first-play PGC follows; vmgi_last_byte covers it
}  // namespace vmgi_mat

// video_attr_t and audio_attr_t values.
constexpr uint8_t kVideoAttrNtsc4x3 = 0x43;   // MPEG-2, 525/60, 4:3
constexpr uint8_t kVideoAttrNtsc16x9 = 0x4E;  // MPEG-2, 525/60, 16:9, letterbox allowed
constexpr int kVideoFormatShift = 4;           // video_format: 00 525/60, 01 625/50
// The first byte of a video attribute record: MPEG-2, the TV system, the
// aspect; 720 pixels wide at either height.
inline uint8_t videoAttributes(int32_t aspectCode, const TvSystem& tv) {
  const uint8_t a = aspectCode == kAspect4x3 ? kVideoAttrNtsc4x3 : kVideoAttrNtsc16x9;
  return static_cast<uint8_t>(a | tv.videoFormat << kVideoFormatShift);
}
// Second byte of audio_attr_t: DRC, 48 kHz, two channels (the first byte, 0,
// says AC-3).
constexpr std::size_t kAudioAttrChannels = 1;
constexpr uint8_t kAudioAc3Stereo48k = 0xC1;
constexpr uint8_t kSpecificationVersion10 = 0x10;
constexpr uint8_t kSpecificationVersion11 = 0x11;

// The header shared by the search pointer tables (vts_ptt_srpt_t, pgcit_t,
// vts_tmapt_t, c_adt_t, tt_srpt_t, vts_atrt_t, pgci_ut_t): a count, then the
// table's last byte.
namespace table_header {
constexpr std::size_t kCount = 0;     // nr_of_srpts, nr_of_pgci_srp, nr_of_vobs, ...
constexpr std::size_t kLastByte = 4;  // last_byte: size - 1
constexpr std::size_t kSize = 8;
}  // namespace table_header

namespace ptt_info {
constexpr std::size_t kPgcn = 0;
constexpr std::size_t kPgn = 2;
constexpr std::size_t kSize = 4;
}  // namespace ptt_info

// VTS_PTT_SRPT of one title: the header and one offset to its chapters.
constexpr std::size_t kPttSrptOffsets = table_header::kSize;
constexpr uint32_t kPttSrptChapters = kPttSrptOffsets + 4;  // where ptt_info entries begin

// pgci_srp_t: one entry of a PGC table.
namespace pgci_srp {
constexpr std::size_t kEntryId = 0;  // entry_id: 0x80 an entry PGC, + the title number
constexpr uint8_t kEntryPgc = 0x80;
constexpr std::size_t kPgcStartByte = 4;
constexpr std::size_t kSize = 8;
}  // namespace pgci_srp

namespace pgc {
constexpr std::size_t kNrOfPrograms = 2;
constexpr std::size_t kNrOfCells = 3;
constexpr std::size_t kPlaybackTime = 4;
constexpr std::size_t kPlaybackTimeFrames = kPlaybackTime + 3;  // frame rate flag and BCD frames
constexpr std::size_t kProhibitedOps = 8;
constexpr std::size_t kAudioControl = 12;
constexpr std::size_t kSubpControl = 28;  // 32 entries of 4 bytes
constexpr uint32_t kSubpStream0Available = 0x80000000u;  // stream 0 for every display type
constexpr uint32_t kSubpLetterboxStream1 = 0x00000100u;  // ... but stream 1 for letterbox (bits 12..8)
constexpr std::size_t kPalette = 164;  // 16 entries of 0, Y, Cr, Cb
constexpr int kPaletteEntries = 16;
constexpr std::size_t kCommandTblOffset = 228;
constexpr std::size_t kProgramMapOffset = 230;
constexpr std::size_t kCellPlaybackOffset = 232;
constexpr std::size_t kCellPositionOffset = 234;
constexpr uint32_t kSize = 236;  // the command table follows at once
constexpr uint8_t kAudioStreamAvailable = 0x80;
}  // namespace pgc

// subp_attr_t: coding mode and language type, a zero byte, the language
// code, a zero byte, the code extension.
namespace subp_attr {
constexpr std::size_t kLanguageType = 0;  // low 2 bits; coding mode 0 (run-length) above
constexpr uint8_t kLanguageCodeGiven = 1;
constexpr std::size_t kLanguageCode = 2;
constexpr std::size_t kCodeExtension = 5;
constexpr uint8_t kNormalCaptions = 1;
}  // namespace subp_attr

namespace pgc_command_tbl {
constexpr std::size_t kNrOfPre = 0;
constexpr std::size_t kNrOfPost = 2;
constexpr std::size_t kNrOfCell = 4;
constexpr std::size_t kLastByte = 6;
constexpr uint32_t kSize = 8;  // the commands follow
}  // namespace pgc_command_tbl
constexpr std::size_t kCommandSize = 8;

namespace cell_playback {
constexpr std::size_t kBlockFlags = 0;  // block mode and type, seamless and interleaving flags
constexpr std::size_t kStillTime = 2;   // seconds, 0xFF: until the user goes on
constexpr uint8_t kStillForever = 0xFF;
constexpr std::size_t kPlaybackTime = 4;
constexpr std::size_t kFirstSector = 8;
constexpr std::size_t kLastVobuStartSector = 16;
constexpr std::size_t kLastSector = 20;
constexpr std::size_t kSize = 24;
constexpr uint8_t kStcDiscontinuity = 0x02;  // a picture's first cell: the clock starts again
constexpr uint8_t kSeamlessPlay = 0x08;      // a further cell of the same picture
}  // namespace cell_playback

namespace cell_position {
constexpr std::size_t kVobIdNr = 0;
constexpr std::size_t kCellNr = 3;
constexpr std::size_t kSize = 4;
}  // namespace cell_position

namespace vts_tmap {
constexpr std::size_t kTmu = 0;  // time unit in seconds
constexpr std::size_t kNrOfEntries = 2;
constexpr std::size_t kMapEnt = 4;
constexpr uint8_t kTimeUnitSeconds = 3;
}  // namespace vts_tmap
// VTS_TMAPTI of one title: the header, one offset, then the one map.
constexpr std::size_t kTmaptOffsets = table_header::kSize;
constexpr uint32_t kTmaptMap = kTmaptOffsets + 4;

namespace cell_adr {
constexpr std::size_t kVobId = 0;
constexpr std::size_t kCellId = 2;
constexpr std::size_t kStartSector = 4;
constexpr std::size_t kLastSector = 8;
constexpr std::size_t kSize = 12;
}  // namespace cell_adr

// vobu_admap_t: its last byte, then a start sector per VOBU.
namespace vobu_admap {
constexpr std::size_t kLastByte = 0;
constexpr std::size_t kSize = 4;
}  // namespace vobu_admap

namespace title_info {
constexpr std::size_t kPbTy = 0;
constexpr std::size_t kNrOfAngles = 1;
constexpr std::size_t kNrOfPtts = 2;
constexpr std::size_t kTitleSetNr = 6;
constexpr std::size_t kVtsTtn = 7;
constexpr std::size_t kTitleSetSector = 8;
constexpr std::size_t kSize = 12;
// One sequential PGC; jump, link and call commands; chapter search and time
// play allowed.
constexpr uint8_t kPlaybackType = 0x14;
}  // namespace title_info

// pgci_lu_t: a language unit of the menu PGC table (pgci_ut_t).
namespace pgci_lu {
constexpr std::size_t kLangCode = 0;
constexpr std::size_t kExists = 3;  // the menus of the unit: 0x80 title (VMGM) or root (VTSM)
constexpr std::size_t kLangStartByte = 4;
constexpr std::size_t kSize = 8;
}  // namespace pgci_lu

// vts_attributes_t: its last byte, then the copied title set attributes.
namespace vts_attributes {
constexpr std::size_t kLastByte = 0;
constexpr std::size_t kVtsmVobsAttr = 8;
constexpr uint32_t kSize = 8 + vtsi_mat::kAttributesSize;
}  // namespace vts_attributes

}  // namespace smx
