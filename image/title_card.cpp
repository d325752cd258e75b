#include "image/title_card.h"

#include <algorithm>

#include "image/menu_page.h"

namespace smx {

namespace {

// Sizes and places as parts of the card's height: the name at 10 %, the
// dates at 6 %; the name's baseline at 52 % (with dates) or 54 % (alone),
// the dates' a line and a half below it.
int32_t nameSize(int32_t height) { return std::max(16, height * 10 / 100); }
int32_t datesSize(int32_t height) { return std::max(12, height * 6 / 100); }
int32_t nameBaseline(int32_t height, bool withDates) { return height * (withDates ? 52 : 54) / 100; }
int32_t datesBaseline(int32_t height) { return nameBaseline(height, true) + datesSize(height) * 2; }

// The line at the largest size from `size` down to 60 % of it that fits
// maxWidth, cut with "…" when even that does not fit.
void drawFittedLine(TextRenderer& text, SourceImage& card, int32_t baseline, const std::string& line, int32_t size,
                    int32_t maxWidth) {
  int32_t s = size;
  while (s > size * 6 / 10 && textWidth(text, line, s) > maxWidth) --s;
  drawOutlinedLine(text, card, baseline, fitText(text, line, s, maxWidth), s);
}

}  // namespace

void titleCardSize(int32_t aspectCode, int32_t& width, int32_t& height) {
  height = 720;
  width = aspectCode == kAspect16x9 ? 1280 : 960;
}

TitleCardLines titleCardLines(int32_t height, bool withDates) {
  TitleCardLines l;
  // A line's ink lies within its size above the baseline and a third of it
  // below; the outline and the shadow add a little more.
  const int32_t n = nameSize(height), nb = nameBaseline(height, withDates);
  l.nameTop = nb - n;
  l.nameBottom = nb + n / 3 + n / 6;
  if (withDates) {
    const int32_t d = datesSize(height), db = datesBaseline(height);
    l.datesTop = db - d;
    l.datesBottom = db + d / 3 + d / 6;
  }
  return l;
}

void drawTitleCard(SourceImage& card, TextRenderer& text, const uint8_t* picture, int32_t w, int32_t h, int32_t width,
                   int32_t height, const std::string& name, const std::string& dates) {
  drawPhotoBackground(card, picture, w, h, width, height);
  text.widthPercent = 100;  // square pixels: the fit into the frame gives the glyphs their shape
  const int32_t maxWidth = width * 8 / 10;
  const bool withDates = !dates.empty();
  drawFittedLine(text, card, nameBaseline(height, withDates), name, nameSize(height), maxWidth);
  if (withDates) drawFittedLine(text, card, datesBaseline(height), dates, datesSize(height), maxWidth);
}

}  // namespace smx
