// Picture fitting: pad to the display aspect with black, pre-shrink very
// large pictures by box averaging, resample into the 720 x 480 (NTSC) or
// 720 x 576 (PAL) frame inside the overscan margins. Rows stay bottom-up
// throughout; "top" means the top of the picture as displayed, which is the
// last stored row.
//
// This is the fast form of the plain routines in fit_reference.cpp, with the
// same arithmetic in the same order, so the bytes are the same:
// - the padding is never written: a padded row is black, or the picture's
//   row with black on either side;
// - the pre-shrink makes one row at a time, when the resampler first asks
//   for it, into a small ring of rows that stays in the cache; the whole
//   pre-shrunk picture is never stored;
// - the resampler sums the four source rows of an output row once per
//   source byte (the vertical half of the bicubic), then combines four of
//   those sums per output byte, with the weights computed once per column;
// - averages of two use shifts, not a table, in loops the vectoriser takes;
// - where the processor has AVX2, both halves of the bicubic sum four
//   doubles at a time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/vector_paths.h"

#if SMX_VECTOR_X86
#include <immintrin.h>
#endif

#include "image/image.h"
#include "image/fit_tables.h"

namespace smx {

namespace {

// The picture padded to the display aspect, described, not written.
struct PaddedPicture {
  const uint8_t* pixels = nullptr;  // the picture's own rows
  int32_t pictureWidth = 0, pictureHeight = 0, stride = 0;
  int32_t width = 0, height = 0;  // padded size
  int32_t left = 0;               // black columns left of the picture
  int32_t bottom = 0;             // black stored rows below the picture
};

PaddedPicture describePadding(int32_t w, int32_t h, int32_t aspectCode) {
  PaddedPicture p;
  p.pictureWidth = p.width = w;
  p.pictureHeight = p.height = h;
  const int32_t a = aspectCode == kAspect16x9 ? (16 * h) / 9 : (4 * h) / 3;
  if (a > w) {
    p.width = a;
    p.left = (a - w) / 2;
  } else if (a < w) {
    p.height = aspectCode == kAspect16x9 ? (9 * w) / 16 : (3 * w) / 4;
    p.bottom = (p.height - h) / 2;
  }
  return p;
}

PaddedPicture describePadding(const SourceImage& img, int32_t aspectCode) {
  PaddedPicture p = describePadding(img.width, img.height, aspectCode);
  p.pixels = img.picture.get();
  p.stride = img.stride;
  return p;
}

// The pre-shrink's factors across and down: half the padded size's ratio to
// the frame's where that is at least 4, else 1.
void shrinkFactors(const PaddedPicture& p, int32_t frameWidth, int32_t frameHeight, int32_t& columnFactor,
                   int32_t& rowFactor) {
  columnFactor = rowFactor = 1;
  if (int32_t r = p.width / frameWidth; r >= 4) columnFactor = r / 2;
  if (int32_t r = p.height / frameHeight; r >= 4) rowFactor = r / 2;
}

// The pre-shrunk picture, made row by row on demand.
//
// Columns shrink by 2 for every picture the size limits let in. Their pairs
// are averaged "spread": the average of source pixels 2j and 2j + 1 stays at
// byte 6j, so that the loop runs over contiguous bytes and vectorises; the
// row average works on spread rows alike, and only the finished row is
// gathered to 3 bytes a pixel.
struct ShrunkPicture {
  static constexpr int32_t kRing = 8;  // rows kept; the resampler needs 4 in a row
  PaddedPicture padded;
  int32_t columnFactor = 1, rowFactor = 1;
  int32_t width = 0, height = 0;  // pre-shrunk size
  std::size_t rowBytes = 0;       // 3 * width
  std::size_t workBytes = 0;      // bytes of a column-averaged row (spread for factor 2)
  std::vector<uint8_t> columnAverage, rowAverage;  // tables for factors other than 2
  std::vector<uint8_t> black;       // one black row of the padded width
  std::vector<uint8_t> paddedRow;   // a padded row built from a picture row
  std::vector<uint8_t> averaged[3];  // column-averaged rows, and their row average
  std::vector<uint16_t> sums;       // row sums for factors other than 2
  std::vector<uint8_t> ring;        // kRing rows of rowBytes
  int32_t ringRow[kRing];           // the stored row in each slot, -1: none
};

// The pre-shrunk size of the padded picture, the bytes of its rows, and
// those of a column-averaged row (spread for factor 2).
void shrunkSize(const PaddedPicture& p, int32_t columnFactor, int32_t rowFactor, int32_t& width, int32_t& height,
                std::size_t& rowBytes, std::size_t& workBytes) {
  width = (p.width + columnFactor - 1) / columnFactor;
  height = (p.height + rowFactor - 1) / rowFactor;
  rowBytes = 3 * static_cast<std::size_t>(width);
  workBytes = columnFactor == 2 ? 6 * static_cast<std::size_t>(width) - 3 : rowBytes;
}

// A picture row of pictureWidth pixels with black left and right to the
// padded width; into d.
void padRow(const uint8_t* row, int32_t left, int32_t pictureWidth, int32_t paddedWidth, uint8_t* d) {
  const std::size_t leftBytes = 3 * static_cast<std::size_t>(left);
  const std::size_t pictureBytes = 3 * static_cast<std::size_t>(pictureWidth);
  std::memset(d, 0, leftBytes);
  std::memcpy(d + leftBytes, row, pictureBytes);
  std::memset(d + leftBytes + pictureBytes, 0, 3 * static_cast<std::size_t>(paddedWidth) - leftBytes - pictureBytes);
}

// Two rows of n bytes averaged, rounding up, into d.
void averageRowPair(const uint8_t* a, const uint8_t* b, std::size_t n, uint8_t* d) {
  for (std::size_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>((a[k] + b[k] + 1) >> 1);
}

void describeShrink(ShrunkPicture& s, const PaddedPicture& p, int32_t frameWidth, int32_t frameHeight) {
  s.padded = p;
  shrinkFactors(p, frameWidth, frameHeight, s.columnFactor, s.rowFactor);
  shrunkSize(p, s.columnFactor, s.rowFactor, s.width, s.height, s.rowBytes, s.workBytes);
  const std::size_t paddedBytes = 3 * static_cast<std::size_t>(p.width);
  if (s.columnFactor > 2) s.columnAverage = averageTable(s.columnFactor);
  if (s.rowFactor > 2) {
    s.rowAverage = averageTable(s.rowFactor);
    s.sums.resize(s.workBytes);
  }
  s.black.assign(std::max(paddedBytes, s.workBytes), 0);
  if (p.width != p.pictureWidth) s.paddedRow.resize(paddedBytes);
  for (std::vector<uint8_t>& r : s.averaged) r.resize(s.workBytes);
  s.ring.resize(s.rowBytes * ShrunkPicture::kRing);
  std::fill(std::begin(s.ringRow), std::end(s.ringRow), -1);
}

// Pairs of columns of one padded row of w pixels averaged, spread: byte 6j + c
// is the average of source bytes 6j + c and 6j + 3 + c. An odd last column
// pairs with itself, as a column index past the last takes the last column.
SMX_CLONES_AVX2 void averageColumnPairs(const uint8_t* src, int32_t w, uint8_t* dst) {
  const std::size_t n = 3 * static_cast<std::size_t>(w - 1);
  for (std::size_t b = 0; b < n; ++b) dst[b] = static_cast<uint8_t>((src[b] + src[b + 3] + 1) >> 1);
  if (w % 2 == 1) std::memcpy(dst + n, src + n, 3);  // (2v + 1) >> 1 == v
}

// Gathers the width pixels of a spread row (pixel j at byte 6j) to 3 bytes a
// pixel, 4 bytes at a time (the fourth is the next pixel's first), the last
// pixel 3.
#if SMX_VECTOR_X86
// Three pixels at a time: 16 spread bytes hold pixels at bytes 0, 6 and 12;
// one shuffle packs their 9 bytes to the front. Each store writes 16 bytes,
// 7 past the pixels the next store or the plain tail overwrites.
__attribute__((target("ssse3"))) int32_t gatherSpreadSsse3(const uint8_t* row, int32_t width, uint8_t* out) {
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 6, 7, 8, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
  int32_t j = 0;
  // A load reads bytes 6j .. 6j + 15 of the 6 * width - 3, a store writes
  // 3j .. 3j + 15 of the 3 * width: only while both stay inside.
  for (; 6 * j + 16 <= 6 * width - 3 && 3 * j + 16 <= 3 * width; j += 3) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 6 * static_cast<std::size_t>(j)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 3 * static_cast<std::size_t>(j)), _mm_shuffle_epi8(v, pack));
  }
  return j;
}
#endif

