#include "image/motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/vector_paths.h"

#if SMX_VECTOR_X86
#include <immintrin.h>
#endif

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

// Every output sample reads kTaps neighbours along each axis: the fit's
// bicubic reaches two pixels either side, widened by the reduction up to
// twice (the motion picture holds at most kMotionOversampling of its pixels
// for one of the frame's), so at most eight.
constexpr int32_t kTaps = 8;
constexpr double kMostWidening = 2.0;
// Black around the picture in the planes, in luma pixels (even): every tap
// of a view inside the picture or its padding falls within the planes.
constexpr int32_t kBorder = 10;
// Weights count 1/16384; the vertical sums hold 64 steps a level, from
// samples taken at kPlaneScale times their byte (pmulhrsw's 16 bits).
constexpr int32_t kWeightOne = 16384;
constexpr int32_t kPlaneScale = 128;
constexpr int32_t kPlaneShift = 7;
// Rows fetched ahead for the next output row, at most.
constexpr int32_t kAhead = 2;
constexpr int32_t kSumShift = 20;  // 14 bits of weight and 6 of the vertical sums

ViewRect mapped(const ViewRect& r, double ox, double oy, double fx, double fy) {
  return ViewRect{ox + r.x * fx, oy + r.y * fy, r.w * fx, r.h * fy};
}

// The picture pre-shrunk by whole factors (box averages), as the fit does
// before its bicubic when a picture is at least four times the size wanted,
// from src (bottom-up, w x h) into dst.
void boxShrink(const uint8_t* src, int32_t w, int32_t h, int32_t fx, int32_t fy, uint8_t* dst) {
  const int32_t ow = w / fx, oh = h / fy;
  const std::size_t from = static_cast<std::size_t>(stride24(w)), to = static_cast<std::size_t>(stride24(ow));
  const uint32_t area = static_cast<uint32_t>(fx * fy);
  std::vector<uint32_t> sums(3 * static_cast<std::size_t>(ow));
  for (int32_t y = 0; y < oh; ++y) {
    std::fill(sums.begin(), sums.end(), 0u);
    for (int32_t dy = 0; dy < fy; ++dy) {
      const uint8_t* row = src + static_cast<std::size_t>(y * fy + dy) * from;
      for (int32_t x = 0; x < ow; ++x) {
        for (int32_t dx = 0; dx < fx; ++dx) {
          const uint8_t* p = row + 3 * static_cast<std::size_t>(x * fx + dx);
          sums[3 * x] += p[0];
          sums[3 * x + 1] += p[1];
          sums[3 * x + 2] += p[2];
        }
      }
    }
    uint8_t* o = dst + static_cast<std::size_t>(y) * to;
    for (std::size_t i = 0; i < sums.size(); ++i) o[i] = static_cast<uint8_t>((sums[i] + area / 2) / area);
  }
}

// The taps of n output samples along one axis: sample o is centred at
// t0 + o * step in the plane's pixels (pixel i at i), reading kTaps pixels
// from starts[o], whose weights (kTaps each) sum to kWeightOne exactly.
// floor(x) for |x| < 2^31, without a call.
inline int32_t floorToInt(double x) {
  const int32_t i = static_cast<int32_t>(x);
  return i - (i > x ? 1 : 0);
}

// cubicKernel's values, both pieces worked out and one taken (no branch
// for the processor to mispredict; every tap of a row lands on either).
inline double cubicKernelSelected(double t) {
  const double inner = t * t * t - 2.0 * t * t + 1.0;
  const double outer = ((5.0 - t) * t - 8.0) * t + 4.0;
  return t <= 1.0 ? inner : (t < 2.0 ? outer : 0.0);
}

// The first tap of the output centred at t.
inline int32_t firstTap(double t, double support, int32_t size) {
  return std::clamp(floorToInt(t - support) + 1, 0, std::max(0, size - kTaps));
}

