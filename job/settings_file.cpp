#include "job/settings_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace smx {

std::string settingsMagic() {
  char buf[32];
  std::snprintf(buf, sizeof buf, "STILLMUX%04XHST", 0x120);
  return buf;
}

namespace {

constexpr std::size_t kIntsOffset = 8;     // record offset of subFolders
constexpr std::size_t kFoldersOffset = 60;  // record offset of inputFolder

// The 13 integer fields in file order.
int32_t* intField(JobSettings& s, int i) {
  int32_t* const fields[] = {&s.subFolders,   &s.titlePerSubFolder,     &s.quality,     &s.tendency,
                             &s.aspectCode,   &s.displayUnits,          &s.overscanLines, &s.overscanPixels,
                             &s.strictMacroblockLimit, &s.endless,      &s.brightness,  &s.contrast,
                             &s.saturation};
  return fields[i];
}

std::string* folderField(JobSettings& s, int i) {
  std::string* const fields[] = {&s.inputFolder, &s.inputFolderText, &s.outputFolder, &s.outputFolderText};
  return fields[i];
}

void putLe32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(u >> (8 * k));
}

int32_t getLe32(const uint8_t* p) {
  uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= static_cast<uint32_t>(p[k]) << (8 * k);
  return static_cast<int32_t>(u);
}

}  // namespace

void loadSettings(JobSettings& s, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  const std::string magic = settingsMagic();
  char head[kSettingsMagicSize];
  if (std::fread(head, 1, kSettingsMagicSize, f) != kSettingsMagicSize ||
      std::memcmp(head, magic.data(), kSettingsMagicSize) != 0) {
    std::fclose(f);
    platform::removeFile(path);
    return;
  }
  uint8_t rec[kSettingsRecordSize];
  std::size_t got = std::fread(rec, 1, kSettingsRecordSize, f);
  std::fclose(f);
  for (int i = 0; i < 13; ++i) {
    std::size_t off = kIntsOffset + 4 * static_cast<std::size_t>(i);
    if (off + 4 <= got) *intField(s, i) = getLe32(rec + off);
  }
  for (int i = 0; i < 4; ++i) {
    std::size_t off = kFoldersOffset + kFolderFieldSize * static_cast<std::size_t>(i);
    if (off + kFolderFieldSize > got) continue;
    const char* text = reinterpret_cast<const char*>(rec + off);
    const void* end = std::memchr(text, 0, kFolderFieldSize);
    if (end) folderField(s, i)->assign(text, static_cast<const char*>(end));
  }
  if (got != kSettingsRecordSize) platform::removeFile(path);
}

void saveSettings(const JobSettings& settings, const std::string& path, const std::string& programFolder) {
  JobSettings s = settings;
  JobSettings defaults;
  setStartupDefaults(defaults, programFolder);
  uint8_t file[kSettingsFileSize] = {};
  std::memcpy(file, settingsMagic().data(), kSettingsMagicSize);
  uint8_t* rec = file + kSettingsMagicSize;
  for (int i = 0; i < 13; ++i) putLe32(rec + kIntsOffset + 4 * static_cast<std::size_t>(i), *intField(s, i));
  for (int i = 0; i < 4; ++i) {
    const std::string* text = folderField(s, i);
    if (text->size() >= kFolderFieldSize) text = folderField(defaults, i);
    if (text->size() >= kFolderFieldSize) continue;  // the field stays empty
    std::memcpy(rec + kFoldersOffset + kFolderFieldSize * static_cast<std::size_t>(i), text->data(), text->size());
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  bool ok = std::fwrite(file, 1, kSettingsFileSize, f) == kSettingsFileSize;
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) platform::removeFile(path);
}

}  // namespace smx
