// The multiplexer and the VOBU pointer pass.
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <gtest/gtest.h>
#include <dirent.h>

#include <cstring>
#include <vector>

#include "dvd/mux.h"
#include "dvd/vobu_pointers.h"
#include "image/image.h"
#include "mpeg2/encoder.h"
#include "platform/byte_writer.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// A real group of pictures of a natural picture.
struct Gop {
  EsBuffer es;
  Gop() {
    const FrameStore frame = test::frameOf(test::makeNaturalPicture(720, 480));
    EncoderState enc;
    initEncoder(enc);
    enc.quantiserScaleCode = 2;
    encodeGop(es, enc, frame, EncodeParams{});
  }
};

const Gop& gop() {
  static Gop g;
  return g;
}

uint32_t be32(const uint8_t* p) { return loadBe32(p); }
dsi_t dsiOf(const uint8_t* navPack) {
  dsi_t d;
  navRead_DSI(&d, const_cast<uint8_t*>(navPack) + kNavDsiStart);  // only read
  return d;
}

// The forward pointer i + 1 steps on (FWDI 1 for i = 0): libdvdread keeps
// them furthest first.
uint32_t forward(const vobu_sri_t& sri, int i) { return sri.fwda[18 - i]; }
uint64_t timeStamp(const uint8_t* p) {
  return (static_cast<uint64_t>((p[0] >> 1) & 7) << 30) | (static_cast<uint64_t>(p[1]) << 22) |
         (static_cast<uint64_t>(p[2] >> 1) << 15) | (static_cast<uint64_t>(p[3]) << 7) | (p[4] >> 1);
}

struct Packet {
  int pes = 0;           // PES_packet_length
  int flags = 0;         // PTS_DTS flags byte
  int headerData = 0;    // PES_header_data_length
  const uint8_t* header = nullptr;  // first byte after PES_header_data_length
  const uint8_t* payload = nullptr;
  int payloadSize = 0;
};

Packet videoPacket(const uint8_t* pack) {
  Packet p;
  EXPECT_EQ(be32(pack + 14), 0x000001E0u);
  p.pes = pack[18] << 8 | pack[19];
  p.flags = pack[21];
  p.headerData = pack[22];
  p.header = pack + 23;
  p.payload = pack + 23 + p.headerData;
  p.payloadSize = p.pes - 3 - p.headerData;
  return p;
}

