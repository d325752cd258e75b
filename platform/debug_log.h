// The debug log: open only when the marker file is present. Lines are
// appended as they are; there are no levels.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace smx {

struct DebugLog {
  std::FILE* file = nullptr;
  bool writeFailed = false;  // a line or the closing flush did not reach the file

  bool isOpen() const { return file != nullptr; }
  // Creates (replaces) the log file; the run goes on without it when it
  // cannot be created.
  void open(const std::string& path) {
    close();
    writeFailed = false;
    file = std::fopen(path.c_str(), "w");
  }
  // Closes the log; false when any of it was lost (writeFailed).
  bool close() {
    if (file && std::fclose(file) != 0) writeFailed = true;
    file = nullptr;
    return !writeFailed;
  }
  __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
    if (!file) return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(file, format, args) < 0) writeFailed = true;
    va_end(args);
  }
};

}  // namespace smx
