// Failures of the environment and of the user's input: each is reported by
// name, none is reported as success, and no file of the user is deleted
// before the run can succeed. Full disks are played by /dev/full and by a
// file size limit; concurrent runs, signals and a terminal by real processes.
#include <cerrno>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <thread>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "image/text_render.h"
#include "job/conversion.h"
#include "job/image_place.h"
#include "job/still_pipeline.h"
#include "platform/platform.h"
#include "tests/audio_support.h"
#include "tests/job_fixture.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define SMX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SMX_ASAN 1
#endif
#endif

namespace smx {
namespace {

// ---------------------------------------------------------------- helpers

struct Job : test::JobRun {
  Job() : JobRun("out") {}
  void bmp(const std::string& name, int w = 64, int h = 48, unsigned seed = 1) {
    test::writeFile(dir / ("in/" + name), test::bmp24(test::makeNaturalPicture(w, h, seed)));
  }
};

// An old DVD in a folder, to be found byte for byte afterwards.
struct OldDvd {
  std::string folder;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
  explicit OldDvd(const std::string& f) : folder(f) {
    test::makeFolders(folder);
    for (const char* name : {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB"}) {
      std::vector<uint8_t> bytes(3000);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + name[4]);
      test::writeFile(folder + "/" + name, bytes);
      files.emplace_back(name, bytes);
    }
  }
  bool intact() const {
    for (const auto& [name, bytes] : files) {
      if (!platform::fileExists(folder + "/" + name) || test::readFile(folder + "/" + name) != bytes) return false;
    }
    return true;
  }
};

struct CliRun {
  int status = -1;  // exit status, or -1 for a signal or a timeout
  std::string output;  // stdout and stderr
};

// Runs the command line with argv, environment additions and an optional
// file size limit, stdin from /dev/null; kills it after timeoutSeconds.
CliRun runCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
           rlim_t fileSizeLimit = RLIM_INFINITY, int timeoutSeconds = 120, const std::string& program = "") {
  test::TempDir io;
  const std::string outPath = io / "out.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (fd < 0 || in < 0) _exit(126);
    dup2(in, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    if (fileSizeLimit != RLIM_INFINITY) {
      std::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: a write then fails with EFBIG
      const rlimit r{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    const std::string cli = program.empty() ? test::binDir() + "/stillmux-cli" : program;
    std::vector<char*> argv{const_cast<char*>(cli.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  CliRun r;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.output = test::readText(outPath) + "\n[killed after " + std::to_string(timeoutSeconds) + " s]";
      return r;
    }
    usleep(10000);
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.output = test::readText(outPath);
  return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> names;
  platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
    names.push_back(e.name);
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// Noisy pictures take the encoder many attempts: a run long enough to be
// caught in the middle.
void slowPictures(const std::string& folder, int count) {
  test::makeFolders(folder);
  for (int i = 0; i < count; ++i) {
    test::writeFile(folder + "/" + std::to_string(100 + i) + ".bmp", test::bmp24(test::makeNoisePicture(320, 240, i)));
  }
}

// ------------------------------------------------- two runs, one folder

TEST(OutputLock, ASecondRunIntoAHeldFolderIsRefusedBeforeItAsks) {
  Job r;
  r.bmp("a.bmp");
  const OldDvd old(r.dir / "out");
  platform::PathLock other;  // a run in another process holds the folder
  ASSERT_EQ(other.lockFile(r.dir / "out/" + kOutputLockName), platform::PathLock::kTaken);
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.lastMessage(), "出力先フォルダは他のDVDイメージ作成処理が使用中です.\nフォルダ名：" + r.dir / "out");
  EXPECT_EQ(r.ui.questions, 0);
  EXPECT_TRUE(old.intact());
  // Once that run ends its lock file is gone and this run goes ahead.
  other.unlock();
  EXPECT_FALSE(platform::pathExists(r.dir / "out/" + kOutputLockName));
  EXPECT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  EXPECT_EQ(r.ui.questions, 1);
  EXPECT_FALSE(platform::pathExists(r.dir / "out/" + kOutputLockName));
}

TEST(OutputLock, ALockFileRemovedByItsHolderIsNotTaken) {
  // A run that opened the lock file before its holder removed it must not
  // lock the removed file: a third run could then lock a new one.
  test::TempDir dir;
  const std::string path = dir / "lock";
  platform::PathLock first;
  ASSERT_EQ(first.lockFile(path), platform::PathLock::kTaken);
  const int stale = open(path.c_str(), O_RDWR);
  ASSERT_GE(stale, 0);
  first.unlock();
  platform::PathLock second;
  ASSERT_EQ(second.lockFile(path), platform::PathLock::kTaken);
  // The early opener's file is no longer the one the path names.
  struct stat a, b;
  ASSERT_EQ(fstat(stale, &a), 0);
  ASSERT_EQ(stat(path.c_str(), &b), 0);
  EXPECT_NE(a.st_ino, b.st_ino);
  close(stale);
  platform::PathLock third;
  EXPECT_EQ(third.lockFile(path), platform::PathLock::kBusy);
  platform::PathLock unwritable;
  EXPECT_EQ(unwritable.lockFile(dir / "no/such/lock"), platform::PathLock::kCannotOpen);
}

TEST(CommandLine, TwoRunsIntoOneFolderAtOnce) {
  test::TempDir dir;
  slowPictures(dir / "in", 20);
  const std::string out = dir / "dvd";
  CliRun first;
  std::thread a([&] { first = runCli({"--quiet", "--yes", "--workers", "1", dir / "in", out}); });
  for (int i = 0; i < 3000 && platform::fileSize(out + "/VTS_01_1.VOB") <= 0; ++i) usleep(5000);
  ASSERT_GT(platform::fileSize(out + "/VTS_01_1.VOB"), 0) << "the first run did not start";
  const auto start = std::chrono::steady_clock::now();
  const CliRun second = runCli({"--quiet", "--yes", dir / "in", out});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  a.join();
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_TRUE(contains(second.output, "エラー: 出力先フォルダは他のDVDイメージ作成処理が使用中です.\nフォルダ名：" + out))
      << second.output;
  EXPECT_LT(seconds, 10.0) << "the second run was not refused at once";
  EXPECT_EQ(first.status, 0) << first.output;
  EXPECT_TRUE(contains(first.output, "正常終了しました.")) << first.output;
  EXPECT_EQ(entries(out), (std::vector<std::string>{"VIDEO_TS.BUP", "VIDEO_TS.IFO", "VTS_01_0.BUP", "VTS_01_0.IFO",
                                                    "VTS_01_1.VOB"}));
  const test::DecodedVideo v = test::decodeMpeg2(test::readFile(out + "/VTS_01_1.VOB"), true);
  EXPECT_EQ(v.errors, 0);
  EXPECT_EQ(v.frames, 20 * 60);
}

// ------------------------------------------------ Ctrl-C at the question

struct TerminalRun {
  bool started = false;  // a pseudo-terminal could be opened
  bool asked = false;    // the question showed
  int status = -1;       // exit status, -1 for a signal or when it hung
  std::string screen;
};

// Runs the command line on a pseudo-terminal and types keys once a
// question ("[y/N]") shows.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& keys) {
  TerminalRun r;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return r;
  if (pid == 0) {
    const std::string cli = test::binDir() + "/stillmux-cli";
    std::vector<char*> argv{const_cast<char*>(cli.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(cli.c_str(), argv.data());
    _exit(127);
  }
  r.started = true;
  int status = 0;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto drain = [&](int waitMs) {
    pollfd p{master, POLLIN, 0};
    char buf[1024];
    const ssize_t n = poll(&p, 1, waitMs) > 0 ? read(master, buf, sizeof buf) : 0;
    if (n > 0) r.screen.append(buf, static_cast<std::size_t>(n));
    return n > 0;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    drain(50);
    if (!r.asked && contains(r.screen, "[y/N]")) {
      r.asked = true;
      usleep(200000);  // the program now waits in its read
      if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
  }
  if (!exited) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  while (drain(50)) {
  }
  close(master);
  r.status = exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(CommandLine, CtrlCAtTheDeleteQuestionDeletesNothing) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  const OldDvd old(dir / "dvd");
  // Read the terminal until the question shows, then type Ctrl-C.
  const TerminalRun r = runOnTerminal({dir / "in", dir / "dvd"}, std::string(1, '\x03'));
  if (!r.started) GTEST_SKIP() << "no pseudo-terminal on this machine: " << std::strerror(errno);
  ASSERT_TRUE(r.asked) << r.screen;
  ASSERT_NE(r.status, -1) << "Ctrl-C at the question was ignored:\n" << r.screen;
  EXPECT_EQ(r.status, 3) << r.screen;
  EXPECT_TRUE(contains(r.screen, "処理を中止しました.")) << r.screen;
  EXPECT_TRUE(old.intact());
  EXPECT_FALSE(platform::pathExists(dir / "dvd/" + kOutputLockName));
}

// A user interface whose interrupt comes while the question waits.
class InterruptedUi : public test::SilentUi {
 public:
  bool signalled = false;
  bool askYesNo(const std::string& text, const char* caption) override {
    signalled = true;
    return SilentUi::askYesNo(text, caption);  // even a Yes
  }
  bool interrupted() override { return signalled; }
};

TEST(Conversion, AnInterruptAtTheQuestionWinsOverItsAnswer) {
  Job r;
  r.bmp("a.bmp");
  const OldDvd old(r.dir / "out");
  InterruptedUi ui;
  ui.input = r.ui.input;
  ui.output = r.ui.output;
  ui.controls = r.ui.controls;
  EXPECT_EQ(prepareOutputFolder(r.dir / "out/", ui), 2);
  EXPECT_TRUE(old.intact());
  ui.signalled = false;
  EXPECT_EQ(createDvdImage(r.app, *r.ws, ui), ConversionOutcome::Cancelled);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().text, "処理を中止しました.");
  EXPECT_TRUE(old.intact());
}

// ------------------------------------------ control characters in folders

TEST(Conversion, FolderTextsWithControlCharactersAreRefused) {
  struct Case {
    const char* inTail;
    const char* outTail;
    const char* message;
  } cases[] = {
      {"in\n/x", "out", "入力元フォルダ名に制御文字（改行など）が含まれています."},
      {"in\t", "out", "入力元フォルダ名に制御文字（改行など）が含まれています."},
      {"in", "out\x1f", "出力先フォルダ名に制御文字（改行など）が含まれています."},
      {"in", "out\r\nnew", "出力先フォルダ名に制御文字（改行など）が含まれています."},
  };
  for (const Case& c : cases) {
    Job r;
    // The part after the line break names a real folder of pictures: split
    // into two list lines it would put them on the disc.
    test::makeFolders(r.dir / "in\n/x");
    r.bmp("a.bmp");
    r.ui.input = r.dir / c.inTail;
    r.ui.output = r.dir / c.outTail;
    EXPECT_EQ(r.go(), ConversionOutcome::Failed) << c.inTail << c.outTail;
    EXPECT_EQ(r.lastMessage(), c.message);
    EXPECT_EQ(entries(r.dir.path()), (std::vector<std::string>{"in", "in\n"})) << "something was created";
  }
}

TEST(CommandLine, AnInputFolderWithALineBreakIsRefused) {
  test::TempDir dir;
  test::makeFolders(dir / "photos\n/other");
  test::makeFolders(dir / "other");
  test::writeFile(dir / "other/unrelated.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  const CliRun r = runCli({"--quiet", "--yes", dir / "photos\n" + dir / "other", dir / "dvd"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "エラー: 入力元フォルダ名に制御文字（改行など）が含まれています.")) << r.output;
  EXPECT_FALSE(platform::pathExists(dir / "dvd"));
}

// ------------------------------------- checks before the old DVD is deleted

TEST(Conversion, AMissingLibraryLeavesTheOldDvdByteForByte) {
  struct Case {
    const char* library;
    const char* message;
  } cases[] = {
      {"libsmx_no_such_library.so", "libsmx_ext.soが見つかりません（またはロードできません）."},
      {"libm.so.6", "DLLの形式が異常です."},  // loads, but has no JpegToBmp
  };
  for (const Case& c : cases) {
    Job r;
    r.bmp("a.bmp");
    const OldDvd old(r.dir / "out");
    r.app.converterLibrary = c.library;
    EXPECT_EQ(r.go(), ConversionOutcome::Failed);
    EXPECT_EQ(r.lastMessage(), c.message);
    EXPECT_EQ(r.ui.questions, 0) << "asked to delete before the library was loaded";
    EXPECT_TRUE(old.intact()) << c.library;
    EXPECT_EQ(entries(r.dir / "out"),
              (std::vector<std::string>{"VIDEO_TS.BUP", "VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB"}));
  }
}

// A folder whose full path is exactly length bytes, made level by level
// relative to open folders; entries in it may pass the platform's limit.
struct DeepFolder {
  std::string path;  // the full path of the deepest folder
  int fd = -1;       // that folder, open
  DeepFolder(const std::string& base, std::size_t length) : path(base) {
    fd = open(base.c_str(), O_RDONLY | O_DIRECTORY);
    while (path.size() < length) {
      const std::size_t left = length - path.size() - 1;
      const std::string level(left > 200 ? (left > 400 ? 200 : left / 2) : left, 'd');
      mkdirat(fd, level.c_str(), 0700);
      const int next = openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY);
      close(fd);
      fd = next;
      path += "/" + level;
    }
  }
  ~DeepFolder() { close(fd); }
  void file(const std::string& name) const { close(openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0600)); }
  void folder(const std::string& name) const { mkdirat(fd, name.c_str(), 0700); }
  void remove(const std::string& name) const { unlinkat(fd, name.c_str(), 0); }
};

TEST(Conversion, APictureWhosePathIsTooLongStopsTheRunByName) {
  Job r;
  const OldDvd old(r.dir / "out");
  // The input folder itself can be named; a picture in it cannot.
  const std::string name = std::string(150, 'p') + ".jpg";
  {
    const DeepFolder deep(r.dir / "in", platform::kMaxPath - 50);
    ASSERT_EQ(deep.path.size(), platform::kMaxPath - 50);
    deep.file("a.bmp");
    deep.file(name);
    r.ui.input = deep.path;
    EXPECT_EQ(r.go(), ConversionOutcome::Failed);
    EXPECT_EQ(r.lastMessage(), "入力ファイルのパスが長過ぎます.\nファイル名：" + deep.path + "/" + name);
    EXPECT_EQ(r.ui.questions, 0);
    EXPECT_TRUE(old.intact());
    // With sub-folders, an entry whose path is too long to tell a folder
    // from a file is named the same way.
    deep.remove(name);
    deep.folder(std::string(150, 's'));
    r.ui.controls.subFolders = 1;
    EXPECT_EQ(r.go(), ConversionOutcome::Failed);
    EXPECT_EQ(r.lastMessage(), "入力ファイルのパスが長過ぎます.\nファイル名：" + deep.path + "/" + std::string(150, 's'));
    EXPECT_TRUE(old.intact());
  }
  // rm walks the levels by relative paths.
  EXPECT_EQ(std::system(("rm -rf '" + r.dir / "in" + "'").c_str()), 0);
}

// --------------------------------------------------- canonical folders

TEST(TextRules, FolderPathsAreMadeCanonicalByTheirText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"//home/user/photos", "/home/user/photos"},
      {"/home//user///photos/", "/home/user/photos/"},
      {"/home/./user/photos/.", "/home/user/photos/"},
      {"/home/user/x/../photos", "/home/user/photos"},
      {"/home/user/photos/x/..", "/home/user/photos/"},
      {"/../..//a", "/a"},
      {"//", "/"},
      {"/", "/"},
      {"relative//a", "relative//a"},  // only full paths are changed
      {"/写真//２０２４/", "/写真/２０２４/"},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::lexicallyCanonical(c.in), c.out) << c.in;
}

TEST(Conversion, InputFoldersWithRepeatedSlashesDotsAndDotDots) {
  for (const std::string& form : {std::string("//"), std::string("/./"), std::string("/in/../")}) {
    Job r;
    r.bmp("a.bmp");
    r.bmp("b.bmp", 64, 48, 2);
    const std::string base = r.dir.path().substr(0, r.dir.path().size() - 1);  // without its '/'
    r.ui.input = form == "//" ? "/" + base + "//in" : base + form + "in";
    r.ui.output = "/" + base + "//out";
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << form << ": " << r.lastMessage();
    EXPECT_TRUE(contains(r.lastMessage(), "静止画ﾌｧｲﾙ数=2"));
    EXPECT_EQ(r.app.settings.inputFolder, r.dir / "in/");
    EXPECT_EQ(test::readText(r.dir / kPictureListName), r.dir / "in/a.bmp\n" + r.dir / "in/b.bmp\n");
    EXPECT_TRUE(platform::fileExists(r.dir / "out/VIDEO_TS.IFO"));
  }
}

TEST(Conversion, OutputFolderThatIsTheInputFolderByAnotherName) {
  test::TempDir links;
  for (int form = 0; form < 4; ++form) {
    Job r;
    r.bmp("a.bmp");
    const std::string link = links / ("link" + std::to_string(form));
    ASSERT_EQ(symlink((r.dir / "in").c_str(), link.c_str()), 0);
    const std::string outputs[] = {r.dir / "in/.", r.dir / "in/../in", r.dir / "in//", link};
    r.ui.output = outputs[form];
    EXPECT_EQ(r.go(), ConversionOutcome::Failed) << outputs[form];
    EXPECT_EQ(r.lastMessage(), "入力元フォルダと出力先フォルダが同じです.\nフォルダ名：" + r.dir / "in") << outputs[form];
    EXPECT_EQ(entries(r.dir / "in"), std::vector<std::string>{"a.bmp"}) << outputs[form];
  }
}

// --------------------------------------------------- full disks

TEST(CommandLine, ADiskThatFillsAtTheVobsLastSector) {
  // A VOB of an odd number of sectors: stdio writes it in 4 KB blocks, so
  // its last sector is still in the buffer when the file is closed. One VOBU
  // a picture (a still shown longer repeats its VOBU: an even count).
  test::TempDir dir;
  test::makeFolders(dir / "in");
  long long vob = 0;
  for (unsigned seed = 1; seed <= 12 && vob == 0; ++seed) {
    std::filesystem::remove_all(dir / "full");
    for (unsigned i = 0; i < 3; ++i) {
      test::writeFile(dir / ("in/" + std::to_string(i) + ".bmp"),
                      test::bmp24(test::makeNaturalPicture(720, 480, seed * 10 + i)));
    }
    const CliRun full = runCli({"--quiet", "--yes", "--seconds", "0.5", dir / "in", dir / "full"}, {"TMPDIR=" + dir.path()});
    ASSERT_EQ(full.status, 0) << full.output;
    const long long size = platform::fileSize(dir / "full/VTS_01_1.VOB");
    if ((size / 2048) % 2 == 1) vob = size;
  }
  ASSERT_GT(vob, 4 * 2048) << "no VOB of an odd number of sectors";
  ASSERT_LT(platform::fileSize(dir / "full/VTS_01_0.IFO"), vob);
  // Every file may grow to one sector less than the VOB needs.
  const CliRun r = runCli({"--quiet", "--yes", "--seconds", "0.5", dir / "in", dir / "out"}, {"TMPDIR=" + dir.path()},
                       static_cast<rlim_t>(vob - 2048));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "エラー: VOBファイルの書き込みでエラーが発生しました.\nファイル名：" + dir / "out/VTS_01_1.VOB"))
      << r.output;
  EXPECT_FALSE(contains(r.output, "正常終了")) << r.output;
  EXPECT_FALSE(platform::pathExists(dir / "out/VIDEO_TS.IFO"));
}

// The production of a title into a real folder, as the conversion drives it.
struct Production {
  test::TempDir dir;
  ConversionJob job;
  std::unique_ptr<Workspace> ws = std::make_unique<Workspace>();
  test::CancellingSink sink;
  explicit Production(int pictures = 2, unsigned seed = 0, int size = 64) {
    job.settings.outputFolder = dir.path();
    job.settings.displayUnits = 2;
    job.plan.titleCount = 1;
    job.plan.titleSizes[0] = static_cast<uint8_t>(pictures);
    job.tempFolder = dir.path();
    job.workers = 1;
    std::string list;
    for (int i = 0; i < pictures; ++i) {
      test::writeFile(dir / (std::to_string(i) + ".bmp"),
                      test::bmp24(test::makeNaturalPicture(size, size * 2 / 3, seed * 10 + static_cast<unsigned>(i))));
      list += dir / (std::to_string(i) + ".bmp\n");
    }
    job.totalUnits = pictures * 2;
    test::writeFile(dir / "TMP_FILE.lst", list);
  }
  ProductionResult run() { return produceTitles(job, *ws, dir / "TMP_FILE.lst", sink); }
  // Puts /dev/full in the place of a file the program writes.
  void full(const std::string& name) {
    std::remove((dir / name).c_str());
    ASSERT_EQ(symlink("/dev/full", (dir / name).c_str()), 0);
  }
};

TEST(Production, FullDisksInTheInformationFileAndThePointerPassNameTheFile) {
  if (!platform::pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  struct Case {
    const char* fullFile;
    ProductionResult result;
    std::string (*message)(const std::string& folder);
  } cases[] = {
      {"VTS_01_0.IFO", kProduceIfoFailed,
       [](const std::string& f) { return "IFOファイルが作成できません.\nファイル名：" + f + "VTS_01_0.IFO"; }},
      {"VTS_01_0.BUP", kProduceIfoFailed,
       [](const std::string& f) { return "IFOファイルが作成できません.\nファイル名：" + f + "VTS_01_0.BUP"; }},
      {"VTS_01_1.VOB", kProducePointersFailed,
       [](const std::string& f) {
         return "VOBファイルの作成に失敗しました（VOBUポインタ設定時）.\nファイル名：" + f + "VTS_01_1.VOB";
       }},
  };
  for (const Case& c : cases) {
    Production p;
    ASSERT_EQ(p.run(), kProduceDone);
    p.full(c.fullFile);  // the disk is full from here on
    const ProductionResult r = finishTitle(p.job, *p.ws, 0, p.sink);
    EXPECT_EQ(r, c.result) << c.fullFile;
    EXPECT_EQ(productionResultMessage(r, p.job), c.message(p.dir.path())) << c.fullFile;
  }
}

TEST(VobuPointers, AFileThatCannotBeClosedWhenThePassMovesOnFails) {
  if (!platform::pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  test::TempDir dir;
  TitleLayout layout;
  // VOBU 0 in VTS_01_1.VOB (a full disk), VOBU 1 in VTS_01_2.VOB.
  layout.vobuCount = 2;
  layout.vobuStart[0] = 0;
  layout.vobuStart[1] = layout.vobFileSectors;
  layout.vobuFile[0] = 1;
  layout.vobuFile[1] = 2;
  layout.vobuCell[0] = 1;
  layout.vobuCell[1] = 2;
  ASSERT_EQ(symlink("/dev/full", vobFilePath(dir.path(), 0, 1).c_str()), 0);
  test::writeFile(vobFilePath(dir.path(), 0, 2), std::vector<uint8_t>(2048));
  NavRing ring;
  NullProgressSink sink;
  std::string failed;
  EXPECT_EQ(updateVobuPointers(0, dir.path(), layout, ring, sink, &failed), kPointersFileFailed);
  EXPECT_EQ(failed, vobFilePath(dir.path(), 0, 1));
}

// Limits the size of every file this process writes while it lives.
struct FileSizeLimit {
  rlimit saved{};
  explicit FileSizeLimit(rlim_t bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved);
    const rlimit r{bytes, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &r);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST(Production, AVobWhoseLastSectorIsLostWhenItIsClosedIsAWriteFailure) {
  // Titles of one picture each; a picture time that makes the first VOB an
  // odd number of sectors, whose last sector stdio holds until the close.
  for (int titles : {1, 2}) {
    long long vob = 0;
    unsigned seed = 1;
    auto make = [&](unsigned s) {
      auto p = std::make_unique<Production>(titles, s, 720);
      p->job.settings.displayUnits = 1;
      p->job.totalUnits = titles;
      p->job.plan.titleCount = titles;
      for (int t = 0; t < titles; ++t) p->job.plan.titleSizes[t] = 1;
      return p;
    };
    for (; seed <= 12 && vob == 0; ++seed) {
      auto p = make(seed);
      ASSERT_EQ(p->run(), kProduceDone);
      const long long size = platform::fileSize(p->dir / "VTS_01_1.VOB");
      if ((size / 2048) % 2 == 1) vob = size;
    }
    ASSERT_GT(vob, 0) << "no VOB of an odd number of sectors";
    auto made = make(seed - 1);
    Production& p = *made;
    ProductionResult r;
    {
      const FileSizeLimit limit(static_cast<rlim_t>(vob - 2048));
      r = p.run();
    }
    EXPECT_EQ(r, kProduceVobWriteFailed) << titles << " titles";
    EXPECT_EQ(p.job.vobPath, p.dir / "VTS_01_1.VOB");
    EXPECT_EQ(productionResultMessage(r, p.job), "VOBファイルの書き込みでエラーが発生しました.\nファイル名：" + p.dir / "VTS_01_1.VOB");
  }
}

TEST(Conversion, ADebugLogThatCannotBeWrittenIsNoSuccess) {
  if (!platform::pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  Job r;
  r.bmp("a.bmp");
  r.app.debugMode = true;
  ASSERT_EQ(symlink("/dev/full", (r.dir / kDebugLogName).c_str()), 0);
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.lastMessage(), "デバッグログの書き込みでエラーが発生しました.\nファイル名：" + r.dir / kDebugLogName);
}

// ------------------------------------------------ the debug log's move

// A copy of the command line and its library in a folder of its own, with
// the marker that turns the debug log on.
struct DebugProgram {
  test::TempDir dir;
  std::string cli = dir / "stillmux-cli";
  DebugProgram() {
    for (const char* name : {"stillmux-cli", "libsmx_ext.so"}) {
      std::filesystem::copy_file(test::binDir() + "/" + name, dir / name);
    }
    chmod(cli.c_str(), 0755);
    test::writeFile(dir / kDebugMarkerName, std::string());
  }
};

TEST(CommandLine, TheDebugLogIsRemovedFromTheWorkingFolderOnlyAfterAGoodCopy) {
  test::TempDir data, work;
  test::makeFolders(data / "in");
  test::writeFile(data / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  {
    DebugProgram program;
    // From another file system when there is one: the log is copied.
    const std::string tmp = platform::isWritableFolder("/dev/shm") ? "/dev/shm" : work.path();
    const CliRun r = runCli({"--quiet", "--yes", data / "in", data / "dvd1"}, {"TMPDIR=" + tmp}, RLIM_INFINITY, 120,
                         program.cli);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(contains(test::readText(program.dir / kDebugLogName), "001: " + data / "in/a.bmp Read."));
  }
  {
    // The place of the log is taken by a folder: neither a rename nor a
    // copy can put it there.
    DebugProgram program;
    test::makeFolders(program.dir / "DEBUG.TXT/inside");
    const CliRun r = runCli({"--quiet", "--yes", data / "in", data / "dvd2"}, {"TMPDIR=" + work.path(), "LC_ALL=C"},
                         RLIM_INFINITY, 120, program.cli);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "stillmux-cli: デバッグログを" + program.dir / "DEBUG.TXT" + "にコピーできません（"))
        << r.output;
    // The log is kept in the working folder the message names.
    const std::vector<std::string> kept = entries(work.path());
    ASSERT_EQ(kept.size(), 1u);
    const std::string log = work / (kept[0] + "/DEBUG.TXT");
    EXPECT_TRUE(contains(r.output, "）." + log + "に残します.")) << r.output;
    EXPECT_TRUE(contains(test::readText(log), "001: " + data / "in/a.bmp Read."));
    // The next run does not take that folder for a stale one.
    const CliRun again = runCli({"--quiet", "--yes", data / "in", data / "dvd1"}, {"TMPDIR=" + work.path()});
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_TRUE(platform::fileExists(log));
  }
}

// ------------------------------------------- JPEG headers beyond the limit

// A small JPEG whose frame header claims width x height.
std::vector<uint8_t> jpegClaiming(const std::string& scratch, int width, int height) {
  test::writeJpeg(scratch, test::makeNaturalPicture(16, 16));
  std::vector<uint8_t> b = test::readFile(scratch);
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && (b[i + 1] == 0xC0 || b[i + 1] == 0xC2)) {
      b[i + 5] = static_cast<uint8_t>(height >> 8);
      b[i + 6] = static_cast<uint8_t>(height);
      b[i + 7] = static_cast<uint8_t>(width >> 8);
      b[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return b;
}

TEST(ConverterLimits, AJpegTooLargeEvenAtAnEighthIsRefusedFromItsHeader) {
  test::TempDir dir;
  platform::SharedLibrary lib;
  ASSERT_TRUE(lib.open(test::binDir() + "/libsmx_ext.so"));
  JpegConverter all;
  ASSERT_TRUE(loadConverterEntryPoints(lib, all));
  JpegConverter conv;
  conv.jpegToBmp = all.jpegToBmp;
  conv.jpegToBmpWithin = all.jpegToBmpWithin;
  struct Case {
    int width, height, aspectCode;
  } cases[] = {
      {65000, 65000, 2},
      {25600, 100, 2},    // an eighth is 3200 wide: not inside 3200
      {100, 19200, 2},    // an eighth is 2400 high
      {29200, 100, 3},    // 3650 at 16:9
      {100, 16400, 3},    // 2050 at 16:9
  };
  SourceImage img;
  for (const Case& c : cases) {
    const std::string jpeg = dir / "big.jpg", bmp = dir / "TMP_0001.bmp";
    test::writeFile(jpeg, jpegClaiming(dir / "scratch.jpg", c.width, c.height));
    std::remove(bmp.c_str());
    int32_t maxW, maxH;
    sizeLimit(c.aspectCode, maxW, maxH);
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(conv.jpegToBmpWithin(jpeg.c_str(), bmp.c_str(), maxW, maxH), SMX_BMP_TOO_LARGE);
    EXPECT_FALSE(platform::pathExists(bmp)) << "decoded before it was refused";
    // Neither through the temporary BMP nor straight into the picture buffer
    // is one row decoded: both buffers keep what they held.
    JpegConverter direct = conv;
    direct.pictureToBuffer = all.pictureToBuffer;
    ASSERT_NE(direct.pictureToBuffer, nullptr);
    for (const JpegConverter* converter : {&conv, &direct}) {
      std::memset(img.picture.get(), 0xA5, kPictureBufferSize);
      std::memset(img.work.get(), 0xA5, kPictureBufferSize);
      EXPECT_EQ(readPicture(jpeg, FitParams{c.aspectCode, 0, 0}, *converter, bmp, img), kLoadTooLarge);
      EXPECT_FALSE(platform::pathExists(bmp)) << "decoded before it was refused";
      const auto untouched = [](const std::unique_ptr<uint8_t[]>& b) {
        return std::all_of(b.get(), b.get() + kPictureBufferSize, [](uint8_t v) { return v == 0xA5; });
      };
      EXPECT_TRUE(untouched(img.picture) && untouched(img.work))
          << (converter == &direct ? "into the buffer" : "through the BMP") << ": decoded before it was refused";
    }
  }
}

// ------------------------------------------------- the temporary picture

TEST(Conversion, AFullWorkingFolderIsNotBlamedOnAGoodPicture) {
  if (!platform::pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  Job r;
  test::writeJpeg(r.dir / "in/01_mandelbrot.jpg", test::makeNaturalPicture(200, 150));
  r.app.workers = 1;
  ASSERT_EQ(symlink("/dev/full", (r.dir / "TMP_0001.bmp").c_str()), 0);
  // The converter decodes straight into the picture buffer: the run needs no
  // temporary file, so a full working folder does not stop it.
  EXPECT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  // Through the temporary BMP (a converter without the buffer entry point):
  // a folder that cannot hold the file at all, and a damaged JPEG, told apart.
  platform::SharedLibrary lib;
  ASSERT_TRUE(lib.open(test::binDir() + "/libsmx_ext.so"));
  JpegConverter conv;
  ASSERT_TRUE(loadConverterEntryPoints(lib, conv));
  conv.pictureToBuffer = nullptr;
  conv.pictureBytesToBuffer = nullptr;
  conv.pictureBytesToRows = nullptr;
  test::writeFile(r.dir / "damaged.jpg", std::string("\xFF\xD8\xFF\xE0 not a JPEG"));
  SourceImage img;
  struct Case {
    std::string jpeg, temp;
    LoadResult result;
  } cases[] = {
      {r.dir / "in/01_mandelbrot.jpg", r.dir / "no/such/folder/TMP_0001.bmp", kLoadTempWriteFailed},
      {r.dir / "in/01_mandelbrot.jpg", "/dev/full", kLoadTempWriteFailed},
      {r.dir / "damaged.jpg", r.dir / "TMP_0002.bmp", kLoadJpegFailed},
      {r.dir / "in/01_mandelbrot.jpg", r.dir / "TMP_0002.bmp", kLoadOk},
  };
  for (const Case& c : cases) EXPECT_EQ(readPicture(c.jpeg, FitParams{2, 0, 0}, conv, c.temp, img), c.result) << c.temp;
}

// ------------------------------------------------ stale working folders

TEST(CommandLine, WorkingFoldersOfKilledRunsAreRemovedByTheNextRun) {
  test::TempDir dir, work;
  slowPictures(dir / "in", 20);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    setenv("TMPDIR", work.path().c_str(), 1);
    const std::string cli = test::binDir() + "/stillmux-cli";
    execl(cli.c_str(), cli.c_str(), "--yes", "--workers", "2", (dir / "in").c_str(), (dir / "dvd").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 3000 && platform::fileSize(dir / "dvd/VTS_01_1.VOB") <= 0; ++i) usleep(5000);
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::vector<std::string> left = entries(work.path());
  ASSERT_EQ(left.size(), 1u) << "the killed run left no working folder";
  EXPECT_FALSE(entries(work / left[0]).empty());

  // Folders that are not stale: one whose run is alive, one without an
  // owner file, one with a file no run writes.
  test::makeFolders(work / "stillmux-alive1");
  test::writeFile(work / "stillmux-alive1/OWNER", std::string("1\n"));
  platform::PathLock alive;
  ASSERT_EQ(alive.lockFolder(work / "stillmux-alive1"), platform::PathLock::kTaken);
  test::makeFolders(work / "stillmux-noown1");
  test::writeFile(work / "stillmux-noown1/TMP_0001.bmp", std::string("x"));
  test::makeFolders(work / "stillmux-other1");
  test::writeFile(work / "stillmux-other1/OWNER", std::string("1\n"));
  test::writeFile(work / "stillmux-other1/photo.jpg", std::string("user's"));

  const CliRun r = runCli({"--quiet", "--yes", dir / "in", dir / "dvd2"}, {"TMPDIR=" + work.path()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(entries(work.path()), (std::vector<std::string>{"stillmux-alive1", "stillmux-noown1", "stillmux-other1"}));
  EXPECT_EQ(entries(work / "stillmux-alive1"), std::vector<std::string>{"OWNER"});
  EXPECT_EQ(entries(work / "stillmux-noown1"), std::vector<std::string>{"TMP_0001.bmp"});
  EXPECT_EQ(entries(work / "stillmux-other1"), std::vector<std::string>{"photo.jpg"});
}

// ------------------------------------------------------- worker threads

int throwingConverter(const char*, const char*) { throw std::bad_alloc(); }
int throwingConverterWithin(const char*, const char*, int, int) { throw std::bad_alloc(); }

TEST(StillPipeline, MemoryRunningOutFailsThatPictureOnly) {
  test::TempDir dir;
  test::writeFile(dir / "a.jpg", std::string("jpeg"));
  test::writeFile(dir / "b.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  JpegConverter conv{throwingConverter, throwingConverterWithin};
  StillPipeline pipeline({dir / "a.jpg", dir / "b.bmp"}, JobSettings{}, DiscProfile{}, conv, dir.path(), false, 1);
  EXPECT_EQ(pipeline.take(0).status, StillStatus::kNoMemory);
  const PreparedStill next = pipeline.take(1);
  EXPECT_EQ(next.status, StillStatus::kReady);
  EXPECT_EQ(next.loadResult, kLoadOk);
  EXPECT_FALSE(next.gops.empty());
}

TEST(Production, MemoryRunningOutInAWorkerIsTheUnknownError) {
  Production p(1);
  test::writeFile(p.dir / "a.jpg", std::string("jpeg"));
  test::writeFile(p.dir / "TMP_FILE.lst", p.dir / "a.jpg\n");
  p.job.converter = JpegConverter{throwingConverter, throwingConverterWithin};
  EXPECT_EQ(p.run(), kProduceBufferGuard);
  EXPECT_EQ(productionResultMessage(kProduceBufferGuard, p.job), "不明のエラーが発生しました.");
}

TEST(StillPipeline, NoWorkerThreadFailsTheStillsInsteadOfEndingTheProgram) {
  // The child may start no thread: as another user with a process limit of
  // one (root's limits are not enforced).
  test::TempDir dir;
  test::writeFile(dir / "a.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    const rlimit one{1, 1};
    if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(91);
    std::thread probe;
    try {
      probe = std::thread([] {});
      probe.join();
      _exit(92);  // threads can still be started here
    } catch (const std::system_error&) {
    }
    StillPipeline pipeline({dir / "a.bmp"}, JobSettings{}, DiscProfile{}, JpegConverter{}, dir.path(), false, 4);
    _exit(pipeline.take(0).status == StillStatus::kNoMemory ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) >= 90) GTEST_SKIP() << "cannot keep a process from starting threads here";
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StillPipeline, TakeAfterStopReturnsAtOnce) {
  test::TempDir dir;
  test::writeFile(dir / "a.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  test::writeFile(dir / "b.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 2)));
  StillPipeline pipeline({dir / "a.bmp", dir / "b.bmp"}, JobSettings{}, DiscProfile{}, JpegConverter{}, dir.path(), false, 1);
  pipeline.stop();
  // Still 0 may have been prepared before the stop; still 1 never is.
  pipeline.take(0);
  EXPECT_EQ(pipeline.take(1).status, StillStatus::kStopped);
  EXPECT_TRUE(pipeline.waitFor(1, 0));
}

std::atomic<int> gSlowCalls{0};
int slowConverter(const char*, const char*) {
  ++gSlowCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  return 2;
}

// Cancels from its second look on (the first is before the first picture),
// once the worker is inside the converter: workers set up their buffers
// first, which takes a while under the sanitizers.
class CancelOnSecondLook : public NullProgressSink {
 public:
  int looks = 0;
  bool isCancelled() override { return ++looks >= 2 && gSlowCalls.load() >= 1; }
};

TEST(Production, ACancelIsSeenWhileWaitingForAWorker) {
  gSlowCalls = 0;
  Production p(1);
  test::writeFile(p.dir / "a.jpg", std::string("jpeg"));
  test::writeFile(p.dir / "TMP_FILE.lst", p.dir / "a.jpg\n");
  p.job.converter = JpegConverter{slowConverter, nullptr};
  CancelOnSecondLook sink;
  EXPECT_EQ(produceTitles(p.job, *p.ws, p.dir / "TMP_FILE.lst", sink), kProduceCancelled);
  EXPECT_EQ(p.ws->layout.vobuCount, 0) << "the run went on after the cancel";
  // On a loaded machine the cancel may come before the worker has even
  // started its picture; it never starts a second one.
  EXPECT_LE(gSlowCalls.load(), 1);
}

TEST(StillPipeline, TheEncoderLogOutlivesPrepareStill) {
  test::TempDir dir;
  test::writeFile(dir / "a.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  auto b = std::make_unique<WorkerBuffers>();
  initEncoder(b->encoder);
  PreparedStill out;
  JobSettings s;
  prepareStill(dir / "a.bmp", s, discProfileFor(s), JpegConverter{}, dir / "TMP_0001.bmp", true, *b, out);
  ASSERT_EQ(out.loadResult, kLoadOk);
  // Coding with the same buffers afterwards writes to the encoder's log:
  // it must still be there (AddressSanitizer sees a dead one).
  b->encoder.gopLog.clear();
  EXPECT_EQ(encodeGop(b->es, b->encoder, b->frame, EncodeParams{2, 2, 0}), kGopDone);
  EXPECT_FALSE(b->encoder.gopLog.empty());
}

TEST(StillPipeline, WorkersAreBoundedByMemoryAsWellAsCores) {
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  struct Case {
    int asked;
    uint64_t available;
    int workers;
  } cases[] = {
      {64, 4 * kGiB, 26},   // half of 4 GiB holds 26 workers of 82 MB
      {8, 1 * kGiB, 6},
      {8, 100'000'000, 1},  // never fewer than one
      {3, 64 * kGiB, 3},    // plenty: as many as asked
      {8, 0, 8},            // not known: as asked
  };
  EXPECT_EQ(kWorkerMemoryBytes, 82'289'664u);
  for (const Case& c : cases) EXPECT_EQ(boundWorkersByMemory(c.asked, c.available), c.workers) << c.asked;
  EXPECT_GT(platform::availableMemoryBytes(), 0u);
  // Moving stretches need more per worker: fewer fit, stills alone as before.
  JobSettings s;
  EXPECT_EQ(movingWorkerBytes(s), 0u);
  s.transition = Transition::Crossfade;
  EXPECT_EQ(boundWorkersByMemory(64, 4 * kGiB, movingWorkerBytes(s)), 20);
  s.motion = Motion::PanZoom;
  EXPECT_EQ(boundWorkersByMemory(64, 4 * kGiB, movingWorkerBytes(s)), 14);
  // A video beside the disc: each worker makes its motion picture too, and
  // the pictures waiting for the video's encoder come out of the memory
  // first; with the video alone there are no workers to bound.
  s.makeVideo = true;
  EXPECT_EQ(memoryForWorkers(s, 0), 0u);
  EXPECT_EQ(boundWorkersByMemory(64, memoryForWorkers(s, 4 * kGiB), movingWorkerBytes(s)), 12);
  s.captions = CaptionMode::Burn;
  EXPECT_EQ(boundWorkersByMemory(64, memoryForWorkers(s, 4 * kGiB), movingWorkerBytes(s)), 11);
  s.videoOnly = true;
  EXPECT_EQ(memoryForWorkers(s, 4 * kGiB), 4 * kGiB);
}

// ------------------------------------------------ empty folder arguments

// Runs the command line with the current folder set to cwd.
CliRun runCliIn(const std::string& cwd, const std::vector<std::string>& args) {
  char saved[PATH_MAX];
  if (!getcwd(saved, sizeof saved) || chdir(cwd.c_str()) != 0) return CliRun{};
  const CliRun r = runCli(args);
  if (chdir(saved) != 0) ADD_FAILURE() << "cannot go back to " << saved;
  return r;
}

TEST(CommandLine, AnEmptyFolderArgumentIsRefusedAndTheCurrentFolderKept) {
  // A script's unset variable: the current folder holds a disc.
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  const OldDvd old(dir / "here");
  const std::string in = dir / "in";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--yes", in, ""}, "stillmux-cli: 出力先フォルダが空です"},
      {{"--yes", "", dir / "dvd"}, "stillmux-cli: 入力元フォルダが空です"},
      {{"--yes", "--output", "", in}, "stillmux-cli: オプション--outputにはフォルダが必要です"},
      {{"--yes", "--input", "", dir / "dvd"}, "stillmux-cli: オプション--inputにはフォルダが必要です"},
      {{"--yes", "--input=", "--output=" + dir / "dvd"}, "stillmux-cli: オプション--inputにはフォルダが必要です"},
      {{"--yes", "--iso", "", in}, "stillmux-cli: オプション--isoにはファイルが必要です"},
  };
  for (const Case& c : cases) {
    const CliRun r = runCliIn(dir / "here", c.args);
    EXPECT_EQ(r.status, 2) << c.message << "\n" << r.output;
    EXPECT_TRUE(contains(r.output, c.message)) << r.output;
    EXPECT_TRUE(old.intact()) << c.message;
    EXPECT_EQ(entries(dir / "here"), (std::vector<std::string>{"VIDEO_TS.BUP", "VIDEO_TS.IFO", "VTS_01_0.IFO",
                                                               "VTS_01_1.VOB"}));
    EXPECT_FALSE(platform::pathExists(dir / "dvd"));
  }
  // Without --yes the question names the folder whose files it would delete.
  const CliRun asked = runCliIn(dir / "here", {in, dir / "here"});
  EXPECT_EQ(asked.status, 1) << asked.output;
  EXPECT_TRUE(contains(asked.output, "既に存在します.\nフォルダ名：" + dir / "here" + "\nこれらをすべて削除してよいですか？"))
      << asked.output;
  EXPECT_TRUE(old.intact());
}

// ------------------------------------------------------ the image's path

TEST(ImagePath, AnImagePathThatIsOneOfTheRunsOwnFilesIsRefused) {
  struct Case {
    const char* what;
    const char* image;  // relative to the run's folder
    const char* message;  // its first line
  } cases[] = {
      {"an input picture", "in/a.bmp", "ISOイメージは入力元フォルダの中には作成できません."},
      {"a new file in the input folder", "in/sub/disc.iso", "ISOイメージは入力元フォルダの中には作成できません."},
      {"the output folder's lock", "out/.stillmux.lock", "ISOイメージは出力先フォルダの中には作成できません."},
      {"a file in the output folder", "out/disc.iso", "ISOイメージは出力先フォルダの中には作成できません."},
      {"through a link to the output folder", "link/disc.iso", "ISOイメージは出力先フォルダの中には作成できません."},
      {"the music file", "song.mp3", "ISOイメージのファイル名に音楽ファイル（フォルダ）は使えません."},
      {"in a music folder", "songs/disc.iso", "ISOイメージのファイル名に音楽ファイル（フォルダ）は使えません."},
      {"the target of a picture's link", "elsewhere/b.bmp", "ISOイメージのファイル名に入力ファイルは使えません."},
  };
  for (const Case& c : cases) {
    Job r;
    r.bmp("a.bmp");
    test::makeFolders(r.dir / "in/sub");
    test::makeFolders(r.dir / "elsewhere");
    test::writeFile(r.dir / "elsewhere/b.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 2)));
    ASSERT_EQ(symlink((r.dir / "elsewhere/b.bmp").c_str(), (r.dir / "in/b.bmp").c_str()), 0);
    const OldDvd old(r.dir / "out");
    ASSERT_EQ(symlink((r.dir / "out").c_str(), (r.dir / "link").c_str()), 0);
    test::writeFile(r.dir / "song.mp3", std::string("the user's song"));
    test::makeFolders(r.dir / "songs");
    // The song is refused by its name, before it is ever played.
    const std::string image = c.image;
    if (image == "songs/disc.iso") r.ui.controls.musicPaths = {r.dir / "songs"};
    if (image == "song.mp3") r.ui.controls.musicPaths = {r.dir / "song.mp3"};
    r.ui.controls.makeIso = 1;
    r.ui.controls.isoOnly = 1;
    r.ui.controls.isoPath = r.dir / c.image;
    const std::vector<uint8_t> before = test::readFile(r.dir / c.image);
    EXPECT_EQ(r.go(), ConversionOutcome::Failed) << c.what;
    EXPECT_EQ(r.lastMessage().substr(0, r.lastMessage().find('\n')), c.message) << c.what << ": " << r.lastMessage();
    EXPECT_TRUE(contains(r.lastMessage(), "ファイル名：" + r.dir / c.image)) << r.lastMessage();
    EXPECT_EQ(r.ui.questions, 0) << c.what;
    EXPECT_TRUE(old.intact()) << c.what;
    EXPECT_EQ(test::readFile(r.dir / c.image), before) << c.what;
    EXPECT_TRUE(platform::fileExists(r.dir / "in/a.bmp"));
  }
}

TEST(ImagePath, AnImageAnotherRunWritesIsRefusedBeforeItAsks) {
  Job r;
  r.bmp("a.bmp");
  const OldDvd old(r.dir / "out");
  const std::string image = r.dir / "disc.iso";
  r.ui.controls.makeIso = 1;
  r.ui.controls.isoOnly = 1;
  r.ui.controls.isoPath = image;
  platform::PathLock other;  // a run into another output folder writes the same image
  ASSERT_EQ(other.lockFile(imageLockPath(image)), platform::PathLock::kTaken);
  // Its part file is being written.
  test::writeFile(image + ".part", std::string("being written"));
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.lastMessage(), "ISOイメージは他のDVDイメージ作成処理が作成中です.\nファイル名：" + image);
  EXPECT_EQ(r.ui.questions, 0);
  EXPECT_TRUE(old.intact());
  EXPECT_EQ(test::readText(image + ".part"), "being written");
  EXPECT_FALSE(platform::pathExists(r.dir / "out/" + kOutputLockName));
  other.unlock();
  EXPECT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  std::vector<DiscImageEntry> files;
  EXPECT_EQ(readDiscImage(image, files), DiscImageResult::Ok);
  EXPECT_FALSE(platform::pathExists(imageLockPath(image)));
  EXPECT_FALSE(platform::pathExists(image + ".part"));
}

TEST(ImagePath, PartFilesOfKilledRunsAreRemovedByTheNextRun) {
  // A killed run leaves its part files and its unlocked lock file.
  Job r;
  r.bmp("a.bmp");
  const std::string image = r.dir / "disc.iso";
  test::writeFile(imageLockPath(image), std::string());
  test::writeFile(image + ".part", std::vector<uint8_t>(100000, 0));
  test::writeFile(image + ".part2", std::vector<uint8_t>(50000, 0));
  test::makeFolders(image + ".part3");  // not a file a run writes
  r.ui.controls.makeIso = 1;
  r.ui.controls.isoPath = image;
  EXPECT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  for (const char* left : {".part", ".part2"}) EXPECT_FALSE(platform::pathExists(image + left)) << left;
  EXPECT_TRUE(platform::folderExists(image + ".part3"));
  EXPECT_FALSE(platform::pathExists(imageLockPath(image)));
  std::string problem;
  EXPECT_EQ(verifyDiscImage(image, r.dir / "out/", nullptr, problem), DiscImageResult::Ok) << problem;
}

// A small tmpfs this test mounts (and unmounts at the end), read-only when
// asked; none where the test may not mount.
struct SmallFileSystem {
  test::TempDir dir;
  bool mounted = false;
  std::string why;
  SmallFileSystem(const char* size, bool readOnly) {
    const std::string options = std::string("size=") + size;
    if (::mount("stillmux-test", dir.path().c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options.c_str()) != 0) {
      why = std::strerror(errno);
      return;
    }
    mounted = true;
  }
  ~SmallFileSystem() {
    if (mounted) umount2(dir.path().c_str(), MNT_DETACH);
  }
};

TEST(ImagePath, AnImageFolderThatCannotTakeTheImageStopsTheRunBeforeItDeletes) {
  struct Case {
    const char* what;
    const char* size;
    bool readOnly;
    const char* message;  // its first line
  } cases[] = {
      {"read-only", "4m", true, "ISOイメージの保存先フォルダに書き込めません."},
      {"too small", "256k", false, "ISOイメージの保存先フォルダの空き容量が不足しています（必要："},
  };
  for (const Case& c : cases) {
    const SmallFileSystem place(c.size, c.readOnly);
    if (!place.mounted) GTEST_SKIP() << "cannot mount a tmpfs here: " << place.why;
    Job r;
    r.bmp("a.bmp");
    const OldDvd old(r.dir / "out");
    r.ui.controls.makeIso = 1;
    r.ui.controls.isoPath = place.dir / "disc.iso";
    EXPECT_EQ(r.go(), ConversionOutcome::Failed) << c.what;
    const std::string folder = imageFolderOf(place.dir / "disc.iso");
    EXPECT_EQ(r.lastMessage().rfind(c.message, 0), 0u) << c.what << ": " << r.lastMessage();
    EXPECT_TRUE(contains(r.lastMessage(), "\nフォルダ名：" + folder)) << r.lastMessage();
    if (!c.readOnly) {
      EXPECT_TRUE(contains(r.lastMessage(), "，空き：262,144 バイト）.")) << r.lastMessage();
    }
    EXPECT_EQ(r.ui.questions, 0) << c.what;
    EXPECT_TRUE(old.intact()) << c.what;
    EXPECT_TRUE(entries(place.dir.path()).empty()) << c.what;
  }
}

// ------------------------------------------------ answers at the terminal

TEST(CommandLine, NoOrCtrlCAtEveryQuestionChangesNothingAndSaysSo) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  // Enough pictures at a minute each to pass a single-layer disc.
  test::makeFolders(dir / "many");
  const std::vector<uint8_t> small = test::bmp24(test::makeNaturalPicture(16, 16));
  for (int i = 0; i < 130; ++i) test::writeFile(dir / ("many/" + std::to_string(1000 + i) + ".bmp"), small);
  const std::string image = dir / "disc.iso";
  test::writeFile(image, std::string("the user's older image"));
  struct Question {
    const char* what;
    std::vector<std::string> args;
    const char* shows;  // a part of the question
  } questions[] = {
      {"old files", {dir / "in", dir / "dvd"}, "これらをすべて削除してよいですか？"},
      {"the size", {"--seconds", "60", dir / "many", dir / "big"}, "2層DVDが必要です. 続けますか？"},
      {"the image", {"--iso", image, dir / "in", dir / "new"}, "上書きしてよいですか？"},
  };
  struct Key {
    const char* keys;
    int status;
    const char* message;
  } keys[] = {
      {"n\r", 1, "情報: 何も変更せずに終了しました."},
      {"\x03", 3, "情報: 処理を中止しました."},
  };
  for (const Question& q : questions) {
    for (const Key& k : keys) {
      const OldDvd old(dir / "dvd");
      const TerminalRun r = runOnTerminal(q.args, k.keys);
      if (!r.started) GTEST_SKIP() << "no pseudo-terminal on this machine: " << std::strerror(errno);
      ASSERT_TRUE(r.asked) << q.what << "\n" << r.screen;
      EXPECT_TRUE(contains(r.screen, q.shows)) << r.screen;
      EXPECT_EQ(r.status, k.status) << q.what << " " << k.message << "\n" << r.screen;
      EXPECT_TRUE(contains(r.screen, k.message)) << q.what << "\n" << r.screen;
      EXPECT_TRUE(old.intact()) << q.what;
      EXPECT_EQ(test::readText(image), "the user's older image");
      for (const char* out : {"big", "new"}) {
        EXPECT_FALSE(platform::pathExists(dir / out + "/VIDEO_TS.IFO")) << q.what;
        EXPECT_FALSE(platform::pathExists(dir / out + "/" + kOutputLockName)) << q.what;
      }
      EXPECT_FALSE(platform::pathExists(imageLockPath(image))) << q.what;
    }
  }
}

// ------------------------------------------------------------- signals

TEST(CommandLine, InterruptTerminateAndHangUpEachEndTheRunCleanly) {
  test::TempDir dir;
  slowPictures(dir / "in", 20);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    test::TempDir work;
    const std::string out = dir / ("dvd" + std::to_string(signal));
    const std::string log = work / "out.txt";
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      setenv("TMPDIR", work.path().c_str(), 1);
      const std::string cli = test::binDir() + "/stillmux-cli";
      execl(cli.c_str(), cli.c_str(), "--yes", "--workers", "2", (dir / "in").c_str(), out.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 3000 && platform::fileSize(out + "/VTS_01_1.VOB") <= 0; ++i) usleep(5000);
    kill(pid, signal);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << strsignal(signal) << ": ended by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 3) << strsignal(signal) << "\n" << test::readText(log);
    EXPECT_TRUE(contains(test::readText(log), "処理を中止しました.")) << strsignal(signal);
    EXPECT_FALSE(platform::pathExists(out + "/" + kOutputLockName)) << strsignal(signal);
    EXPECT_EQ(entries(work.path()), std::vector<std::string>{"out.txt"}) << strsignal(signal);
  }
}

// ------------------------------------------------ folders that cannot be read

// Runs body in a child process that folder permissions bind (root's are
// not: it runs as nobody there). Returns body's report ("" when all held),
// or sets skipped when no such process can be had.
std::string asUnprivileged(const std::function<std::string()>& body, bool& skipped) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(90);
    const std::string report = body();
    if (!report.empty() && write(pipeFds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(report.empty() ? 0 : 1);
  }
  close(pipeFds[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  skipped = WIFEXITED(status) && WEXITSTATUS(status) == 90;
  if (!WIFEXITED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  return WEXITSTATUS(status) == 0 ? "" : report;
}

TEST(InputFolders, AFolderThatCannotBeReadIsNamed) {
  bool skipped = false;
  const std::string report = asUnprivileged([] {
    std::string failures;
    auto check = [&failures](bool ok, const std::string& what) {
      if (!ok) failures += what + "\n";
    };
    struct Case {
      const char* what;
      const char* locked;  // the folder made unreadable, relative to the run's folder
      bool skipBad;
      ConversionOutcome outcome;
    } cases[] = {
        {"a sub-folder", "in/locked", false, ConversionOutcome::Failed},
        {"a sub-folder, skip-bad", "in/locked", true, ConversionOutcome::Succeeded},
        {"the input folder", "in", false, ConversionOutcome::Failed},
        {"the input folder, skip-bad", "in", true, ConversionOutcome::Failed},
    };
    for (const Case& c : cases) {
      Job r;
      r.bmp("a.bmp");
      test::makeFolders(r.dir / "in/locked");
      test::writeFile(r.dir / "in/locked/b.bmp", test::bmp24(test::makeNaturalPicture(64, 48, 2)));
      const OldDvd old(r.dir / "out");
      r.ui.controls.subFolders = 1;
      r.ui.controls.skipBad = c.skipBad ? 1 : 0;
      chmod((r.dir / c.locked).c_str(), 0);
      const ConversionOutcome outcome = r.go();
      const std::string message = r.lastMessage();
      chmod((r.dir / c.locked).c_str(), 0700);
      check(outcome == c.outcome, std::string(c.what) + ": outcome " + std::to_string(static_cast<int>(outcome)) +
                                      ", message: " + message);
      const std::string folder = (r.dir / c.locked);
      if (c.outcome == ConversionOutcome::Failed) {
        check(message == "フォルダが読み込めません（アクセス権など）.\nフォルダ名：" + folder,
              std::string(c.what) + ": " + message);
        check(old.intact(), std::string(c.what) + ": the old disc was touched");
      } else {
        check(contains(message, "静止画ﾌｧｲﾙ数=1，"), std::string(c.what) + ": " + message);
        check(contains(message, "\n読めないフォルダ1個を飛ばしました：\n" + folder), std::string(c.what) + ": " + message);
      }
    }
    return failures;
  }, skipped);
  if (skipped) GTEST_SKIP() << "cannot run as another user here";
  EXPECT_EQ(report, "");
}

// --------------------------------------------- the music over good pictures

TEST(Music, TheTimeIsFittedOverThePicturesLeftAfterTheBadOnes) {
  if (!test::haveFfmpeg()) GTEST_SKIP() << "no ffmpeg program to make the song";
  Job r;
  ASSERT_TRUE(test::makeSignal(r.dir / "song.wav", "0.5*sin(2*PI*440*t)", 16.0, 48000, 2));
  for (int i = 0; i < 4; ++i) {
    r.bmp("good" + std::to_string(i) + ".bmp", 64, 48, static_cast<unsigned>(i + 1));
    test::writeFile(r.dir / ("in/bad" + std::to_string(i) + ".bmp"), std::string("not a picture"));
  }
  r.ui.controls.musicPaths = {r.dir / "song.wav"};
  r.ui.controls.fitToMusic = 1;
  r.ui.controls.skipBad = 1;
  ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  // 16 s over the 4 pictures that are used: 4 s each.
  EXPECT_TRUE(contains(r.lastMessage(), "静止画ﾌｧｲﾙ数=4，")) << r.lastMessage();
  EXPECT_TRUE(contains(r.lastMessage(), "〔表示時間=4.0秒（音楽に合わせました）〕")) << r.lastMessage();
  EXPECT_TRUE(contains(r.lastMessage(), "読めない画像ファイル4個を飛ばしました：")) << r.lastMessage();
  const test::DecodedVideo v = test::decodeMpeg2(test::readFile(r.dir / "out/VTS_01_1.VOB"), true);
  EXPECT_EQ(v.errors, 0);
  EXPECT_EQ(v.frames, 4 * 8 * 15);
  // The whole song plays: nothing of it is cut.
  const test::VobAudio audio = test::readVobAudio(r.dir / "out/VTS_01_1.VOB");
  EXPECT_GE(static_cast<int64_t>(audio.pcm.size() / 2), 16 * 48000 - 48000 / 10);
}

TEST(InputFolders, APictureThatCannotBeOpenedSaysSoWhateverItsFormat) {
  bool skipped = false;
  const std::string report = asUnprivileged([] {
    std::string failures;
    const char* hint = "\n「読めない画像は飛ばす」（--skip-bad）を選ぶと、読めない画像を除いて作成します.";
    struct Case {
      const char* name;
      bool locked;  // mode 000; else damaged content
      const char* message;
    } cases[] = {
        {"b.jpg", true, "入力ファイルが開けません（アクセス権など）."},
        {"b.png", true, "入力ファイルが開けません（アクセス権など）."},
        {"b.jpg", false, "入力ファイルの内容が異常です（JPEGとして読めません）."},
        {"b.png", false, "入力ファイルの内容が異常です（画像として読めません）."},
    };
    for (const Case& c : cases) {
      Job r;
      r.bmp("a.bmp");
      test::writeFile(r.dir / (std::string("in/") + c.name), std::string("\xFF\xD8\xFF\xE0 not really a picture"));
      if (c.locked) chmod((r.dir / (std::string("in/") + c.name)).c_str(), 0);
      r.ui.controls.allFormats = 1;
      const ConversionOutcome outcome = r.go();
      const std::string expected = std::string(c.message) + "\nファイル名：" + r.dir / (std::string("in/") + c.name) + hint;
      if (outcome != ConversionOutcome::Failed || r.lastMessage() != expected) {
        failures += std::string(c.name) + (c.locked ? " locked" : " damaged") + ": " + r.lastMessage() + "\n";
      }
    }
    return failures;
  }, skipped);
  if (skipped) GTEST_SKIP() << "cannot run as another user here";
  EXPECT_EQ(report, "");
}

TEST(Music, AMusicPathThatIsNoFileOrFolderIsNamedAsSuch) {
  Job r;
  r.bmp("a.bmp");
  const OldDvd old(r.dir / "out");
  ASSERT_EQ(mkfifo((r.dir / "song.fifo").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {r.dir / "song.fifo", "音楽ファイルが通常のファイルではありません（パイプやデバイスなど）.\nファイル名：" + r.dir / "song.fifo"},
      {"/dev/null", "音楽ファイルが通常のファイルではありません（パイプやデバイスなど）.\nファイル名：/dev/null"},
      {r.dir / "missing.mp3", "音楽ファイル（フォルダ）が見つかりません.\nファイル名：" + r.dir / "missing.mp3"},
  };
  for (const Case& c : cases) {
    r.ui.controls.musicPaths = {c.path};
    EXPECT_EQ(r.go(), ConversionOutcome::Failed) << c.path;
    EXPECT_EQ(r.lastMessage(), c.message);
    EXPECT_EQ(r.ui.questions, 0);
    EXPECT_TRUE(old.intact());
  }
}

// ------------------------------------------------------- the settings file

TEST(SettingsFile, StillmuxIniKeepsItsModeAndItsLinkAndAReadOnlyFileStays) {
  test::TempDir dir;
  JobSettings s;
  s.menu = 1;
  const IniKeep keep;
  const std::string ini = dir / "stillmux.ini";
  // A private file stays private.
  test::writeFile(ini, std::string("[stillmux]\nmenu=0\n"));
  chmod(ini.c_str(), 0600);
  ASSERT_TRUE(saveIniSettings(s, ini, keep));
  struct stat st;
  ASSERT_EQ(stat(ini.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(contains(test::readText(ini), "menu=1\n"));
  // A link is written through: the link stays, the file it names changes.
  test::makeFolders(dir / "dotfiles");
  const std::string real = dir / "dotfiles/stillmux.ini";
  test::writeFile(real, std::string("[stillmux]\nmenu=0\n"));
  const std::string linked = dir / "linked.ini";
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  ASSERT_TRUE(saveIniSettings(s, linked, keep));
  ASSERT_EQ(lstat(linked.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_TRUE(contains(test::readText(real), "menu=1\n"));
  EXPECT_EQ(entries(dir / "dotfiles"), std::vector<std::string>{"stillmux.ini"});
  // A read-only file is not replaced, and the caller is told.
  const std::string locked = dir / "locked.ini";
  test::writeFile(locked, std::string("[stillmux]\nmenu=0\n"));
  chmod(locked.c_str(), 0444);
  int why = 0;
  EXPECT_FALSE(saveIniSettings(s, locked, keep, &why));
  EXPECT_EQ(why, EACCES);
  EXPECT_EQ(test::readText(locked), "[stillmux]\nmenu=0\n");
  ASSERT_EQ(stat(locked.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  // A link that names nothing is left as it is.
  const std::string dangling = dir / "dangling.ini";
  ASSERT_EQ(symlink((dir / "gone/stillmux.ini").c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(saveIniSettings(s, dangling, keep, &why));
  EXPECT_EQ(why, ENOENT);
  EXPECT_FALSE(platform::pathExists(dir / "gone"));
  // A folder of the file's name, and a folder that is not there.
  test::makeFolders(dir / "folder.ini");
  EXPECT_FALSE(saveIniSettings(s, dir / "folder.ini", keep, &why));
  EXPECT_EQ(why, EISDIR);
  EXPECT_FALSE(saveIniSettings(s, dir / "no/such/stillmux.ini", keep, &why));
  EXPECT_EQ(why, ENOENT);
}

// ------------------------------------------------ large files of no picture

TEST(CommandLine, LargeFilesThatAreNoPicturesAreRefusedWithoutBeingRead) {
  // Four sparse 1000 MB ".png" files: their first bytes show they are no
  // PNG, so none is read into memory.
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "in/a.bmp", test::bmp24(test::makeNaturalPicture(64, 48)));
  for (int i = 0; i < 4; ++i) {
    const std::string path = dir / ("in/big" + std::to_string(i) + ".png");
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 1000LL * 1000 * 1000), 0);
    close(fd);
  }
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string cli = test::binDir() + "/stillmux-cli";
    execl(cli.c_str(), cli.c_str(), "--yes", "--all-formats", "--skip-bad", "--workers", "4", (dir / "in").c_str(),
          (dir / "dvd").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(platform::fileExists(dir / "dvd/VTS_01_1.VOB"));
  // Far below one of the files (ru_maxrss is in KiB).
  EXPECT_LT(usage.ru_maxrss, 500L * 1024) << "a file was read whole before its signature was looked at";
}

// ------------------------------------------------------ the disc's size

TEST(DiscSize, ADiscThatWouldEndAboveADualLayerIsRefusedBeforeAnythingIsDeleted) {
  // Noisy pictures code far above the encoder's least bits: an estimate
  // from those bits would let the run delete the old disc and then end
  // above the limit. The estimate counts what the encoder writes.
  Job r;
  for (int i = 0; i < 2; ++i) {
    test::writeFile(r.dir / ("in/" + std::to_string(i) + ".bmp"), test::bmp24(test::makeNoisePicture(320, 240, i)));
  }
  r.ui.controls.displayUnits = 1;
  ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  const int64_t written = discBytesOfFolder(r.dir / "out/");
  const std::vector<uint8_t> vob = test::readFile(r.dir / "out/VTS_01_1.VOB");
  TitlePlan plan;
  plan.titleCount = 1;
  plan.titleSizes[0] = 2;
  ASSERT_LT(estimateDiscBytes(plan, 1), written - 1) << "the pictures do not code above the least bits";
  r.app.discLimits.singleLayerBytes = r.app.discLimits.dualLayerBytes = written - 1;
  r.ui.questions = 0;
  EXPECT_EQ(r.go(), ConversionOutcome::Failed);
  EXPECT_EQ(r.ui.messages.back().caption, "エラー");
  EXPECT_EQ(r.lastMessage().rfind("DVDイメージの推定サイズ（", 0), 0u) << r.lastMessage();
  EXPECT_EQ(r.ui.questions, 0);
  EXPECT_EQ(test::readFile(r.dir / "out/VTS_01_1.VOB"), vob) << "the old disc was touched";
}

// ------------------------------------------------------------ menu labels

// True when fontconfig has a font with the character.
bool someFontHas(uint32_t cp) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  FcPattern* pat = FcPatternCreate();
  FcCharSet* set = FcCharSetCreate();
  FcCharSetAddChar(set, cp);
  FcPatternAddCharSet(pat, FC_CHARSET, set);
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, static_cast<char*>(nullptr));
  FcFontSet* fonts = FcFontList(config, pat, objects);
  const bool any = fonts && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcCharSetDestroy(set);
  FcPatternDestroy(pat);
  FcConfigDestroy(config);
  return any;
}

TEST(MenuLabels, CharactersTheFirstFontLacksAreDrawnFromAFontThatHas) {
  // The font for Japanese names has no Hebrew, Arabic or emoji: drawn from
  // it, every such character would be the same empty box.
  TextRenderer text;
  ASSERT_EQ(openTextRenderer(text), 0);
  struct Case {
    const char* what;
    const char* a;
    const char* b;
    uint32_t cp;
  } cases[] = {
      {"Hebrew", "\xD7\x90", "\xD7\xA9", 0x05D0},          // alef, shin
      {"Arabic", "\xD8\xA8", "\xD8\xB3", 0x0628},          // beh, seen
      {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x8C\xB2", 0x1F600},  // grinning face, evergreen tree
  };
  auto drawn = [&text](const char* utf8) {
    SourceImage img;
    img.width = img.height = 64;
    img.stride = stride24(64);
    std::fill(img.picture.get(), img.picture.get() + img.stride * img.height, uint8_t{0});
    drawText(text, img, 8, 48, utf8, 40, TextColour{255, 255, 255});
    return std::vector<uint8_t>(img.picture.get(), img.picture.get() + img.stride * img.height);
  };
  int checked = 0;
  for (const Case& c : cases) {
    if (!someFontHas(c.cp)) {
      std::printf("no font here has %s (U+%04X): not checked\n", c.what, c.cp);
      continue;
    }
    ++checked;
    const std::vector<uint8_t> a = drawn(c.a), b = drawn(c.b);
    EXPECT_GT(std::count_if(a.begin(), a.end(), [](uint8_t v) { return v > 128; }), 20) << c.what;
    EXPECT_NE(a, b) << c.what << ": two characters drawn alike, as the missing-glyph box";
    EXPECT_GT(textWidth(text, c.a, 40), 0) << c.what;
  }
  closeTextRenderer(text);
  if (checked == 0) GTEST_SKIP() << "no font on this machine has Hebrew, Arabic or emoji";
}

}  // namespace
}  // namespace smx
