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

}  // namespace smx
