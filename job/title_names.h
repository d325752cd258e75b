// What the titles are called -- on the menus' labels and on the title
// cards --, dates written the way the message language writes them, and the
// captions the settings give the pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/input_list.h"
#include "job/job_settings.h"
#include "job/slide_list.h"
#include "platform/messages.h"

namespace smx {

// A day (YYYYMMDD) in the messages' language: "2025年8月3日", "3 August 2025".
// "" for no day (0, or a month or day out of range).
std::string dayText(int64_t day, const platform::MessageCatalog& messages);

// The caption the settings give a picture that has none of its own (from
// a slide list): its file name without the extension, the day it was
// taken (as dayText writes it; "" without a date), its description, or "".
std::string captionOfPicture(const std::string& path, CaptionText text, const platform::MessageCatalog& messages);

// The days from first to last (YYYYMMDD, first <= last) as one span:
//   one day        2025年8月3日                  3 August 2025
//   one month      2025年8月3日～8月5日          3–5 August 2025
//   one year       2025年7月30日～8月2日         30 July – 2 August 2025
//   across years   2024年12月30日～2025年1月2日  30 December 2024 – 2 January 2025
// "" when either is no day.
std::string daySpanText(int64_t first, int64_t last, const platform::MessageCatalog& messages);

// The day a title of a title per day is named by: the day of its first
// picture's date key; 0 for the title of the pictures without a date.
using DayOfPicture = int64_t (*)(const std::string& path);

// Each title's name, in the order of the plan:
// - the slide list's "# title:" name, where it gives one;
// - with a title per day, the day its pictures were taken (dayOfPicture of
//   its first picture);
// - with a title per sub-folder, the sub-folder's name;
// - else "タイトル N" / "Title N" (japanese: the menus' language).
// pictures: the list's pictures in order, as plan cuts them.
std::vector<std::string> titleNamesOf(const JobSettings& settings, const TitlePlan& plan,
                                      const std::vector<std::string>& pictures, const SlideList& slides,
                                      bool japanese, const platform::MessageCatalog& messages,
                                      DayOfPicture dayOfPicture);

}  // namespace smx
