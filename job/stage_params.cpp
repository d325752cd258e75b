/*
 * Builds the records of the fit, colour and encode stages from the job's settings and the disc
 * profile, keeping no state and turning the profile's flags into 1 or 0.
 */
#include "job/stage_params.h"

#include "dvd/mux.h"

namespace smx {

FitParams fitParams(const JobSettings& s, const DiscProfile& disc) {
  return FitParams{aspectCode(s.aspect), s.overscanLines, s.overscanPixels, disc.tv.frameHeight, disc.centredFit ? 1 : 0};
}

ColourParams colourParams(const JobSettings& s, const DiscProfile& disc) {
  return ColourParams{s.brightness, s.contrast, s.saturation, disc.studioLevels ? 1 : 0, disc.centredFit ? 1 : 0};
}

// A paced disc's pictures leave the multiplexer's headroom in the decoder's
// buffer.
EncodeParams encodeParams(const JobSettings& s, const DiscProfile& disc) {
  // The values go in by position, so their order must follow the fields of EncodeParams.
  EncodeParams p{aspectCode(s.aspect), static_cast<int32_t>(s.tendency), s.strictMacroblockLimit, disc.tv,
                 disc.progressiveFrames ? 1 : 0, disc.leastBitsByPadding ? 1 : 0};
  p.pictureBytesLimit = disc.pacedPacks ? kPacedPictureBytesMax : 0;
  return p;
}

}  // namespace smx