// The weights of one output from its kernel values: each rounded, what
// rounding left over given to the largest, so that a plane of one value
// samples to that value. rounded[k] holds raw[k] * scale + 0.5 rounded
// down.
inline void finishTaps(double t, int32_t first, double sum, const int32_t* rounded, int16_t* w) {
  int32_t total = 0, largest = 0;
  for (int32_t k = 0; k < kTaps; ++k) {
    w[k] = static_cast<int16_t>(rounded[k]);
    total += w[k];
    if (w[k] > w[largest]) largest = k;
  }
  if (sum <= 0) largest = std::clamp(static_cast<int32_t>(std::floor(t + 0.5)) - first, 0, kTaps - 1);
  w[largest] = static_cast<int16_t>(w[largest] + kWeightOne - total);
}

void makeTapsPlain(double t0, double step, int32_t n, int32_t size, int32_t* starts, int16_t* weights) {
  const double widen = std::clamp(step, 1.0, kMostWidening);
  const double support = 2.0 * widen, inverse = 1.0 / widen;
  for (int32_t o = 0; o < n; ++o) {
    const double t = t0 + o * step;
    const int32_t first = firstTap(t, support, size);
    double raw[kTaps];
    double sum = 0;
    for (int32_t k = 0; k < kTaps; ++k) {
      raw[k] = cubicKernelSelected(std::fabs(first + k - t) * inverse);
      sum += raw[k];
    }
    const double scale = sum > 0 ? kWeightOne / sum : 0.0;
    int32_t rounded[kTaps];
    for (int32_t k = 0; k < kTaps; ++k) rounded[k] = floorToInt(raw[k] * scale + 0.5);
    finishTaps(t, first, sum, rounded, weights + static_cast<std::size_t>(o) * kTaps);
    starts[o] = first;
  }
}

#if SMX_VECTOR_X86
// The same with the eight kernel values of an output in two registers of
// four: each lane does the plain one's operations in its order (nothing is
// fused), the values are summed in the plain order, and floor is exact, so
// the weights are the plain ones.
// cubicKernelSelected of |x| * inverse in four lanes.
__attribute__((target("avx2"))) inline __m256d cubicKernelAvx2(__m256d x, __m256d inverse) {
  const __m256d one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d t = _mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), x), inverse);
  const __m256d inner =
      _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(t, t), t), _mm256_mul_pd(_mm256_mul_pd(two, t), t)), one);
  const __m256d outer = _mm256_add_pd(
      _mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(5.0), t), t), _mm256_set1_pd(8.0)), t),
      _mm256_set1_pd(4.0));
  const __m256d isInner = _mm256_cmp_pd(t, one, _CMP_LE_OQ), isOuter = _mm256_cmp_pd(t, two, _CMP_LT_OQ);
  return _mm256_blendv_pd(_mm256_and_pd(outer, isOuter), inner, isInner);
}

__attribute__((target("avx2"))) void makeTapsAvx2(double t0, double step, int32_t n, int32_t size, int32_t* starts,
                                                  int16_t* weights) {
  const double widen = std::clamp(step, 1.0, kMostWidening);
  const double support = 2.0 * widen, inverse = 1.0 / widen;
  const __m256d lanes0 = _mm256_setr_pd(0, 1, 2, 3), lanes1 = _mm256_setr_pd(4, 5, 6, 7);
  const __m256d scaleInverse = _mm256_set1_pd(inverse), half = _mm256_set1_pd(0.5);
  for (int32_t o = 0; o < n; ++o) {
    const double t = t0 + o * step;
    const int32_t first = firstTap(t, support, size);
    const __m256d base = _mm256_set1_pd(static_cast<double>(first)), at = _mm256_set1_pd(t);
    const __m256d raw0 = cubicKernelAvx2(_mm256_sub_pd(_mm256_add_pd(base, lanes0), at), scaleInverse);
    const __m256d raw1 = cubicKernelAvx2(_mm256_sub_pd(_mm256_add_pd(base, lanes1), at), scaleInverse);
    alignas(32) double raw[kTaps];
    _mm256_store_pd(raw, raw0);
    _mm256_store_pd(raw + 4, raw1);
    double sum = 0;
    for (int32_t k = 0; k < kTaps; ++k) sum += raw[k];
    const __m256d scale = _mm256_set1_pd(sum > 0 ? kWeightOne / sum : 0.0);
    alignas(16) int32_t whole[kTaps];
    _mm_store_si128(reinterpret_cast<__m128i*>(whole),
                    _mm256_cvtpd_epi32(_mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(raw0, scale), half))));
    _mm_store_si128(reinterpret_cast<__m128i*>(whole + 4),
                    _mm256_cvtpd_epi32(_mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(raw1, scale), half))));
    finishTaps(t, first, sum, whole, weights + static_cast<std::size_t>(o) * kTaps);
    starts[o] = first;
  }
}
#endif

