// The second settings file, "stillmux.ini", beside the 1119-byte settings
// file: the settings that file has no room for, as "key=value" lines under
// one "[stillmux]" section. Lines and keys this build does not know are kept
// as they were and written back, so a newer build's settings survive an
// older one.
//
// The keys are those of kSettingTable (job/settings_table.h), in its order:
// a flag is 0 or 1, a choice its name ("tv=pal"), a path list one line per
// path ("music=/home/u/song.mp3"; an empty list is one empty line).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "job/job_settings.h"

namespace smx {

// The ini file's path for a settings-file path: the same folder,
// "stillmux.ini".
std::string iniPathFor(const std::string& settingsFilePath);

// What the reader did not understand, kept for the writer.
struct IniKeep {
  std::vector<std::string> beforeSection;  // the lines before the first section header, as read
  std::vector<std::string> lines;  // unknown lines of the [stillmux] section, as read
  std::vector<std::string> otherSections;  // every line from the first other section on
};

// Reads the file over the settings; a missing file leaves them as they are.
// A value out of its domain keeps the field's previous value.
void loadIniSettings(JobSettings& s, const std::string& path, IniKeep& keep);
// loadIniSettings on an open file, read to its end.
void readIniSettings(JobSettings& s, std::FILE* f, IniKeep& keep);
// The text saveIniSettings writes.
std::string iniText(const JobSettings& s, const IniKeep& keep);
// Writes the file, through a symbolic link to the file it names, with the
// old file's mode. Returns false when it could not be written completely,
// or when the old file is read-only (its owner may not write it) or a link
// that names nothing: then the old file, if any, is left as it was, and
// error (when given) receives why as an errno code: EACCES for a read-only
// file, EISDIR for a path that is no regular file, ENOENT for a link that
// names nothing, else the code of the write that failed.
bool saveIniSettings(const JobSettings& s, const std::string& path, const IniKeep& keep, int* error = nullptr);

}  // namespace smx
