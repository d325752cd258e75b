// Menu pages: where the buttons of a title-menu or chapter-menu page lie,
// which button each arrow key reaches, and the page picture itself (a dark
// gradient, the thumbnails, the labels and the bar of page buttons) in the
// 720 x 480 frame the encoder codes as one still.
//
//   title menu                    chapter menu
//   [1]     [2]     [3]           [1]  [2]  [3]  [4]
//   label   label   label         [5]  [6]  [7]  [8]
//   [ch 1]  [ch 2]  [ch 3]        [9]  [10] [11] [12]
//   [4]     [5]     [6]           ◀ [Title menu] ▶
//   ...
//   ◀ [Play all] ▶
// Buttons are numbered from 1: the items in reading order, then on a title
// menu the small "chapters" button under each title (the way to its
// chapter menu, in the same order), then ◀ (not on the first page), the
// middle button, ▶ (not on the last page).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/text_render.h"

namespace smx {

constexpr int32_t kTitlesPerMenuPage = 6;
constexpr int32_t kChaptersPerMenuPage = 12;

enum class MenuKind { Title, Chapter };
enum class MenuAction { PlayItem, PlayAll, PreviousPage, NextPage, TitleMenu, ChapterMenu };

struct MenuRect {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // frame pixels, x1 and y1 inclusive
};

struct MenuButton {
  MenuAction action = MenuAction::PlayItem;
  int32_t item = 0;  // PlayItem, ChapterMenu: the title or chapter, from 0
  MenuRect rect;     // the highlight rectangle
  MenuRect thumb;    // PlayItem: where the thumbnail goes
  int32_t up = 0, down = 0, left = 0, right = 0;  // button numbers from 1
};

struct MenuPageLayout {
  MenuKind kind = MenuKind::Title;
  int32_t page = 0;
  int32_t pageCount = 1;
  std::vector<MenuButton> buttons;
};

int32_t menuPageCount(MenuKind kind, int32_t items);
// Where a menu of this kind shows its first item's thumbnail (all its
// thumbnails have that size).
MenuRect menuThumbnailRect(MenuKind kind);
// The thumbnail of a picture fitted into the frame by fitPicture: the frame
// within its overscan margins (the whole picture, as a fit without margins
// shows it), scaled to the size a menu of this kind shows it: a bottom-up
// 24-bit picture of stride24(width) bytes a row.
void makeMenuThumbnail(const SourceImage& frame, const FitParams& fit, MenuKind kind, std::vector<uint8_t>& out);
// The buttons of page p of a menu of n items, in the 720 x 480 frame. A
// chapter menu has its middle button only when withTitleMenu (a disc with a
// title menu).
MenuPageLayout layoutMenuPage(MenuKind kind, int32_t items, int32_t page, bool withTitleMenu);
// The same layout in a frame of frameHeight lines (576 for PAL): a page is
// drawn at 480 lines and stretched, so every row moves with it.
MenuPageLayout scaleMenuLayout(const MenuPageLayout& layout, int32_t frameHeight);
// Stretches a 720 x 480 page into 720 x frameHeight with our own resampler;
// work is a buffer of the page's size that the two swap.
void stretchMenuPage(SourceImage& page, int32_t frameHeight);

// Texts of the bar, in the message language.
struct MenuTexts {
  std::string playAll;    // "全て再生" / "Play all"
  std::string titleMenu;  // "タイトルメニュー" / "Title menu"
  std::string chapters;   // "チャプター" / "Chapters"
};
MenuTexts menuTexts(bool japanese);

// Sets page to a 720 x 480 picture with the background gradient.
void drawMenuBackground(SourceImage& page);
// Sets page to a 720 x 480 picture of a thumbnail (a bottom-up 24-bit
// picture of w x h) blurred and darkened, so that the buttons and texts
// stand out from it.
void drawMenuPhotoBackground(SourceImage& page, const uint8_t* thumbnail, int32_t w, int32_t h);
// The same at any size: page becomes a width x height picture of a bottom-up
// 24-bit picture of w x h blurred and darkened (an even dark blue when w or
// h is 0). width x height must fit the page's buffers.
void drawPhotoBackground(SourceImage& page, const uint8_t* picture, int32_t w, int32_t h, int32_t width,
                         int32_t height);
// A heading centred above the page's thumbnails. wide: as drawMenuLabels.
void drawMenuHeading(SourceImage& page, TextRenderer& text, MenuKind kind, const std::string& heading, bool wide);
// Scales a bottom-up 24-bit picture of ws x hs (a fitted 720 x 480 frame,
// or a thumbnail made before) into the rectangle with our own resampler and
// frames it. scratch must hold stride24(width) x height bytes of the rectangle.
void drawMenuThumbnail(SourceImage& page, const MenuRect& r, const uint8_t* picture, int32_t ws, int32_t hs,
                       uint8_t* scratch);
// Item labels under the thumbnails (labels[k] for the page's k-th item) and
// the bar buttons. wide: the picture is shown at 16:9, text is drawn narrower
// so that it looks right.
void drawMenuLabels(SourceImage& page, TextRenderer& text, const MenuPageLayout& layout,
                    const std::vector<std::string>& labels, const MenuTexts& texts, bool wide);

}  // namespace smx
