// A title card: the picture that opens a title, with the title's name and
// the span of its photos' dates over its first picture blurred and
// darkened, the way the photo style of the menus draws its background.
#pragma once

#include <cstdint>
#include <string>

#include "image/image.h"
#include "image/text_render.h"

namespace smx {

// The card's size in square pixels for a display aspect: 960 x 720 for
// 4:3, 1280 x 720 for 16:9. The still pipeline fits it into the frame like
// any picture, so that it keeps the margins the other pictures keep.
void titleCardSize(int32_t aspectCode, int32_t& width, int32_t& height);

// Draws the card into card (width x height, bottom-up 24-bit): picture (a
// bottom-up 24-bit picture of w x h; w or h 0: none, an even dark blue)
// blurred and darkened, the name centred a little above the middle and the
// dates ("" : none) under it, white with a dark outline, in the menus' font.
// Each line stays inside the middle 80 % of the width -- within the area a
// TV shows whatever its overscan -- made smaller down to 60 % of its size
// and then cut with "…" when it is too long.
void drawTitleCard(SourceImage& card, TextRenderer& text, const uint8_t* picture, int32_t w, int32_t h, int32_t width,
                   int32_t height, const std::string& name, const std::string& dates);

// Where the card's name and dates lie (rows from the top, inclusive): what
// a test compares.
struct TitleCardLines {
  int32_t nameTop = 0, nameBottom = 0;
  int32_t datesTop = 0, datesBottom = 0;  // both 0 without dates
};
TitleCardLines titleCardLines(int32_t height, bool withDates);

}  // namespace smx
