#include "image/transition.h"

#include <algorithm>
#include <vector>

#include "platform/vector_paths.h"

namespace smx {

namespace {

// Weights count 1/4096.
constexpr int32_t kOne = 4096;

inline uint8_t mix(int32_t a, int32_t b, int32_t weightOfB) {
  return static_cast<uint8_t>((a * (kOne - weightOfB) + b * weightOfB + kOne / 2) >> 12);
}

// n samples: (1 - w) of a, w of b.
SMX_CLONES_AVX2 void blendRow(const uint8_t* a, const uint8_t* b, int32_t w, int32_t n, uint8_t* out) {
  for (int32_t x = 0; x < n; ++x) out[x] = mix(a[x], b[x], w);
}

// n samples: (1 - w) of a, w of b, w per sample.
SMX_CLONES_AVX2 void shareRow(const uint8_t* a, const uint8_t* b, const int32_t* w, int32_t n, uint8_t* out) {
  for (int32_t x = 0; x < n; ++x) out[x] = mix(a[x], b[x], w[x]);
}

// n samples of a toward `level` by `amount` (kOne: a itself, 0: the level).
SMX_CLONES_AVX2 void fadeRow(const uint8_t* a, int32_t level, int32_t amount, int32_t n, uint8_t* out) {
  for (int32_t x = 0; x < n; ++x) out[x] = mix(level, a[x], amount);
}

// One plane of each frame: rows of `width` samples, `rows` of them.
struct Plane {
  const uint8_t* from;
  const uint8_t* to;
  uint8_t* out;
  int32_t width, rows, stride;
};

Plane planeOf(const PlanarFrame& from, const PlanarFrame& to, const VideoPlanes& out, int c) {
  const int32_t w = c == 0 ? from.width : from.width / 2, h = c == 0 ? from.height : from.height / 2;
  if (c == 0) return Plane{from.y.data(), to.y.data(), out.y, w, h, out.yStride};
  if (c == 1) return Plane{from.cb.data(), to.cb.data(), out.cb, w, h, out.cbStride};
  return Plane{from.cr.data(), to.cr.data(), out.cr, w, h, out.crStride};
}

// A column's share of the next picture as the wipe's edge passes it. The
// edge's centre moves from half its width left of the frame to as far right
// of it, so the first and last frames are whole pictures. A chroma sample
// takes the share of the first of its two columns.
std::vector<int32_t> wipeShares(int32_t width, int32_t progress) {
  const int64_t edge = std::max<int64_t>(2, int64_t{kWipeEdgePixels} * width / 720);
  const int64_t travel = width + edge;
  const int64_t centre = progress * travel / kOne - edge / 2;  // in pixels
  std::vector<int32_t> share(static_cast<std::size_t>(width));
  for (int32_t x = 0; x < width; ++x) {
    // Left of the edge: the next picture; across it a straight ramp.
    const int64_t d = (centre - x) * 2 + edge;  // 0 .. 2 * edge over the edge
    share[static_cast<std::size_t>(x)] = static_cast<int32_t>(std::clamp<int64_t>(d * kOne / (2 * edge), 0, kOne));
  }
  return share;
}

}  // namespace

void makeTransitionFrame(const PlanarFrame& from, const PlanarFrame& to, int32_t kind, int32_t i, int32_t frames,
                         int32_t blackLuma, const VideoPlanes& out) {
  const int32_t progress = static_cast<int32_t>(int64_t{kOne} * (i + 1) / (frames + 1));
  std::vector<int32_t> shares, chromaShares;
  if (kind == kTransitionWipe) {
    shares = wipeShares(from.width, progress);
    chromaShares.resize(shares.size() / 2);
    for (std::size_t x = 0; x < chromaShares.size(); ++x) chromaShares[x] = shares[2 * x];
  }
  // Out to black over the first 40 %, black for the middle 20 %, in from
  // black over the last 40 %.
  constexpr int32_t kFadeEnd = kOne * 2 / 5, kFadeInStart = kOne * 3 / 5;
  const bool fadingOut = progress < kOne / 2;
  const int32_t amount = fadingOut ? std::max(0, kOne - progress * kOne / kFadeEnd)
                                   : std::max(0, (progress - kFadeInStart) * kOne / (kOne - kFadeInStart));
  for (int c = 0; c < 3; ++c) {
    const Plane p = planeOf(from, to, out, c);
    for (int32_t r = 0; r < p.rows; ++r) {
      const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(p.width);
      uint8_t* o = p.out + static_cast<std::ptrdiff_t>(r) * p.stride;
      switch (kind) {
        case kTransitionBlack:
          fadeRow((fadingOut ? p.from : p.to) + at, c == 0 ? blackLuma : 128, amount, p.width, o);
          break;
        case kTransitionWipe:
          shareRow(p.from + at, p.to + at, (c == 0 ? shares : chromaShares).data(), p.width, o);
          break;
        default: blendRow(p.from + at, p.to + at, progress, p.width, o); break;
      }
    }
  }
}

}  // namespace smx
