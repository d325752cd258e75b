// Pan and zoom over a picture: the picture is resampled once from the size
// it was decoded at to twice the frame's sampling grid at its widest view
// (never enlarged), converted to YCbCr planes, and each frame of its display
// time is sampled from those planes straight into a 4:2:0 frame through a
// view rectangle that moves at constant speed. A picture much taller than
// the frame fills the frame's width and pans from its top to its bottom;
// any other zooms from 100 % to 112 % toward a point, or back out, chosen by
// its place in the title alone. Any frame size: the disc's 720 x 480 or 576
// inside its overscan margins, or a video file's 1920 x 1080.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"
#include "image/video_frame.h"

namespace smx {

// A rectangle of a picture, in its pixels, top-down (x, y: top left).
struct ViewRect {
  double x = 0, y = 0, w = 0, h = 0;
};

// Where a moving picture is shown: a frame of width x height (both even),
// the area of it the picture fills (black around it), and the width over
// height that area shows, in the picture's own square pixels.
struct MotionFrame {
  int32_t width = kFrameWidth, height = kFrameHeight;
  int32_t areaLeft = 0, areaTop = 0, areaWidth = kFrameWidth, areaHeight = kFrameHeight;
  double shownAspect = 4.0 / 3.0;
};
// The disc's: 720 x the fit's frame height, the area inside its overscan
// margins, the display aspect's share of it.
MotionFrame discMotionFrame(const FitParams& fit);

// How the picture's colours become YCbCr: the disc's BT.601 or a video
// file's BT.709 full-range values, then the corrections' tables (with
// studioRange, into TV levels).
enum class ColourMatrix { Bt601, Bt709 };
struct MotionColour {
  ColourParams corrections;
  ColourMatrix matrix = ColourMatrix::Bt601;
};

// The picture a pan and zoom samples: its luma plane of width x height (even)
// and chroma planes of half each, top-down, a byte a sample, with a border
// of black around the picture wide enough for every tap; black where the
// fitted picture is padded to the frame's shape.
struct MotionPicture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> y, cb, cr;
  uint8_t blackY = 0, blackCb = 128, blackCr = 128;  // black, converted as the picture's pixels are
  ViewRect start, end;  // the views of its first and last frames, in the planes' pixels
  bool pans = false;    // a tall picture panned from top to bottom
};

// The zoom at the tighter end of a zoom: 112 %.
constexpr double kMotionZoom = 1.12;
// The motion picture's pixels per frame pixel at the widest view, at most
// (fewer where the picture was decoded smaller).
constexpr int32_t kMotionOversampling = 2;

// Makes the motion picture of the whole decoded picture in img (readPicture's
// bottom-up rows) for the frame and the picture's place in its title (from
// 0). img's work buffer is used on the way; its picture stays as it was.
void makeMotionPicture(SourceImage& img, const MotionFrame& frame, const MotionColour& colour, int32_t placeInTitle,
                       MotionPicture& out);

// The view of frame i of `frames` (constant speed from start to end).
ViewRect motionView(const MotionPicture& m, int32_t i, int32_t frames);

// What a frame's sampling works in, kept from one frame to the next.
struct MotionScratch {
  std::vector<int16_t> line;     // one row of vertical sums
  std::vector<int32_t> starts;   // each output column's and row's first tap
  std::vector<int16_t> weights;  // their taps' weights
};

// Samples view v of the picture into the frame's planes: black outside the
// frame's area. The filter is the fit's bicubic, widened by the ratio where
// the view is reduced (up to twice), so that no detail aliases.
void sampleMotionFrame(const MotionPicture& m, const ViewRect& v, const MotionFrame& frame, MotionScratch& scratch,
                       const VideoPlanes& out);

}  // namespace smx