TEST(Mux, NavPackOfTheFirstVobu) {
  MuxState mux;
  TitleLayout layout;
  PackBuffer pack;
  startJob(mux);
  startTitle(mux, layout, 0);
  startCell(mux, layout, 0);
  beforeVobu(mux, layout, 1);
  muxVobu(0, gop().es, mux, pack, nullptr);
  uint8_t* nav = pack.bytes.get();
  const int m = pack.fill / 2048 - 1;  // video packs
  EXPECT_EQ(be32(nav), 0x000001BAu);
  EXPECT_EQ(readScrBase(nav), 0u);
  EXPECT_EQ(be32(nav + 14), 0x000001BBu);  // the system header follows the pack header
  // libdvdread parses both packets the way a player does.
  ASSERT_EQ(be32(nav + 38), 0x000001BFu);
  ASSERT_EQ(nav[44], 0x00);  // sub-stream: PCI
  ASSERT_EQ(be32(nav + 1024), 0x000001BFu);
  ASSERT_EQ(nav[1030], 0x01);  // sub-stream: DSI
  EXPECT_EQ(1024 + 6 + (nav[1028] << 8 | nav[1029]), 2048);  // the DSI packet ends the pack
  pci_t pci;
  dsi_t dsi;
  navRead_PCI(&pci, nav + kNavPciStart);
  navRead_DSI(&dsi, nav + kNavDsiStart);
  EXPECT_EQ(pci.pci_gi.nv_pck_lbn, 0u);
  EXPECT_EQ(pci.pci_gi.vobu_e_ptm - pci.pci_gi.vobu_s_ptm, 45045u);  // 15 frames
  EXPECT_EQ(pci.pci_gi.e_eltm.frame_u & 0xC0, 0xC0);  // 30 frames per second
  EXPECT_EQ(dsi.dsi_gi.nv_pck_scr, readScrBase(nav));
  EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, 0u);
  EXPECT_EQ(dsi.dsi_gi.vobu_ea, static_cast<uint32_t>(m));
  EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 1);
  EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, 1);
  EXPECT_EQ(std::memcmp(&dsi.dsi_gi.c_eltm, &pci.pci_gi.e_eltm, 4), 0);
  // The search pointers are the pointer pass's: all still zero.
  EXPECT_EQ(dsi.vobu_sri.next_video, 0u);
  EXPECT_EQ(dsi.vobu_sri.next_vobu, 0u);
  EXPECT_EQ(dsi.vobu_sri.prev_video, 0u);
  for (int i = kNavVobuSri; i < kNavVobuSri + 168; ++i) ASSERT_EQ(nav[i], 0) << i;

  // Cell elapsed time of the third and fourth VOBU of a cell.
  for (auto [n, bcd] : {std::pair{2, 0x000001C0u}, {3, 0x000001D5u}, {7201, 0x01000015u | 0xC0u}}) {
    std::vector<uint8_t> buf(2048, 0);
    MuxState st;
    st.cellVobu = n;
    writeNavPacket(buf.data(), 0, st);
    pci_t p;
    navRead_PCI(&p, buf.data() + kNavPciStart);
    EXPECT_EQ(be32(reinterpret_cast<const uint8_t*>(&p.pci_gi.e_eltm)), bcd) << n;
  }
  // 62 s and 15 frames at 30 frames a second; 75 s at 25.
  for (auto [tv, bcd] : {std::pair{&kNtscSystem, 0x000102D5u}, {&kPalSystem, 0x00011540u}}) {
    uint8_t t[4];
    encodeBcdFrames(t, 62 * 30 + 15, *tv);
    EXPECT_EQ(be32(t), bcd) << tv->framesPerSecond;
  }
}

TEST(Mux, VideoPacketsTimeStampsAndReferenceEnds) {
  MuxState mux;
  PackBuffer pack;
  mux.cellId = 1;
  const int32_t b = 2;
  muxVobu(b, gop().es, mux, pack, nullptr);
  const int packs = pack.fill / 2048;
  const uint8_t* base = pack.bytes.get();
  // The first video packet carries the I picture: its payload starts with the
  // sequence header, the picture start lies within its first 2012 bytes.
  const Packet first = videoPacket(base + 2048);
  EXPECT_EQ(first.flags, 0xC1);
  EXPECT_EQ(be32(first.payload), 0x000001B3u);
  EXPECT_LT(gop().es.pictureStart[0], 2012);
  EXPECT_EQ(timeStamp(first.header + 5), 45045u * b);       // DTS = the NAV pack's SCR
  EXPECT_EQ(timeStamp(first.header), 45045u * b + 9009u);   // PTS
  EXPECT_EQ(readScrBase(base), 45045u * b);

  // Every picture start: the packet kind by picture type, in coding order;
  // the ES comes out whole and in order.
  std::vector<int> startPack;
  std::vector<uint8_t> es;
  for (int k = 1; k < packs; ++k) {
    const uint8_t* p = base + 2048 * k;
    const Packet v = videoPacket(p);
    if (v.flags != 0x00) startPack.push_back(k);
    es.insert(es.end(), v.payload, v.payload + v.payloadSize);
    // Anything after the PES packet is a padding packet of FF or a few zero bytes.
    const int gap = 2028 - v.pes;
    if (gap > 6) {
      const uint8_t* pad = p + 20 + v.pes;
      EXPECT_EQ(be32(pad), 0x000001BEu);
      EXPECT_EQ(pad[4] << 8 | pad[5], gap - 6);
      for (int i = 6; i < gap; ++i) ASSERT_EQ(pad[i], 0xFF);
    }
  }
  const EsBuffer& g = gop().es;
  EXPECT_EQ(es, std::vector<uint8_t>(g.bytes.get(), g.bytes.get() + g.byteLength()));
  ASSERT_EQ(startPack.size(), 15u);
  // The reference pictures end where pictures 1, 4 and 7 begin in packs of their own.
  const dsi_t dsi = dsiOf(base);
  EXPECT_EQ(dsi.dsi_gi.vobu_1stref_ea, static_cast<uint32_t>(startPack[1]));
  EXPECT_EQ(dsi.dsi_gi.vobu_2ndref_ea, static_cast<uint32_t>(startPack[4]));
  EXPECT_EQ(dsi.dsi_gi.vobu_3rdref_ea, static_cast<uint32_t>(startPack[7]));
  EXPECT_EQ(dsi.dsi_gi.vobu_ea, static_cast<uint32_t>(packs - 1));
  // SCRs rise strictly and stay below the next VOBU's.
  uint32_t last = 0;
  for (int k = 0; k < packs; ++k) {
    const uint32_t scr = readScrBase(base + 2048 * k);
    if (k) {
      EXPECT_GT(scr, last);
    }
    last = scr;
  }
  EXPECT_LT(last, 45045u * (b + 1));
  EXPECT_EQ(mux.titleSector, packs);
  EXPECT_EQ(mux.jobSector, packs);
}