void makeTaps(double t0, double step, int32_t n, int32_t size, int32_t* starts, int16_t* weights) {
#if SMX_VECTOR_X86
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return makeTapsAvx2(t0, step, n, size, starts, weights);
#endif
  makeTapsPlain(t0, step, n, size, starts, weights);
}

// The vertical half: line[x] = the sum over the taps of row k's sample x
// (kPlaneScale times the byte) times weight k, each product rounded to
// 1/32768 as pmulhrsw rounds it, summed in 16 bits. The AVX2 form below
// gives the same sums in sixteen lanes.
void verticalPlain(const uint8_t* const* rows, const int16_t* w, int32_t taps, int32_t from, int32_t to,
                   int16_t* line) {
  for (int32_t x = from; x < to; ++x) {
    int16_t sum = 0;
    for (int32_t k = 0; k < taps; ++k) {
      sum = static_cast<int16_t>(sum + ((int32_t{rows[k][x]} * kPlaneScale * w[k] + 0x4000) >> 15));
    }
    line[x] = sum;
  }
}

// The horizontal half: output o from its kTaps vertical sums, rounded and
// clamped to a byte.
void horizontalPlain(const int16_t* line, const int32_t* starts, const int16_t* weights, int32_t from, int32_t to,
                     uint8_t* out) {
  for (int32_t o = from; o < to; ++o) {
    const int16_t* s = line + starts[o];
    const int16_t* w = weights + static_cast<std::size_t>(o) * kTaps;
    int32_t sum = 0;
    for (int32_t k = 0; k < kTaps; ++k) sum += int32_t{s[k]} * w[k];
    out[o] = static_cast<uint8_t>(std::clamp((sum + (1 << (kSumShift - 1))) >> kSumShift, 0, 255));
  }
}

#if SMX_VECTOR_X86
// ahead: the rows the next output row reads first (up to kAhead, null
// where none), fetched into the cache while this row is summed: a source
// row is read by a few output rows one after the other, and the first of
// them would wait for memory.
__attribute__((target("avx2"))) void verticalAvx2(const uint8_t* const* rows, const int16_t* w, int32_t taps,
                                                  const uint8_t* const* ahead, int32_t n, int16_t* line) {
  __m256i weight[kTaps];
  for (int32_t k = 0; k < taps; ++k) weight[k] = _mm256_set1_epi16(w[k]);
  int32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    for (int32_t j = 0; j < kAhead && ahead[j]; ++j) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead[j] + x), _MM_HINT_T0);
    }
    __m256i sum = _mm256_setzero_si256();
    for (int32_t k = 0; k < taps; ++k) {
      const __m256i s = _mm256_slli_epi16(
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + x))), kPlaneShift);
      sum = _mm256_add_epi16(sum, _mm256_mulhrs_epi16(s, weight[k]));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), sum);
  }
  verticalPlain(rows, w, taps, x, n, line);
}

