// A bit writer in the manner of FFmpeg's put_bits: bits gather in a 64-bit
// register, most significant first, and leave it as whole 32-bit big-endian
// words; flush() writes the last partial word, zero-padded to a byte. Every
// store is checked against the buffer's size: one that would pass the end
// writes nothing and sets overflow.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/byte_writer.h"

namespace smx {

class BitWriter {
 public:
  // Writes from byte offset start of data, which holds size bytes.
  BitWriter(uint8_t* data, std::size_t size, std::size_t start = 0) : data_(data), size_(size), pos_(start) {
    if (start > size) {
      pos_ = size;
      overflow_ = true;
    }
  }

  // Appends the low n bits (0..32) of value.
  void put(uint32_t value, int n) {
    if (n <= 0) return;
    const uint64_t masked = n == 32 ? value : (value & ((uint32_t{1} << n) - 1u));
    reg_ = (reg_ << n) | masked;
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      storeWord(static_cast<uint32_t>(reg_ >> count_));
      reg_ &= (uint64_t{1} << count_) - 1u;
    }
  }
  void putBit(bool b) { put(b ? 1u : 0u, 1); }

  // Writes the bits still in the register, padded with zeros to a byte; the
  // position is then on a byte boundary.
  void flush() {
    const int bytes = (count_ + 7) / 8;
    const uint64_t padded = reg_ << (8 * bytes - count_);
    for (int i = bytes - 1; i >= 0; --i) storeByte(static_cast<uint8_t>(padded >> (8 * i)));
    reg_ = 0;
    count_ = 0;
  }

  // Bits written so far, counted from the start of the buffer.
  std::size_t bitPosition() const { return 8 * pos_ + static_cast<std::size_t>(count_); }
  bool overflow() const { return overflow_; }

 private:
  void storeWord(uint32_t w) {
    if (size_ - pos_ < 4) {
      overflow_ = true;
      pos_ = size_;
      return;
    }
    storeBe32(data_ + pos_, w);
    pos_ += 4;
  }
  void storeByte(uint8_t b) {
    if (pos_ >= size_) {
      overflow_ = true;
      return;
    }
    data_[pos_++] = b;
  }

  uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;       // bytes stored
  uint64_t reg_ = 0;      // the last count_ bits, not yet stored
  int count_ = 0;
  bool overflow_ = false;
};

}  // namespace smx
