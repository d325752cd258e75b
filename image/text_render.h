// Text for the menu pictures: FreeType glyphs of a font that fontconfig
// finds for the text's language (Noto Sans CJK for Japanese names), drawn
// anti-aliased into a 24-bit bottom-up picture. A character that font lacks
// is drawn from the font fontconfig finds for that character.
#pragma once

#include <cstdint>
#include <string>

#include "image/image.h"

namespace smx {

struct FontFace;  // FreeType library and face, behind the interface

struct TextRenderer {
  FontFace* face = nullptr;
  std::string fontPath;  // the file fontconfig chose
  int32_t widthPercent = 100;  // glyph width against height (75: for a 16:9 frame)
};

// Opens the best font fontconfig has for Japanese text, falling back to any
// font it matches. Returns 0, or 1 when no font can be loaded.
int openTextRenderer(TextRenderer& tr);
void closeTextRenderer(TextRenderer& tr);

struct TextColour {
  uint8_t r, g, b;
};

// Width in pixels of a UTF-8 text at a pixel size.
int32_t textWidth(TextRenderer& tr, const std::string& utf8, int32_t pixelSize);
// The text, cut with "…" at the end where needed, that fits maxWidth pixels.
std::string fitText(TextRenderer& tr, const std::string& utf8, int32_t pixelSize, int32_t maxWidth);
// Draws the text with its baseline at y (counted from the top) starting at x,
// clipped to the picture. img is a width x height 24-bit bottom-up picture.
void drawText(TextRenderer& tr, SourceImage& img, int32_t x, int32_t baseline, const std::string& utf8,
              int32_t pixelSize, TextColour colour);

// One line centred across img with its baseline at y: white with a dark
// outline (a twelfth of the size) and a soft shadow below and right of it.
void drawOutlinedLine(TextRenderer& tr, SourceImage& img, int32_t baseline, const std::string& text, int32_t size);

// A caption for a TV: up to two lines (split at '\n'), each centred and cut
// with "…" to the width inside the side margins, the last line's baseline
// above the bottom margin; about 5 % of the picture's height, white with a
// dark outline and a soft shadow. img is the fitted frame (bottom-up, 24-bit).
void drawCaption(TextRenderer& tr, SourceImage& img, const std::string& caption, int32_t marginLines,
                 int32_t marginPixels);

// Decodes one UTF-8 character at text[i], moving i past it; a malformed byte
// gives U+FFFD and moves one byte.
uint32_t nextCodePoint(const std::string& text, std::size_t& i);

}  // namespace smx
