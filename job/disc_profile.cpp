/*
 * Starts from the default disc of the chosen TV system and, with playerSafe, switches every other
 * profile field at once.
 */
#include "job/disc_profile.h"

namespace smx {

DiscProfile discProfileFor(const JobSettings& s) {
  DiscProfile d;
  d.tv = tvSystemOf(s.tvSystem);
  if (s.playerSafe) {
    d.regionMask = kRegionMaskAll;
    d.studioLevels = true;
    d.progressiveFrames = true;
    d.audioTrackAlways = true;
    d.pacedPacks = true;
    d.leastBitsByPadding = true;
    d.exactNavTimes = true;
    d.centredFit = true;
  }
  return d;
}

}  // namespace smx
