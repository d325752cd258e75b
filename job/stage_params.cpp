#include "job/stage_params.h"

namespace smx {

FitParams fitParams(const JobSettings& s, const DiscProfile& disc) {
  return FitParams{s.aspectCode, s.overscanLines, s.overscanPixels, disc.tv.frameHeight};
}

ColourParams colourParams(const JobSettings& s, const DiscProfile& disc) {
  return ColourParams{s.brightness, s.contrast, s.saturation, disc.studioLevels ? 1 : 0};
}

EncodeParams encodeParams(const JobSettings& s, const DiscProfile& disc) {
  return EncodeParams{s.aspectCode, s.tendency, s.strictMacroblockLimit, disc.tv, disc.progressiveFrames ? 1 : 0,
                      disc.leastBitsByPadding ? 1 : 0};
}

}  // namespace smx
