// Where a run's image file goes, checked before the run asks or deletes
// anything: the path is none of the run's own files, no other run writes
// the same image, its folder can be written and has room for the disc, and
// the part files that killed runs left beside it are gone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/job_settings.h"
#include "platform/messages.h"
#include "platform/platform.h"

namespace smx {

// The folder the image is written into (no trailing '/').
std::string imageFolderOf(const std::string& imagePath);

// The error text when imagePath lies inside the input folder, the output
// folder or a music folder of s, or is one of its music files; else "".
// Paths are compared after their folders' links are resolved.
std::string imagePathConflict(const std::string& imagePath, const JobSettings& s,
                              const platform::MessageCatalog& messages = platform::MessageCatalog{});

// The error text when an existing file at imagePath is one of the run's
// pictures (the lines of the picture list) or songs, compared by device and
// inode, so that a link or another name of the same file is found too;
// else "".
std::string imagePathIsInput(const std::string& imagePath, const std::string& pictureListPath,
                             const std::vector<std::string>& musicFiles,
                             const platform::MessageCatalog& messages = platform::MessageCatalog{});

// The hidden lock file beside an image: "<folder>/.<name>.stillmux.lock".
std::string imageLockPath(const std::string& imagePath);

// Checks that the image's folder can be written, then locks the image's
// lock file for this run and removes the part files ("<image>.part",
// "<image>.part2", ...) that runs which held it before left behind.
// Returns the error text, or "" with the lock taken.
std::string lockImagePath(platform::PathLock& lock, const std::string& imagePath,
                          const platform::MessageCatalog& messages = platform::MessageCatalog{});

// The image a burn writes for itself beside the output folder (given
// without a trailing '/'): "<folder>.burn.iso", else ".burn2.iso", ...,
// the first name that no file takes and no other run holds, locked as
// lockImagePath locks an image (the part files of killed runs removed).
// Returns the error text, or "" with path set and the lock taken.
std::string lockBurnImagePath(platform::PathLock& lock, const std::string& outputFolder, std::string& path,
                              const platform::MessageCatalog& messages = platform::MessageCatalog{});

// Every check of the image path that needs no list: imagePathProblem,
// imagePathConflict, then lockImagePath. Returns the first error text, or
// "" with the lock taken.
std::string checkImagePath(const std::string& imagePath, const JobSettings& s, platform::PathLock& lock,
                           const platform::MessageCatalog& messages = platform::MessageCatalog{});

// The error text when the image's file system has less room than the
// image needs (estimate bytes; when the output folder is on the same file
// system it needs room for the folder's files too, less the old DVD files
// that the run deletes, oldDvdBytes), else "".
std::string imageRoomProblem(const std::string& imagePath, const std::string& outputFolder, int64_t estimate,
                             int64_t oldDvdBytes,
                             const platform::MessageCatalog& messages = platform::MessageCatalog{});

}  // namespace smx