// Frames of the audio track by VOBU: frame i is presented at 3003 + 2880 i,
// VOBU b carries those from 45045 b + 3003 on.
TEST(Mux, AudioFramesOfEachVobu) {
  struct Case {
    int64_t b, first;
    int32_t count;
  } cases[] = {{0, 0, 16}, {1, 16, 16}, {2, 32, 15}, {3, 47, 16}, {63, 986, 15}, {64, 1001, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(firstAudioFrameOfVobu(c.b, 2880, kNtscSystem), c.first) << c.b;
    EXPECT_EQ(audioFramesOfVobu(c.b, 2880, kNtscSystem), c.count) << c.b;
  }
  // 64 VOBUs of 45045 ticks are exactly 1001 frames of 2880.
  EXPECT_EQ(firstAudioFrameOfVobu(64, 2880, kNtscSystem) * 2880, 64 * 45045);
}

// A VOBU with audio: the NAV pack, the first video pack, then the audio packs
// among the video packs. The video packets are those of the VOBU without
// audio; the NAV pack's addresses count the audio packs.
TEST(Mux, AudioPacksAmongTheVideoPacks) {
  for (int32_t b : {0, 2, 5}) {
    const int32_t count = audioFramesOfVobu(b, 2880, kNtscSystem);
    std::vector<uint8_t> frames(static_cast<std::size_t>(count) * 768);
    for (int32_t i = 0; i < count; ++i) {
      uint8_t* f = &frames[static_cast<std::size_t>(i) * 768];
      f[0] = 0x0B;
      f[1] = 0x77;
      for (int k = 2; k < 768; ++k) f[k] = static_cast<uint8_t>(i * 7 + k);
    }
    VobuAudio audio;
    audio.frames = frames.data();
    audio.count = count;
    audio.frameBytes = 768;
    audio.firstFrame = firstAudioFrameOfVobu(b, 2880, kNtscSystem);
    audio.frameTicks = 2880;
    audio.startTicks = kNtscSystem.frameTicks;

    MuxState plain, mixed;
    plain.cellId = mixed.cellId = 1;
    PackBuffer without, with;
    ASSERT_EQ(muxVobu(b, gop().es, plain, without, nullptr), 0);
    ASSERT_EQ(muxVobu(b, gop().es, mixed, with, nullptr, &audio), 0);
    const int videoPacks = without.fill / 2048 - 1;
    const int audioPacks = (count + 1) / 2;
    const int packs = with.fill / 2048;
    ASSERT_EQ(packs, 1 + videoPacks + audioPacks) << b;
    EXPECT_EQ(mixed.titleSector, packs);
    EXPECT_EQ(mixed.jobSector, packs);

    const uint8_t* base = with.bytes.get();
    std::vector<int> videoAt, audioAt;
    std::vector<uint8_t> sound;
    for (int k = 1; k < packs; ++k) {
      const uint8_t* p = base + 2048 * k;
      EXPECT_EQ(be32(p), 0x000001BAu);
      if (be32(p + 14) == 0x000001E0u) {
        // The same packet as without audio, pack for pack.
        const int v = static_cast<int>(videoAt.size()) + 1;
        EXPECT_EQ(std::memcmp(p + 14, without.bytes.get() + 2048 * v + 14, 2048 - 14), 0) << b << " pack " << k;
        videoAt.push_back(k);
        continue;
      }
      ASSERT_EQ(be32(p + 14), 0x000001BDu) << b << " pack " << k;
      const int j = static_cast<int>(audioAt.size());
      audioAt.push_back(k);
      const int pes = p[18] << 8 | p[19];
      const int headerData = p[22];
      EXPECT_EQ(p[20], 0x81);
      EXPECT_EQ(p[21], j == 0 ? 0x81 : 0x80) << j;  // P-STD_buffer in the first audio packet
      EXPECT_EQ(headerData, j == 0 ? 8 : 5) << j;
      EXPECT_EQ(timeStamp(p + 23), 3003u + 2880u * static_cast<uint32_t>(audio.firstFrame + 2 * j)) << j;
      if (j == 0) {
        EXPECT_EQ(p[28], 0x1E);
        EXPECT_EQ(p[29] << 8 | p[30], 0x603A);  // scale 1, 58 x 1024 bytes
      }
      const uint8_t* sub = p + 23 + headerData;
      const int n = count - 2 * j < 2 ? count - 2 * j : 2;
      EXPECT_EQ(sub[0], 0x80);          // AC-3 stream 0
      EXPECT_EQ(sub[1], n);             // frames that start in the packet
      EXPECT_EQ(sub[2] << 8 | sub[3], 1);  // the first starts right after the pointer
      EXPECT_EQ(pes, 3 + headerData + 4 + 768 * n);
      sound.insert(sound.end(), sub + 4, sub + 4 + 768 * n);
      const uint8_t* pad = p + 20 + pes;
      EXPECT_EQ(be32(pad), 0x000001BEu);
      EXPECT_EQ(pad[4] << 8 | pad[5], 2048 - (20 + pes) - 6);
    }
    EXPECT_EQ(sound, frames) << b;
    ASSERT_EQ(static_cast<int>(audioAt.size()), audioPacks);
    EXPECT_EQ(videoAt.front(), 1);  // the VOBU opens with its NAV pack and video
    EXPECT_EQ(audioAt.front(), 2);
    // Spread out: the audio packs are not all bunched together.
    EXPECT_GT(audioAt.back() - audioAt.front(), packs / 2) << b;

    const dsi_t dsi = dsiOf(base);
    EXPECT_EQ(dsi.dsi_gi.vobu_ea, static_cast<uint32_t>(packs - 1));
    // The reference end addresses name the same video packs as without audio.
    const dsi_t plainDsi = dsiOf(without.bytes.get());
    const uint32_t withAudio[3] = {dsi.dsi_gi.vobu_1stref_ea, dsi.dsi_gi.vobu_2ndref_ea, dsi.dsi_gi.vobu_3rdref_ea};
    const uint32_t videoOnly[3] = {plainDsi.dsi_gi.vobu_1stref_ea, plainDsi.dsi_gi.vobu_2ndref_ea,
                                   plainDsi.dsi_gi.vobu_3rdref_ea};
    for (int r = 0; r < 3; ++r) {
      ASSERT_GT(videoOnly[r], 0u);
      EXPECT_EQ(withAudio[r], static_cast<uint32_t>(videoAt[videoOnly[r] - 1])) << b << " ref " << r;
    }
    // A_SYNCA: the audio pack holding the sound at VOBU_S_PTM (45045 b + 6006).
    EXPECT_EQ(dsi.synci.a_synca[0], audioAt[0]) << b;
    EXPECT_EQ(plainDsi.synci.a_synca[0], 0);
  }
}

// Paced packs (the player-safe disc): the NAV pack at the VOBU's start, the
// packs at most at the mux rate and within the VOBU's window, padding packs
// where the group is below the encoder's least bits (exactly as many as
// needed), and every time stamp the start delay after the SCR it would have
// on the default disc.
TEST(Mux, PacedVobuPadsToTheLeastBitsAtTheMuxRate) {
  // A flat picture whose groups fall far below the least bits when the
  // encoder leaves the minimum to the multiplexer.
  static EsBuffer es;
  {
    const FrameStore frame = test::frameOf(test::makeRgb(720, 480, 90, 90, 90));
    EncoderState enc;
    initEncoder(enc);
    enc.quantiserScaleCode = 2;
    EncodeParams params;
    params.leastBitsByPadding = 1;
    encodeGop(es, enc, frame, params);
  }
  const int64_t least = (15 * int64_t{kCumulativeBitsMin} + 7) / 8;
  ASSERT_LT(es.byteLength(), least / 2);
  struct Case {
    bool paced;
    int32_t b;
  } cases[] = {{false, 0}, {true, 0}, {true, 5}};
  for (const Case& c : cases) {
    MuxState mux;
    TitleLayout layout;
    PackBuffer pack;
    startJob(mux);
    mux.pacedPacks = c.paced;
    mux.startDelay = c.paced ? kPacedStartDelay : 0;
    startTitle(mux, layout, 0);
    startCell(mux, layout, 0);
    beforeVobu(mux, layout, 1);
    ASSERT_EQ(muxVobu(c.b, es, mux, pack, nullptr), kMuxDone);
    const int packs = pack.fill / 2048;
    uint8_t* nav = pack.bytes.get();
    const int64_t start27 = int64_t{45045} * c.b * 300;
    auto scr27 = [&](int i) {
      const uint8_t* p = nav + 2048 * i;
      const uint64_t ext = (p[8] & 3u) << 7 | p[9] >> 1;
      return static_cast<int64_t>(readScrBase(p)) * 300 + static_cast<int64_t>(ext);
    };
    EXPECT_EQ(scr27(0), start27) << c.paced;
    int padding = 0;
    for (int i = 1; i < packs; ++i) {
      const uint8_t* p = nav + 2048 * i;
      if (be32(p + 14) == 0x000001BEu) {
        ++padding;
        EXPECT_EQ(p[18] << 8 | p[19], 2048 - 20) << i;  // one padding packet fills the pack
      }
      if (c.paced) {
        EXPECT_GE(scr27(i) - scr27(i - 1), kPackTicks27) << i;
      }
    }
    EXPECT_LE(scr27(packs - 1) + (c.paced ? kPackTicks27 : 0), start27 + 45045 * 300) << c.paced;
    if (c.paced) {
      EXPECT_GE(es.byteLength() + 2028 * int64_t{padding}, least);
      EXPECT_LT(es.byteLength() + 2028 * int64_t{padding - 1}, least);
    } else {
      EXPECT_EQ(padding, 0);
    }
    const Packet first = videoPacket(nav + 2048);
    ASSERT_EQ(first.flags, 0xC1);
    const uint64_t delay = c.paced ? kPacedStartDelay : 0;
    EXPECT_EQ(timeStamp(first.header + 5), 45045u * c.b + delay) << "DTS";
    EXPECT_EQ(timeStamp(first.header), 45045u * c.b + 9009 + delay) << "PTS";
    pci_t pci;
    navRead_PCI(&pci, nav + kNavPciStart);
    EXPECT_EQ(pci.pci_gi.vobu_s_ptm, 45045u * c.b + 6006 + delay);
    EXPECT_EQ(pci.pci_gi.vobu_e_ptm, 45045u * c.b + 51051 + delay);
  }
}

TEST(Mux, EsEndingInTheLastBytesOfAPayloadIsStuffedNotPadded) {
  // Mux once, then lengthen the stream with zero bytes so that it ends 3
  // bytes before the end of a full last payload.
  EsBuffer es;
  const EsBuffer& g = gop().es;
  es.load(g.data(), static_cast<std::size_t>(g.byteLength()), g.bitPosition());
  std::memcpy(es.pictureStart, g.pictureStart, sizeof es.pictureStart);
  MuxState mux;
  PackBuffer pack;
  muxVobu(0, es, mux, pack, nullptr);
  const Packet last = videoPacket(pack.bytes.get() + pack.fill - 2048);
  const int h = 3 + (last.headerData);
  int32_t r = es.byteLength() - last.payloadSize;
  int32_t target = r + 2028 - h - 3;
  if (target < es.byteLength()) target += 2025;
  std::vector<uint8_t> longer(es.data(), es.data() + es.byteLength());
  longer.resize(static_cast<std::size_t>(target), 0);
  es.load(longer.data(), longer.size(), target * 8);
  MuxState again;
  PackBuffer out;
  muxVobu(0, es, again, out, nullptr);
  const Packet end = videoPacket(out.bytes.get() + out.fill - 2048);
  EXPECT_EQ(end.pes, 2028);
  EXPECT_EQ(end.headerData, 3);  // three stuffing bytes FF
  EXPECT_EQ(end.header[0], 0xFF);
}

TEST(Mux, TitleLayoutAndTimeMap) {
  MuxState mux;
  TitleLayout layout;
  PackBuffer pack;
  startJob(mux);
  startTitle(mux, layout, 0);
  // Two pictures of 7 VOBUs each.
  for (int v = 0; v < 14; ++v) {
    if (v % 7 == 0) {
      startCell(mux, layout, 0);
    } else {
      continueCell(mux);
    }
    const int32_t s = beforeVobu(mux, layout, 1);
    muxVobu(layout.vobuCount, gop().es, mux, pack, nullptr);
    afterVobu(mux, layout, 0, s);
    pack.clear();
  }
  endTitle(mux, layout, 0);
  const TitleInfo& t = layout.titles[0];
  EXPECT_EQ(t.cellCount, 2);
  EXPECT_TRUE(t.cells[1].firstCell);
  EXPECT_FALSE(t.cells[2].firstCell);
  EXPECT_EQ(t.cells[2].start, layout.vobuStart[7]);
  EXPECT_EQ(t.cells[3].start, mux.titleSector);
  EXPECT_EQ(t.cells[2].lastVobuStart, layout.vobuStart[13]);
  EXPECT_EQ(t.cells[1].lastSector, layout.vobuStart[7] - 1);
  EXPECT_EQ(t.cells[2].frames, 7 * 15);
  EXPECT_EQ(layout.vobuCell[6], 1);
  EXPECT_EQ(layout.vobuCell[7], 2);
  ASSERT_EQ(layout.timeMapCount, 3);
  EXPECT_EQ(layout.timeMap[0], 0u);
  EXPECT_EQ(layout.timeMap[1], static_cast<uint32_t>(layout.vobuStart[6]) | 0x80000000u);
  EXPECT_EQ(layout.timeMap[2], static_cast<uint32_t>(layout.vobuStart[12]) | 0x80000000u);
  // A new title starts its counters and ids again.
  startTitle(mux, layout, 1);
  EXPECT_EQ(mux.titleSector, 0);
  EXPECT_EQ(mux.cellId, 0);
  EXPECT_EQ(layout.vobuCount, 0);
}

// The pointer pass, judged against pointers derived from the cell layout.

// Half-second steps of the 19 search intervals.
constexpr int kSteps[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20, 60, 120, 240};

uint32_t expectedForward(const TitleLayout& l, int j, int i, int cellEnd) {
  if (j + kSteps[i] <= cellEnd) {
    uint32_t v = static_cast<uint32_t>(l.vobuStart[j + kSteps[i] - 1] - l.vobuStart[j]) | 0x80000000u;
    if (i > 0 && kSteps[i] - kSteps[i - 1] > 1) v |= 0x40000000u;
    return v;
  }
  if (i > 0 && j + kSteps[i - 1] <= cellEnd && cellEnd - (j + kSteps[i - 1]) > 0) return 0x7FFFFFFF;
  return 0x3FFFFFFF;
}

uint32_t expectedBackward(const TitleLayout& l, int j, int i, int cellStart) {
  if (j - kSteps[i] >= cellStart) {
    uint32_t v = static_cast<uint32_t>(l.vobuStart[j] - l.vobuStart[j - kSteps[i] + 1]) | 0x80000000u;
    if (i > 0 && kSteps[i] - kSteps[i - 1] > 1) v |= 0x40000000u;
    return v;
  }
  if (i > 0 && j - kSteps[i - 1] >= cellStart && (j - kSteps[i - 1]) - cellStart > 0) return 0x7FFFFFFF;
  return 0x3FFFFFFF;
}

// A title of NAV packs only: VOBU v starts at sector spacing * v, with cells
// of the given sizes, in as many VOB files as the sectors need (sparse files).
struct FakeTitle {
  test::TempDir dir;
  TitleLayout layout;
  int32_t spacing;
  explicit FakeTitle(const std::vector<int>& cells, int32_t space = 3) : spacing(space) {
    int v = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      for (int k = 0; k < cells[c]; ++k, ++v) {
        layout.vobuStart[v] = spacing * v;
        layout.vobuFile[v] = 1 + layout.vobuStart[v] / kVobFileSectors;
        layout.vobuCell[v] = static_cast<int32_t>(c + 1);
      }
    }
    layout.vobuCount = v;
    PackBuffer one;
    for (int i = 0; i < v; ++i) {
      std::memset(one.bytes.get(), 0, 2048);
      one.bytes[0] = 0; one.bytes[1] = 0; one.bytes[2] = 1; one.bytes[3] = 0xBA;
      stampScr(one, 0, 1, i, kNtscSystem);
      one.bytes[2047] = static_cast<uint8_t>(i);  // a mark to check nothing else moves
      const std::string path = vobFilePath(dir.path(), 0, layout.vobuFile[i]);
      std::FILE* f = std::fopen(path.c_str(), "rb+");
      if (!f) f = std::fopen(path.c_str(), "wb+");
      std::fseek(f, static_cast<long>(layout.vobuStart[i] - (layout.vobuFile[i] - 1) * kVobFileSectors) * 2048, SEEK_SET);
      std::fwrite(one.bytes.get(), 1, 2048, f);
      std::fclose(f);
    }
  }
  std::vector<uint8_t> nav(int i) const {
    std::FILE* f = std::fopen(vobFilePath(dir.path(), 0, layout.vobuFile[i]).c_str(), "rb");
    std::vector<uint8_t> b(2048);
    std::fseek(f, static_cast<long>(layout.vobuStart[i] - (layout.vobuFile[i] - 1) * kVobFileSectors) * 2048, SEEK_SET);
    EXPECT_EQ(std::fread(b.data(), 1, 2048, f), 2048u);
    std::fclose(f);
    return b;
  }
  // The DSI of VOBU i as libdvdread reads it.
  dsi_t dsi(int i) const {
    return dsiOf(nav(i).data());
  }
  // Checks every pointer of every VOBU; returns the number of wrong ones.
  int check(const std::vector<int>& cells) const {
    int wrong = 0, v = 0, cellStart = 0;
    for (int size : cells) {
      const int cellEnd = cellStart + size - 1;
      for (; v <= cellEnd; ++v) {
        const std::vector<uint8_t> b = nav(v);
        if (b[2047] != static_cast<uint8_t>(v)) ++wrong;
        const dsi_t d = dsiOf(b.data());
        const vobu_sri_t& sri = d.vobu_sri;
        for (int i = 0; i < 19; ++i) {
          if (forward(sri, i) != expectedForward(layout, v, i, cellEnd)) ++wrong;
          if (sri.bwda[i] != expectedBackward(layout, v, i, cellStart)) ++wrong;
        }
        const uint32_t next = v < cellEnd ? (spacing | 0x80000000u) : 0x3FFFFFFFu;
        const uint32_t prev = v > cellStart ? (spacing | 0x80000000u) : 0x3FFFFFFFu;
        if (sri.next_vobu != next || sri.next_video != (v < cellEnd ? next : 0xBFFFFFFFu)) ++wrong;
        if (sri.prev_vobu != prev || sri.prev_video != (v > cellStart ? prev : 0xBFFFFFFFu)) ++wrong;
      }
      cellStart = cellEnd + 1;
    }
    return wrong;
  }
};

