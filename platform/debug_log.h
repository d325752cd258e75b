// The debug log: open only when the marker file is present. Lines are
// appended as they are; there are no levels.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace smx {

struct DebugLog {
  std::FILE* file = nullptr;

  bool isOpen() const { return file != nullptr; }
  // Creates (replaces) the log file; the run goes on without it on failure.
  void open(const std::string& path) {
    close();
    file = std::fopen(path.c_str(), "w");
  }
  void close() {
    if (file) std::fclose(file);
    file = nullptr;
  }
  __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
    if (!file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
  }
};

}  // namespace smx
