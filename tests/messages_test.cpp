// The message language of the locale variables and the .mo catalog reader.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/byte_writer.h"
#include "platform/messages.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {

using platform::Language;

TEST(MessageLanguage, FirstSetVariableDecidesAsGettextReadsThem) {
  constexpr Language ja = Language::Japanese, en = Language::English;
  struct Case {
    const char *lcAll, *lcMessages, *lang;
    Language expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, ja},
      {"", "", "", ja},
      {nullptr, nullptr, "C", ja},
      {nullptr, nullptr, "C.UTF-8", ja},
      {nullptr, nullptr, "C.utf8", ja},
      {nullptr, nullptr, "POSIX", ja},
      {nullptr, nullptr, "ja_JP.UTF-8", ja},
      {nullptr, nullptr, "ja", ja},
      {nullptr, nullptr, "en_US.UTF-8", en},
      {nullptr, nullptr, "en_GB", en},
      {nullptr, nullptr, "de_DE.UTF-8", en},  // any other language: the English catalog
      {nullptr, nullptr, "Cy_GB", en},        // not the C locale, though it starts with C
      {nullptr, nullptr, "POSIX.UTF-8", en},
      {"C", nullptr, "en_US.UTF-8", ja},       // LC_ALL wins
      {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", en},  // LC_MESSAGES before LANG
      {"", "ja_JP.UTF-8", "en_US.UTF-8", ja},  // an empty LC_ALL counts as unset
      {"en_US.UTF-8", "ja_JP.UTF-8", "C", en},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::messageLanguage(c.lcAll, c.lcMessages, c.lang), c.expected)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
  // LANGUAGE, the list of preferred languages, before the locale unless that
  // is the C locale.
  struct ListCase {
    const char *lang, *list;
    Language expected;
  } lists[] = {
      {"en_US.UTF-8", "ja", ja},
      {"en_US.UTF-8", "de:ja_JP:en", ja},  // the first language we have
      {"ja_JP.UTF-8", "fr:en_GB.UTF-8:ja", en},
      {"de_DE.UTF-8", "de:fr", en},          // none we have: the locale decides
      {"ja_JP.UTF-8", "jax:enx", ja},        // not a language's name
      {"ja_JP.UTF-8", "", ja},
      {"C.UTF-8", "en", ja},                 // the C locale ignores the list
      {nullptr, "en", ja},                   // so does no locale at all
      {"en_US.UTF-8", "::ja:", ja},          // empty entries are passed over
  };
  for (const ListCase& c : lists) {
    EXPECT_EQ(platform::messageLanguage(nullptr, nullptr, c.lang, c.list), c.expected)
        << (c.lang ? c.lang : "-") << " LANGUAGE=" << c.list;
  }
}

// A .mo file of the given pairs (originals sorted), in either byte order.
std::vector<uint8_t> moFile(const std::vector<std::pair<std::string, std::string>>& pairs, bool bigEndian) {
  const uint32_t n = static_cast<uint32_t>(pairs.size());
  const uint32_t originals = 28, translations = originals + 8 * n, strings = translations + 8 * n;
  std::size_t size = strings;
  for (const auto& [o, t] : pairs) size += o.size() + t.size() + 2;
  std::vector<uint8_t> bytes(size, 0);
  ByteWriter w(bytes.data(), bytes.size());
  auto put = [&](uint32_t v) { bigEndian ? w.putBe32(v) : w.putLe32(v); };
  put(0x950412DEu);
  for (uint32_t v : {0u, n, originals, translations, 0u, 0u}) put(v);
  uint32_t at = strings;
  std::vector<uint32_t> offsets;
  for (const auto& [o, t] : pairs) {
    offsets.push_back(at);
    at += static_cast<uint32_t>(o.size() + 1);
    offsets.push_back(at);
    at += static_cast<uint32_t>(t.size() + 1);
  }
  for (uint32_t i = 0; i < n; ++i) {
    put(static_cast<uint32_t>(pairs[i].first.size()));
    put(offsets[2 * i]);
  }
  for (uint32_t i = 0; i < n; ++i) {
    put(static_cast<uint32_t>(pairs[i].second.size()));
    put(offsets[2 * i + 1]);
  }
  for (const auto& [o, t] : pairs) {
    w.putBytes(reinterpret_cast<const uint8_t*>(o.c_str()), o.size() + 1);
    w.putBytes(reinterpret_cast<const uint8_t*>(t.c_str()), t.size() + 1);
  }
  EXPECT_FALSE(w.overflow());
  return bytes;
}

