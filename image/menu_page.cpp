/*
 * Computes where the buttons of a menu page lie and paints the page into a SourceImage. The layout
 * step places the buttons and links their arrow keys; the drawing functions take rectangles from
 * that layout, so picture and highlights agree. Rectangles count rows from the top with inclusive
 * ends, while pictures are stored bottom row first, so pixel writes flip the row. A page is
 * painted background first, then thumbnails, then labels, since later steps cover earlier ones.
 * Everything is placed for 480 lines; for another height the finished page and its layout are
 * stretched separately, by the same ratio.
 */
#include "image/menu_page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace smx {

namespace {

// Title menu: 3 x 2 thumbnails of 168 x 112 (3:2 in frame pixels, which is
// the job's display aspect), labels and the chapters buttons below. Chapter
// menu: 4 x 3 of 132 x 88.
struct Grid {
  int32_t columns, rows, width, height, left, gapX;
  // Thumbnail top of each grid row. A title page has two rows, so its third entry is never read: k
  // / 3 is at most 1 for k up to 5.
  int32_t top[3];
};
// Both grids span columns 60 to 659, like the bar below: 3 * 168 + 2 * 48 = 600 and 4 * 132 + 3 *
// 24 = 600.
constexpr Grid kTitleGrid{3, 2, 168, 112, 60, 48, {48, 228, 0}};
constexpr Grid kChapterGrid{4, 3, 132, 88, 60, 24, {44, 160, 276}};
constexpr int32_t kOutline = 6;  // the highlight frame around a thumbnail
// The chapters button under a title's label: from this far below the
// thumbnail's highlight frame, this size, centred under the thumbnail.
constexpr int32_t kChaptersBelow = 28;
constexpr int32_t kChaptersWidth = 112;
constexpr int32_t kChaptersHeight = 22;
// Bar boxes are 36 lines high. They start at 404, below the lowest chapters button of a title
// page, which ends at 394.
constexpr MenuRect kPreviousBox{60, 404, 119, 439};
constexpr MenuRect kMiddleBox{250, 404, 469, 439};
constexpr MenuRect kNextBox{600, 404, 659, 439};

const Grid& gridOf(MenuKind kind) { return kind == MenuKind::Title ? kTitleGrid : kChapterGrid; }
// Must equal columns * rows of the grid, because the layout uses k / columns as an index into top.
int32_t perPage(MenuKind kind) { return kind == MenuKind::Title ? kTitlesPerMenuPage : kChaptersPerMenuPage; }

MenuRect grow(const MenuRect& r, int32_t by) { return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by}; }

// The arrow-key neighbours by geometry: the nearest button whose centre lies
// in the key's direction, counting sideways distance double; with none, the
// farthest one the other way (the key wraps around).
void linkNeighbours(std::vector<MenuButton>& b) {
  const int n = static_cast<int>(b.size());
  // Centres are kept as x0 + x1, twice the real value, which avoids halves; the distances below
  // are therefore doubled too.
  auto cx = [&](int i) { return b[i].rect.x0 + b[i].rect.x1; };
  auto cy = [&](int i) { return b[i].rect.y0 + b[i].rect.y1; };
  for (int i = 0; i < n; ++i) {
    for (int dir = 0; dir < 4; ++dir) {  // up, down, left, right
      const bool vertical = dir < 2;
      const int sign = (dir == 0 || dir == 2) ? -1 : 1;
      int best = -1;
      int64_t bestCost = 0;
      // The second pass runs only if nothing lies ahead. Up from the first title on page 0 finds
      // nothing above, so it wraps to the bar: Play all wins over the next-page button because
      // both are equally far down and it is nearer sideways (432 against 972, doubled).
      for (int pass = 0; pass < 2 && best < 0; ++pass) {
        for (int j = 0; j < n; ++j) {
          if (j == i) continue;
          const int32_t along = sign * (vertical ? cy(j) - cy(i) : cx(j) - cx(i));
          const int32_t across = std::abs(vertical ? cx(j) - cx(i) : cy(j) - cy(i));
          // Left and right stay within the row.
          if (!vertical && across > b[i].rect.y1 - b[i].rect.y0 + 1) continue;
          if (pass == 0 ? along <= 0 : along >= 0) continue;
          // Pass 0: the nearest ahead. Pass 1 (wrapping): the farthest behind,
          // then the nearest sideways.
          const int64_t cost = pass == 0 ? int64_t{along} + 2 * int64_t{across} : int64_t{along} * 10000 + across;
          // Strictly less, so on equal cost the button with the lower number stays.
          if (best < 0 || cost < bestCost) {
            best = j;
            bestCost = cost;
          }
        }
      }
      // Button numbers start at 1. With no candidate in either pass the key leads back to the
      // button itself, so a link is never 0.
      const int32_t target = best < 0 ? i + 1 : best + 1;
      if (dir == 0) b[i].up = target;
      if (dir == 1) b[i].down = target;
      if (dir == 2) b[i].left = target;
      if (dir == 3) b[i].right = target;
    }
  }
}

