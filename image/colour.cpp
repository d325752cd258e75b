// The conversion to YCbCr 4:2:0, two rows at a time: each 2 x 2 group's
// four pixels are converted and its chroma averaged at once, so the frame is
// written once and never read back. With the default settings (no
// correction, full range) both correction tables are the identity and the
// look-ups are left out. The results are those of the plain conversion
// (image/colour_reference.cpp) to the last bit.
#include <cstring>

#if defined(__SSE2__)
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

#if defined(__SSE2__)
// The identity conversion of a row pair on 16-bit lanes, eight at a time.
// Lane i of a widened picture row holds byte i (B, G, R of pixel i / 3),
// and lane i of a frame row the sample at the same place (Y, Cb, Cr), so
// every lane is computed from the bytes at i, i + 1 and i + 2 and only the
// lanes that start a pixel are kept. All of it is exact in 16 bits:
// - Y's sum of products stays below 65,536 (the weights add up to 256), so
//   it is formed modulo 2^16 and shifted logically;
// - the colour difference sums before the rounding term lie in +-32,640;
//   adding 128 saturates only for pure blue (pure red) at 32,768, whose
//   quotient 128 gives index 256, taken as 255 anyway: 32,767 gives 127,
//   index 255. So no index needs the clamp;
// - a group's four indices add up to at most 1,020.
// The averages are gathered at the group's first lane and then moved to the
// lanes of the group's Cb and Cr samples (period 6 lanes, 24 a pattern of
// three vectors).
struct Masks {
  int16_t y[8], cb1[8], cb4[8], cr2[8], cr5[8];
};
// Per lane i (mod 24): Y where i % 3 == 0; the group average of Cb at
// i % 6 == 1 (from lane i - 1) and 4 (from i - 4), of Cr at 2 and 5.
constexpr Masks masksAt(int first) {
  Masks m{};
  for (int l = 0; l < 8; ++l) {
    const int k = (first + l) % 6;
    m.y[l] = static_cast<int16_t>(k % 3 == 0 ? -1 : 0);
    m.cb1[l] = static_cast<int16_t>(k == 1 ? -1 : 0);
    m.cb4[l] = static_cast<int16_t>(k == 4 ? -1 : 0);
    m.cr2[l] = static_cast<int16_t>(k == 2 ? -1 : 0);
    m.cr5[l] = static_cast<int16_t>(k == 5 ? -1 : 0);
  }
  return m;
}
constexpr Masks kMasks[3] = {masksAt(0), masksAt(8), masksAt(16)};

