// A bit reader for the fields the bit writer puts: most significant bit
// first, bounded by the buffer's size. A read past the end returns zero bits
// and sets overflow.
#pragma once

#include <cstddef>
#include <cstdint>

namespace smx {

class BitReader {
 public:
  // Reads from byte offset start of data, which holds size bytes.
  BitReader(const uint8_t* data, std::size_t size, std::size_t start = 0)
      : data_(data), size_(size), bit_(8 * (start <= size ? start : size)), overflow_(start > size) {}

  // The next n bits (0..32), the first one read the most significant.
  uint32_t get(int n) {
    if (n <= 0) return 0;
    if (n > 32 || bit_ + static_cast<std::size_t>(n) > 8 * size_) {
      overflow_ = true;
      bit_ = 8 * size_;
      return 0;
    }
    uint32_t value = 0;
    for (int i = 0; i < n; ++i, ++bit_) {
      value = (value << 1) | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
    }
    return value;
  }
  void skip(int n) {
    while (n > 32) {
      get(32);
      n -= 32;
    }
    get(n);
  }

  std::size_t bitPosition() const { return bit_; }
  bool overflow() const { return overflow_; }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t bit_;  // bits read, counted from the start of the buffer
  bool overflow_;
};

}  // namespace smx
