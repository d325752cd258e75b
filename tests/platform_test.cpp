// The platform layer and the text rules that path walks share.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "job/input_list.h"
#include "job/job_settings.h"
#include "platform/bit_reader.h"
#include "platform/bit_writer.h"
#include "platform/platform.h"
#include "platform/text_rules.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// The reader gives back every field the writer put, at any width and any
// bit offset, and a read past the end gives zero bits, flags it and stays
// at the end.
TEST(BitReader, ReadsBackWhatTheWriterPut) {
  std::mt19937 random(7);
  for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
    std::vector<uint8_t> buf(4096, 0xA5);
    BitWriter w(buf.data(), buf.size(), start);
    std::vector<std::pair<uint32_t, int>> fields;
    while (w.bitPosition() < 8 * buf.size() - 64) {
      const int n = static_cast<int>(random() % 33);  // 0..32
      const uint32_t v = n == 32 ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(random()) & ((1u << n) - 1u);
      w.put(v, n);
      fields.emplace_back(v, n);
    }
    w.flush();
    ASSERT_FALSE(w.overflow());
    BitReader r(buf.data(), buf.size(), start);
    int wrong = 0;
    for (const auto& [v, n] : fields) wrong += r.get(n) != v;
    EXPECT_EQ(wrong, 0) << start;
    EXPECT_FALSE(r.overflow());
  }
  const uint8_t bytes[3] = {0xFF, 0x00, 0x81};
  struct Case {
    std::size_t start;
    int skip, n;
    uint32_t value;
    bool overflow;
  } cases[] = {
      {0, 0, 24, 0xFF0081u, false}, {0, 16, 8, 0x81u, false}, {2, 0, 8, 0x81u, false},
      {0, 17, 8, 0u, true},         {3, 0, 1, 0u, true},      {4, 0, 0, 0u, true},
      {0, 0, 33, 0u, true},
  };
  for (const Case& c : cases) {
    BitReader r(bytes, sizeof bytes, c.start);
    r.skip(c.skip);
    EXPECT_EQ(r.get(c.n), c.value) << c.start << " " << c.skip << " " << c.n;
    EXPECT_EQ(r.overflow(), c.overflow) << c.start << " " << c.skip << " " << c.n;
    EXPECT_LE(r.bitPosition(), 8 * sizeof bytes);
  }
}

TEST(TextRules, NormalizeFolderPathUnderBothRules) {
  struct Case {
    TextRule rule;
    std::string in, out;
  } cases[] = {
      {kUtf8Rule, "", "/"},
      {kUtf8Rule, "/home/user/INPUT", "/home/user/INPUT/"},
      {kUtf8Rule, "/home/user/INPUT/", "/home/user/INPUT/"},
      {kUtf8Rule, "/写真", "/写真/"},
      {kShiftJisRule, "", "\\"},
      {kShiftJisRule, "C:", "C:\\"},
      {kShiftJisRule, "C:\\A\\", "C:\\A\\"},
      // 0x95 0x5C is one double-byte character whose second byte looks like '\'.
      {kShiftJisRule, "C:\\\x95\x5C", "C:\\\x95\x5C\\"},
      {kShiftJisRule, "C:\\\x95\x5C\\", "C:\\\x95\x5C\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalizeFolderPath(c.in, c.rule), c.out) << c.in;
}

TEST(TextRules, FileNameOrder) {
  auto less = [](const char* a, const char* b, TextRule r) { return compareFileNames(a, b, r) < 0; };
  EXPECT_TRUE(less("a.jpg", "B.BMP", kUtf8Rule));
  EXPECT_TRUE(less("B.BMP", "c.JPG", kUtf8Rule));
  EXPECT_EQ(compareFileNames("img.JPG", "IMG.jpg", kUtf8Rule), 0);
  EXPECT_TRUE(less("IMG10", "IMG9", kUtf8Rule));           // digits by character code
  EXPECT_TRUE(less("zzz", "\xE5\x86\x99", kUtf8Rule));      // multi-byte names after ASCII
  EXPECT_TRUE(less("Z", "\xC3\xA4", kUtf8Rule));
  // UTF-8 bytes are never folded: 0xC3 0xA4 vs 0xC3 0x84 differ.
  EXPECT_NE(compareFileNames("\xC3\xA4", "\xC3\x84", kUtf8Rule), 0);
  // Shift-JIS: the byte after a lead byte is compared as it is, never folded.
  EXPECT_NE(compareFileNames("\x82" "a", "\x82" "A", kShiftJisRule), 0);
  EXPECT_EQ(compareFileNames("\x82" "\xA0" "a", "\x82" "\xA0" "A", kShiftJisRule), 0);
  EXPECT_TRUE(isShiftJisLeadByte(0x81) && isShiftJisLeadByte(0x9F) && isShiftJisLeadByte(0xE0) &&
              isShiftJisLeadByte(0xFC));
  EXPECT_FALSE(isShiftJisLeadByte(0x80) || isShiftJisLeadByte(0xA0) || isShiftJisLeadByte(0xFD) ||
               isShiftJisLeadByte('\\'));
}

TEST(Platform, SettingsPathAndExtensions) {
  EXPECT_EQ(platform::settingsPathFor("/opt/x/STILLMUX.EXE"), "/opt/x/STILLMUX.DAT");
  EXPECT_EQ(platform::settingsPathFor("/opt/x/stillmux.exe"), "/opt/x/stillmux.DAT");
  EXPECT_EQ(platform::settingsPathFor("/usr/bin/stillmux"), "/usr/bin/stillmux.DAT");
  EXPECT_TRUE(platform::hasExtension("a.JpG", ".jpg"));
  EXPECT_FALSE(platform::hasExtension("a.jpeg", ".jpg"));
  EXPECT_FALSE(platform::hasExtension("jpg", ".jpg"));
}

TEST(Platform, OwnFilesFolderFallsBackWhenProgramFolderIsNotWritable) {
  test::TempDir dir;
  EXPECT_EQ(platform::ownFilesFolder(dir.path()), dir.path());
  const char* old = std::getenv("XDG_STATE_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  const std::string own = platform::ownFilesFolder(dir / "missing/");
  EXPECT_EQ(own, dir / "state/stillmux/");
  EXPECT_TRUE(platform::folderExists(own));
  if (old) setenv("XDG_STATE_HOME", saved.c_str(), 1); else unsetenv("XDG_STATE_HOME");
}

TEST(Platform, LoadsTheConverterLibraryByBareName) {
  platform::SharedLibrary lib;
  ASSERT_TRUE(lib.open("libsmx_ext.so"));
  EXPECT_NE(lib.symbol("JpegToBmp"), nullptr);
  EXPECT_NE(lib.symbol("JpegToBmpWithin"), nullptr);
  EXPECT_EQ(lib.symbol("NoSuchEntry"), nullptr);
  lib.close();
  EXPECT_FALSE(lib.open("libsmx_missing.so"));
}

}  // namespace
}  // namespace smx
