// Reusing a group of pictures against coding every group, and the
// intra-macroblock cache against plain coding, over a whole still: the VOBUs'
// groups must be the same bytes, picture starts and log lines either way.
// The encoder codes a part of the frame (at most 2 x 2 macroblocks: two
// slices, and in P and B pictures an intra and a not-coded column), with the
// picture size limit and the running minimum shrunk to the part, so that a
// run takes a millisecond or two and still goes through every retry, every
// all-intra picture and every reuse a whole frame would.
//
// Input: byte 0 quality, tendency, strict macroblock limit, progressive
// frames, TV system and aspect; byte 1 the display units (1-3), how far the
// samples are drawn toward mid-grey (0: not at all, the extremes; a noisy
// picture at the finest quantiser is coded many times over) and whether the
// debug log is on; byte 2 the part's rows (1-2) and columns (1-2); the rest is
// tiled over the part's samples (so a few bytes make flat, striped or noisy
// pictures), or mid-grey without any.
#include <cstdlib>
#include <cstring>

#include "job/stage_params.h"
#include "job/still_pipeline.h"

namespace {

struct Fixture {
  smx::FrameStore frame;
  smx::EncoderState fast, plain;
  smx::EsBuffer fastEs, plainEs;
  Fixture() {
    smx::initEncoder(fast);
    smx::initEncoder(plain);
    plain.useIntraCache = false;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

// The groups of the VOBUs in order, a repeated record standing for each
// VOBU it serves.
std::vector<const smx::GopRecord*> perVobu(const smx::PreparedStill& s) {
  std::vector<const smx::GopRecord*> v;
  for (const smx::GopRecord& g : s.gops) {
    for (int32_t r = 0; r < g.repeats; ++r) v.push_back(&g);
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  Fixture& fx = fixture();
  smx::JobSettings s;
  s.quality = static_cast<smx::Quality>(data[0] % 3);
  s.tendency = static_cast<smx::Tendency>((data[0] / 3) % 3);
  s.strictMacroblockLimit = (data[0] >> 3) & 1;
  s.playerSafe = (data[0] >> 4) & 1;  // progressive frames
  s.tvSystem = (data[0] & 0x20) ? smx::TvStandard::Pal : smx::TvStandard::Ntsc;
  s.aspect = (data[0] & 0x40) ? smx::Aspect::Wide : smx::Aspect::Standard;
  s.displayUnits = 1 + data[1] % 3;
  const int soften = (data[1] >> 2) & 7;
  const bool logging = (data[1] & 0xE0) == 0xE0;
  smx::EncodeParams params = smx::encodeParams(s, smx::discProfileFor(s));
  params.codedRows = 1 + (data[2] & 1);
  params.codedColumns = 1 + ((data[2] >> 1) & 1);

  const uint8_t* tile = data + 3;
  const std::size_t n = size - 3;
  const int lines = 16 * params.codedRows;
  const std::size_t rowSamples = 3 * 16 * static_cast<std::size_t>(params.codedColumns);
  std::size_t k = 0;
  for (int y = 0; y < lines; ++y) {
    int16_t* out = fx.frame.row(y);
    for (std::size_t i = 0; i < rowSamples; ++i) {
      if (n == 0) {
        out[i] = 128;
        continue;
      }
      out[i] = static_cast<int16_t>(128 + ((tile[k] - 128) >> soften));
      if (++k == n) k = 0;
    }
  }

  smx::PreparedStill fast, plain;
  smx::DebugLog log;  // no file: the lines are only kept in the group records
  smx::encodeStill(fx.frame, params, static_cast<int32_t>(s.quality), s.displayUnits, logging ? &log : nullptr, fx.fast, fx.fastEs, fast);
  smx::encodeStill(fx.frame, params, static_cast<int32_t>(s.quality), s.displayUnits, logging ? &log : nullptr, fx.plain, fx.plainEs, plain,
                   nullptr, true);
  const std::vector<const smx::GopRecord*> a = perVobu(fast), b = perVobu(plain);
  if (a.size() != b.size()) std::abort();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i]->bytes != b[i]->bytes || a[i]->bitPosition != b[i]->bitPosition || a[i]->pictures != b[i]->pictures ||
        a[i]->log != b[i]->log || std::memcmp(a[i]->pictureStart, b[i]->pictureStart, sizeof a[i]->pictureStart) != 0) {
      std::abort();
    }
  }
  return 0;
}
