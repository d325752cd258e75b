#include "image/motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace smx {

namespace {

// A picture at least this much taller than the frame's shape (filling its
// width) pans instead of zooming.
constexpr double kPanTallness = 1.3;

// The points a zoom goes toward or comes from, as fractions of the fitted
// picture, taken in turn by the picture's place in its title.
struct Point {
  double x, y;
};
constexpr Point kZoomPoints[] = {{0.5, 0.45}, {0.3, 0.35}, {0.7, 0.6}, {0.65, 0.35}, {0.35, 0.62}};
constexpr int kZoomPointCount = static_cast<int>(sizeof kZoomPoints / sizeof kZoomPoints[0]);

// The frame's inner area (inside the overscan margins).
struct Inner {
  int32_t frameHeight, mx, my, w, h;
};
Inner innerOf(const FitParams& fit) {
  Inner a{};
  a.frameHeight = fitFrameHeight(fit);
  a.my = overscanMarginLines(fit, kFrameWidth, a.frameHeight);
  a.mx = (3 * a.my) / 2;
  a.w = kFrameWidth - 2 * a.mx;
  a.h = a.frameHeight - 2 * a.my;
  return a;
}

// Width over height, in the picture's square pixels, of what the inner area
// shows.
double shownAspect(const FitParams& fit, const Inner& a) {
  const double display = fit.aspectCode == 3 ? 16.0 / 9.0 : 4.0 / 3.0;
  return display * (static_cast<double>(a.w) / kFrameWidth) / (static_cast<double>(a.h) / a.frameHeight);
}

ViewRect scaled(const ViewRect& r, double f) { return ViewRect{r.x / f, r.y / f, r.w / f, r.h / f}; }

// The taps of one output sample: `count` source positions from start, the
// fit's bicubic widened by the reduction (between 1 and kMostWidening: the
// picture is kept at most about four times the frame, and the fit's own
// bicubic reduces by up to four without widening at all), normalised over every
// tap; taps outside the picture see black.
constexpr double kMostWidening = 2.0;
double widening(double reduction) { return std::clamp(reduction, 1.0, kMostWidening); }
int32_t tapCount(double reduction) { return static_cast<int32_t>(std::ceil(4.0 * widening(reduction))) + 1; }

void makeTaps(double origin, double step, int32_t outputs, int32_t sourceSize, int32_t count, int32_t* starts,
              float* weights) {
  const double widen = widening(step);
  const double support = 2.0 * widen;
  for (int32_t o = 0; o < outputs; ++o) {
    const double u = origin + (o + 0.5) * step - 0.5;
    const int32_t first = static_cast<int32_t>(std::floor(u - support)) + 1;
    float* w = weights + static_cast<std::size_t>(o) * count;
    double sum = 0;
    for (int32_t k = 0; k < count; ++k) {
      const double weight = cubicKernel(std::fabs(first + k - u) / widen);
      w[k] = static_cast<float>(weight);
      sum += weight;
    }
    for (int32_t k = 0; k < count; ++k) {
      const int32_t j = first + k;
      w[k] = j < 0 || j >= sourceSize || sum == 0 ? 0.0f : static_cast<float>(w[k] / sum);
    }
    starts[o] = first;
  }
}

// line[i] += w * src[i] for n samples: the vertical half of the sampling,
// in eight lanes where the processor has AVX2.
__attribute__((target_clones("avx2", "default"))) void accumulateRow(float* line, const uint8_t* src, std::size_t n,
                                                                      float w) {
  for (std::size_t i = 0; i < n; ++i) line[i] += w * static_cast<float>(src[i]);
}

inline uint8_t toByte(float v) { return static_cast<uint8_t>(std::min(std::max(v, 0.0f), 255.0f) + 0.5f); }

}  // namespace

