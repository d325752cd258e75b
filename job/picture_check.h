// Leaving out the pictures that cannot be read: before a run that skips bad
// pictures, every listed picture is read once (without fitting); the list is
// written anew without the ones that fail and the titles are cut anew from
// the pictures left, so titles and chapters hold only pictures that load.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/image.h"
#include "job/input_list.h"
#include "job/disc_profile.h"
#include "job/job_settings.h"
#include "job/still_pipeline.h"

namespace smx {

struct SkippedPicture {
  std::string path;
  int loadResult = kLoadOk;
};

// Reads every picture of the list file listPath with `workers` threads
// (temporary BMPs, for a converter without the buffer entry point, in
// tempFolder). keepGoing is called on this thread while the workers read,
// with the count of pictures read so far and the count of all; false
// cancels. Returns the pictures left (0 when none is),
// kBadPicturesCancelled or kBadPicturesListFailed (the list cannot be written); skipped gets the pictures
// left out in list order, plan the new titles.
constexpr int32_t kBadPicturesCancelled = -1;
constexpr int32_t kBadPicturesListFailed = kListPictureListFailed;
// kept, when given: the pictures read are fitted as the run's workers fit
// them and kept for the run (KeptPictures) as far as keepBytes holds them
// (stills only, not pan and zoom), so that the run does not read them
// again.
int32_t leaveOutBadPictures(const std::string& listPath, const JobSettings& settings, const DiscProfile& disc,
                            const JpegConverter& converter,
                            const std::string& tempFolder, int workers,
                            const std::function<bool(int32_t read, int32_t total)>& keepGoing,
                            TitlePlan& plan, std::vector<SkippedPicture>& skipped, KeptPictures* kept = nullptr,
                            uint64_t keepBytes = 0);

// Cuts pictures (full paths, in list order) into titles as the input scan
// does: at most 99 a title, with per-folder titles a new title at every
// folder.
void planTitles(const JobSettings& settings, const std::vector<std::string>& pictures, TitlePlan& plan);

}  // namespace smx