TEST(MessageCatalog, FindsEveryTextInBothByteOrders) {
  test::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"a", "A"},
      {"b-untranslated", ""},
      {"情報", "Information"},
      {"確認", "Confirm"},
  };
  for (bool big : {false, true}) {
    test::writeFile(dir / "x.mo", moFile(pairs, big));
    platform::MessageCatalog c;
    ASSERT_TRUE(platform::loadCatalog(c, dir / "x.mo"));
    EXPECT_STREQ(platform::translate(c, "情報"), "Information");
    EXPECT_STREQ(platform::translate(c, "確認"), "Confirm");
    EXPECT_STREQ(platform::translate(c, "a"), "A");
    EXPECT_STREQ(platform::translate(c, "b-untranslated"), "b-untranslated");  // an empty translation
    EXPECT_STREQ(platform::translate(c, "missing"), "missing");
  }
}

TEST(MessageCatalog, RefusesDamagedFilesAndKeepsTheSourceTexts) {
  test::TempDir dir;
  const std::vector<uint8_t> good = moFile({{"a", "A"}, {"b", "B"}}, false);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"header only in part", std::vector<uint8_t>(good.begin(), good.begin() + 12)});
  cases.push_back({"strings cut off", std::vector<uint8_t>(good.begin(), good.end() - 3)});
  std::vector<uint8_t> magic = good;
  magic[0] ^= 1;
  cases.push_back({"wrong magic", magic});
  std::vector<uint8_t> count = good;
  storeLe32(&count[8], 0x40000000u);
  cases.push_back({"count past the end", count});
  std::vector<uint8_t> offset = good;
  storeLe32(&offset[28 + 4], 0xFFFFFFF0u);
  cases.push_back({"string offset past the end", offset});
  std::vector<uint8_t> unterminated = good;
  unterminated.back() = 'x';
  cases.push_back({"last string not terminated", unterminated});
  for (const Case& c : cases) {
    test::writeFile(dir / "bad.mo", c.bytes);
    platform::MessageCatalog catalog;
    EXPECT_FALSE(platform::loadCatalog(catalog, dir / "bad.mo")) << c.what;
    EXPECT_STREQ(platform::translate(catalog, "a"), "a") << c.what;
  }
  platform::MessageCatalog none;
  EXPECT_FALSE(platform::loadCatalog(none, dir / "missing.mo"));
}

TEST(MessageCatalog, TheBuiltCatalogTranslatesTheRunMessages) {
  platform::MessageCatalog c;
  ASSERT_TRUE(platform::loadCatalog(c, platform::catalogPathFor(test::binDir() + "/", Language::English)));
  EXPECT_STREQ(platform::translate(c, "JPEG/BMPファイルがありません."), "No JPEG or BMP files found.");
  EXPECT_STREQ(platform::translate(c, "エラー"), "Error");
  EXPECT_EQ(platform::catalogPathFor("/usr/bin/", Language::Japanese), "");
  EXPECT_EQ(platform::catalogPathFor("/usr/bin/", Language::English), "/usr/bin/../share/locale/en/LC_MESSAGES/stillmux.mo");
}

// The string literals of a C++ source file that hold anything but ASCII,
// with their \n escapes read.
std::vector<std::string> nonAsciiLiterals(const std::string& text) {
  std::vector<std::string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {  // a comment to the line's end
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (text[i] == '\'' && i + 2 < text.size()) {  // a character literal: '"' is no string
      i = text.find('\'', i + (text[i + 1] == '\\' ? 3 : 2));
      if (i == std::string::npos) break;
      continue;
    }
    if (text[i] != '"') continue;
    std::string literal;
    bool wide = false;
    for (++i; i < text.size() && text[i] != '"'; ++i) {
      if (text[i] == '\\' && i + 1 < text.size()) {
        ++i;
        literal += text[i] == 'n' ? '\n' : text[i];
      } else {
        literal += text[i];
        wide = wide || static_cast<unsigned char>(text[i]) >= 0x80;
      }
    }
    if (wide) found.push_back(literal);
  }
  return found;
}