// Clips to the page, so a rectangle partly or wholly outside is allowed; width, height and stride
// must be set before.
void fillRect(SourceImage& img, const MenuRect& r, uint8_t red, uint8_t green, uint8_t blue) {
  for (int32_t y = std::max(0, r.y0); y <= std::min(img.height - 1, r.y1); ++y) {
    uint8_t* row = img.picture.get() + static_cast<std::size_t>(img.height - 1 - y) * img.stride;
    for (int32_t x = std::max(0, r.x0); x <= std::min(img.width - 1, r.x1); ++x) {
      row[3 * x] = blue;
      row[3 * x + 1] = green;
      row[3 * x + 2] = red;
    }
  }
}

// A filled triangle pointing left (dir -1) or right (+1), centred in r.
void drawTriangle(SourceImage& img, const MenuRect& r, int dir) {
  // For a 36-line bar box h is 21 and w is 15, and the half height runs from 0 at the point to 10
  // at the base.
  const int32_t h = (r.y1 - r.y0 + 1) * 3 / 5;
  const int32_t w = h * 3 / 4;
  const int32_t cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
  for (int32_t k = 0; k < w; ++k) {
    // Column k from the point: the half height grows linearly.
    const int32_t half = (h / 2) * k / (w - 1 > 0 ? w - 1 : 1);
    const int32_t x = dir < 0 ? cx - w / 2 + k : cx + w / 2 - k;
    fillRect(img, {x, cy - half, x, cy + half}, 225, 228, 240);
  }
}

// Only the box's columns are used; the vertical position comes from baseline alone. The width is
// measured on the fitted text, not on s, so a changed text is still centred.
void drawCentred(SourceImage& img, TextRenderer& text, const MenuRect& box, const std::string& s, int32_t size,
                 TextColour colour, int32_t baseline) {
  const std::string t = fitText(text, s, size, box.x1 - box.x0 + 1);
  const int32_t w = textWidth(text, t, size);
  drawText(text, img, (box.x0 + box.x1 + 1 - w) / 2, baseline, t, size, colour);
}

}  // namespace

int32_t menuPageCount(MenuKind kind, int32_t items) {
  const int32_t per = perPage(kind);
  // Rounds up: 7 titles give (7 + 5) / 6 = 2 pages. An empty menu still has one page.
  return items <= 0 ? 1 : (items + per - 1) / per;
}

// Lays out a one-item page, so buttons[0] exists and is the thumbnail; for a title menu this is
// 60, 48 to 227, 159.
MenuRect menuThumbnailRect(MenuKind kind) { return layoutMenuPage(kind, 1, 0, false).buttons[0].thumb; }

