// Intra macroblock coding: integer forward DCT, quantisation with the
// non-linear quantiser scale, and the variable-length codes.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/vector_paths.h"

#if SMX_VECTOR_X86
#include <emmintrin.h>
#endif

#include "mpeg2/encoder.h"

namespace smx {

namespace {

// One 8-point pass over eight lanes at once: out[u][lane] from in[0..7][lane],
// the lanes independent (the vectoriser takes them side by side). round and
// shift are 2048 / 12 for rows and 16384 / 15 for columns; dcBias is 4 on
// the column pass, whose even outputs are then shifted by 3. The constants
// are 4096 * sqrt(2) * cos(k * pi / 16) rounded, k = 1, 2, 3, 5, 6, 7.
inline void dct8Lanes(const int32_t in[8][8], int32_t out[8][8], int32_t round, int shift, int32_t dcBias,
                      int evenShift) {
  for (int l = 0; l < 8; ++l) {
    const int32_t a0 = in[0][l], a1 = in[1][l], a2 = in[2][l], a3 = in[3][l];
    const int32_t a4 = in[4][l], a5 = in[5][l], a6 = in[6][l], a7 = in[7][l];
    const int32_t s07 = a0 + a7, d07 = a0 - a7, s16 = a1 + a6, d16 = a1 - a6;
    const int32_t s25 = a2 + a5, d25 = a2 - a5, s34 = a3 + a4, d34 = a3 - a4;
    const int32_t e0 = s07 + s34 + dcBias, e1 = s07 - s34, e2 = s16 + s25, e3 = s16 - s25;
    out[0][l] = (e0 + e2) >> evenShift;
    out[4][l] = (e0 - e2) >> evenShift;
    out[2][l] = (5352 * e1 + 2217 * e3 + round) >> shift;
    out[6][l] = (2217 * e1 - 5352 * e3 + round) >> shift;
    out[1][l] = (5681 * d07 + 4816 * d16 + 3218 * d25 + 1130 * d34 + round) >> shift;
    out[3][l] = (4816 * d07 - 1130 * d16 - 5681 * d25 - 3218 * d34 + round) >> shift;
    out[5][l] = (3218 * d07 - 5681 * d16 + 1130 * d25 + 4816 * d34 + round) >> shift;
    out[7][l] = (1130 * d07 - 3218 * d16 + 4816 * d25 - 5681 * d34 + round) >> shift;
  }
}

#if SMX_VECTOR_X86
// The same pass on eight 16-bit lanes, for samples 0..255, where every sum
// of the butterflies fits 16 bits (the rows' results stay within +-2,040,
// the columns' sums within +-16,324) and each product sum is formed exactly
// in 32 bits (pmaddwd): the results are those of dct8Lanes. out[u] holds
// lanes 0..3 and out[8 + u] lanes 4..7, in 32 bits.
inline __m128i products(__m128i x, __m128i y, int16_t cx, int16_t cy, __m128i x2, __m128i y2, int16_t cx2, int16_t cy2,
                        bool upper) {
  const __m128i c = _mm_set_epi16(cy, cx, cy, cx, cy, cx, cy, cx);
  const __m128i c2 = _mm_set_epi16(cy2, cx2, cy2, cx2, cy2, cx2, cy2, cx2);
  const __m128i p = upper ? _mm_unpackhi_epi16(x, y) : _mm_unpacklo_epi16(x, y);
  const __m128i p2 = upper ? _mm_unpackhi_epi16(x2, y2) : _mm_unpacklo_epi16(x2, y2);
  return _mm_add_epi32(_mm_madd_epi16(p, c), _mm_madd_epi16(p2, c2));
}

void dct8Lanes16(const __m128i a[8], __m128i out[16], int32_t round, int shift, int16_t dcBias, int evenShift) {
  const __m128i s07 = _mm_add_epi16(a[0], a[7]), d07 = _mm_sub_epi16(a[0], a[7]);
  const __m128i s16 = _mm_add_epi16(a[1], a[6]), d16 = _mm_sub_epi16(a[1], a[6]);
  const __m128i s25 = _mm_add_epi16(a[2], a[5]), d25 = _mm_sub_epi16(a[2], a[5]);
  const __m128i s34 = _mm_add_epi16(a[3], a[4]), d34 = _mm_sub_epi16(a[3], a[4]);
  const __m128i e0 = _mm_add_epi16(_mm_add_epi16(s07, s34), _mm_set1_epi16(dcBias)), e1 = _mm_sub_epi16(s07, s34);
  const __m128i e2 = _mm_add_epi16(s16, s25), e3 = _mm_sub_epi16(s16, s25);
  const __m128i even0 = _mm_sra_epi16(_mm_add_epi16(e0, e2), _mm_cvtsi32_si128(evenShift));
  const __m128i even4 = _mm_sra_epi16(_mm_sub_epi16(e0, e2), _mm_cvtsi32_si128(evenShift));
  const __m128i zero = _mm_setzero_si128();
  const __m128i r = _mm_set1_epi32(round);
  const __m128i sh = _mm_cvtsi32_si128(shift);
  for (int h = 0; h < 2; ++h) {
    const bool upper = h == 1;
    __m128i* o = out + 8 * h;
    // Sign-extended to 32 bits: the 16-bit value in the upper half, shifted down.
    o[0] = _mm_srai_epi32(upper ? _mm_unpackhi_epi16(zero, even0) : _mm_unpacklo_epi16(zero, even0), 16);
    o[4] = _mm_srai_epi32(upper ? _mm_unpackhi_epi16(zero, even4) : _mm_unpacklo_epi16(zero, even4), 16);
    o[2] = _mm_sra_epi32(_mm_add_epi32(products(e1, e3, 5352, 2217, zero, zero, 0, 0, upper), r), sh);
    o[6] = _mm_sra_epi32(_mm_add_epi32(products(e1, e3, 2217, -5352, zero, zero, 0, 0, upper), r), sh);
    o[1] = _mm_sra_epi32(_mm_add_epi32(products(d07, d16, 5681, 4816, d25, d34, 3218, 1130, upper), r), sh);
    o[3] = _mm_sra_epi32(_mm_add_epi32(products(d07, d16, 4816, -1130, d25, d34, -5681, -3218, upper), r), sh);
    o[5] = _mm_sra_epi32(_mm_add_epi32(products(d07, d16, 3218, -5681, d25, d34, 1130, 4816, upper), r), sh);
    o[7] = _mm_sra_epi32(_mm_add_epi32(products(d07, d16, 1130, -3218, d25, d34, 4816, -5681, upper), r), sh);
  }
}

// The 8 x 8 transpose of eight rows of eight 16-bit values.
void transpose8(__m128i v[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

// Both passes for samples 0..255 (s16[x][y]).
void transform16(const int16_t s16[8][8], int32_t F[64]) {
  __m128i a[8], t[16];
  for (int k = 0; k < 8; ++k) a[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s16[k]));
  dct8Lanes16(a, t, 2048, 12, 0, 0);  // t[u]: lanes y
  for (int u = 0; u < 8; ++u) a[u] = _mm_packs_epi32(t[u], t[8 + u]);
  transpose8(a);  // a[y]: lanes u
  dct8Lanes16(a, t, 16384, 15, 4, 3);
  for (int v = 0; v < 8; ++v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(F + 8 * v), t[v]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(F + 8 * v + 4), t[8 + v]);
  }
}
#endif

}  // namespace

// The rows' pass first, then the columns'. The samples are gathered
// transposed (column x of the block as row x), so that the rows' pass runs
// over the eight rows as lanes; its result is transposed back for the
// columns' pass, whose lanes are the eight columns.
void transformBlock(const FrameStore& frame, int block, int mbRow, int mbColumn, int32_t F[64]) {
  int16_t s16[8][8];  // s16[x][y]
  const int x0 = 16 * mbColumn, y0 = 16 * mbRow;
  const int16_t* first;
  int rowStep, sampleStep;
  if (block < 4) {
    first = frame.row(y0 + 8 * (block >> 1)) + 3 * (x0 + 8 * (block & 1));
    rowStep = FrameStore::kRowSamples;
    sampleStep = 3;
  } else {
    // Cb, Cr at the top-left pixel of each 2x2 group
    first = frame.row(y0) + 3 * x0 + (block == 4 ? 1 : 2);
    rowStep = 2 * FrameStore::kRowSamples;
    sampleStep = 6;
  }
  uint16_t any = 0;
  for (int y = 0; y < 8; ++y) {
    const int16_t* row = first + static_cast<std::ptrdiff_t>(y) * rowStep;
    for (int x = 0; x < 8; ++x) {
      s16[x][y] = row[sampleStep * x];
      any = static_cast<uint16_t>(any | static_cast<uint16_t>(s16[x][y]));
    }
  }
#if SMX_VECTOR_X86
  if (any <= 255) {  // every sample 0..255
    transform16(s16, F);
    return;
  }
#endif
  int32_t s[8][8];
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) s[x][y] = s16[x][y];
  }
  int32_t tt[8][8];  // tt[u][y]: the rows' pass
  dct8Lanes(s, tt, 2048, 12, 0, 0);
  int32_t t[8][8];  // t[y][u]
  for (int y = 0; y < 8; ++y) {
    for (int u = 0; u < 8; ++u) t[y][u] = tt[u][y];
  }
  int32_t out[8][8];  // out[v][u]
  dct8Lanes(t, out, 16384, 15, 4, 3);
  std::memcpy(F, out, sizeof out);
}

