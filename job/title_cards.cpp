/*
 * Draws a card for each title, saves it as a BMP and rewrites the picture list with each card
 * ahead of its title's pictures. makeTitleCards walks the list and the plan together with one
 * running index, and replaces the list only once the last card is written. The units, captions and
 * plan follow, the plan last, because the other two are regrouped by title sizes that do not count
 * the cards yet. planWithCards and unitsWithCards add cards each time they are applied, so neither
 * may be given a plan that already counts them.
 */
#include "job/title_cards.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "image/photo_date.h"
#include "image/text_render.h"
#include "image/title_card.h"
#include "job/production.h"
#include "job/stage_params.h"
#include "job/title_names.h"
#include "platform/platform.h"

namespace smx {

TitlePlan planWithCards(const JobSettings& settings, const TitlePlan& plan) {
  TitlePlan out = plan;
  if (!settings.titleCards) return out;
  for (int32_t t = 0; t < out.titleCount; ++t) ++out.titleSizes[t];
  return out;
}

std::vector<int32_t> unitsWithCards(const JobSettings& settings, const TitlePlan& plan,
                                    const std::vector<int32_t>& units) {
  if (!settings.titleCards) return units;
  std::vector<int32_t> out;
  std::size_t k = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    out.push_back(kTitleCardUnits);
    // k runs on across titles and does not count cards: sizes 2 and 1 with units {4} give 6, 4, 0,
    // 6, 0.
    for (int32_t c = 0; c < plan.titleSizes[t]; ++c, ++k) out.push_back(k < units.size() ? units[k] : 0);
  }
  return out;
}

std::string picturesDateSpan(const std::vector<std::string>& pictures, const platform::MessageCatalog& messages) {
  int64_t first = 0, last = 0;
  for (const std::string& p : pictures) {
    const int64_t day = dayOfDateKey(exifDateTaken(p));
    if (day == 0) continue;
    // 0 stands for no date yet, so the first dated picture sets first directly; a plain minimum
    // would stay at 0.
    first = first == 0 ? day : std::min(first, day);
    last = std::max(last, day);
  }
  return daySpanText(first, last, messages);
}

namespace {

// One set serves every title in turn, and the destructor closes the font on each way out of
// makeTitleCards.
struct CardBuffers {
  SourceImage picture;  // the title's first picture, fitted into the frame
  SourceImage card;     // the card being drawn
  TextRenderer text;
  ~CardBuffers() { closeTextRenderer(text); }
};

}  // namespace

TitleCardResult makeTitleCards(const TitleCardRequest& request, const std::string& listPath, TitlePlan& plan,
                               std::vector<int32_t>& units, std::vector<std::string>& captions,
                               std::vector<std::string>& cardPaths, std::string& failedPath) {
  const JobSettings& s = request.settings;
  const std::vector<std::string> pictures = readPictureListFile(listPath);
  std::unique_ptr<CardBuffers> b;
  try {
    b = std::make_unique<CardBuffers>();
  } catch (const std::bad_alloc&) {
    return kCardsNoMemory;
  }
  if (openTextRenderer(b->text) != 0) return kCardsNoFont;
  // The first picture as a menu's thumbnail sees it: the whole frame.
  FitParams fit = fitParams(s, request.disc);
  fit.overscanLines = 0;
  fit.overscanPixels = 0;
  int32_t width = 0, height = 0;
  titleCardSize(fit.aspectCode, width, height);

  std::string text;
  std::size_t k = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    const std::size_t n = plan.titleSizes[t];
    if (k + n > pictures.size()) return kCardsWriteFailed;  // the list and the plan disagree
    const std::vector<std::string> own(pictures.begin() + static_cast<std::ptrdiff_t>(k),
                                       pictures.begin() + static_cast<std::ptrdiff_t>(k + n));
    const bool loaded = loadPicture(own.front(), fit, request.converter, request.tempBmpPath, b->picture) == kLoadOk;
    const std::string name = static_cast<std::size_t>(t) < request.names.size() ? request.names[static_cast<std::size_t>(t)]
                                                                                 : std::string();
    const std::string dates = request.messages ? picturesDateSpan(own, *request.messages) : std::string();
    // After a failed load the size goes in as 0 by 0, so that nothing left in the shared buffer is
    // taken for this title's picture.
    drawTitleCard(b->card, b->text, b->picture.picture.get(), loaded ? b->picture.width : 0,
                  loaded ? b->picture.height : 0, width, height, name, dates);
    char file[32];
    std::snprintf(file, sizeof file, "%s%02d.bmp", kTitleCardFilePrefix, t + 1);
    const std::string path = request.cardFolder + file;
    // Recorded before the write, so a card whose write fails is listed too.
    cardPaths.push_back(path);
    if (!writeBmp(path, b->card)) {
      failedPath = path;
      return kCardsWriteFailed;
    }
    text += path + "\n";
    for (const std::string& p : own) text += p + "\n";
    k += n;
  }
  if (!platform::writeFileBytes(listPath, reinterpret_cast<const uint8_t*>(text.data()), text.size())) {
    failedPath = listPath;
    return kCardsWriteFailed;
  }
  // This and planWithCards add entries only when settings.titleCards is set, while the list has
  // its cards by now: the request must have it set for them to agree.
  units = unitsWithCards(s, plan, units);
  if (!captions.empty()) {
    std::vector<std::string> carded;
    std::size_t c = 0;
    for (int32_t t = 0; t < plan.titleCount; ++t) {
      // The card's own caption is empty; sizes 1 and 1 with captions a, b give "", a, "", b.
      carded.emplace_back();
      for (int32_t i = 0; i < plan.titleSizes[t]; ++i, ++c) carded.push_back(c < captions.size() ? captions[c] : "");
    }
    captions = std::move(carded);
  }
  plan = planWithCards(s, plan);
  return kCardsDone;
}

}  // namespace smx