// Eight outputs a step: each output's eight sums and weights multiplied
// and added in pairs (pmaddwd), the pairs' sums added across; every sum is
// exact in 32 bits, so the result is the plain one's. The packs saturate
// as the clamp does.
__attribute__((target("avx2"))) void horizontalAvx2(const int16_t* line, const int32_t* starts,
                                                    const int16_t* weights, int32_t n, uint8_t* out) {
  const __m256i round = _mm256_set1_epi32(1 << (kSumShift - 1));
  int32_t o = 0;
  for (; o + 8 <= n; o += 8) {
    __m256i p[4];
    for (int j = 0; j < 4; ++j) {
      const int32_t a = o + 2 * j;
      const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + starts[a]));
      const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + starts[a + 1]));
      const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + static_cast<std::size_t>(a) * kTaps));
      p[j] = _mm256_madd_epi16(_mm256_set_m128i(hi, lo), w);
    }
    // Lane 0: outputs o, o + 2, o + 4, o + 6; lane 1: the odd ones.
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(p[0], p[1]), _mm256_hadd_epi32(p[2], p[3]));
    const __m256i v = _mm256_srai_epi32(_mm256_add_epi32(h, round), kSumShift);
    const __m128i even = _mm256_castsi256_si128(v), odd = _mm256_extracti128_si256(v, 1);
    const __m128i words = _mm_packs_epi32(_mm_unpacklo_epi32(even, odd), _mm_unpackhi_epi32(even, odd));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(words, words));
  }
  horizontalPlain(line, starts, weights, o, n, out);
}

// GCC 12's AVX-512 intrinsics give an unmasked operation an undefined
// value to merge into, which its own -Wmaybe-uninitialized then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Sixteen outputs a step where the processor has AVX-512: four outputs'
// sums and weights in each register, multiplied and added in pairs
// (pmaddwd), then each output's four pair sums added by two rounds of
// interleaving and put back in order; exact in 32 bits as the plain sums
// are, clamped as they are.
__attribute__((target("avx512bw"))) void horizontalAvx512(const int16_t* line, const int32_t* starts,
                                                          const int16_t* weights, int32_t n, uint8_t* out) {
  const __m512i round = _mm512_set1_epi32(1 << (kSumShift - 1));
  // Sum lane 4 L + j holds output 4 j + L of the step.
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  int32_t o = 0;
  for (; o + 16 <= n; o += 16) {
    __m512i p[4];
    for (int j = 0; j < 4; ++j) {
      const int32_t a = o + 4 * j;
      auto taps = [&](int32_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + starts[i])); };
      __m512i s = _mm512_zextsi128_si512(taps(a));
      s = _mm512_inserti32x4(s, taps(a + 1), 1);
      s = _mm512_inserti32x4(s, taps(a + 2), 2);
      s = _mm512_inserti32x4(s, taps(a + 3), 3);
      p[j] = _mm512_madd_epi16(s, _mm512_loadu_si512(weights + static_cast<std::size_t>(a) * kTaps));
    }
    const __m512i t0 = _mm512_add_epi32(_mm512_unpacklo_epi32(p[0], p[1]), _mm512_unpackhi_epi32(p[0], p[1]));
    const __m512i t1 = _mm512_add_epi32(_mm512_unpacklo_epi32(p[2], p[3]), _mm512_unpackhi_epi32(p[2], p[3]));
    const __m512i sum = _mm512_add_epi32(_mm512_unpacklo_epi64(t0, t1), _mm512_unpackhi_epi64(t0, t1));
    const __m512i v = _mm512_srai_epi32(_mm512_add_epi32(_mm512_permutexvar_epi32(order, sum), round), kSumShift);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o),
                     _mm512_cvtusepi32_epi8(_mm512_max_epi32(v, _mm512_setzero_si512())));
  }
  horizontalPlain(line, starts, weights, o, n, out);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The vertical half in 32 lanes where the processor has AVX-512.
