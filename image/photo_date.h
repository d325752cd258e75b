// When a photo was taken, as a number that sorts like the date and time:
// YYYYMMDDhhmmss (20250803141500 for 3 August 2025, 14:15:00).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace smx {

// The EXIF DateTimeOriginal of a picture file, as the camera wrote it (its
// local time): JPEG's APP1 EXIF block, a PNG file's eXIf chunk, a HEIF
// file's Exif item (libheif, loaded when the first HEIF file's date is
// asked for); by the name's extension. 0 when the file has none, or one
// that is no date, or libheif cannot be loaded.
int64_t exifDateTaken(const std::string& path);

// "YYYY:MM:DD hh:mm:ss" as a date key; 0 when the text is no such date.
int64_t dateKeyOfExifText(const char* text);

// What the picture says it shows: the EXIF ImageDescription, else the title
// (dc:title) of its XMP packet, with spaces at the ends taken off and
// control characters made spaces; "" when it has neither.
std::string photoDescription(const std::string& path);

// The dc:title of an XMP packet within text (its x-default entry, else its
// first), with the XML character references resolved; "" when none.
std::string xmpTitle(std::string_view text);

// The day of a date key: YYYYMMDD.
constexpr int64_t dayOfDateKey(int64_t key) { return key / 1000000; }

}  // namespace smx