void makeMotionPicture(const SourceImage& img, const FitParams& fit, int32_t placeInTitle, MotionPicture& out) {
  const Inner a = innerOf(fit);
  const double aspect = shownAspect(fit, a);
  const double w = img.width, h = img.height;
  // The fitted picture: padded to the shown aspect, centred.
  ViewRect whole;
  if (w / h < aspect) {
    whole = ViewRect{(w - h * aspect) / 2, 0, h * aspect, h};
  } else {
    whole = ViewRect{0, (h - w / aspect) / 2, w, w / aspect};
  }
  out.pans = h > kPanTallness * (w / aspect);
  ViewRect start, end;
  if (out.pans) {
    start = ViewRect{0, 0, w, w / aspect};
    end = ViewRect{0, h - w / aspect, w, w / aspect};
  } else {
    const int32_t place = placeInTitle < 0 ? 0 : placeInTitle;
    const Point p = kZoomPoints[place % kZoomPointCount];
    ViewRect tight{0, 0, whole.w / kMotionZoom, whole.h / kMotionZoom};
    tight.x = std::clamp(whole.x + p.x * whole.w - tight.w / 2, whole.x, whole.x + whole.w - tight.w);
    tight.y = std::clamp(whole.y + p.y * whole.h - tight.h / 2, whole.y, whole.y + whole.h - tight.h);
    // Toward the point on even places, away from it on odd ones.
    start = place % 2 == 0 ? whole : tight;
    end = place % 2 == 0 ? tight : whole;
  }
  // Kept at a whole factor below the decoded size, at least twice the inner
  // area's size (never below the decoded size's own).
  const double ratio = std::min(std::max(start.w, end.w) / a.w, std::max(start.h, end.h) / a.h);
  const int32_t f = std::max(1, static_cast<int32_t>(std::floor(ratio / 2.0)));
  out.width = std::max(1, img.width / f);
  out.height = std::max(1, img.height / f);
  out.start = scaled(start, f);
  out.end = scaled(end, f);
  out.bgrx.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  const uint32_t area = static_cast<uint32_t>(f * f);
  std::vector<uint32_t> sums(static_cast<std::size_t>(out.width) * 3);
  for (int32_t y = 0; y < out.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int32_t dy = 0; dy < f; ++dy) {
      // Top-down row y * f + dy is stored bottom-up.
      const uint8_t* row = img.picture.get() + static_cast<std::size_t>(img.height - 1 - (y * f + dy)) * img.stride;
      for (int32_t x = 0; x < out.width; ++x) {
        for (int32_t dx = 0; dx < f; ++dx) {
          const uint8_t* p = row + 3 * static_cast<std::size_t>(x * f + dx);
          sums[3 * x] += p[0];
          sums[3 * x + 1] += p[1];
          sums[3 * x + 2] += p[2];
        }
      }
    }
    uint8_t* o = &out.bgrx[static_cast<std::size_t>(y) * out.width * 4];
    for (int32_t x = 0; x < out.width; ++x) {
      for (int c = 0; c < 3; ++c) o[4 * x + c] = static_cast<uint8_t>((sums[3 * x + c] + area / 2) / area);
    }
  }
}

ViewRect motionView(const MotionPicture& m, int32_t i, int32_t frames) {
  const double t = frames > 1 ? static_cast<double>(i) / (frames - 1) : 0.0;
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return ViewRect{lerp(m.start.x, m.end.x), lerp(m.start.y, m.end.y), lerp(m.start.w, m.end.w),
                  lerp(m.start.h, m.end.h)};
}

