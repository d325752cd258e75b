// Quantisation by multiplication against plain division. The input is a
// series of blocks, each with its quantiser code, matrix and coefficient
// range, quantised one after the other by one encoder (so that its divisor
// cache changes between them), and pairs of numerator and divisor for the
// quotient routine itself, up to the extremes of both.
#include <cstdlib>
#include <cstring>

#include "mpeg2/encoder.h"
#include "mpeg2/tables.h"

namespace {

const uint8_t* const kMatrices[] = {smx::kIntraMatrixSharp, smx::kIntraMatrixMiddle, smx::kIntraMatrixSoft,
                                    smx::kNonIntraMatrixFlat};

smx::EncoderState& encoder() {
  static smx::EncoderState* enc = [] {
    auto* e = new smx::EncoderState;
    smx::initEncoder(*e);
    return e;
  }();
  return *enc;
}

int32_t le32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t blocks = data[0] % 8;
  std::size_t at = 1;
  smx::EncoderState& enc = encoder();
  for (std::size_t b = 0; b < blocks && at + 2 + 4 * 64 <= size; ++b) {
    const int32_t code = 1 + data[at] % 31;
    enc.intraMatrix = kMatrices[(data[at] >> 5) % 4];
    // Coefficients from the DCT's range (about +-2^14) up to +-2^26, where 32
    // times a coefficient still fits 32 bits.
    const int shift = 5 + data[at + 1] % 12;
    at += 2;
    int32_t* F = enc.coefficientsF[b % 6];
    for (int i = 0; i < 64; ++i, at += 4) F[i] = le32(data + at) >> shift;
    smx::quantiseBlock(enc, static_cast<int>(b % 6), code);
    const int32_t* QF = enc.levelsQF[b % 6];
    if (QF[0] != F[0] / 2) std::abort();
    const int32_t qs = smx::kNonLinearQuantiserScale[code];
    for (int pos = 1; pos < 64; ++pos) {
      const int i = smx::kZigzagScan[pos];
      if (QF[pos] != (32 * F[i]) / (2 * enc.intraMatrix[i] * qs)) std::abort();
    }
  }
  // The rest: numerator and divisor pairs, any 32-bit numerator, divisors
  // from 1 up to 65535.
  for (; at + 6 <= size; at += 6) {
    const int32_t n = le32(data + at);
    const int32_t d = 1 + (static_cast<int32_t>(data[at + 4]) | static_cast<int32_t>(data[at + 5]) << 8) % 65535;
    if (smx::truncatingQuotient(n, d, smx::quotientMultiplier(d)) != n / d) std::abort();
  }
  return 0;
}
