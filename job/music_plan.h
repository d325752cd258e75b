// Which music each title plays, checked before a run changes anything, and
// the display time that makes the pictures last as long as the music.
//
// The music given (files and folders, in order) plays under every title,
// starting afresh at each. With a title per sub-folder, a title whose
// pictures come from a sub-folder holding audio files plays those instead.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "job/input_list.h"
#include "platform/tv_system.h"

namespace smx {

struct TitleMusic {
  std::vector<std::string> files;  // in order; empty: the title is silent
  int64_t frames = 0;              // their length in 48 kHz sample frames
};

struct MusicPlan {
  TitleMusic given;  // the music given, under every title without its own
  // With a title per sub-folder: each sub-folder that holds audio files,
  // ending with '/', and its music.
  std::map<std::string, TitleMusic> folders;
  std::vector<TitleMusic> titles;  // what each title of the plan plays
};

// Fills out for the titles of plan. musicPaths: the given files and folders;
// perFolder: a title per sub-folder; inputFolder: normalised, ending with
// '/'; pictureListPath: the picture list the scan wrote (it tells each
// picture's folder). Every file is decoded once to check it
// (probeMusicFile). Returns a MusicResult; failedPath names the path that
// failed.
int32_t planMusic(const std::vector<std::string>& musicPaths, bool perFolder, const std::string& inputFolder,
                  const TitlePlan& plan, const std::string& pictureListPath, MusicPlan& out,
                  std::string& failedPath);

// The titles of out again after the plan changed (pictures left out): the
// music found stays, each title of plan gets its own.
void retitleMusic(MusicPlan& music, bool perFolder, const TitlePlan& plan, const std::string& pictureListPath);

// The music of the title whose first picture is firstPicture (a picture
// list line): its sub-folder's own music, else the music given. By folder,
// not by title number, so it holds however the titles are cut.
const TitleMusic& musicOfTitle(const MusicPlan& music, const std::string& firstPicture);

// The length of title t in 48 kHz sample frames: its pictures' VOBUs on the
// clock of the TV system (NTSC VOBUs of 0.5005 s, PAL pairs of 1 s).
int64_t titleAudioFrames(const TitlePlan& plan, int32_t t, int32_t displayUnits, const TvSystem& tv);

// The display time in half seconds that fits the pictures to the music: the
// music of every title over all pictures, rounded to the nearest half
// second (halves up), within 1..120. 0 when there is no music or no picture.
int32_t fitDisplayUnits(const MusicPlan& music, const TitlePlan& plan);

// The length in 48 kHz sample frames of a title of this many VOBUs.
int64_t audioFramesOfVobus(int64_t vobus, const TvSystem& tv);

// Each title fitted to its own music: the display time in half seconds of
// the title's pictures that have none of their own (pictureUnits 0, in list
// order over the titles), so that the title lasts as long as its music --
// what is left of the music after the pictures with their own times, over
// the others, rounded to the nearest half second (halves up), within
// 1..120. 0 for a title without music or without such a picture.
std::vector<int32_t> fitTitleUnits(const MusicPlan& music, const TitlePlan& plan,
                                   const std::vector<int32_t>& pictureUnits);

}  // namespace smx
