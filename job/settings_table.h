// Every setting of a job described once: its field of JobSettings, its key
// in stillmux.ini, its command-line option, its range, its help text. The
// ini reader and writer, the command line's parser, its --help and the
// manual page are all made from kSettingTable; the default of each setting
// is the value of a default JobSettings.
//
// A new setting is a field of JobSettings and one entry here (and its
// English help text in po/en.po); the desktop program adds its control.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "job/job_settings.h"
#include "platform/messages.h"

namespace smx {

// How a setting's value is read and written as text.
enum class SettingKind {
  Flag,         // off or on: "0" or "1" in stillmux.ini; the option alone turns it on
  Choice,       // one of a few named values: the name
  Number,       // a whole number in [lo, hi], a leading '+' allowed
  HalfSeconds,  // seconds in steps of 0.5 ("1.5"); lo and hi count half seconds
  Path,         // a file or folder
  PathList,     // files or folders in order: one line or one option each
  Code,         // a code of a standard's list (isCode), kept in lower case; "" : none
};

// A named value of a Choice.
struct SettingChoice {
  const char* name;  // in stillmux.ini and on the command line
  int32_t value;     // the field's value
};

// Typed access to a field: whole values (flags, choices, numbers) through
// get and set, texts through text or list.
struct SettingField {
  int32_t (*get)(const JobSettings&) = nullptr;
  void (*set)(JobSettings&, int32_t) = nullptr;
  std::string* (*text)(JobSettings&) = nullptr;
  std::vector<std::string>* (*list)(JobSettings&) = nullptr;
  const std::string* (*textOf)(const JobSettings&) = nullptr;
  const std::vector<std::string>* (*listOf)(const JobSettings&) = nullptr;
};

// The access of the member M; a flag is on only for 1.
template <auto M>
constexpr SettingField fieldOf() {
  using T = std::remove_cvref_t<decltype(std::declval<JobSettings&>().*M)>;
  SettingField f;
  if constexpr (std::is_same_v<T, std::string>) {
    f.text = [](JobSettings& s) { return &(s.*M); };
    f.textOf = [](const JobSettings& s) { return &(s.*M); };
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    f.list = [](JobSettings& s) { return &(s.*M); };
    f.listOf = [](const JobSettings& s) { return &(s.*M); };
  } else if constexpr (std::is_same_v<T, bool>) {
    f.get = [](const JobSettings& s) -> int32_t { return s.*M ? 1 : 0; };
    f.set = [](JobSettings& s, int32_t v) { s.*M = v == 1; };
  } else {
    f.get = [](const JobSettings& s) { return static_cast<int32_t>(s.*M); };
    f.set = [](JobSettings& s, int32_t v) { s.*M = static_cast<T>(v); };
  }
  return f;
}

// The texts a Path or PathList names its value with in the command line's
// usage errors ("option --music needs a file or folder", "music path too
// long"): source texts, translated with the rest.
struct PathWords {
  const char* needs;  // "ファイルかフォルダ": a file or folder
  const char* what;   // "音楽": music
};

struct SettingDef {
  const char* name;       // the setting's name in this table and the guides
  SettingKind kind;
  SettingField field;
  const char* iniKey;     // the stillmux.ini key; nullptr: not there (the settings file holds it)
  const char* option;     // the long option without "--"; nullptr: none
  const char* valueName;  // the option's value in --help; nullptr: the choices joined by '|'
  int32_t lo = 0, hi = 0;  // Number, HalfSeconds
  std::span<const SettingChoice> choices = {};
  PathWords pathWords = {nullptr, nullptr};
  // What the option does besides setting its field (--iso-only makes an
  // image, --overscan sets the side margin too); nullptr: nothing.
  void (*alsoOnCommandLine)(JobSettings&) = nullptr;
  // The help text: the Japanese source text, its lines separated by '\n';
  // the English text is its translation in po/en.po. --help and the manual
  // page add the range and the default of a Number, Choice or HalfSeconds.
  const char* help = nullptr;
  // A flag whose option may also carry the value of another setting, the
  // one of this name: "--burn" or "--burn=DRIVE"; nullptr: none.
  const char* optionValueOf = nullptr;
  // A next argument this accepts is taken as that value too ("--burn
  // /dev/sr0"); nullptr: only "--option=VALUE".
  bool (*takesNextArgument)(std::string_view next) = nullptr;
  // Code: whether a lower-case text is one of the codes, and the range as
  // usage errors give it (a source text).
  bool (*isCode)(std::string_view) = nullptr;
  const char* codeRange = nullptr;
};

extern const std::span<const SettingDef> kSettingTable;

// The entry of a name, ini key or option; nullptr when there is none.
const SettingDef* settingNamed(std::string_view name);
const SettingDef* settingOfIniKey(std::string_view key);
const SettingDef* settingOfOption(std::string_view option);

// Reads a value text into the setting's field; false (the field untouched)
// when the text is none of the setting's values. A PathList appends the
// text, a Path replaces it; an empty text is no value of either. A Code is
// read without regard to case; an empty one is none.
bool readSettingValue(const SettingDef& d, JobSettings& s, std::string_view text);
// The value as stillmux.ini writes it (a whole value, a choice's name, a
// path); a PathList has one text per path.
std::string settingValueText(const SettingDef& d, const JobSettings& s);
// The range as usage errors and --help give it, in the catalog's language:
// "high, middle or low", "-32 to +32", "0.5 to 60 in steps of 0.5"; "" for
// flags and paths.
std::string settingRangeText(const SettingDef& d, const platform::MessageCatalog& messages);
// The default's text ("high", "2", "0"); "" for flags and paths.
std::string settingDefaultText(const SettingDef& d);
// A whole number in [lo, hi] ("+5" too); false (out untouched) otherwise.
bool parseWholeNumber(std::string_view text, int32_t lo, int32_t hi, int32_t& out);
// Half seconds as seconds: 3 -> "1.5", 4 -> "2".
std::string halfSecondsText(int32_t units);
// "0 to 50", "-32 to +32", in the catalog's language.
std::string numberRangeText(int32_t lo, int32_t hi, const platform::MessageCatalog& messages);
// The option's value as --help shows it: "N", "high|middle|low"; "" for a flag.
std::string settingValueName(const SettingDef& d);

}  // namespace smx
