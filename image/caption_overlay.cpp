/*
 * Turns a caption into per-sample blend weights once, so that putting it on a video frame takes
 * only integer arithmetic. makeCaptionOverlay draws the caption over black and over white, works
 * out each pixel's transparency and colour from the two results, and stores them as keep and add
 * tables for full-size luma and half-size chroma. drawCaptionOverlay then applies those tables in
 * place to a frame's planes, over the band of rows the caption touched. The weights are in 256ths
 * in both halves, so the two must change together.
 */
#include "image/caption_overlay.h"

#include <algorithm>
#include <cstring>

namespace smx {

// The canvas is scratch space: its size, picture and work buffer are all overwritten. The result
// in out holds its own tables and does not refer to the canvas.
void makeCaptionOverlay(TextRenderer& text, const std::string& caption, int32_t width, int32_t height,
                        int32_t marginLines, int32_t marginPixels, const MotionColour& colour, SourceImage& canvas,
                        CaptionOverlay& out) {
  // Reset first, so that an early return leaves nothing of an earlier caption in out.
  out = CaptionOverlay{};
  out.width = width;
  if (!text.face || caption.empty() || width < 2 || height < 2) return;
  const int32_t stride = stride24(width);
  const std::size_t bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  if (bytes > kPictureBufferSize) return;
  canvas.width = width;
  canvas.height = height;
  canvas.stride = stride;
  canvas.shrunk.valid = false;
  // Every step of the drawing blends a colour over what is there, so each
  // pixel comes out as a + b * under: drawn over black it gives a, over
  // white a + 255 b.
  std::memset(canvas.picture.get(), 0, bytes);
  drawCaption(text, canvas, caption, marginLines, marginPixels);
  // The drawing over black is kept in work because the one over white reuses picture. Both calls
  // need the same arguments, or the pixels compared below would not correspond.
  std::memcpy(canvas.work.get(), canvas.picture.get(), bytes);
  std::memset(canvas.picture.get(), 255, bytes);
  drawCaption(text, canvas, caption, marginLines, marginPixels);
  const uint8_t* overBlack = canvas.work.get();
  const uint8_t* overWhite = canvas.picture.get();
  // The rows it touched (top-down; the canvas is bottom-up), by pairs.
  auto touched = [&](int32_t row) {
    const std::size_t at = static_cast<std::size_t>(height - 1 - row) * static_cast<std::size_t>(stride);
    for (int32_t i = 0; i < 3 * width; ++i) {
      // Both tests are needed: black text leaves the black drawing unchanged, and white text the
      // white one.
      if (overBlack[at + i] != 0 || overWhite[at + i] != 255) return true;
    }
    return false;
  };
  int32_t first = height, last = -1;
  for (int32_t row = 0; row < height; ++row) {
    if (touched(row)) {
      first = std::min(first, row);
      last = row;
    }
  }
  if (last < 0) return;
  // Widened to even bounds because a chroma row covers two luma rows: first 3 and last 6 give top
  // 2 and rows 6.
  out.top = first & ~1;
  out.rows = ((last + 2) & ~1) - out.top;
  const std::size_t luma = static_cast<std::size_t>(out.rows) * static_cast<std::size_t>(width);
  out.yKeep.assign(luma, 256);
  out.yAdd.assign(luma, 0);
  out.cKeep.assign(luma / 4, 256);
  out.cbAdd.assign(luma / 4, 0);
  out.crAdd.assign(luma / 4, 0);
  int32_t lumaTable[256], chromaTable[256];
  buildCorrectionTables(colour.corrections, lumaTable, chromaTable);
  const bool bt709 = colour.matrix == ColourMatrix::Bt709;
  for (int32_t r = 0; r < out.rows; r += 2) {
    for (int32_t x = 0; x < width; x += 2) {
      uint32_t keepSum = 0, cbSum = 0, crSum = 0;
      for (int32_t dy = 0; dy < 2; ++dy) {
        const std::size_t at = static_cast<std::size_t>(height - 1 - (out.top + r + dy)) * static_cast<std::size_t>(stride);
        for (int32_t dx = 0; dx < 2; ++dx) {
          const uint8_t* a = overBlack + at + 3 * static_cast<std::size_t>(x + dx);
          const uint8_t* w = overWhite + at + 3 * static_cast<std::size_t>(x + dx);
          // What shows of the picture under it, the mean of the channels'
          // (they are drawn alike), and the caption's own colour where it
          // shows.
          const int32_t under = std::clamp((w[0] - a[0] + w[1] - a[1] + w[2] - a[2] + 1) / 3, 0, 255);
          const int32_t shown = 255 - under;
          // Rescales 0..255 to 0..256, so that full transparency is exactly 256: 255 gives 256,
          // 128 gives 129, 0 gives 0.
          const uint32_t keep = static_cast<uint32_t>((under * 256 + 127) / 255);
          int32_t rgb[3] = {0, 0, 0};  // r, g, b
          if (shown > 0) {
            // Divides the blend weight out of the colour over black: a 64 at shown 128 gives 128.
            // The channels are stored b, g, r, hence the reversed index.
            for (int c = 0; c < 3; ++c) rgb[2 - c] = std::min(255, (a[c] * 255 + shown / 2) / shown);
          }
          FullRangePixel p;
          if (bt709) {
            const Bt709 q = bt709FullRange(rgb[0], rgb[1], rgb[2]);
            p = FullRangePixel{q.y, q.cb, q.cr};
          } else {
            p = bt601FullRange(rgb[0], rgb[1], rgb[2]);
          }
          const std::size_t i = static_cast<std::size_t>(r + dy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x + dx);
          out.yKeep[i] = static_cast<uint16_t>(keep);
          // Already multiplied by the caption's weight; the largest value, 255 * 256 = 65280,
          // still fits 16 bits.
          out.yAdd[i] = static_cast<uint16_t>(static_cast<uint32_t>(lumaTable[p.y]) * (256 - keep));
          keepSum += keep;
          cbSum += static_cast<uint32_t>(chromaTable[p.cb]) * (256 - keep);
          crSum += static_cast<uint32_t>(chromaTable[p.cr]) * (256 - keep);
        }
      }
      const std::size_t c = static_cast<std::size_t>(r / 2) * static_cast<std::size_t>(width / 2) + static_cast<std::size_t>(x / 2);
      // The mean of the 2x2 block. With one opaque pixel and three clear ones keepSum is 768, so
      // keep is 192 and the caption's chroma counts for a quarter.
      out.cKeep[c] = static_cast<uint16_t>((keepSum + 2) / 4);
      out.cbAdd[c] = static_cast<uint16_t>((cbSum + 2) / 4);
      out.crAdd[c] = static_cast<uint16_t>((crSum + 2) / 4);
    }
  }
}

namespace {
void blendRow(const uint16_t* keep, const uint16_t* add, uint8_t* row, int32_t n) {
  for (int32_t x = 0; x < n; ++x) {
    // Adding 128 rounds to nearest. A keep of 256 with an add of 0 returns the sample unchanged.
    row[x] = static_cast<uint8_t>(std::min<uint32_t>(255, (add[x] + uint32_t{keep[x]} * row[x] + 128) >> 8));
  }
}
}  // namespace

void drawCaptionOverlay(const CaptionOverlay& o, const VideoPlanes& frame) {
  if (o.empty()) return;
  const std::size_t w = static_cast<std::size_t>(o.width), cw = w / 2;
  for (int32_t r = 0; r < o.rows; ++r) {
    blendRow(o.yKeep.data() + r * w, o.yAdd.data() + r * w,
             frame.y + static_cast<std::ptrdiff_t>(o.top + r) * frame.yStride, o.width);
  }
  for (int32_t r = 0; r < o.rows / 2; ++r) {
    const std::size_t at = static_cast<std::size_t>(r) * cw;
    const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(o.top / 2 + r);
    blendRow(o.cKeep.data() + at, o.cbAdd.data() + at, frame.cb + row * frame.cbStride, o.width / 2);
    blendRow(o.cKeep.data() + at, o.crAdd.data() + at, frame.cr + row * frame.crStride, o.width / 2);
  }
}

}  // namespace smx
