#include "dvd/menu_vob.h"

#include <cstring>

#include "image/display_ratio.h"
#include "platform/byte_writer.h"

namespace smx {

const MenuPaletteEntry kMenuPalette[4] = {
    {16, 128, 128},   // black
    {210, 146, 16},   // yellow
    {140, 200, 60},   // orange
    {235, 128, 128},  // white
};

namespace {

constexpr uint32_t kNoTarget = 0x3FFFFFFFu;     // VOBU_SRI: none within the cell
constexpr uint32_t kNoVideoVobu = 0xBFFFFFFFu;  // VOBU_SRI: no video VOBU that way
constexpr uint32_t kNoAudioPack = 0x3FFFu;       // a_synca: no audio pack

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

}  // namespace

SpuBitmap menuHighlightBitmap(const MenuPageLayout& layout, int32_t frameHeight) {
  SpuBitmap b = makeSpuBitmap(kFrameWidth, frameHeight);
  for (const MenuButton& button : layout.buttons) {
    outline(b, button.rect, button.action == MenuAction::PlayItem ? 4 : 3);
  }
  return b;
}

MenuPageLayout letterboxMenuLayout(const MenuPageLayout& layout, int32_t frameHeight) {
  MenuPageLayout out = layout;
  auto row = [&](int32_t y) { return frameHeight / 8 + y * 3 / 4; };
  for (MenuButton& b : out.buttons) {
    b.rect.y0 = row(b.rect.y0);
    b.rect.y1 = row(b.rect.y1);
    b.thumb.y0 = row(b.thumb.y0);
    b.thumb.y1 = row(b.thumb.y1);
  }
  return out;
}

HighlightInfo menuHighlightInfo(const MenuPageLayout& layout, const std::vector<VmCommand>& commands,
                                int32_t aspectCode, uint32_t vobuStart, int32_t frameHeight) {
  HighlightInfo h;
  h.hli_ss = kHliNew;
  // The page is an endless still: the highlight and the selection never end.
  h.hli_s_ptm = vobuStart;
  h.hli_e_ptm = 0xFFFFFFFFu;
  h.btn_se_e_ptm = 0xFFFFFFFFu;
  const bool wide = aspectCode == kAspect16x9;
  h.btngr_ns = wide ? 2 : 1;
  h.btngr1_dsp_ty = wide ? 1 : 0;
  h.btngr2_dsp_ty = wide ? 2 : 0;
  const int perGroup = kMaxButtons / h.btngr_ns;
  const int n = static_cast<int>(layout.buttons.size()) < perGroup ? static_cast<int>(layout.buttons.size()) : perGroup;
  h.btn_ns = static_cast<uint8_t>(n);
  h.nsl_btn_ns = static_cast<uint8_t>(n);
  const uint8_t select[4] = {0, 1, 0, 0}, selectAlpha[4] = {0, 15, 0, 0};
  const uint8_t action[4] = {0, 2, 0, 0}, actionAlpha[4] = {0, 15, 0, 0};
  h.btn_coli[0][0] = buttonColours(select, selectAlpha);
  h.btn_coli[0][1] = buttonColours(action, actionAlpha);
  const MenuPageLayout letterbox = wide ? letterboxMenuLayout(layout, frameHeight) : layout;
  for (int g = 0; g < h.btngr_ns; ++g) {
    const MenuPageLayout& l = g == 0 ? layout : letterbox;
    for (int i = 0; i < n; ++i) {
      const MenuButton& b = l.buttons[static_cast<std::size_t>(i)];
      ButtonInfo& bi = h.btni[g * perGroup + i];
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
  }
  return h;
}

MenuPageResult muxMenuPage(const EsBuffer& es, const MenuPageLayout& layout, const std::vector<VmCommand>& commands,
                           int32_t aspectCode, MuxState& mux, PackBuffer& pack, const VobuAudio* audio, int32_t b) {
  const TvSystem& tv = mux.tv;
  SpuDisplay display;
  display.colour[0] = 0;
  display.colour[1] = 3;
  // Without a highlight nothing of the subpicture shows: the buttons are
  // drawn in the picture; the outline appears only around the selected one.
  // A 16:9 page has a second subpicture for the letterboxed picture.
  const bool wide = aspectCode == kAspect16x9;
  std::vector<uint8_t> spu[2];
  const bool withSpu = b == 0;
  if (withSpu && encodeSpu(menuHighlightBitmap(layout, tv.frameHeight), display, spu[0]) != kSpuDone) {
    return kMenuPageTooLarge;
  }
  if (withSpu && wide && encodeSpu(menuHighlightBitmap(letterboxMenuLayout(layout, tv.frameHeight), tv.frameHeight), display,
                        spu[1]) != kSpuDone) {
    return kMenuPageTooLarge;
  }

  const int32_t first = pack.fill;
  const int32_t vobuStart = mux.titleSector;
  if (muxVobu(b, es, mux, pack, nullptr, audio) != kMuxDone) return kMenuPageTooLarge;
  const int32_t videoPacks = mux.titleSector - vobuStart - 1;
  // The subpicture and the highlight begin with the cell's presentation.
  const uint32_t vobuStartPtm = loadBe32(pack.bytes.get() + first + nav_pack::kPci + pci_gi::kVobuSPtm) -
                                static_cast<uint32_t>(vobuStartTicks(tv, b));

  // The SPU packs go right after the NAV pack: assembled apart, then the
  // video packs move down to make room.
  const std::size_t perSpu = static_cast<std::size_t>(kSpuMaxSize / 2000 + 2) * kSectorSize;
  std::vector<uint8_t> spuBytes(2 * perSpu, 0);
  int spuCount = 0;
  for (int k = 0; k < (withSpu ? (wide ? 2 : 1) : 0); ++k) {
    int count = 0;
    if (!writeSpuPacks(spu[k], k == 0 ? kSpuSubstream : kSpuLetterboxSubstream, vobuStartPtm,
                  spuBytes.data() + static_cast<std::size_t>(spuCount) * kSectorSize, perSpu, count)) {
      return kMenuPageTooLarge;
    }
    spuCount += count;
  }
  const std::size_t shift = static_cast<std::size_t>(spuCount) * kSectorSize;
  if (static_cast<std::size_t>(pack.fill) + shift > kPackBufferSize) {
    pack.overrun = true;
    return kMenuPageTooLarge;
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
  if (mux.pacedPacks) {
    // The SPU packs follow the NAV pack at the mux rate; the paced packs
    // after them keep their spacing, as late as the SPU packs took.
    const int64_t* scr = pack.scr.get();
    for (int32_t i = 0; i < packs; ++i) {
      const int64_t t = i <= spuCount ? scr[0] + i * kPackTicks27 : scr[i - spuCount] + spuCount * kPackTicks27;
      writeScr(pack, first + i * kSectorSize, static_cast<uint64_t>(t / 300), static_cast<uint32_t>(t % 300));
      // A further VOBU of the cell starts after the last of these.
      if (i == packs - 1) mux.scrNotBefore27 = t + kPackTicks27;
    }
  } else {
    stampScr(pack, first, packs, b, tv);
  }

  ByteWriter pci(nav + nav_pack::kPci, static_cast<std::size_t>(kPciSize));
  HighlightInfo hli = menuHighlightInfo(layout, commands, aspectCode, vobuStartPtm, tv.frameHeight);
  if (b > 0) hli.hli_ss = kHliSame;
  const bool highlighted = writeHighlight(pci, hli);
  const std::size_t dsiSize = kSectorSize - nav_pack::kDsi;
  ByteWriter dsi(nav + nav_pack::kDsi, dsiSize);
  ByteReader dsiRead(nav + nav_pack::kDsi, dsiSize);
  dsi.setBe32(dsi_gi::kVobuEa, static_cast<uint32_t>(packs - 1));
  if (audio) {  // a_synca[0]: the audio pack moved with the video
    const uint32_t at = loadBe16(nav + kNavASynca);
    if (at != 0 && at != kNoAudioPack) storeBe16(nav + kNavASynca, at + static_cast<uint32_t>(spuCount));
  }
  for (int k = 0; k < dsi_gi::kReferenceEnds; ++k) {  // the reference pictures moved with the video
    const std::size_t at = dsi_gi::kVobu1stRefEa + 4 * static_cast<std::size_t>(k);
    const uint32_t ea = dsiRead.atBe32(at);
    if (ea != 0) dsi.setBe32(at, ea + static_cast<uint32_t>(spuCount));
  }
  // VOBU_SRI: nothing to search within a cell of one VOBU (a longer
  // cell's pointers are filled once it is complete).
  const std::size_t sri = kDsiVobuSri;
  dsi.setBe32(sri + vobu_sri::kNextVideo, kNoVideoVobu);
  dsi.setBe32(sri + vobu_sri::kPrevVideo, kNoVideoVobu);
  dsi.setBe32(sri + vobu_sri::kNextVobu, kNoTarget);
  dsi.setBe32(sri + vobu_sri::kPrevVobu, kNoTarget);
  for (int k = 0; k < vobu_sri::kSteps; ++k) {
    dsi.setBe32(sri + vobu_sri::forward(k), kNoTarget);
    dsi.setBe32(sri + vobu_sri::backward(k), kNoTarget);
  }
  return highlighted && !dsi.overflow() ? kMenuPageDone : kMenuPageTooLarge;
}

}  // namespace smx
