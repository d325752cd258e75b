#include "job/input_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/image.h"
#include "platform/platform.h"

namespace smx {

int compareFileNames(const char* a, const char* b, TextRule rule) { return compareFolded(a, b, rule); }

int32_t UnusedPictures::subFolderPictures() const {
  int32_t n = 0;
  for (const UnusedSubFolder& f : subFolders) n += f.pictures;
  return n;
}

namespace {

// A name that one list line cannot carry (a line break or another control
// character) or that does not fit its table field is not taken.
bool isListableName(const char* name) {
  std::size_t n = 0;
  for (; name[n]; ++n) {
    if (static_cast<unsigned char>(name[n]) < 0x20) return false;
  }
  return n < static_cast<std::size_t>(kNameFieldSize);
}

void sortNames(InputScanTables& t, int count) {
  for (int i = 0; i < count; ++i) t.index[i] = i;
  std::sort(t.index.get(), t.index.get() + count, [&t](int32_t a, int32_t b) {
    int c = compareFileNames(t.name(a), t.name(b));
    // Names equal under the folded order keep a fixed order by their bytes.
    if (c == 0) c = std::strcmp(t.name(a), t.name(b));
    return c < 0;
  });
}

bool writeText(std::FILE* f, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fputc('\n', f) != EOF;
}

void appendTitles(TitlePlan& plan, int pictures, int perTitle) {
  while (pictures > perTitle) {
    plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(perTitle);
    pictures -= perTitle;
  }
  if (pictures > 0) plan.titleSizes[plan.titleCount++] = static_cast<uint8_t>(pictures);
}

int32_t writeFolderList(const JobSettings& s, const std::string& inputFolder, const std::string& dirListPath,
                        InputScanTables& t) {
  int count = 0;
  bool tooMany = false;
  bool tooLong = false;
  if (s.subFolders) {
    platform::forEachEntry(inputFolder, [&](const platform::FolderEntry& e) {
      if (count >= kMaxPictures) {
        tooMany = true;
        return false;
      }
      if (!isListableName(e.name)) return true;
      // A sub-folder whose path is too long to be tested, or too long for
      // the paths of its pictures, is reported rather than left out.
      if (e.pathTooLong || (e.isFolder && inputFolder.size() + std::strlen(e.name) + 1 > platform::kMaxPath)) {
        t.tooLongPath = inputFolder + e.name;
        tooLong = true;
        return false;
      }
      if (e.isFolder) std::strcpy(t.name(count++), e.name);
      return true;
    });
    if (tooLong) return kListPathTooLong;
    if (tooMany || count > kMaxSubFolders) return kListTooManySubFolders;
    sortNames(t, count);
  }
  platform::File f(dirListPath, "w");
  if (!f) return kListFolderListFailed;
  bool ok = true;
  for (int i = 0; i < count; ++i) ok = ok && writeText(f.get(), inputFolder + t.name(t.index[i]) + "/");
  ok = ok && writeText(f.get(), inputFolder);
  ok = f.close() && ok;
  return ok ? 0 : kListFolderListFailed;
}

// The rule of a scan without allFormats: the .bmp and .jpg files.
bool isDefaultPictureName(const char* name) {
  return platform::hasExtension(name, ".bmp") || platform::hasExtension(name, ".jpg");
}

// Keeps the first name in name order of a group of left-out files.
void noteFirst(std::string& first, const char* name) {
  if (first.empty() || compareFileNames(name, first.c_str()) < 0) first = name;
}

// Counts the folder's picture files that the rule without allFormats
// (.bmp, .jpg) does not take, JPEG files of another name apart from the
// other formats; the first of each in name order is its example.
void countUnused(const std::string& folder, const std::string& inputFolder, UnusedPictures& unused) {
  std::string first, firstJpeg;
  platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
    if (!e.isFile || !isListableName(e.name) || isDefaultPictureName(e.name)) return true;
    const PictureKind kind = pictureKindOf(e.name);
    if (kind == PictureKind::None) return true;
    if (kind == PictureKind::Jpeg) {
      ++unused.jpegCount;
      noteFirst(firstJpeg, e.name);
    } else {
      ++unused.count;
      noteFirst(first, e.name);
    }
    return true;
  });
  const std::string relative = folder.substr(inputFolder.size());
  if (unused.example.empty() && !first.empty()) unused.example = relative + first;
  if (unused.jpegExample.empty() && !firstJpeg.empty()) unused.jpegExample = relative + firstJpeg;
}

