#include "job/music_plan.h"

#include <cstdio>
#include <map>

#include "audio/music_source.h"
#include "image/tv_system.h"
#include "platform/platform.h"

namespace smx {

namespace {

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The folder of each title's first picture, from the picture list.
bool titleFolders(const TitlePlan& plan, const std::string& pictureListPath, std::vector<std::string>& folders) {
  std::FILE* f = std::fopen(pictureListPath.c_str(), "r");
  if (!f) return false;
  std::string line;
  int32_t lineIndex = 0;
  int32_t nextStart = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    while (lineIndex <= nextStart) {
      if (!platform::readTextLine(f, line)) {
        std::fclose(f);
        return false;
      }
      ++lineIndex;
    }
    folders.push_back(folderOf(line));
    nextStart += plan.titleSizes[t];
  }
  std::fclose(f);
  return true;
}

}  // namespace

int32_t planMusic(const std::vector<std::string>& musicPaths, bool perFolder, const std::string& inputFolder,
                  const TitlePlan& plan, const std::string& pictureListPath, MusicPlan& out,
                  std::string& failedPath) {
  out.titles.assign(static_cast<std::size_t>(plan.titleCount), TitleMusic{});
  std::vector<std::string> given;
  if (int32_t r = collectMusicFiles(musicPaths, given, failedPath); r != kMusicOk) return r;

  // Each file is decoded once however many titles play it.
  std::map<std::string, int64_t> checked;
  auto check = [&](const std::vector<std::string>& files, int64_t& frames) {
    frames = 0;
    for (const std::string& file : files) {
      auto it = checked.find(file);
      if (it == checked.end()) {
        int64_t n = 0;
        if (int32_t r = probeMusicFile(file, n); r != kMusicOk) {
          failedPath = file;
          return r;
        }
        it = checked.emplace(file, n).first;
      }
      frames += it->second;
    }
    return static_cast<int32_t>(kMusicOk);
  };
  int64_t givenFrames = 0;
  if (int32_t r = check(given, givenFrames); r != kMusicOk) return r;

  std::vector<std::string> folders;
  if (perFolder && !titleFolders(plan, pictureListPath, folders)) folders.clear();
  std::map<std::string, std::vector<std::string>> folderMusic;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    TitleMusic& m = out.titles[static_cast<std::size_t>(t)];
    m.files = given;
    m.frames = givenFrames;
    if (static_cast<std::size_t>(t) >= folders.size() || folders[t] == inputFolder) continue;
    auto it = folderMusic.find(folders[t]);
    if (it == folderMusic.end()) {
      std::vector<std::string> own;
      listFolderMusic(folders[t], own);
      it = folderMusic.emplace(folders[t], std::move(own)).first;
    }
    if (it->second.empty()) continue;
    if (int32_t r = check(it->second, m.frames); r != kMusicOk) return r;
    m.files = it->second;
  }
  return kMusicOk;
}

int64_t titleAudioFrames(const TitlePlan& plan, int32_t t, int32_t displayUnits, int32_t tvSystem) {
  const int64_t vobus = static_cast<int64_t>(plan.titleSizes[t]) * displayUnits;
  return audioFramesOfTicks(vobuStartTicks(tvSystemOf(tvSystem), vobus));
}

int32_t fitDisplayUnits(const MusicPlan& music, const TitlePlan& plan) {
  int64_t frames = 0;
  int64_t pictures = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    pictures += plan.titleSizes[t];
    if (static_cast<std::size_t>(t) < music.titles.size()) frames += music.titles[t].frames;
  }
  if (frames <= 0 || pictures <= 0) return 0;
  // Half seconds per picture, 2 * frames / (48000 * pictures), rounded to
  // the nearest: (4 * frames + 48000 * pictures) / (96000 * pictures).
  const int64_t perHalf = static_cast<int64_t>(kAudioSampleRate) * pictures;
  int64_t units = (4 * frames + perHalf) / (2 * perHalf);
  if (units < 1) units = 1;
  if (units > 120) units = 120;
  return static_cast<int32_t>(units);
}

}  // namespace smx