void gatherSpread(const uint8_t* row, int32_t width, uint8_t* out) {
  int32_t j = 0;
#if SMX_VECTOR_X86
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) j = gatherSpreadSsse3(row, width, out);
#endif
  const int32_t last4 = width - 1;
  for (; j < last4; ++j) std::memcpy(out + 3 * j, row + 6 * j, 4);
  std::memcpy(out + 3 * last4, row + 6 * last4, 3);
}

// Box average of f columns (f > 2) of one padded row of w pixels; a column
// index past the last column takes the last column.
void averageColumns(const uint8_t* src, int32_t w, int32_t f, const std::vector<uint8_t>& table, uint8_t* dst) {
  const int32_t newWidth = (w + f - 1) / f;
  const int32_t whole = w / f;  // output pixels whose f source columns all exist
  const uint8_t* average = table.data();
  int32_t j = 0;
  for (; j < whole; ++j) {
    int32_t b = 0, g = 0, r = 0;
    const uint8_t* q = src + 3 * static_cast<std::size_t>(j) * f;
    for (int32_t k = 0; k < f; ++k, q += 3) {
      b += q[0];
      g += q[1];
      r += q[2];
    }
    dst[3 * j] = average[b];
    dst[3 * j + 1] = average[g];
    dst[3 * j + 2] = average[r];
  }
  for (; j < newWidth; ++j) {
    int32_t b = 0, g = 0, r = 0;
    for (int32_t k = 0; k < f; ++k) {
      int32_t x = j * f + k;
      if (x > w - 1) x = w - 1;
      b += src[3 * x];
      g += src[3 * x + 1];
      r += src[3 * x + 2];
    }
    dst[3 * j] = average[b];
    dst[3 * j + 1] = average[g];
    dst[3 * j + 2] = average[r];
  }
}