class RowPairSse2 {
 public:
  static constexpr int kLanes = 3 * kFrameWidth;  // 2,160, a multiple of 24
  void convert(const uint8_t* srcA, const uint8_t* srcB, int16_t* outA, int16_t* outB) {
    // Both rows with 16 zero bytes after them: the loads at i + 1 .. i + 5
    // of the last vector read past the row's 2,160 bytes.
    std::memcpy(rowA_, srcA, kLanes);
    std::memcpy(rowB_, srcB, kLanes);
    for (int i = 0; i < kLanes; i += 8) {
      const __m128i a0 = bytes(rowA_, i), a1 = bytes(rowA_, i + 1), a2 = bytes(rowA_, i + 2);
      const __m128i a3 = bytes(rowA_, i + 3), a4 = bytes(rowA_, i + 4), a5 = bytes(rowA_, i + 5);
      const __m128i b0 = bytes(rowB_, i), b1 = bytes(rowB_, i + 1), b2 = bytes(rowB_, i + 2);
      const __m128i b3 = bytes(rowB_, i + 3), b4 = bytes(rowB_, i + 4), b5 = bytes(rowB_, i + 5);
      store(lumaA_ + i, luma(a0, a1, a2));
      store(lumaB_ + i, luma(b0, b1, b2));
      const __m128i cb = _mm_add_epi16(_mm_add_epi16(difference(a0, a1, a2, -85, -43), difference(a3, a4, a5, -85, -43)),
                                       _mm_add_epi16(difference(b0, b1, b2, -85, -43), difference(b3, b4, b5, -85, -43)));
      const __m128i cr = _mm_add_epi16(
          _mm_add_epi16(difference(a2, a1, a0, -107, -21), difference(a5, a4, a3, -107, -21)),
          _mm_add_epi16(difference(b2, b1, b0, -107, -21), difference(b5, b4, b3, -107, -21)));
      store(cbAverage_ + kFront + i, _mm_srli_epi16(cb, 2));
      store(crAverage_ + kFront + i, _mm_srli_epi16(cr, 2));
    }
    for (int i = 0; i < kLanes; i += 8) {
      const Masks& m = kMasks[(i % 24) / 8];
      const __m128i chroma = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(mask(m.cb1), load(cbAverage_ + kFront + i - 1)),
                       _mm_and_si128(mask(m.cb4), load(cbAverage_ + kFront + i - 4))),
          _mm_or_si128(_mm_and_si128(mask(m.cr2), load(crAverage_ + kFront + i - 2)),
                       _mm_and_si128(mask(m.cr5), load(crAverage_ + kFront + i - 5))));
      const __m128i y = mask(m.y);
      storeOut(outA + i, _mm_or_si128(_mm_and_si128(y, load(lumaA_ + i)), chroma));
      storeOut(outB + i, _mm_or_si128(_mm_and_si128(y, load(lumaB_ + i)), chroma));
    }
  }

 private:
  static constexpr int kFront = 8;  // lanes before the averages: the loads at i - 5

  static __m128i bytes(const uint8_t* row, int at) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + at)), _mm_setzero_si128());
  }
  static __m128i load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static __m128i mask(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static void storeOut(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // (29 B + 150 G + 77 R + 128) >> 8 at a pixel's B lane.
  static __m128i luma(__m128i b, __m128i g, __m128i r) {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b, _mm_set1_epi16(29)),
                                                    _mm_mullo_epi16(g, _mm_set1_epi16(150))),
                                      _mm_add_epi16(_mm_mullo_epi16(r, _mm_set1_epi16(77)), _mm_set1_epi16(128)));
    return _mm_srli_epi16(sum, 8);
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

  alignas(16) uint8_t rowA_[kLanes + 16] = {};
  alignas(16) uint8_t rowB_[kLanes + 16] = {};
  alignas(16) int16_t lumaA_[kLanes] = {};
  alignas(16) int16_t lumaB_[kLanes] = {};
  alignas(16) int16_t cbAverage_[kFront + kLanes] = {};
  alignas(16) int16_t crAverage_[kFront + kLanes] = {};
};
#endif

}  // namespace

void convertToYCbCr(const SourceImage& img, const ColourParams& colour, FrameStore& frame) {
  int32_t luma[256], chroma[256];
  buildCorrectionTables(colour, luma, chroma);
  const bool tables = !isIdentity(luma) || !isIdentity(chroma);
  const int32_t frameHeight = img.height == kMaxFrameHeight ? kMaxFrameHeight : kFrameHeight;
  frame.height = frameHeight;
  // The picture is stored bottom-up: frame row r is picture row frameHeight - 1 - r.
  auto source = [&](int r) { return img.picture.get() + static_cast<std::size_t>(frameHeight - 1 - r) * img.stride; };
#if defined(__SSE2__)
  if (!tables) {
    RowPairSse2 pair;
    for (int r = 0; r < frameHeight; r += 2) pair.convert(source(r), source(r + 1), frame.row(r), frame.row(r + 1));
    return;
  }
#endif
  for (int r = 0; r < frameHeight; r += 2) {
    if (tables) {
      convertRowPair<true>(source(r), source(r + 1), frame.row(r), frame.row(r + 1), luma, chroma);
    } else {
      convertRowPair<false>(source(r), source(r + 1), frame.row(r), frame.row(r + 1), luma, chroma);
    }
  }
}

}  // namespace smx
