// stillmux-cli: the command-line front end of the conversion, for scripts,
// headless machines and tests. Same core as the desktop program; it does not
// read or write the settings file.
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "audio/music_source.h"
#include "cli/options.h"
#include "cli/terminal_progress.h"
#include "job/conversion.h"
#include "job/disc_burn.h"
#include "platform/platform.h"

namespace {

using smx::ConversionUi;
using smx::cli::absolute;
using smx::cli::Options;
using smx::cli::parseOptions;
using smx::JobSettings;
using smx::MessageIcon;
using smx::ProgressSink;

// One of the command line's own lines in the language of the run: the
// source text's translation with its numbered arguments filled in.
std::string say(const smx::platform::MessageCatalog& messages, const char* text,
                std::initializer_list<std::string_view> args = {}) {
  return smx::platform::translateWith(messages, text, args);
}

// Set by the interrupt, terminate and hang-up signals; read by the run between its
// steps and before anything is deleted.
std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
void onInterrupt(int) { gInterrupted.store(true); }

// Without SA_RESTART a signal also ends a read that waits for the answer to
// a question, so an interrupt at the prompt is seen at once.
void installInterruptHandlers() {
  struct sigaction sa = {};
  sa.sa_handler = onInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A closed terminal stops the run the same way: its lock file and working
  // folder go with it.
  sigaction(SIGHUP, &sa, nullptr);
}

// Where a run's working folder goes: $TMPDIR when set; else the RAM-backed
// /dev/shm when it has room for the temporary pictures (the converter's BMP
// of each worker is written and read back once per photo); else /tmp.
std::string workingFolderBase() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && tmp[0] == '/') {
    std::string base = tmp;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base;
  }
  struct statvfs fs;
  if (smx::platform::isWritableFolder("/dev/shm") && statvfs("/dev/shm", &fs) == 0 &&
      static_cast<double>(fs.f_bavail) * fs.f_frsize >= 1024.0 * 1024 * 1024) {
    return "/dev/shm";
  }
  return "/tmp";
}


constexpr const char* kWorkingFolderPrefix = "stillmux-";
// Written into a working folder once its run holds the lock on it: a folder
// with this file whose lock is free belongs to a run that is gone.
constexpr const char* kOwnerFileName = "OWNER";

// The files a run leaves in its working folder.
bool isWorkingFile(const std::string& name) {
  return name == smx::kPictureListName || name == smx::kFolderListName || name == smx::kDebugLogName ||
         name == kOwnerFileName ||
         (name.size() == 12 && name.compare(0, 4, "TMP_") == 0 && smx::platform::hasExtension(name.c_str(), ".bmp"));
}

// Removes the working folders of runs that were killed: this user's
// "stillmux-XXXXXX" folders in base that hold an owner file and whose lock no
// process holds. Only the files a run writes are removed; a folder with
// anything else in it stays.
void removeStaleWorkingFolders(const std::string& base) {
  std::vector<std::string> stale;
  smx::platform::forEachEntry(base, [&](const smx::platform::FolderEntry& e) {
    const std::string name = e.name;
    if (e.isFolder && name.size() == std::strlen(kWorkingFolderPrefix) + 6 &&
        name.compare(0, std::strlen(kWorkingFolderPrefix), kWorkingFolderPrefix) == 0) {
      stale.push_back(base + "/" + name);
    }
    return true;
  });
  for (const std::string& folder : stale) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    if (!smx::platform::fileExists(folder + "/" + kOwnerFileName)) continue;
    smx::platform::PathLock lock;
    if (lock.lockFolder(folder) != smx::platform::PathLock::kTaken) continue;  // its run is alive
    std::vector<std::string> files;
    smx::platform::forEachEntry(folder, [&](const smx::platform::FolderEntry& e) {
      if (isWorkingFile(e.name)) files.push_back(folder + "/" + e.name);
      return true;
    });
    for (const std::string& f : files) smx::platform::removeFile(f);
    rmdir(folder.c_str());
  }
}

