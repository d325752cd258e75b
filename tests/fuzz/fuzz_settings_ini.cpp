// The "stillmux.ini" reader on arbitrary text: it reads anything, and what
// it writes back reads as the same settings and is written again unchanged.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "job/settings_ini.h"

namespace {

void readText(const std::string& text, smx::JobSettings& s, smx::IniKeep& keep) {
  // fmemopen of an empty buffer fails on some C libraries: a stand-in byte
  // that the size leaves out.
  std::FILE* f = fmemopen(const_cast<char*>(text.empty() ? "" : text.data()), text.size(), "rb");
  if (!f) {
    keep = smx::IniKeep{};
    return;
  }
  smx::readIniSettings(s, f, keep);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  smx::JobSettings first;
  smx::IniKeep keep;
  readText(input, first, keep);
  const std::string saved = smx::iniText(first, keep);

  smx::JobSettings second;
  smx::IniKeep keep2;
  readText(saved, second, keep2);
  if (!(first == second)) std::abort();  // the whole record
  if (smx::iniText(second, keep2) != saved) std::abort();
  return 0;
}