int openFiles() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST(VobuPointers, SmallCellsMatchTheirSpecifiedValues) {
  const std::vector<int> cells = {1, 4, 40};
  FakeTitle t(cells);
  NavRing ring;
  NullProgressSink sink;
  ASSERT_EQ(updateVobuPointers(0, t.dir.path(), t.layout, ring, sink), 0);
  EXPECT_EQ(t.check(cells), 0);
  // Spot checks of the cases in words.
  const vobu_sri_t lone = t.dsi(0).vobu_sri;
  for (int i = 0; i < 19; ++i) EXPECT_EQ(forward(lone, i), 0x3FFFFFFFu);
  EXPECT_EQ(lone.next_video, 0xBFFFFFFFu);
  const vobu_sri_t first4 = t.dsi(1).vobu_sri;
  EXPECT_EQ(forward(first4, 0), 0x80000000u);   // FWDI 1
  EXPECT_EQ(forward(first4, 3), 0x3FFFFFFFu);   // FWDI 4
  const vobu_sri_t first40 = t.dsi(5).vobu_sri;
  EXPECT_EQ(forward(first40, 15), 0xC0000000u | (19 * 3));  // FWDI 20
  EXPECT_EQ(forward(first40, 16), 0x7FFFFFFFu);             // FWDI 60
  EXPECT_EQ(forward(first40, 17), 0x3FFFFFFFu);             // FWDI 120
}

TEST(VobuPointers, LongTitlesWrapTheRingAcrossTwoFiles) {
  for (const std::vector<int>& cells : {std::vector<int>{481}, std::vector<int>{300, 700, 2, 199}}) {
    // With 1,000 sectors between VOBUs the second layout spills into VTS_01_2.VOB.
    FakeTitle t(cells, cells.size() == 1 ? 3 : 1000);
    NavRing ring;
    NullProgressSink sink;
    const int before = openFiles();
    ASSERT_EQ(updateVobuPointers(0, t.dir.path(), t.layout, ring, sink), 0);
    EXPECT_EQ(openFiles(), before);
    EXPECT_EQ(t.check(cells), 0) << cells.size();
  }
}

TEST(VobuPointers, AMissingVobFileFailsWithEverythingClosed) {
  FakeTitle t({300, 700}, 1000);
  std::remove(vobFilePath(t.dir.path(), 0, 2).c_str());
  NavRing ring;
  NullProgressSink sink;
  const int before = openFiles();
  EXPECT_EQ(updateVobuPointers(0, t.dir.path(), t.layout, ring, sink), 1);
  EXPECT_EQ(openFiles(), before);
}

}  // namespace
}  // namespace smx