// Padded stored row y, averaged over columns when the columns shrink: a
// pointer to the picture's row, to black, or to `out`.
const uint8_t* columnAveragedRow(ShrunkPicture& s, int32_t y, uint8_t* out) {
  const PaddedPicture& p = s.padded;
  const int32_t pictureRow = y - p.bottom;
  if (pictureRow < 0 || pictureRow >= p.pictureHeight) return s.black.data();  // the average of black is black
  const uint8_t* row = p.pixels + static_cast<std::size_t>(pictureRow) * p.stride;
  if (p.width != p.pictureWidth) {
    uint8_t* d = s.columnFactor == 1 ? out : s.paddedRow.data();
    padRow(row, p.left, p.pictureWidth, p.width, d);
    row = d;
  }
  if (s.columnFactor == 1) return row;
  if (s.columnFactor == 2) {
    averageColumnPairs(row, p.width, out);
  } else {
    averageColumns(row, p.width, s.columnFactor, s.columnAverage, out);
  }
  return out;
}

// Pre-shrunk row y counted from the top.
const uint8_t* shrunkRow(ShrunkPicture& s, int32_t yTop) {
  const int32_t i = s.height - 1 - yTop;  // stored row
  const int32_t slot = i % ShrunkPicture::kRing;
  uint8_t* out = s.ring.data() + static_cast<std::size_t>(slot) * s.rowBytes;
  if (s.ringRow[slot] == i) return out;
  const int32_t f = s.rowFactor, last = s.padded.height - 1;
  const bool spread = s.columnFactor == 2;
  const std::size_t n = s.workBytes;
  const uint8_t* row;
  if (f == 1) {
    row = columnAveragedRow(s, i, spread ? s.averaged[2].data() : out);
    if (!spread && row != out) return row;  // a row of the picture or black, used in place
  } else if (f == 2) {
    // Past the last stored row (the top): the last row.
    const uint8_t* a = columnAveragedRow(s, i * 2, s.averaged[0].data());
    const uint8_t* b = columnAveragedRow(s, std::min(i * 2 + 1, last), s.averaged[1].data());
    uint8_t* d = spread ? s.averaged[2].data() : out;
    averageRowPair(a, b, n, d);
    row = d;
  } else {
    uint16_t* sums = s.sums.data();
    std::fill(sums, sums + n, uint16_t{0});
    for (int32_t k = 0; k < f; ++k) {
      const uint8_t* a = columnAveragedRow(s, std::min(i * f + k, last), s.averaged[0].data());
      for (std::size_t b = 0; b < n; ++b) sums[b] = static_cast<uint16_t>(sums[b] + a[b]);
    }
    uint8_t* d = spread ? s.averaged[2].data() : out;
    const uint8_t* average = s.rowAverage.data();
    for (std::size_t b = 0; b < n; ++b) d[b] = average[sums[b]];
    row = d;
  }
  if (spread) gatherSpread(row, s.width, out);
  s.ringRow[slot] = i;
  return out;
}

// The bilinear value of output pixel tx of a row between r1 and r2 (null:
// r1 again), as the borders of the picture take it.
inline void bilinearPixel(const uint8_t* r1, const uint8_t* r2, int32_t ws, const Tap& tx, int32_t fy, uint8_t* o) {
  const std::size_t x = 3 * static_cast<std::size_t>(tx.index);
  const int32_t fx = tx.fraction;
  const bool right = tx.index < ws - 1;
  for (int ch = 0; ch < 3; ++ch) {
    auto rowValue = [&](const uint8_t* r) {
      return right ? r[x + ch] * (256 - fx) + r[x + 3 + ch] * fx : r[x + ch] * 256;
    };
    const int32_t top = rowValue(r1);
    const int32_t bottom = r2 ? rowValue(r2) : top;
    o[ch] = static_cast<uint8_t>((top * (256 - fy) + bottom * fy) >> 16);
  }
}

