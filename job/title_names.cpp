#include "job/title_names.h"

#include "image/photo_date.h"
#include "job/menu_build.h"

namespace smx {

using platform::translateWith;

namespace {

// The names of the months for the English forms (the catalog gives the
// order of the fields; the names are the same in every English text).
constexpr const char* kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

struct Day {
  std::string year, month, date, monthName;
};

bool splitDay(int64_t day, Day& out) {
  const int64_t year = day / 10000, month = day / 100 % 100, date = day % 100;
  if (year < 1 || month < 1 || month > 12 || date < 1 || date > 31) return false;
  out = Day{std::to_string(year), std::to_string(month), std::to_string(date),
            kMonthNames[static_cast<std::size_t>(month - 1)]};
  return true;
}

}  // namespace

std::string dayText(int64_t day, const platform::MessageCatalog& messages) {
  Day d;
  if (!splitDay(day, d)) return std::string();
  // The month's name is the fourth argument.
  return translateWith(messages, "%1年%2月%3日", {d.year, d.month, d.date, d.monthName});
}

std::string daySpanText(int64_t first, int64_t last, const platform::MessageCatalog& messages) {
  Day a, b;
  if (!splitDay(first, a) || !splitDay(last, b)) return std::string();
  if (first == last) return dayText(first, messages);
  // The first day is %1..%4, the last %5..%8, as dayText's fields.
  const char* form = a.year != b.year     ? "%1年%2月%3日～%5年%6月%7日"
                     : a.month != b.month ? "%1年%2月%3日～%6月%7日"
                                          : "%1年%2月%3日～%2月%7日";
  return platform::fillArguments(platform::translate(messages, form),
                                 {a.year, a.month, a.date, a.monthName, b.year, b.month, b.date, b.monthName});
}

std::vector<std::string> titleNamesOf(const JobSettings& settings, const TitlePlan& plan,
                                      const std::vector<std::string>& pictures, const SlideList& slides,
                                      bool japanese, const platform::MessageCatalog& messages,
                                      DayOfPicture dayOfPicture) {
  std::vector<std::string> names;
  std::vector<std::string> given;  // the slide list's names of its titles with pictures, in order
  for (const SlideTitle& t : slides.titles) {
    if (!t.pictures.empty()) given.push_back(t.name);
  }
  std::size_t first = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    std::string name = static_cast<std::size_t>(t) < given.size() ? given[static_cast<std::size_t>(t)] : std::string();
    if (name.empty() && settings.titlePerDay && first < pictures.size() && dayOfPicture) {
      name = dayText(dayOfPicture(pictures[first]), messages);
    }
    if (name.empty()) name = titleLabelOf(settings, plan, pictures, japanese, t);
    names.push_back(std::move(name));
    first += plan.titleSizes[t];
  }
  return names;
}

std::string captionOfPicture(const std::string& path, CaptionText text, const platform::MessageCatalog& messages) {
  switch (text) {
    case CaptionText::None: return std::string();
    case CaptionText::Name: {
      std::string name = path.substr(path.rfind('/') + 1);
      const std::size_t dot = name.rfind('.');
      return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    }
    case CaptionText::Description: return photoDescription(path);
    case CaptionText::Date: return dayText(dayOfDateKey(exifDateTaken(path)), messages);
  }
  return std::string();
}

}  // namespace smx
