// A YCbCr 4:2:0 frame of any even size in three planes of bytes: the form
// the moving stretches are made and coded in, at the disc's 720 x 480 or
// 576 as at a video file's 1920 x 1080.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "image/video_frame.h"

namespace smx {

struct PlanarFrame {
  int32_t width = 0, height = 0;  // of the luma plane; the chroma planes are half of each
  std::vector<uint8_t> y, cb, cr;
  // Sizes the planes for an even width x height (their bytes not set).
  void resize(int32_t w, int32_t h);
  // The planes to write, rows of the planes' own widths.
  VideoPlanes planes();
};

// The frame of a converted still (its chroma already the mean of each 2 x 2
// block) as planes of 720 x frame.height.
void planarFrameOf(const FrameStore& frame, PlanarFrame& out);

// Copies a frame into planes of the same size (any strides).
void copyPlanarFrame(const PlanarFrame& frame, const VideoPlanes& out);

}  // namespace smx
