// The platform layer and the text rules that path walks share.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "job/input_list.h"
#include "job/job_settings.h"
#include "job/still_pipeline.h"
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
  // The fixed seed makes the generator yield the same widths and values on each run, so a failure
  // can be repeated.
  std::mt19937 random(7);
  for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
    // A nonzero fill shows up a writer that sets one bits but leaves zero bits as it found them.
    std::vector<uint8_t> buf(4096, 0xA5);
    BitWriter w(buf.data(), buf.size(), start);
    std::vector<std::pair<uint32_t, int>> fields;
    // A field has at most 32 bits, so stopping 64 bits before the end leaves room for the last
    // one, and the overflow check below must hold.
    while (w.bitPosition() < 8 * buf.size() - 64) {
      const int n = static_cast<int>(random() % 33);  // 0..32
      // Shifting a 32-bit 1 by 32 is undefined, so the full width takes the random number
      // unmasked. At n = 0 the mask is 0 and so is v, which is what a read of no bits gives.
      const uint32_t v = n == 32 ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(random()) & ((1u << n) - 1u);
      w.put(v, n);
      fields.emplace_back(v, n);
    }
    // The flush has to come before the reader opens the same buffer, or the last bits could still
    // be missing from it.
    w.flush();
    ASSERT_FALSE(w.overflow());
    BitReader r(buf.data(), buf.size(), start);
    int wrong = 0;
    // The buffer holds no widths, so the fields must be read in the order they were put; one wrong
    // width would shift those after it.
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
  // Here start counts bytes and skip counts bits: start 2 gives the third byte, 0x81. Skipping 17
  // and reading 8 needs bit 25 of 24, and the whole result is 0, not the seven bits that exist.
  // Start 4 lies past the end, so even a read of no bits flags overflow, while start 0 with all 24
  // bits does not.
  for (const Case& c : cases) {
    BitReader r(bytes, sizeof bytes, c.start);
    r.skip(c.skip);
    EXPECT_EQ(r.get(c.n), c.value) << c.start << " " << c.skip << " " << c.n;
    EXPECT_EQ(r.overflow(), c.overflow) << c.start << " " << c.skip << " " << c.n;
    // The position is held at the end, 24, even for start 4, which would be bit 32.
    EXPECT_LE(r.bitPosition(), 8 * sizeof bytes);
  }
}

// The result ends in exactly one separator of its rule, and an empty path becomes the separator
// alone. The Shift-JIS folder ending in 0x95 0x5C must still gain one, so looking at the last byte
// alone is not enough; the text has to be walked by characters.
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
  // '1' sorts before '9', so the number's size plays no part.
  EXPECT_TRUE(less("IMG10", "IMG9", kUtf8Rule));           // digits by character code
  // Bytes from 0x80 up have to compare as unsigned; as signed chars they would be negative and
  // sort before ASCII.
  EXPECT_TRUE(less("zzz", "\xE5\x86\x99", kUtf8Rule));      // multi-byte names after ASCII
  EXPECT_TRUE(less("Z", "\xC3\xA4", kUtf8Rule));
  // UTF-8 bytes are never folded: 0xC3 0xA4 vs 0xC3 0x84 differ.
  EXPECT_NE(compareFileNames("\xC3\xA4", "\xC3\x84", kUtf8Rule), 0);
  // Shift-JIS: the byte after a lead byte is compared as it is, never folded.
  EXPECT_NE(compareFileNames("\x82" "a", "\x82" "A", kShiftJisRule), 0);
  // 0x82 0xA0 is one complete character, so the letter after it is a single byte again and folds.
  EXPECT_EQ(compareFileNames("\x82" "\xA0" "a", "\x82" "\xA0" "A", kShiftJisRule), 0);
  // Both ends of the two lead byte ranges, 0x81 to 0x9F and 0xE0 to 0xFC; the values refused below
  // include their direct neighbours.
  EXPECT_TRUE(isShiftJisLeadByte(0x81) && isShiftJisLeadByte(0x9F) && isShiftJisLeadByte(0xE0) &&
              isShiftJisLeadByte(0xFC));
  EXPECT_FALSE(isShiftJisLeadByte(0x80) || isShiftJisLeadByte(0xA0) || isShiftJisLeadByte(0xFD) ||
               isShiftJisLeadByte('\\'));
}

