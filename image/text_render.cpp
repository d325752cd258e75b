/*
 * Turns UTF-8 text into anti-aliased glyphs blended into a picture. openTextRenderer has to
 * succeed first: on a closed renderer measuring gives 0 and drawing does nothing. Measuring and
 * drawing walk a string alike (decode a character, pick its face, load the glyph, add its
 * whole-pixel advance), which is what lets lines be fitted and centred before they are drawn.
 * Fallback faces found on the way stay in the shared FontFace until closeTextRenderer, so even
 * measuring changes the renderer.
 */
#include "image/text_render.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <vector>

namespace smx {

// Owned by the TextRenderer that points to it; the faces belong to the library and must be
// released before it.
struct FontFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // Faces fontconfig chose for characters the first face lacks (Hebrew,
  // Arabic, emoji, ...), and the characters no font has.
  std::vector<FT_Face> fallbacks;
  // Kept so that a character without a font costs one fontconfig search, not one for each time it
  // is measured or drawn.
  std::vector<uint32_t> missing;
};

namespace {

// The font file fontconfig matches for a pattern such as "sans-serif:lang=ja".
std::string matchFont(const char* pattern) {
  std::string path;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return path;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
  if (pat) {
    // Both substitutions have to precede FcFontMatch, which expects the configuration's rules and
    // the defaults to be filled in.
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    if (match) {
      FcChar8* file = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        // The string belongs to match, so it is copied before the pattern is destroyed.
        path = reinterpret_cast<const char*>(file);
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  FcConfigDestroy(config);
  return path;
}

bool setSize(const TextRenderer& tr, FT_Face face, int32_t pixelSize) {
  // A size of 40 at 75 percent gives glyphs 30 wide. A width that rounds down to 0 is raised to 1
  // below, since FreeType reads 0 as "same as the height".
  const int32_t width = pixelSize * tr.widthPercent / 100;
  return FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(width > 0 ? width : 1), static_cast<FT_UInt>(pixelSize)) == 0;
}

bool setSize(TextRenderer& tr, int32_t pixelSize) { return setSize(tr, tr.face->face, pixelSize); }

// The file of a font fontconfig has for the character, "" for none.
std::string fontWithCharacter(uint32_t cp) {
  std::string path;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return path;
  FcPattern* pat = FcPatternCreate();
  FcCharSet* set = FcCharSetCreate();
  if (pat && set && FcCharSetAddChar(set, cp) && FcPatternAddCharSet(pat, FC_CHARSET, set)) {
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pat, &result);
    if (match) {
      // The best match may still lack it: only a font that has it will do.
      FcCharSet* has = nullptr;
      FcChar8* file = nullptr;
      if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && has && FcCharSetHasChar(has, cp) &&
          FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        path = reinterpret_cast<const char*>(file);
      }
      FcPatternDestroy(match);
    }
  }
  // The pattern holds its own reference to the set, so this one is released too, whether or not
  // the set was added.
  if (set) FcCharSetDestroy(set);
  if (pat) FcPatternDestroy(pat);
  FcConfigDestroy(config);
  return path;
}

// The face that draws the character: the first face when it has it, else
// a fallback face that has it (found through fontconfig once), else the
// first face (its missing-glyph box). Sized to pixelSize.
FT_Face faceFor(TextRenderer& tr, uint32_t cp, int32_t pixelSize) {
  FontFace& f = *tr.face;
  // ASCII stays with the first face without a lookup. That face is returned unsized here: callers
  // have run setSize on it already.
  if (cp < 0x80 || FT_Get_Char_Index(f.face, cp) != 0) return f.face;
  FT_Face found = nullptr;
  for (FT_Face fb : f.fallbacks) {
    if (FT_Get_Char_Index(fb, cp) != 0) found = fb;
    if (found) break;
  }
  if (!found && std::find(f.missing.begin(), f.missing.end(), cp) == f.missing.end()) {
    const std::string path = fontWithCharacter(cp);
    FT_Face face = nullptr;
    if (!path.empty() && FT_New_Face(f.library, path.c_str(), 0, &face) == 0) {
      if (FT_Get_Char_Index(face, cp) != 0) {
        // Kept for later characters as well: the loop above tries it before fontconfig is asked
        // again.
        f.fallbacks.push_back(face);
        found = face;
      } else {
        FT_Done_Face(face);
      }
    }
    if (!found) f.missing.push_back(cp);
  }
  // A fallback face keeps the size of its last use, so it is sized on each call; if that fails,
  // the first face draws the character.
  if (!found || !setSize(tr, found, pixelSize)) return f.face;
  return found;
}

}  // namespace

