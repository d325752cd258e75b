// The language of the program's messages and the message catalog that holds
// their English texts.
//
// The Japanese texts in the code are the source texts. The catalog is a GNU
// gettext .mo file (po/en.po, compiled by msgfmt at build time) that this
// module reads itself, so the choice holds where the English locale is not
// generated and setlocale() would fail.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace smx::platform {

enum class Language { Japanese, English };

// The message language of the locale variables, read as gettext reads them:
// the first non-empty of LC_ALL, LC_MESSAGES and LANG decides. "ja...", "C",
// "C.<codeset>", "POSIX" or none at all give Japanese; anything else English.
// Where that locale is not the C locale, LANGUAGE (a list of languages in
// order of preference, "de:ja:en") goes first: its first Japanese or English
// entry decides, and without one the locale does. Null pointers count as
// unset.
Language messageLanguage(const char* lcAll, const char* lcMessages, const char* lang,
                         const char* languageList = nullptr);
// The same of this process's environment.
Language messageLanguageOfEnvironment();

// The catalog's domain and where it is installed, relative to the folder of
// the program: <prefix>/bin/ -> <prefix>/share/locale/<lang>/LC_MESSAGES/.
constexpr const char* kCatalogDomain = "stillmux";
// The .mo path of a language for a program folder (ending with '/'); "" for
// Japanese, which needs none.
std::string catalogPathFor(const std::string& programFolder, Language language);

// A loaded .mo catalog. Empty: every text stands as it is.
struct MessageCatalog {
  std::vector<uint8_t> bytes;
  uint32_t count = 0;
  uint32_t originalsTable = 0;
  uint32_t translationsTable = 0;
  bool bigEndian = false;
};

// Loads a .mo file (either byte order). False, and an empty catalog, when the
// file is missing or not a well-formed catalog.
bool loadCatalog(MessageCatalog& catalog, const std::string& path);
// The translation of a source text, or the source text itself when the
// catalog has none (or an empty one).
const char* translate(const MessageCatalog& catalog, const char* source);
// Loads the catalog of the environment's language for a program folder; the
// catalog stays empty for Japanese or when the file is missing.
void loadCatalogForEnvironment(MessageCatalog& catalog, const std::string& programFolder);

// A message with numbered arguments: "%1" .. "%9" are replaced by the
// arguments in that position (a translation may order them differently);
// "%%" is one '%'. A number without an argument is kept as it stands.
std::string fillArguments(std::string_view text, std::initializer_list<std::string_view> args);
// The translation of a source text with its numbered arguments filled in.
std::string translateWith(const MessageCatalog& catalog, const char* source,
                          std::initializer_list<std::string_view> args);
std::string translateWith(const MessageCatalog& catalog, const char* source, std::string_view arg);

}  // namespace smx::platform
