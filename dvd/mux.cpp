// Pack and PES layer.
//
// Pack header (14 bytes): 00 00 01 BA, SCR (6 bytes), program_mux_rate 25200
// with markers (01 89 C3), F8. The NAV pack adds the 24-byte system header and
// the PCI and DSI packets; a video pack carries one PES packet of stream E0
// of at most 2028 bytes after its length field, then padding.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "dvd/clock_fields.h"
#include "dvd/ifo_records.h"
#include "dvd/mux.h"
#include "dvd/spu.h"
#include "mpeg2/coded_group.h"
#include "platform/byte_writer.h"

namespace smx {

void PackBuffer::clear() {
  std::memset(bytes.get(), 0, static_cast<std::size_t>(fill));
  fill = 0;
  overrun = false;
}

namespace {
// A time map entry every kTimeUnitSeconds seconds: six half-second VOBUs.
constexpr int32_t kVobusPerTimeMapEntry = 2 * vts_tmap::kTimeUnitSeconds;
// map_ent_t: bit 31 marks an entry not continuous with the one before it.
constexpr uint32_t kTimeMapDiscontinuity = 0x80000000u;
}  // namespace

void startJob(MuxState& mux) {
  mux = MuxState{};
}

void startTitle(MuxState& mux, TitleLayout& layout, int title) {
  mux.titleSector = 0;
  mux.fileSector = 0;
  mux.vobId = 1;
  mux.cellId = 0;
  mux.cellVobu = 0;
  mux.pendingPictures = 0;  // a title's clock starts again at 0
  layout.vobuCount = 0;
  layout.titles[title].cellCount = 0;
  layout.titles[title].vobsSize = 0;
  layout.timeMapCount = 0;
  layout.vobusSinceEntry = 0;
}

void startCell(MuxState& mux, TitleLayout& layout, int title) {
  TitleInfo& t = layout.titles[title];
  ++mux.cellId;
  const int c = ++t.cellCount;
  CellLayout& cell = t.cells[c];
  cell = CellLayout{};
  cell.start = mux.titleSector;
  cell.programStart = true;
  cell.firstCell = mux.titleSector == 0;
  mux.cellVobu = 0;
}

void continueCell(MuxState& mux) { ++mux.cellVobu; }

int32_t beforeVobu(MuxState& mux, TitleLayout& layout, int32_t vobFileNumber) {
  const int32_t v = layout.vobuCount;
  layout.vobuStart[v] = mux.titleSector;
  layout.vobuFile[v] = vobFileNumber;
  layout.vobuCell[v] = mux.cellId;
  if ((layout.vobusSinceEntry >= kVobusPerTimeMapEntry || mux.titleSector == 0) &&
      layout.timeMapCount < kMaxTimeMapEntries) {
    uint32_t entry = static_cast<uint32_t>(mux.titleSector);
    if (layout.timeMapCount > 0) entry |= kTimeMapDiscontinuity;
    layout.timeMap[layout.timeMapCount++] = entry;
    if (mux.titleSector != 0) layout.vobusSinceEntry -= kVobusPerTimeMapEntry;
  }
  return mux.titleSector;
}

void afterVobu(MuxState& mux, TitleLayout& layout, int title, int32_t vobuStartSector) {
  TitleInfo& t = layout.titles[title];
  CellLayout& cell = t.cells[t.cellCount];
  ++layout.vobusSinceEntry;
  cell.frames += vobuFrames(mux.tv, layout.vobuCount);
  ++layout.vobuCount;
  cell.lastVobuStart = vobuStartSector;
  cell.lastSector = mux.titleSector - 1;
  t.vobsSize = mux.titleSector;
}

void endTitle(const MuxState& mux, TitleLayout& layout, int title) {
  TitleInfo& t = layout.titles[title];
  t.cells[t.cellCount + 1].start = mux.titleSector;
}

void writePackHeader(uint8_t* p) {
  ByteWriter w(p, pack_header::kSize);
  w.putBytes(kStartCodePrefix, sizeof kStartCodePrefix);
  w.put8(kPackStartCode);
  w.fill(0, pack_header::kScrSize);  // system_clock_reference, written by stampScr
  BitWriter bits(p, pack_header::kSize, pack_header::kProgramMuxRate);
  bits.put(pack_header::kMuxRate, 22);  // program_mux_rate
  bits.put(3, 2);                       // marker_bit, marker_bit
  bits.put(0x1F, 5);                    // reserved, all ones
  bits.put(0, 3);                       // pack_stuffing_length
  bits.flush();
}

// PTS or DTS: 4-bit prefix and the 33-bit clock.
void writeTimeStamp(ByteWriter& w, uint32_t prefix, uint32_t value) {
  uint8_t* p = w.span(w.position(), 5);
  if (!p) return;
  BitWriter bits(p, 5);
  bits.put(prefix, 4);
  putClock33(bits, value);  // bit 32 is always zero
  bits.flush();
  w.seek(w.position() + 5);
}

namespace {

constexpr int kMaxPesLength = 2028;  // PES_packet_length of a full video packet
static_assert(pack_header::kSize + pes::kLengthFieldEnd + kMaxPesLength == kSectorSize, "a full packet fills its pack");
// Header bytes after PES_packet_length, before stuffing, by PacketKind: the
// flags and header length (3), PTS and DTS (10) and for the I picture the
// P-STD buffer extension (3); PTS alone for a B picture; none without a
// picture start.
constexpr int kPesHeaderSize[kPacketKinds] = {16, 13, 8, 3};
// A picture is shown one frame period after the VOBU's start for each
// picture before it in display order: a B picture as it is decoded, I and P
// pictures three frame periods later, once the two B pictures before them
// in display order are; the last P picture of a 13-picture PAL group, with
// no B pictures after it, one period later.
// A packet that would end within this many bytes after the next picture's
// start ends at that start instead, with as many stuffing bytes.
constexpr int32_t kMaxStuffing = 7;
// A packet is cut short at the next picture's start only while the packs so
// far (k + 1 of 2048 bytes) are within 8334 bytes for each picture begun.
constexpr int32_t kCutBytesPerPicture = 8334;

// system_header(): the bounds of the whole stream, then one entry per
// stream class it carries.
namespace system_header {
constexpr uint32_t kHeaderLength = nav_pack::kSystemHeaderSize - pes::kLengthFieldEnd;  // 18
constexpr uint32_t kRateBound = pack_header::kMuxRate;
constexpr uint32_t kAudioBound = 0;
constexpr uint32_t kVideoBound = 1;
constexpr uint8_t kAllVideoStreams = 0xB9;
constexpr uint8_t kAllAudioStreams = 0xB8;
// P-STD_buffer_size_bound of each stream class: scale 1 counts 1024 bytes,
// scale 0 128 bytes.
struct StreamBound {
  uint8_t streamId;
  uint32_t scale;
  uint32_t sizeBound;
};
constexpr StreamBound kStreamBounds[] = {
    {kAllVideoStreams, 1, kVideoBufferKiB},  // 232 x 1024 bytes
    {kAllAudioStreams, 0, 32},   // 32 x 128 bytes
    {kPrivateStream1Id, 1, 58},  // 58 x 1024 bytes: AC-3 audio
    {kPrivateStream2Id, 1, 2},   // 2 x 1024 bytes: the NAV packets
};
}  // namespace system_header

void writeSystemHeader(uint8_t* p) {
  using namespace system_header;
  BitWriter bits(p, nav_pack::kSystemHeaderSize);
  for (const uint8_t b : kStartCodePrefix) bits.put(b, 8);
  bits.put(kSystemHeaderStartCode, 8);
  bits.put(kHeaderLength, 16);
  bits.putBit(true);  // marker_bit
  bits.put(kRateBound, 22);
  bits.putBit(true);  // marker_bit
  bits.put(kAudioBound, 6);
  bits.putBit(false);  // fixed_flag
  bits.putBit(false);  // CSPS_flag
  bits.putBit(true);   // system_audio_lock_flag
  bits.putBit(true);   // system_video_lock_flag
  bits.putBit(true);   // marker_bit
  bits.put(kVideoBound, 5);
  bits.putBit(false);  // packet_rate_restriction_flag
  bits.put(0x7F, 7);   // reserved_bits, all ones
  for (const StreamBound& s : kStreamBounds) {
    bits.put(s.streamId, 8);
    bits.put(3, 2);  // '11'
    bits.put(s.scale, 1);
    bits.put(s.sizeBound, 13);
  }
  bits.flush();
}

// The flag bytes of a video PES header and the fields they announce.
namespace pes_flags {
constexpr uint32_t kOriginal = 0x81;         // '10', original_or_copy 1
constexpr uint32_t kPtsDtsExtension = 0xC1;  // PTS and DTS, PES extension
constexpr uint32_t kPtsDts = 0xC0;
constexpr uint32_t kPtsOnly = 0x80;
constexpr uint32_t kNoTimeStamps = 0x00;
constexpr int kFlagBytes = 3;  // the two flag bytes and PES_header_data_length
// The 4-bit prefixes of the time stamps.
constexpr uint32_t kPtsBeforeDts = 0x3;
constexpr uint32_t kDtsPrefix = 0x1;
constexpr uint32_t kPtsAlone = 0x2;
// PES extension: P-STD_buffer_flag 1 and reserved bits, then '01',
// P-STD_buffer_scale 1 and P-STD_buffer_size 232 (the system header's bound).
constexpr uint32_t kPStdBufferFlag = 0x1E;
constexpr uint32_t kPStdBuffer = 0x4000 | 0x2000 | kVideoBufferKiB;
}  // namespace pes_flags

// The kind of the group's picture `index`, read from its picture header: a
// still's groups and the groups of a moving stretch (coded elsewhere, in an
// order of its own) alike.
PacketKind kindOfPicture(const EsBuffer& es, int index) {
  const int type = pictureCodingTypeAt(es.data(), es.pictureStart[index]);
  return type == kPictureI ? kPacketI : (type == kPictureP ? kPacketP : kPacketB);
}

// One video pack: the pack header, then a PES packet of the stream with the
// time stamps of the picture that starts in it, and padding to the pack's end.
struct VideoPacket {
  PacketKind kind;
  int32_t dts;
  int32_t pts;
  int headerSize;    // kPesHeaderSize[kind]
  int32_t stuffing;  // bytes
  const uint8_t* payload;
  int32_t payloadSize;
};

// Returns false when the pack would not hold it (nothing past it is written).
bool writeVideoPack(uint8_t* p, const VideoPacket& v, DebugLog* log) {
  const PacketKind kind = v.kind;
  const int32_t dts = v.dts;
  const int h = v.headerSize;
  const int32_t stuffing = v.stuffing;
  const int32_t payload = v.payloadSize;
  const int32_t pesLength = h + stuffing + payload;
  writePackHeader(p);
  ByteWriter w(p, kSectorSize);
  w.seek(pack_header::kSize);
  w.putBytes(kStartCodePrefix, sizeof kStartCodePrefix);
  w.put8(kVideoStreamId);
  w.putBe16(static_cast<uint32_t>(pesLength));
  w.put8(pes_flags::kOriginal);
  const uint32_t pts = static_cast<uint32_t>(v.pts);
  const uint32_t headerLength = static_cast<uint32_t>(h - pes_flags::kFlagBytes + stuffing);  // PES_header_data_length
  switch (kind) {
    case kPacketI:
      w.put8(pes_flags::kPtsDtsExtension);
      w.put8(headerLength);
      writeTimeStamp(w, pes_flags::kPtsBeforeDts, pts);
      writeTimeStamp(w, pes_flags::kDtsPrefix, static_cast<uint32_t>(dts));
      w.put8(pes_flags::kPStdBufferFlag);
      w.putBe16(pes_flags::kPStdBuffer);
      break;
    case kPacketP:
      w.put8(pes_flags::kPtsDts);
      w.put8(headerLength);
      writeTimeStamp(w, pes_flags::kPtsBeforeDts, pts);
      writeTimeStamp(w, pes_flags::kDtsPrefix, static_cast<uint32_t>(dts));
      break;
    case kPacketB:
      w.put8(pes_flags::kPtsOnly);
      w.put8(headerLength);
      writeTimeStamp(w, pes_flags::kPtsAlone, pts);
      break;
    default:
      w.put8(pes_flags::kNoTimeStamps);
      w.put8(static_cast<uint32_t>(stuffing));
      break;
  }
  w.fill(0xFF, static_cast<std::size_t>(stuffing));
  w.putBytes(v.payload, static_cast<std::size_t>(payload));

  const int32_t gap = kMaxPesLength - pesLength;
  if (gap > static_cast<int32_t>(pes::kLengthFieldEnd)) {
    const uint32_t padding = static_cast<uint32_t>(gap) - pes::kLengthFieldEnd;
    w.putBytes(kStartCodePrefix, sizeof kStartCodePrefix);
    w.put8(kPaddingStreamId);
    w.putBe16(padding);
    w.fill(0xFF, padding);
  } else if (gap > 0 && log) {
    log->print("不整合発生：FillSize=%d\n", gap);
  }
  return !w.overflow();
}

}  // namespace

namespace {
constexpr uint32_t kSpuPtsOnly = 0x2;  // '0010'
// Flags, header length and the PTS of an SPU's first packet; flags and
// header length of the others.
constexpr int kSpuFirstHeader = 3 + 5;
constexpr int kSpuFurtherHeader = 3;
constexpr int kMaxSpuHeaderStuffing = 6;  // a smaller gap than a padding packet needs
}  // namespace

bool writeSpuPacks(const std::vector<uint8_t>& spu, uint8_t subStream, uint32_t pts, uint8_t* out, std::size_t room,
                   int& count) {
  count = 0;
  std::size_t done = 0;
  while (done < spu.size()) {
    if (static_cast<std::size_t>(count + 1) * kSectorSize > room) return false;
    uint8_t* p = out + static_cast<std::size_t>(count) * kSectorSize;
    writePackHeader(p);
    const bool first = done == 0;
    const int header = first ? kSpuFirstHeader : kSpuFurtherHeader;
    const int space =
        kSectorSize - static_cast<int>(pack_header::kSize + pes::kLengthFieldEnd) - header - 1;  // - sub-stream id
    std::size_t payload = spu.size() - done;
    if (payload > static_cast<std::size_t>(space)) payload = static_cast<std::size_t>(space);
    int gap = space - static_cast<int>(payload);
    const int stuffing = gap > 0 && gap <= kMaxSpuHeaderStuffing ? gap : 0;
    if (stuffing) gap = 0;
    ByteWriter w(p + pack_header::kSize, kSectorSize - pack_header::kSize);
    w.putBytes(kStartCodePrefix, sizeof kStartCodePrefix);
    w.put8(kPrivateStream1Id);
    w.putBe16(static_cast<uint32_t>(header + stuffing + 1 + static_cast<int>(payload)));  // PES_packet_length
    w.put8(0x81);                                                                         // '10', original_or_copy
    w.put8(first ? 0x80 : 0x00);                                                          // PTS_DTS_flags
    w.put8(static_cast<uint32_t>(header - 3 + stuffing));                                 // PES_header_data_length
    if (first) writeTimeStamp(w, kSpuPtsOnly, pts);
    w.fill(0xFF, static_cast<std::size_t>(stuffing));
    w.put8(subStream);
    w.putBytes(spu.data() + done, payload);
    if (gap > 0) {
      w.putBytes(kStartCodePrefix, sizeof kStartCodePrefix);
      w.put8(kPaddingStreamId);
      w.putBe16(static_cast<uint32_t>(gap) - pes::kLengthFieldEnd);
      w.fill(0xFF, static_cast<std::size_t>(gap) - pes::kLengthFieldEnd);
    }
    if (w.overflow()) return false;
    done += payload;
    ++count;
  }
  return true;
}

uint32_t readScrBase(const uint8_t* p) {
  BitReader bits(p, pack_header::kSize, pack_header::kScr);
  bits.skip(2);  // '01'
  return static_cast<uint32_t>(getClock33(bits));
}

void writeScr(PackBuffer& pack, int32_t at, uint64_t base, uint32_t ext) {
  BitWriter bits(pack.bytes.get(), kPackBufferSize, static_cast<std::size_t>(at) + pack_header::kScr);
  bits.put(1, 2);  // '01'
  putClock33(bits, base);
  bits.put(ext, 9);
  bits.putBit(true);
  bits.flush();
}

void stampScr(PackBuffer& pack, int32_t first, int32_t n, int32_t b, const TvSystem& tv) {
  const double start = static_cast<double>(vobuStartTicks(tv, b));
  const double length = static_cast<double>(vobuFrames(tv, b) * tv.frameTicks);
  for (int32_t i = 0; i < n; ++i) {
    // The packs of a VOBU share its time evenly; the base counts 90 kHz
    // ticks, the extension 27 MHz ones (300 to a tick). VOBUs all of one
    // length keep the expression their times always had, the VOBU's length
    // times its index and the pack's share: it rounds differently from the
    // start plus the share of the length.
    const double t = evenVobus(tv)
                         ? length * (static_cast<double>(b) + static_cast<double>(i) / static_cast<double>(n))
                         : start + length * (static_cast<double>(i) / static_cast<double>(n));
    const double whole = std::floor(t);
    const uint64_t base = static_cast<uint64_t>(whole) & kClock33Mask;
    const uint32_t ext = static_cast<uint32_t>(std::floor((t - whole) * static_cast<double>(kSystemClockPerTick)));
    writeScr(pack, first + i * kSectorSize, base, ext);
  }
}

namespace {

// The next video packet of a VOBU, by the packing rule below, before it is
// written: its kind, time stamps, header, stuffing and payload.
struct VideoPlan {
  PacketKind kind;
  int pictureIndexAfter;  // the picture index once the packet is made
  int32_t dts, pts;
  int headerSize;
  int32_t stuffing;
  int32_t payload;
};

// Packing rule. Each packet carries the stream from where the last one
// ended. A packet that a picture starts in carries that picture's time
// stamps, so where a picture start would fall too far into a packet for its
// header, it goes to the next packet; one that would land in the last few
// bytes makes this packet end at it (stuffing), so every picture start is
// stamped. A packet ends early at the next picture start only while the
// VOBU is within its byte budget per picture; then each small P and B
// picture of a still begins its own pack, and the sizes stay within the
// VOBU's buffer. k counts the VOBU's video packs so far.
VideoPlan planVideoPacket(const EsBuffer& es, const MuxState& mux, int pictures, int32_t k, int32_t b,
                          const TvSystem& tv) {
  const int32_t* start = es.pictureStart;
  const int32_t r = mux.esPosition;
  int e = mux.pictureIndex;
  while (e < pictures && start[e] < r) ++e;
  const int64_t vobuStart = vobuStartTicks(tv, b) + mux.startDelay;
  VideoPlan v{};
  v.dts = static_cast<int32_t>(vobuStart + static_cast<int64_t>(tv.frameTicks) * e);
  v.pts = e < pictures ? static_cast<int32_t>(vobuStart + static_cast<int64_t>(tv.frameTicks) *
                                                           (1 + temporalReferenceAt(es.data(), start[e])))
                       : v.dts;
  const int32_t next = e < pictures - 1 ? start[e + 1] : mux.esLength;
  v.kind = kPacketNoPicture;
  if (e < pictures && start[e] >= r && start[e] < r + kMaxPesLength - kPesHeaderSize[kindOfPicture(es, e)]) {
    v.kind = kindOfPicture(es, e);
  }
  if (v.kind != kPacketNoPicture) ++e;
  v.pictureIndexAfter = e;

  v.headerSize = kPesHeaderSize[v.kind];
  const int32_t full = r + kMaxPesLength - v.headerSize;
  v.stuffing = 0;
  int32_t available = mux.esLength - r;
  if (full - kMaxStuffing > next) {
    if (e * kCutBytesPerPicture >= (k + 1) * kSectorSize) available = next - r;
  } else if (full > next) {
    v.stuffing = full - next;
  }
  v.payload = kMaxPesLength - v.headerSize - v.stuffing;
  if (available < v.payload) v.payload = available;
  return v;
}

// One more pack in the PackBuffer and the sector counters.
void advancePack(MuxState& mux, PackBuffer& pack) {
  pack.fill += kSectorSize;
  ++mux.titleSector;
  ++mux.fileSector;
  ++mux.jobSector;
}

// Writes the planned video packet as the next pack.
void emitVideoPack(const VideoPlan& v, const EsBuffer& es, uint8_t* nav, MuxState& mux, PackBuffer& pack,
                   DebugLog* log) {
  if (v.kind != kPacketNoPicture) noteReferenceEnd(nav, mux, v.kind);
  mux.pictureIndex = v.pictureIndexAfter;
  const int32_t r = mux.esPosition;
  const VideoPacket packet{v.kind, v.dts, v.pts, v.headerSize, v.stuffing, es.data() + r, v.payload};
  if (!writeVideoPack(pack.bytes.get() + pack.fill, packet, log)) pack.overrun = true;
  mux.esPosition = r + v.payload;
  advancePack(mux, pack);
}

// A pack holding one padding packet: it counts toward the VOBU's size and
// enters no decoder buffer.
void emitPaddingPack(MuxState& mux, PackBuffer& pack) {
  uint8_t* p = pack.bytes.get() + pack.fill;
  writePackHeader(p);
  ByteWriter w(p, kSectorSize);
  w.seek(pack_header::kSize);
  const uint32_t length = kSectorSize - pack_header::kSize - pes::kLengthFieldEnd;
  w.putBytes(kStartCodePrefix, sizeof kStartCodePrefix);
  w.put8(kPaddingStreamId);
  w.putBe16(length);
  w.fill(0xFF, length);
  if (w.overflow()) pack.overrun = true;
  advancePack(mux, pack);
}

// The decoder's video buffer as the paced multiplexer models it (the P-STD
// of MPEG-2 systems): bytes enter as their pack is sent, and each picture,
// with the headers before it, leaves whole at its DTS.
struct VideoBufferModel {
  int units = 0;
  int32_t unitEnd[kGopPictures] = {};  // ES offset where each picture of this VOBU ends
  int64_t unitDts[kGopPictures] = {};  // 27 MHz
  int64_t sent = 0;                    // ES bytes of this VOBU sent

