// The conversion to YCbCr 4:2:0, two rows at a time: each 2 x 2 group's
// four pixels are converted and its chroma averaged at once, so the frame is
// written once and never read back. With the default settings (no
// correction, full range) both correction tables are the identity and the
// look-ups are left out. The results are those of the plain conversion
// (image/colour_reference.cpp) to the last bit.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/vector_paths.h"

#if SMX_VECTOR_X86
#include <emmintrin.h>
#endif

#include "image/image.h"

namespace smx {

namespace {

// n / 256 truncated toward zero, as a shift: a negative n is first raised
// by 255 so that the arithmetic shift rounds it up, not down.
inline int32_t truncatingQuotient256(int32_t n) { return (n + ((n >> 31) & 255)) >> 8; }

// A pixel's luminance and colour differences (offset by 128), each an index
// into the correction tables: Cb and Cr of pure blue and pure red reach 256,
// one past the table, and take its last entry.
struct PixelIndexes {
  int32_t y, cb, cr;
};
inline PixelIndexes pixelIndexes(const uint8_t* p) {
  const int32_t b = p[0], g = p[1], r = p[2];
  const int32_t cb = 128 + truncatingQuotient256(128 * b - 43 * r - 85 * g + 128);
  const int32_t cr = 128 + truncatingQuotient256(128 * r - 107 * g - 21 * b + 128);
  return {(77 * r + 150 * g + 29 * b + 128) >> 8, cb > 255 ? 255 : cb, cr > 255 ? 255 : cr};
}

bool isIdentity(const int32_t table[256]) {
  for (int32_t i = 0; i < 256; ++i) {
    if (table[i] != i) return false;
  }
  return true;
}

// Rows r and r + 1 of the frame from the bottom-up picture rows srcA and
// srcB. kTables: through the correction tables; otherwise they are the
// identity. The table entries are 0..255, so the group's average, a sum of
// four non-negative values divided by 4, is a shift.
template <bool kTables>
void convertRowPair(const uint8_t* srcA, const uint8_t* srcB, int16_t* outA, int16_t* outB, const int32_t* luma,
                    const int32_t* chroma) {
  for (int x = 0; x < kFrameWidth; x += 2) {
    const PixelIndexes p[4] = {pixelIndexes(srcA + 3 * x), pixelIndexes(srcA + 3 * x + 3), pixelIndexes(srcB + 3 * x),
                               pixelIndexes(srcB + 3 * x + 3)};
    int32_t y[4], cb = 0, cr = 0;
    for (int k = 0; k < 4; ++k) {
      y[k] = kTables ? luma[p[k].y] : p[k].y;
      cb += kTables ? chroma[p[k].cb] : p[k].cb;
      cr += kTables ? chroma[p[k].cr] : p[k].cr;
    }
    const int16_t cbAverage = static_cast<int16_t>(cb >> 2), crAverage = static_cast<int16_t>(cr >> 2);
    int16_t* o[4] = {outA + 3 * x, outA + 3 * x + 3, outB + 3 * x, outB + 3 * x + 3};
    for (int k = 0; k < 4; ++k) {
      o[k][0] = static_cast<int16_t>(y[k]);
      o[k][1] = cbAverage;
      o[k][2] = crAverage;
    }
  }
}

#if SMX_VECTOR_X86
// A row pair 16 pixels at a time in 16-bit lanes, one pixel a lane. The 48
// bytes of 16 pixels are split into their B, G and R bytes by four rounds of
// byte interleaving (each round takes the bytes to the positions the next
// one needs; after the fourth, lane k of the first vector holds byte 3 k).
// All of it is exact in 16 bits:
// - Y's sum of products stays below 65,536 (the weights add up to 256), so
//   it is formed modulo 2^16 and shifted logically;
// - the colour difference sums before the rounding term lie in +-32,640;
//   adding 128 saturates only for pure blue (pure red) at 32,768, whose
//   quotient 128 gives index 256, taken as 255 anyway: 32,767 gives 127,
//   index 255. So no index needs the clamp;
// - a group's four indices (or table entries) add up to at most 1,020.
// Without tables the groups' averages are formed in the lanes too; with them
// each index goes through its table one by one. A group's samples are
// written as one 64-bit and one 32-bit store: Y, Cb, Cr, Y and Cb, Cr.
class RowPairSse2 {
 public:
  template <bool kTables>
  void convert(const uint8_t* srcA, const uint8_t* srcB, int16_t* outA, int16_t* outB, const int32_t* luma,
               const int32_t* chroma) {
    for (int at = 0; at < kFrameWidth; at += 16) {
      __m128i cbSum[2], crSum[2];
      indexes(srcA + 3 * at, lumaA_, cbA_, crA_, cbSum, crSum);
      __m128i cbSumB[2], crSumB[2];
      indexes(srcB + 3 * at, lumaB_, cbB_, crB_, cbSumB, crSumB);
      if (!kTables) {
        // Rows added, then lane pairs (pmaddwd by 1), then / 4.
        const __m128i one = _mm_set1_epi16(1);
        __m128i cb[2], cr[2];
        for (int h = 0; h < 2; ++h) {
          cb[h] = _mm_srli_epi32(_mm_madd_epi16(_mm_add_epi16(cbSum[h], cbSumB[h]), one), 2);
          cr[h] = _mm_srli_epi32(_mm_madd_epi16(_mm_add_epi16(crSum[h], crSumB[h]), one), 2);
        }
        const __m128i cbGroups = _mm_packs_epi32(cb[0], cb[1]), crGroups = _mm_packs_epi32(cr[0], cr[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chromaPairs_), _mm_unpacklo_epi16(cbGroups, crGroups));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chromaPairs_ + 4), _mm_unpackhi_epi16(cbGroups, crGroups));
        for (int g = 0; g < 8; ++g) {
          put(outA + 3 * (at + 2 * g), lumaA_[2 * g], lumaA_[2 * g + 1], chromaPairs_[g]);
          put(outB + 3 * (at + 2 * g), lumaB_[2 * g], lumaB_[2 * g + 1], chromaPairs_[g]);
        }
      } else {
        for (int g = 0; g < 8; ++g) {
          const int k = 2 * g;
          const int32_t cb = (chroma[cbA_[k]] + chroma[cbA_[k + 1]] + chroma[cbB_[k]] + chroma[cbB_[k + 1]]) >> 2;
          const int32_t cr = (chroma[crA_[k]] + chroma[crA_[k + 1]] + chroma[crB_[k]] + chroma[crB_[k + 1]]) >> 2;
          const uint32_t pair = static_cast<uint32_t>(cb) | static_cast<uint32_t>(cr) << 16;
          put(outA + 3 * (at + k), static_cast<uint16_t>(luma[lumaA_[k]]), static_cast<uint16_t>(luma[lumaA_[k + 1]]),
              pair);
          put(outB + 3 * (at + k), static_cast<uint16_t>(luma[lumaB_[k]]), static_cast<uint16_t>(luma[lumaB_[k + 1]]),
              pair);
        }
      }
    }
  }

