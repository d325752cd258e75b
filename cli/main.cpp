// stillmux-cli: the command-line front end of the conversion, for scripts,
// headless machines and tests. Same core as the desktop program; it does not
// read or write the settings file.
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/statvfs.h>
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cmath>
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
#include "cli/terminal_progress.h"
#include "job/conversion.h"
#include "platform/platform.h"

namespace {

using smx::ConversionUi;
using smx::JobSettings;
using smx::MessageIcon;
using smx::ProgressSink;

// Set by the interrupt and terminate signals; read by the run between its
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
}

constexpr const char* kUsage =
    "Usage: stillmux-cli [options] [INPUT_DIR [OUTPUT_DIR]]\n"
    "Turns a folder of JPEG and BMP pictures into a DVD-Video folder (VIDEO_TS).\n"
    "With --all-formats it takes PNG, WebP, HEIF/HEIC, TIFF and GIF pictures too.\n"
    "\n"
    "  --input DIR            folder of pictures (default: INPUT/ beside the program)\n"
    "  --output DIR           DVD-Video folder to write (default: VIDEO_TS/ beside the program)\n"
    "  --subfolders           also take the pictures of the input folder's sub-folders\n"
    "  --title-per-subfolder  start a title for every folder (with --subfolders)\n"
    "  --all-formats          take every picture format: .jpg .jpeg .jpe .jfif (JPEG), .png, .webp,\n"
    "                         .heic .heif (HEIF/HEIC), .tif .tiff, .gif (first frame) and .bmp;\n"
    "                         without it only .jpg and .bmp (the others are counted at the end)\n"
    "  --skip-bad             leave out pictures that cannot be read, name them at the end and\n"
    "                         make the disc of the rest (without it the first one stops the run)\n"
    "  --quality high|middle|low        picture quality (default high)\n"
    "  --tendency sharp|middle|soft     quality tendency (default sharp)\n"
    "  --aspect 4:3|16:9      display aspect ratio (default 4:3)\n"
    "  --tv ntsc|pal          TV system: NTSC 720x480 at 29.97 Hz, PAL 720x576 at 25 Hz (default ntsc)\n"
    "  --seconds S            display time per picture, 0.5 to 60 in steps of 0.5 (default 2)\n"
    "  --overscan N           TV overscan margin in lines, 0 to 50 (default 20)\n"
    "  --strict-mb            re-encode pictures whose macroblocks exceed the standard's limit\n"
    "  --endless              start again with the first title after the last\n"
    "  --player-safe          a disc every player shows right: every region, TV levels,\n"
    "                         progressive frames and a silent AC-3 audio track\n"
    "  --menu                 a title menu of thumbnails and a chapter menu per title\n"
    "  --transition none|crossfade|black|wipe  from each picture to the next of its title: a\n"
    "                         crossfade, a fade through black, or a wipe from left to right, in the\n"
    "                         last seconds of the picture's display time (default none)\n"
    "  --transition-seconds S the transition's length, 0.5 to 3 in steps of 0.5 (default 1); the\n"
    "                         display time must be at least S + 0.5\n"
    "  --motion none|pan-zoom each picture slowly zooms toward or away from a point; a picture\n"
    "                         much taller than the frame fills its width and pans from top to\n"
    "                         bottom (default none)\n"
    "  --brightness N         brightness correction, -32 to +32 (default 0)\n"
    "  --contrast N           contrast correction, -32 to +32 (default 0)\n"
    "  --saturation N         colour saturation correction, -32 to +32 (default 0)\n"
    "  --music PATH           background music: an audio file, or a folder of them (sorted by\n"
    "                         name); may be given more than once; the files play in order\n"
    "                         from each title's start and fade out over its last 3 s when cut\n"
    "  --music-loop           music shorter than a title starts again (default: silence after it)\n"
    "  --fit-to-music         display time = music length / pictures, to the nearest 0.5 s\n"
    "  --workers N            threads that prepare pictures, 1 to 64 (default: one per core this\n"
    "                         process may use; fewer when half the available memory does not hold them)\n"
    "  --iso FILE             also write the disc as an image file ready to burn (UDF + ISO 9660)\n"
    "  --iso-only             remove the folder's DVD files once the image is written and verified\n"
    "                         (the image goes to OUTPUT_DIR.iso unless --iso names it)\n"
    "  --yes                  answer Yes to every question: delete old VOB/IFO/BUP files in the\n"
    "                         output folder, replace an existing image, go on above 4.7 GB\n"
    "  --quiet                no progress line\n"
    "  --profile              print the time spent in each stage (all threads) at the end\n"
    "  --help                 this text\n"
    "  --version              the version\n"
    "\n"
    "Messages are Japanese under a ja, C or POSIX locale (or none), English under any other\n"
    "(LC_ALL, LC_MESSAGES, LANG: the first one set decides).\n"
    "Exit status: 0 done, 1 error, 2 usage, 3 cancelled.\n";