__attribute__((target("avx512bw"))) void verticalAvx512(const uint8_t* const* rows, const int16_t* w, int32_t taps,
                                                        const uint8_t* const* ahead, int32_t n, int16_t* line) {
  __m512i weight[kTaps];
  for (int32_t k = 0; k < taps; ++k) weight[k] = _mm512_set1_epi16(w[k]);
  int32_t x = 0;
  for (; x + 32 <= n; x += 32) {
    for (int32_t j = 0; j < kAhead && ahead[j]; ++j) {
      _mm_prefetch(reinterpret_cast<const char*>(ahead[j] + x), _MM_HINT_T0);
    }
    __m512i sum = _mm512_setzero_si512();
    for (int32_t k = 0; k < taps; ++k) {
      const __m512i s = _mm512_slli_epi16(
          _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[k] + x))), kPlaneShift);
      sum = _mm512_add_epi16(sum, _mm512_mulhrs_epi16(s, weight[k]));
    }
    _mm512_storeu_si512(line + x, sum);
  }
  verticalPlain(rows, w, taps, x, n, line);
}
#endif

void vertical(const uint8_t* const* rows, const int16_t* w, int32_t taps, const uint8_t* const* ahead, int32_t n,
              int16_t* line) {
#if SMX_VECTOR_X86
  static const bool avx512 = __builtin_cpu_supports("avx512bw");
  if (avx512) return verticalAvx512(rows, w, taps, ahead, n, line);
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return verticalAvx2(rows, w, taps, ahead, n, line);
#else
  (void)ahead;
#endif
  verticalPlain(rows, w, taps, 0, n, line);
}

void horizontal(const int16_t* line, const int32_t* starts, const int16_t* weights, int32_t n, uint8_t* out) {
#if SMX_VECTOR_X86
  static const bool avx512 = __builtin_cpu_supports("avx512bw");
  if (avx512) return horizontalAvx512(line, starts, weights, n, out);
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return horizontalAvx2(line, starts, weights, n, out);
#endif
  horizontalPlain(line, starts, weights, 0, n, out);
}

// The sampling of one plane's geometry: the output rectangle [left, left +
// w) x [top, top + h) of an output plane of outWidth x outHeight, from a
// source plane of sw x sh, output column `left` centred at tx0 and row
// `top` at ty0, stepping by step pixels; black everywhere else. The two
// chroma planes share one.
struct PlaneGeometry {
  int32_t sw, sh;
  int32_t outWidth, outHeight;
  int32_t left, top, w, h;
  double tx0, ty0, stepX, stepY;
};

// The taps of a geometry, in the scratch: the column starts counted from
// the first column any output reads (x0), and the span of columns read.
struct PlaneTaps {
  int32_t* columnStart;
  int32_t* rowStart;
  int16_t* columnWeight;
  int16_t* rowWeight;
  int32_t x0, span;
};

PlaneTaps makePlaneTaps(const PlaneGeometry& g, MotionScratch& s) {
  PlaneTaps t{};
  if (g.w <= 0 || g.h <= 0) return t;
  s.starts.resize(static_cast<std::size_t>(g.w) + static_cast<std::size_t>(g.h));
  s.weights.resize(s.starts.size() * kTaps);
  t.columnStart = s.starts.data();
  t.rowStart = t.columnStart + g.w;
  t.columnWeight = s.weights.data();
  t.rowWeight = t.columnWeight + static_cast<std::size_t>(g.w) * kTaps;
  makeTaps(g.tx0, g.stepX, g.w, g.sw, t.columnStart, t.columnWeight);
  makeTaps(g.ty0, g.stepY, g.h, g.sh, t.rowStart, t.rowWeight);
  t.x0 = t.columnStart[0];
  t.span = t.columnStart[g.w - 1] + kTaps - t.x0;
  for (int32_t o = 0; o < g.w; ++o) t.columnStart[o] -= t.x0;
  s.line.resize(static_cast<std::size_t>(t.span));
  return t;
}

