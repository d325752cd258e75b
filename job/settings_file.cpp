/*
 * Converts job settings to and from a fixed-size binary image. Integers go through a table of
 * field accessors and folder texts through folderField, so the reader and the writer walk the same
 * fields in the same order. loadSettings passes the bytes it got to readSettingsBytes and lets the
 * result decide whether the file stays. saveSettings fills the whole image in memory before it
 * opens the file, so the old file is untouched until the image is ready.
 */
#include "job/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "job/settings_table.h"
#include "platform/byte_writer.h"
#include "platform/platform.h"

namespace smx {

std::string settingsMagic() {
  char buf[32];
  // 0x120 is padded to "0120", giving 8 + 4 + 3 = 15 characters, the count that the compare and
  // the write below rely on.
  std::snprintf(buf, sizeof buf, "STILLMUX%04XHST", 0x120);
  return buf;
}

namespace {

constexpr std::size_t kIntsOffset = 8;     // record offset of subFolders
constexpr std::size_t kFoldersOffset = 60;  // record offset of inputFolder
constexpr int kIntFields = 13;
constexpr int kFolderFields = 4;
// 8 + 4 * 13 = 60: the integers end exactly where the folders begin.
static_assert(kIntsOffset + 4 * kIntFields <= kFoldersOffset);
static_assert(kFoldersOffset + kFolderFields * kFolderFieldSize <= kSettingsRecordSize);

// The 13 integer fields in file order.
const SettingField kIntFieldsInFile[] = {
    fieldOf<&JobSettings::subFolders>(),    fieldOf<&JobSettings::titlePerSubFolder>(),
    fieldOf<&JobSettings::quality>(),       fieldOf<&JobSettings::tendency>(),
    fieldOf<&JobSettings::aspect>(),        fieldOf<&JobSettings::displayUnits>(),
    fieldOf<&JobSettings::overscanLines>(), fieldOf<&JobSettings::overscanPixels>(),
    fieldOf<&JobSettings::strictMacroblockLimit>(), fieldOf<&JobSettings::endless>(),
    fieldOf<&JobSettings::brightness>(),    fieldOf<&JobSettings::contrast>(),
    fieldOf<&JobSettings::saturation>(),
};
static_assert(std::size(kIntFieldsInFile) == kIntFields);

// i must be 0 to 3, in file order. The pointer leads into s itself, so assigning through it
// changes s.
std::string* folderField(JobSettings& s, int i) {
  std::string* const fields[] = {&s.inputFolder, &s.inputFolderText, &s.outputFolder, &s.outputFolderText};
  return fields[i];
}

}  // namespace

SettingsRead readSettingsBytes(JobSettings& s, const uint8_t* data, std::size_t size) {
  const std::string magic = settingsMagic();
  // The size test comes first: it keeps memcmp inside the data and the subtraction below from
  // wrapping.
  if (size < kSettingsMagicSize || std::memcmp(data, magic.data(), kSettingsMagicSize) != 0) {
    return kSettingsNotOurs;
  }
  const std::size_t got = std::min(size - kSettingsMagicSize, kSettingsRecordSize);
  // A short record keeps the fields it holds whole; the rest stay as they are.
  ByteReader r(data + kSettingsMagicSize, got);
  for (int i = 0; i < kIntFields; ++i) {
    const std::size_t off = kIntsOffset + 4 * static_cast<std::size_t>(i);
    // With got = 30, the fields at 8 to 24 are taken; the one at 28 would end at 32 and is
    // skipped.
    if (r.span(off, 4)) kIntFieldsInFile[i].set(s, static_cast<int32_t>(r.atLe32(off)));
  }
  for (int i = 0; i < kFolderFields; ++i) {
    const std::size_t off = kFoldersOffset + kFolderFieldSize * static_cast<std::size_t>(i);
    const char* text = reinterpret_cast<const char*>(r.span(off, kFolderFieldSize));
    if (!text) continue;
    const void* end = std::memchr(text, 0, kFolderFieldSize);
    if (end) folderField(s, i)->assign(text, static_cast<const char*>(end));
  }
  return got == kSettingsRecordSize ? kSettingsWhole : kSettingsShort;
}

void loadSettings(JobSettings& s, const std::string& path) {
  platform::File f(path, "rb");
  if (!f) return;
  uint8_t file[kSettingsFileSize];
  const std::size_t got = std::fread(file, 1, kSettingsFileSize, f.get());
  f.close();
  if (readSettingsBytes(s, file, got) != kSettingsWhole) platform::removeFile(path);
}

void saveSettings(const JobSettings& settings, const std::string& path, const std::string& programFolder) {
  // A copy, because folderField needs a non-const object.
  JobSettings s = settings;
  JobSettings defaults;
  setStartupDefaults(defaults, programFolder);
  // The zero fill supplies the reserved bytes and the terminator after each folder text.
  uint8_t file[kSettingsFileSize] = {};
  ByteWriter w(file, kSettingsFileSize);
  w.setBytes(0, settingsMagic().data(), kSettingsMagicSize);
  const std::size_t rec = kSettingsMagicSize;
  for (int i = 0; i < kIntFields; ++i) {
    w.setLe32(rec + kIntsOffset + 4 * static_cast<std::size_t>(i), static_cast<uint32_t>(kIntFieldsInFile[i].get(s)));
  }
  for (int i = 0; i < kFolderFields; ++i) {
    const std::string* text = folderField(s, i);
    // The longest text that fits is 259 bytes, as one byte is left for the terminator.
    if (text->size() >= kFolderFieldSize) text = folderField(defaults, i);
    if (text->size() >= kFolderFieldSize) continue;  // the field stays empty
    w.setBytes(rec + kFoldersOffset + kFolderFieldSize * static_cast<std::size_t>(i), text->data(), text->size());
  }
  if (w.overflow()) return;  // cannot happen: every field lies inside the record
  platform::File f(path, "wb");
  if (!f) return;
  bool ok = std::fwrite(file, 1, kSettingsFileSize, f.get()) == kSettingsFileSize;
  // close comes first in the expression so that it runs even after a failed write; buffered bytes
  // may fail only here.
  ok = f.close() && ok;
  if (!ok) platform::removeFile(path);
}

}  // namespace smx
