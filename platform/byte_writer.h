// Bounded byte access for every binary record the program writes or reads:
// IFO tables, NAV packs, pack and PES headers, the settings file, BMP headers,
// disc-image descriptors and subpictures.
//
// ByteWriter writes into a caller's buffer of a known size. Every put is
// checked: a write that would pass the end writes nothing and sets overflow,
// so a caller checks once at the end instead of after every field. Fields are
// written either in sequence (put*) or at a named offset (set*), the latter
// for records whose layout is given as a table of offsets and for fields known
// only later (a length patched after its body is written).
//
// ByteReader is the matching bounded reader, at named offsets: a read past
// the end returns 0 and sets overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace smx {

// Plain loads and stores on a pointer the caller has already bounded.
inline uint16_t loadBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t loadBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline uint64_t loadBe64(const uint8_t* p) { return uint64_t{loadBe32(p)} << 32 | loadBe32(p + 4); }
inline uint16_t loadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t loadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void storeBe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void storeBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline void storeLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void storeLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

class ByteWriter {
 public:
  ByteWriter(uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t position() const { return pos_; }
  std::size_t size() const { return size_; }
  std::size_t remaining() const { return size_ - pos_; }
  bool overflow() const { return overflow_; }
  uint8_t* data() { return data_; }

  // Moves the write position; past the end sets overflow and leaves it.
  void seek(std::size_t pos) {
    if (pos > size_) {
      overflow_ = true;
      return;
    }
    pos_ = pos;
  }

  void put8(uint32_t v) {
    if (uint8_t* p = take(1)) p[0] = static_cast<uint8_t>(v);
  }
  void putBe16(uint32_t v) {
    if (uint8_t* p = take(2)) storeBe16(p, v);
  }
  void putBe32(uint32_t v) {
    if (uint8_t* p = take(4)) storeBe32(p, v);
  }
  void putLe16(uint32_t v) {
    if (uint8_t* p = take(2)) storeLe16(p, v);
  }
  void putLe32(uint32_t v) {
    if (uint8_t* p = take(4)) storeLe32(p, v);
  }
  void putBytes(const void* src, std::size_t n) {
    if (uint8_t* p = take(n)) std::memcpy(p, src, n);
  }
  void fill(uint8_t v, std::size_t n) {
    if (uint8_t* p = take(n)) std::memset(p, v, n);
  }

  // Field writes at an absolute offset; the position does not move.
  void set8(std::size_t at, uint32_t v) {
    if (uint8_t* p = span(at, 1)) p[0] = static_cast<uint8_t>(v);
  }
  void setBe16(std::size_t at, uint32_t v) {
    if (uint8_t* p = span(at, 2)) storeBe16(p, v);
  }
  void setBe32(std::size_t at, uint32_t v) {
    if (uint8_t* p = span(at, 4)) storeBe32(p, v);
  }
  void setLe16(std::size_t at, uint32_t v) {
    if (uint8_t* p = span(at, 2)) storeLe16(p, v);
  }
  void setLe32(std::size_t at, uint32_t v) {
    if (uint8_t* p = span(at, 4)) storeLe32(p, v);
  }
  void setBytes(std::size_t at, const void* src, std::size_t n) {
    if (uint8_t* p = span(at, n)) std::memcpy(p, src, n);
  }

  // A checked pointer to n bytes at an absolute offset, or null (and overflow).
  uint8_t* span(std::size_t at, std::size_t n) {
    if (at > size_ || n > size_ - at) {
      overflow_ = true;
      return nullptr;
    }
    return data_ + at;
  }

 private:
  uint8_t* take(std::size_t n) {
    uint8_t* p = span(pos_, n);
    if (p) pos_ += n;
    return p;
  }

  uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool overflow_ = false;
};

class ByteReader {
 public:
  ByteReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool overflow() const { return overflow_; }

  // Reads at an absolute offset; past the end, 0 and overflow() from then on.
  uint32_t at8(std::size_t at) {
    const uint8_t* p = span(at, 1);
    return p ? p[0] : 0;
  }
  uint32_t atBe16(std::size_t at) {
    const uint8_t* p = span(at, 2);
    return p ? loadBe16(p) : 0;
  }
  uint32_t atBe32(std::size_t at) {
    const uint8_t* p = span(at, 4);
    return p ? loadBe32(p) : 0;
  }
  uint32_t atLe16(std::size_t at) {
    const uint8_t* p = span(at, 2);
    return p ? loadLe16(p) : 0;
  }
  uint32_t atLe32(std::size_t at) {
    const uint8_t* p = span(at, 4);
    return p ? loadLe32(p) : 0;
  }
  const uint8_t* span(std::size_t at, std::size_t n) {
    if (at > size_ || n > size_ - at) {
      overflow_ = true;
      return nullptr;
    }
    return data_ + at;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  bool overflow_ = false;
};

}  // namespace smx
