// Pan and zoom over a picture: the picture is kept at the size it was
// decoded at (reduced by a whole factor to about two to four times the
// frame's), and each frame of its display time is sampled from it through a
// view rectangle that moves at constant speed. A picture much taller than
// the frame fills the frame's width and pans from its top to its bottom;
// any other zooms from 100 % to 112 % toward a point, or back out, chosen by
// its place in the title alone.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace smx {

// A rectangle of the picture, in its pixels, top-down (x, y: top left).
struct ViewRect {
  double x = 0, y = 0, w = 0, h = 0;
};

// The picture a pan and zoom samples, top-down rows of blue, green, red and
// an unused fourth byte (four to a pixel: the sampling takes a pixel's
// channels at once).
struct MotionPicture {
  std::vector<uint8_t> bgrx;
  int32_t width = 0, height = 0;
  ViewRect start, end;  // the views of its first and last frames
  bool pans = false;    // a tall picture panned from top to bottom
};

// The zoom at the tighter end of a zoom: 112 %.
constexpr double kMotionZoom = 1.12;

// Makes the motion picture of the whole decoded picture in img (readPicture's
// bottom-up rows) for the frame fit describes and the picture's place in
// its title (from 0).
void makeMotionPicture(const SourceImage& img, const FitParams& fit, int32_t placeInTitle, MotionPicture& out);

// The view of frame i of `frames` (constant speed from start to end).
ViewRect motionView(const MotionPicture& m, int32_t i, int32_t frames);

// The rows a frame's sampling works in, kept from one frame to the next.
struct MotionScratch {
  std::vector<float> rows;
  std::vector<int32_t> tapStart;
  std::vector<float> tapWeight;
};

// Samples view v of the picture into img as a fitted frame (720 x the fit's
// frame height, bottom-up, black margins), as fitPicture leaves it for the
// colour conversion. The filter is the fit's bicubic, widened by the ratio
// where the view is reduced, so that no detail aliases.
void sampleMotionFrame(const MotionPicture& m, const ViewRect& v, const FitParams& fit, MotionScratch& scratch,
                       SourceImage& img);

}  // namespace smx