// i must be below text.size() on entry, and it moves on by at least one byte, so loops over a text
// end. Example: C3 A9 gives 3 from the first byte, then 3 << 6 | 0x29 = 0xE9.
uint32_t nextCodePoint(const std::string& text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  int extra = 0;
  uint32_t cp = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    extra = 1;
    cp = c & 0x1Fu;
  } else if ((c & 0xF0) == 0xE0) {
    extra = 2;
    cp = c & 0x0Fu;
  } else if ((c & 0xF8) == 0xF0) {
    extra = 3;
    cp = c & 0x07u;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text: with extra = 2 at i = 3, bytes up to index 5 are
  // needed, so a size of 5 fails.
  if (i + static_cast<std::size_t>(extra) >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char d = byte(i + static_cast<std::size_t>(k));
    if ((d & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so C3 41 gives U+FFFD and then a whole "A".
      ++i;
      return 0xFFFD;
    }
    cp = cp << 6 | (d & 0x3Fu);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

int openTextRenderer(TextRenderer& tr) {
  // Releases a font opened earlier, so reopening does not leak it.
  closeTextRenderer(tr);
  auto* f = new FontFace;
  if (FT_Init_FreeType(&f->library) != 0) {
    delete f;
    return 1;
  }
  for (const char* pattern : {"Noto Sans CJK JP:lang=ja", "sans-serif:lang=ja", "sans-serif"}) {
    const std::string path = matchFont(pattern);
    if (path.empty()) continue;
    if (FT_New_Face(f->library, path.c_str(), 0, &f->face) == 0) {
      tr.fontPath = path;
      break;
    }
    // Makes sure the check after the loop sees a face only when one was loaded.
    f->face = nullptr;
  }
  if (!f->face) {
    FT_Done_FreeType(f->library);
    delete f;
    return 1;
  }
  // Handed over only on success; after a failure tr.face stays null, which the other functions
  // take as closed.
  tr.face = f;
  return 0;
}

void closeTextRenderer(TextRenderer& tr) {
  if (!tr.face) return;
  // Faces go before the library: FT_Done_FreeType destroys the faces still open, and releasing
  // them afterwards would touch freed memory.
  for (FT_Face fb : tr.face->fallbacks) FT_Done_Face(fb);
  FT_Done_Face(tr.face->face);
  FT_Done_FreeType(tr.face->library);
  delete tr.face;
  tr.face = nullptr;
}

int32_t textWidth(TextRenderer& tr, const std::string& utf8, int32_t pixelSize) {
  if (!tr.face || !setSize(tr, pixelSize)) return 0;
  int64_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const uint32_t cp = nextCodePoint(utf8, i);
    FT_Face face = faceFor(tr, cp, pixelSize);
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0) continue;
    // Advances are in 64ths of a pixel: 700 counts as 10. drawText drops the fraction in the same
    // way, so both agree.
    width += face->glyph->advance.x >> 6;
  }
  return static_cast<int32_t>(width);
}

std::string fitText(TextRenderer& tr, const std::string& utf8, int32_t pixelSize, int32_t maxWidth) {
  if (textWidth(tr, utf8, pixelSize) <= maxWidth) return utf8;
  static const std::string kEllipsis = "\xE2\x80\xA6";  // …
  // Advances add up (no kerning): the longest prefix of whole characters
  // that leaves room for the ellipsis, in one pass.
  const int32_t room = maxWidth - textWidth(tr, kEllipsis, pixelSize);
  // With maxWidth 100 and an ellipsis of 20, room is 80: characters of 30 each reach 30, 60, 90,
  // so two are kept. A negative room leaves the ellipsis alone.
  int32_t width = 0;
  std::size_t cut = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t begin = i;
    nextCodePoint(utf8, i);
    width += textWidth(tr, utf8.substr(begin, i - begin), pixelSize);
    if (width > room) break;
    cut = i;
  }
  return utf8.substr(0, cut) + kEllipsis;
}