struct Options {
  JobSettings choices;  // every setting but the folders
  std::string input, output;
  bool haveInput = false, haveOutput = false;
  bool yes = false, quiet = false, profile = false;
  int workers = 0;
};

int usageError(const std::string& what) {
  std::cerr << "stillmux-cli: " << what << "\n" << "Try 'stillmux-cli --help'.\n";
  return 2;
}

// A whole number in [lo, hi]; a leading '+' is allowed. std::from_chars
// reads the same digits whatever the locale.
bool parseInt(const std::string& text, int lo, int hi, int& out) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
  int v = 0;
  const auto [end, error] = std::from_chars(first, last, v);
  if (first == last || error != std::errc{} || end != last || v < lo || v > hi) return false;
  out = v;
  return true;
}

// Seconds 0.5 to 60 in steps of 0.5, as half-second units.
bool parseSeconds(const std::string& text, int& units) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::fixed);
  if (error != std::errc{} || end != text.data() + text.size()) return false;
  const double twice = v * 2.0;
  if (twice < 1.0 || twice > 120.0 || twice != std::floor(twice)) return false;
  units = static_cast<int>(twice);
  return true;
}

std::string absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return path;
  std::string base = cwd;
  if (base.back() != '/') base += '/';
  return base + path;
}

enum OptionId : int {
  kOptHelp = 256,
  kOptVersion,
  kOptInput,
  kOptOutput,
  kOptSubFolders,
  kOptTitlePerSubFolder,
  kOptAllFormats,
  kOptSkipBad,
  kOptQuality,
  kOptTendency,
  kOptAspect,
  kOptTv,
  kOptSeconds,
  kOptOverscan,
  kOptStrictMb,
  kOptEndless,
  kOptPlayerSafe,
  kOptMenu,
  kOptTransition,
  kOptTransitionSeconds,
  kOptMotion,
  kOptBrightness,
  kOptContrast,
  kOptSaturation,
  kOptWorkers,
  kOptMusic,
  kOptMusicLoop,
  kOptFitToMusic,
  kOptYes,
  kOptQuiet,
  kOptProfile,
  kOptIso,
  kOptIsoOnly,
};

const option kLongOptions[] = {
    {"help", no_argument, nullptr, kOptHelp},
    {"version", no_argument, nullptr, kOptVersion},
    {"input", required_argument, nullptr, kOptInput},
    {"output", required_argument, nullptr, kOptOutput},
    {"subfolders", no_argument, nullptr, kOptSubFolders},
    {"title-per-subfolder", no_argument, nullptr, kOptTitlePerSubFolder},
    {"all-formats", no_argument, nullptr, kOptAllFormats},
    {"skip-bad", no_argument, nullptr, kOptSkipBad},
    {"quality", required_argument, nullptr, kOptQuality},
    {"tendency", required_argument, nullptr, kOptTendency},
    {"aspect", required_argument, nullptr, kOptAspect},
    {"tv", required_argument, nullptr, kOptTv},
    {"seconds", required_argument, nullptr, kOptSeconds},
    {"overscan", required_argument, nullptr, kOptOverscan},
    {"strict-mb", no_argument, nullptr, kOptStrictMb},
    {"endless", no_argument, nullptr, kOptEndless},
    {"player-safe", no_argument, nullptr, kOptPlayerSafe},
    {"menu", no_argument, nullptr, kOptMenu},
    {"transition", required_argument, nullptr, kOptTransition},
    {"transition-seconds", required_argument, nullptr, kOptTransitionSeconds},
    {"motion", required_argument, nullptr, kOptMotion},
    {"brightness", required_argument, nullptr, kOptBrightness},
    {"contrast", required_argument, nullptr, kOptContrast},
    {"saturation", required_argument, nullptr, kOptSaturation},
    {"workers", required_argument, nullptr, kOptWorkers},
    {"music", required_argument, nullptr, kOptMusic},
    {"music-loop", no_argument, nullptr, kOptMusicLoop},
    {"fit-to-music", no_argument, nullptr, kOptFitToMusic},
    {"yes", no_argument, nullptr, kOptYes},
    {"quiet", no_argument, nullptr, kOptQuiet},
    {"profile", no_argument, nullptr, kOptProfile},
    {"iso", required_argument, nullptr, kOptIso},
    {"iso-only", no_argument, nullptr, kOptIsoOnly},
    {nullptr, 0, nullptr, 0},
};