// Moves the debug log from the working folder to the program's own-files
// folder. Across file systems it is copied, and the working copy is removed
// only after a complete copy. Returns false, with a message, when the log
// could not be moved; it is then kept where it is.
bool keepDebugLog(const std::string& log, const std::string& target, const smx::platform::MessageCatalog& messages) {
  if (std::rename(log.c_str(), target.c_str()) == 0) return true;
  std::error_code ec;
  std::filesystem::copy_file(log, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) {
    smx::platform::removeFile(log);
    return true;
  }
  std::fprintf(stderr, "%s\n",
               say(messages, "stillmux-cli: デバッグログを%1にコピーできません（%2）.%3に残します.",
                   {target, ec.message(), log}).c_str());
  return false;
}

// The width of the terminal on standard error (0 when unknown).
int terminalColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// The catalog --help takes its texts from: English whatever the language of
// the messages.
smx::platform::MessageCatalog englishCatalog(const std::string& programFolder) {
  smx::platform::MessageCatalog english;
  smx::platform::loadCatalog(english, smx::platform::catalogPathFor(programFolder, smx::platform::Language::English));
  return english;
}

// The final message's lines on left-out pictures, naming the options.
const smx::UnusedPictureTexts kUnusedPictureTexts = {
    "サブフォルダ%1個の画像%2個は使われていません（--subfoldersで使われます）",
    "拡張子が.jpg以外のJPEGファイル%1個は使われませんでした（例：%2）.--all-formatsで取り込めます.",
    "他の画像形式のファイル%1個は使われませんでした（例：%2）.--all-formatsで取り込めます.",
};

class CommandLineUi : public ConversionUi {
 public:
  CommandLineUi(const Options& o, const smx::platform::MessageCatalog& messages)
      : options_(o),
        messages_(messages),
        progress_(!o.quiet && isatty(STDERR_FILENO) ? stderr : nullptr, o.choices.displayUnits, messages, gInterrupted,
                  terminalColumns()) {}

  void readFolderTexts(std::string& inputText, std::string& outputText) override {
    inputText = options_.input;
    outputText = options_.output;
  }
  void readControls(JobSettings& s) override { smx::takeChoices(s, options_.choices); }
  void showMessage(const std::string& text, const char* caption, MessageIcon icon) override {
    progress_.end();
    std::FILE* out = icon == MessageIcon::Information ? stdout : stderr;
    std::fprintf(out, "%s: %s\n", caption, text.c_str());
    std::fflush(out);
  }
  bool askYesNo(const std::string& text, const char* caption) override {
    progress_.end();
    if (options_.yes) return true;
    if (!isatty(STDIN_FILENO)) {
      std::fprintf(stderr, "%s: %s\n", caption, text.c_str());
      std::fprintf(stderr, "%s\n",
                   say(messages_, "stillmux-cli: 答える端末がありません.答えは「いいえ」です（--yesで「はい」になります）.").c_str());
      return false;
    }
    std::fprintf(stderr, "%s: %s [y/N] ", caption, text.c_str());
    std::fflush(stderr);
    std::string answer;
    const bool read = static_cast<bool>(std::getline(std::cin, answer));
    if (!read || gInterrupted.load()) {
      std::fputs("\n", stderr);
      return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "YES";
  }
  bool interrupted() override { return gInterrupted.load(); }
  void setWaitCursor(bool) override {}
  ProgressSink& openProgress(const std::string& caption) override {
    progress_.setCaption(caption);
    progress_.begin();
    return progress_;
  }
  void closeProgress() override { progress_.end(); }
  void noteDisplayUnits(int32_t units) override {
    progress_.setUnitsPerPicture(units);
    const std::string seconds = std::to_string(units / 2) + "." + std::to_string(units % 2 * 5);
    std::printf("%s\n", say(messages_, "stillmux-cli: 表示時間を音楽に合わせました（1枚%1秒）.", {seconds}).c_str());
    std::fflush(stdout);
  }
  const smx::UnusedPictureTexts& unusedPictureTexts() const override { return kUnusedPictureTexts; }

 private:
  const Options& options_;
  const smx::platform::MessageCatalog& messages_;
  smx::cli::TerminalProgress progress_;
};

}  // namespace

