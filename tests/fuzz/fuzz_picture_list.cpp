// The picture-list reader on arbitrary text: every picture it returns is a
// whole line of the list that carries a picture, in list order, and it stops
// at the first "END" line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "job/production.h"

namespace {

bool carriesPicture(const std::string& line) {
  if (line.empty()) return false;
  const unsigned char c = static_cast<unsigned char>(line[0]);
  if (c <= 0x20 || c >= 0x80 || c == ';') return false;
  return !(line.size() >= 2 && line[0] == '/' && line[1] == '/');
}

bool isEnd(const std::string& line) {
  if (line.size() != 3) return false;
  const char* e = "END";
  for (int i = 0; i < 3; ++i) {
    if ((line[i] & ~0x20) != e[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The lines as the list holds them: split at each '\n'; a last line
  // without one counts, an empty tail does not.
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      lines.emplace_back(reinterpret_cast<const char*>(data) + from, i - from);
      from = i + 1;
    }
  }
  if (from < size) lines.emplace_back(reinterpret_cast<const char*>(data) + from, size - from);
  std::vector<std::string> expected;
  bool expectedEnd = false;
  for (const std::string& l : lines) {
    if (!carriesPicture(l)) continue;
    if (isEnd(l)) {
      expectedEnd = true;
      break;
    }
    expected.push_back(l);
  }

  std::FILE* f = fmemopen(const_cast<uint8_t*>(size ? data : reinterpret_cast<const uint8_t*>("")), size, "rb");
  if (!f) return 0;
  bool endLine = false;
  const std::vector<std::string> pictures = smx::readPictureList(f, endLine);
  std::fclose(f);
  if (pictures != expected || endLine != expectedEnd) std::abort();
  return 0;
}
