// The one settings record of a conversion and its operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/tv_system.h"
#include "platform/text_rules.h"

namespace smx {

struct JobSettings {
  int32_t subFolders = 0;             // 1: direct sub-folders are scanned too
  int32_t titlePerSubFolder = 0;      // 1 (with subFolders): a title per folder
  int32_t quality = 2;                // 2 high, 1 middle, 0 low
  int32_t tendency = 2;               // 2 sharp, 1 middle, 0 soft
  int32_t aspectCode = 2;             // aspect_ratio_information: 2 = 4:3, 3 = 16:9
  int32_t displayUnits = 4;           // half seconds per picture, 1..120
  int32_t overscanLines = 20;         // free lines at the top and at the bottom
  int32_t overscanPixels = 30;        // free pixels left and right: (3 * lines) / 2
  int32_t strictMacroblockLimit = 0;  // 1: a macroblock over 4608 bits forces a retry
  int32_t endless = 0;                // 1: playback starts again after the last title
  int32_t brightness = 0;             // -32..+32
  int32_t contrast = 0;               // -32..+32
  int32_t saturation = 0;             // -32..+32
  std::string inputFolder;            // normalised: a full path ending with '/'
  std::string inputFolderText;        // as typed
  std::string outputFolder;           // normalised
  std::string outputFolderText;       // as typed

  // Settings beyond the 1119-byte settings file, kept in stillmux.ini. Each
  // is off by default, and a job that leaves them off gives the same disc.
  int32_t playerSafe = 0;             // 1: every region, studio range, progressive, silent audio
  int32_t tvSystem = 0;               // 0 NTSC (720 x 480, 29.97 Hz), 1 PAL (720 x 576, 25 Hz)
  std::vector<std::string> musicPaths;  // background music: files or folders, in order
  int32_t musicLoop = 0;              // 1: music shorter than a title starts again
  int32_t fitToMusic = 0;             // 1: display time = music length / pictures
  int32_t makeIso = 0;                // 1: also write a disc image
  std::string isoPath;                // the image's path ("" : <output folder>.iso)
  int32_t isoOnly = 0;                // 1: the folder is removed once the image is verified
  int32_t allFormats = 0;             // 1: take every picture format, not only .jpg and .bmp
  int32_t skipBad = 0;                // 1: a picture that cannot be read is left out
  int32_t menu = 0;                   // 1: title and chapter menus
  int32_t transition = 0;             // TransitionKind: 0 none, 1 crossfade, 2 black, 3 wipe
  int32_t transitionUnits = 2;        // half seconds a transition takes, 1..6
  int32_t motion = 0;                 // 1: pan and zoom over each picture
};


// The names of the transition kinds, by TransitionKind: "none",
// "crossfade", "black", "wipe".
extern const char* const kTransitionNames[4];
// The kind of a name, or -1.
int32_t transitionKindByName(const std::string& name);
// A transition's length as written ("0.5" to "3", in steps of 0.5) into
// half seconds; false for any other text.
bool parseTransitionSeconds(const std::string& text, int32_t& units);
// Half seconds as that text: 2 -> "1", 3 -> "1.5".
std::string transitionSecondsText(int32_t units);
constexpr int32_t kMinTransitionUnits = 1;
constexpr int32_t kMaxTransitionUnits = 6;
// The display time a transition of `units` needs at least: its own length
// and half a second of the clean picture.
inline int32_t leastDisplayUnitsFor(int32_t transitionUnits) { return transitionUnits + 1; }
// The usage error of a display time too short for the transition, naming
// both: "display time 1 s is shorter than the transition's 1 s + 0.5 s".
std::string transitionTooLongText(int32_t displayUnits, int32_t transitionUnits);

// Start-up defaults: every field from the table, the two texts programFolder
// + "INPUT/" and + "VIDEO_TS/", the normalised folders empty.
void setStartupDefaults(JobSettings& s, const std::string& programFolder);
// The dialog's defaults button: every choice back to its default; the folder
// fields and overscanPixels are left alone.
void setDialogDefaults(JobSettings& s);
// Replaces every out-of-domain value before the record is shown.
void repairForDisplay(JobSettings& s);
// Sets overscanLines and the overscanPixels derived from it.
void setOverscan(JobSettings& s, int32_t lines);

// An empty text becomes the separator; otherwise a separator is appended
// unless the text already ends with one (not the second byte of a
// double-byte character).
std::string normalizeFolderPath(const std::string& text, TextRule rule = platformTextRule());

}  // namespace smx
