// The 33-bit clocks of the pack and PES headers (SCR base, PTS, DTS): 3, 15
// and 15 bits, each group followed by a marker bit, written and read in one
// place.
#pragma once

#include <cstdint>

#include "platform/bit_reader.h"
#include "platform/bit_writer.h"

namespace smx {

constexpr int kClockFieldBits = 36;  // the 33 bits and their three markers
constexpr uint64_t kClock33Mask = (uint64_t{1} << 33) - 1;
// The SCR's extension counts the 27 MHz system clock, 300 to a 90 kHz tick.
constexpr int64_t kSystemClockPerTick = 300;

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
