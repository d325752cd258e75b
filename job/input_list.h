// The input scan: which pictures go onto the disc, in which order, and how
// they are cut into titles of at most 99 pictures (at most 99 titles).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "job/job_settings.h"
#include "platform/text_rules.h"

namespace smx {

constexpr int kMaxTitles = 99;
constexpr int kMaxPicturesPerTitle = 99;
constexpr int kMaxPictures = kMaxTitles * kMaxPicturesPerTitle;  // 9801
constexpr int kMaxSubFolders = 9800;
constexpr int kNameFieldSize = 260;

constexpr const char* kFolderListName = "TMP_DIR.lst";
constexpr const char* kPictureListName = "TMP_FILE.lst";

struct TitlePlan {
  int32_t titleCount = 0;
  uint8_t titleSizes[kMaxTitles] = {};
};

// The pictures a title of the scan holds at most: 99, or 98 when each title
// opens with its title card (a chapter too).
constexpr int picturesPerTitle(const JobSettings& s) { return kMaxPicturesPerTitle - (s.titleCards ? 1 : 0); }

// The fixed working tables of a scan: 9801 names of 260 bytes and the index
// array that is sorted instead of the names. Allocated once.
struct InputScanTables {
  std::unique_ptr<char[]> names{new char[static_cast<std::size_t>(kMaxPictures) * kNameFieldSize]};
  std::unique_ptr<int32_t[]> index{new int32_t[kMaxPictures]};
  char* name(int i) { return names.get() + static_cast<std::size_t>(i) * kNameFieldSize; }
  std::string tooLongPath;  // the entry a kListPathTooLong names
  // The folders that exist but cannot be read: the one a
  // kListFolderUnreadable names, or with skipBad every sub-folder left out.
  std::vector<std::string> unreadableFolders;
};

// Sort order of folder and file names: ASCII letters without regard to case,
// everything else by its code bytes.
int compareFileNames(const char* a, const char* b, TextRule rule = platformTextRule());

// What buildInputLists returns instead of a picture count.
enum ListResult : int32_t {
  kListNoPictures = 0,
  kListTooManySubFolders = -1,
  kListFolderListFailed = -2,
  kListPictureListFailed = -3,
  kListTooManyPictures = -4,  // more than 9801
  kListTooManyTitles = -5,    // more than 99
  kListPathTooLong = -6,      // a picture or sub-folder whose full path the platform cannot take (tables.tooLongPath)
  kListFolderUnreadable = -7, // a folder that cannot be read (the last of tables.unreadableFolders)
};

// A direct sub-folder of the input folder that a scan without subFolders
// did not enter, and the picture files in it (of every format).
struct UnusedSubFolder {
  std::string name;
  int32_t pictures = 0;
};

// Picture files a scan left out, by the setting that would take them. Each
// file is counted once: one in a sub-folder the scan did not enter counts
// for that sub-folder, whatever its format.
struct UnusedPictures {
  // Without allFormats: files of the other formats, and the first of them
  // (relative to the input folder).
  int32_t count = 0;
  std::string example;
  // Without allFormats: JPEG files named otherwise than .jpg (.jpeg, .jpe,
  // .jfif, in any case), and the first of them.
  int32_t jpegCount = 0;
  std::string jpegExample;
  // Without subFolders: the sub-folders that hold pictures, in name order.
  std::vector<UnusedSubFolder> subFolders;
  int32_t subFolderPictures() const;
};

// Scans inputFolder (normalised, ending with '/'), writes the folder list
// dirListPath and the picture list fileListPath, fills plan. Returns the
// number of pictures, or a ListResult of 0 or below. The pictures are the
// .bmp and .jpg files, with settings.allFormats every picture format's
// (pictureKindOf); what the settings leave out (the other formats' files,
// the pictures of the sub-folders) is counted into unused when given. A
// folder that exists but cannot be read stops the scan
// (kListFolderUnreadable); with settings.skipBad a sub-folder that cannot
// be read is left out and named in tables.unreadableFolders.
int32_t buildInputLists(const JobSettings& settings, const std::string& inputFolder,
                        const std::string& fileListPath, const std::string& dirListPath, TitlePlan& plan,
                        InputScanTables& tables, UnusedPictures* unused = nullptr);

}  // namespace smx
