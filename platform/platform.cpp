/*
 * Tells the program where its files, settings and libraries lie, what a path names, and how many
 * cores and how much memory the process may use. Folder choices start from the executable's path;
 * the limits are read from text files under /proc and in the cgroup folders, which one shared
 * parser lists from the innermost level upwards. Lookups that fail return false, an empty text, 0
 * or -1. Libraries, path locks and blocked signals are held by objects whose destructors give them
 * up.
 */
#include "platform/platform.h"

#include <dirent.h>
#include <sched.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>
#include <cstring>
#include <vector>

#include "platform/text_rules.h"

namespace smx::platform {

std::string executablePath() {
  char buf[PATH_MAX];
  // readlink does not write a closing NUL, so one byte of the buffer is kept for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return buf;
}

std::string programFolder() {
  std::string exe = executablePath();
  std::size_t slash = exe.rfind('/');
  // The result ends with '/' in this case too, because callers append names to it directly.
  if (slash == std::string::npos) return "/";
  return exe.substr(0, slash + 1);
}

bool isWritableFolder(const std::string& path) {
  // Creating a file in a folder takes both permissions: write to add the entry, search to reach
  // it.
  return folderExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string ownFilesFolder(const std::string& progFolder) {
  // An installed program never writes into its bin folder, even where it
  // may (run as root, /usr/bin would collect settings and temporary files
  // that no package owns).
  if (isWritableFolder(progFolder) && dataFolderFor(progFolder) == progFolder) return progFolder;
  std::string base;
  // A relative value is ignored, as it would depend on the current folder; the next choice is
  // tried instead.
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    base = std::string(home) + "/.local/state";
  } else {
    base = "/tmp";
  }
  if (base.back() != '/') base += '/';
  std::string folder = base + "stillmux/";
  // Create every missing level; a failure shows later when a file is written.
  for (std::size_t i = 1; i < folder.size(); ++i) {
    // For "/home/u/.local/state/stillmux/" this tries "/home", "/home/u" and so on down to the
    // last folder. Starting at 1 skips the root. New levels are open to their owner only.
    if (folder[i] == '/') {
      std::string prefix = folder.substr(0, i);
      if (!folderExists(prefix)) mkdir(prefix.c_str(), 0700);
    }
  }
  return folder;
}

// README.HTM beside the program marks a folder that holds everything together. Otherwise the
// shared folder is taken if it exists, and the program folder is the last resort, so
// isInstalledProgram is true only when the shared folder was chosen.
std::string dataFolderFor(const std::string& progFolder) {
  if (fileExists(progFolder + "README.HTM")) return progFolder;
  const std::string shared = progFolder + "../share/stillmux/";
  return folderExists(shared) ? shared : progFolder;
}

bool isInstalledProgram(const std::string& progFolder) { return dataFolderFor(progFolder) != progFolder; }

namespace {
// The value of KEY="..." in a user-dirs.dirs file, $HOME expanded; "" when
// it is not there or not a full path.
std::string userDirsValue(const std::string& file, const std::string& key, const std::string& home) {
  const File f(file, "r");
  if (!f) return "";
  std::string line, value;
  while (value.empty() && readTextLine(f.get(), line)) {
    const std::size_t start = line.find_first_not_of(" \t");
    // The key must be the first thing after the blanks and be followed at once by =", so a line
    // commented out with '#' does not match.
    if (start == std::string::npos || line.compare(start, key.size() + 2, key + "=\"") != 0) continue;
    const std::size_t open = start + key.size() + 2;
    const std::size_t close = line.find('"', open);
    if (close == std::string::npos) continue;
    value = line.substr(open, close - open);
    // With home "/home/u", the value "$HOME/Pics" becomes "/home/u/Pics". A value that is still
    // not a full path is cleared below, and the loop reads on for another line with the key.
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    if (value.empty() || value[0] != '/') value.clear();
  }
  return value;
}
}  // namespace

// The environment variable goes first, then the user-dirs.dirs file, then the fallback below the
// home folder. Without the variable and without a full path in HOME the result is "". Closing
// slashes are cut off, except for the root itself.
std::string userDirectory(const std::string& kind, const std::string& fallback) {
  const std::string key = "XDG_" + kind + "_DIR";
  std::string folder;
  if (const char* v = std::getenv(key.c_str()); v && v[0] == '/') folder = v;
  const char* homeText = std::getenv("HOME");
  const std::string home = homeText && homeText[0] == '/' ? homeText : "";
  if (folder.empty() && !home.empty()) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string dirs = (config && config[0] == '/' ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    folder = userDirsValue(dirs, key, home);
    if (folder.empty()) folder = home + "/" + fallback;
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string libraryFolderFor(const std::string& progFolder) { return progFolder + "../lib/stillmux/"; }

std::string settingsPathFor(const std::string& programPath) {
  // Upper and lower case are alike here: "a.exe" becomes "a.DAT", while a name without that ending
  // gets ".DAT" added.
  if (hasExtension(programPath.c_str(), ".EXE")) return programPath.substr(0, programPath.size() - 4) + ".DAT";
  return programPath + ".DAT";
}

bool fileExists(const std::string& path) {
  // A name with a NUL byte names no file; stat would see only its start.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Packs the local modification time into decimal digits, year first, so that a later local time
// compares greater. tm_year counts from 1900 and tm_mon from 0; hour 14, minute 7, second 9 end
// the key in 140709. 0 means the time could not be read.
int64_t fileModifiedDateKey(const std::string& path) {
  if (path.find('\0') != std::string::npos) return 0;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  std::tm t{};
  if (!localtime_r(&st.st_mtime, &t)) return 0;
  const int64_t day = ((static_cast<int64_t>(t.tm_year) + 1900) * 100 + t.tm_mon + 1) * 100 + t.tm_mday;
  return day * 1000000 + (static_cast<int64_t>(t.tm_hour) * 100 + t.tm_min) * 100 + t.tm_sec;
}

bool folderExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as
// existing.
bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// False also when the folder exists already; the process's umask takes bits off the 0777.
bool makeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }
bool removeEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

long long fileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

// False only when the folder cannot be opened; a visitor that stops the walk by returning false
// still gives true.
bool forEachEntry(const std::string& folder, const std::function<bool(const FolderEntry&)>& visit) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return false;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  const std::size_t base = path.size();
  while (struct dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    path.resize(base);
    path += e->d_name;
    struct stat st;
    // An entry whose stat fails, such as a dangling link, is still visited, as neither folder nor
    // regular file.
    bool isDir = false, isReg = false, tooLong = path.size() > kMaxPath;
    if (stat(path.c_str(), &st) == 0) {
      isDir = S_ISDIR(st.st_mode);
      isReg = S_ISREG(st.st_mode);
    } else if (errno == ENAMETOOLONG) {
      tooLong = true;
    }
    if (!visit(FolderEntry{e->d_name, isDir, isReg, tooLong})) break;
  }
  closedir(dir);
  return true;
}

bool hasExtension(const char* name, const char* ext) {
  std::size_t n = std::strlen(name), m = std::strlen(ext);
  if (n < m) return false;
  const char* tail = name + n - m;
  for (std::size_t i = 0; i < m; ++i) {
    if (asciiUpper(static_cast<unsigned char>(tail[i])) != asciiUpper(static_cast<unsigned char>(ext[i]))) return false;
  }
  return true;
}

SharedLibrary::~SharedLibrary() { close(); }

namespace {
// RTLD_NOW makes an unresolved function fail the opening instead of a later call; RTLD_LOCAL keeps
// the library's symbols out of the lookups of libraries loaded after it.
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
}  // namespace

bool SharedLibrary::open(const std::string& name) {
  // This also sets handle_ to null, which the tests below read as "not found yet".
  close();
  // A bare name is looked for beside the program first. The executable's
  // RUNPATH ($ORIGIN) says the same, but dlopen applies the RUNPATH of the
  // object that calls it, which is not the program under a sanitizer that
  // wraps dlopen.
  if (name.find('/') == std::string::npos) {
    const std::string beside = programFolder() + name;
    if (fileExists(beside)) handle_ = dlopen(beside.c_str(), kOpenFlags);
    const std::string installed = libraryFolderFor(programFolder()) + name;
    if (!handle_ && fileExists(installed)) handle_ = dlopen(installed.c_str(), kOpenFlags);
  }
  // A name with a slash comes straight here; a bare one gets here when neither folder gave a
  // library, and the dynamic linker's own search decides.
  if (!handle_) handle_ = dlopen(name.c_str(), kOpenFlags);
  return handle_ != nullptr;
}

void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void SharedLibrary::close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace smx::platform

namespace smx::platform {
// Returns a last line that has no newline as well; false means nothing was left to read, so an
// empty line and the end of the file stay distinct. A '\r' before the newline is kept.
bool readTextLine(std::FILE* f, std::string& line) {
  line.clear();
  int c;
  bool any = false;
  while ((c = std::fgetc(f)) != EOF) {
    any = true;
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return any;
}
}  // namespace smx::platform

namespace smx::platform {
bool replaceFileBytes(const std::string& path, const uint8_t* data, std::size_t size) {
  // The temporary file lies beside the target, so the rename stays within one folder and swaps the
  // file in one step. If the write or the rename fails, the old file is left as it was.
  const std::string temp = path + ".new";
  if (!writeFileBytes(temp, data, size) || std::rename(temp.c_str(), path.c_str()) != 0) {
    removeFile(temp);
    return false;
  }
  return true;
}

bool writeFileBytes(const std::string& path, const uint8_t* data, std::size_t size) {
  File f(path, "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f.get()) == size;
  // close() stands first so that it runs even after a short write; an error may show only when the
  // last buffer is flushed.
  return f.close() && ok;
}

// A file that cannot be opened and an empty one both give an empty vector.
std::vector<uint8_t> readFileBytes(const std::string& path) {
  std::vector<uint8_t> out;
  File f(path, "rb");
  if (!f) return out;
  uint8_t buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.insert(out.end(), buf, buf + n);
  return out;
}
}  // namespace smx::platform

namespace smx::platform {
namespace {

// Reads until the end instead of asking for the size, since files under /proc report a size of 0.
// Text beyond 1 MiB is dropped, and a file that cannot be opened reads as "".
std::string readSmallFile(const std::string& path) {
  std::string text;
  File f(path, "r");
  if (!f) return text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0 && text.size() < (1u << 20)) text.append(buf, n);
  return text;
}

// Empty parts are kept: "a,,b" gives three. Even an empty text gives one part, so callers may read
// element 0 without a test.
std::vector<std::string> splitOn(const std::string& s, char c) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(c, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// The folders of the process's cgroup of one hierarchy, from the innermost
// up to the hierarchy's mount point: v2 (controller "") or the v1 one that
// holds the controller.
std::vector<std::string> cgroupFolders(const std::string& root, const std::string& controller) {
  std::string mountPoint, mountRoot;
  for (const std::string& line : splitOn(readSmallFile(root + "/proc/self/mountinfo"), '\n')) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::size_t dash = line.find(" - ");
    // The number of optional fields varies, so the line is cut at the dash and each side is
    // counted from its own start.
    if (dash == std::string::npos) continue;
    const std::vector<std::string> left = splitOn(line.substr(0, dash), ' ');
    const std::vector<std::string> right = splitOn(line.substr(dash + 3), ' ');
    if (left.size() < 5 || right.size() < 3) continue;
    bool match = false;
    if (controller.empty()) {
      match = right[0] == "cgroup2";
    } else if (right[0] == "cgroup") {
      // A v1 mount names its controllers among the super options: "rw,cpu,cpuacct" matches "cpu".
      for (const std::string& o : splitOn(right[2], ',')) match = match || o == controller;
    }
    if (match) {
      mountRoot = left[3];
      mountPoint = left[4];
      break;
    }
  }
  std::vector<std::string> folders;
  if (mountPoint.empty()) return folders;
  std::string path;
  bool found = false;
  for (const std::string& line : splitOn(readSmallFile(root + "/proc/self/cgroup"), '\n')) {
    // hierarchy-id:controllers:path
    const std::size_t a = line.find(':');
    const std::size_t b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    const std::string controllers = line.substr(a + 1, b - a - 1);
    // The v2 line has id 0 and no controllers, as in "0::/user.slice".
    bool match = controller.empty() ? line.compare(0, a, "0") == 0 && controllers.empty() : false;
    for (const std::string& c : splitOn(controllers, ',')) match = match || (!controller.empty() && c == controller);
    if (match) {
      path = line.substr(b + 1);
      found = true;
      break;
    }
  }
  if (!found) return folders;
  // The path is relative to the hierarchy's root; the mount may show a part of it.
  if (mountRoot != "/" && path.compare(0, mountRoot.size(), mountRoot) == 0) path = path.substr(mountRoot.size());
  while (!path.empty() && path.back() == '/') path.pop_back();
  // With the mount at "/sys/fs/cgroup" and the path "/a/b" this lists the folders for "/a/b", "/a"
  // and the mount point itself. Callers need every level, because a limit set on a parent binds
  // its children too.
  for (;;) {
    folders.push_back(root + mountPoint + path + "/");
    if (path.empty()) break;
    path = path.substr(0, path.rfind('/'));
  }
  return folders;
}

// The first number of a file's text; false when there is none.
bool readNumber(const std::string& path, long long& value) {
  const std::string text = readSmallFile(path);
  char* end = nullptr;
  // strtoll leaves end at the start of the text when it finds no digits, so "max" and a missing
  // file both give false.
  value = std::strtoll(text.c_str(), &end, 10);
  return end != text.c_str();
}

}  // namespace

int cgroupCpuQuota(const std::string& root) {
  double tightest = 0.0;
  auto take = [&tightest](double quota, double period) {
    // Keeps the smallest ratio. The test for a positive quota drops the -1 that v1 writes for no
    // limit.
    if (quota > 0 && period > 0 && (tightest == 0.0 || quota / period < tightest)) tightest = quota / period;
  };
  for (const std::string& folder : cgroupFolders(root, "")) {
    // "max 100000" or "200000 100000": quota and period in microseconds.
    const std::vector<std::string> f = splitOn(readSmallFile(folder + "cpu.max"), ' ');
    if (f.size() >= 2 && f[0] != "max") take(std::atof(f[0].c_str()), std::atof(f[1].c_str()));
  }
  for (const std::string& folder : cgroupFolders(root, "cpu")) {
    long long quota, period;
    if (readNumber(folder + "cpu.cfs_quota_us", quota) && readNumber(folder + "cpu.cfs_period_us", period)) {
      take(static_cast<double>(quota), static_cast<double>(period));
    }
  }
  if (tightest == 0.0) return 0;
  // Rounds up to whole cores: 150000 of 100000 is 1.5 and gives 2. Taking off 1e-9 first keeps a
  // ratio a hair above a whole number from costing a core more. 0 is left to mean no quota.
  return std::max(1, static_cast<int>(std::ceil(tightest - 1e-9)));
}

int usableCores() {
  int cores = 0;
  // The kernel refuses a mask smaller than its own, so the size grows from 1024 CPUs by four times
  // up to 65536 until a call succeeds.
  for (int size = 1024; size <= 65536 && cores == 0; size *= 4) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    if (sched_getaffinity(0, bytes, set) == 0) cores = CPU_COUNT_S(bytes, set);
    CPU_FREE(set);
  }
  if (cores <= 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    cores = online > 0 ? static_cast<int>(online) : 1;
  }
  const int quota = cgroupCpuQuota();
  // The quota only ever lowers the count; it cannot grant cores outside the affinity mask.
  if (quota > 0 && quota < cores) cores = quota;
  return std::max(1, cores);
}

// The smallest of the system's available memory and what each cgroup level has left; -1 when none
// of them could be read.
long long availableMemory(const std::string& root) {
  long long best = -1;
  auto take = [&best](long long bytes) {
    if (bytes >= 0 && (best < 0 || bytes < best)) best = bytes;
  };
  for (const std::string& line : splitOn(readSmallFile(root + "/proc/meminfo"), '\n')) {
    // /proc/meminfo counts in units of 1024 bytes.
    if (line.compare(0, 13, "MemAvailable:") == 0) take(std::atoll(line.c_str() + 13) * 1024);
  }
  // A limit leaves its limit less what its cgroup uses already ("max": none).
  for (const std::string& folder : cgroupFolders(root, "")) {
    long long limit, used;
    if (readSmallFile(folder + "memory.max").compare(0, 3, "max") != 0 && readNumber(folder + "memory.max", limit) &&
        readNumber(folder + "memory.current", used)) {
      // Usage can stand above a limit that was lowered later; such a level counts as 0 left, as
      // take() would drop a negative number.
      take(std::max(0LL, limit - used));
    }
  }
  for (const std::string& folder : cgroupFolders(root, "memory")) {
    long long limit, used;
    // v1 writes a huge number for no limit.
    if (readNumber(folder + "memory.limit_in_bytes", limit) && limit < (1LL << 60) &&
        readNumber(folder + "memory.usage_in_bytes", used)) {
      take(std::max(0LL, limit - used));
    }
  }
  return best;
}

}  // namespace smx::platform

namespace smx::platform {

// Works on the text alone and follows no links, so ".." after a symbolic link may name another
// folder than the system would. "/a/./b/../c/" becomes "/a/c/", and ".." at the root is dropped. A
// relative path comes back unchanged.
std::string lexicallyCanonical(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::vector<std::string> parts;
  bool endsInFolder = false;  // a trailing '/', "." or ".."
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i == path.size()) {
      endsInFolder = true;
      break;
    }
    std::size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(i, end - i);
    i = end;
    // Set anew for each part, so only the last one counts: "/a/b/.." becomes "/a/" with its slash.
    endsInFolder = part == "." || part == "..";
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  if (out.empty()) return "/";
  if (endsInFolder) out += '/';
  return out;
}

// Compares device and inode, so two spellings or a link to the same folder match; false when
// either cannot be examined.
bool sameFolder(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return S_ISDIR(sa.st_mode) && S_ISDIR(sb.st_mode) && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// 0 stands both for an unknown amount and for nothing left.
uint64_t availableMemoryBytes() {
  const long long bytes = availableMemory();
  return bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
}

PathLock::~PathLock() { unlock(); }

PathLock::Result PathLock::lockFile(const std::string& path) {
  unlock();
  // O_NOFOLLOW refuses a symbolic link in the file's place, and O_CLOEXEC keeps programs started
  // later from inheriting the descriptor and, with it, the lock. An existing file keeps its
  // content.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return kCannotOpen;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once, because closing the descriptor may change errno.
    const int e = errno;
    if (e == ENOLCK || e == EOPNOTSUPP || e == EINVAL) {
      // A file system without locks: the run goes on as it would without
      // the lock, and the file is still removed at the end.
      fd_ = fd;
      file_ = path;
      return kTaken;
    }
    ::close(fd);
    return e == EWOULDBLOCK ? kBusy : kCannotOpen;
  }
  // The run that held the lock before removes its file while it still
  // holds it: a file this run opened before that is no longer the one the
  // path names, and locking it would let a third run in.
  struct stat held, named;
  if (fstat(fd, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    ::close(fd);
    return kBusy;
  }
  fd_ = fd;
  file_ = path;
  return kTaken;
}

PathLock::Result PathLock::lockFolder(const std::string& path) {
  unlock();
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return kCannotOpen;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? kBusy : kCannotOpen;
  }
  fd_ = fd;
  // An empty file_ tells unlock() to close the descriptor only and remove nothing.
  file_.clear();
  return kTaken;
}

void PathLock::unlock() {
  if (fd_ < 0) return;
  // The file goes while the lock is still held. Closed first, another run could lock the file and
  // then have it removed from under it.
  if (!file_.empty()) unlink(file_.c_str());
  ::close(fd_);
  fd_ = -1;
  file_.clear();
}

static_assert(sizeof(sigset_t) <= 128, "the saved signal mask fits");

// Blocks the four signals for the calling thread. One sent to that thread meanwhile stays pending
// and is delivered once the mask allows it again.
SignalBlock::SignalBlock() {
  sigset_t block;
  sigemptyset(&block);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&block, s);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &block, &old);
  std::memcpy(saved_, &old, sizeof old);
}

SignalBlock::~SignalBlock() {
  sigset_t old;
  std::memcpy(&old, saved_, sizeof old);
  // Puts back the whole saved mask instead of unblocking the four signals, so the end of an inner
  // block leaves an outer one in force. It has to run on the thread that made the object.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace smx::platform