inline uint8_t roundToByte(double result) {
  int32_t value = static_cast<int32_t>(result + 0.5);
  if (value < 0) value = 0;
  if (value > 255) value = 255;
  return static_cast<uint8_t>(value);
}

// The vertical half of the bicubic for one output row: the four source rows'
// bytes weighted and summed, byte by byte. AVX2 lanes where the processor has
// them (four doubles a step instead of two), eight with AVX-512; each lane
// multiplies and adds in the same order either way, and nothing is fused
// (-ffp-contract=off), so the sums are the same.
SMX_CLONES_AVX2 void verticalSumsPlain(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3,
                                       const double* weight, double* cs, std::size_t from, std::size_t n) {
  const double w0 = weight[0], w1 = weight[1], w2 = weight[2], w3 = weight[3];
  for (std::size_t x = from; x < n; ++x) {
    cs[x] = static_cast<double>(r0[x]) * w0 + static_cast<double>(r1[x]) * w1 + static_cast<double>(r2[x]) * w2 +
            static_cast<double>(r3[x]) * w3;
  }
}

#if SMX_VECTOR_X86
// GCC 12's AVX-512 intrinsics give an unmasked operation an undefined
// value to merge into, which its own -Wmaybe-uninitialized then reports.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Eight bytes of a row as doubles.
__attribute__((target("avx512f"))) inline __m512d eightAsDoubles(const uint8_t* r) {
  return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r))));
}

__attribute__((target("avx512f"))) void verticalSumsAvx512(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2,
                                                           const uint8_t* r3, const double* weight, double* cs,
                                                           std::size_t n) {
  const __m512d w0 = _mm512_set1_pd(weight[0]), w1 = _mm512_set1_pd(weight[1]);
  const __m512d w2 = _mm512_set1_pd(weight[2]), w3 = _mm512_set1_pd(weight[3]);
  std::size_t x = 0;
  for (; x + 8 <= n; x += 8) {
    __m512d sum = _mm512_mul_pd(eightAsDoubles(r0 + x), w0);
    sum = _mm512_add_pd(sum, _mm512_mul_pd(eightAsDoubles(r1 + x), w1));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(eightAsDoubles(r2 + x), w2));
    sum = _mm512_add_pd(sum, _mm512_mul_pd(eightAsDoubles(r3 + x), w3));
    _mm512_storeu_pd(cs + x, sum);
  }
  verticalSumsPlain(r0, r1, r2, r3, weight, cs, x, n);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

void verticalSums(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, const double* weight,
                  double* cs, std::size_t n) {
#if SMX_VECTOR_X86
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  if (avx512) return verticalSumsAvx512(r0, r1, r2, r3, weight, cs, n);
#endif
  verticalSumsPlain(r0, r1, r2, r3, weight, cs, 0, n);
}

// The horizontal half for the inner output pixels from..to of one row: each
// channel the four vertical sums around it, weighted, rounded to a byte.
// One channel at a time, as the plain routine does it.
void horizontalSumsPlain(const double* cs, const Tap* cols, int32_t from, int32_t to, uint8_t* out) {
  for (int32_t i = from; i < to; ++i) {
    const Tap& tx = cols[i];
    const double* c = cs + 3 * static_cast<std::size_t>(tx.index - 1);
    const double* wx = tx.weight;
    uint8_t* o = out + 3 * static_cast<std::size_t>(i);
    for (int ch = 0; ch < 3; ++ch) {
      o[ch] = roundToByte(c[ch] * wx[0] + c[ch + 3] * wx[1] + c[ch + 6] * wx[2] + c[ch + 9] * wx[3]);
    }
  }
}

#if SMX_VECTOR_X86
// The same with blue, green and red in three lanes of four (the fourth
// sums the next pixel's blue, unused): each lane multiplies and adds in the
// plain order with the same rounding. The cast's truncation is
// cvttpd2dq's; the clamp to 0..255 is the saturation of the two packs (an
// int32 past int16 saturates the same way).
__attribute__((target("avx2"))) void horizontalSumsAvx2(const double* cs, const Tap* cols, int32_t from, int32_t to,
                                                        uint8_t* out) {
  const __m256d half = _mm256_set1_pd(0.5);
  for (int32_t i = from; i < to; ++i) {
    const Tap& tx = cols[i];
    const double* c = cs + 3 * static_cast<std::size_t>(tx.index - 1);
    __m256d sum = _mm256_mul_pd(_mm256_loadu_pd(c), _mm256_set1_pd(tx.weight[0]));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(c + 3), _mm256_set1_pd(tx.weight[1])));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(c + 6), _mm256_set1_pd(tx.weight[2])));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_loadu_pd(c + 9), _mm256_set1_pd(tx.weight[3])));
    const __m128i whole = _mm256_cvttpd_epi32(_mm256_add_pd(sum, half));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), _mm_setzero_si128());
    const uint32_t bgr = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    uint8_t* o = out + 3 * static_cast<std::size_t>(i);
    o[0] = static_cast<uint8_t>(bgr);
    o[1] = static_cast<uint8_t>(bgr >> 8);
    o[2] = static_cast<uint8_t>(bgr >> 16);
  }
}
#endif

