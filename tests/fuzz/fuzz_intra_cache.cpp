// The intra-macroblock cache against plain coding. Two encoders code the
// same series of intra macroblocks of one frame, one from its cache where it
// can and one coding each afresh; after every macroblock the bits, the DC
// predictors, the overflow flag and the log lines must agree.
//
// Input: byte 0 the quantiser matrix and the progressive flag, byte 1 the
// number of steps, two bytes a step (the macroblock, the picture type, a
// slice start that resets the predictors, the quantiser code), then the
// samples of the eight macroblocks used (rows 0-1, columns 0-3), repeated
// to fill them, or mid-grey without any.
#include <cstdlib>
#include <cstring>

#include "mpeg2/encoder.h"
#include "mpeg2/tables.h"

namespace {

const uint8_t* const kMatrices[] = {smx::kIntraMatrixSharp, smx::kIntraMatrixMiddle, smx::kIntraMatrixSoft};

struct Side {
  smx::EncoderState enc;
  smx::EsBuffer es;
  smx::DebugLog log;  // no file: the lines are only kept in the group log
};

struct Fixture {
  Side cached, plain;
  smx::FrameStore frame;
  Fixture() {
    smx::initEncoder(cached.enc);
    smx::initEncoder(plain.enc);
    plain.enc.useIntraCache = false;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

void start(Side& s, const uint8_t* matrix, bool progressive) {
  s.enc.intraCache.clear();
  s.enc.intraMatrix = matrix;
  s.enc.progressiveFrame = progressive;
  s.enc.log = &s.log;
  s.enc.gopLog.clear();
  s.enc.overflow = false;
  s.enc.dcPredictor[0] = s.enc.dcPredictor[1] = s.enc.dcPredictor[2] = 512;
  s.es.restart();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Fixture& fx = fixture();
  const uint8_t* matrix = kMatrices[data[0] % 3];
  const bool progressive = (data[0] & 4) != 0;
  const std::size_t steps = data[1] % 7;
  std::size_t at = 2;
  const uint8_t* step = data + at;
  const std::size_t stepCount = std::min(steps, (size - at) / 2);
  at += 2 * stepCount;
  const uint8_t* samples = data + at;
  const std::size_t sampleCount = size - at;
  std::size_t k = 0;
  for (int y = 0; y < 32; ++y) {
    int16_t* row = fx.frame.row(y);
    for (int x = 0; x < 3 * 64; ++x) {
      row[x] = sampleCount ? samples[k] : 128;
      if (++k == sampleCount) k = 0;
    }
  }
  start(fx.cached, matrix, progressive);
  start(fx.plain, matrix, progressive);

  for (std::size_t i = 0; i < stepCount; ++i) {
    const uint8_t a = step[2 * i], b = step[2 * i + 1];
    const int mbRow = (a >> 2) & 1, column = a & 3;
    const int type = 1 + (a >> 3) % 3;
    const bool slice = (a & 0x80) != 0;
    const int32_t code = 1 + b % 31;
    int32_t bits[2];
    Side* sides[2] = {&fx.cached, &fx.plain};
    for (int s = 0; s < 2; ++s) {
      smx::EncoderState& enc = sides[s]->enc;
      enc.pictureType = type;
      enc.quantiserScaleCode = code;
      if (slice) enc.dcPredictor[0] = enc.dcPredictor[1] = enc.dcPredictor[2] = 512;
      bits[s] = smx::codeIntraMacroblock(sides[s]->es, enc, fx.frame, mbRow, column);
    }
    const smx::EncoderState& c = fx.cached.enc;
    const smx::EncoderState& p = fx.plain.enc;
    if (bits[0] != bits[1] || fx.cached.es.bitPosition() != fx.plain.es.bitPosition()) std::abort();
    if (std::memcmp(c.dcPredictor, p.dcPredictor, sizeof c.dcPredictor) != 0) std::abort();
    if (c.overflow != p.overflow || c.gopLog != p.gopLog) std::abort();
  }
  const int32_t n = fx.cached.es.byteLength();
  if (n != fx.plain.es.byteLength() || std::memcmp(fx.cached.es.data(), fx.plain.es.data(), n) != 0) std::abort();
  return 0;
}