  // Bytes in the buffer just after time t (27 MHz), every picture due by then gone.
  int64_t fullness(const MuxState& mux, int64_t t) const {
    int64_t bytes = 0;
    for (int i = 0; i < mux.pendingPictures; ++i) {
      if (mux.pendingDts[i] > t) bytes += mux.pendingBytes[i];
    }
    int64_t removed = 0;
    for (int u = 0; u < units && unitDts[u] <= t; ++u) removed = unitEnd[u];
    return bytes + sent - (removed < sent ? removed : sent);
  }
  // The first removal after t, or -1.
  int64_t nextRemoval(const MuxState& mux, int64_t t) const {
    int64_t next = -1;
    auto consider = [&](int64_t d) {
      if (d > t && (next < 0 || d < next)) next = d;
    };
    for (int i = 0; i < mux.pendingPictures; ++i) consider(mux.pendingDts[i]);
    for (int u = 0; u < units; ++u) consider(unitDts[u]);
    return next;
  }
};

// The least bytes of a group of the given pictures, as the encoder's running
// minimum counts them (its bit position, headers included).
int64_t leastGroupBytes(int pictures, const TvSystem& tv) {
  return (pictures * int64_t{leastBitsPerPicture(tv)} + 7) / 8;
}

}  // namespace

MuxResult muxVobu(int32_t b, const EsBuffer& es, MuxState& mux, PackBuffer& pack, DebugLog* log,
                  const VobuAudio* audio, const std::vector<uint8_t>* subpicture) {
  const TvSystem& tv = mux.tv;
  // A PAL group is coded with 13 pictures; an odd VOBU shows 12 of them,
  // and its last picture (a P picture shown last) is left out.
  const int pictures = vobuFrames(tv, b) < es.pictures ? vobuFrames(tv, b) : es.pictures;
  mux.esLength = pictures < es.pictures ? es.pictureStart[pictures] : es.byteLength();
  mux.esPosition = 0;
  mux.pictureIndex = 0;
  mux.referenceCount = 0;
  mux.lastPictureKind = -1;
  mux.vobuStartSector = mux.titleSector;
  const int32_t first = pack.fill;
  if (static_cast<std::size_t>(pack.fill) + kSectorSize > kPackBufferSize) {
    pack.overrun = true;
    return kMuxPackOverrun;
  }

  uint8_t* nav = pack.bytes.get() + pack.fill;
  mux.navOffset = pack.fill;
  writePackHeader(nav);
  writeSystemHeader(nav + nav_pack::kSystemHeader);
  writeNavPacket(nav, b, mux);
  advancePack(mux, pack);
  // The subpicture is shown with the VOBU's first picture (temporal
  // reference 0, a frame period after the VOBU's start).
  int spuPacks = 0;
  if (subpicture) {
    const int64_t pts = vobuStartTicks(tv, b) + mux.startDelay + tv.frameTicks;
    const std::size_t room = kPackBufferSize - static_cast<std::size_t>(pack.fill);
    if (!writeSpuPacks(*subpicture, kSpuSubstream, static_cast<uint32_t>(pts & kClock33Mask),
                       pack.bytes.get() + pack.fill, room, spuPacks)) {
      pack.overrun = true;
      return kMuxSubpictureNotFit;
    }
    for (int i = 0; i < spuPacks; ++i) advancePack(mux, pack);
  }

  const int32_t audioPacks = audio ? audioPackCount(audio->count) : 0;
  int32_t audioDone = 0;
  int32_t audioSector[kMaxVobuAudioFrames] = {};  // relative sector of each audio pack
  bool audioFailed = false;
  auto roomForPack = [&]() {
    if (static_cast<std::size_t>(pack.fill) + kSectorSize <= kPackBufferSize) return true;
    pack.overrun = true;
    return false;
  };
  auto emitAudioPack = [&]() {
    uint8_t* p = pack.bytes.get() + pack.fill;
    writePackHeader(p);
    if (!writeAudioPacket(p, *audio, audioDone)) audioFailed = true;
    audioSector[audioDone++] = mux.titleSector - mux.vobuStartSector;
    advancePack(mux, pack);
  };

  if (!mux.pacedPacks) {
    // Audio pack j follows the first video pack after which at least j / M
    // of the video bytes are out (M audio packs): the sound arrives in step
    // with the pictures, each frame ahead of its presentation time.
    auto emitAudio = [&](bool all) {
      while (audioDone < audioPacks &&
             (all || static_cast<int64_t>(mux.esPosition) * audioPacks >= static_cast<int64_t>(audioDone) * mux.esLength)) {
        if (!roomForPack()) return;
        emitAudioPack();
      }
    };
    for (int32_t k = 0; mux.esPosition < mux.esLength && !pack.overrun; ++k) {
      if (!roomForPack()) break;
      emitVideoPack(planVideoPacket(es, mux, pictures, k, b, tv), es, nav, mux, pack, log);
      if (audio) emitAudio(false);
    }
    if (audio && !pack.overrun) emitAudio(true);
    stampScr(pack, first, mux.titleSector - mux.vobuStartSector, b, tv);
  } else {
    // Paced packs, each sent at the earliest time its decoder buffer takes
    // it, back to back at the mux rate from the NAV pack on:
    // - an audio pack once its send time (kAudioSendLead before its first
    //   frame's PTS) has come;
    // - else the next video pack, unless its bytes would overflow the video
    //   buffer before the next picture leaves it;
    // - else a padding pack while the group is below the encoder's least
    //   bits (the padding meets that minimum, in place of the near-intra
    //   pictures the encoder would otherwise code: it counts toward the
    //   VOBU's size and never fills the video buffer);
    // - else nothing is sent until the next picture leaves or the next
    //   audio pack is due (the SCR jumps ahead).
    const int64_t vobuStart27 = vobuStartTicks(tv, b) * kSystemClockPerTick;
    const int64_t vobuEnd27 = vobuStartTicks(tv, b + 1) * kSystemClockPerTick;
    VideoBufferModel model;
    model.units = pictures;
    for (int u = 0; u < pictures; ++u) {
      model.unitEnd[u] = u + 1 < pictures ? es.pictureStart[u + 1] : mux.esLength;
      model.unitDts[u] =
          (vobuStartTicks(tv, b) + mux.startDelay + static_cast<int64_t>(tv.frameTicks) * u) * kSystemClockPerTick;
    }
    const int64_t least = leastGroupBytes(pictures, tv);
    const int64_t paddingPayload = kSectorSize - pack_header::kSize - pes::kLengthFieldEnd;
    const int64_t paddingPacks = mux.esLength < least ? (least - mux.esLength + paddingPayload - 1) / paddingPayload : 0;
    int64_t paddingDone = 0;
    // Audio pack j is due as far into the VOBU's window as its first frame
    // is into the VOBU's presentation: each frame is sent startTicks before
    // its PTS, and a VOBU carries the sound it is shown with.
    auto audioSendTime = [&](int32_t j) {
      return (audio->firstFrame + static_cast<int64_t>(j) * kAudioFramesPerPack) * audio->frameTicks *
             kSystemClockPerTick;
    };
    int64_t* scr = pack.scr.get();
    int32_t packs = 0;
    scr[packs++] = std::max(vobuStart27, mux.scrNotBefore27);
    if (scr[0] != vobuStart27) {
      storeBe32(nav + nav_pack::kDsi + dsi_gi::kNvPckScr, static_cast<uint32_t>(scr[0] / kSystemClockPerTick));
    }
    mux.scrNotBefore27 = 0;
    int64_t t = scr[0] + kPackTicks27;
    for (int i = 0; i < spuPacks; ++i, t += kPackTicks27) scr[packs++] = t;  // the subpicture, at once
    int32_t k = 0;
    while (!pack.overrun && (mux.esPosition < mux.esLength || audioDone < audioPacks || paddingDone < paddingPacks)) {
      if (!roomForPack()) break;
      bool sent = false;
      // The VOBU's first audio pack follows its first video pack whatever
      // its send time: a player that starts at this VOBU (a chapter jump)
      // finds the sound that goes with its first picture at once.
      if (audioDone < audioPacks && (audioSendTime(audioDone) <= t || (audioDone == 0 && k == 1))) {
        emitAudioPack();
        sent = true;
      } else if (mux.esPosition < mux.esLength) {
        const VideoPlan v = planVideoPacket(es, mux, pictures, k, b, tv);
        const bool fits = model.fullness(mux, t) + v.payload <= kVideoBufferBytes - kVideoBufferHeadroom;
        int64_t wake = model.nextRemoval(mux, t);
        if (audioDone < audioPacks && (wake < 0 || audioSendTime(audioDone) < wake)) wake = audioSendTime(audioDone);
        // A picture larger than the buffer itself goes in regardless.
        if (fits || (wake < 0 && paddingDone >= paddingPacks)) {
          emitVideoPack(v, es, nav, mux, pack, log);
          model.sent = mux.esPosition;
          ++k;
          sent = true;
        } else if (paddingDone >= paddingPacks) {
          t = wake;
          continue;
        }
      }
      if (!sent) {
        if (paddingDone < paddingPacks) {
          emitPaddingPack(mux, pack);
          ++paddingDone;
        } else {
          t = audioSendTime(audioDone);  // only audio is left, not yet due
          continue;
        }
      }
      scr[packs++] = t;
      t += kPackTicks27;
    }
    // The packs of a VOBU stay within its window. A VOBU too large for its
    // window at the mux rate (beyond what the encoder's limits give) is
    // spread evenly over it instead.
    if (packs > 0 && scr[packs - 1] + kPackTicks27 > vobuEnd27) {
      stampScr(pack, first, packs, b, tv);
    } else {
      for (int32_t i = 0; i < packs; ++i) {
        writeScr(pack, first + i * kSectorSize, static_cast<uint64_t>(scr[i] / kSystemClockPerTick) & kClock33Mask,
                 static_cast<uint32_t>(scr[i] % kSystemClockPerTick));
      }
    }
    // The pictures still in the buffer when the next VOBU begins.
    int kept = 0;
    for (int i = 0; i < mux.pendingPictures; ++i) {
      if (mux.pendingDts[i] > vobuEnd27 && kept < kMaxPendingPictures) {
        mux.pendingDts[kept] = mux.pendingDts[i];
        mux.pendingBytes[kept++] = mux.pendingBytes[i];
      }
    }
    for (int u = 0; u < pictures; ++u) {
      if (model.unitDts[u] > vobuEnd27 && kept < kMaxPendingPictures) {
        mux.pendingDts[kept] = model.unitDts[u];
        mux.pendingBytes[kept++] = model.unitEnd[u] - (u > 0 ? model.unitEnd[u - 1] : 0);
      }
    }
    mux.pendingPictures = kept;
  }
  if (audio) {
    // a_synca[0]: the audio pack holding the frame presented at VOBU_S_PTM.
    const int32_t at = audioPackAtTime(*audio, loadBe32(nav + nav_pack::kPci + pci_gi::kVobuSPtm));
    constexpr uint32_t kNoAudioPack = 0x3FFF;  // a_synca: no audio pack in this VOBU holds it
    storeBe16(nav + kNavASynca, at >= 0 && at < audioDone ? static_cast<uint32_t>(audioSector[at]) : kNoAudioPack);
  }
  storeBe32(nav + nav_pack::kDsi + dsi_gi::kVobuEa, static_cast<uint32_t>(mux.titleSector - mux.vobuStartSector - 1));
  if (pack.overrun) return kMuxPackOverrun;
  return audioFailed ? kMuxAudioNotFit : kMuxDone;
}

}  // namespace smx
