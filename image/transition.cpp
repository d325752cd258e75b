#include "image/transition.h"

#include <algorithm>

namespace smx {

namespace {

// Weights count 1/4096.
constexpr int32_t kOne = 4096;

inline int16_t mix(int32_t a, int32_t b, int32_t weightOfB) {
  return static_cast<int16_t>((a * (kOne - weightOfB) + b * weightOfB + kOne / 2) >> 12);
}

// Every sample of out: (1 - w) of from, w of to.
void blendFrames(const FrameStore& from, const FrameStore& to, int32_t w, FrameStore& out) {
  const std::size_t n = static_cast<std::size_t>(FrameStore::kRowSamples) * static_cast<std::size_t>(from.height);
  const int16_t* a = from.samples.get();
  const int16_t* b = to.samples.get();
  int16_t* o = out.samples.get();
  for (std::size_t s = 0; s < n; ++s) o[s] = mix(a[s], b[s], w);
}

// Every sample of out: `picture` scaled toward black by `amount` of it
// (kOne: the picture, 0: black). Chroma goes toward its neutral 128.
void fadeFrame(const FrameStore& picture, int32_t amount, int32_t blackLuma, FrameStore& out) {
  for (int32_t r = 0; r < picture.height; ++r) {
    const int16_t* p = picture.row(r);
    int16_t* o = out.row(r);
    for (int32_t x = 0; x < kFrameWidth; ++x) {
      o[3 * x] = mix(blackLuma, p[3 * x], amount);
      o[3 * x + 1] = mix(128, p[3 * x + 1], amount);
      o[3 * x + 2] = mix(128, p[3 * x + 2], amount);
    }
  }
}

// A column's share of the next picture as the wipe's edge passes it. The
// edge's centre moves from kWipeEdgePixels / 2 left of the frame to as far
// right of it, so the first and last frames are whole pictures. Chroma
// samples sit at even columns and take their column's share.
void wipeFrame(const FrameStore& from, const FrameStore& to, int32_t progress, FrameStore& out) {
  const int64_t travel = kFrameWidth + kWipeEdgePixels;
  const int64_t centre = progress * travel / kOne - kWipeEdgePixels / 2;  // in pixels
  int32_t share[kFrameWidth];
  for (int32_t x = 0; x < kFrameWidth; ++x) {
    // Left of the edge: the next picture; across it a straight ramp.
    const int64_t d = (centre - x) * 2 + kWipeEdgePixels;  // 0 .. 2 * edge over the edge
    share[x] = static_cast<int32_t>(std::clamp<int64_t>(d * kOne / (2 * kWipeEdgePixels), 0, kOne));
  }
  for (int32_t r = 0; r < from.height; ++r) {
    const int16_t* a = from.row(r);
    const int16_t* b = to.row(r);
    int16_t* o = out.row(r);
    for (int32_t x = 0; x < kFrameWidth; ++x) {
      for (int c = 0; c < 3; ++c) o[3 * x + c] = mix(a[3 * x + c], b[3 * x + c], share[x]);
    }
  }
}

}  // namespace

void makeTransitionFrame(const FrameStore& from, const FrameStore& to, int32_t kind, int32_t i, int32_t frames,
                         int32_t blackLuma, FrameStore& out) {
  out.height = from.height;
  const int32_t progress = static_cast<int32_t>(int64_t{kOne} * (i + 1) / (frames + 1));
  switch (kind) {
    case kTransitionBlack: {
      // Out to black over the first 40 %, black for the middle 20 %, in
      // from black over the last 40 %.
      constexpr int32_t kFadeEnd = kOne * 2 / 5, kFadeInStart = kOne * 3 / 5;
      if (progress < kOne / 2) {
        fadeFrame(from, std::max(0, kOne - progress * kOne / kFadeEnd), blackLuma, out);
      } else {
        fadeFrame(to, std::max(0, (progress - kFadeInStart) * kOne / (kOne - kFadeInStart)), blackLuma, out);
      }
      return;
    }
    case kTransitionWipe: wipeFrame(from, to, progress, out); return;
    default: blendFrames(from, to, progress, out); return;
  }
}

}  // namespace smx