// Sets environment variables for the life of the object and puts back what
// was there.
struct ScopedEnv {
  std::vector<std::pair<std::string, std::string>> saved;  // name, value ("\0" for unset)
  void set(const std::string& name, const char* value) {
    const char* old = std::getenv(name.c_str());
    // The old value is copied before the change, since setenv may invalidate the pointer from
    // getenv. A C string cannot contain a zero byte, so the one-zero string can't be mistaken for
    // a real value, not even an empty one.
    saved.emplace_back(name, old ? old : std::string(1, '\0'));
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    // Undone from last to first, so a name set twice ends with its first value: from 1, set to 2
    // and then 3, it goes back to 2 and then 1.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->second == std::string(1, '\0')) unsetenv(it->first.c_str());
      else setenv(it->first.c_str(), it->second.c_str(), 1);
    }
  }
};

TEST(Platform, TheUsersPicturesAndVideosFolders) {
  test::TempDir home;
  struct Case {
    const char* what;
    const char* variable;  // XDG_PICTURES_DIR
    const char* dirsFile;  // the text of ~/.config/user-dirs.dirs, or none
    bool haveHome;
    std::string pictures;
  } cases[] = {
      {"the variable", "/srv/photos/", nullptr, true, "/srv/photos"},
      {"the user-dirs file", nullptr, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", true,
       home / "Bilder"},
      {"a full path in the file", nullptr, "XDG_PICTURES_DIR=\"/data/Fotos\"\n", true, "/data/Fotos"},
      {"a relative path in the file", nullptr, "XDG_PICTURES_DIR=\"Bilder\"\n", true, home / "Pictures"},
      {"nothing set", nullptr, nullptr, true, home / "Pictures"},
      {"a relative variable", "photos", nullptr, true, home / "Pictures"},
      {"no home", nullptr, nullptr, false, ""},
  };
  for (const Case& c : cases) {
    // Made inside the loop, so its destructor restores the environment before the next case.
    ScopedEnv env;
    env.set("XDG_PICTURES_DIR", c.variable);
    // Unset so that the lookup uses .config under HOME, where the test writes its file.
    env.set("XDG_CONFIG_HOME", nullptr);
    // The folder's path ends in '/', which HOME normally does not.
    const std::string h = home.path().substr(0, home.path().size() - 1);
    env.set("HOME", c.haveHome ? h.c_str() : nullptr);
    // Clears the file of an earlier case, which would otherwise answer for "nothing set". There is
    // none the first time, so the result is ignored.
    std::remove((home / ".config/user-dirs.dirs").c_str());
    if (c.dirsFile) {
      test::makeFolders(home / ".config");
      test::writeFile(home / ".config/user-dirs.dirs", std::string(c.dirsFile));
    }
    // A relative path, from the variable or the file, is passed over in favour of Pictures under
    // HOME; with no HOME the answer is empty.
    EXPECT_EQ(platform::userDirectory("PICTURES", "Pictures"), c.pictures) << c.what;
  }
  // An installed program's defaults are those folders; a build tree's are
  // beside it.
  ScopedEnv env;
  env.set("XDG_PICTURES_DIR", "/srv/photos");
  env.set("XDG_VIDEOS_DIR", "/srv/videos");
  test::makeFolders(home / "prefix/bin");
  test::makeFolders(home / "prefix/share/stillmux");
  JobSettings s;
  setStartupDefaults(s, home / "prefix/bin/");
  EXPECT_EQ(s.inputFolderText, "/srv/photos/");
  EXPECT_EQ(s.outputFolderText, "/srv/videos/VIDEO_TS/");
  // This file is the sole change between the two calls: with it beside the program the defaults
  // move there, although share/stillmux still exists and both variables are still set.
  test::writeFile(home / "prefix/bin/README.HTM", std::string("x"));
  setStartupDefaults(s, home / "prefix/bin/");
  EXPECT_EQ(s.inputFolderText, home / "prefix/bin/INPUT/");
  EXPECT_EQ(s.outputFolderText, home / "prefix/bin/VIDEO_TS/");
}

