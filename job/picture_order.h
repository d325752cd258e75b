// The pictures of a scan by the date they were taken, and titles by day.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "job/input_list.h"
#include "job/job_settings.h"

namespace smx {

// The date key (YYYYMMDDhhmmss) a picture sorts by: its EXIF
// DateTimeOriginal, else its file's modification time; 0 when neither.
int64_t pictureDateKey(const std::string& path);

using DateOf = std::function<int64_t(const std::string&)>;

// Orders the picture list that the scan wrote (listPath, fullPaths in name
// order) by the settings' sort and cuts the titles anew:
// - sort date: by the date of each picture (dateOf), ties and pictures
//   without a date in the scan's name order; within each folder with a
//   title per sub-folder, over all pictures otherwise;
// - titlePerDay: a new title at every new day (dates of the same day stay
//   together), each cut at 99 pictures; pictures without a date make their
//   own last title.
// Nothing changes for the sort by name without titlePerDay. Returns the
// number of pictures, or kListPictureListFailed / kListTooManyTitles.
int32_t orderPictureList(const JobSettings& settings, const std::string& listPath, TitlePlan& plan,
                         const DateOf& dateOf = pictureDateKey);

}  // namespace smx
