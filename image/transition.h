// The frames of a transition between two pictures, made in YCbCr 4:2:0 from
// their frames of any (the same) size: a crossfade, a fade through black, or
// a soft-edged wipe from left to right.
#pragma once

#include <cstdint>

#include "image/planar_frame.h"

namespace smx {

enum TransitionKind : int32_t {
  kTransitionNone = 0,
  kTransitionCrossfade = 1,  // the outgoing picture blends into the next
  kTransitionBlack = 2,      // fades out to black, then the next fades in
  kTransitionWipe = 3,       // a soft edge moves from left to right, the next picture behind it
};

// The width of the wipe's soft edge, in pixels of a 720-wide frame (wider
// frames widen it in proportion).
constexpr int32_t kWipeEdgePixels = 32;

// Frame i (0 .. frames - 1) of a transition from `from` into `to`, both of
// the same size, into out (planes of that size). The transition's progress
// is (i + 1) / (frames + 1): its first frame is nearly the outgoing picture,
// its last nearly the next one, and the middle frame of an odd count is
// exactly half way. blackLuma is the luminance of black (16 on TV levels,
// else 0); black's chroma is 128.
void makeTransitionFrame(const PlanarFrame& from, const PlanarFrame& to, int32_t kind, int32_t i, int32_t frames,
                         int32_t blackLuma, const VideoPlanes& out);

}  // namespace smx