void makeMenuThumbnail(const SourceImage& frame, const FitParams& fit, MenuKind kind, std::vector<uint8_t>& out) {
  const MenuRect r = menuThumbnailRect(kind);
  const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
  const int32_t my = overscanMarginLines(fit, frame.width, frame.height);
  // Margins keep the 3:2 ratio: 20 lines give 30 pixels, leaving 660 x 440 of a 720 x 480 frame.
  const int32_t mx = (3 * my) / 2;
  out.resize(static_cast<std::size_t>(stride24(w)) * static_cast<std::size_t>(h));
  scalePictureArea(frame.picture.get(), frame.stride, frame.height, mx, my, frame.width - 2 * mx, frame.height - 2 * my,
                   out.data(), w, h);
}

MenuPageLayout layoutMenuPage(MenuKind kind, int32_t items, int32_t page, bool withTitleMenu) {
  MenuPageLayout out;
  out.kind = kind;
  out.pageCount = menuPageCount(kind, items);
  // A page number out of range becomes the nearest existing page.
  out.page = std::clamp(page, 0, out.pageCount - 1);
  const Grid& g = gridOf(kind);
  const int32_t first = out.page * perPage(kind);
  // The last page may be partly filled: 7 titles on page 1 give first 6 and count 1. With no items
  // count is not positive and both loops are skipped.
  const int32_t count = std::min(perPage(kind), items - first);
  for (int32_t k = 0; k < count; ++k) {
    MenuButton b;
    b.action = MenuAction::PlayItem;
    b.item = first + k;
    const int32_t x = g.left + (k % g.columns) * (g.width + g.gapX);
    const int32_t y = g.top[k / g.columns];
    b.thumb = {x, y, x + g.width - 1, y + g.height - 1};
    b.rect = grow(b.thumb, kOutline);
    out.buttons.push_back(b);
  }
  if (kind == MenuKind::Title) {
    for (int32_t k = 0; k < count; ++k) {
      // This reference points into the vector that push_back below may reallocate, so it must not
      // be used after that call.
      const MenuButton& title = out.buttons[static_cast<std::size_t>(k)];
      MenuButton b;
      b.action = MenuAction::ChapterMenu;
      b.item = title.item;
      const int32_t cx = (title.thumb.x0 + title.thumb.x1 + 1) / 2;
      const int32_t y0 = title.rect.y1 + kChaptersBelow;
      b.rect = {cx - kChaptersWidth / 2, y0, cx + kChaptersWidth / 2 - 1, y0 + kChaptersHeight - 1};
      out.buttons.push_back(b);
    }
  }
  if (out.page > 0) {
    MenuButton b;
    b.action = MenuAction::PreviousPage;
    b.rect = kPreviousBox;
    out.buttons.push_back(b);
  }
  if (kind == MenuKind::Title || withTitleMenu) {
    MenuButton b;
    b.action = kind == MenuKind::Title ? MenuAction::PlayAll : MenuAction::TitleMenu;
    b.rect = kMiddleBox;
    out.buttons.push_back(b);
  }
  if (out.page < out.pageCount - 1) {
    MenuButton b;
    b.action = MenuAction::NextPage;
    b.rect = kNextBox;
    out.buttons.push_back(b);
  }
  // Must come last: links are positions in the finished list, so adding or reordering buttons
  // afterwards would make them wrong.
  linkNeighbours(out.buttons);
  return out;
}

MenuPageLayout scaleMenuLayout(const MenuPageLayout& layout, int32_t frameHeight) {
  // The copy keeps the arrow-key links, and columns stay as they are. The input must be a 480-line
  // layout; scaling a result again would stretch it twice.
  MenuPageLayout out = layout;
  if (frameHeight == kFrameHeight) return out;
  // Row y of 480 covers rows y * H / 480 .. (y + 1) * H / 480 - 1.
  auto top = [&](int32_t y) { return y * frameHeight / kFrameHeight; };
  // Taken from the start of the next row, so touching rectangles still touch. At 576 lines, rows
  // 42 to 165 become 50 to 198.
  auto bottom = [&](int32_t y) { return (y + 1) * frameHeight / kFrameHeight - 1; };
  for (MenuButton& b : out.buttons) {
    b.rect.y0 = top(b.rect.y0);
    b.rect.y1 = bottom(b.rect.y1);
    b.thumb.y0 = top(b.thumb.y0);
    b.thumb.y1 = bottom(b.thumb.y1);
  }
  return out;
}

