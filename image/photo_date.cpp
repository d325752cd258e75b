#include "image/photo_date.h"

#include <libexif/exif-data.h>

#include <cstring>

namespace smx {

int64_t dateKeyOfExifText(const char* text) {
  // Exactly "dddd:dd:dd dd:dd:dd".
  static constexpr char kPattern[] = "dddd:dd:dd dd:dd:dd";
  if (!text || std::strlen(text) < sizeof kPattern - 1) return 0;
  int64_t key = 0;
  for (std::size_t i = 0; i + 1 < sizeof kPattern; ++i) {
    const char c = text[i];
    if (kPattern[i] == 'd') {
      if (c < '0' || c > '9') return 0;
      key = key * 10 + (c - '0');
    } else if (c != kPattern[i]) {
      return 0;
    }
  }
  const int64_t month = key / 100000000 % 100, day = key / 1000000 % 100;
  const int64_t hour = key / 10000 % 100, minute = key / 100 % 100, second = key % 100;
  if (key / 10000000000 == 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
      second > 60) {
    return 0;  // "0000:00:00 00:00:00" is what cameras write for no date
  }
  return key;
}

int64_t exifDateTaken(const std::string& path) {
  ExifData* data = exif_data_new_from_file(path.c_str());
  if (!data) return 0;
  int64_t key = 0;
  if (ExifEntry* e = exif_data_get_entry(data, EXIF_TAG_DATE_TIME_ORIGINAL)) {
    char text[32] = {};
    exif_entry_get_value(e, text, sizeof text);
    key = dateKeyOfExifText(text);
  }
  exif_data_unref(data);
  return key;
}

}  // namespace smx
