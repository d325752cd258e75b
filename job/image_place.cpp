/*
 * Settles where the image file may go and claims that place for one run. Text checks come first:
 * the path, with its folder's links resolved, is compared with the run's folders and music. The
 * lock is taken last, and stale part files are removed only while it is held, since a part file
 * may otherwise belong to a live run. Problems come back as text to show, with an empty string for
 * none. Two checks stand apart because they need later facts: the list of pictures and songs, and
 * the estimated size.
 */
#include "job/image_place.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "job/disc_output.h"
#include "platform/file.h"

namespace smx {

using platform::translateWith;

namespace {

// The path with its links resolved ("" when it does not exist).
std::string resolved(const std::string& path) {
  char buffer[PATH_MAX];
  if (!realpath(path.c_str(), buffer)) return "";
  return buffer;
}

// Without a '/', rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The image path with its folder's links resolved; the name itself is not
// followed: the image replaces a link of that name, never its target.
std::string resolvedImagePath(const std::string& imagePath) {
  // Only the folder has to exist, as the image usually does not yet: with /pics a link to
  // /data/pics, "/pics/a.iso" gives "/data/pics/a.iso".
  const std::string folder = resolved(imageFolderOf(imagePath));
  if (folder.empty()) return "";
  return (folder == "/" ? "" : folder) + "/" + nameOf(imagePath);
}

// True when path (resolved) is folder or lies anywhere below it.
bool isInside(const std::string& path, const std::string& folder) {
  const std::string f = resolved(folder);
  if (f.empty() || path.empty()) return false;
  if (f == "/") return true;
  // The character after the prefix must be '/', or "/a/bc" would count as lying inside "/a/b".
  return path == f || (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/');
}

}  // namespace

// "/x/a.iso" gives "/x", "/a.iso" gives "/" and a bare "a.iso" gives ".", so the result can always
// be passed to a system call.
std::string imageFolderOf(const std::string& imagePath) {
  const std::size_t slash = imagePath.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : imagePath.substr(0, slash);
}

std::string imagePathConflict(const std::string& imagePath, const JobSettings& s,
                              const platform::MessageCatalog& messages) {
  const std::string image = resolvedImagePath(imagePath);
  // An image folder that cannot be resolved is no conflict here; checkImagePath has run
  // imagePathProblem before this.
  if (image.empty()) return "";
  if (isInside(image, s.inputFolder)) {
    return translateWith(messages, "ISOイメージは入力元フォルダの中には作成できません.\nファイル名：%1", imagePath);
  }
  if (isInside(image, s.outputFolder)) {
    return translateWith(messages, "ISOイメージは出力先フォルダの中には作成できません.\nファイル名：%1", imagePath);
  }
  for (const std::string& music : s.musicPaths) {
    // A music folder rules out everything below it, a music file only its own resolved path.
    if (platform::folderExists(music) ? isInside(image, music) : image == resolved(music)) {
      return translateWith(messages, "ISOイメージのファイル名に音楽ファイル（フォルダ）は使えません.\nファイル名：%1", imagePath);
    }
  }
  return "";
}

std::string imagePathIsInput(const std::string& imagePath, const std::string& pictureListPath,
                             const std::vector<std::string>& musicFiles, const platform::MessageCatalog& messages) {
  struct stat image;
  if (stat(imagePath.c_str(), &image) != 0) return "";
  // stat follows links, so both sides are compared by the file they finally reach; a path that
  // cannot be read matches nothing.
  auto same = [&image](const std::string& f) {
    struct stat st;
    return stat(f.c_str(), &st) == 0 && st.st_dev == image.st_dev && st.st_ino == image.st_ino;
  };
  std::string found;
  for (const std::string& f : musicFiles) {
    if (same(f)) found = f;
  }
  // The picture list is opened only when no song matched, and reading stops at the first match. A
  // list that cannot be opened counts as no match.
  if (const platform::File list = found.empty() ? platform::File(pictureListPath, "r") : platform::File(); list) {
    std::string line;
    while (found.empty() && platform::readTextLine(list.get(), line)) {
      if (same(line)) found = line;
    }
  }
  if (found.empty()) return "";
  return platform::fillArguments(
      platform::translate(messages, "ISOイメージのファイル名に入力ファイルは使えません.\nファイル名：%1\n入力ファイル：%2"),
      {imagePath, found});
}

std::string imageLockPath(const std::string& imagePath) {
  const std::string folder = imageFolderOf(imagePath);
  return (folder == "/" ? "" : folder) + "/." + nameOf(imagePath) + ".stillmux.lock";
}

namespace {

// Whoever wrote a part file of this image held its lock: with the lock
// now ours, every one still there belongs to a run that is gone. Only
// this user's regular files are removed.
void removeStaleParts(const std::string& imagePath) {
  for (int n = 1; n < 100; ++n) {
    const std::string part = imagePath + ".part" + (n == 1 ? std::string() : std::to_string(n));
    struct stat st;
    if (lstat(part.c_str(), &st) != 0) {
      // A missing ".part" does not end the search, as ".part2" may remain without it; from 2 on,
      // the first gap ends it.
      if (n > 1) break;
      continue;
    }
    // lstat above does not follow links, so a symbolic link fails the regular-file test and stays.
    if (S_ISREG(st.st_mode) && st.st_uid == geteuid()) platform::removeFile(part);
  }
}

// Locks the image's lock file: the error text, "" with the lock taken;
// busy tells that another run holds it.
std::string takeImageLock(platform::PathLock& lock, const std::string& imagePath,
                          const platform::MessageCatalog& messages, bool& busy) {
  busy = false;
  const std::string folder = imageFolderOf(imagePath);
  // Tested before locking because the lock file lies in this same folder, so the user is told of
  // the folder rather than of the lock file.
  if (!platform::isWritableFolder(folder)) {
    return translateWith(messages, "ISOイメージの保存先フォルダに書き込めません.\nフォルダ名：%1", folder);
  }
  const std::string lockPath = imageLockPath(imagePath);
  switch (lock.lockFile(lockPath)) {
    case platform::PathLock::kTaken: break;
    case platform::PathLock::kBusy:
      busy = true;
      return translateWith(messages, "ISOイメージは他のDVDイメージ作成処理が作成中です.\nファイル名：%1", imagePath);
    case platform::PathLock::kCannotOpen:
      return translateWith(messages, "ISOイメージのロックファイルが作成できません.\nファイル名：%1", lockPath);
  }
  removeStaleParts(imagePath);
  return "";
}

}  // namespace

std::string lockImagePath(platform::PathLock& lock, const std::string& imagePath,
                          const platform::MessageCatalog& messages) {
  bool busy = false;
  return takeImageLock(lock, imagePath, messages, busy);
}

std::string lockBurnImagePath(platform::PathLock& lock, const std::string& outputFolder, std::string& path,
                              const platform::MessageCatalog& messages) {
  std::string text;
  for (int n = 1; n < 100; ++n) {
    const std::string candidate = outputFolder + ".burn" + (n == 1 ? std::string() : std::to_string(n)) + ".iso";
    // A file of that name is someone's: never replaced.
    if (platform::pathExists(candidate)) continue;
    bool busy = false;
    text = takeImageLock(lock, candidate, messages, busy);
    if (text.empty()) {
      path = candidate;
      return "";
    }
    // Only a lock held by another run is cured by the next number; an unwritable folder would fail
    // for each name alike.
    if (!busy) return text;
  }
  return text;
}

std::string checkImagePath(const std::string& imagePath, const JobSettings& s, platform::PathLock& lock,
                           const platform::MessageCatalog& messages) {
  if (std::string text = imagePathProblem(imagePath, messages); !text.empty()) return text;
  if (std::string text = imagePathConflict(imagePath, s, messages); !text.empty()) return text;
  // Locking comes last because it deletes part files, which must not happen beside a path that is
  // then refused.
  return lockImagePath(lock, imagePath, messages);
}

std::string imageRoomProblem(const std::string& imagePath, const std::string& outputFolder, int64_t estimate,
                             int64_t oldDvdBytes, const platform::MessageCatalog& messages) {
  const std::string folder = imageFolderOf(imagePath);
  struct statvfs fs;
  struct stat imageDev, outputDev;
  if (statvfs(folder.c_str(), &fs) != 0 || stat(folder.c_str(), &imageDev) != 0) return "";
  // f_bavail counts the blocks an ordinary user may take, in units of f_frsize; both are widened
  // before multiplying so that large disks do not overflow.
  const int64_t free = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
  int64_t needed = estimate;
  if (stat(outputFolder.c_str(), &outputDev) == 0 && outputDev.st_dev == imageDev.st_dev) {
    // On a shared file system folder and image exist together: an estimate of 4,000 bytes with
    // 1,000 of old DVD files needs 4,000 + 4,000 - 1,000 = 7,000.
    needed += estimate - oldDvdBytes;
  }
  if (free >= needed) return "";
  return platform::fillArguments(
      platform::translate(messages,
                          "ISOイメージの保存先フォルダの空き容量が不足しています（必要：%2 バイト，空き：%3 バイト）.\nフォルダ名：%1"),
      {folder, groupedBytes(needed), groupedBytes(free)});
}

}  // namespace smx
