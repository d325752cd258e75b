// The one settings record of a conversion and its operations.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/display_ratio.h"
#include "image/transition.h"
#include "platform/tv_system.h"
#include "platform/text_rules.h"

namespace smx {

// The values are those the settings file stores.
enum class Quality : int32_t { Low = 0, Middle = 1, High = 2 };
enum class Tendency : int32_t { Soft = 0, Middle = 1, Sharp = 2 };
// The sequence header's aspect_ratio_information codes.
enum class Aspect : int32_t { Standard = kAspect4x3, Wide = kAspect16x9 };
// Captions of the pictures: none, drawn into each picture, or a subpicture
// stream the viewer switches on and off.
enum class CaptionMode : int32_t { Off = 0, Burn = 1, Subtitles = 2 };
// A caption's text where the slide list gives none: none, the file name, the
// date taken, the picture's own description (EXIF or XMP).
enum class CaptionText : int32_t { None = 0, Name = 1, Date = 2, Description = 3 };
// The order of a scan's pictures.
enum class PictureOrder : int32_t { Name = 0, Date = 1 };
enum class TvStandard : int32_t { Ntsc = 0, Pal = 1 };
// The menus' background: the dark gradient, or the first title's first
// picture blurred and darkened.
enum class MenuStyle : int32_t { Plain = 0, Photo = 1 };
// From each picture to the next of its title, in the last seconds of its
// display time.
enum class Transition : int32_t {
  None = kTransitionNone,
  Crossfade = kTransitionCrossfade,
  Black = kTransitionBlack,
  Wipe = kTransitionWipe,
};
enum class Motion : int32_t { None = 0, PanZoom = 1 };

// The record of the TV system (made once a job, into its disc profile).
inline const TvSystem& tvSystemOf(TvStandard tv) { return tv == TvStandard::Pal ? kPalSystem : kNtscSystem; }
inline int32_t aspectCode(Aspect a) { return static_cast<int32_t>(a); }

// The fastest DVD speed factor a burn may ask for.
constexpr int32_t kMaxBurnSpeed = 64;

// The defaults below are the start-up values; the settings table
// (job/settings_table.h) reads them from a default record.
struct JobSettings {
  bool subFolders = false;             // direct sub-folders are scanned too
  bool titlePerSubFolder = false;      // (with subFolders) a title per folder
  Quality quality = Quality::High;
  Tendency tendency = Tendency::Sharp;
  Aspect aspect = Aspect::Standard;
  int32_t displayUnits = 4;            // half seconds per picture, 1..120
  int32_t overscanLines = 20;          // free lines at the top and at the bottom
  int32_t overscanPixels = 30;         // free pixels left and right: (3 * lines) / 2
  bool strictMacroblockLimit = false;  // a macroblock over 4608 bits forces a retry
  bool endless = false;                // playback starts again after the last title
  int32_t brightness = 0;              // -32..+32
  int32_t contrast = 0;                // -32..+32
  int32_t saturation = 0;              // -32..+32
  std::string inputFolder;             // normalised: a full path ending with '/'
  std::string inputFolderText;         // as typed
  std::string outputFolder;            // normalised
  std::string outputFolderText;        // as typed

