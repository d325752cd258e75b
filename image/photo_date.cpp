#include "image/photo_date.h"

#include <libexif/exif-data.h>
#include <libheif/heif.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "image/image.h"
#include "platform/file.h"
#include "platform/shared_library.h"

namespace smx {

namespace {
// EXIF data are at most one JPEG segment: 64 KiB; a little more is read.
constexpr std::size_t kMaxExifBytes = 1 << 20;
}  // namespace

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

namespace {

// The DateTimeOriginal of EXIF data libexif has read; 0 for none. Takes
// the data's reference.
int64_t dateOfExifData(ExifData* data) {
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

// EXIF as a TIFF structure ("II*\0" or "MM\0*" and on), the form PNG and
// HEIF keep it in; libexif reads it behind the JPEG block's "Exif\0\0".
int64_t dateOfTiffExif(const uint8_t* tiff, std::size_t size) {
  static constexpr uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
  if (size < 8 || size > kMaxExifBytes) return 0;
  std::vector<uint8_t> block(kExifHeader, kExifHeader + sizeof kExifHeader);
  block.insert(block.end(), tiff, tiff + size);
  return dateOfExifData(exif_data_new_from_data(block.data(), static_cast<unsigned int>(block.size())));
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// A PNG file's eXIf chunk, read chunk by chunk up to IEND.
int64_t pngExifDate(const std::string& path) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const platform::File f(path, "rb");
  if (!f) return 0;
  uint8_t head[8];
  if (std::fread(head, 1, sizeof head, f.get()) != sizeof head || std::memcmp(head, kSignature, sizeof head) != 0) return 0;
  while (std::fread(head, 1, sizeof head, f.get()) == sizeof head) {
    const uint32_t length = be32(head);
    if (length > 0x7FFFFFFFu) return 0;  // no chunk is as long
    if (std::memcmp(head + 4, "IEND", 4) == 0) return 0;
    if (std::memcmp(head + 4, "eXIf", 4) == 0) {
      if (length > kMaxExifBytes) return 0;
      std::vector<uint8_t> tiff(length);
      if (std::fread(tiff.data(), 1, length, f.get()) != length) return 0;
      return dateOfTiffExif(tiff.data(), tiff.size());
    }
    // The chunk's data and its CRC.
    if (std::fseek(f.get(), static_cast<long>(length) + 4, SEEK_CUR) != 0) return 0;
  }
  return 0;
}

// libheif, loaded the first time a HEIF file's date is asked for.
struct HeifFunctions {
  decltype(&heif_context_alloc) contextAlloc = nullptr;
  decltype(&heif_context_free) contextFree = nullptr;
  decltype(&heif_context_read_from_file) readFromFile = nullptr;
  decltype(&heif_context_get_primary_image_handle) primaryHandle = nullptr;
  decltype(&heif_image_handle_get_list_of_metadata_block_IDs) metadataIds = nullptr;
  decltype(&heif_image_handle_get_metadata_size) metadataSize = nullptr;
  decltype(&heif_image_handle_get_metadata) metadata = nullptr;
  decltype(&heif_image_handle_release) handleRelease = nullptr;
  bool ok = false;
};

const HeifFunctions& heifFunctions() {
  static const HeifFunctions once = [] {
    HeifFunctions h;
    void* library = openSharedLibrary("libheif", LIBHEIF_NUMERIC_VERSION >> 24);
    if (!library) return h;
    h.ok = lookUpFunction(library, "heif_context_alloc", h.contextAlloc) &&
           lookUpFunction(library, "heif_context_free", h.contextFree) &&
           lookUpFunction(library, "heif_context_read_from_file", h.readFromFile) &&
           lookUpFunction(library, "heif_context_get_primary_image_handle", h.primaryHandle) &&
           lookUpFunction(library, "heif_image_handle_get_list_of_metadata_block_IDs", h.metadataIds) &&
           lookUpFunction(library, "heif_image_handle_get_metadata_size", h.metadataSize) &&
           lookUpFunction(library, "heif_image_handle_get_metadata", h.metadata) &&
           lookUpFunction(library, "heif_image_handle_release", h.handleRelease);
    return h;
  }();
  return once;
}

// A HEIF file's Exif item of its primary picture: a 4-byte offset to the
// TIFF header, then the EXIF.
int64_t heifExifDate(const std::string& path) {
  const HeifFunctions& h = heifFunctions();
  if (!h.ok) return 0;
  heif_context* ctx = h.contextAlloc();
  if (!ctx) return 0;
  int64_t key = 0;
  heif_image_handle* handle = nullptr;
  if (h.readFromFile(ctx, path.c_str(), nullptr).code == heif_error_Ok &&
      h.primaryHandle(ctx, &handle).code == heif_error_Ok) {
    heif_item_id id = 0;
    if (h.metadataIds(handle, "Exif", &id, 1) == 1) {
      const std::size_t n = h.metadataSize(handle, id);
      if (n > 4 && n <= kMaxExifBytes + 4) {
        std::vector<uint8_t> block(n);
        if (h.metadata(handle, id, block.data()).code == heif_error_Ok) {
          const uint32_t offset = be32(block.data());
          if (offset < n - 4) key = dateOfTiffExif(block.data() + 4 + offset, n - 4 - offset);
        }
      }
    }
    h.handleRelease(handle);
  }
  h.contextFree(ctx);
  return key;
}

}  // namespace

int64_t exifDateTaken(const std::string& path) {
  switch (pictureKindOf(path.c_str())) {
    case PictureKind::Png: return pngExifDate(path);
    case PictureKind::Heif: return heifExifDate(path);
    default: break;
  }
  // JPEG's APP1 block (libexif looks for it in the file).
  return dateOfExifData(exif_data_new_from_file(path.c_str()));
}


namespace {

// The bytes an XMP packet is looked for in: the start of the file, where
// JPEG, PNG, TIFF, WebP and HEIF files keep their metadata.
constexpr std::size_t kXmpSearchBytes = 1 << 20;
// The longest description taken (bytes; a longer one is cut at a character).
constexpr std::size_t kMaxDescriptionBytes = 400;

// Resolves &amp; &lt; &gt; &quot; &apos; and &#N; / &#xN; (as UTF-8).
std::string unescapeXml(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t end = s.find(';', i);
    if (end == std::string_view::npos || end - i > 10) {
      out += s[i];
      continue;
    }
    const std::string_view name = s.substr(i + 1, end - i - 1);
    static constexpr struct {
      const char* name;
      char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& n : kNamed) {
      if (name == n.name) {
        out += n.c;
        done = true;
      }
    }
    if (!done && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      uint32_t cp = 0;
      bool valid = name.size() > (hex ? 2u : 1u);
      for (std::size_t k = hex ? 2 : 1; k < name.size() && valid; ++k) {
        const char c = name[k];
        const int d = c >= '0' && c <= '9' ? c - '0'
                      : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : -1;
        valid = d >= 0 && cp < 0x110000;
        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d < 0 ? 0 : d);
      }
      if (valid && cp > 0 && cp < 0x110000 && (cp < 0xD800 || cp > 0xDFFF)) {
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | cp >> 6);
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          out += static_cast<char>(0xE0 | cp >> 12);
          out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          out += static_cast<char>(0xF0 | cp >> 18);
          out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
          out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        done = true;
      }
    }
    if (!done) {
      out += s[i];
      continue;
    }
    i = end;
  }
  return out;
}

