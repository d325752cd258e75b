// DVD program-stream multiplexer: one VOBU of 2048-byte packs per group of
// pictures, a navigation pack first, then video packs; the running sector
// counters and the per-title tables the information files and the pointer
// pass read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dvd/audio_pack.h"
#include "dvd/nav_records.h"
#include "mpeg2/encoder.h"
#include "platform/byte_writer.h"
#include "platform/debug_log.h"
#include "platform/tv_system.h"

namespace smx {

constexpr int32_t kSectorSize = 2048;
constexpr std::size_t kPackBufferSize = 4194304;
constexpr int32_t kVobFileSectors = 524287;  // sectors of every VOB file but a title's last
constexpr int kMaxTitleVobus = 32768;
constexpr int kMaxTimeMapEntries = 16384;
constexpr int kCellSlots = 256;
constexpr int kMaxLayoutTitles = 99;  // title sets of a disc

// Paced packs (the player-safe disc). Every PTS, DTS and presentation time of
// a title lies this many 90 kHz ticks after the SCR it would have on the
// default disc: the largest picture the rate control allows (229,376 bytes,
// 114 packs with its headers) and the few packs sent with it take about
// 17,700 ticks at the mux rate, so each VOBU's I picture is in the decoder's
// buffer before its DTS.
constexpr int32_t kPacedStartDelay = 21600;  // 240 ms
// One pack at program_mux_rate 25200 (10.08 Mbit/s), in 27 MHz ticks:
// 2048 * 27e6 / 1.26e6 = 43885.7, rounded up so consecutive packs never overlap.
constexpr int64_t kPackTicks27 = 43886;
constexpr uint32_t kVideoBufferKiB = 232;  // P-STD_buffer_size of stream E0, scale 1024 bytes
constexpr int64_t kVideoBufferBytes = int64_t{kVideoBufferKiB} * 1024;
// Paced packs keep this much of the video buffer free at every instant, for
// players whose buffer accounting differs a little from the model's.
constexpr int64_t kVideoBufferHeadroom = kVideoBufferBytes / 20;  // 5 %
// The largest coded picture (headers included) of a paced title: it leaves
// the headroom, and room for the small pictures of the VOBU before it, which
// leave the buffer only just before it is due.
constexpr int32_t kPacedPictureBytesMax = static_cast<int32_t>(kVideoBufferBytes - kVideoBufferHeadroom - 8192);
constexpr int kMaxPendingPictures = 32;


struct PackBuffer {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[kPackBufferSize]()};
  int32_t fill = 0;      // bytes used; a whole number of packs after muxVobu
  bool overrun = false;  // a VOBU did not fit
  // Paced packs: the SCR of each pack of the VOBU being made, 27 MHz ticks.
  std::unique_ptr<int64_t[]> scr{new int64_t[kPackBufferSize / kSectorSize]()};
  // Zeroes the used bytes and sets the fill position back to 0.
  void clear();
};

struct MuxState {
  int32_t titleSector = 0;  // packs of the current title: sector of the next pack
  int32_t fileSector = 0;   // packs in the current VOB file
  int32_t jobSector = 0;    // packs of the whole job
  int32_t vobId = 1;
  int32_t cellId = 0;       // cells begun in the title; id of the current cell
  int32_t cellVobu = 0;     // index of the current VOBU within its cell
  TvSystem tv = kNtscSystem;  // the frame rate of every time the VOBUs carry
  // Paced packs (player-safe): each pack's SCR is chosen by the decoder's
  // buffer model (see muxVobu), and every time stamp carries startDelay.
  bool pacedPacks = false;
  int32_t startDelay = 0;  // 90 kHz ticks added to every PTS, DTS and VOBU_S/E_PTM
  // VOBU_S_PTM and VOBU_E_PTM are the first picture's presentation time and
  // the end of the last one's (the player-safe disc); else one frame later,
  // as the default disc has always written them.
  bool exactNavTimes = false;
  // Paced packs: the pictures of earlier VOBUs of the title still waiting in
  // the video buffer when the next VOBU begins (DTS in 27 MHz ticks).
  // Paced packs: the earliest SCR of the next VOBU's first pack, in 27 MHz
  // ticks, when packs put into the VOBU before (a menu page's subpicture)
  // made it run past its window; 0: its window's start. Used once.
  int64_t scrNotBefore27 = 0;
  int pendingPictures = 0;
  int64_t pendingDts[kMaxPendingPictures] = {};
  int32_t pendingBytes[kMaxPendingPictures] = {};

  // Packing state of the VOBU being assembled.
  int32_t esPosition = 0;
  int32_t esLength = 0;
  int pictureIndex = 0;
  int32_t vobuStartSector = 0;
  int referenceCount = 0;
  int lastPictureKind = -1;  // PacketKind of the last packet that began a picture; -1 none
  int32_t navOffset = 0;     // where the VOBU's NAV pack lies in the PackBuffer
};

struct CellLayout {
  int32_t start = 0;          // sector of the cell's first NAV pack
  int32_t lastVobuStart = 0;
  int32_t lastSector = 0;
  int64_t frames = 0;         // frames of the cell's VOBUs
  uint8_t bcdTime[4] = {};    // frames as a BCD time (computeTitleTimes)
  bool firstCell = false;     // else a continuation cell
  bool programStart = false;
};