void samplePlane(const PlaneGeometry& g, const PlaneTaps& t, const uint8_t* src, uint8_t* out, int32_t stride,
                 uint8_t black, MotionScratch& s) {
  // The margins (most frames have none at the sides: no call per row).
  const int32_t right = g.outWidth - g.left - g.w;
  for (int32_t r = 0; r < g.outHeight; ++r) {
    uint8_t* row = out + static_cast<std::ptrdiff_t>(r) * stride;
    if (r < g.top || r >= g.top + g.h || g.w <= 0) {
      std::memset(row, black, static_cast<std::size_t>(g.outWidth));
    } else {
      if (g.left > 0) std::memset(row, black, static_cast<std::size_t>(g.left));
      if (right > 0) std::memset(row + g.left + g.w, black, static_cast<std::size_t>(right));
    }
  }
  if (g.w <= 0 || g.h <= 0) return;
  for (int32_t r = 0; r < g.h; ++r) {
    // Only the taps that weigh anything (a zero weight adds nothing).
    const uint8_t* rows[kTaps];
    int16_t weight[kTaps];
    int32_t taps = 0;
    for (int32_t k = 0; k < kTaps; ++k) {
      const int16_t wk = t.rowWeight[static_cast<std::size_t>(r) * kTaps + k];
      if (wk == 0) continue;
      rows[taps] = src + static_cast<std::size_t>(t.rowStart[r] + k) * g.sw + t.x0;
      weight[taps++] = wk;
    }
    // The rows of the next output row's taps beyond this one's.
    const uint8_t* ahead[kAhead] = {};
    if (r + 1 < g.h) {
      const int32_t next = t.rowStart[r + 1];
      int32_t found = 0;
      for (int32_t k = kTaps - 1; k >= 0 && found < kAhead && next + k >= t.rowStart[r] + kTaps; --k) {
        if (t.rowWeight[static_cast<std::size_t>(r + 1) * kTaps + k] != 0) {
          ahead[found++] = src + static_cast<std::size_t>(next + k) * g.sw + t.x0;
        }
      }
    }
    vertical(rows, weight, taps, ahead, t.span, s.line.data());
    horizontal(s.line.data(), t.columnStart, t.columnWeight, g.w,
               out + static_cast<std::ptrdiff_t>(g.top + r) * stride + g.left);
  }
}

// A full-range pixel in the chosen matrix.
template <bool Bt709Matrix>
inline FullRangePixel fullRangePixel(int32_t r, int32_t g, int32_t b) {
  if constexpr (Bt709Matrix) {
    const Bt709 p = bt709FullRange(r, g, b);
    return FullRangePixel{p.y, p.cb, p.cr};
  } else {
    return bt601FullRange(r, g, b);
  }
}

// n pixels of a bottom-up BGR row into luma row x0.. with the corrections,
// their colour differences added to the chroma sums of their columns.
template <bool Bt709Matrix>
void convertRun(const uint8_t* src, int32_t x0, int32_t n, const int32_t* luma, const int32_t* chroma, uint8_t* yRow,
                int32_t* cbSum, int32_t* crSum) {
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* q = src + 3 * static_cast<std::size_t>(i);
    const FullRangePixel p = fullRangePixel<Bt709Matrix>(q[2], q[1], q[0]);
    const int32_t x = x0 + i;
    yRow[x] = static_cast<uint8_t>(luma[p.y]);
    cbSum[x / 2] += chroma[p.cb];
    crSum[x / 2] += chroma[p.cr];
  }
}

}  // namespace

MotionFrame discMotionFrame(const FitParams& fit) {
  MotionFrame f;
  f.width = kFrameWidth;
  f.height = fitFrameHeight(fit);
  const int32_t my = overscanMarginLines(fit, kFrameWidth, f.height), mx = (3 * my) / 2;
  f.areaLeft = mx;
  f.areaTop = my;
  f.areaWidth = kFrameWidth - 2 * mx;
  f.areaHeight = f.height - 2 * my;
  const double display = fit.aspectCode == kAspect16x9 ? 16.0 / 9.0 : 4.0 / 3.0;
  f.shownAspect = display * (static_cast<double>(f.areaWidth) / f.width) / (static_cast<double>(f.areaHeight) / f.height);
  return f;
}

