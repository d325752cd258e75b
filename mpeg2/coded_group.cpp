/*
 * Walks a coded group from start code to start code and rewrites header bits in place. No byte is
 * moved, so the offsets put in pictureStart stay valid. The sequence header at byte 0 must pass
 * first, then each later start code is handled by its code byte. Patching goes along with
 * checking, so a group refused late has already been partly changed.
 */
#include "mpeg2/coded_group.h"

#include <cstring>

#include "mpeg2/encoder.h"

namespace smx {

namespace {

constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kGroupStartCode = 0xB8;
constexpr int kSequenceExtensionId = 1;
constexpr int kPictureCodingExtensionId = 8;

// The next start code prefix at or after `from`, or n (a prefix whose code
// byte would lie past the end does not count): each 01 byte found by memchr,
// then the two zero bytes before it.
std::size_t nextStartCode(const uint8_t* b, std::size_t n, std::size_t from) {
  if (n < 4) return n;
  // i is where the 01 byte may stand, two past the prefix's start, so the look back never reads
  // before from. With 00 00 01 B3 and from 0, i is 2 and the result 0.
  for (std::size_t i = from + 2; i + 1 < n;) {
    const void* one = std::memchr(b + i, 1, n - 1 - i);
    if (!one) return n;
    i = static_cast<std::size_t>(static_cast<const uint8_t*>(one) - b);
    if (b[i - 1] == 0 && b[i - 2] == 0) return i - 2;
    ++i;
  }
  return n;
}

// Checks a sequence header and gives it the still stream's bit rate bound.
bool adoptSequenceHeader(uint8_t* h, const SequenceValues& v) {
  // Two 12-bit sizes share the middle byte: 2D 01 E0 gives 0x2D0 = 720 and 0x1E0 = 480.
  const uint32_t width = (uint32_t{h[4]} << 4) | (h[5] >> 4);
  const uint32_t height = ((uint32_t{h[5]} & 15) << 8) | h[6];
  const uint32_t aspect = h[7] >> 4, rate = h[7] & 15;
  const uint32_t bitRate = (uint32_t{h[8]} << 10) | (uint32_t{h[9]} << 2) | (h[10] >> 6);
  const uint32_t vbv = ((uint32_t{h[10]} & 0x1F) << 5) | (h[11] >> 3);
  if (width != 720 || height != static_cast<uint32_t>(v.height) || aspect != static_cast<uint32_t>(v.aspectCode) ||
      rate != static_cast<uint32_t>(v.frameRateCode) || bitRate == 0 || bitRate > kBitRateValue ||
      vbv != kVbvBufferSizeValue) {
    return false;
  }
  h[8] = static_cast<uint8_t>(kBitRateValue >> 10);
  h[9] = static_cast<uint8_t>((kBitRateValue >> 2) & 0xFF);
  // Only the top two bits belong to the bit rate; the mask keeps the rest, which include the VBV
  // size bits checked above.
  h[10] = static_cast<uint8_t>((h[10] & 0x3F) | ((kBitRateValue & 3) << 6));
  return true;
}

}  // namespace

GroupCheck adoptCodedGroup(uint8_t* b, std::size_t n, const SequenceValues& v, int pictures, int32_t* pictureStart) {
  // Twelve bytes are needed because adoptSequenceHeader reads up to h[11].
  if (n < 12 || nextStartCode(b, n, 0) != 0 || b[3] != kSequenceHeaderCode) return GroupCheck::kNoSequenceHeader;
  if (!adoptSequenceHeader(b, v)) return GroupCheck::kSequenceMismatch;
  bool closed = false;
  int found = 0;
  bool extensionAwaited = false;
  for (std::size_t i = nextStartCode(b, n, 4); i < n; i = nextStartCode(b, n, i + 4)) {
    const uint8_t code = b[i + 3];
    if (code == kSequenceHeaderCode) {
      // Before the first picture a repeated sequence header is accepted, and patched like the
      // first.
      if (found > 0) return GroupCheck::kWrongPictureCount;  // a second group
      if (i + 12 > n || !adoptSequenceHeader(b + i, v)) return GroupCheck::kSequenceMismatch;
    } else if (code == kGroupStartCode && i + 7 < n) {
      closed = (b[i + 7] & 0x40) != 0;
    } else if (code == kPictureStartCode && i + 7 < n) {
      if (extensionAwaited) return GroupCheck::kNoCodingExtension;
      // Tested before the store, so pictureStart never receives more than `pictures` entries.
      if (found == pictures) return GroupCheck::kWrongPictureCount;
      if (found == 0 && pictureCodingTypeAt(b, static_cast<int32_t>(i)) != kPictureI) return GroupCheck::kFirstNotIntra;
      pictureStart[found++] = static_cast<int32_t>(i);
      // vbv_delay: the 16 bits after temporal_reference (10) and the type (3).
      b[i + 5] |= 0x07;
      b[i + 6] = 0xFF;
      b[i + 7] |= 0xF8;
      extensionAwaited = true;
    } else if (code == kExtensionStartCode && i + 8 < n) {
      const int id = b[i + 4] >> 4;
      if (id == kSequenceExtensionId) {
        b[i + 5] &= static_cast<uint8_t>(~0x08);  // progressive_sequence 0
      } else if (id == kPictureCodingExtensionId && extensionAwaited) {
        if ((b[i + 6] & 3) != 3) return GroupCheck::kNoCodingExtension;  // picture_structure: frame
        b[i + 7] |= 0x80;                                                   // top_field_first
        const bool framePredFrameDct = (b[i + 7] & 0x40) != 0;
        // The reverse case passes: an interlaced stream takes pictures of either kind.
        if (v.progressiveFrame && !framePredFrameDct) return GroupCheck::kWrongProgressive;
        // chroma_420_type (the byte's last bit) and progressive_frame (the next byte's first).
        b[i + 7] = static_cast<uint8_t>((b[i + 7] & 0xFE) | (v.progressiveFrame ? 1 : 0));
        b[i + 8] = static_cast<uint8_t>((b[i + 8] & 0x7F) | (v.progressiveFrame ? 0x80 : 0));
        extensionAwaited = false;
      }
    }
  }
  if (!closed) return GroupCheck::kNotClosed;
  // The loop notices a missing extension only at the next picture, so the last picture is checked
  // here.
  if (extensionAwaited) return GroupCheck::kNoCodingExtension;
  // Too many pictures ended the loop early; this catches too few.
  return found == pictures ? GroupCheck::kOk : GroupCheck::kWrongPictureCount;
}

}  // namespace smx
