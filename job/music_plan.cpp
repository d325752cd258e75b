/*
 * Gathers the given music files, measures them by decoding, and settles which files each title
 * plays. planMusic stores the given music and the folders' own, and assignTitles then copies one
 * of these to each title; the copies carry the frame counts, so checking comes first. After the
 * titles are cut anew, retitleMusic repeats only the assignment. The fitting functions turn those
 * frame counts into display times in half seconds.
 */
#include "job/music_plan.h"

#include <cstdio>
#include <map>

#include "audio/music_source.h"
#include "platform/platform.h"

namespace smx {

namespace {

// The slash stays on, so a/b/c.jpg gives a/b/ and a folder gives itself. musicOfTitle relies on
// that when assignTitles hands it a folder instead of a picture.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder of every picture of the list, and of each title's first.
bool pictureFolders(const TitlePlan& plan, const std::string& pictureListPath, std::vector<std::string>& all,
                    std::vector<std::string>& titleStarts) {
  const platform::File f(pictureListPath, "r");
  if (!f) return false;
  std::vector<std::string> lines;
  std::string line;
  while (platform::readTextLine(f.get(), line)) lines.push_back(folderOf(line));
  std::size_t start = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    if (start >= lines.size()) return false;
    titleStarts.push_back(lines[start]);
    start += plan.titleSizes[t];
  }
  for (const std::string& folder : lines) {
    if (all.empty() || all.back() != folder) all.push_back(folder);
  }
  return true;
}

// What each title of plan plays, from its first picture (titleStarts; the
// music given where that is not known).
void assignTitles(MusicPlan& music, const TitlePlan& plan, const std::vector<std::string>& titleStarts) {
  music.titles.clear();
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    const std::size_t i = static_cast<std::size_t>(t);
    music.titles.push_back(i < titleStarts.size() ? musicOfTitle(music, titleStarts[i]) : music.given);
  }
}

}  // namespace

int32_t planMusic(const std::vector<std::string>& musicPaths, bool perFolder, const std::string& inputFolder,
                  const TitlePlan& plan, const std::string& pictureListPath, MusicPlan& out,
                  std::string& failedPath) {
  out = MusicPlan{};
  if (int32_t r = collectMusicFiles(musicPaths, out.given.files, failedPath); r != kMusicOk) return r;

  // Each file is decoded once however many titles play it.
  std::map<std::string, int64_t> checked;
  // A file listed twice counts twice in the length but is decoded once, as checked supplies its
  // frames the second time.
  auto check = [&](TitleMusic& m) {
    m.frames = 0;
    for (const std::string& file : m.files) {
      auto it = checked.find(file);
      if (it == checked.end()) {
        int64_t n = 0;
        if (int32_t r = probeMusicFile(file, n); r != kMusicOk) {
          failedPath = file;
          return r;
        }
        it = checked.emplace(file, n).first;
      }
      m.frames += it->second;
    }
    return static_cast<int32_t>(kMusicOk);
  };
  if (int32_t r = check(out.given); r != kMusicOk) return r;

  std::vector<std::string> folders, titleStarts;
  if (perFolder && pictureFolders(plan, pictureListPath, folders, titleStarts)) {
    for (const std::string& folder : folders) {
      if (folder == inputFolder || out.folders.count(folder) != 0) continue;
      TitleMusic own;
      listFolderMusic(folder, own.files);
      // A folder without audio gets no entry, which is what makes musicOfTitle fall back to the
      // given music.
      if (own.files.empty()) continue;
      if (int32_t r = check(own); r != kMusicOk) return r;
      out.folders.emplace(folder, std::move(own));
    }
  }
  assignTitles(out, plan, titleStarts);
  return kMusicOk;
}

void retitleMusic(MusicPlan& music, bool perFolder, const TitlePlan& plan, const std::string& pictureListPath) {
  std::vector<std::string> folders, titleStarts;
  // If the list cannot be opened, titleStarts stays empty and the titles get the given music.
  if (perFolder) pictureFolders(plan, pictureListPath, folders, titleStarts);
  assignTitles(music, plan, titleStarts);
}

const TitleMusic& musicOfTitle(const MusicPlan& music, const std::string& firstPicture) {
  const auto it = music.folders.find(folderOf(firstPicture));
  return it == music.folders.end() ? music.given : it->second;
}

int64_t titleAudioFrames(const TitlePlan& plan, int32_t t, int32_t displayUnits, const TvSystem& tv) {
  return audioFramesOfVobus(static_cast<int64_t>(plan.titleSizes[t]) * displayUnits, tv);
}

int64_t audioFramesOfVobus(int64_t vobus, const TvSystem& tv) {
  // VOBUs count from 0, so the start of VOBU number vobus is the end of a title that long.
  return audioFramesOfTicks(vobuStartTicks(tv, vobus));
}

namespace {
// Half seconds per picture, 2 * frames / (48000 * pictures), rounded to the
// nearest: (4 * frames + 48000 * pictures) / (96000 * pictures), within
// 1..120.
int32_t unitsOverPictures(int64_t frames, int64_t pictures) {
  const int64_t perHalf = static_cast<int64_t>(kAudioSampleRate) * pictures;
  // Adding half the divisor rounds halves up: ten seconds over 3 pictures is (1920000 + 144000) /
  // 288000, so 7 for an exact 6.67. pictures must be above 0, which both callers ensure.
  int64_t units = (4 * frames + perHalf) / (2 * perHalf);
  if (units < 1) units = 1;
  if (units > 120) units = 120;
  return static_cast<int32_t>(units);
}
}  // namespace

std::vector<int32_t> fitTitleUnits(const MusicPlan& music, const TitlePlan& plan,
                                   const std::vector<int32_t>& pictureUnits) {
  std::vector<int32_t> fitted;
  std::size_t k = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    int64_t own = 0;   // half seconds of the pictures with their own time
    int64_t free = 0;  // pictures without
    for (int32_t c = 0; c < plan.titleSizes[t]; ++c, ++k) {
      const int32_t u = k < pictureUnits.size() ? pictureUnits[k] : 0;
      if (u > 0) own += u;
      else ++free;
    }
    const int64_t frames =
        static_cast<std::size_t>(t) < music.titles.size() ? music.titles[static_cast<std::size_t>(t)].frames : 0;
    // A half second is 24000 frames.
    const int64_t left = frames - own * (kAudioSampleRate / 2);
    // Thirty seconds of music and 4 pictures, one with its own 10 units, leave 1440000 - 240000 =
    // 1200000 frames for 3 pictures, which gives 17 units. Music already used up counts as 0 left
    // and gives the minimum of 1, while 0 means there is nothing to fit.
    fitted.push_back(frames <= 0 || free == 0 ? 0 : unitsOverPictures(left < 0 ? 0 : left, free));
  }
  return fitted;
}

int32_t fitDisplayUnits(const MusicPlan& music, const TitlePlan& plan) {
  int64_t frames = 0;
  int64_t pictures = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    pictures += plan.titleSizes[t];
    // The pictures of a silent title still count: 60 seconds of music over 10 pictures and a
    // silent title of 10 more give 6 units, not 12.
    if (static_cast<std::size_t>(t) < music.titles.size()) frames += music.titles[t].frames;
  }
  if (frames <= 0 || pictures <= 0) return 0;
  return unitsOverPictures(frames, pictures);
}

}  // namespace smx
