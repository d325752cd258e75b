// The parameter record of each stage, taken from the job's settings and its
// disc profile: the stages below job/ see only the fields they use.
#pragma once

#include "image/image.h"
#include "job/disc_profile.h"
#include "job/job_settings.h"
#include "mpeg2/encoder.h"

namespace smx {

FitParams fitParams(const JobSettings& s, const DiscProfile& disc);
ColourParams colourParams(const JobSettings& s, const DiscProfile& disc);
EncodeParams encodeParams(const JobSettings& s, const DiscProfile& disc);

}  // namespace smx
