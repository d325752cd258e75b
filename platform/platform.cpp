#include "platform/platform.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/text_rules.h"

namespace smx::platform {

std::string executablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = 0;
  return buf;
}

std::string programFolder() {
  std::string exe = executablePath();
  std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "/";
  return exe.substr(0, slash + 1);
}

bool isWritableFolder(const std::string& path) {
  return folderExists(path) && access(path.c_str(), W_OK | X_OK) == 0;
}

std::string ownFilesFolder(const std::string& progFolder) {
  if (isWritableFolder(progFolder)) return progFolder;
  std::string base;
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
    if (folder[i] == '/') {
      std::string prefix = folder.substr(0, i);
      if (!folderExists(prefix)) mkdir(prefix.c_str(), 0700);
    }
  }
  return folder;
}

std::string settingsPathFor(const std::string& programPath) {
  if (hasExtension(programPath.c_str(), ".EXE")) return programPath.substr(0, programPath.size() - 4) + ".DAT";
  return programPath + ".DAT";
}

bool fileExists(const std::string& path) {
  // A name with a NUL byte names no file; stat would see only its start.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folderExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool makeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

bool removeFile(const std::string& path) { return unlink(path.c_str()) == 0; }
bool removeEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

long long fileSize(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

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
    bool isDir = false, isReg = false;
    if (stat(path.c_str(), &st) == 0) {
      isDir = S_ISDIR(st.st_mode);
      isReg = S_ISREG(st.st_mode);
    }
    if (!visit(FolderEntry{e->d_name, isDir, isReg})) break;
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
constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;
}  // namespace

bool SharedLibrary::open(const std::string& name) {
  close();
  // A bare name is looked for beside the program first. The executable's
  // RUNPATH ($ORIGIN) says the same, but dlopen applies the RUNPATH of the
  // object that calls it, which is not the program under a sanitizer that
  // wraps dlopen.
  if (name.find('/') == std::string::npos) {
    const std::string beside = programFolder() + name;
    if (fileExists(beside)) handle_ = dlopen(beside.c_str(), kOpenFlags);
  }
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
bool writeFileBytes(const std::string& path, const uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return (std::fclose(f) == 0) && ok;
}
}  // namespace smx::platform