void sampleMotionFrame(const MotionPicture& m, const ViewRect& v, const FitParams& fit, MotionScratch& s,
                       SourceImage& img) {
  const Inner a = innerOf(fit);
  img.width = kFrameWidth;
  img.height = a.frameHeight;
  img.stride = stride24(kFrameWidth);
  img.shrunk.valid = false;
  uint8_t* frame = img.picture.get();
  std::fill(frame, frame + static_cast<std::size_t>(img.stride) * a.frameHeight, uint8_t{0});

  const double stepX = v.w / a.w, stepY = v.h / a.h;
  const int32_t tapsX = tapCount(stepX), tapsY = tapCount(stepY);
  const std::size_t columnTaps = static_cast<std::size_t>(a.w) * tapsX;
  s.tapWeight.resize(columnTaps + static_cast<std::size_t>(a.h) * tapsY);
  s.tapStart.resize(static_cast<std::size_t>(a.w) + a.h);
  makeTaps(v.x, stepX, a.w, m.width, tapsX, s.tapStart.data(), s.tapWeight.data());
  makeTaps(v.y, stepY, a.h, m.height, tapsY, s.tapStart.data() + a.w, s.tapWeight.data() + columnTaps);
  const int32_t* columnStart = s.tapStart.data();
  const int32_t* rowStart = s.tapStart.data() + a.w;
  const float* columnWeight = s.tapWeight.data();
  const float* rowWeight = s.tapWeight.data() + columnTaps;

  // The source columns any output column reads, within the picture.
  const int32_t x0 = std::clamp(columnStart[0], 0, m.width - 1);
  const int32_t x1 = std::clamp(columnStart[a.w - 1] + tapsX, x0 + 1, m.width);
  const std::size_t span = 4 * static_cast<std::size_t>(x1 - x0);
  // Zeros of tapsX pixels on either side of the row take the taps outside
  // the picture (which weigh nothing) without a test per tap.
  const std::size_t margin = 4 * static_cast<std::size_t>(tapsX);
  s.rows.assign(span + 2 * margin, 0.0f);
  float* line = s.rows.data() + margin;
  using Pixel = float __attribute__((vector_size(16)));  // blue, green, red, unused
  for (int32_t r = 0; r < a.h; ++r) {
    // Vertically first, over contiguous samples: one float row.
    std::fill(line, line + span, 0.0f);
    for (int32_t k = 0; k < tapsY; ++k) {
      const float wk = rowWeight[static_cast<std::size_t>(r) * tapsY + k];
      const int32_t y = rowStart[r] + k;
      if (wk == 0.0f || y < 0 || y >= m.height) continue;
      const uint8_t* src = &m.bgrx[(static_cast<std::size_t>(y) * m.width + x0) * 4];
      accumulateRow(line, src, span, wk);
    }
    // Then across, each output pixel from its column taps, a pixel's three
    // channels at once; two sums halve the chain of additions.
    uint8_t* out = frame + static_cast<std::size_t>(a.frameHeight - 1 - (a.my + r)) * img.stride + 3 * a.mx;
    for (int32_t c = 0; c < a.w; ++c) {
      const float* wc = columnWeight + static_cast<std::size_t>(c) * tapsX;
      // A column wholly outside the picture (all its weights 0) reads the
      // margin's zeros.
      const int32_t first = std::clamp(columnStart[c] - x0, -tapsX, x1 - x0);
      Pixel even = {0, 0, 0, 0}, odd = {0, 0, 0, 0};
      int32_t k = 0;
      for (; k + 1 < tapsX; k += 2) {
        Pixel p, q;
        std::memcpy(&p, line + 4 * static_cast<std::ptrdiff_t>(first + k), sizeof p);
        std::memcpy(&q, line + 4 * static_cast<std::ptrdiff_t>(first + k + 1), sizeof q);
        even += wc[k] * p;
        odd += wc[k + 1] * q;
      }
      if (k < tapsX) {
        Pixel p;
        std::memcpy(&p, line + 4 * static_cast<std::ptrdiff_t>(first + k), sizeof p);
        even += wc[k] * p;
      }
      const Pixel sum = even + odd;
      out[3 * c] = toByte(sum[0]);
      out[3 * c + 1] = toByte(sum[1]);
      out[3 * c + 2] = toByte(sum[2]);
    }
  }
}

}  // namespace smx