TEST(Platform, SettingsPathAndExtensions) {
  // An existing extension is replaced and the stem keeps its case; a name without one gets .DAT
  // appended.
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
  // Copied before setenv for the same reason as in ScopedEnv; afterwards old serves just to tell
  // whether the variable was set.
  const std::string saved = old ? old : "";
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  // A folder that does not exist fails for root too, whom a read-only mode would not stop. The
  // test never makes the state folder, so the fallback has to create both levels.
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
  // The same object is used again after close, and a failed open is reported by its return value.
  EXPECT_FALSE(lib.open("libsmx_missing.so"));
}

// A system's proc and cgroup files, under a folder of their own.
struct FakeSystem {
  test::TempDir dir;
  std::string root() const { return dir.path().substr(0, dir.path().size() - 1); }
  void file(const std::string& path, const std::string& text) {
    const std::string full = dir.path() + path;
    // The path given is relative, and dir.path() ends in '/', so rfind finds a slash even for a
    // file directly under the root.
    test::makeFolders(full.substr(0, full.rfind('/')));
    test::writeFile(full, text);
  }
};

// In mountinfo the fourth field is the part of the file system that is mounted, the fifth where it
// is mounted, and the type follows the lone dash.
const char* kMountsV2 = "22 1 0:21 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
// A mixed system: cpu and memory have v1 hierarchies of their own while cgroup2 is mounted too, so
// a limit must be looked up under its controller's mount.
const char* kMountsV1 =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

