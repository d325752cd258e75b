// Pack and PES layer.
//
// Pack header (14 bytes): 00 00 01 BA, SCR (6 bytes), program_mux_rate 25200
// with markers (01 89 C3), F8. The NAV pack adds the 24-byte system header and
// the PCI and DSI packets; a video pack carries one PES packet of stream E0
// of at most 2028 bytes after its length field, then padding.
#include <cmath>
#include <cstring>

#include "dvd/mux.h"

namespace smx {

void putBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void putBe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t getBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PackBuffer::clear() {
  std::memset(bytes.get(), 0, static_cast<std::size_t>(fill));
  fill = 0;
  overrun = false;
}

void startJob(MuxState& mux) {
  mux = MuxState{};
}

void startTitle(MuxState& mux, TitleLayout& layout, int title) {
  mux.titleSector = 0;
  mux.fileSector = 0;
  mux.vobId = 1;
  mux.cellId = 0;
  mux.cellVobu = 0;
  layout.vobuCount = 0;
  layout.lastVobu = -1;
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
  if ((layout.vobusSinceEntry >= 6 || mux.titleSector == 0) && layout.timeMapCount < kMaxTimeMapEntries) {
    uint32_t entry = static_cast<uint32_t>(mux.titleSector);
    if (layout.timeMapCount > 0) entry |= 0x80000000u;
    layout.timeMap[layout.timeMapCount++] = entry;
    if (mux.titleSector != 0) layout.vobusSinceEntry -= 6;
  }
  return mux.titleSector;
}

void afterVobu(MuxState& mux, TitleLayout& layout, int title, int32_t vobuStartSector) {
  TitleInfo& t = layout.titles[title];
  CellLayout& cell = t.cells[t.cellCount];
  ++layout.vobusSinceEntry;
  ++layout.vobuCount;
  const int32_t k = mux.cellVobu + 1;  // half-second steps elapsed in the cell
  cell.hours = k / 7200;
  cell.minutes = (k % 7200) / 120;
  cell.seconds = (k % 120) / 2;
  cell.milliseconds = (k % 2) * 500;
  cell.lastVobuStart = vobuStartSector;
  cell.lastSector = mux.titleSector - 1;
  layout.lastVobu = layout.vobuCount - 1;
  t.vobsSize = mux.titleSector;
}

void endTitle(const MuxState& mux, TitleLayout& layout, int title) {
  TitleInfo& t = layout.titles[title];
  t.cells[t.cellCount + 1].start = mux.titleSector;
}

namespace {

constexpr int kPackHeaderSize = 14;
constexpr int kMaxPesLength = 2028;  // PES_packet_length of a full video packet
// Header bytes after PES_packet_length, before stuffing, by kind.
constexpr int kPesHeaderSize[4] = {16, 13, 8, 3};

void writePackHeader(uint8_t* p) {
  p[0] = 0x00; p[1] = 0x00; p[2] = 0x01; p[3] = 0xBA;  // pack_start_code
  // bytes 4-9: system_clock_reference, written by stampScr
  p[10] = 0x01; p[11] = 0x89; p[12] = 0xC3;  // program_mux_rate 25200, markers
  p[13] = 0xF8;                              // reserved, pack_stuffing_length 0
}

void writeSystemHeader(uint8_t* p) {
  static const uint8_t kSystemHeader[24] = {
      0x00, 0x00, 0x01, 0xBB,  // system_header_start_code
      0x00, 0x12,              // header_length 18
      0x80, 0xC4, 0xE1,        // rate_bound 25200
      0x00,                    // audio_bound 0, fixed 0, CSPS 0
      0xE1,                    // audio lock, video lock, marker, video_bound 1
      0x7F,                    // packet_rate_restriction 0, reserved
      0xB9, 0xE0, 0xE8,        // video streams: scale 1, size bound 232
      0xB8, 0xC0, 0x20,        // audio streams: scale 0, size bound 32
      0xBD, 0xE0, 0x3A,        // private_stream_1: scale 1, size bound 58
      0xBF, 0xE0, 0x02,        // private_stream_2: scale 1, size bound 2
  };
  std::memcpy(p, kSystemHeader, sizeof kSystemHeader);
}

// PTS or DTS: 4-bit prefix, the 33-bit value in groups of 3, 15 and 15 bits
// each followed by a marker bit.
void writeTimeStamp(uint8_t* p, int prefix, uint32_t value) {
  const uint64_t v = value;
  p[0] = static_cast<uint8_t>((prefix << 4) | ((v >> 29) & 0x0E) | 1);
  p[1] = static_cast<uint8_t>(v >> 22);
  p[2] = static_cast<uint8_t>(((v >> 14) & 0xFE) | 1);
  p[3] = static_cast<uint8_t>(v >> 7);
  p[4] = static_cast<uint8_t>(((v << 1) & 0xFE) | 1);
}

int kindOfPicture(int index) {
  const int type = kGopPattern[index].type;
  return type == kPictureI ? 0 : (type == kPictureP ? 1 : 2);
}

}  // namespace

uint32_t readScrBase(const uint8_t* p) {
  uint64_t base = static_cast<uint64_t>((p[4] >> 3) & 0x07) << 30;
  base |= static_cast<uint64_t>(p[4] & 0x03) << 28;
  base |= static_cast<uint64_t>(p[5]) << 20;
  base |= static_cast<uint64_t>((p[6] >> 3) & 0x1F) << 15;
  base |= static_cast<uint64_t>(p[6] & 0x03) << 13;
  base |= static_cast<uint64_t>(p[7]) << 5;
  base |= static_cast<uint64_t>((p[8] >> 3) & 0x1F);
  return static_cast<uint32_t>(base);
}

void stampScr(PackBuffer& pack, int32_t first, int32_t n, int32_t b) {
  for (int32_t i = 0; i < n; ++i) {
    const double t = 45045.0 * (static_cast<double>(b) + static_cast<double>(i) / static_cast<double>(n));
    const double whole = std::floor(t);
    const uint64_t base = static_cast<uint64_t>(whole) & ((uint64_t{1} << 33) - 1);
    const uint32_t ext = static_cast<uint32_t>(std::floor((t - whole) * 300.0));
    uint8_t* p = pack.bytes.get() + first + static_cast<std::size_t>(i) * kSectorSize;
    p[4] = static_cast<uint8_t>(0x44 | ((base >> 27) & 0x38) | ((base >> 28) & 0x03));
    p[5] = static_cast<uint8_t>(base >> 20);
    p[6] = static_cast<uint8_t>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03));
    p[7] = static_cast<uint8_t>(base >> 5);
    p[8] = static_cast<uint8_t>(((base << 3) & 0xF8) | 0x04 | ((ext >> 7) & 0x03));
    p[9] = static_cast<uint8_t>(((ext << 1) & 0xFE) | 0x01);
  }
}

