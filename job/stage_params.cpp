#include "job/stage_params.h"

#include "dvd/mux.h"

namespace smx {

FitParams fitParams(const JobSettings& s) {
  return FitParams{aspectCode(s.aspect), s.overscanLines, s.overscanPixels, tvSystemOf(s.tvSystem).frameHeight};
}

// The player-safe disc codes studio-range levels as progressive frames.
ColourParams colourParams(const JobSettings& s) {
  return ColourParams{s.brightness, s.contrast, s.saturation, s.playerSafe};
}

// The player-safe disc's pictures leave the paced multiplexer's headroom in
// the decoder's buffer.
EncodeParams encodeParams(const JobSettings& s) {
  EncodeParams p{aspectCode(s.aspect), static_cast<int32_t>(s.tendency), s.strictMacroblockLimit,
                 tvSystemOf(s.tvSystem).code, s.playerSafe, s.playerSafe};
  p.pictureBytesLimit = s.playerSafe ? kPacedPictureBytesMax : 0;
  return p;
}

}  // namespace smx
