// The picture list window's document: a slide list edited in place. The
// pictures are numbered in play order across the titles; a spot is a place
// between pictures of one title. A title left without pictures goes.
#pragma once

#include <string>
#include <vector>

#include "job/slide_list.h"

namespace smx::app {

struct SlideSpot {
  int title = 0;  // from 0
  int index = 0;  // before picture `index` of the title (its size: at its end)
};

int slideCount(const SlideList& list);
// Picture k (in play order) and its title.
const SlidePicture& slideAt(const SlideList& list, int k);
SlidePicture& slideAt(SlideList& list, int k);
int titleOfSlide(const SlideList& list, int k);
// The play-order number of the first picture of a title.
int firstSlideOf(const SlideList& list, int title);

// Moves the pictures picks (play-order numbers, any order) to the spot (of
// the list before the move), in play order. Returns their numbers after it.
std::vector<int> moveSlides(SlideList& list, std::vector<int> picks, SlideSpot to);
// Puts pictures in at the spot (a list without titles gets one). Returns
// their numbers.
std::vector<int> insertSlides(SlideList& list, const std::vector<SlidePicture>& pictures, SlideSpot to);
// Takes the pictures picks out of the show (never their files).
void removeSlides(SlideList& list, const std::vector<int>& picks);

// The list as the run would read it from a file in `folder` (ending with
// '/'): each picture under that folder named relative to it, the others by
// their full path.
SlideList slidesRelativeTo(SlideList list, const std::string& folder);

}  // namespace smx::app
