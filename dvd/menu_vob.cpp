#include "dvd/menu_vob.h"

#include <cstring>

#include "platform/byte_writer.h"

namespace smx {

const MenuPaletteEntry kMenuPalette[4] = {
    {16, 128, 128},   // black
    {210, 146, 16},   // yellow
    {140, 200, 60},   // orange
    {235, 128, 128},  // white
};

namespace {

constexpr int kPackHeaderBytes = 14;
constexpr uint32_t kVobuStartPtm = 6006;   // the NAV pack's VOBU_S_PTM of VOBU 0
constexpr uint32_t kNoTarget = 0x3FFFFFFFu;     // VOBU_SRI: none within the cell
constexpr uint32_t kNoVideoVobu = 0xBFFFFFFFu;

void outline(SpuBitmap& b, const MenuRect& r, int32_t thickness) {
  for (int32_t y = r.y0; y <= r.y1; ++y) {
    if (y < 0 || y >= b.height) continue;
    for (int32_t x = r.x0; x <= r.x1; ++x) {
      if (x < 0 || x >= b.width) continue;
      const bool edge = y < r.y0 + thickness || y > r.y1 - thickness || x < r.x0 + thickness || x > r.x1 - thickness;
      if (edge) b.set(x, y, kSpuOutline);
    }
  }
}

// Writes the 14-byte pack header with the SCR left for stampScr.
void packHeader(uint8_t* p) {
  p[0] = 0x00; p[1] = 0x00; p[2] = 0x01; p[3] = 0xBA;
  p[10] = 0x01; p[11] = 0x89; p[12] = 0xC3;  // program_mux_rate 25200
  p[13] = 0xF8;
}

void timeStamp(uint8_t* p, uint32_t v) {
  const uint64_t t = v;
  p[0] = static_cast<uint8_t>(0x20 | ((t >> 29) & 0x0E) | 1);  // '0010': PTS only
  p[1] = static_cast<uint8_t>(t >> 22);
  p[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 1);
  p[3] = static_cast<uint8_t>(t >> 7);
  p[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 1);
}

// The SPU as private_stream_1 packs at out (count * 2048 bytes, zeroed).
int spuPacks(const std::vector<uint8_t>& spu, uint8_t* out, std::size_t room, int& count) {
  count = 0;
  std::size_t done = 0;
  while (done < spu.size()) {
    if (static_cast<std::size_t>(count + 1) * kSectorSize > room) return 1;
    uint8_t* p = out + static_cast<std::size_t>(count) * kSectorSize;
    packHeader(p);
    const bool first = done == 0;
    const int header = 3 + (first ? 5 : 0);               // flags, header length, PTS
    const int room1 = kSectorSize - kPackHeaderBytes - 6 - header - 1;  // - sub-stream id
    std::size_t payload = spu.size() - done;
    if (payload > static_cast<std::size_t>(room1)) payload = static_cast<std::size_t>(room1);
    int gap = room1 - static_cast<int>(payload);
    // A gap too small for a padding packet becomes header stuffing.
    const int stuffing = gap > 0 && gap <= 6 ? gap : 0;
    if (stuffing) gap = 0;
    ByteWriter w(p + kPackHeaderBytes, kSectorSize - kPackHeaderBytes);
    w.putBe32(0x000001BD);  // private_stream_1
    w.putBe16(static_cast<uint32_t>(header + stuffing + 1 + payload));
    w.put8(0x81);  // '10', original_or_copy
    w.put8(first ? 0x80 : 0x00);
    w.put8(static_cast<uint32_t>((first ? 5 : 0) + stuffing));
    if (first) {
      uint8_t* ts = w.span(w.position(), 5);
      if (ts) timeStamp(ts, kVobuStartPtm);
      w.seek(w.position() + 5);
    }
    w.fill(0xFF, static_cast<std::size_t>(stuffing));
    w.put8(kSpuSubstream);
    w.putBytes(spu.data() + done, payload);
    if (gap > 0) {
      w.putBe32(0x000001BE);  // padding_stream
      w.putBe16(static_cast<uint32_t>(gap - 6));
      w.fill(0xFF, static_cast<std::size_t>(gap - 6));
    }
    if (w.overflow()) return 1;
    done += payload;
    ++count;
  }
  return 0;
}

}  // namespace

SpuBitmap menuHighlightBitmap(const MenuPageLayout& layout) {
  SpuBitmap b = makeSpuBitmap(kFrameWidth, kFrameHeight);
  for (const MenuButton& button : layout.buttons) {
    outline(b, button.rect, button.action == MenuAction::PlayItem ? 4 : 3);
  }
  return b;
}

HighlightInfo menuHighlightInfo(const MenuPageLayout& layout, const std::vector<VmCommand>& commands,
                                int32_t aspectCode, uint32_t vobuStart) {
  HighlightInfo h;
  h.hli_ss = kHliNew;
  // The page is an endless still: the highlight and the selection never end.
  h.hli_s_ptm = vobuStart;
  h.hli_e_ptm = 0xFFFFFFFFu;
  h.btn_se_e_ptm = 0xFFFFFFFFu;
  h.btngr_ns = 1;
  h.btngr1_dsp_ty = aspectCode == 3 ? 1 : 0;
  const int n = static_cast<int>(layout.buttons.size()) < kMaxButtons ? static_cast<int>(layout.buttons.size()) : kMaxButtons;
  h.btn_ns = static_cast<uint8_t>(n);
  h.nsl_btn_ns = static_cast<uint8_t>(n);
  const uint8_t select[4] = {0, 1, 0, 0}, selectAlpha[4] = {0, 15, 0, 0};
  const uint8_t action[4] = {0, 2, 0, 0}, actionAlpha[4] = {0, 15, 0, 0};
  h.btn_coli[0][0] = buttonColours(select, selectAlpha);
  h.btn_coli[0][1] = buttonColours(action, actionAlpha);
  for (int i = 0; i < n; ++i) {
    const MenuButton& b = layout.buttons[static_cast<std::size_t>(i)];
    ButtonInfo& bi = h.btni[i];
    bi.btn_coln = 1;
    bi.x_start = static_cast<uint16_t>(b.rect.x0);
    bi.x_end = static_cast<uint16_t>(b.rect.x1);
    bi.y_start = static_cast<uint16_t>(b.rect.y0);
    bi.y_end = static_cast<uint16_t>(b.rect.y1);
    bi.auto_action_mode = 0;
    bi.up = static_cast<uint8_t>(b.up);
    bi.down = static_cast<uint8_t>(b.down);
    bi.left = static_cast<uint8_t>(b.left);
    bi.right = static_cast<uint8_t>(b.right);
    if (static_cast<std::size_t>(i) < commands.size()) bi.cmd = commands[static_cast<std::size_t>(i)];
  }
  return h;
}

int muxMenuPage(const EsBuffer& es, const MenuPageLayout& layout, const std::vector<VmCommand>& commands,
                int32_t aspectCode, MuxState& mux, PackBuffer& pack) {
  std::vector<uint8_t> spu;
  SpuDisplay display;
  display.colour[0] = 0;
  display.colour[1] = 3;
  // Without a highlight nothing of the subpicture shows: the buttons are
  // drawn in the picture; the outline appears only around the selected one.
  if (encodeSpu(menuHighlightBitmap(layout), display, spu) != 0) return 1;

  const int32_t first = pack.fill;
  const int32_t vobuStart = mux.titleSector;
  if (muxVobu(0, es, mux, pack, nullptr) != 0) return 1;
  const int32_t videoPacks = mux.titleSector - vobuStart - 1;

  // The SPU packs go right after the NAV pack: assembled apart, then the
  // video packs move down to make room.
  std::vector<uint8_t> spuBytes(static_cast<std::size_t>(kSpuMaxSize / 2000 + 2) * kSectorSize, 0);
  int spuCount = 0;
  if (spuPacks(spu, spuBytes.data(), spuBytes.size(), spuCount) != 0) return 1;
  const std::size_t shift = static_cast<std::size_t>(spuCount) * kSectorSize;
  if (static_cast<std::size_t>(pack.fill) + shift > kPackBufferSize) {
    pack.overrun = true;
    return 1;
  }
  uint8_t* nav = pack.bytes.get() + first;
  uint8_t* video = nav + kSectorSize;
  std::memmove(video + shift, video, static_cast<std::size_t>(videoPacks) * kSectorSize);
  std::memcpy(video, spuBytes.data(), shift);
  pack.fill += static_cast<int32_t>(shift);
  mux.titleSector += spuCount;
  mux.fileSector += spuCount;
  mux.jobSector += spuCount;
  const int32_t packs = mux.titleSector - vobuStart;
  stampScr(pack, first, packs, 0);

  ByteWriter pci(nav + kNavPciStart, kPciSize);
  writeHighlight(pci, menuHighlightInfo(layout, commands, aspectCode, kVobuStartPtm));
  ByteWriter dsi(nav + kNavDsiStart, kSectorSize - kNavDsiStart);
  ByteReader dsiRead(nav + kNavDsiStart, kSectorSize - kNavDsiStart);
  dsi.setBe32(8, static_cast<uint32_t>(packs - 1));  // VOBU_EA
  for (int k = 0; k < 3; ++k) {                      // VOBU_1STREF_EA .. 3RDREF_EA
    const uint32_t ea = dsiRead.atBe32(12 + 4 * static_cast<std::size_t>(k));
    if (ea != 0) dsi.setBe32(12 + 4 * static_cast<std::size_t>(k), ea + static_cast<uint32_t>(spuCount));
  }
  // VOBU_SRI: the cell is this one VOBU, there is nothing to search.
  const std::size_t sri = kNavVobuSri - kNavDsiStart;
  dsi.setBe32(sri, kNoVideoVobu);                           // next video VOBU
  for (int k = 0; k < 19; ++k) dsi.setBe32(sri + 4 + 4 * static_cast<std::size_t>(k), kNoTarget);
  dsi.setBe32(sri + 80, kNoTarget);                         // next VOBU
  dsi.setBe32(sri + 84, kNoTarget);                         // previous VOBU
  for (int k = 0; k < 19; ++k) dsi.setBe32(sri + 88 + 4 * static_cast<std::size_t>(k), kNoTarget);
  dsi.setBe32(sri + 164, kNoVideoVobu);                     // previous video VOBU
  return pci.overflow() || dsi.overflow() ? 1 : 0;
}

}  // namespace smx
