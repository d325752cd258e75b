// The 33-bit clocks of the pack and PES headers (SCR base, PTS, DTS): 3, 15
// and 15 bits, each group followed by a marker bit, written and read in one
// place.
#pragma once

#include <cstdint>

#include "platform/bit_reader.h"
#include "platform/bit_writer.h"

namespace smx {

constexpr int kClockFieldBits = 36;  // the 33 bits and their three markers

inline void putClock33(BitWriter& bits, uint64_t clock) {
  bits.put(static_cast<uint32_t>(clock >> 30) & 0x7, 3);
  bits.putBit(true);
  bits.put(static_cast<uint32_t>(clock >> 15) & 0x7FFF, 15);
  bits.putBit(true);
  bits.put(static_cast<uint32_t>(clock) & 0x7FFF, 15);
  bits.putBit(true);
}

inline uint64_t getClock33(BitReader& bits) {
  uint64_t clock = static_cast<uint64_t>(bits.get(3)) << 30;
  bits.skip(1);
  clock |= static_cast<uint64_t>(bits.get(15)) << 15;
  bits.skip(1);
  clock |= bits.get(15);
  bits.skip(1);
  return clock;
}

}  // namespace smx
