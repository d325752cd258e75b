// Menu VOBs: each menu page is one cell of one VOBU, a still with infinite
// still time. The VOBU is the NAV pack, whose PCI carries the page's buttons
// (highlight information), then the highlight subpicture (private_stream_1,
// sub-stream 0x20; a 16:9 page's letterbox highlight follows as 0x21), then
// the page's group of pictures.
#pragma once

#include <cstdint>
#include <vector>

#include "dvd/audio_pack.h"
#include "dvd/highlight.h"
#include "dvd/mux.h"
#include "dvd/spu.h"
#include "dvd/vm_command.h"
#include "image/menu_page.h"

namespace smx {

// Palette of the menu PGCs, entries (Y, Cr, Cb): 0 black, 1 highlight
// yellow, 2 action orange, 3 white.
struct MenuPaletteEntry {
  uint8_t y, cr, cb;
};
extern const MenuPaletteEntry kMenuPalette[4];
constexpr uint8_t kSpuBackground = 0;  // pixel values of the highlight subpicture
constexpr uint8_t kSpuOutline = 1;

// The subpicture of a page: a frame of the outline value around each button,
// over the whole frame of frameHeight lines.
SpuBitmap menuHighlightBitmap(const MenuPageLayout& layout, int32_t frameHeight = kFrameHeight);
// The layout as a 4:3 TV shows a 16:9 page letterboxed: every row squeezed
// to three quarters, below a black bar of an eighth of the frame.
MenuPageLayout letterboxMenuLayout(const MenuPageLayout& layout, int32_t frameHeight);
// The highlight information of a page: its buttons with their neighbours and
// commands (commands[k] for button k + 1), no auto action, select in yellow
// and action in orange, from vobuStart (the VOBU's start time) on for ever.
// A 16:9 page (aspectCode 3) has two button groups: the wide picture's and
// the letterboxed one's (the information files allow letterbox, not
// pan-scan); layout is in a frame of frameHeight lines.
HighlightInfo menuHighlightInfo(const MenuPageLayout& layout, const std::vector<VmCommand>& commands,
                                int32_t aspectCode, uint32_t vobuStart, int32_t frameHeight = kFrameHeight);

enum MenuPageResult : int {
  kMenuPageDone = 0,
  kMenuPageTooLarge = 1,  // the packs do not fit the PackBuffer, or the SPU its limit
};

// Multiplexes a page whose group of pictures is in es as VOBU b of its cell
// at mux.titleSector into pack (appending). mux.vobId and mux.cellId name the
// cell, mux.tv its frame rate; layout is in the frame of that system.
// audio, when given, is the VOBU's sound (the silence of a player-safe disc,
// or the menus' music). A still page is one VOBU; a page with music plays a
// cell of several VOBUs of the same picture: the first carries the highlight
// subpicture, every one the buttons (the later ones as the highlight going
// on), valid over the whole cell. The VOBU_SRI is left empty: a cell of
// several VOBUs gets its search pointers once all of them exist.
MenuPageResult muxMenuPage(const EsBuffer& es, const MenuPageLayout& layout, const std::vector<VmCommand>& commands,
                           int32_t aspectCode, MuxState& mux, PackBuffer& pack, const VobuAudio* audio = nullptr,
                           int32_t b = 0);

}  // namespace smx
