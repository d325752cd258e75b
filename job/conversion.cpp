/*
 * Makes room for a new run in its output folder: creates the path, counts the bytes old DVD files
 * take, and deletes those files once the user agrees. One test on the file name decides what
 * counts as old, for the counting and the deleting alike. Folder arguments to both must end with
 * '/', since entry names are appended directly.
 */
#include "job/conversion.h"

#include <algorithm>
#include <cstdio>

#include "job/run_messages.h"
#include "platform/platform.h"

namespace smx {

using platform::translateWith;

namespace {

const char* tr(const platform::MessageCatalog& messages, const char* text) { return platform::translate(messages, text); }
// Only the text from the last dot counts: "A.VOB.txt" is tested as ".txt" and stays.
bool isOldDvdFile(const char* name) {
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p) {
    if (*p == '.') dot = p;
  }
  if (!dot) return false;
  return compareFolded(dot, ".VOB") == 0 || compareFolded(dot, ".IFO") == 0 || compareFolded(dot, ".BUP") == 0;
}

}  // namespace

const char* const kDeclinedText = "何も変更せずに終了しました.";

int64_t oldDvdFileBytes(const std::string& folder) {
  int64_t bytes = 0;
  platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
    // A negative size counts as 0, so it cannot lower the sum.
    if (e.isFile && isOldDvdFile(e.name)) bytes += std::max<int64_t>(platform::fileSize(folder + e.name), 0);
    return true;
  });
  return bytes;
}

int createFolderPath(const std::string& p) {
  if (p.size() < 2 || p[0] != '/') return 1;
  // i also takes the value p.size(), which closes the last component: "/a/b" tries "/a" at i = 2,
  // then "/a/b" at i = 4.
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    const std::string prefix = p.substr(0, i);
    if (!platform::folderExists(prefix)) {
      platform::makeFolder(prefix);
      // Existence decides, not makeFolder's result, so a folder someone else made meanwhile is
      // accepted.
      if (!platform::folderExists(prefix)) return 1;
    }
  }
  return 0;
}

OutputFolderResult prepareOutputFolder(const std::string& outputFolder, ConversionUi& ui,
                                       const platform::MessageCatalog& messages) {
  bool any = false;
  platform::forEachEntry(outputFolder, [&](const platform::FolderEntry& e) {
    // Each entry overwrites any, so the walk must stop at the first match to keep it true. Folders
    // match here too.
    any = isOldDvdFile(e.name);
    return !any;
  });
  if (!any) return kOutputReady;
  if (ui.interrupted()) return kOutputInterrupted;
  const bool yes = ui.askYesNo(
      translateWith(messages, "出力先フォルダに『*.VOB,*.IFO,*.BUP』が既に存在します.\nフォルダ名：%1\nこれらをすべて削除してよいですか？",
             withoutTrailingSeparator(outputFolder)),
      tr(messages, kCaptionConfirm));
  // An interrupt while the question waited wins over any answer.
  if (ui.interrupted()) return kOutputInterrupted;
  if (!yes) {
    ui.showMessage(tr(messages, kDeclinedText), tr(messages, kCaptionInfo), MessageIcon::Exclamation);
    return kOutputKept;
  }
  OutputFolderResult result = kOutputReady;
  platform::forEachEntry(outputFolder, [&](const platform::FolderEntry& e) {
    if (!isOldDvdFile(e.name)) return true;
    // Asked before each deletion; files already removed stay removed.
    if (ui.interrupted()) {
      result = kOutputInterrupted;
      return false;
    }
    const std::string path = outputFolder + e.name;
    if (e.isFolder) {
      ui.showMessage(translateWith(messages, "%1 はフォルダです。削除できません.", path), tr(messages, kCaptionError),
                     MessageIcon::Exclamation);
      result = kOutputKept;
      return false;
    }
    if (!platform::removeFile(path)) {
      ui.showMessage(translateWith(messages, "%1 を削除できません.", path), tr(messages, kCaptionError),
                     MessageIcon::Exclamation);
      result = kOutputKept;
      return false;
    }
    return true;
  });
  return result;
}

}  // namespace smx
