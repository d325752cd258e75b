#include "job/stage_params.h"

namespace smx {

FitParams fitParams(const JobSettings& s) {
  return FitParams{aspectCode(s.aspect), s.overscanLines, s.overscanPixels, tvSystemOf(s.tvSystem).frameHeight};
}

// The player-safe disc codes studio-range levels as progressive frames.
ColourParams colourParams(const JobSettings& s) {
  return ColourParams{s.brightness, s.contrast, s.saturation, s.playerSafe};
}

EncodeParams encodeParams(const JobSettings& s) {
  return EncodeParams{aspectCode(s.aspect), static_cast<int32_t>(s.tendency), s.strictMacroblockLimit, tvSystemOf(s.tvSystem).code, s.playerSafe,
                      s.playerSafe};
}

}  // namespace smx