 private:
  // The 16 pixels at p: their Y, Cb and Cr indexes into y, cb and cr, and
  // the Cb and Cr indexes as two vectors of eight lanes each.
  void indexes(const uint8_t* p, uint16_t* y, uint16_t* cb, uint16_t* cr, __m128i cbLanes[2], __m128i crLanes[2]) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    for (int round = 0; round < 4; ++round) {
      const __m128i t0 = _mm_unpacklo_epi8(v0, _mm_unpackhi_epi64(v1, v1));
      const __m128i t1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(v0, v0), v2);
      const __m128i t2 = _mm_unpacklo_epi8(v1, _mm_unpackhi_epi64(v2, v2));
      v0 = t0;
      v1 = t1;
      v2 = t2;
    }
    const __m128i zero = _mm_setzero_si128();
    for (int h = 0; h < 2; ++h) {
      const __m128i b = h == 0 ? _mm_unpacklo_epi8(v0, zero) : _mm_unpackhi_epi8(v0, zero);
      const __m128i g = h == 0 ? _mm_unpacklo_epi8(v1, zero) : _mm_unpackhi_epi8(v1, zero);
      const __m128i r = h == 0 ? _mm_unpacklo_epi8(v2, zero) : _mm_unpackhi_epi8(v2, zero);
      const __m128i sum = _mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(29)), _mm_mullo_epi16(g, _mm_set1_epi16(150))),
          _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(77)), _mm_set1_epi16(128)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 8 * h), _mm_srli_epi16(sum, 8));
      cbLanes[h] = difference(b, g, r, -85, -43);
      crLanes[h] = difference(r, g, b, -107, -21);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + 8 * h), cbLanes[h]);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + 8 * h), crLanes[h]);
    }
  }
  // 128 + (128 own + wg G + wo other + 128) / 256, truncated toward zero:
  // Cb with own B and other R (wg -85, wo -43), Cr with own R and other B
  // (-107, -21).
  static __m128i difference(__m128i own, __m128i g, __m128i other, int16_t wg, int16_t wo) {
    const __m128i m = _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(own, 7), _mm_mullo_epi16(g, _mm_set1_epi16(wg))),
                                    _mm_mullo_epi16(other, _mm_set1_epi16(wo)));
    const __m128i t = _mm_adds_epi16(m, _mm_set1_epi16(128));
    const __m128i q = _mm_srai_epi16(_mm_add_epi16(t, _mm_and_si128(_mm_srai_epi16(t, 15), _mm_set1_epi16(255))), 8);
    return _mm_add_epi16(q, _mm_set1_epi16(128));
  }
  // Two pixels' samples: Y0, Cb, Cr, Y1, Cb, Cr (chroma: Cb in the low half).
  static void put(int16_t* out, uint16_t y0, uint16_t y1, uint32_t chroma) {
    const uint64_t first = uint64_t{y0} | uint64_t{chroma} << 16 | uint64_t{y1} << 48;
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + 4, &chroma, sizeof chroma);
  }

  uint16_t lumaA_[16], lumaB_[16], cbA_[16], cbB_[16], crA_[16], crB_[16];
  uint32_t chromaPairs_[8];
};
#endif

}  // namespace