uint32_t quotientMultiplier(int32_t divisor) {
  return static_cast<uint32_t>((uint64_t{1} << 32) / static_cast<uint64_t>(divisor) + 1);
}

int32_t truncatingQuotient(int32_t n, int32_t divisor, uint32_t multiplier) {
  // With m = floor(2^32 / d) + 1 the product n * m / 2^32 exceeds n / d by
  // less than n / 2^32, which stays below 1 / d for n < 2^32 / d: the
  // quotient is exact for |n| < 2^20 and every divisor from 2 up to 4096.
  // For 1 the multiplier 2^32 + 1 does not fit 32 bits.
  const uint32_t a = static_cast<uint32_t>(n < 0 ? -static_cast<int64_t>(n) : n);
  if (a >= (1u << 20) || divisor > 4096 || divisor < 2) return n / divisor;
  const int32_t q = static_cast<int32_t>((static_cast<uint64_t>(a) * multiplier) >> 32);
  return n < 0 ? -q : q;
}

namespace {

// The divisors and multipliers of the code and matrix in force, in scan order.
void prepareDivisors(EncoderState& enc, int32_t quantiserScaleCode) {
  if (enc.divisorsFor == quantiserScaleCode && enc.divisorsMatrix == enc.intraMatrix) return;
  const int32_t qs = kNonLinearQuantiserScale[quantiserScaleCode];
  bool fast = true;
  for (int pos = 0; pos < 64; ++pos) {
    enc.divisor[pos] = 2 * enc.intraMatrix[kZigzagScan[pos]] * qs;
    enc.multiplier[pos] = quotientMultiplier(enc.divisor[pos]);
    fast = fast && enc.divisor[pos] >= 2 && enc.divisor[pos] <= 4096;
  }
  enc.divisorsFor = quantiserScaleCode;
  enc.divisorsMatrix = enc.intraMatrix;
  enc.divisorsInFastRange = fast;
}

// Bit pos set where QF[pos] is not zero.
uint64_t nonZeroMask(const int32_t QF[64]) {
#if SMX_VECTOR_X86
  uint64_t mask = 0;
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    const __m128i* q = reinterpret_cast<const __m128i*>(QF + i);
    const __m128i a = _mm_packs_epi32(_mm_loadu_si128(q), _mm_loadu_si128(q + 1));
    const __m128i b = _mm_packs_epi32(_mm_loadu_si128(q + 2), _mm_loadu_si128(q + 3));
    // packs saturates: a non-zero level stays non-zero.
    const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(zeros))) << i;
  }
  return mask;