void horizontalSums(const double* cs, const Tap* cols, int32_t from, int32_t to, uint8_t* out) {
#if SMX_VECTOR_X86
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return horizontalSumsAvx2(cs, cols, from, to, out);
#endif
  horizontalSumsPlain(cs, cols, from, to, out);
}

// Resamples ws x hs source rows (rowOf(y): row y from the top) into wd x hd
// pixels at dst, whose stored rows are dstStride apart.
template <class RowOf>
void resample(RowOf&& rowOf, int32_t ws, int32_t hs, uint8_t* dst, int32_t dstStride, int32_t wd, int32_t hd) {
  const std::vector<Tap> cols = resampleTaps(ws, wd), rows = resampleTaps(hs, hd);
  // The inner columns are one run of output columns: their source index
  // grows with the output column.
  int32_t innerFrom = wd, innerTo = wd;
  for (int32_t i = 0; i < wd; ++i) {
    if (cols[static_cast<std::size_t>(i)].inner) {
      if (innerFrom == wd) innerFrom = i;
      innerTo = i + 1;
    }
  }
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(ws);
  // The vertical sums of one output row, and one more: the four-lane
  // horizontal sums read a lane past the last pixel's red.
  std::vector<double> column(rowBytes + 1);
  double* cs = column.data();
  for (int32_t j = 0; j < hd; ++j) {
    uint8_t* out = dst + static_cast<std::size_t>(hd - 1 - j) * dstStride;
    const Tap& ty = rows[static_cast<std::size_t>(j)];
    const int32_t yi = ty.index, fy = ty.fraction;
    const uint8_t* r1 = rowOf(yi);
    const uint8_t* r2 = yi < hs - 1 ? rowOf(yi + 1) : nullptr;
    int32_t i = 0;
    if (ty.inner) {
      const uint8_t* r0 = rowOf(yi - 1);
      const uint8_t* r3 = rowOf(yi + 2);
      verticalSums(r0, r1, r2, r3, ty.weight, cs, rowBytes);
      for (; i < innerFrom; ++i) bilinearPixel(r1, r2, ws, cols[static_cast<std::size_t>(i)], fy, out + 3 * i);
      horizontalSums(cs, cols.data(), i, innerTo, out);
      i = innerTo;
    }
    for (; i < wd; ++i) bilinearPixel(r1, r2, ws, cols[static_cast<std::size_t>(i)], fy, out + 3 * i);
  }
}

// The clamped Lanczos-3 of the player-safe fit, one axis: which source
// samples each output pixel weighs, and how.
//
// Output pixel i of n covers [i, i + 1) of n pixels; its centre lies
// (i + 0.5) / n of the way across the source's extent, where source pixel k
// is centred at k + 0.5. Shrinking widens the filter by the ratio (a
// Lanczos-3 of the output pixel's size). Samples beyond the picture take
// its edge sample. The result is kept within the values of the samples
// under the filter's main lobe, which removes the overshoot (ringing) at
// sharp edges.
struct LanczosAxis {
  int32_t taps = 0;            // per output pixel
  std::vector<int32_t> index;  // taps source samples of each output pixel
  std::vector<float> weight;   // their weights, adding up to 1
  std::vector<int32_t> lobeFrom, lobeTo;  // the samples under the main lobe
};

