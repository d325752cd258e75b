// The kind of disc a job makes, decided once from its settings. Every stage
// takes these facts from here (through its own parameter record where it
// lies below job/), never from the settings themselves.
#pragma once

#include <cstdint>

#include "dvd/ifo.h"
#include "job/job_settings.h"
#include "platform/tv_system.h"

namespace smx {

struct DiscProfile {
  // The frame size and the clock of every stage.
  TvSystem tv = kNtscSystem;
  // The manager's region mask: a set bit forbids a region.
  uint8_t regionMask = kRegionMaskRegion2;
  // The pictures' levels mapped into Y 16..235, Cb and Cr 16..240 (TV
  // levels); else the full range.
  bool studioLevels = false;
  // Pictures coded as progressive frames (no deinterlacing needed).
  bool progressiveFrames = false;
  // Every title and every menu page has an audio track: silence wherever
  // no music plays.
  bool audioTrackAlways = false;
  // Packs sent in the order and at the times the decoder's buffers take
  // them (a set-top player decoding on its system clock), every time stamp
  // kPacedStartDelay later.
  bool pacedPacks = false;
  // A group of pictures below the encoder's least bits is met with padding
  // packs (which the decoder's buffer never holds) instead of near-intra
  // pictures.
  bool leastBitsByPadding = false;
  // Each VOBU's VOBU_S_PTM and VOBU_E_PTM are its first picture's time and
  // the end of its last one's; else one frame later, as the default disc
  // has always written them.
  bool exactNavTimes = false;
  // Pictures fitted with pixel centres on pixel centres by a clamped
  // Lanczos-3 and their chroma sited as MPEG-2 4:2:0 places it; else the
  // default disc's bicubic fit and 2 x 2 chroma averages.
  bool centredFit = false;
};

// The disc of the settings' TV system: the default disc, or with playerSafe
// the disc every player shows right (every region, TV levels, progressive
// frames, a silent audio track, paced packs padded to the least bits).
DiscProfile discProfileFor(const JobSettings& s);

}  // namespace smx
