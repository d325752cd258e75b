// The tables of the fit shared by the fast routines (fit.cpp) and their
// plain twins (fit_reference.cpp): where each output pixel of the bicubic
// reads the source, and the box average's quotients. The two differ in how
// they sum, not in what they sample or how they round.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image.h"

namespace smx {

// Per output column (or row): source index, fraction and the four weights,
// computed once; the weights are the numbers each pixel would compute.
struct Tap {
  int32_t index, fraction;
  bool inner;  // 2 <= index <= size - 3: the bicubic neighbourhood exists
  double weight[4];
};

// (s + f / 2) / f for every sum s of f bytes, so the averaging loops look
// the quotient up instead of dividing.
inline std::vector<uint8_t> averageTable(int32_t f) {
  std::vector<uint8_t> t(static_cast<std::size_t>(255 * f + 1));
  for (int32_t s = 0; s <= 255 * f; ++s) t[static_cast<std::size_t>(s)] = static_cast<uint8_t>((s + f / 2) / f);
  return t;
}

// The taps of `to` outputs over `from` source pixels.
inline std::vector<Tap> resampleTaps(int32_t from, int32_t to) {
  std::vector<Tap> t(static_cast<std::size_t>(to));
  for (int32_t i = 0; i < to; ++i) {
    const int32_t pos = static_cast<int32_t>(static_cast<int64_t>(from) * i * 256 / to);
    Tap& a = t[static_cast<std::size_t>(i)];
    a.index = pos >> 8;
    a.fraction = pos & 255;
    a.inner = a.index >= 2 && a.index <= from - 3;
    const double f = a.fraction / 256.0;
    a.weight[0] = cubicKernel(1.0 + f);
    a.weight[1] = cubicKernel(f);
    a.weight[2] = cubicKernel(1.0 - f);
    a.weight[3] = cubicKernel(2.0 - f);
  }
  return t;
}

}  // namespace smx