TEST(MessageCatalog, EveryJapaneseTextOfTheRunHasItsEnglish) {
  // A message added to the conversion or the command line without its entry
  // in po/en.po would stay Japanese for an English reader.
  platform::MessageCatalog english;
  ASSERT_TRUE(platform::loadCatalog(english, platform::catalogPathFor(test::binDir() + "/", Language::English)));
  int texts = 0;
  for (const std::string folder : {"job/", "cli/"}) {
    const std::string path = std::string(STILLMUX_SOURCE_DIR "/") + folder;
    ASSERT_TRUE(platform::forEachEntry(path, [&](const platform::FolderEntry& e) {
      if (!platform::hasExtension(e.name, ".cpp")) return true;
      // The menus' labels are disc content in the language MenuJob::japanese
      // names, each with its English beside it, not run messages.
      if (std::string(e.name) == "menu_build.cpp") return true;
      for (const std::string& literal : nonAsciiLiterals(test::readText(path + e.name))) {
        EXPECT_NE(std::string(platform::translate(english, literal.c_str())), literal) << folder << e.name << ": " << literal;
        ++texts;
      }
      return true;
    }));
  }
  EXPECT_GT(texts, 40);  // the scan saw the messages at all
}

TEST(MessageArguments, NumberedArgumentsInAnyOrder) {
  struct Case {
    const char* text;
    std::vector<std::string> args;
    const char* out;
  } cases[] = {
      {"%1 を削除できません.", {"/a/b.VOB"}, "/a/b.VOB を削除できません."},
      {"%2 then %1", {"one", "two"}, "two then one"},
      {"%1%%", {"50"}, "50%"},
      {"%3 stays", {"x"}, "%3 stays"},
      {"ends in %", {}, "ends in %"},
      {"%1%1", {"%2"}, "%2%2"},  // an argument is never read again as a pattern
  };
  for (const Case& c : cases) {
    std::string out;
    switch (c.args.size()) {
      case 0: out = platform::fillArguments(c.text, {}); break;
      case 1: out = platform::fillArguments(c.text, {c.args[0]}); break;
      default: out = platform::fillArguments(c.text, {c.args[0], c.args[1]}); break;
    }
    EXPECT_EQ(out, c.out) << c.text;
  }
}

TEST(Platform, InstalledDataAndLibraryFolders) {
  test::TempDir dir;
  test::makeFolders(dir / "prefix/bin");
  test::makeFolders(dir / "prefix/share/stillmux");
  EXPECT_EQ(platform::dataFolderFor(dir / "prefix/bin/"), dir / "prefix/bin/../share/stillmux/");
  test::writeFile(dir / "prefix/bin/README.HTM", std::string("x"));  // a build tree: beside the program
  EXPECT_EQ(platform::dataFolderFor(dir / "prefix/bin/"), dir / "prefix/bin/");
  test::makeFolders(dir / "alone");
  EXPECT_EQ(platform::dataFolderFor(dir / "alone/"), dir / "alone/");
  EXPECT_EQ(platform::libraryFolderFor("/usr/bin/"), "/usr/bin/../lib/stillmux/");
}

TEST(Platform, AnInstalledProgramKeepsItsOwnFilesInTheStateFolder) {
  test::TempDir dir;
  test::makeFolders(dir / "prefix/bin");
  test::makeFolders(dir / "prefix/share/stillmux");
  test::makeFolders(dir / "build/bin");
  test::writeFile(dir / "build/bin/README.HTM", std::string("x"));
  const char* saved = std::getenv("XDG_STATE_HOME");
  const std::string keep = saved ? saved : "";
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  // Both folders are writable: the build tree keeps its files beside the
  // program, the installed program in the state folder.
  EXPECT_EQ(platform::ownFilesFolder(dir / "build/bin/"), dir / "build/bin/");
  EXPECT_EQ(platform::ownFilesFolder(dir / "prefix/bin/"), dir / "state/stillmux/");
  EXPECT_TRUE(platform::folderExists(dir / "state/stillmux"));
  if (saved) {
    setenv("XDG_STATE_HOME", keep.c_str(), 1);
  } else {
    unsetenv("XDG_STATE_HOME");
  }
}

}  // namespace
}  // namespace smx
