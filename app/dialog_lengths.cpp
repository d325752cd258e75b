/*
 * Measures music and show independently, so that unreadable music still leaves a show length and a
 * missing picture folder still leaves the music's. The show's length is the picture count times
 * one display time, which fitting to the music may replace.
 */
#include "app/dialog_lengths.h"

#include <cstdio>

#include "app/picture_list.h"
#include "audio/music_source.h"
#include "job/music_plan.h"

namespace smx::app {

ShowLengths measureShow(const JobSettings& settings, const std::string& workFolder, bool japanese) {
  ShowLengths lengths;
  lengths.hasMusic = !settings.musicPaths.empty();
  if (lengths.hasMusic) {
    std::vector<std::string> files;
    std::string failed;
    lengths.musicResult = collectMusicFiles(settings.musicPaths, files, failed);
    if (lengths.musicResult == kMusicOk) lengths.musicResult = checkMusicFiles(files, lengths.musicFrames, failed);
  }
  // This return and the next leave showUnits at -1 but keep the music result found above.
  if (settings.inputFolder.empty()) return lengths;
  const PictureListing listing = listPictures(settings, workFolder, japanese);
  if (listing.result <= 0 || listing.pictures.empty()) return lengths;
  const auto pictures = static_cast<int64_t>(listing.pictures.size());
  int32_t units = settings.displayUnits;
  if (settings.fitToMusic && lengths.hasMusic && lengths.musicResult == kMusicOk) {
    // The music given plays under every title: the run's own fitting.
    TitlePlan plan;
    for (const ListedPicture& p : listing.pictures) {
      // Title numbers count from 0, so a picture in title 2 means at least 3 titles.
      if (p.title >= plan.titleCount) plan.titleCount = p.title + 1;
      ++plan.titleSizes[p.title];
    }
    MusicPlan music;
    music.given.frames = lengths.musicFrames;
    music.titles.assign(static_cast<std::size_t>(plan.titleCount), music.given);
    // A result of 0 or less keeps the display time from the settings.
    if (const int32_t fitted = fitDisplayUnits(music, plan); fitted > 0) units = fitted;
  }
  lengths.showUnits = pictures * units;
  return lengths;
}

std::string lengthText(int64_t milliseconds) {
  // 3001 ms become 4000 / 1000 = 4 s, while 0 stays 0.
  const int64_t seconds = (milliseconds + 999) / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  }
  return text;
}

}  // namespace smx::app
