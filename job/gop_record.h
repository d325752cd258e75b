// One coded group of pictures as the production loop multiplexes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mpeg2/encoder.h"

namespace smx {

// One coded group of pictures and how many VOBUs in a row repeat it.
struct GopRecord {
  std::vector<uint8_t> bytes;
  int32_t bitPosition = 0;
  int32_t pictureStart[kGopPictures] = {};
  int32_t pictures = kGopPictures;
  std::string log;  // the debug-log lines its coding wrote
  int32_t repeats = 1;
};

}  // namespace smx