#else
  uint64_t mask = 0;
  for (int pos = 0; pos < 64; ++pos) mask |= static_cast<uint64_t>(QF[pos] != 0) << pos;
  return mask;
#endif
}

}  // namespace

void quantiseBlock(EncoderState& enc, int block, int32_t quantiserScaleCode) {
  const int32_t* F = enc.coefficientsF[block];
  int32_t* QF = enc.levelsQF[block];
  prepareDivisors(enc, quantiserScaleCode);
  QF[0] = F[0] / 2;
  for (int pos = 1; pos < 64; ++pos) {
    QF[pos] = truncatingQuotient(32 * F[kZigzagScan[pos]], enc.divisor[pos], enc.multiplier[pos]);
  }
}

void quantiseScannedBlock(EncoderState& enc, const int16_t* scanned, int block, int32_t quantiserScaleCode) {
  int32_t* QF = enc.levelsQF[block];
  prepareDivisors(enc, quantiserScaleCode);
  if (!enc.divisorsInFastRange) {
    for (int pos = 1; pos < 64; ++pos) QF[pos] = truncatingQuotient(32 * scanned[pos], enc.divisor[pos], enc.multiplier[pos]);
  } else {
    // |32 F| <= 32 * 32,767 < 2^20: the multiplication is exact for every
    // divisor in 2..4096 (see truncatingQuotient), with no test per value.
    const uint32_t* m = enc.multiplier;
#if SMX_VECTOR_X86
    // Four at a time: the magnitude times 32, the high halves of its 64-bit
    // products with the multipliers (lanes 0 and 2, then 1 and 3), the sign
    // put back.
    const __m128i high = _mm_set_epi32(-1, 0, -1, 0);
    for (int pos = 0; pos < 64; pos += 4) {
      const __m128i f16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(scanned + pos));
      const __m128i sign = _mm_srai_epi32(_mm_unpacklo_epi16(f16, f16), 31);
      const __m128i f = _mm_srai_epi32(_mm_unpacklo_epi16(f16, f16), 16);
      const __m128i a = _mm_slli_epi32(_mm_sub_epi32(_mm_xor_si128(f, sign), sign), 5);
      const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + pos));
      const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, mv), 32);
      const __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(mv, 32)), high);
      const __m128i q = _mm_or_si128(even, odd);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(QF + pos), _mm_sub_epi32(_mm_xor_si128(q, sign), sign));
    }