void makeMotionPicture(SourceImage& img, const MotionFrame& frame, const MotionColour& colour, int32_t placeInTitle,
                       MotionPicture& out) {
  const double aspect = frame.shownAspect;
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
  // The picture at kMotionOversampling of its pixels for one of the frame's
  // area at the widest view, each axis on its own (the frame's pixels need
  // not be square), never above the decoded size.
  const ViewRect& widest = start.w >= end.w ? start : end;
  const double sx = std::min(1.0, kMotionOversampling * frame.areaWidth / widest.w);
  const double sy = std::min(1.0, kMotionOversampling * frame.areaHeight / widest.h);
  const int32_t pw = std::max(1, static_cast<int32_t>(std::lround(w * sx)));
  const int32_t ph = std::max(1, static_cast<int32_t>(std::lround(h * sy)));
  const double fx = pw / w, fy = ph / h;
  // The planes hold the picture and both views (a view may reach into the
  // padding), and the black border.
  const double left = std::min({0.0, start.x, end.x}), top = std::min({0.0, start.y, end.y});
  const double right = std::max({w, start.x + start.w, end.x + end.w});
  const double bottom = std::max({h, start.y + start.h, end.y + end.h});
  const int32_t ox = kBorder + static_cast<int32_t>(std::ceil(-left * fx));
  const int32_t oy = kBorder + static_cast<int32_t>(std::ceil(-top * fy));
  out.width = (ox + static_cast<int32_t>(std::ceil(right * fx)) + kBorder + 1) & ~1;
  out.height = (oy + static_cast<int32_t>(std::ceil(bottom * fy)) + kBorder + 1) & ~1;
  out.start = mapped(start, ox, oy, fx, fy);
  out.end = mapped(end, ox, oy, fx, fy);

  // The picture's pixels at pw x ph: pre-shrunk by whole factors where it is
  // four times that or more, then the fit's bicubic.
  const int32_t shrinkX = img.width >= 4 * pw ? img.width / pw / 2 : 1;
  const int32_t shrinkY = img.height >= 4 * ph ? img.height / ph / 2 : 1;
  const uint8_t* from = img.picture.get();
  int32_t fw = img.width, fh = img.height;
  if (shrinkX > 1 || shrinkY > 1) {
    boxShrink(from, fw, fh, shrinkX, shrinkY, img.work.get());
    from = img.work.get();
    fw /= shrinkX;
    fh /= shrinkY;
  }
  std::vector<uint8_t> scaled(static_cast<std::size_t>(stride24(pw)) * ph);
  scalePictureArea(from, from == img.picture.get() ? img.stride : stride24(fw), fh, 0, 0, fw, fh, scaled.data(), pw, ph);

  // Into YCbCr with the corrections; each chroma sample the mean of its
  // 2 x 2 pixels.
  int32_t luma[256], chroma[256];
  buildCorrectionTables(colour.corrections, luma, chroma);
  const bool bt709 = colour.matrix == ColourMatrix::Bt709;
  const FullRangePixel black = bt709 ? fullRangePixel<true>(0, 0, 0) : fullRangePixel<false>(0, 0, 0);
  out.blackY = static_cast<uint8_t>(luma[black.y]);
  out.blackCb = static_cast<uint8_t>(chroma[black.cb]);
  out.blackCr = static_cast<uint8_t>(chroma[black.cr]);
  const std::size_t lumaBytes = static_cast<std::size_t>(out.width) * out.height;
  out.y.assign(lumaBytes, out.blackY);
  out.cb.assign(lumaBytes / 4, out.blackCb);
  out.cr.assign(lumaBytes / 4, out.blackCr);
  const int32_t cw = out.width / 2;
  std::vector<int32_t> cbSum(static_cast<std::size_t>(cw)), crSum(static_cast<std::size_t>(cw));
  const std::size_t scaledStride = static_cast<std::size_t>(stride24(pw));
  // The luma columns of the chroma samples the picture touches; those
  // outside it (at most one either side) add black.
  const int32_t xFrom = 2 * (ox / 2), xTo = 2 * ((ox + pw + 1) / 2);
  auto addBlack = [&](int32_t x) {
    cbSum[static_cast<std::size_t>(x / 2)] += out.blackCb;
    crSum[static_cast<std::size_t>(x / 2)] += out.blackCr;
  };
  for (int32_t cy = oy / 2; cy < (oy + ph + 1) / 2; ++cy) {
    std::fill(cbSum.begin(), cbSum.end(), 0);
    std::fill(crSum.begin(), crSum.end(), 0);
    for (int32_t y = 2 * cy; y < 2 * cy + 2; ++y) {
      if (y < oy || y >= oy + ph) {
        for (int32_t x = xFrom; x < xTo; ++x) addBlack(x);
        continue;
      }
      // Top-down row y - oy of the picture is stored bottom-up.
      const uint8_t* src = scaled.data() + static_cast<std::size_t>(ph - 1 - (y - oy)) * scaledStride;
      uint8_t* yRow = out.y.data() + static_cast<std::size_t>(y) * out.width;
      if (xFrom < ox) addBlack(xFrom);
      if (bt709) {
        convertRun<true>(src, ox, pw, luma, chroma, yRow, cbSum.data(), crSum.data());
      } else {
        convertRun<false>(src, ox, pw, luma, chroma, yRow, cbSum.data(), crSum.data());
      }
      if (ox + pw < xTo) addBlack(ox + pw);
    }
    uint8_t* cbRow = out.cb.data() + static_cast<std::size_t>(cy) * cw;
    uint8_t* crRow = out.cr.data() + static_cast<std::size_t>(cy) * cw;
    for (int32_t cx = ox / 2; cx < (ox + pw + 1) / 2; ++cx) {
      cbRow[cx] = static_cast<uint8_t>((cbSum[static_cast<std::size_t>(cx)] + 2) / 4);
      crRow[cx] = static_cast<uint8_t>((crSum[static_cast<std::size_t>(cx)] + 2) / 4);
    }
  }
}