  // Settings beyond the 1119-byte settings file, kept in stillmux.ini. Each
  // is off by default, and a job that leaves them off gives the same disc.
  bool playerSafe = false;             // every region, studio range, progressive, silent audio
  TvStandard tvSystem = TvStandard::Ntsc;  // NTSC 720 x 480 at 29.97 Hz, PAL 720 x 576 at 25 Hz
  std::vector<std::string> musicPaths;  // background music: files or folders, in order
  bool musicLoop = false;              // music shorter than a title starts again
  bool fitToMusic = false;             // display time = music length / pictures
  bool makeIso = false;                // also write a disc image
  std::string isoPath;                 // the image's path ("" : <output folder>.iso)
  bool isoOnly = false;                // the folder is removed once the image is verified
  bool allFormats = false;             // take every picture format, not only .jpg and .bmp
  bool skipBad = false;                // a picture that cannot be read is left out
  bool menu = false;                   // title and chapter menus
  std::string menuTitle;               // the title menu's heading ("": none, and no chapter menu headings)
  MenuStyle menuStyle = MenuStyle::Plain;  // the menus' background
  std::string menuBackground;          // a picture behind the menus ("": none)
  bool menuMusic = false;              // music plays under the menus, looped
  std::string menuMusicFile;           // the menus' song ("": the show's music)
  Transition transition = Transition::None;
  int32_t transitionUnits = 2;         // half seconds a transition takes, 1..6
  Motion motion = Motion::None;        // pan and zoom over each picture
  // ISO 639-1 code of the IFOs' menu language; "" : that of the messages
  // (a run resolves it, see menuLanguageCode).
  std::string menuLanguage;
  bool burn = false;                   // burn the disc image onto a DVD
  std::string burnDrive;               // the drive's address ("" : the first with a writable disc)
  int32_t burnSpeed = 0;               // DVD speed factor, 1 to kMaxBurnSpeed (0: the drive's fastest)
  bool burnSimulate = false;           // the drive's dummy write: nothing is written
  bool eject = false;                  // eject the disc once it is burnt
  PictureOrder sort = PictureOrder::Name;  // by name, or by the date taken (EXIF, else the file's time)
  bool titlePerDay = false;            // a new title for every day of photos (in date order)
  CaptionMode captions = CaptionMode::Off;  // captions drawn into the pictures or in a subpicture stream
  CaptionText captionText = CaptionText::Name;  // the caption without one from the slide list
  bool captionsOn = false;             // a caption subpicture stream starts switched on
  bool titleCards = false;             // each title opens with a card of its name and dates
  std::string slidesPath;              // a slide list: the pictures, their order, times and titles ("" : scan the input folder)
  bool makeVideo = false;              // also write the show as a video file (MP4)
  std::string videoPath;               // the video file's path ("" : <output folder>.mp4)
  bool videoOnly = false;              // only the video file: no DVD files are written
  int32_t videoLines = 1080;           // the video's height: 1080 or 720 (the width follows the aspect)

  bool operator==(const JobSettings&) const = default;
};

// The VOBUs a transition takes at the end of a picture's display time: its
// length, or 0 without transitions.
inline int32_t transitionVobus(const JobSettings& s) {
  return s.transition == Transition::None ? 0 : s.transitionUnits;
}
// The transition out of picture k into the next of its title: its own
// (transitions[k], a Transition code, when there is one and it is not -1)
// or the job's; and the VOBUs it takes (0: none).
inline Transition transitionOutOf(const JobSettings& s, const std::vector<int32_t>& transitions, std::size_t k) {
  return k < transitions.size() && transitions[k] >= 0 ? static_cast<Transition>(transitions[k]) : s.transition;
}
inline int32_t transitionVobusOutOf(const JobSettings& s, const std::vector<int32_t>& transitions, std::size_t k) {
  return transitionOutOf(s, transitions, k) == Transition::None ? 0 : s.transitionUnits;
}
// Whether any picture may have a transition out of it.
inline bool anyTransition(const JobSettings& s, const std::vector<int32_t>& transitions) {
  if (s.transition != Transition::None) return true;
  for (const int32_t t : transitions) {
    if (t > 0) return true;
  }
  return false;
}
// The least display time with a transition of `units`: its own length and
// half a second of the clean picture.
inline int32_t leastDisplayUnitsFor(int32_t transitionUnits) { return transitionUnits + 1; }

// Start-up defaults: every field from the table, the two texts programFolder
// + "INPUT/" and + "VIDEO_TS/", the normalised folders empty.
void setStartupDefaults(JobSettings& s, const std::string& programFolder);
// The dialog's defaults button: every choice back to its default; the folder
// fields (the folders, the music and image paths) and overscanPixels are
// left alone.
void setDialogDefaults(JobSettings& s);
// Replaces every out-of-domain value before the record is shown.
void repairForDisplay(JobSettings& s);
// Sets overscanLines and the overscanPixels derived from it.
void setOverscan(JobSettings& s, int32_t lines);
// Every setting of `from` into s but the four folder fields of s.
void takeChoices(JobSettings& s, const JobSettings& from);
// The menu language a disc's IFOs carry: the settings' code, or "ja" when
// none was given (a run in English sets "en" before its titles are made).
std::string menuLanguageCode(const JobSettings& s);
// Title per sub-folder: both switches on.
inline bool titlePerFolder(const JobSettings& s) { return s.subFolders && s.titlePerSubFolder; }

// An empty text becomes the separator; otherwise a separator is appended
// unless the text already ends with one (not the second byte of a
// double-byte character).
std::string normalizeFolderPath(const std::string& text, TextRule rule = platformTextRule());

}  // namespace smx