TEST(Platform, CpuQuotaIsTheTightestAlongTheCgroupPath) {
  struct Case {
    const char* what;
    const char* mounts;
    const char* cgroup;
    std::vector<std::pair<std::string, std::string>> files;
    int expected;
  } cases[] = {
      {"v2, no quota", kMountsV2, "0::/job\n", {{"sys/fs/cgroup/job/cpu.max", "max 100000\n"}}, 0},
      {"v2, 1.5 cores rounds up", kMountsV2, "0::/job\n", {{"sys/fs/cgroup/job/cpu.max", "150000 100000\n"}}, 2},
      {"v2, below one core", kMountsV2, "0::/job\n", {{"sys/fs/cgroup/job/cpu.max", "20000 100000\n"}}, 1},
      {"v2, the parent is tighter",
       kMountsV2,
       "0::/a/b\n",
       {{"sys/fs/cgroup/a/b/cpu.max", "400000 100000\n"}, {"sys/fs/cgroup/a/cpu.max", "300000 100000\n"}},
       3},
      {"v2, no files at all", kMountsV2, "0::/x\n", {}, 0},
      {"v1, quota set", kMountsV1, "4:cpu,cpuacct:/box\n0::/\n",
       {{"sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "250000\n"},
        {"sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}},
       3},
      {"v1, no quota (-1)", kMountsV1, "4:cpu,cpuacct:/box\n0::/\n",
       {{"sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_quota_us", "-1\n"},
        {"sys/fs/cgroup/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}},
       0},
      {"a container's mount shows only its own part", "30 1 0:21 /ctr /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       "0::/ctr/inner\n", {{"sys/fs/cgroup/inner/cpu.max", "200000 100000\n"}}, 2},
  };
  for (const Case& c : cases) {
    // A fresh tree per case, so that quota files of one case are not found by the next.
    FakeSystem sys;
    sys.file("proc/self/mountinfo", c.mounts);
    sys.file("proc/self/cgroup", c.cgroup);
    for (const auto& [path, text] : c.files) sys.file(path, text);
    EXPECT_EQ(platform::cgroupCpuQuota(sys.root()), c.expected) << c.what;
  }
}

TEST(Platform, AvailableMemoryIsBoundByTheCgroupLimit) {
  FakeSystem sys;
  sys.file("proc/meminfo", "MemTotal:       24680000 kB\nMemAvailable:    2000000 kB\n");
  sys.file("proc/self/mountinfo", kMountsV2);
  sys.file("proc/self/cgroup", "0::/job\n");
  EXPECT_EQ(platform::availableMemory(sys.root()), 2000000LL * 1024);  // no cgroup files
  sys.file("sys/fs/cgroup/job/memory.max", "max\n");
  sys.file("sys/fs/cgroup/job/memory.current", "1000\n");
  EXPECT_EQ(platform::availableMemory(sys.root()), 2000000LL * 1024);
  // These calls replace the files written above, so the same tree now has a limit.
  sys.file("sys/fs/cgroup/job/memory.max", "536870912\n");
  sys.file("sys/fs/cgroup/job/memory.current", "134217728\n");
  // The limit less the usage, 536870912 - 134217728, is below the 2048000000 bytes of meminfo, so
  // it wins.
  EXPECT_EQ(platform::availableMemory(sys.root()), 402653184LL);
  // v1: the huge number of no limit is none.
  FakeSystem v1;
  v1.file("proc/meminfo", "MemAvailable:    1000 kB\n");
  v1.file("proc/self/mountinfo", kMountsV1);
  v1.file("proc/self/cgroup", "5:memory:/m\n0::/\n");
  v1.file("sys/fs/cgroup/memory/m/memory.limit_in_bytes", "9223372036854771712\n");
  v1.file("sys/fs/cgroup/memory/m/memory.usage_in_bytes", "5000\n");
  EXPECT_EQ(platform::availableMemory(v1.root()), 1000LL * 1024);
  v1.file("sys/fs/cgroup/memory/m/memory.limit_in_bytes", "300000\n");
  // 300000 - 5000 = 295000, below the 1024000 bytes of meminfo.
  EXPECT_EQ(platform::availableMemory(v1.root()), 295000);
  FakeSystem empty;
  // With nothing to read the answer is -1, which keeps "unknown" apart from 0 bytes free.
  EXPECT_EQ(platform::availableMemory(empty.root()), -1);
}

TEST(Platform, UsableCoresAndDefaultWorkersFollowTheAffinityMask) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const int all = CPU_COUNT(&saved);
  EXPECT_GE(platform::usableCores(), 1);
  // An upper bound and not an equality, since other limits may lower the count below the mask's.
  EXPECT_LE(platform::usableCores(), all);
  EXPECT_EQ(defaultWorkerCount(), std::min(platform::usableCores(), kMaxWorkers));  // no cap of 8
  // Down to the first CPU of the mask, and to two when there are two.
  for (int want : {1, 2}) {
    if (want > all) continue;
    cpu_set_t some;
    CPU_ZERO(&some);
    int taken = 0;
    for (int c = 0; c < CPU_SETSIZE && taken < want; ++c) {
      // CPUs are taken from the saved mask because it may have gaps: the first one allowed need
      // not be CPU 0.
      if (CPU_ISSET(c, &saved)) {
        CPU_SET(c, &some);
        ++taken;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    const int cores = platform::usableCores();
    const int workers = defaultWorkerCount();  // as `taskset` restricts a run
    // The mask is restored before the results are checked, so a failed check can't leave later
    // tests on fewer CPUs.
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(cores, want);
    EXPECT_EQ(workers, want);
  }
}

// A test's folder goes with everything in it, but a link in it to a file
// elsewhere (a system library a test stands in for another) leaves that
// file as it was: its mode too.
TEST(TestFolders, RemovingAFolderLeavesWhatItsLinksPointTo) {
  test::TempDir outside;
  const std::string kept = outside / "library.so";
  test::writeFile(kept, std::string("bytes"));
  ASSERT_EQ(chmod(kept.c_str(), 0755), 0);
  std::string folder;
  {
    // The inner block ends this folder's life while outside lives on, so its removal can be
    // examined below.
    test::TempDir dir;
    folder = dir.path();
    test::makeFolders(dir / "stubs");
    ASSERT_EQ(symlink(kept.c_str(), (dir / "stubs/libavcodec.so").c_str()), 0);
    // A link to a whole folder: a removal that walked through it would delete library.so.
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "linked").c_str()), 0);
    test::writeFile(dir / "stubs/read-only", std::string("x"));
    ASSERT_EQ(chmod((dir / "stubs/read-only").c_str(), 0444), 0);
  }
  EXPECT_FALSE(platform::pathExists(folder));
  struct stat st{};
  ASSERT_EQ(stat(kept.c_str(), &st), 0);  // the linked folder's file is still there
  // The mask drops the file type bits. A removal that changed modes through the link would show
  // here.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace smx