#else
    for (int pos = 0; pos < 64; ++pos) {
      const int32_t f = scanned[pos];
      const uint32_t a = 32u * static_cast<uint32_t>(f < 0 ? -f : f);
      const int32_t q = static_cast<int32_t>((static_cast<uint64_t>(a) * m[pos]) >> 32);
      QF[pos] = f < 0 ? -q : q;
    }
#endif
  }
  QF[0] = scanned[0] / 2;
}

namespace {

// Where a block is written: straight to the stream code by code, or with
// the writer's register taken out and its words written 32 bits at a time
// (where the block's largest size fits the buffer, so no write can be
// dropped; the bits are the same).
struct DirectBits {
  BitWriter& w;
  void put(uint32_t value, int n) { w.put(value, n); }
  void finish() {}
};
struct GatheredBits {
  BitWriter& w;
  BitWriter::Words words = w.takeWords();
  // value holds no bits above the n asked for; n <= 24.
  void put(uint32_t value, int bits) {
    words.reg = (words.reg << bits) | value;
    words.count += bits;
    if (words.count >= 32) {
      words.count -= 32;
      storeBe32(words.at, static_cast<uint32_t>(words.reg >> words.count));
      words.at += 4;
    }
  }
  void finish() { w.putBackWords(words); }
};

// The most bits one block takes: dct_dc_size and its 11 bits, 63 escapes
// of 24 bits and end of block.
constexpr std::size_t kBlockBitsMax = 10 + 11 + 63 * 24 + 2;

// A block's DC level against the predictor of its component: the
// predictor moves on, a difference beyond 2047 sets the overflow flag and
// logs its line. Returns the difference; size gets its dct_dc_size.
int32_t takeDcDifference(EncoderState& enc, int block, int32_t dc, int& size) {
  const int component = block < 4 ? 0 : block - 3;
  const int32_t diff = dc - enc.dcPredictor[component];
  enc.dcPredictor[component] = dc;
  const uint32_t magnitude = static_cast<uint32_t>(std::abs(diff));
  // dct_dc_size: the magnitude's bit count, at most 11.
  const int width = magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
  size = width < 11 ? width : 11;
  if (magnitude > 2047) {
    enc.overflow = true;
    ++enc.dcLogLines;
    encoderLog(enc, "Block DC異常\n");
  }
  return diff;
}

VlcCode dcSizeCode(int block, int size) {
  return block < 4 ? kDctDcSizeLuminance[size] : kDctDcSizeChrominance[size];
}

template <class Out>
void codeBlockTo(Out out, EncoderState& enc, int block) {
  const int32_t* QF = enc.levelsQF[block];
  int size = 0;
  const int32_t diff = takeDcDifference(enc, block, QF[0], size);
  const VlcCode dcSize = dcSizeCode(block, size);
  out.put(dcSize.code, dcSize.length);
  if (size > 0) out.put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1) & ((1u << size) - 1u), size);

  // Only the levels that are not zero, in scan order: rest holds a bit for
  // each level from next on, so its trailing zeros are the run of zeros
  // before the next level.
  uint64_t rest = nonZeroMask(QF) >> 1;
  const int32_t* next = QF + 1;
  const uint32_t* codes = &enc.coefficients.withSign[0][0];
  while (rest != 0) {
    const uint32_t run = static_cast<uint32_t>(__builtin_ctzll(rest));
    next += run;
    const int32_t level = *next++;
    // Two shifts: the second may shift out the last bit (a shift by 64 in
    // one would be undefined).
    rest >>= run;
    rest >>= 1;
    // The table holds every pair of levels -64..63 (an escape where the pair
    // has no code of its own, never beyond the 12-bit level); levels beyond
    // it are escapes.
    const uint32_t column = static_cast<uint32_t>(level + 64);
    if (column < 128) {
      const uint32_t code = codes[run << 7 | column];
      out.put(code >> 5, static_cast<int>(code & 31));
    } else {
      // escape, run, 12-bit level
      out.put(kEscape.code << 18 | static_cast<uint32_t>(run) << 12 | (static_cast<uint32_t>(level) & 0xFFF), 24);
      if (level < -2047 || level > 2047) enc.overflow = true;
    }
  }
  out.put(kEndOfBlock.code, kEndOfBlock.length);
  out.finish();
}

