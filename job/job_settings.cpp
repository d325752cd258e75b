/*
 * Sets, resets, repairs and copies the fields of a JobSettings record. The reset and the repair
 * walk kSettingTable and take each value from a freshly built record, so the member defaults in
 * the struct are the single source. Both walks pass over path, path-list, code and text settings.
 */
#include "job/job_settings.h"

#include "dvd/language_code.h"
#include "job/settings_table.h"

#include "platform/platform.h"

namespace smx {

void setStartupDefaults(JobSettings& s, const std::string& programFolder) {
  s = JobSettings{};
  s.inputFolderText = programFolder + "INPUT/";
  s.outputFolderText = programFolder + "VIDEO_TS/";
  // An installed program's folder is no place for the user's pictures or
  // discs: the user's own pictures and videos folders are.
  if (!platform::isInstalledProgram(programFolder)) return;
  const std::string pictures = platform::userDirectory("PICTURES", "Pictures");
  const std::string videos = platform::userDirectory("VIDEOS", "Videos");
  if (!pictures.empty()) s.inputFolderText = pictures + "/";
  if (!videos.empty()) s.outputFolderText = videos + "/VIDEO_TS/";
}

namespace {
bool isWholeValue(const SettingDef& d) {
  return d.kind != SettingKind::Path && d.kind != SettingKind::PathList && d.kind != SettingKind::Code &&
         d.kind != SettingKind::Text;
}

// A choice must be one of the listed values and a number lie from lo to hi, both ends included;
// the other kinds accept any value.
bool inDomain(const SettingDef& d, int32_t v) {
  switch (d.kind) {
    case SettingKind::Choice:
      for (const SettingChoice& c : d.choices) {
        if (c.value == v) return true;
      }
      return false;
    case SettingKind::Number:
    case SettingKind::HalfSeconds: return v >= d.lo && v <= d.hi;
    default: return true;
  }
}
}  // namespace

void setDialogDefaults(JobSettings& s) {
  // The paths (music, image) are folder fields and stay.
  const JobSettings defaults;
  for (const SettingDef& d : kSettingTable) {
    if (isWholeValue(d)) d.field.set(s, d.field.get(defaults));
  }
}

void repairForDisplay(JobSettings& s) {
  const JobSettings defaults;
  for (const SettingDef& d : kSettingTable) {
    if (isWholeValue(d) && !inDomain(d, d.field.get(s))) d.field.set(s, d.field.get(defaults));
  }
}

std::string menuLanguageCode(const JobSettings& s) {
  return s.menuLanguage.empty() ? kJapaneseLanguageCode : s.menuLanguage;
}

void setOverscan(JobSettings& s, int32_t lines) {
  s.overscanLines = lines;
  // Integer division drops the half: 20 lines give 30 pixels, 21 give 31.
  s.overscanPixels = (3 * lines) / 2;
}

void takeChoices(JobSettings& s, const JobSettings& from) {
  // The copy is made before s changes and then gets the four folder fields of s back, so the final
  // move replaces all other fields, including any added to the struct later.
  JobSettings c = from;
  c.inputFolder = std::move(s.inputFolder);
  c.inputFolderText = std::move(s.inputFolderText);
  c.outputFolder = std::move(s.outputFolder);
  c.outputFolderText = std::move(s.outputFolderText);
  s = std::move(c);
}

std::string normalizeFolderPath(const std::string& text, TextRule rule) {
  if (text.empty()) return std::string(1, rule.separator);
  if (endsWithSeparator(text, rule)) return text;
  return text + rule.separator;
}

}  // namespace smx