void stretchMenuPage(SourceImage& page, int32_t frameHeight) {
  if (frameHeight == page.height) return;
  scalePicture(page.picture.get(), page.work.get(), page.width, page.height, page.width, frameHeight);
  // Swapping the pointers makes the stretched copy the picture without copying it back; work then
  // holds the old page.
  std::swap(page.picture, page.work);
  page.height = frameHeight;
  page.stride = stride24(page.width);
}

MenuTexts menuTexts(bool japanese) {
  if (japanese) return {"全て再生", "タイトルメニュー", "チャプター"};
  return {"Play all", "Title menu", "Chapters"};
}

void drawMenuBackground(SourceImage& page) {
  // The size is set first because fillRect clips to it.
  page.width = kFrameWidth;
  page.height = kFrameHeight;
  page.stride = stride24(kFrameWidth);
  for (int32_t y = 0; y < kFrameHeight; ++y) {
    // Top (y = 0) a dark slate blue, fading to near black at the bottom.
    const int32_t t = y * 256 / kFrameHeight;
    const uint8_t r = static_cast<uint8_t>(34 - 26 * t / 256);
    const uint8_t g = static_cast<uint8_t>(40 - 30 * t / 256);
    const uint8_t b = static_cast<uint8_t>(72 - 52 * t / 256);
    fillRect(page, {0, y, kFrameWidth - 1, y}, r, g, b);
  }
}

void drawPhotoBackground(SourceImage& page, const uint8_t* picture, int32_t w, int32_t h, int32_t width,
                         int32_t height) {
  page.width = width;
  page.height = height;
  page.stride = stride24(width);
  // Down to a few dozen pixels and up again: a soft blur of the picture.
  constexpr int32_t kBlurWidth = 24, kBlurHeight = 16;
  // The tiny picture goes through page.work, so the source picture must not lie there.
  uint8_t* small = page.work.get();
  if (w <= 0 || h <= 0) {
    // No picture: an even dark blue, as the gradient's darkest part.
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* row = page.picture.get() + static_cast<std::size_t>(y) * page.stride;
      for (int32_t x = 0; x < width; ++x) {
        // Bytes are in blue, green, red order.
        row[3 * x] = 40;
        row[3 * x + 1] = 20;
        row[3 * x + 2] = 16;
      }
    }
    return;
  }
  scalePicture(picture, small, w, h, kBlurWidth, kBlurHeight);
  scalePicture(small, page.picture.get(), kBlurWidth, kBlurHeight, width, height);
  // 40 % of the light: the white texts and the highlight stay clear on it.
  const std::size_t bytes = static_cast<std::size_t>(page.stride) * static_cast<std::size_t>(page.height);
  uint8_t* p = page.picture.get();
  // Full white drops to 102, well below the text colour of about 236.
  for (std::size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(p[i] * 2 / 5);
}

void drawMenuPhotoBackground(SourceImage& page, const uint8_t* thumbnail, int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) {
    // Without a thumbnail the page gets the gradient, not the even blue of drawPhotoBackground.
    drawMenuBackground(page);
    return;
  }
  drawPhotoBackground(page, thumbnail, w, h, kFrameWidth, kFrameHeight);
}

