/*
 * Finds, moves, inserts and removes pictures by a number counted from 0 through all titles. A
 * number is resolved by walking the titles and taking off their sizes, so it holds only until the
 * next edit; moving and inserting return the new ones. Moving and removing flag the picked
 * pictures, rebuild each title from the rest and drop emptied titles last, which can renumber
 * titles too.
 */
#include "app/slide_edit.h"

#include <algorithm>

namespace smx::app {

int slideCount(const SlideList& list) {
  int n = 0;
  for (const SlideTitle& t : list.titles) n += static_cast<int>(t.pictures.size());
  return n;
}

namespace {
// One body for the const and the mutable slideAt. With titles of 3 and 2 pictures, k = 4 becomes 1
// in the second title. k must not be negative, as it is cast to an unsigned index.
template <typename List>
auto& slideIn(List& list, int k) {
  for (auto& t : list.titles) {
    if (k < static_cast<int>(t.pictures.size())) return t.pictures[static_cast<std::size_t>(k)];
    k -= static_cast<int>(t.pictures.size());
  }
  return list.titles.back().pictures.back();  // callers stay inside the list
}

void dropEmptyTitles(SlideList& list) {
  std::erase_if(list.titles, [](const SlideTitle& t) { return t.pictures.empty(); });
}
}  // namespace

const SlidePicture& slideAt(const SlideList& list, int k) { return slideIn(list, k); }
SlidePicture& slideAt(SlideList& list, int k) { return slideIn(list, k); }

// With titles of 3 and 2 pictures, k = 3 drops to 0, then to -2, giving title 1. A number past the
// end gives the last title, an empty list -1.
int titleOfSlide(const SlideList& list, int k) {
  for (std::size_t t = 0; t < list.titles.size(); ++t) {
    k -= static_cast<int>(list.titles[t].pictures.size());
    if (k < 0) return static_cast<int>(t);
  }
  return static_cast<int>(list.titles.size()) - 1;
}

// A title past the end gives the picture count, a negative one 0.
int firstSlideOf(const SlideList& list, int title) {
  int k = 0;
  for (int t = 0; t < title && t < static_cast<int>(list.titles.size()); ++t) {
    k += static_cast<int>(list.titles[static_cast<std::size_t>(t)].pictures.size());
  }
  return k;
}

// Example: A B C | D E with picks 0 and 3 and the spot at the end of title 1 becomes B C | E A D,
// and 3 and 4 are returned.
std::vector<int> moveSlides(SlideList& list, std::vector<int> picks, SlideSpot to) {
  const int count = slideCount(list);
  std::sort(picks.begin(), picks.end());
  // unique only drops neighbours, so it needs the sort; a repeated pick would otherwise be copied
  // in twice.
  picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
  std::erase_if(picks, [count](int k) { return k < 0 || k >= count; });
  if (picks.empty() || list.titles.empty()) return {};
  // Clamped only after the check for no titles, since std::clamp needs an upper bound not below
  // the lower.
  to.title = std::clamp(to.title, 0, static_cast<int>(list.titles.size()) - 1);
  to.index = std::clamp(to.index, 0, static_cast<int>(list.titles[static_cast<std::size_t>(to.title)].pictures.size()));
  std::vector<SlidePicture> moved;
  for (int k : picks) moved.push_back(slideAt(list, k));
  // Every picture but the moved ones, those put in where the spot was.
  std::vector<bool> picked(static_cast<std::size_t>(count), false);
  for (int k : picks) picked[static_cast<std::size_t>(k)] = true;
  int k = 0, firstMoved = 0;
  for (std::size_t t = 0; t < list.titles.size(); ++t) {
    std::vector<SlidePicture> kept;
    const std::vector<SlidePicture>& old = list.titles[t].pictures;
    // Runs one step past the last picture so that a spot at the title's end, or in an empty title,
    // is met too.
    for (std::size_t i = 0; i <= old.size(); ++i) {
      if (static_cast<int>(t) == to.title && static_cast<int>(i) == to.index) {
        // kept holds only unmoved pictures here, so picks that stood before the spot do not count.
        firstMoved += static_cast<int>(kept.size());
        kept.insert(kept.end(), moved.begin(), moved.end());
      }
      if (i == old.size()) break;
      if (!picked[static_cast<std::size_t>(k++)]) kept.push_back(old[i]);
    }
    if (static_cast<int>(t) < to.title) firstMoved += static_cast<int>(kept.size());
    // old refers to this same vector, so it is replaced only once it has been read through.
    list.titles[t].pictures = std::move(kept);
  }
  // Titles before the spot's that were emptied take no numbers.
  dropEmptyTitles(list);
  std::vector<int> after;
  for (std::size_t i = 0; i < moved.size(); ++i) after.push_back(firstMoved + static_cast<int>(i));
  return after;
}

std::vector<int> insertSlides(SlideList& list, const std::vector<SlidePicture>& pictures, SlideSpot to) {
  if (pictures.empty()) return {};
  if (list.titles.empty()) list.titles.emplace_back();
  to.title = std::clamp(to.title, 0, static_cast<int>(list.titles.size()) - 1);
  std::vector<SlidePicture>& title = list.titles[static_cast<std::size_t>(to.title)].pictures;
  to.index = std::clamp(to.index, 0, static_cast<int>(title.size()));
  // pictures must not be this title's own vector: a range insert cannot take elements of its
  // target.
  title.insert(title.begin() + to.index, pictures.begin(), pictures.end());
  std::vector<int> numbers;
  const int first = firstSlideOf(list, to.title) + to.index;
  for (std::size_t i = 0; i < pictures.size(); ++i) numbers.push_back(first + static_cast<int>(i));
  return numbers;
}

void removeSlides(SlideList& list, const std::vector<int>& picks) {
  std::vector<bool> picked(static_cast<std::size_t>(slideCount(list)), false);
  for (int k : picks) {
    if (k >= 0 && k < static_cast<int>(picked.size())) picked[static_cast<std::size_t>(k)] = true;
  }
  int k = 0;
  for (SlideTitle& t : list.titles) {
    std::vector<SlidePicture> kept;
    for (SlidePicture& p : t.pictures) {
      // k advances for kept and removed pictures alike, staying in step with the old numbering.
      if (!picked[static_cast<std::size_t>(k++)]) kept.push_back(std::move(p));
    }
    t.pictures = std::move(kept);
  }
  dropEmptyTitles(list);
}

SlideList slidesRelativeTo(SlideList list, const std::string& folder) {
  for (SlideTitle& t : list.titles) {
    for (SlidePicture& p : t.pictures) {
      // The folder needs its final slash: "/a/b" would also match "/a/bc.jpg". The size test keeps
      // a relative name from being empty.
      const bool inside = !folder.empty() && p.fullPath.size() > folder.size() && p.fullPath.compare(0, folder.size(), folder) == 0;
      p.path = inside ? p.fullPath.substr(folder.size()) : p.fullPath;
    }
  }
  return list;
}

}  // namespace smx::app
