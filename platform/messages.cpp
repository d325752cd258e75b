/*
 * Picks Japanese or English from locale variables and looks up the English texts in a .mo file
 * held whole in memory. The language decides the catalog path; loading checks each table entry
 * once, and the lookup relies on those checks when it reads strings straight out of the buffer.
 * Numbered arguments are filled in after the lookup, so the translated text decides where they go.
 */
#include "platform/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/byte_writer.h"
#include "platform/file.h"

namespace smx::platform {

namespace {

// "POSIX", or "C" alone or with a codeset or modifier: "C.UTF-8", "C.utf8", "C@...".
bool isCLocaleName(const char* name) {
  return std::strcmp(name, "POSIX") == 0 || (name[0] == 'C' && (name[1] == 0 || name[1] == '.' || name[1] == '@'));
}

bool isJapaneseLocaleName(const char* name) { return std::strncmp(name, "ja", 2) == 0 || isCLocaleName(name); }

constexpr uint32_t kMoMagic = 0x950412DEu;
constexpr std::size_t kMaxCatalogBytes = 16u << 20;

}  // namespace

Language messageLanguage(const char* lcAll, const char* lcMessages, const char* lang, const char* languageList) {
  const char* locale = nullptr;
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (value && value[0]) {
      locale = value;
      break;
    }
  }
  if (!locale) return Language::Japanese;
  if (!isCLocaleName(locale) && languageList) {
    // Entries are separated by colons; "ja", "ja_JP" and "en_GB.UTF-8" name
    // the languages we have, any other is passed over.
    for (const char* p = languageList; *p;) {
      const char* end = std::strchr(p, ':');
      const std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
      // The language code must end after two letters or go on with a separator, so "jav" is passed
      // over. In "ja_JP:en" the first entry has n = 5 and p[2] = '_', which gives Japanese.
      const bool named = n >= 2 && (n == 2 || p[2] == '_' || p[2] == '.' || p[2] == '@');
      if (named && std::strncmp(p, "ja", 2) == 0) return Language::Japanese;
      if (named && std::strncmp(p, "en", 2) == 0) return Language::English;
      p += n;
      if (*p == ':') ++p;
    }
  }
  return isJapaneseLocaleName(locale) ? Language::Japanese : Language::English;
}

Language messageLanguageOfEnvironment() {
  return messageLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"),
                         std::getenv("LANGUAGE"));
}

std::string catalogPathFor(const std::string& programFolder, Language language) {
  if (language == Language::Japanese) return {};
  return programFolder + "../share/locale/en/LC_MESSAGES/" + kCatalogDomain + ".mo";
}

bool loadCatalog(MessageCatalog& catalog, const std::string& path) {
  // Emptied first and filled only after the last check, so a return in between leaves no
  // half-loaded catalog.
  catalog = MessageCatalog{};
  File f(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0;) {
    if (bytes.size() + n > kMaxCatalogBytes) return false;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  f.close();

  ByteReader r(bytes.data(), bytes.size());
  bool big = false;
  // The magic number tells the byte order: it matches in just one of the two readings, and the
  // later words are read the same way.
  if (r.atLe32(0) != kMoMagic) {
    if (r.atBe32(0) != kMoMagic) return false;
    big = true;
  }
  auto word = [&](std::size_t at) { return big ? r.atBe32(at) : r.atLe32(at); };
  const uint32_t revision = word(4);
  const uint32_t count = word(8);
  const uint32_t originals = word(12);
  const uint32_t translations = word(16);
  // Only the upper half of the revision, the major number, is compared: 0 and 1 pass with any
  // minor number.
  if (r.overflow() || (revision >> 16) > 1) return false;
  // Every entry must name a NUL-terminated string inside the file.
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t table : {originals, translations}) {
      const std::size_t at = static_cast<std::size_t>(table) + 8u * i;
      const uint32_t length = word(at), offset = word(at + 4);
      // The stored length leaves out the closing NUL, hence the + 1. The span test has to come
      // before bytes[offset + length], which would otherwise read outside the buffer.
      if (r.overflow() || r.span(offset, static_cast<std::size_t>(length) + 1) == nullptr || bytes[offset + length] != 0) {
        return false;
      }
    }
  }
  catalog.bytes = std::move(bytes);
  catalog.count = count;
  catalog.originalsTable = originals;
  catalog.translationsTable = translations;
  catalog.bigEndian = big;
  return true;
}

// A translation found here points into catalog.bytes, so it is valid only until the catalog is
// reloaded or destroyed.
const char* translate(const MessageCatalog& catalog, const char* source) {
  if (catalog.count == 0 || !source) return source;
  ByteReader r(catalog.bytes.data(), catalog.bytes.size());
  auto word = [&](std::size_t at) { return catalog.bigEndian ? r.atBe32(at) : r.atLe32(at); };
  const char* base = reinterpret_cast<const char*>(catalog.bytes.data());
  // msgfmt sorts the originals by their bytes: a binary search finds one.
  uint32_t lo = 0, hi = catalog.count;
  // The range searched is [lo, hi). With 5 entries the first probe is 2; a source text that sorts
  // after it leaves 3 and 4, and the next probe is 4.
  while (lo < hi) {
    const uint32_t mid = lo + (hi - lo) / 2;
    const char* original = base + word(catalog.originalsTable + 8u * mid + 4);
    const int c = std::strcmp(source, original);
    if (c == 0) {
      const uint32_t length = word(catalog.translationsTable + 8u * mid);
      if (length == 0) return source;
      return base + word(catalog.translationsTable + 8u * mid + 4);
    }
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return source;
}

void loadCatalogForEnvironment(MessageCatalog& catalog, const std::string& programFolder) {
  catalog = MessageCatalog{};
  const std::string path = catalogPathFor(programFolder, messageLanguageOfEnvironment());
  if (!path.empty()) loadCatalog(catalog, path);
}

// Goes over the text once and does not scan inserted arguments again, so a file name containing
// "%1" stays as it is. "%2/%1" with "a" and "b" gives "b/a"; a lone '%' at the end is copied.
std::string fillArguments(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(text.size() + 64);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < args.size()) {
        out += *(args.begin() + (next - '1'));
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string translateWith(const MessageCatalog& catalog, const char* source,
                          std::initializer_list<std::string_view> args) {
  return fillArguments(translate(catalog, source), args);
}

std::string translateWith(const MessageCatalog& catalog, const char* source, std::string_view arg) {
  return fillArguments(translate(catalog, source), {arg});
}

}  // namespace smx::platform