double lanczos3(double x) {
  constexpr double kPi = 3.14159265358979323846;
  x = std::fabs(x);
  if (x < 1e-12) return 1.0;
  if (x >= 3.0) return 0.0;
  const double px = kPi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// The axis of n outputs over `size` samples that span extent source pixels
// (the pre-shrink's last sample may stand for less than a whole one),
// offset: how far the samples' grid lies before the extent's.
LanczosAxis lanczosAxis(int32_t size, double extent, int32_t n, double offset) {
  LanczosAxis a;
  const double scale = std::max(1.0, extent / n);
  const double support = 3.0 * scale;
  a.taps = static_cast<int32_t>(std::ceil(2.0 * support)) + 1;
  a.index.resize(static_cast<std::size_t>(n) * a.taps);
  a.weight.resize(a.index.size());
  a.lobeFrom.resize(static_cast<std::size_t>(n));
  a.lobeTo.resize(static_cast<std::size_t>(n));
  auto clampIndex = [size](int64_t k) { return static_cast<int32_t>(std::clamp<int64_t>(k, 0, size - 1)); };
  std::vector<double> w(static_cast<std::size_t>(a.taps));
  for (int32_t i = 0; i < n; ++i) {
    const double pos = (i + 0.5) * extent / n - 0.5 + offset;
    const int64_t first = static_cast<int64_t>(std::floor(pos - support)) + 1;
    double sum = 0;
    for (int32_t t = 0; t < a.taps; ++t) {
      w[static_cast<std::size_t>(t)] = lanczos3((static_cast<double>(first + t) - pos) / scale);
      sum += w[static_cast<std::size_t>(t)];
    }
    for (int32_t t = 0; t < a.taps; ++t) {
      const std::size_t at = static_cast<std::size_t>(i) * a.taps + t;
      a.index[at] = clampIndex(first + t);
      a.weight[at] = static_cast<float>(w[static_cast<std::size_t>(t)] / sum);
    }
    const int64_t lobeFrom = static_cast<int64_t>(std::floor(pos - scale)) + 1;
    const int64_t lobeTo = std::max(lobeFrom, static_cast<int64_t>(std::ceil(pos + scale)) - 1);
    a.lobeFrom[static_cast<std::size_t>(i)] = clampIndex(lobeFrom);
    a.lobeTo[static_cast<std::size_t>(i)] = clampIndex(lobeTo);
  }
  return a;
}

// One channel value of an output pixel: the weighted samples, within the
// main lobe's samples, at(k) giving sample k.
template <class At>
inline float lanczosValue(const LanczosAxis& a, int32_t i, At&& at) {
  const std::size_t o = static_cast<std::size_t>(i) * a.taps;
  float v = 0;
  for (int32_t t = 0; t < a.taps; ++t) v += a.weight[o + t] * at(a.index[o + t]);
  float lo = at(a.lobeFrom[static_cast<std::size_t>(i)]), hi = lo;
  for (int32_t k = a.lobeFrom[static_cast<std::size_t>(i)] + 1; k <= a.lobeTo[static_cast<std::size_t>(i)]; ++k) {
    lo = std::min(lo, at(k));
    hi = std::max(hi, at(k));
  }
  return std::clamp(v, lo, hi);
}

// Resamples ws x hs source rows (rowOf(y): row y from the top; each asked
// for once, from the top down) into wd x hd pixels at dst, whose stored rows
// are dstStride apart, by the clamped Lanczos-3: across each source row
// first, then down. extentX and extentY: the source pixels the samples
// span; offsetY: how far the rows' grid lies before that extent's.
template <class RowOf>
void resampleLanczos(RowOf&& rowOf, int32_t ws, int32_t hs, double extentX, double extentY, double offsetY,
                     uint8_t* dst, int32_t dstStride, int32_t wd, int32_t hd) {
  const LanczosAxis cols = lanczosAxis(ws, extentX, wd, 0.0), rows = lanczosAxis(hs, extentY, hd, offsetY);
  // The rows filtered across, in a ring that holds every row one output
  // row needs.
  const int32_t ringRows = rows.taps + 1;
  const std::size_t rowValues = 3 * static_cast<std::size_t>(wd);
  std::vector<float> ring(rowValues * static_cast<std::size_t>(ringRows));
  std::vector<int32_t> ringRow(static_cast<std::size_t>(ringRows), -1);
  auto across = [&](int32_t y) -> const float* {
    const int32_t slot = y % ringRows;
    float* out = ring.data() + static_cast<std::size_t>(slot) * rowValues;
    if (ringRow[static_cast<std::size_t>(slot)] == y) return out;
    const uint8_t* row = rowOf(y);
    for (int32_t i = 0; i < wd; ++i) {
      for (int c = 0; c < 3; ++c) {
        out[3 * static_cast<std::size_t>(i) + c] =
            lanczosValue(cols, i, [&](int32_t k) { return static_cast<float>(row[3 * static_cast<std::size_t>(k) + c]); });
      }
    }
    ringRow[static_cast<std::size_t>(slot)] = y;
    return out;
  };
  std::vector<const float*> taken(static_cast<std::size_t>(hs), nullptr);
  for (int32_t j = 0; j < hd; ++j) {
    // The source rows this output row weighs, filtered across.
    const std::size_t o = static_cast<std::size_t>(j) * rows.taps;
    const int32_t low = std::min(rows.index[o], rows.lobeFrom[static_cast<std::size_t>(j)]);
    const int32_t high = std::max(rows.index[o + rows.taps - 1], rows.lobeTo[static_cast<std::size_t>(j)]);
    for (int32_t y = low; y <= high; ++y) taken[static_cast<std::size_t>(y)] = across(y);
    uint8_t* out = dst + static_cast<std::size_t>(hd - 1 - j) * dstStride;
    for (std::size_t v = 0; v < rowValues; ++v) {
      const float value = lanczosValue(rows, j, [&](int32_t k) { return taken[static_cast<std::size_t>(k)][v]; });
      out[v] = static_cast<uint8_t>(std::clamp(static_cast<int32_t>(std::lround(value)), 0, 255));
    }
  }
}

}  // namespace

