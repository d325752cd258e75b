/*
 * Sorts the picture list by date where the settings ask for it, and cuts the titles to match. The
 * list is split into groups by folder, or taken as one, and each group is sorted and cut in place,
 * by day if wanted. Title sizes refer to positions in the list, so the sorted list must be written
 * back for the plan to fit it.
 */
#include "job/picture_order.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "image/photo_date.h"
#include "platform/platform.h"

namespace smx {

int64_t pictureDateKey(const std::string& path) {
  const int64_t taken = exifDateTaken(path);
  return taken != 0 ? taken : platform::fileModifiedDateKey(path);
}

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

struct Listed {
  std::string path;
  int64_t date = 0;
};

// Cuts count pictures into titles of at most perTitle; false past 99 titles.
bool addTitles(TitlePlan& plan, int count, int perTitle) {
  // Called once per group or day, it adds to the titles already in plan, so the limit covers them
  // all together.
  while (count > 0) {
    if (plan.titleCount >= kMaxTitles) return false;
    const int n = std::min(count, perTitle);
    plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(n);
    count -= n;
  }
  return true;
}

}  // namespace

int32_t orderPictureList(const JobSettings& s, const std::string& listPath, TitlePlan& plan, const DateOf& dateOf) {
  const bool byDate = s.sort == PictureOrder::Date || s.titlePerDay;
  std::vector<Listed> pictures;
  {
    // The inner scope ends this handle before the same path is written again below.
    const platform::File f(listPath, "r");
    if (!f) return kListPictureListFailed;
    std::string line;
    while (platform::readTextLine(f.get(), line)) pictures.push_back({line, 0});
  }
  // Without dates to sort by, the list and the plan are left as they came.
  if (!byDate) return static_cast<int32_t>(pictures.size());
  for (Listed& p : pictures) p.date = dateOf(p.path);

  // The groups sorted on their own: each folder's run of pictures with a
  // title per sub-folder, else the whole list.
  const bool perFolder = titlePerFolder(s);
  // Holds the start of each group and, last, the end of the list: folders a, a, b give 0, 2, 3.
  std::vector<std::size_t> groupStarts{0};
  for (std::size_t i = 1; perFolder && i < pictures.size(); ++i) {
    if (folderOf(pictures[i].path) != folderOf(pictures[i - 1].path)) groupStarts.push_back(i);
  }
  groupStarts.push_back(pictures.size());

  plan = TitlePlan{};
  for (std::size_t g = 0; g + 1 < groupStarts.size(); ++g) {
    const auto first = pictures.begin() + static_cast<std::ptrdiff_t>(groupStarts[g]);
    const auto last = pictures.begin() + static_cast<std::ptrdiff_t>(groupStarts[g + 1]);
    // A picture without a date goes after those with one; the sort is
    // stable, so ties keep the scan's name order.
    std::stable_sort(first, last, [](const Listed& a, const Listed& b) {
      if ((a.date == 0) != (b.date == 0)) return b.date == 0;
      return a.date < b.date;
    });
    if (!s.titlePerDay) {
      if (!addTitles(plan, static_cast<int>(last - first), picturesPerTitle(s))) return kListTooManyTitles;
      continue;
    }
    // Sorting has put equal days side by side. With a limit of 99, days of 120 and 5 pictures give
    // titles of 99, 21 and 5, as a new day does not fill up the title before it.
    for (auto day = first; day != last;) {
      auto end = day;
      while (end != last && dayOfDateKey(end->date) == dayOfDateKey(day->date)) ++end;
      if (!addTitles(plan, static_cast<int>(end - day), picturesPerTitle(s))) return kListTooManyTitles;
      day = end;
    }
  }

  // Reached only when all titles fit, so too many titles leave the list file unchanged.
  std::string text;
  for (const Listed& p : pictures) text += p.path + "\n";
  if (!platform::writeFileBytes(listPath, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
    return kListPictureListFailed;
  }
  return static_cast<int32_t>(pictures.size());
}

}  // namespace smx
