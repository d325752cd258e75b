// The slide-list reader on arbitrary text: it never reads out of bounds, a
// list it reads has titles of 1 to 99 pictures with times in range and
// captions of at most two lines, and the text the writer makes of it reads
// back as the same list.
#include <cstdlib>
#include <string>
#include <string_view>

#include "job/slide_list.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool sameList(const smx::SlideList& a, const smx::SlideList& b) {
  if (a.titles.size() != b.titles.size()) return false;
  for (std::size_t t = 0; t < a.titles.size(); ++t) {
    const smx::SlideTitle& x = a.titles[t];
    const smx::SlideTitle& y = b.titles[t];
    if (x.name != y.name || x.pictures.size() != y.pictures.size()) return false;
    for (std::size_t i = 0; i < x.pictures.size(); ++i) {
      const smx::SlidePicture& p = x.pictures[i];
      const smx::SlidePicture& q = y.pictures[i];
      if (p.fullPath != q.fullPath || p.units != q.units || p.caption != q.caption || p.transition != q.transition) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  smx::SlideList list;
  smx::SlideListProblem problem;
  if (!smx::parseSlideList(text, "/lists/show.txt", list, problem)) {
    check(problem.error != smx::SlideListError::None && problem.file == "/lists/show.txt");
    return 0;
  }
  check(!list.titles.empty() && list.titles.size() <= 99);
  for (const smx::SlideTitle& t : list.titles) {
    check(!t.pictures.empty() && t.pictures.size() <= 99);
    for (const smx::SlidePicture& p : t.pictures) {
      check(!p.fullPath.empty() && p.fullPath[0] == '/');
      check(p.units >= 0 && p.units <= 120);
      std::size_t breaks = 0;
      for (const char c : p.caption) breaks += c == '\n';
      check(breaks <= 1);
    }
  }
  smx::SlideList back;
  check(smx::parseSlideList(smx::slideListText(list), "/lists/show.txt", back, problem));
  check(sameList(list, back));
  return 0;
}
