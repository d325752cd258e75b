// Title cards: each title opens with a picture of its own -- its name and
// the span of its photos' dates over its first picture blurred and
// darkened -- shown for three seconds as the title's first chapter.
//
// The cards are made once the pictures of every title are final (after
// the pictures that cannot be read are left out) and go into the picture
// list as BMP files in the program's own folder, each before its title's
// pictures: from there on the disc treats a card as a picture of the list
// (its cell, its chapter, its chapter menu button, a transition into the
// title's first picture). Before then the display times fitted to music
// and the size estimate count each card already (planWithCards).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "job/disc_profile.h"
#include "job/input_list.h"
#include "job/job_settings.h"
#include "platform/messages.h"

namespace smx {

constexpr int32_t kTitleCardUnits = 6;  // three seconds
constexpr const char* kTitleCardFilePrefix = "CARD_";

// The plan as the disc holds it: with title cards each title has one
// picture more, its card, first. Without them the plan itself.
TitlePlan planWithCards(const JobSettings& settings, const TitlePlan& plan);
// Display times in half seconds in list order (0: the job's; a list shorter
// than the plan's pictures is read as 0s) as the disc holds them: with
// title cards kTitleCardUnits before each title's pictures.
std::vector<int32_t> unitsWithCards(const JobSettings& settings, const TitlePlan& plan,
                                    const std::vector<int32_t>& units);

// The span of days of the pictures' dates taken, in the messages' language
// ("" when none of them has a date).
std::string picturesDateSpan(const std::vector<std::string>& pictures, const platform::MessageCatalog& messages);

enum TitleCardResult : int32_t {
  kCardsDone = 0,
  kCardsNoFont = 1,       // fontconfig found no font FreeType can open
  kCardsNoMemory = 2,     // the pictures' buffers could not be had
  kCardsWriteFailed = 3,  // a card or the list could not be written (failedPath)
};

struct TitleCardRequest {
  JobSettings settings;
  DiscProfile disc;
  JpegConverter converter;
  std::string tempBmpPath;  // the converter's temporary BMP
  std::string cardFolder;   // where the cards go, ending with '/'
  std::vector<std::string> names;  // each title's name
  const platform::MessageCatalog* messages = nullptr;
};

// Makes a card for every title of plan over the pictures of listPath and
// puts each into the list before its title's pictures; plan, units and
// captions (in list order; empty ones stay empty) get the cards' entries
// too. cardPaths: the card files written, also on failure. A title's first
// picture that cannot be read gives a card on plain dark blue (the run
// reports that picture when it comes to it). Returns a TitleCardResult.
TitleCardResult makeTitleCards(const TitleCardRequest& request, const std::string& listPath, TitlePlan& plan,
                               std::vector<int32_t>& units, std::vector<std::string>& captions,
                               std::vector<std::string>& cardPaths, std::string& failedPath);

}  // namespace smx
