// The plain versions of the macroblock routines, kept beside the fast ones
// in macroblock.cpp: each is written the straightforward way, one value at
// a time, so that it can be read against the definitions. The fast routines
// must give the same numbers and bits; a fuzz target and the tests compare
// the two on random and extreme input.
#include <cstdlib>

#include "mpeg2/encoder.h"

namespace smx {

namespace {

// One 8-point pass of the integer DCT. round and shift are 2048 / 12 for
// rows and 16384 / 15 for columns; dcBias is 4 on the column pass, whose
// even outputs are then shifted by 3. The constants are
// 4096 * sqrt(2) * cos(k * pi / 16) rounded, k = 1, 2, 3, 5, 6, 7.
void dct8(const int32_t* in, int inStep, int32_t* out, int outStep, int32_t round, int shift, int32_t dcBias,
          int evenShift) {
  const int32_t a0 = in[0], a1 = in[inStep], a2 = in[2 * inStep], a3 = in[3 * inStep];
  const int32_t a4 = in[4 * inStep], a5 = in[5 * inStep], a6 = in[6 * inStep], a7 = in[7 * inStep];
  const int32_t s07 = a0 + a7, d07 = a0 - a7, s16 = a1 + a6, d16 = a1 - a6;
  const int32_t s25 = a2 + a5, d25 = a2 - a5, s34 = a3 + a4, d34 = a3 - a4;
  const int32_t e0 = s07 + s34 + dcBias, e1 = s07 - s34, e2 = s16 + s25, e3 = s16 - s25;
  out[0] = (e0 + e2) >> evenShift;
  out[4 * outStep] = (e0 - e2) >> evenShift;
  out[2 * outStep] = (5352 * e1 + 2217 * e3 + round) >> shift;
  out[6 * outStep] = (2217 * e1 - 5352 * e3 + round) >> shift;
  out[1 * outStep] = (5681 * d07 + 4816 * d16 + 3218 * d25 + 1130 * d34 + round) >> shift;
  out[3 * outStep] = (4816 * d07 - 1130 * d16 - 5681 * d25 - 3218 * d34 + round) >> shift;
  out[5 * outStep] = (3218 * d07 - 5681 * d16 + 1130 * d25 + 4816 * d34 + round) >> shift;
  out[7 * outStep] = (1130 * d07 - 3218 * d16 + 4816 * d25 - 5681 * d34 + round) >> shift;
}

// The (run, level) row of Table B.14, or null where the pair needs the escape.
const RunLevelCode* tableRow(int32_t run, int32_t absLevel) {
  for (int i = 0; i < kDctCoefficientsTableZeroRows; ++i) {
    const RunLevelCode& r = kDctCoefficientsTableZero[i];
    if (r.run == run && r.level == absLevel) return &r;
  }
  return nullptr;
}

}  // namespace

void transformSamplesReference(const int32_t s[64], int32_t F[64]) {
  int32_t t[64];
  for (int y = 0; y < 8; ++y) dct8(s + 8 * y, 1, t + 8 * y, 1, 2048, 12, 0, 0);
  for (int u = 0; u < 8; ++u) dct8(t + u, 8, F + u, 8, 16384, 15, 4, 3);
}

void quantiseReference(const int32_t F[64], const uint8_t* intraMatrix, int32_t quantiserScaleCode, int32_t QF[64]) {
  const int32_t qs = kNonLinearQuantiserScale[quantiserScaleCode];
  QF[0] = F[0] / 2;
  for (int pos = 1; pos < 64; ++pos) {
    const int i = kZigzagScan[pos];
    QF[pos] = 32 * F[i] / (2 * intraMatrix[i] * qs);
  }
}

void codeBlockReference(BitWriter& w, const int32_t QF[64], int component, int32_t dcPredictor[3],
                        bool& overflow, int& dcLogLines) {
  const int32_t diff = QF[0] - dcPredictor[component];
  dcPredictor[component] = QF[0];
  const int32_t magnitude = std::abs(diff);
  int size = 0;
  while (size < 11 && magnitude > (1 << size) - 1) ++size;
  if (magnitude > 2047) {
    overflow = true;
    ++dcLogLines;
  }
  const VlcCode dc = component == 0 ? kDctDcSizeLuminance[size] : kDctDcSizeChrominance[size];
  w.put(dc.code, dc.length);
  if (size > 0) w.put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1) & ((1u << size) - 1u), size);

  int32_t run = 0;
  for (int pos = 1; pos < 64; ++pos) {
    const int32_t level = QF[pos];
    if (level == 0) {
      ++run;
      continue;
    }
    if (const RunLevelCode* r = tableRow(run, std::abs(level))) {
      w.put(r->code, r->length);
      w.put(level < 0 ? 1 : 0, 1);
    } else {
      w.put(kEscape.code, kEscape.length);
      w.put(static_cast<uint32_t>(run), 6);
      w.put(static_cast<uint32_t>(level) & 0xFFF, 12);
      if (level < -2047 || level > 2047) overflow = true;
    }
    run = 0;
  }
  w.put(kEndOfBlock.code, kEndOfBlock.length);
}

}  // namespace smx