// Adds up the bits a block would take, writing nothing.
struct CountedBits {
  int32_t& bits;
  void put(uint32_t, int n) { bits += n; }
  void finish() {}
};

}  // namespace

int32_t countBlockBits(EncoderState& enc, int block) {
  int32_t bits = 0;
  codeBlockTo(CountedBits{bits}, enc, block);
  return bits;
}

namespace {

// The sum of table[run][min(|level|, 64)] over the AC levels of levelsQF,
// setting the overflow flag for a level beyond 2047.
int32_t sumOfLevels(EncoderState& enc, int block, const uint8_t (*table)[65]) {
  const int32_t* QF = enc.levelsQF[block];
  uint64_t rest = nonZeroMask(QF) & ~uint64_t{1};
  int32_t bits = 0;
  int last = 0;
  while (rest != 0) {
    const int pos = __builtin_ctzll(rest);
    rest &= rest - 1;
    const uint32_t a = static_cast<uint32_t>(std::abs(QF[pos]));
    bits += table[pos - last - 1][a < 64 ? a : 64];
    if (a > 2047) enc.overflow = true;
    last = pos;
  }
  return bits;
}

// countScannedBlockBits with the levels' bits from table (lengthOf: the
// count; boundOf: its lower bound).
int32_t scannedBlockBits(EncoderState& enc, const int16_t* scanned, int block, int32_t quantiserScaleCode,
                         const uint8_t (*table)[65]) {
  prepareDivisors(enc, quantiserScaleCode);
  if (!enc.divisorsInFastRange) {
    quantiseScannedBlock(enc, scanned, block, quantiserScaleCode);
    return table == enc.coefficients.lengthOf ? countBlockBits(enc, block) : boundBlockBits(enc, block);
  }
  int size = 0;
  takeDcDifference(enc, block, scanned[0] / 2, size);
  int32_t bits = dcSizeCode(block, size).length + size + kEndOfBlock.length;

  // The AC levels' magnitudes as quantiseScannedBlock finds them, each
  // clamped to 64 (the length table's last column: an escape), with a bit
  // set in the mask where one is not zero and a flag where one exceeds
  // 2047 (beyond the escape's 12-bit level).
  alignas(16) uint8_t clamped[64];
  uint64_t mask = 0;
  bool beyond = false;
  const uint32_t* m = enc.multiplier;
#if SMX_VECTOR_X86
  const __m128i high = _mm_set_epi32(-1, 0, -1, 0);
  const __m128i zero = _mm_setzero_si128();
  const __m128i largest = _mm_set1_epi16(2047);
  const __m128i column64 = _mm_set1_epi8(64);
  const __m128i notDc = _mm_set_epi16(-1, -1, -1, -1, -1, -1, -1, 0);
  __m128i over = zero;
  auto magnitudes = [&](int pos) {
    const __m128i f16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(scanned + pos));
    const __m128i f = _mm_srai_epi32(_mm_unpacklo_epi16(f16, f16), 16);
    const __m128i sign = _mm_srai_epi32(f, 31);
    const __m128i a = _mm_slli_epi32(_mm_sub_epi32(_mm_xor_si128(f, sign), sign), 5);
    const __m128i mv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + pos));
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(a, mv), 32);
    const __m128i odd = _mm_and_si128(_mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(mv, 32)), high);
    return _mm_or_si128(even, odd);
  };
  for (int pos = 0; pos < 64; pos += 16) {
    // Magnitudes below 2^19: the signed packing to 16 bits keeps every one
    // above 2047 above it, the unsigned packing to 8 bits every one above
    // 64 at or above it.
    __m128i a = _mm_packs_epi32(magnitudes(pos), magnitudes(pos + 4));
    if (pos == 0) a = _mm_and_si128(a, notDc);  // the DC level is not an AC one
    const __m128i b = _mm_packs_epi32(magnitudes(pos + 8), magnitudes(pos + 12));
    over = _mm_or_si128(over, _mm_or_si128(_mm_cmpgt_epi16(a, largest), _mm_cmpgt_epi16(b, largest)));
    const __m128i bytes = _mm_min_epu8(_mm_packus_epi16(a, b), column64);
    _mm_store_si128(reinterpret_cast<__m128i*>(clamped + pos), bytes);
    mask |= static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)))) << pos;
  }
  beyond = _mm_movemask_epi8(over) != 0;
