// The language codes of the IFOs: a menu language unit, an audio or
// subpicture stream's language, each two lower-case letters of ISO 639-1.
#pragma once

#include <string>
#include <string_view>

namespace smx {

// Every ISO 639-1 code, in alphabetical order.
extern const std::string_view kIso639Alpha2Codes[184];

// Whether code is one of them (lower case, as the IFOs carry it).
bool isIso639Alpha2(std::string_view code);

// The language of a disc's menus when no code is given: that of the
// messages, "ja" or "en".
constexpr const char* kJapaneseLanguageCode = "ja";
constexpr const char* kEnglishLanguageCode = "en";

}  // namespace smx
