// A bit writer in the manner of FFmpeg's put_bits: bits gather in a 64-bit
// register, most significant first, and leave it as whole 32-bit big-endian
// words. sync() stores the bits still in the register, zero-padded to a
// byte, without ending the stream; flush() also empties the register (the
// position is then on a byte boundary). Every write is checked against the
// buffer's size: one whose last bit would lie past the end writes nothing
// and sets overflow.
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
    // 8 bytes from pos_ hold the register and any n: no test of the exact
    // position needed.
    if (pos_ + 8 > size_ && bitPosition() + static_cast<std::size_t>(n) > 8 * size_) {
      overflow_ = true;
      return;
    }
    reg_ = (reg_ << n) | (value & (~uint32_t{0} >> (32 - n)));
    count_ += n;
    if (count_ >= 32) {
      count_ -= 32;
      // The register's bits above the last count_ are left: they are
      // shifted out, and no store takes them.
      storeBe32(data_ + pos_, static_cast<uint32_t>(reg_ >> count_));  // within the buffer: checked above
      pos_ += 4;
    }
  }
  void putBit(bool b) { put(b ? 1u : 0u, 1); }
  // Zero bits up to the next byte boundary.
  void alignToByte() { put(0, (8 - count_ % 8) % 8); }

  // Stores the register's bits, zero-padded to a byte, and keeps them in the
  // register: the bytes so far can be read while writing goes on.
  void sync() const {
    const int bytes = (count_ + 7) / 8;
    const uint64_t padded = reg_ << (8 * bytes - count_);
    for (int i = 0; i < bytes; ++i) data_[pos_ + static_cast<std::size_t>(i)] = static_cast<uint8_t>(padded >> (8 * (bytes - 1 - i)));
  }
  // sync(), then the register is empty and the position on a byte boundary.
  void flush() {
    sync();
    pos_ += static_cast<std::size_t>((count_ + 7) / 8);
    reg_ = 0;
    count_ = 0;
  }
  // Goes back (or on) to byte offset at, forgetting the bits after it; the
  // bytes before it are kept.
  void seekToByte(std::size_t at) {
    sync();
    pos_ = at <= size_ ? at : size_;
    reg_ = 0;
    count_ = 0;
    overflow_ = false;
  }

  // For a run of codes that is known to fit the buffer (the caller checked
  // bitPosition() plus the run's largest size against it): the register,
  // its count and where its next word goes, taken out so that the caller's
  // loop keeps them in registers and writes the words with the same
  // arithmetic as put(), with no test of the buffer's end; put back after
  // the run.
  struct Words {
    uint8_t* at;
    uint64_t reg;
    int count;
  };
  Words takeWords() const { return {data_ + pos_, reg_, count_}; }
  void putBackWords(const Words& w) {
    pos_ = static_cast<std::size_t>(w.at - data_);
    reg_ = w.reg;
    count_ = w.count;
  }

  // Bits written so far, counted from the start of the buffer.
  std::size_t bitPosition() const { return 8 * pos_ + static_cast<std::size_t>(count_); }
  bool overflow() const { return overflow_; }
  void clearOverflow() { overflow_ = false; }

 private:
  uint8_t* data_;
  std::size_t size_;
  std::size_t pos_;   // bytes stored
  uint64_t reg_ = 0;  // the last count_ bits, not yet stored
  int count_ = 0;     // 0..31
  bool overflow_ = false;
};

}  // namespace smx