#else
  for (int pos = 0; pos < 64; ++pos) {
    const int32_t f = scanned[pos];
    const uint32_t a = 32u * static_cast<uint32_t>(f < 0 ? -f : f);
    const uint32_t q = static_cast<uint32_t>((static_cast<uint64_t>(a) * m[pos]) >> 32);
    clamped[pos] = static_cast<uint8_t>(q < 64 ? q : 64);
    mask |= static_cast<uint64_t>(q != 0) << pos;
    beyond = beyond || (pos > 0 && q > 2047);
  }
#endif
  // Position 0 is the DC level, counted above. Each level's run is the
  // distance from the one before (position 0 before the first): taking the
  // lowest bit off the mask is all that carries from one level to the next.
  uint64_t rest = mask & ~uint64_t{1};
  int last = 0;
  while (rest != 0) {
    const int pos = __builtin_ctzll(rest);
    rest &= rest - 1;
    bits += table[pos - last - 1][clamped[pos]];
    last = pos;
  }
  if (beyond) enc.overflow = true;
  return bits;
}

}  // namespace

int32_t countScannedBlockBits(EncoderState& enc, const int16_t* scanned, int block, int32_t quantiserScaleCode) {
  return scannedBlockBits(enc, scanned, block, quantiserScaleCode, enc.coefficients.lengthOf);
}

int32_t boundScannedBlockBits(EncoderState& enc, const int16_t* scanned, int block, int32_t quantiserScaleCode) {
  return scannedBlockBits(enc, scanned, block, quantiserScaleCode, enc.coefficients.boundOf);
}

int32_t boundBlockBits(EncoderState& enc, int block) {
  int size = 0;
  takeDcDifference(enc, block, enc.levelsQF[block][0], size);
  return dcSizeCode(block, size).length + size + kEndOfBlock.length + sumOfLevels(enc, block, enc.coefficients.boundOf);
}

void codeBlock(EsBuffer& es, EncoderState& enc, int block) {
  if (es.writer.bitPosition() + kBlockBitsMax <= 8 * kEsBufferSize) {
    codeBlockTo(GatheredBits{es.writer}, enc, block);
  } else {
    codeBlockTo(DirectBits{es.writer}, enc, block);
  }
}

void codeMacroblock(EsBuffer& es, EncoderState& enc) {
  putCode(es, kMbAddressIncrement1);
  if (enc.kind == MacroblockKind::Intra) {
    putCode(es, enc.pictureType == kPictureI ? kMbTypeIntraInI
                : enc.pictureType == kPictureP ? kMbTypeIntraInP
                                               : kMbTypeIntraInB);
    if (!enc.progressiveFrame) putBits(es, 0, 1);  // dct_type: frame DCT
    for (int b = 0; b < 6; ++b) codeBlock(es, enc, b);
    return;
  }
  putNotCodedMacroblock(es.writer, enc);
}

void putNotCodedMacroblock(BitWriter& w, const EncoderState& enc) {
  const VlcCode type = enc.pictureType == kPictureP                      ? kMbTypeForwardNotCodedInP
                       : enc.kind == MacroblockKind::BackwardNotCoded ? kMbTypeBackwardNotCodedInB
                                                                       : kMbTypeForwardNotCodedInB;
  w.put(type.code, type.length);
  if (!enc.progressiveFrame) w.put(kFrameMotionTypeFrame.code, kFrameMotionTypeFrame.length);  // implied by frame_pred_frame_dct
  w.put(kMotionCodeZero.code, kMotionCodeZero.length);  // horizontal
  w.put(kMotionCodeZero.code, kMotionCodeZero.length);  // vertical
}

}  // namespace smx