ViewRect motionView(const MotionPicture& m, int32_t i, int32_t frames) {
  const double t = frames > 1 ? static_cast<double>(i) / (frames - 1) : 0.0;
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  return ViewRect{lerp(m.start.x, m.end.x), lerp(m.start.y, m.end.y), lerp(m.start.w, m.end.w),
                  lerp(m.start.h, m.end.h)};
}

void sampleMotionFrame(const MotionPicture& m, const ViewRect& v, const MotionFrame& frame, MotionScratch& s,
                       const VideoPlanes& out) {
  const double stepX = v.w / frame.areaWidth, stepY = v.h / frame.areaHeight;
  // Luma: output pixel i of the area is centred at v.x + (i + 0.5) * step
  // in the plane (pixel j covering [j, j + 1)), tap centre 0.5 less.
  const PlaneGeometry luma{m.width, m.height, frame.width, frame.height, frame.areaLeft, frame.areaTop,
                           frame.areaWidth, frame.areaHeight, v.x + 0.5 * stepX - 0.5, v.y + 0.5 * stepY - 0.5,
                           stepX, stepY};
  samplePlane(luma, makePlaneTaps(luma, s), m.y.data(), out.y, out.yStride, m.blackY, s);
  // Chroma: the samples whose two luma columns and rows are both inside the
  // area; sample j is centred on the frame's luma position 2 j + 1, and the
  // planes' chroma pixel on 2 j + 1 of theirs.
  const int32_t cl = (frame.areaLeft + 1) / 2, ct = (frame.areaTop + 1) / 2;
  const int32_t cr = (frame.areaLeft + frame.areaWidth) / 2, cb = (frame.areaTop + frame.areaHeight) / 2;
  const PlaneGeometry chroma{m.width / 2, m.height / 2, frame.width / 2, frame.height / 2, cl, ct, cr - cl, cb - ct,
                             (v.x + (2 * cl + 1 - frame.areaLeft) * stepX) / 2 - 0.5,
                             (v.y + (2 * ct + 1 - frame.areaTop) * stepY) / 2 - 0.5, stepX, stepY};
  const PlaneTaps taps = makePlaneTaps(chroma, s);
  samplePlane(chroma, taps, m.cb.data(), out.cb, out.cbStride, m.blackCb, s);
  samplePlane(chroma, taps, m.cr.data(), out.cr, out.crStride, m.blackCr, s);
}

}  // namespace smx
