// SHA-256 digests of data in memory, from OpenSSL's libcrypto, loaded the
// first time a digest is asked for rather than when the program starts.
// A digest names content: two inputs with the same digest are taken to be
// the same (no collision of SHA-256 is known, nor can one be made).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace smx {

struct ContentDigest {
  uint8_t bytes[32] = {};
  bool operator==(const ContentDigest& o) const { return std::memcmp(bytes, o.bytes, sizeof bytes) == 0; }
};

// Hashes a ContentDigest for unordered containers: its first 8 bytes, which
// are as good as random.
struct ContentDigestHash {
  std::size_t operator()(const ContentDigest& d) const {
    std::size_t h;
    std::memcpy(&h, d.bytes, sizeof h);
    return h;
  }
};

// One digest at a time, of parts added in turn. Owns libcrypto's context.
class ContentDigester {
 public:
  ContentDigester();
  ~ContentDigester();
  ContentDigester(const ContentDigester&) = delete;
  ContentDigester& operator=(const ContentDigester&) = delete;

  // False when libcrypto could not be loaded or has failed: then no digest
  // is made any more.
  bool ok() const { return context_ != nullptr; }
  void begin();
  void add(const void* data, std::size_t bytes);
  // The digest of the parts added since begin; false (out unchanged) when
  // libcrypto failed on any of them.
  bool end(ContentDigest& out);

 private:
  void fail();

  void* context_ = nullptr;  // EVP_MD_CTX
  bool failed_ = false;      // a part since begin was refused
};

}  // namespace smx