int main(int argc, char** argv) {
  smx::quietDecoderDiagnostics();  // a song that cannot be played is named by the run's own message
  smx::AppState app;
  app.programFolder = smx::platform::programFolder();
  // The run's messages in the language of the locale variables (--help
  // stays English).
  app.language = smx::platform::messageLanguageOfEnvironment();
  smx::platform::loadCatalogForEnvironment(app.messages, app.programFolder);
  const std::string ownFolder = smx::platform::ownFilesFolder(app.programFolder);
  app.debugMode = smx::platform::fileExists(app.programFolder + smx::kDebugMarkerName);
  smx::setStartupDefaults(app.settings, app.programFolder);

  Options o;
  smx::setStartupDefaults(o.choices, app.programFolder);
  o.input = app.settings.inputFolderText;
  o.output = app.settings.outputFolderText;
  std::string printed;
  if (int r = parseOptions(argc, argv, o, englishCatalog(app.programFolder), app.messages, printed); r >= 0) {
    std::cout << printed;
    return r;
  }
  if (o.listDrives) {
    // The drives of the machine and their discs; none is no error.
    std::vector<smx::DriveInfo> drives;
    if (smx::listDrives(drives) != smx::BurnResult::Ok) {
      std::fprintf(stderr, "%s: %s\n", smx::platform::translate(app.messages, smx::kCaptionError),
                   smx::burnResultMessage(smx::BurnResult::LibraryMissing, smx::BurnReport{}, app.messages).c_str());
      return 1;
    }
    std::printf("%s\n", smx::driveListText(drives, app.messages).c_str());
    return 0;
  }
  o.input = absolute(o.input);
  o.output = absolute(o.output);

  // Several runs may go on at once: each keeps its list files and temporary
  // picture in a folder of its own, locked while it runs and removed at the
  // end; the debug log is moved to the program's own-files folder. Folders
  // of runs that were killed are removed first.
  installInterruptHandlers();
  const std::string base = workingFolderBase();
  removeStaleWorkingFolders(base);
  std::string pattern = base + "/" + kWorkingFolderPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "%s\n", say(app.messages, "stillmux-cli: 作業フォルダが%1に作成できません.", {pattern}).c_str());
    return 1;
  }
  smx::platform::PathLock workingLock;
  const std::string owner = pattern + "/" + kOwnerFileName;
  const std::string pid = std::to_string(getpid()) + "\n";
  if (workingLock.lockFolder(pattern) != smx::platform::PathLock::kTaken ||
      !smx::platform::writeFileBytes(owner, reinterpret_cast<const uint8_t*>(pid.data()), pid.size())) {
    std::fprintf(stderr, "%s\n", say(app.messages, "stillmux-cli: 作業フォルダ%1が用意できません.", {pattern}).c_str());
    smx::platform::removeFile(owner);
    rmdir(pattern.c_str());
    return 1;
  }
  app.ownFolder = pattern + "/";
  app.workers = o.workers;
  smx::StageProfile profile;
  if (o.profile) app.profile = &profile;

  std::unique_ptr<smx::Workspace> ws;
  try {
    ws = std::make_unique<smx::Workspace>();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: %s\n%s\n", smx::platform::translate(app.messages, smx::kCaptionError),
                 smx::platform::translate(app.messages, "不明のエラーが発生しました."),
                 say(app.messages, "stillmux-cli: 処理のバッファに使うメモリが足りません.").c_str());
  }
  CommandLineUi ui(o, app.messages);
  const smx::ConversionOutcome outcome = ws ? smx::createDvdImage(app, *ws, ui) : smx::ConversionOutcome::Failed;

  for (const char* name : {smx::kPictureListName, smx::kFolderListName, smx::kTempBmpName}) {
    smx::platform::removeFile(app.ownFolder + name);
  }
  const std::string log = app.ownFolder + smx::kDebugLogName;
  bool logKept = true;
  if (smx::platform::fileExists(log)) logKept = keepDebugLog(log, ownFolder + smx::kDebugLogName, app.messages);
  // A folder that keeps the log loses its owner file, so that no later run
  // takes it for a stale one.
  smx::platform::removeFile(owner);
  if (logKept) rmdir(pattern.c_str());
  workingLock.unlock();
  if (o.profile) std::fprintf(stderr, "%s", profile.report().c_str());
  switch (outcome) {
    case smx::ConversionOutcome::Succeeded: return logKept ? 0 : 1;
    case smx::ConversionOutcome::Cancelled: return 3;
    default: return 1;
  }
}
