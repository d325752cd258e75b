// The settings file: a 15-byte magic text followed by the 1104-byte settings
// record, 1119 bytes, integers signed 32-bit little-endian.
//
//   offset    0  "STILLMUX0120HST"          (no terminator)
//   offset   15  8 reserved bytes            (zero)
//   offset   23  13 int32 fields             subFolders ... saturation
//   offset   75  inputFolder       char[260]
//   offset  335  inputFolderText   char[260]
//   offset  595  outputFolder      char[260]
//   offset  855  outputFolderText  char[260]
//   offset 1115  4 reserved bytes            (zero)
#pragma once

#include <cstdint>
#include <string>

#include "job/job_settings.h"

namespace smx {

constexpr std::size_t kSettingsMagicSize = 15;
constexpr std::size_t kSettingsRecordSize = 1104;
constexpr std::size_t kSettingsFileSize = kSettingsMagicSize + kSettingsRecordSize;  // 1119
constexpr std::size_t kFolderFieldSize = 260;

// The magic, made by the format "STILLMUX%04XHST" with 0x120.
std::string settingsMagic();

// Reads the file over the settings. A missing file leaves them as they are; a
// file that does not begin with the magic is deleted; a short file keeps the
// fields it covered and is deleted. A folder field without a terminator in
// its 260 bytes keeps its previous value. Never shows anything.
void loadSettings(JobSettings& s, const std::string& path);

// What readSettingsBytes found.
enum SettingsRead : int {
  kSettingsWhole = 0,    // the magic and the whole record
  kSettingsShort = 1,    // the magic and part of the record: the fields it covers whole were taken
  kSettingsNotOurs = 2,  // no magic at the start: nothing was taken
};
// loadSettings on the file's bytes (bytes past the 1119 are not looked at);
// loadSettings deletes the file unless the result is kSettingsWhole.
SettingsRead readSettingsBytes(JobSettings& s, const uint8_t* data, std::size_t size);

// Writes the file; a short write deletes it. A folder text too long for its
// 260-byte field is written as that field's start-up default (empty for the
// normalised folders), never cut. Never shows anything.
void saveSettings(const JobSettings& s, const std::string& path, const std::string& programFolder);

}  // namespace smx
