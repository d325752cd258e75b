// An open C stream that closes itself: every path out of a function that
// opened a file closes it, once. A writer calls close() at the end to learn
// whether what it wrote reached the file (fclose flushes the last buffer);
// a reader lets the handle close it. Header-only, so that the converter
// library uses it too.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace smx::platform {

class File {
 public:
  File() = default;
  // Takes over a stream opened some other way (fdopen, fmemopen, ...).
  explicit File(std::FILE* f) : f_(f) {}
  File(const char* path, const char* mode) : f_(std::fopen(path, mode)) {}
  File(const std::string& path, const char* mode) : File(path.c_str(), mode) {}

  explicit operator bool() const { return f_ != nullptr; }
  std::FILE* get() const { return f_.get(); }

  // Closes the stream now; true when there was none, or when it closed
  // with everything written flushed.
  bool close() {
    std::FILE* f = f_.release();
    return !f || std::fclose(f) == 0;
  }

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f_;
};

}  // namespace smx::platform