void drawText(TextRenderer& tr, SourceImage& img, int32_t x, int32_t baseline, const std::string& utf8,
              int32_t pixelSize, TextColour colour) {
  if (!tr.face || !setSize(tr, pixelSize)) return;
  int32_t penX = x;
  for (std::size_t i = 0; i < utf8.size();) {
    const uint32_t cp = nextCodePoint(utf8, i);
    FT_Face face = faceFor(tr, cp, pixelSize);
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int32_t left = penX + g->bitmap_left;
    // bitmap_top counts upwards from the baseline: with the baseline at 100 and a top of 30, the
    // glyph starts at row 70.
    const int32_t top = baseline - g->bitmap_top;
    for (int32_t r = 0; r < static_cast<int32_t>(bm.rows); ++r) {
      const int32_t y = top + r;
      if (y < 0 || y >= img.height) continue;
      // Rows are stored from the bottom: in a picture 480 high, y = 0 is row 479 in memory.
      uint8_t* row = img.picture.get() + static_cast<std::size_t>(img.height - 1 - y) * img.stride;
      const uint8_t* src = bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch;
      for (int32_t c = 0; c < static_cast<int32_t>(bm.width); ++c) {
        const int32_t px = left + c;
        if (px < 0 || px >= img.width) continue;
        const uint32_t a = src[c];
        if (a == 0) continue;
        uint8_t* p = row + 3 * px;
        // Bytes lie in the order blue, green, red; a is the glyph's coverage and 127 rounds to
        // nearest. Old value 100, colour 255 and a = 128 give 45467 / 255 = 178.
        p[0] = static_cast<uint8_t>((p[0] * (255 - a) + colour.b * a + 127) / 255);
        p[1] = static_cast<uint8_t>((p[1] * (255 - a) + colour.g * a + 127) / 255);
        p[2] = static_cast<uint8_t>((p[2] * (255 - a) + colour.r * a + 127) / 255);
      }
    }
    penX += static_cast<int32_t>(g->advance.x >> 6);
  }
}

void drawOutlinedLine(TextRenderer& tr, SourceImage& img, int32_t baseline, const std::string& text, int32_t size) {
  constexpr TextColour kShadow{0, 0, 0}, kOutline{24, 24, 24}, kText{255, 255, 255};
  // Negative when the text is wider than the picture; drawText then clips both ends.
  const int32_t x = (img.width - textWidth(tr, text, size)) / 2;
  const int32_t o = std::max(1, size / 12);  // outline width
  drawText(tr, img, x + 2 * o, baseline + 2 * o, text, size, kShadow);
  // Later passes cover earlier ones, hence shadow, outline, text. The outline is the text drawn at
  // each offset around the centre: size 36 gives o = 3 and 48 drawings.
  for (int32_t dy = -o; dy <= o; ++dy) {
    for (int32_t dx = -o; dx <= o; ++dx) {
      if (dx != 0 || dy != 0) drawText(tr, img, x + dx, baseline + dy, text, size, kOutline);
    }
  }
  drawText(tr, img, x, baseline, text, size, kText);
}

void drawCaption(TextRenderer& tr, SourceImage& img, const std::string& caption, int32_t marginLines,
                 int32_t marginPixels) {
  if (!tr.face || caption.empty()) return;
  const int32_t size = std::max(12, img.height * 5 / 100);
  const int32_t spacing = size * 5 / 4;
  // One size is held back beyond the margins, leaving space for outline and shadow: 720 wide with
  // margins of 40 and size 24 leaves 616. The lower bound keeps the width positive in narrow
  // pictures.
  const int32_t maxWidth = std::max(size, img.width - 2 * marginPixels - size);
  std::vector<std::string> lines;
  // Stops at two lines, so text after a second '\n' is dropped. A '\n' at the end of a single line
  // adds an empty second line, which still lifts the first.
  for (std::size_t at = 0; lines.size() < 2;) {
    const std::size_t end = caption.find('\n', at);
    lines.push_back(caption.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  // The descenders of the last line stay above the bottom margin.
  int32_t baseline = img.height - marginLines - size / 3 - spacing * static_cast<int32_t>(lines.size() - 1);
  // For height 480, marginLines 40 and two lines, size is 24 and spacing 30: the baselines are 402
  // and 432.
  for (const std::string& line : lines) {
    drawOutlinedLine(tr, img, baseline, fitText(tr, line, size, maxWidth), size);
    baseline += spacing;
  }
}

}  // namespace smx
