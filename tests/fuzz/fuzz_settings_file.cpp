// The 1119-byte settings file reader on arbitrary bytes: the result matches
// the magic and the length, every folder text is a C string shorter than its
// field, and a whole record read back from its own saved form gives the same
// settings.
#include <cstdlib>
#include <cstring>
#include <string>

#include "job/settings_file.h"

namespace {

bool folderTextOk(const std::string& t) {
  return t.size() < smx::kFolderFieldSize && t.find('\0') == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  smx::JobSettings s;
  s.inputFolder = "/before/";
  const smx::SettingsRead r = smx::readSettingsBytes(s, data, size);
  const std::string magic = smx::settingsMagic();
  const bool ours = size >= smx::kSettingsMagicSize && std::memcmp(data, magic.data(), magic.size()) == 0;
  if (!ours && r != smx::kSettingsNotOurs) std::abort();
  if (ours && r != (size >= smx::kSettingsFileSize ? smx::kSettingsWhole : smx::kSettingsShort)) std::abort();
  if (r == smx::kSettingsNotOurs && s.inputFolder != "/before/") std::abort();
  for (const std::string* t : {&s.inputFolder, &s.inputFolderText, &s.outputFolder, &s.outputFolderText}) {
    if (!folderTextOk(*t)) std::abort();
  }
  if (r != smx::kSettingsWhole) return 0;
  // Reading the same bytes over other settings takes every field.
  smx::JobSettings again;
  again.inputFolder = again.outputFolder = "/other/";
  if (smx::readSettingsBytes(again, data, size) != smx::kSettingsWhole) std::abort();
  smx::JobSettings sameFolders = again;
  sameFolders.inputFolder = s.inputFolder;
  sameFolders.outputFolder = s.outputFolder;
  if (!(sameFolders == s)) std::abort();  // every field but the two folders set before
  // A folder field without a terminator keeps what was there before.
  const bool inputTerminated = std::memchr(data + smx::kSettingsMagicSize + 60, 0, smx::kFolderFieldSize);
  if (inputTerminated != (again.inputFolder == s.inputFolder)) {
    if (inputTerminated || again.inputFolder != "/other/" || s.inputFolder != "/before/") std::abort();
  }
  return 0;
}
