// The main dialog's controls by their template ids, and its combo boxes:
// their fixed item lists and how a selected index maps to a settings field.
#pragma once

#include <string>
#include <vector>

namespace smx {

enum ControlId : int {
  kIdExit = 2,
  kIdBrowseInput = 111,
  kIdCreate = 112,
  kIdInputFolder = 113,
  kIdOutputFolder = 114,
  kIdBrowseOutput = 115,
  kIdQualityHigh = 116,
  kIdQualityMiddle = 117,
  kIdQualityLow = 118,
  kIdTendencySharp = 119,
  kIdTendencyMiddle = 120,
  kIdHelp = 121,
  kIdAspect4x3 = 122,
  kIdAspect16x9 = 123,
  kIdDisplayTime = 124,
  kIdOverscan = 125,
  kIdAllowMacroblockExcess = 126,
  kIdBrightness = 127,
  kIdContrast = 128,
  kIdSaturation = 129,
  kIdDefaults = 130,
  kIdSubFolders = 131,
  kIdTitlePerSubFolder = 132,
  kIdEndless = 133,
  kIdTendencySoft = 134,
  kIdMakeIso = 135,  // "ISOｲﾒｰｼﾞも作成する", beside the output folder
  kIdTvNtsc = 150,  // TV system, on the aspect ratio's row
  kIdTvPal = 151,
  kIdPlayerSafe = 136,  // "ﾌﾟﾚｰﾔｰ互換ﾓｰﾄﾞ（全ﾘｰｼﾞｮﾝ・TV階調）"
  kIdMenu = 140,  // beyond the template: title and chapter menus (stillmux.ini)
  kIdAllFormats = 137,  // every picture format, in the input folder's group
  kIdSkipBad = 138,
  kIdMusicPath = 141,    // the background music row: a file or folder
  kIdBrowseMusic = 142,
  kIdBurn = 143,       // "DVDに書き込む", below the image's check box (stillmux.ini)
  kIdBurnDrive = 144,  // the drive to burn with, beside it
  kIdMenuTitle = 145,  // the menu rows: the title menu's heading
  kIdMenuPhoto = 146,  // the menus' photo background
  kIdMenuBackground = 147,  // a picture behind the menus
  kIdBrowseMenuBackground = 148,
  kIdTransition = 154,         // the transition's kind, its length and pan and zoom (stillmux.ini)
  kIdTransitionSeconds = 155,
  kIdMotion = 156,
  kIdMakeVideo = 152,  // "動画ﾌｧｲﾙ(MP4)も作成する", in the slide group (stillmux.ini)
  kIdVideoPath = 153,  // the video file's path beside it (empty: beside the output folder)
  kIdPictures = 160,   // opens the picture list window
  kIdMusicLoop = 161,     // the music row's second line: "ﾙｰﾌﾟ", "音楽に合わせる"
  kIdFitToMusic = 162,
  kIdMusicLength = 163,   // the music's length against the show's (a label)
  // The slide group between the corrections and the buttons (stillmux.ini).
  kIdSlides = 164,        // the slide list file, and its browse button
  kIdBrowseSlides = 165,
  kIdSort = 166,          // by name or by the date taken
  kIdTitlePerDay = 167,
  kIdTitleCards = 168,
  kIdCaptions = 169,      // off, burnt in, subtitles
  kIdCaptionText = 170,   // what a caption says without a slide list's text
  kIdCaptionsOn = 171,    // the subtitle captions start switched on
  kIdBrowseVideo = 172,   // the video file's browse button (a save dialog)
  kIdVideoSize = 173,     // 1080 or 720 lines
  kIdVideoOnly = 174,     // the video file without VIDEO_TS
  kIdMenuMusic = 175,        // the menu rows' third line: music under the menus
  kIdMenuMusicFile = 176,    // its song (empty: the show's music)
  kIdBrowseMenuMusic = 177,
};

enum class SettingCombo { DisplayUnits, Overscan, Brightness, Contrast, Saturation, TransitionUnits };

struct ComboMapping {
  ControlId controlId;
  int itemCount;      // 120, 51, 65, 65, 65, 6
  int valueAtIndex0;  // field value = index + valueAtIndex0
};

const ComboMapping& comboMapping(SettingCombo combo);
std::string comboItemText(SettingCombo combo, int index);  // " 2.0", " 20", " +0"
std::vector<std::string> comboItems(SettingCombo combo);
int comboValueOfIndex(SettingCombo combo, int index);
int comboIndexOfValue(SettingCombo combo, int value);

}  // namespace smx
