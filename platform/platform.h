// Thin layer over the operating system: the program's own path and folders,
// file and folder tests, folder enumeration and run-time library loading.
// The conversion core reaches the system only through these functions.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace smx::platform {

// Longest path the platform takes, terminator excluded.
constexpr std::size_t kMaxPath = PATH_MAX - 1;

// The running executable's full path ("" when it cannot be found).
std::string executablePath();
// The folder of the running executable, ending with '/'.
std::string programFolder();
// Where the program writes its own files (settings, list files, temporary
// picture, debug log): programFolder when that folder is writable and the
// program is not an installed one (see dataFolderFor), otherwise
// $XDG_STATE_HOME/stillmux/ (default ~/.local/state/stillmux/), created when
// needed. Always ends with '/'.
std::string ownFilesFolder(const std::string& programFolder);
// The folder of the program's read-only files (its user guides and logo):
// the program's own folder when the guide stands there (a build tree),
// otherwise <prefix>/share/stillmux/ beside the <prefix>/bin/ of an
// installed program when that exists. Always ends with '/'.
std::string dataFolderFor(const std::string& programFolder);
// True for an installed program: its read-only files are not beside it
// (dataFolderFor gives another folder).
bool isInstalledProgram(const std::string& programFolder);
// The user's folder of a kind ("PICTURES", "VIDEOS") as the XDG user
// directories name it: $XDG_<KIND>_DIR, else its line in
// $XDG_CONFIG_HOME/user-dirs.dirs (default ~/.config/user-dirs.dirs), else
// ~/<fallback>. No trailing '/'; "" when there is no home folder.
std::string userDirectory(const std::string& kind, const std::string& fallback);
// Where an installed program keeps its libraries: <prefix>/lib/stillmux/.
std::string libraryFolderFor(const std::string& programFolder);
// The settings file of a program path: ".EXE" (any case) replaced by ".DAT",
// otherwise ".DAT" appended.
std::string settingsPathFor(const std::string& programPath);

bool isWritableFolder(const std::string& path);
bool fileExists(const std::string& path);    // a regular file (links followed)
// The file's modification time in the local time zone as YYYYMMDDhhmmss
// (links followed); 0 when it cannot be told.
int64_t fileModifiedDateKey(const std::string& path);
bool folderExists(const std::string& path);  // a directory (links followed)
bool pathExists(const std::string& path);    // anything at all
bool makeFolder(const std::string& path);
bool removeFile(const std::string& path);
// Removes a folder that holds nothing; false when it is not there, not empty
// or cannot be removed.
bool removeEmptyFolder(const std::string& path);
// Size of a regular file in bytes, -1 when it is none.
long long fileSize(const std::string& path);

struct FolderEntry {
  const char* name;  // without the folder
  bool isFolder;     // a directory (links followed)
  bool isFile;       // a regular file (links followed)
  bool pathTooLong;  // folder + name is longer than the platform takes: neither test could be made
};

// Calls visit for every entry of folder (without "." and ".."), in the order
// the file system gives them. visit returns false to stop early. Returns false
// when the folder cannot be opened.
bool forEachEntry(const std::string& folder, const std::function<bool(const FolderEntry&)>& visit);

// True when name ends in ext (which starts with '.'), ASCII letters compared
// without regard to case.
bool hasExtension(const char* name, const char* ext);

// A library loaded at run time, unloaded by close() or the destructor.
class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads by file name: a bare name beside the program first, then in the
  // installed program's library folder (libraryFolderFor), then with the
  // platform's usual search.
  bool open(const std::string& name);
  void* symbol(const char* name) const;
  void close();

 private:
  void* handle_ = nullptr;
};

// Reads one line of a text file into line, without its line break (exactly
// one '\n' is dropped; a last line without one keeps all its bytes). Returns
// false at the end of the file when nothing was read.
bool readTextLine(std::FILE* f, std::string& line);

// The path with repeated separators folded and "." and ".." taken out by
// their text ("/a//b/./c/../" gives "/a/b/"). A trailing '/' stays; ".." above
// the root stays at the root. Only full paths are changed.
std::string lexicallyCanonical(const std::string& path);
// True when both paths name the same existing folder (device and inode).
bool sameFolder(const std::string& a, const std::string& b);
// Memory the process can still take without swapping, in bytes: the
// system's MemAvailable, less when a cgroup memory limit leaves less
// (availableMemory below); 0 when it cannot be told.
uint64_t availableMemoryBytes();

// An exclusive advisory lock (flock) on a file or folder, held while this
// object lives or until unlock(). A process that dies loses its locks.
class PathLock {
 public:
  enum Result { kTaken = 0, kBusy = 1, kCannotOpen = 2 };
  PathLock() = default;
  ~PathLock();
  PathLock(const PathLock&) = delete;
  PathLock& operator=(const PathLock&) = delete;
  // Locks a lock file at path, creating it when needed, without waiting. A
  // lock file that another run removed while this one waited is not taken:
  // the lock holds only on the file the path names. On a file system that
  // has no locks the file is taken unlocked (kTaken).
  Result lockFile(const std::string& path);
  // Locks an existing folder itself, without waiting.
  Result lockFolder(const std::string& path);
  bool held() const { return fd_ >= 0; }
  // Releases the lock; a lock file is removed first, while still held, so
  // that no other run can lock the removed file.
  void unlock();

 private:
  int fd_ = -1;
  std::string file_;  // the lock file to remove, "" for a folder
};

// Blocks the asynchronous signals (interrupt, terminate, hang-up, quit) in
// the calling thread while it lives: threads started meanwhile inherit the
// mask, so those signals reach only the thread that handles them.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  unsigned char saved_[128];  // the caller's sigset_t
};

// Creates (replaces) path with exactly size bytes; false when the file
// cannot be created or not written completely.
bool writeFileBytes(const std::string& path, const uint8_t* data, std::size_t size);
// Writes the bytes beside path (path + ".new") and renames that over path,
// so that a failed write never leaves half a file; the temporary file goes
// when anything fails.
bool replaceFileBytes(const std::string& path, const uint8_t* data, std::size_t size);

// Every byte of path; empty when it cannot be opened.
std::vector<uint8_t> readFileBytes(const std::string& path);
}  // namespace smx::platform

namespace smx::platform {
// The cores this process may run on: the CPUs of its affinity mask
// (sched_getaffinity), fewer when a CPU quota of its cgroups allows less.
// At least 1.
int usableCores();
// The tightest CPU quota of the process's cgroups, in cores rounded up
// (cgroup v2 cpu.max, v1 cpu.cfs_quota_us / cpu.cfs_period_us, on the
// process's cgroup and every one above it); 0 when none is set. Files are
// read under root ("" for the running system; tests pass a folder that
// holds proc/self/cgroup, proc/self/mountinfo and the cgroup files).
int cgroupCpuQuota(const std::string& root = "");
// Memory the process may still take, in bytes: the system's MemAvailable,
// less when a memory limit of its cgroups leaves less; -1 when unknown.
long long availableMemory(const std::string& root = "");
}  // namespace smx::platform
