// A caption laid over the frames of a moving picture as it is burnt into a
// still: drawn once by drawCaption into a frame of the same size, then
// blended into each 4:2:0 frame at the same place, so it stays put while
// the picture under it zooms or pans and has the still's look (its colour
// through the same matrix and corrections, its soft edges and shadow over
// whatever is under it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/motion.h"
#include "image/text_render.h"
#include "image/video_frame.h"

namespace smx {

// The rows of the frame the caption touches, each sample as
// out = (add + keep * in + 128) >> 8 (keep 256 where the caption is not).
struct CaptionOverlay {
  int32_t width = 0;       // the frame's width (luma samples)
  int32_t top = 0, rows = 0;  // the luma rows covered (top and rows even); rows 0: no caption
  std::vector<uint16_t> yKeep, yAdd;            // rows x width
  std::vector<uint16_t> cKeep, cbAdd, crAdd;    // rows / 2 x width / 2
  bool empty() const { return rows == 0; }
};

// Makes the overlay of caption for a width x height frame (both even, at
// most the picture buffer's size), drawn with drawCaption's margins.
// canvas's picture and work buffers are used on the way (what they held is
// lost). No text or no font: an empty overlay.
void makeCaptionOverlay(TextRenderer& text, const std::string& caption, int32_t width, int32_t height,
                        int32_t marginLines, int32_t marginPixels, const MotionColour& colour, SourceImage& canvas,
                        CaptionOverlay& out);

// Blends the overlay into a frame of its width (nothing when it is empty).
void drawCaptionOverlay(const CaptionOverlay& overlay, const VideoPlanes& frame);

}  // namespace smx