void drawMenuHeading(SourceImage& page, TextRenderer& text, MenuKind kind, const std::string& heading, bool wide) {
  if (heading.empty()) return;
  // A 16:9 display shows the frame 4/3 wider than 4:3 does, and 75 percent cancels that. The
  // setting lives in the shared renderer, so it is put back to 100 afterwards.
  text.widthPercent = wide ? 75 : 100;
  const bool title = kind == MenuKind::Title;
  const MenuRect box{60, 4, 659, title ? 40 : 36};
  drawCentred(page, text, box, heading, title ? 24 : 22, TextColour{236, 238, 245}, title ? 33 : 30);
  text.widthPercent = 100;
}

void drawMenuThumbnail(SourceImage& page, const MenuRect& r, const uint8_t* picture, int32_t ws, int32_t hs,
                       uint8_t* scratch) {
  const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
  if (w <= 0 || h <= 0 || ws <= 0 || hs <= 0) return;
  scalePicture(picture, scratch, ws, hs, w, h);
  const int32_t s = stride24(w);
  // Fills the whole grown rectangle, so it must precede the copy, which leaves one pixel of it
  // visible around the picture.
  fillRect(page, grow(r, 1), 150, 156, 176);  // a thin light frame
  for (int32_t y = 0; y < h; ++y) {
    const int32_t fy = r.y0 + y;
    // Only rows are clipped here; the columns of r must lie inside the page.
    if (fy < 0 || fy >= page.height) continue;
    uint8_t* dst = page.picture.get() + static_cast<std::size_t>(page.height - 1 - fy) * page.stride + 3 * r.x0;
    std::memcpy(dst, scratch + static_cast<std::size_t>(h - 1 - y) * s, 3 * static_cast<std::size_t>(w));
  }
}

void drawMenuLabels(SourceImage& page, TextRenderer& text, const MenuPageLayout& layout,
                    const std::vector<std::string>& labels, const MenuTexts& texts, bool wide) {
  text.widthPercent = wide ? 75 : 100;
  const TextColour light{236, 238, 245};
  const int32_t labelSize = layout.kind == MenuKind::Title ? 20 : 18;
  // Counts items on this page, since labels holds this page's texts; b.item counts through the
  // whole menu and would be wrong from the second page on.
  int32_t k = 0;
  for (const MenuButton& b : layout.buttons) {
    switch (b.action) {
      case MenuAction::PlayItem: {
        // A missing label is drawn as an empty text. The conditional yields a temporary string,
        // which the reference keeps alive to the end of the block.
        const std::string& label = k < static_cast<int32_t>(labels.size()) ? labels[static_cast<std::size_t>(k)] : "";
        ++k;
        // Ten pixels wider than the thumbnail on both sides; in the chapter grid's 24-pixel gaps
        // this leaves 4 columns between neighbouring labels.
        const MenuRect box{b.thumb.x0 - 10, b.rect.y1, b.thumb.x1 + 10, b.rect.y1 + labelSize + 6};
        drawCentred(page, text, box, label, labelSize, light, b.rect.y1 + labelSize + 1);
        break;
      }
      case MenuAction::PreviousPage:
      case MenuAction::NextPage:
        fillRect(page, b.rect, 58, 64, 96);
        drawTriangle(page, b.rect, b.action == MenuAction::PreviousPage ? -1 : 1);
        break;
      case MenuAction::ChapterMenu:
        fillRect(page, b.rect, 58, 64, 96);
        // A negative amount shrinks the box, keeping the text off the button's edges.
        drawCentred(page, text, grow(b.rect, -3), texts.chapters, 15, light, b.rect.y1 - 5);
        break;
      case MenuAction::PlayAll:
      case MenuAction::TitleMenu:
        fillRect(page, b.rect, 58, 64, 96);
        drawCentred(page, text, grow(b.rect, -6), b.action == MenuAction::PlayAll ? texts.playAll : texts.titleMenu, 22,
                    light, b.rect.y1 - 10);
        break;
    }
  }
  text.widthPercent = 100;
}

}  // namespace smx