MuxResult muxVobu(int32_t b, const EsBuffer& es, MuxState& mux, PackBuffer& pack, DebugLog* log) {
  mux.esLength = es.byteLength();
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
  writeSystemHeader(nav + kPackHeaderSize);
  writeNavPacket(nav, b, mux);
  pack.fill += kSectorSize;
  ++mux.titleSector;
  ++mux.fileSector;
  ++mux.jobSector;

  const int32_t* start = es.pictureStart;
  for (int32_t k = 0; mux.esPosition < mux.esLength; ++k) {
    if (static_cast<std::size_t>(pack.fill) + kSectorSize > kPackBufferSize) {
      pack.overrun = true;
      break;
    }
    uint8_t* p = pack.bytes.get() + pack.fill;
    const int32_t r = mux.esPosition;
    int e = mux.pictureIndex;
    while (e < kGopPictures && start[e] < r) ++e;
    const int32_t dts = kVobuTicks * b + 3003 * e;
    const int32_t next = e < kGopPictures - 1 ? start[e + 1] : mux.esLength;
    int kind = 3;
    if (e < kGopPictures && start[e] >= r && start[e] < r + kMaxPesLength - kPesHeaderSize[kindOfPicture(e)]) {
      kind = kindOfPicture(e);
    }
    if (kind != 3) ++e;
    mux.pictureIndex = e;
    if (kind != 3) noteReferenceEnd(nav, mux, kind);

    const int h = kPesHeaderSize[kind];
    const int32_t full = r + kMaxPesLength - h;
    int32_t stuffing = 0;
    int32_t available = mux.esLength - r;
    if (full - 7 > next) {
      if (e * 8334 >= (k + 1) * 2048) available = next - r;
    } else if (full > next) {
      stuffing = full - next;
    }
    int32_t payload = kMaxPesLength - h - stuffing;
    if (available < payload) payload = available;
    const int32_t pesLength = h + stuffing + payload;

    writePackHeader(p);
    uint8_t* q = p + kPackHeaderSize;
    q[0] = 0x00; q[1] = 0x00; q[2] = 0x01; q[3] = 0xE0;  // video stream 0
    putBe16(q + 4, static_cast<uint32_t>(pesLength));
    q += 6;
    *q++ = 0x81;  // '10', original_or_copy 1
    const uint32_t pts = static_cast<uint32_t>(kind == 2 ? dts : dts + 9009);
    switch (kind) {
      case 0:
        *q++ = 0xC1;  // PTS and DTS, PES extension
        *q++ = static_cast<uint8_t>(h - 3 + stuffing);
        writeTimeStamp(q, 0x3, pts);
        writeTimeStamp(q + 5, 0x1, static_cast<uint32_t>(dts));
        q += 10;
        *q++ = 0x1E;  // P-STD_buffer_flag 1, reserved
        *q++ = 0x60;  // '01', P-STD_buffer_scale 1, P-STD_buffer_size 232
        *q++ = 0xE8;
        break;
      case 1:
        *q++ = 0xC0;  // PTS and DTS
        *q++ = static_cast<uint8_t>(h - 3 + stuffing);
        writeTimeStamp(q, 0x3, pts);
        writeTimeStamp(q + 5, 0x1, static_cast<uint32_t>(dts));
        q += 10;
        break;
      case 2:
        *q++ = 0x80;  // PTS only
        *q++ = static_cast<uint8_t>(h - 3 + stuffing);
        writeTimeStamp(q, 0x2, pts);
        q += 5;
        break;
      default:
        *q++ = 0x00;
        *q++ = static_cast<uint8_t>(stuffing);
        break;
    }
    std::memset(q, 0xFF, static_cast<std::size_t>(stuffing));
    q += stuffing;
    std::memcpy(q, es.bytes.get() + r, static_cast<std::size_t>(payload));
    q += payload;
    mux.esPosition = r + payload;

    const int32_t gap = kMaxPesLength - pesLength;
    if (gap > 6) {
      q[0] = 0x00; q[1] = 0x00; q[2] = 0x01; q[3] = 0xBE;  // padding_stream
      putBe16(q + 4, static_cast<uint32_t>(gap - 6));
      std::memset(q + 6, 0xFF, static_cast<std::size_t>(gap - 6));
    } else if (gap > 0 && log) {
      log->print("不整合発生：FillSize=%d\n", gap);
    }
    pack.fill += kSectorSize;
    ++mux.titleSector;
    ++mux.fileSector;
    ++mux.jobSector;
  }
  putBe32(nav + kNavDsiStart + 8, static_cast<uint32_t>(mux.titleSector - mux.vobuStartSector - 1));  // VOBU_EA
  stampScr(pack, first, mux.titleSector - mux.vobuStartSector, b);
  return pack.overrun ? kMuxPackOverrun : kMuxDone;
}

}  // namespace smx
