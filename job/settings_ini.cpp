#include "job/settings_ini.h"

#include <cerrno>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <cstdio>

#include "job/settings_table.h"
#include "platform/platform.h"

namespace smx {

namespace {

constexpr const char* kSection = "[stillmux]";

std::string trim(const std::string& t) {
  std::size_t b = 0;
  std::size_t e = t.size();
  while (b < e && (t[b] == ' ' || t[b] == '\t' || t[b] == '\r')) ++b;
  while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t' || t[e - 1] == '\r')) --e;
  return t.substr(b, e - b);
}

// A path is saved only when its line reads back as the same path: no line
// break in it and nothing at its ends that the reader trims.
bool readsBackAsItself(const std::string& path) {
  if (path.find('\n') != std::string::npos) return false;
  return trim(path) == path;
}

// Applies one key; false when this build does not know the key or the value.
// listsSeen: the path lists the file has named so far.
bool applyKey(JobSettings& s, const std::string& key, const std::string& value,
              std::vector<const SettingDef*>& listsSeen) {
  const SettingDef* d = settingOfIniKey(key);
  if (!d) return false;
  if (d->kind == SettingKind::PathList) {
    // The file's lines of a list replace the record's list as a whole.
    bool seen = false;
    for (const SettingDef* l : listsSeen) seen = seen || l == d;
    if (!seen) {
      d->field.list(s)->clear();
      listsSeen.push_back(d);
    }
    if (!value.empty()) d->field.list(s)->push_back(value);
    return true;
  }
  // An empty path is the path left unset ("burn_drive=": the first
  // writable drive), as the writer writes it.
  if (d->kind == SettingKind::Path && value.empty()) {
    d->field.text(s)->clear();
    return true;
  }
  return readSettingValue(*d, s, value);
}

}  // namespace

std::string iniPathFor(const std::string& settingsFilePath) {
  const std::size_t slash = settingsFilePath.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : settingsFilePath.substr(0, slash + 1);
  return folder + "stillmux.ini";
}

void loadIniSettings(JobSettings& s, const std::string& path, IniKeep& keep) {
  keep = IniKeep{};
  const platform::File f(path, "rb");
  if (f) readIniSettings(s, f.get(), keep);
}

void readIniSettings(JobSettings& s, std::FILE* f, IniKeep& keep) {
  keep = IniKeep{};
  std::string line;
  bool inSection = false;
  bool seenSection = false;
  std::vector<const SettingDef*> listsSeen;
  while (platform::readTextLine(f, line)) {
    const std::string t = trim(line);
    if (!keep.otherSections.empty()) {
      keep.otherSections.push_back(line);
      continue;
    }
    if (!t.empty() && t[0] == '[') {
      if (t == kSection && !seenSection) {
        inSection = seenSection = true;
        continue;
      }
      keep.otherSections.push_back(line);
      inSection = false;
      continue;
    }
    // Lines before any section header are no settings; they stay before the
    // section, where they do not become settings on the next reading.
    if (!seenSection) {
      if (!t.empty()) keep.beforeSection.push_back(line);
      continue;
    }
    const std::size_t eq = t.find('=');
    if (!inSection || t.empty() || t[0] == ';' || t[0] == '#' || eq == std::string::npos) {
      if (inSection || !t.empty()) keep.lines.push_back(line);
      continue;
    }
    if (!applyKey(s, trim(t.substr(0, eq)), trim(t.substr(eq + 1)), listsSeen)) keep.lines.push_back(line);
  }
}

std::string iniText(const JobSettings& s, const IniKeep& keep) {
  std::string text;
  for (const std::string& l : keep.beforeSection) text += l + "\n";
  text += std::string(kSection) + "\n";
  for (const SettingDef& d : kSettingTable) {
    if (!d.iniKey) continue;
    const std::string key = std::string(d.iniKey) + "=";
    if (d.kind == SettingKind::PathList) {
      const std::vector<std::string>& paths = *d.field.listOf(s);
      if (paths.empty()) text += key + "\n";
      for (const std::string& p : paths) {
        if (readsBackAsItself(p)) text += key + p + "\n";
      }
    } else if ((d.kind != SettingKind::Path && d.kind != SettingKind::Text) || readsBackAsItself(settingValueText(d, s))) {
      text += key + settingValueText(d, s) + "\n";
    }
  }
  for (const std::string& l : keep.lines) text += l + "\n";
  for (const std::string& l : keep.otherSections) text += l + "\n";
  return text;
}

bool saveIniSettings(const JobSettings& s, const std::string& path, const IniKeep& keep, int* error) {
  auto fail = [error](int code) {
    if (error) *error = code;
    return false;
  };
  const std::string text = iniText(s, keep);
  // A link is written through: the file it names is replaced, the link
  // stays. A link that names nothing is left alone.
  std::string target = path;
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return fail(ENOENT);
    target = resolved;
  }
  const bool existed = stat(target.c_str(), &st) == 0;
  // A file its owner made read-only stays as it is.
  if (existed && !S_ISREG(st.st_mode)) return fail(EISDIR);
  if (existed && (st.st_mode & S_IWUSR) == 0) return fail(EACCES);
  // Written beside the old file and renamed over it, so a failed write never
  // leaves half a file; the new file keeps the old one's mode.
  const std::string temp = target + ".new";
  errno = 0;
  if (!platform::writeFileBytes(temp, reinterpret_cast<const uint8_t*>(text.data()), text.size()) ||
      (existed && chmod(temp.c_str(), st.st_mode & 07777) != 0)) {
    const int code = errno != 0 ? errno : EIO;
    platform::removeFile(temp);
    return fail(code);
  }
  if (std::rename(temp.c_str(), target.c_str()) != 0) {
    const int code = errno;
    platform::removeFile(temp);
    return fail(code);
  }
  return true;
}

}  // namespace smx
