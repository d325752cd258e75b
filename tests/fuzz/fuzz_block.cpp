// The block routines against their plain versions, one block a run: the
// transform (the 16-bit vector path for picture samples, the 32-bit one
// beyond), quantisation by multiplication from the transform and from the
// intra cache's 16-bit coefficients against division, and the block coder
// (levels gathered by mask, one signed code table, 32 bits at a time) against
// the table searched code by code. Numbers, bits, DC predictor, overflow
// flag and "Block DC異常" lines must agree. The rate control's bound of a
// block's bits at a code lies below its count at every finer code.
//
// Input: byte 0 the mode (bit 0: samples beyond 0..255, taken as 13-bit
// signed pairs of bytes; bit 1: levels straight from the input instead of
// the quantised transform, 16-bit signed pairs, to reach escapes, levels
// beyond the code table and the overflow), the component (bits 2-3) and the
// matrix (bits 4-5); byte 1 the quantiser code (1..31); bytes 2-3 the DC
// predictor; the rest the samples or levels, tiled to fill the block.
#include <cstdlib>
#include <cstring>

#include "mpeg2/encoder.h"
#include "mpeg2/tables.h"

namespace {

const uint8_t* const kMatrices[] = {smx::kIntraMatrixSharp, smx::kIntraMatrixMiddle, smx::kIntraMatrixSoft,
                                    smx::kIntraMatrixSharp};

struct Fixture {
  smx::EncoderState enc;
  smx::FrameStore frame;
  smx::EsBuffer fast, plain;
  Fixture() { smx::initEncoder(enc); }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  Fixture& fx = fixture();
  smx::EncoderState& enc = fx.enc;
  const bool wide = data[0] & 1, levelsGiven = data[0] & 2;
  const int component = ((data[0] >> 2) & 3) % 3;
  const uint8_t* matrix = kMatrices[(data[0] >> 4) & 3];
  const int32_t code = 1 + data[1] % 31;
  const int32_t predictor = static_cast<int32_t>(data[2] | (data[3] << 8)) % 4096 - 2048;
  const uint8_t* rest = data + 4;
  const std::size_t n = size - 4;
  // Value k of the tiled input: a byte, or a signed pair of bytes (the
  // bytes themselves, sign-extended, where there is no whole pair).
  const std::size_t pairs = n / 2;
  auto value = [&](int k, bool pair) -> int32_t {
    if (!pair) return rest[static_cast<std::size_t>(k) % n];
    if (pairs == 0) return static_cast<int8_t>(rest[static_cast<std::size_t>(k) % n]);
    const std::size_t at = 2 * (static_cast<std::size_t>(k) % pairs);
    return static_cast<int16_t>(rest[at] | (rest[at + 1] << 8));
  };

  enc.intraMatrix = matrix;
  int32_t plainQF[64];
  if (!levelsGiven) {
    // Samples into block 0 (luminance) of the frame's first macroblock.
    int32_t s[64];
    for (int k = 0; k < 64; ++k) {
      s[k] = wide ? value(k, true) % 4096 : value(k, false);
      fx.frame.row(k / 8)[3 * (k % 8)] = static_cast<int16_t>(s[k]);
    }
    int32_t want[64];
    smx::transformSamplesReference(s, want);
    smx::transformBlock(fx.frame, 0, 0, 0, enc.coefficientsF[0]);
    if (std::memcmp(want, enc.coefficientsF[0], sizeof want) != 0) std::abort();

    smx::quantiseReference(want, matrix, code, plainQF);
    smx::quantiseBlock(enc, 0, code);
    if (std::memcmp(plainQF, enc.levelsQF[0], sizeof plainQF) != 0) std::abort();
    // The intra cache keeps coefficients in scan order as 16 bits, where
    // they fit.
    int16_t scanned[64];
    bool fits = true;
    for (int pos = 0; pos < 64; ++pos) {
      const int32_t f = want[smx::kZigzagScan[pos]];
      fits = fits && f >= -32767 && f <= 32767;
      scanned[pos] = static_cast<int16_t>(f);
    }
    if (fits) {
      smx::quantiseScannedBlock(enc, scanned, 1, code);
      if (std::memcmp(plainQF, enc.levelsQF[1], sizeof plainQF) != 0) std::abort();
      // The bound at this code and at every coarser one never exceeds the
      // count at this code, nor overflows where it does not.
      auto bitsAt = [&](int32_t at, bool bound) {
        enc.dcPredictor[0] = predictor;
        enc.overflow = false;
        return bound ? smx::boundScannedBlockBits(enc, scanned, 0, at) : smx::countScannedBlockBits(enc, scanned, 0, at);
      };
      const int32_t count = bitsAt(code, false);
      const bool overflow = enc.overflow;
      for (int32_t coarser = code; coarser < 32; ++coarser) {
        if (bitsAt(coarser, true) > count || (enc.overflow && !overflow)) std::abort();
      }
    }
  } else {
    for (int pos = 0; pos < 64; ++pos) plainQF[pos] = value(pos, true);
  }

  // Block `component` (0: a luminance block, 4 and 5 the chroma ones) coded.
  const int block = component == 0 ? 0 : 3 + component;
  std::memcpy(enc.levelsQF[block], plainQF, sizeof plainQF);
  enc.dcPredictor[component] = predictor;
  enc.overflow = false;
  enc.dcLogLines = 0;
  enc.log = nullptr;
  fx.fast.restart();
  smx::codeBlock(fx.fast, enc, block);

  int32_t predictors[3] = {0, 0, 0};
  predictors[component] = predictor;
  bool overflow = false;
  int dcLines = 0;
  fx.plain.restart();
  smx::codeBlockReference(fx.plain.writer, plainQF, component, predictors, overflow, dcLines);

  const int32_t bits = fx.fast.bitPosition();
  if (bits != fx.plain.bitPosition() || std::memcmp(fx.fast.data(), fx.plain.data(), fx.fast.byteLength()) != 0) {
    std::abort();
  }
  if (enc.dcPredictor[component] != predictors[component] || enc.overflow != overflow || enc.dcLogLines != dcLines) {
    std::abort();
  }
  return 0;
}