// The chroma of frame rows from..to (whole pairs) sited as MPEG-2 4:2:0
// places it: the sample of columns 2k and 2k + 1 and rows 2m and 2m + 1 lies
// on column 2k, halfway between the two rows. It is the Lanczos-3 of the
// pixels' own chroma at half the resolution, centred there (samples beyond
// the frame take its edge), kept within the values under the filter's main
// lobe; every pixel of the 2 x 2 group keeps the sample, as the box average
// leaves it. source(r): frame row r of the picture.
template <class Source>
void siteChroma(Source&& source, int32_t frameHeight, int32_t from, int32_t to, FrameStore& frame,
                const int32_t* chroma) {
  // Lanczos-3 at half the resolution: taps at luma distances -5..5, the
  // main lobe within 2.
  constexpr int kReach = 5;
  auto lanczos = [](double d) {
    constexpr double kPi = 3.14159265358979323846;
    const double x = std::fabs(d) / 2.0;
    if (x < 1e-12) return 1.0;
    if (x >= 3.0) return 0.0;
    return 3.0 * std::sin(kPi * x) * std::sin(kPi * x / 3.0) / (kPi * kPi * x * x);
  };
  double across[2 * kReach + 1], down[2 * kReach + 2];
  double sumAcross = 0, sumDown = 0;
  for (int t = -kReach; t <= kReach; ++t) sumAcross += across[t + kReach] = lanczos(t);
  for (int t = -kReach; t <= kReach + 1; ++t) sumDown += down[t + kReach] = lanczos(t - 0.5);
  // The pixels' chroma of the rows the filter reaches, Cb and Cr.
  const int32_t first = std::max(0, from - kReach), last = std::min(frameHeight - 1, to + kReach);
  const std::size_t rowValues = 2 * static_cast<std::size_t>(kFrameWidth);
  std::vector<float> own(rowValues * static_cast<std::size_t>(last - first + 1));
  for (int32_t r = first; r <= last; ++r) {
    const uint8_t* src = source(r);
    float* o = own.data() + static_cast<std::size_t>(r - first) * rowValues;
    for (int x = 0; x < kFrameWidth; ++x) {
      const PixelIndexes p = pixelIndexes(src + 3 * x);
      o[2 * x] = static_cast<float>(chroma[p.cb]);
      o[2 * x + 1] = static_cast<float>(chroma[p.cr]);
    }
  }
  auto at = [&](int32_t r, int32_t x, int c) {
    r = std::clamp(r, first, last);
    x = std::clamp(x, 0, kFrameWidth - 1);
    return own[static_cast<std::size_t>(r - first) * rowValues + 2 * static_cast<std::size_t>(x) + c];
  };
  std::vector<double> column(2 * static_cast<std::size_t>(kFrameWidth));  // the rows' weighted sums
  std::vector<float> columnLow(column.size()), columnHigh(column.size());
  for (int32_t r = from; r < to; r += 2) {
    for (int x = 0; x < kFrameWidth; ++x) {
      for (int c = 0; c < 2; ++c) {
        double v = 0;
        for (int t = -kReach; t <= kReach + 1; ++t) v += down[t + kReach] * at(r + t, x, c);
        const std::size_t k = 2 * static_cast<std::size_t>(x) + c;
        column[k] = v / sumDown;
        columnLow[k] = std::min({at(r - 1, x, c), at(r, x, c), at(r + 1, x, c), at(r + 2, x, c)});
        columnHigh[k] = std::max({at(r - 1, x, c), at(r, x, c), at(r + 1, x, c), at(r + 2, x, c)});
      }
    }
    int16_t* outA = frame.row(r);
    int16_t* outB = frame.row(r + 1);
    for (int x = 0; x < kFrameWidth; x += 2) {
      int16_t sited[2];
      for (int c = 0; c < 2; ++c) {
        auto col = [&](int32_t cx) { return 2 * static_cast<std::size_t>(std::clamp(cx, 0, kFrameWidth - 1)) + c; };
        double v = 0;
        for (int t = -kReach; t <= kReach; ++t) v += across[t + kReach] * column[col(x + t)];
        v /= sumAcross;
        const double lo = std::min({columnLow[col(x - 1)], columnLow[col(x)], columnLow[col(x + 1)]});
        const double hi = std::max({columnHigh[col(x - 1)], columnHigh[col(x)], columnHigh[col(x + 1)]});
        sited[c] = static_cast<int16_t>(std::lround(std::clamp(v, lo, hi)));
      }
      for (int16_t* o : {outA + 3 * x, outA + 3 * x + 3, outB + 3 * x, outB + 3 * x + 3}) {
        o[1] = sited[0];
        o[2] = sited[1];
      }
    }
  }
}

