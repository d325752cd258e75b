// The debug log: open only when the marker file is present. Lines are
// appended as they are; there are no levels.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/file.h"

namespace smx {

struct DebugLog {
  platform::File file;
  bool writeFailed = false;  // a line or the closing flush did not reach the file

  bool isOpen() const { return static_cast<bool>(file); }
  // Creates (replaces) the log file; the run goes on without it when it
  // cannot be created.
  void open(const std::string& path) {
    close();
    writeFailed = false;
    file = platform::File(path, "w");
  }
  // Closes the log; false when any of it was lost (writeFailed).
  bool close() {
    if (!file.close()) writeFailed = true;
    return !writeFailed;
  }
  __attribute__((format(printf, 2, 3))) void print(const char* format, ...) {
    if (!file) return;
    va_list args;
    va_start(args, format);
    if (std::vfprintf(file.get(), format, args) < 0) writeFailed = true;
    va_end(args);
  }
};

}  // namespace smx