// Ends trimmed, control characters as spaces, cut to the longest taken
// (at a character's start).
std::string cleanDescription(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  if (text.size() > kMaxDescriptionBytes) {
    std::size_t n = kMaxDescriptionBytes;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    text.resize(n);
  }
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string xmpTitle(std::string_view text) {
  const std::size_t title = text.find("<dc:title");
  if (title == std::string_view::npos) return std::string();
  const std::size_t end = text.find("</dc:title>", title);
  if (end == std::string_view::npos) return std::string();
  const std::string_view inside = text.substr(title, end - title);
  // The rdf:Alt's entries: x-default first, else the first one.
  std::string_view chosen;
  for (std::size_t at = inside.find("<rdf:li"); at != std::string_view::npos; at = inside.find("<rdf:li", at + 1)) {
    const std::size_t open = inside.find('>', at);
    const std::size_t close = inside.find("</rdf:li>", at);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) break;
    const std::string_view entry = inside.substr(open + 1, close - open - 1);
    const bool fallback = inside.substr(at, open - at).find("x-default") != std::string_view::npos;
    if (chosen.empty() || fallback) chosen = entry;
    if (fallback) break;
  }
  return cleanDescription(unescapeXml(chosen));
}

std::string photoDescription(const std::string& path) {
  std::string text;
  if (ExifData* data = exif_data_new_from_file(path.c_str())) {
    if (ExifEntry* e = exif_data_get_entry(data, EXIF_TAG_IMAGE_DESCRIPTION)) {
      std::vector<char> value(kMaxDescriptionBytes + 8, 0);
      exif_entry_get_value(e, value.data(), static_cast<unsigned int>(value.size()));
      text = cleanDescription(value.data());
    }
    exif_data_unref(data);
  }
  if (!text.empty()) return text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string();
  std::string head(kXmpSearchBytes, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::fclose(f);
  return xmpTitle(head);
}

}  // namespace smx