// What getopt_long could not take: an unknown option, a value given to a
// flag, or a value missing.
int optionError(const char* arg, bool missingValue) {
  const std::string text = arg ? arg : "";
  const std::string name = text.substr(0, text.find('='));
  if (missingValue) return usageError("option " + name + " needs a value");
  for (const option* o = kLongOptions; o->name; ++o) {
    if (name == std::string("--") + o->name && o->has_arg == no_argument) {
      return usageError("option " + name + " takes no value");
    }
  }
  return usageError("unknown option '" + text + "'");
}

// Returns -1 to go on, otherwise the exit status.
int parseOptions(int argc, char** argv, Options& o) {
  opterr = 0;  // the messages are ours
  optind = 1;
  for (;;) {
    const int id = getopt_long(argc, argv, ":", kLongOptions, nullptr);
    if (id == -1) break;
    const std::string v = optarg ? optarg : "";
    const char* arg = argv[optind - 1];  // the element getopt_long just took
    switch (id) {
      case kOptHelp: std::cout << kUsage; return 0;
      case kOptVersion: std::cout << "stillmux-cli 1.20\n"; return 0;
      case kOptInput:
      case kOptOutput:
        if (v.empty()) return usageError(std::string("option ") + (id == kOptInput ? "--input" : "--output") + " needs a folder");
        (id == kOptInput ? o.input : o.output) = v;
        (id == kOptInput ? o.haveInput : o.haveOutput) = true;
        break;
      case kOptSubFolders: o.choices.subFolders = 1; break;
      case kOptTitlePerSubFolder: o.choices.titlePerSubFolder = 1; break;
      case kOptAllFormats: o.choices.allFormats = 1; break;
      case kOptSkipBad: o.choices.skipBad = 1; break;
      case kOptStrictMb: o.choices.strictMacroblockLimit = 1; break;
      case kOptEndless: o.choices.endless = 1; break;
      case kOptMusicLoop: o.choices.musicLoop = 1; break;
      case kOptFitToMusic: o.choices.fitToMusic = 1; break;
      case kOptMusic:
        if (v.empty()) return usageError("option --music needs a file or folder");
        if (v.size() > smx::platform::kMaxPath) return usageError("music path too long: '" + v + "'");
        o.choices.musicPaths.push_back(absolute(v));
        break;
      case kOptPlayerSafe: o.choices.playerSafe = 1; break;
      case kOptMenu: o.choices.menu = 1; break;
      case kOptTransition: {
        const int32_t kind = smx::transitionKindByName(v);
        if (kind < 0) return usageError("invalid --transition '" + v + "' (none, crossfade, black or wipe)");
        o.choices.transition = kind;
        break;
      }
      case kOptMotion:
        if (v == "none") o.choices.motion = 0;
        else if (v == "pan-zoom") o.choices.motion = 1;
        else return usageError("invalid --motion '" + v + "' (none or pan-zoom)");
        break;
      case kOptTransitionSeconds:
        if (!smx::parseTransitionSeconds(v, o.choices.transitionUnits)) {
          return usageError("invalid --transition-seconds '" + v + "' (0.5 to 3 in steps of 0.5)");
        }
        break;
      case kOptYes: o.yes = true; break;
      case kOptQuiet: o.quiet = true; break;
      case kOptProfile: o.profile = true; break;
      case kOptIso:
        if (v.empty()) return usageError("option --iso needs a file");
        o.choices.makeIso = 1;
        o.choices.isoPath = v;
        break;
      case kOptIsoOnly:
        o.choices.makeIso = 1;
        o.choices.isoOnly = 1;
        break;
      case kOptQuality:
        if (v == "high") o.choices.quality = 2;
        else if (v == "middle") o.choices.quality = 1;
        else if (v == "low") o.choices.quality = 0;
        else return usageError("invalid --quality '" + v + "' (high, middle or low)");
        break;
      case kOptTendency:
        if (v == "sharp") o.choices.tendency = 2;
        else if (v == "middle") o.choices.tendency = 1;
        else if (v == "soft") o.choices.tendency = 0;
        else return usageError("invalid --tendency '" + v + "' (sharp, middle or soft)");
        break;
      case kOptAspect:
        if (v == "4:3") o.choices.aspectCode = 2;
        else if (v == "16:9") o.choices.aspectCode = 3;
        else return usageError("invalid --aspect '" + v + "' (4:3 or 16:9)");
        break;
      case kOptTv:
        if (v == "ntsc") o.choices.tvSystem = smx::kTvNtsc;
        else if (v == "pal") o.choices.tvSystem = smx::kTvPal;
        else return usageError("invalid --tv '" + v + "' (ntsc or pal)");
        break;
      case kOptSeconds: {
        int units = 0;
        if (!parseSeconds(v, units)) return usageError("invalid --seconds '" + v + "' (0.5 to 60 in steps of 0.5)");
        o.choices.displayUnits = units;
        break;
      }
      case kOptOverscan: {
        int lines = 0;
        if (!parseInt(v, 0, 50, lines)) return usageError("invalid --overscan '" + v + "' (0 to 50)");
        smx::setOverscan(o.choices, lines);
        break;
      }
      case kOptWorkers:
        if (!parseInt(v, 1, 64, o.workers)) return usageError("invalid --workers '" + v + "' (1 to 64)");
        break;
      case kOptBrightness:
      case kOptContrast:
      case kOptSaturation: {
        const char* name = id == kOptBrightness ? "--brightness" : id == kOptContrast ? "--contrast" : "--saturation";
        int n = 0;
        if (!parseInt(v, -32, 32, n)) return usageError(std::string("invalid ") + name + " '" + v + "' (-32 to +32)");
        (id == kOptBrightness ? o.choices.brightness : id == kOptContrast ? o.choices.contrast : o.choices.saturation) = n;
        break;
      }
      case ':': return optionError(arg, true);
      default: return optionError(arg, false);
    }
  }
  if (o.choices.musicPaths.empty() && (o.choices.musicLoop != 0 || o.choices.fitToMusic != 0)) {
    return usageError(std::string(o.choices.musicLoop != 0 ? "--music-loop" : "--fit-to-music") + " needs --music");
  }
  if (o.choices.transition != 0 && o.choices.fitToMusic == 0 &&
      o.choices.displayUnits < smx::leastDisplayUnitsFor(o.choices.transitionUnits)) {
    return usageError(smx::transitionTooLongText(o.choices.displayUnits, o.choices.transitionUnits));
  }
  // getopt_long has moved the folders behind the options; "--" ends them.
  std::vector<std::string> positional(argv + optind, argv + argc);
  if (positional.size() > 2) return usageError("too many folders: '" + positional[2] + "'");
  if (!positional.empty()) {
    if (o.haveInput) return usageError("the input folder is given twice");
    o.input = positional[0];
    o.haveInput = true;
  }
  if (positional.size() == 2) {
    if (o.haveOutput) return usageError("the output folder is given twice");
    o.output = positional[1];
    o.haveOutput = true;
  }
  for (const std::string* p : {&o.input, &o.output}) {
    if (p->size() > smx::platform::kMaxPath) return usageError("folder path too long: '" + *p + "'");
  }
  if (o.choices.isoPath.size() > smx::platform::kMaxPath) {
    return usageError("image path too long: '" + o.choices.isoPath + "'");
  }
  return -1;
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
bool keepDebugLog(const std::string& log, const std::string& target) {
  if (std::rename(log.c_str(), target.c_str()) == 0) return true;
  std::error_code ec;
  std::filesystem::copy_file(log, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) {
    smx::platform::removeFile(log);
    return true;
  }
  std::fprintf(stderr, "stillmux-cli: cannot copy the debug log to %s: %s; it is kept in %s\n", target.c_str(),
               ec.message().c_str(), log.c_str());
  return false;
}

// The width of the terminal on standard error (0 when unknown).
int terminalColumns() {
  winsize size{};
  return ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

class CommandLineUi : public ConversionUi {
 public:
  CommandLineUi(const Options& o, const smx::platform::MessageCatalog& messages)
      : options_(o),
        progress_(!o.quiet && isatty(STDERR_FILENO) ? stderr : nullptr, o.choices.displayUnits, messages, gInterrupted,
                  terminalColumns()) {}

  void readFolderTexts(std::string& inputText, std::string& outputText) override {
    inputText = options_.input;
    outputText = options_.output;
  }
  void readControls(JobSettings& s) override {
    const JobSettings& c = options_.choices;
    s.subFolders = c.subFolders;
    s.titlePerSubFolder = c.titlePerSubFolder;
    s.allFormats = c.allFormats;
    s.skipBad = c.skipBad;
    s.quality = c.quality;
    s.tendency = c.tendency;
    s.aspectCode = c.aspectCode;
    s.tvSystem = c.tvSystem;
    s.displayUnits = c.displayUnits;
    smx::setOverscan(s, c.overscanLines);
    s.strictMacroblockLimit = c.strictMacroblockLimit;
    s.endless = c.endless;
    s.playerSafe = c.playerSafe;
    s.brightness = c.brightness;
    s.contrast = c.contrast;
    s.saturation = c.saturation;
    s.musicPaths = c.musicPaths;
    s.musicLoop = c.musicLoop;
    s.fitToMusic = c.fitToMusic;
    s.makeIso = c.makeIso;
    s.isoPath = c.isoPath;
    s.isoOnly = c.isoOnly;
    s.menu = c.menu;
    s.transition = c.transition;
    s.transitionUnits = c.transitionUnits;
    s.motion = c.motion;
  }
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
      std::fprintf(stderr, "stillmux-cli: no terminal to answer on: the answer is No (pass --yes to answer Yes)\n");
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
    std::printf("stillmux-cli: display time fitted to the music: %d.%d s per picture\n", units / 2, units % 2 * 5);
    std::fflush(stdout);
  }
  std::string unusedPicturesLine(int32_t count, const std::string& example) override {
    return std::to_string(count) + " files in other picture formats were not used (e.g. " + example +
           "); --all-formats takes them";
  }

 private:
  const Options& options_;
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
  if (int r = parseOptions(argc, argv, o); r >= 0) return r;
  o.input = absolute(o.input);
  o.output = absolute(o.output);
  if (!o.choices.isoPath.empty()) o.choices.isoPath = absolute(o.choices.isoPath);

  // Several runs may go on at once: each keeps its list files and temporary
  // picture in a folder of its own, locked while it runs and removed at the
  // end; the debug log is moved to the program's own-files folder. Folders
  // of runs that were killed are removed first.
  installInterruptHandlers();
  const std::string base = workingFolderBase();
  removeStaleWorkingFolders(base);
  std::string pattern = base + "/" + kWorkingFolderPrefix + "XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::fprintf(stderr, "stillmux-cli: cannot create a working folder in %s\n", pattern.c_str());
    return 1;
  }
  smx::platform::PathLock workingLock;
  const std::string owner = pattern + "/" + kOwnerFileName;
  const std::string pid = std::to_string(getpid()) + "\n";
  if (workingLock.lockFolder(pattern) != smx::platform::PathLock::kTaken ||
      !smx::platform::writeFileBytes(owner, reinterpret_cast<const uint8_t*>(pid.data()), pid.size())) {
    std::fprintf(stderr, "stillmux-cli: cannot set up the working folder %s\n", pattern.c_str());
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
    std::fprintf(stderr, "%s: %s\nstillmux-cli: not enough memory for the run's buffers\n",
                 smx::platform::translate(app.messages, smx::kCaptionError),
                 smx::platform::translate(app.messages, "不明のエラーが発生しました."));
  }
  CommandLineUi ui(o, app.messages);
  const smx::ConversionOutcome outcome = ws ? smx::createDvdImage(app, *ws, ui) : smx::ConversionOutcome::Failed;

  for (const char* name : {smx::kPictureListName, smx::kFolderListName, smx::kTempBmpName}) {
    smx::platform::removeFile(app.ownFolder + name);
  }
  const std::string log = app.ownFolder + smx::kDebugLogName;
  bool logKept = true;
  if (smx::platform::fileExists(log)) logKept = keepDebugLog(log, ownFolder + smx::kDebugLogName);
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
