// Intra macroblock coding: integer forward DCT, quantisation with the
// non-linear quantiser scale, and the variable-length codes.
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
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

}  // namespace

// The rows' pass first, then the columns'. The samples are gathered
// transposed (column x of the block as row x), so that the rows' pass runs
// over the eight rows as lanes; its result is transposed back for the
// columns' pass, whose lanes are the eight columns.
void transformBlock(const FrameStore& frame, int block, int mbRow, int mbColumn, int32_t F[64]) {
  int32_t s[8][8];  // s[x][y]
  const int x0 = 16 * mbColumn, y0 = 16 * mbRow;
  if (block < 4) {
    const int bx = x0 + 8 * (block & 1), by = y0 + 8 * (block >> 1);
    for (int y = 0; y < 8; ++y) {
      const int16_t* row = frame.row(by + y) + 3 * bx;
      for (int x = 0; x < 8; ++x) s[x][y] = row[3 * x];
    }
  } else {
    const int c = block == 4 ? 1 : 2;  // Cb, Cr at the top-left pixel of each 2x2 group
    for (int y = 0; y < 8; ++y) {
      const int16_t* row = frame.row(y0 + 2 * y) + 3 * x0 + c;
      for (int x = 0; x < 8; ++x) s[x][y] = row[6 * x];
    }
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
#if defined(__SSE2__)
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
    for (int pos = 0; pos < 64; ++pos) {
      const int32_t f = scanned[pos];
      const uint32_t a = 32u * static_cast<uint32_t>(f < 0 ? -f : f);
      const int32_t q = static_cast<int32_t>((static_cast<uint64_t>(a) * m[pos]) >> 32);
      QF[pos] = f < 0 ? -q : q;
    }
  }
  QF[0] = scanned[0] / 2;
}

namespace {

// Where a block is written: straight to the stream code by code, or
// gathered in a register and written 32 bits at a time (where the block's
// largest size fits the buffer, so no write can be dropped; the bits are
// the same).
struct DirectBits {
  BitWriter& w;
  void put(uint32_t value, int n) { w.put(value, n); }
  void finish() {}
};
struct GatheredBits {
  BitWriter& w;
  uint64_t reg = 0;  // the last n bits, not yet written
  int n = 0;         // 0..31 between puts
  // value holds no bits above the n asked for; n <= 24.
  void put(uint32_t value, int bits) {
    reg = (reg << bits) | value;
    n += bits;
    if (n >= 32) {
      n -= 32;
      w.put(static_cast<uint32_t>(reg >> n), 32);
    }
  }
  void finish() { w.put(static_cast<uint32_t>(reg), n); }
};

// The most bits one block takes: dct_dc_size and its 11 bits, 63 escapes
// of 24 bits and end of block.
constexpr std::size_t kBlockBitsMax = 10 + 11 + 63 * 24 + 2;

template <class Out>
void codeBlockTo(Out out, EncoderState& enc, int block) {
  const int32_t* QF = enc.levelsQF[block];
  const int component = block < 4 ? 0 : block - 3;
  const int32_t diff = QF[0] - enc.dcPredictor[component];
  enc.dcPredictor[component] = QF[0];
  const uint32_t magnitude = static_cast<uint32_t>(std::abs(diff));
  // dct_dc_size: the magnitude's bit count, at most 11.
  const int width = magnitude == 0 ? 0 : 32 - __builtin_clz(magnitude);
  const int size = width < 11 ? width : 11;
  if (magnitude > 2047) {
    enc.overflow = true;
    ++enc.dcLogLines;
    encoderLog(enc, "Block DC異常\n");
  }
  const VlcCode dcSize = component == 0 ? kDctDcSizeLuminance[size] : kDctDcSizeChrominance[size];
  out.put(dcSize.code, dcSize.length);
  if (size > 0) out.put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1) & ((1u << size) - 1u), size);

  // Only the levels that are not zero, in scan order; run counts the zeros
  // before each.
  uint64_t rest = nonZeroMask(QF) & ~uint64_t{1};
  int last = 0;
  while (rest != 0) {
    const int pos = __builtin_ctzll(rest);
    rest &= rest - 1;
    const int run = pos - last - 1;
    last = pos;
    const int32_t level = QF[pos];
    // Levels beyond the table's are escapes, as its edges are.
    const int32_t clamped = level < -64 ? -64 : (level > 63 ? 63 : level);
    const uint32_t code = enc.coefficients.withSign[run][clamped + 64];
    if (code != 0) {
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

}  // namespace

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