void scalePicture(const uint8_t* src, uint8_t* dst, int32_t ws, int32_t hs, int32_t wd, int32_t hd) {
  const int32_t ss = stride24(ws);
  resample([&](int32_t y) { return src + static_cast<std::size_t>(hs - 1 - y) * ss; }, ws, hs, dst, stride24(wd), wd,
           hd);
}

void scalePictureArea(const uint8_t* src, int32_t srcStride, int32_t srcHeight, int32_t x0, int32_t top, int32_t w,
                      int32_t h, uint8_t* dst, int32_t wd, int32_t hd) {
  resample([&](int32_t y) { return src + static_cast<std::size_t>(srcHeight - 1 - (top + y)) * srcStride + 3 * x0; }, w,
           h, dst, stride24(wd), wd, hd);
}

int32_t overscanMarginLines(const FitParams& fit, int32_t frameWidth, int32_t frameHeight) {
  // The margins always follow the overscan lines (pixels = 3 * lines / 2);
  // a record that breaks that rule cannot push the frame out of its buffer.
  int32_t my = fit.overscanLines;
  if (my < 0 || my > 50) my = 20;
  // Only a frame far smaller than a TV's needs this: some picture is left.
  while (my > 0 && (2 * my >= frameHeight || 2 * ((3 * my) / 2) >= frameWidth)) --my;
  return my;
}

bool shrinkPictureRows(int32_t width, int32_t height, const FitParams& fit, int32_t frameWidth, int32_t frameHeight) {
  if (width <= 0 || height <= 0 || frameWidth <= 0 || frameHeight <= 0) return false;
  int32_t columnFactor, rowFactor;
  shrinkFactors(describePadding(width, height, fit.aspectCode), frameWidth, frameHeight, columnFactor, rowFactor);
  return columnFactor == 2 && (rowFactor == 1 || rowFactor == 2);
}

void beginShrinkFeed(ShrinkFeed& f, SourceImage& img, int32_t width, int32_t height, const FitParams& fit,
                     int32_t frameWidth, int32_t frameHeight) {
  const PaddedPicture p = describePadding(width, height, fit.aspectCode);
  f.img = &img;
  f.pictureWidth = width;
  f.pictureHeight = height;
  f.paddedWidth = p.width;
  f.paddedHeight = p.height;
  f.left = p.left;
  f.bottom = p.bottom;
  shrinkFactors(p, frameWidth, frameHeight, f.columnFactor, f.rowFactor);
  shrunkSize(p, f.columnFactor, f.rowFactor, f.width, f.height, f.rowBytes, f.workBytes);
  f.frameWidth = frameWidth;
  f.frameHeight = frameHeight;
  f.aspectCode = fit.aspectCode;
  f.rowsTaken = 0;
  f.paddedRow.resize(p.width != width ? 3 * static_cast<std::size_t>(p.width) : 0);
  f.pending.resize(f.workBytes);
  f.current.resize(f.workBytes);
  f.averaged.resize(f.workBytes);
  img.shrunk.valid = false;
  // The pre-shrunk rows made of padding alone: black.
  const int32_t last = p.height - 1, pictureTop = p.bottom + height - 1;
  for (int32_t i = 0; i < f.height; ++i) {
    const int32_t from = i * f.rowFactor, to = std::min(from + f.rowFactor - 1, last);
    if (to < p.bottom || from > pictureTop) std::memset(img.picture.get() + i * f.rowBytes, 0, f.rowBytes);
  }
}

namespace {

// Stores the column-averaged row of pre-shrunk stored row i.
void putShrunkRow(ShrinkFeed& f, int32_t i, const uint8_t* work) {
  uint8_t* out = f.img->picture.get() + static_cast<std::size_t>(i) * f.rowBytes;
  if (f.columnFactor == 2) {
    gatherSpread(work, f.width, out);
  } else {
    std::memcpy(out, work, f.rowBytes);
  }
}

}  // namespace