void convertToYCbCr(const SourceImage& img, const ColourParams& colour, FrameStore& frame) {
  convertRowsToYCbCr(img, colour, frame, 0, kMaxFrameHeight);
}

void convertRowsToYCbCr(const SourceImage& img, const ColourParams& colour, FrameStore& frame, int32_t firstRow,
                        int32_t rowCount) {
  int32_t luma[256], chroma[256];
  buildCorrectionTables(colour, luma, chroma);
  const bool tables = !isIdentity(luma) || !isIdentity(chroma);
  const FrameRows rows = frameRowsOf(img, firstRow, rowCount);
  const int32_t frameHeight = rows.frameHeight;
  frame.height = frameHeight;
  // The picture is stored bottom-up: frame row r is picture row frameHeight - 1 - r.
  auto source = [&](int r) { return img.picture.get() + static_cast<std::size_t>(frameHeight - 1 - r) * img.stride; };
  // The MPEG-2 siting: the luma as always, the chroma sited again.
  if (colour.mpeg2ChromaSiting) {
    ColourParams boxed = colour;
    boxed.mpeg2ChromaSiting = 0;
    convertRowsToYCbCr(img, boxed, frame, firstRow, rowCount);
    siteChroma(source, frameHeight, rows.from, rows.to, frame, chroma);
    return;
  }
#if SMX_VECTOR_X86
  RowPairSse2 pair;
  for (int r = rows.from; r < rows.to; r += 2) {
    if (tables) {
      pair.convert<true>(source(r), source(r + 1), frame.row(r), frame.row(r + 1), luma, chroma);
    } else {
      pair.convert<false>(source(r), source(r + 1), frame.row(r), frame.row(r + 1), luma, chroma);
    }
  }
  return;
#endif
  for (int r = rows.from; r < rows.to; r += 2) {
    if (tables) {
      convertRowPair<true>(source(r), source(r + 1), frame.row(r), frame.row(r + 1), luma, chroma);
    } else {
      convertRowPair<false>(source(r), source(r + 1), frame.row(r), frame.row(r + 1), luma, chroma);
    }
  }
}

}  // namespace smx