// The sub-folders of inputFolder that hold picture files of any format, with
// their counts, for a scan that does not enter them.
void countUnusedSubFolders(const std::string& inputFolder, UnusedPictures& unused) {
  std::vector<std::string> folders;
  platform::forEachEntry(inputFolder, [&](const platform::FolderEntry& e) {
    if (e.isFolder && isListableName(e.name)) folders.push_back(e.name);
    return true;
  });
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    const int c = compareFileNames(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  for (const std::string& name : folders) {
    int32_t pictures = 0;
    platform::forEachEntry(inputFolder + name + "/", [&](const platform::FolderEntry& e) {
      if (e.isFile && isListableName(e.name) && pictureKindOf(e.name) != PictureKind::None) ++pictures;
      return true;
    });
    if (pictures > 0) unused.subFolders.push_back(UnusedSubFolder{name, pictures});
  }
}

// Writes a folder's `count` pictures of the table into the list in name
// order and, with a title per folder, plans the folder's titles. Returns 0
// or a ListResult.
int32_t writeFolderPictures(std::FILE* files, const std::string& folder, int count, bool perFolder, int perTitle,
                            InputScanTables& t, TitlePlan& plan) {
  sortNames(t, count);
  int32_t result = 0;
  for (int i = 0; i < count; ++i) {
    if (!writeText(files, folder + t.name(t.index[i]))) result = kListPictureListFailed;
  }
  if (perFolder && count > 0) {
    const int titles = (count + perTitle - 1) / perTitle;
    if (plan.titleCount + titles > kMaxTitles) return kListTooManyTitles;
    appendTitles(plan, count, perTitle);
  }
  return result;
}

}  // namespace

int32_t buildInputLists(const JobSettings& s, const std::string& inputFolder, const std::string& fileListPath,
                        const std::string& dirListPath, TitlePlan& plan, InputScanTables& t,
                        UnusedPictures* unused) {
  plan = TitlePlan{};
  if (unused) *unused = UnusedPictures{};
  t.tooLongPath.clear();
  t.unreadableFolders.clear();
  if (int32_t r = writeFolderList(s, inputFolder, dirListPath, t); r != 0) return r;

  const platform::File dirs(dirListPath, "r");
  if (!dirs) return kListFolderListFailed;
  platform::File files(fileListPath, "w");
  if (!files) return kListPictureListFailed;
  const bool perFolder = titlePerFolder(s);
  int32_t total = 0;
  int32_t result = 0;
  std::string folder;
  while (result == 0 && platform::readTextLine(dirs.get(), folder)) {
    // A folder that is there but cannot be opened (no permission) would
    // lose its pictures without a word. A missing one has none to lose.
    if (platform::folderExists(folder) && !platform::forEachEntry(folder, [](const platform::FolderEntry&) { return false; })) {
      t.unreadableFolders.push_back(folder);
      if (s.skipBad != 0 && folder != inputFolder) continue;
      result = kListFolderUnreadable;
      break;
    }
    int count = 0;
    bool tooMany = false;
    // A picture file of the scan: its name into the folder's table.
    auto take = [&](const platform::FolderEntry& e) {
      if (e.pathTooLong) {
        // The system cannot even tell whether it is a file: a picture
        // left out without a word would make a disc with fewer pictures.
        t.tooLongPath = folder + e.name;
        result = kListPathTooLong;
        return false;
      }
      if (!e.isFile) return true;
      if (total >= kMaxPictures) {
        tooMany = true;
        return false;
      }
      std::strcpy(t.name(count++), e.name);
      ++total;
      return true;
    };
    if (s.allFormats) {
      platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
        if (pictureKindOf(e.name) == PictureKind::None || !isListableName(e.name)) return true;
        return take(e);
      });
    } else {
      for (const char* ext : {".bmp", ".jpg"}) {
        platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
          if (!platform::hasExtension(e.name, ext) || !isListableName(e.name)) return true;
          return take(e);
        });
        if (tooMany || result != 0) break;
      }
      if (unused && !tooMany && result == 0) countUnused(folder, inputFolder, *unused);
    }
    if (result != 0) break;
    if (tooMany) {
      result = kListTooManyPictures;
      break;
    }
    result = writeFolderPictures(files.get(), folder, count, perFolder, picturesPerTitle(s), t, plan);
  }
  if (!files.close() && result == 0) result = kListPictureListFailed;
  if (result != 0) return result;
  if (unused && s.subFolders == 0) countUnusedSubFolders(inputFolder, *unused);
  if (!perFolder) {
    const int perTitle = picturesPerTitle(s);
    if ((total + perTitle - 1) / perTitle > kMaxTitles) return kListTooManyTitles;
    appendTitles(plan, total, perTitle);
  }
  return total;
}

}  // namespace smx
