// Whether two pictures are the same: size and every pixel. The padding at
// the end of each stored row is not compared (nothing reads it).
#pragma once

#include <cstring>

#include "image/image.h"

inline bool samePicture(const smx::SourceImage& a, const smx::SourceImage& b) {
  if (a.width != b.width || a.height != b.height || a.stride != b.stride) return false;
  for (int32_t y = 0; y < a.height; ++y) {
    const std::size_t at = static_cast<std::size_t>(y) * a.stride;
    if (std::memcmp(a.picture.get() + at, b.picture.get() + at, 3 * static_cast<std::size_t>(a.width)) != 0) {
      return false;
    }
  }
  return true;
}