void feedShrinkRow(ShrinkFeed& f, const uint8_t* row) {
  // Rows come from the top: stored (bottom-up) padded row P.
  const int32_t y = f.rowsTaken++;
  if (y >= f.pictureHeight) return;
  const int32_t stored = f.bottom + f.pictureHeight - 1 - y;
  const uint8_t* src = row;
  if (!f.paddedRow.empty()) {
    padRow(row, f.left, f.pictureWidth, f.paddedWidth, f.paddedRow.data());
    src = f.paddedRow.data();
  }
  const uint8_t* work = src;
  if (f.columnFactor == 2) {
    averageColumnPairs(src, f.paddedWidth, f.current.data());
    work = f.current.data();
  }
  if (f.rowFactor == 1) {
    putShrunkRow(f, stored, work);
    return;
  }
  // Rows 2i and 2i + 1 make row i; past the last stored row (the top) the
  // last row again, and the padding's rows are black.
  const int32_t last = f.paddedHeight - 1, pictureTop = f.bottom + f.pictureHeight - 1;
  const int32_t partner = stored % 2 == 1 ? stored - 1 : std::min(stored + 1, last);
  const std::size_t n = f.workBytes;
  uint8_t* d = f.averaged.data();
  if (partner == stored) {
    putShrunkRow(f, stored / 2, work);  // (2v + 1) >> 1 == v
  } else if (partner < f.bottom || partner > pictureTop) {
    for (std::size_t k = 0; k < n; ++k) d[k] = static_cast<uint8_t>((work[k] + 1) >> 1);
    putShrunkRow(f, stored / 2, d);
  } else if (partner < stored) {
    // The partner is the next row to come.
    if (work == f.current.data()) {
      std::swap(f.pending, f.current);
    } else {
      std::memcpy(f.pending.data(), work, n);
    }
  } else {
    averageRowPair(work, f.pending.data(), n, d);
    putShrunkRow(f, stored / 2, d);
  }
}

void endShrinkFeed(ShrinkFeed& f) {
  SourceImage& img = *f.img;
  img.width = f.pictureWidth;
  img.height = f.pictureHeight;
  img.stride = stride24(f.pictureWidth);
  img.shrunk.valid = f.rowsTaken == f.pictureHeight;
  img.shrunk.width = f.width;
  img.shrunk.height = f.height;
  img.shrunk.frameWidth = f.frameWidth;
  img.shrunk.frameHeight = f.frameHeight;
  img.shrunk.aspectCode = f.aspectCode;
}

void fitPictureInto(SourceImage& img, const FitParams& fit, int32_t frameWidth, int32_t frameHeight) {
  ShrunkPicture shrunk;
  const bool preShrunk = img.shrunk.valid;
  img.shrunk.valid = false;
  if (!preShrunk) describeShrink(shrunk, describePadding(img, fit.aspectCode), frameWidth, frameHeight);
  const int32_t ws = preShrunk ? img.shrunk.width : shrunk.width;
  const int32_t hs = preShrunk ? img.shrunk.height : shrunk.height;
  const uint8_t* stored = img.picture.get();
  const std::size_t storedBytes = 3 * static_cast<std::size_t>(ws);

  const int32_t my = overscanMarginLines(fit, frameWidth, frameHeight);
  const int32_t mx = (3 * my) / 2;
  const int32_t iw = frameWidth - 2 * mx, ih = frameHeight - 2 * my;
  const int32_t stride = stride24(frameWidth);
  // The frame is made in the work buffer (the picture is still being read)
  // and then takes the picture buffer's place.
  uint8_t* frame = img.work.get();
  if (mx != 0 || my != 0) std::memset(frame, 0, static_cast<std::size_t>(stride) * frameHeight);
  uint8_t* inner = frame + static_cast<std::size_t>(my) * stride + 3 * static_cast<std::size_t>(mx);
  if (fit.centredLanczos) {
    // The samples span the padded picture; a pre-shrunk row averages its
    // stored rows from the bottom, so with a height that does not divide
    // the rows' grid lies part of a row above the picture's top.
    const PaddedPicture p = describePadding(img.width, img.height, fit.aspectCode);
    int32_t columnFactor, rowFactor;
    shrinkFactors(p, frameWidth, frameHeight, columnFactor, rowFactor);
    const double extentX = static_cast<double>(p.width) / columnFactor;
    const double extentY = static_cast<double>(p.height) / rowFactor;
    const double offsetY = static_cast<double>(hs * rowFactor - p.height) / rowFactor;
    if (preShrunk) {
      resampleLanczos([&](int32_t y) { return stored + static_cast<std::size_t>(hs - 1 - y) * storedBytes; }, ws, hs,
                      extentX, extentY, offsetY, inner, stride, iw, ih);
    } else {
      resampleLanczos([&](int32_t y) { return shrunkRow(shrunk, y); }, ws, hs, extentX, extentY, offsetY, inner,
                      stride, iw, ih);
    }
  } else if (preShrunk) {
    resample([&](int32_t y) { return stored + static_cast<std::size_t>(hs - 1 - y) * storedBytes; }, ws, hs, inner,
             stride, iw, ih);
  } else {
    resample([&](int32_t y) { return shrunkRow(shrunk, y); }, ws, hs, inner, stride, iw, ih);
  }
  std::swap(img.picture, img.work);
  img.width = frameWidth;
  img.height = frameHeight;
  img.stride = stride;
}

int32_t fitFrameHeight(const FitParams& fit) { return fit.frameHeight == kMaxFrameHeight ? kMaxFrameHeight : kFrameHeight; }

void fitPicture(SourceImage& img, const FitParams& fit) { fitPictureInto(img, fit, kFrameWidth, fitFrameHeight(fit)); }

}  // namespace smx