struct TitleInfo {
  int32_t cellCount = 0;
  int32_t vobsSize = 0;    // sectors
  int32_t ifoSectors = 0;  // size of the title set's information file
  uint8_t bcdTime[4] = {};
  CellLayout cells[kCellSlots];  // from 1; cells[cellCount + 1].start = vobsSize
};

struct TitleLayout {
  TvSystem tv = kNtscSystem;  // the frame rate of the times of every table
  std::string menuLanguage = "ja";  // ISO 639-1 code of the menu tables' language unit
  // Sectors of every VOB file of a title but its last. One value for the
  // writer and the pointer pass; tests lower it to split small titles.
  int32_t vobFileSectors = kVobFileSectors;
  std::unique_ptr<TitleInfo[]> titles{new TitleInfo[kMaxLayoutTitles]};
  // VOBUs of the title being produced.
  std::unique_ptr<int32_t[]> vobuStart{new int32_t[kMaxTitleVobus]()};
  std::unique_ptr<int32_t[]> vobuFile{new int32_t[kMaxTitleVobus]()};
  std::unique_ptr<int32_t[]> vobuCell{new int32_t[kMaxTitleVobus]()};
  int32_t vobuCount = 0;
  // Time map of the title being produced: a VOBU start sector per entry, bit
  // 31 set on all but the first.
  std::unique_ptr<uint32_t[]> timeMap{new uint32_t[kMaxTimeMapEntries]()};
  int32_t timeMapCount = 0;
  int32_t vobusSinceEntry = 0;
};

// Points at which the production loop updates the counters and tables.
void startJob(MuxState& mux);
void startTitle(MuxState& mux, TitleLayout& layout, int title);
void startCell(MuxState& mux, TitleLayout& layout, int title);  // a new picture
void continueCell(MuxState& mux);                                // a further VOBU of it
// Records VOBU v = vobuCount before muxVobu; returns its start sector.
int32_t beforeVobu(MuxState& mux, TitleLayout& layout, int32_t vobFileNumber);
void afterVobu(MuxState& mux, TitleLayout& layout, int title, int32_t vobuStartSector);
void endTitle(const MuxState& mux, TitleLayout& layout, int title);

enum MuxResult : int {
  kMuxDone = 0,
  kMuxPackOverrun = 1,    // the packs did not fit the PackBuffer (pack.overrun)
  kMuxAudioNotFit = 2,    // the audio frames do not fit their packs
  kMuxSubpictureNotFit = 3,  // the subpicture's packs do not fit the PackBuffer
};

// Multiplexes the group of pictures in es as VOBU b of its title into pack,
// with the AC-3 frames of audio (none when null): the NAV pack, the first
// video pack, then the audio packs spread among the video packs in step with
// the video bytes. With mux.pacedPacks the packs go out at the mux rate in
// the order the decoder's buffers take them (see mux.cpp), with padding
// packs where the group is below the encoder's least bits. A subpicture,
// when given, is an SPU shown from the VOBU's first picture on (sub-stream
// 0x20): its packs follow the NAV pack, before the first video pack.
MuxResult muxVobu(int32_t b, const EsBuffer& es, MuxState& mux, PackBuffer& pack, DebugLog* log,
                  const VobuAudio* audio = nullptr, const std::vector<uint8_t>* subpicture = nullptr);
// An SPU as private_stream_1 packs of the sub-stream, the first packet with
// the PTS pts, at out (room bytes, zeroed), their SCRs left for the caller;
// count says how many. False when they do not fit.
bool writeSpuPacks(const std::vector<uint8_t>& spu, uint8_t subStream, uint32_t pts, uint8_t* out, std::size_t room,
                   int& count);
// A pack header at p, its SCR left for stampScr.
void writePackHeader(uint8_t* p);
// A PTS or DTS with its 4-bit prefix ('0010' a PTS alone, '0011' a PTS with
// a DTS, '0001' the DTS), 5 bytes at the writer's position.
void writeTimeStamp(ByteWriter& w, uint32_t prefix, uint32_t value);
// Writes the SCR of the n packs from byte offset first for VOBU b.
void stampScr(PackBuffer& pack, int32_t first, int32_t n, int32_t b, const TvSystem& tv);
// The system_clock_reference of the pack at byte offset at: base in 90 kHz
// ticks (33 bits), extension in 27 MHz ticks (0..299).
void writeScr(PackBuffer& pack, int32_t at, uint64_t base, uint32_t ext);
// Reads the 32 low bits of a pack header's SCR base.
uint32_t readScrBase(const uint8_t* pack);

// What a video packet begins: a picture of each coding type, or none.
enum PacketKind : int { kPacketI = 0, kPacketP = 1, kPacketB = 2, kPacketNoPicture = 3, kPacketKinds = 4 };

// NAV packets.
// A count of frames as a BCD time at the TV system's frame rate.
void encodeBcdFrames(uint8_t out[4], int64_t frames, const TvSystem& tv);
void writeNavPacket(uint8_t* nav, int32_t b, const MuxState& mux);
void noteReferenceEnd(uint8_t* nav, MuxState& mux, PacketKind kind);

}  // namespace smx
