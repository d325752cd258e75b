// Navigation commands of the program chains, 8 bytes each, built by name.
// Bits are counted from 63 (the first byte's top bit) down to 0, as
// libdvdnav's decoder reads them:
//   63..61 command type: 1 link/jump, 3 set
//   60     type 1: a jump (not a link); type 3: the operand is immediate
//   59..56 type 3: set operation
//   54..52 compare operation (0: none)
//   51..48 type 1: jump operation
// The other fields sit where each constructor says.
#pragma once

#include <array>
#include <cstdint>

#include "dvd/ifo_records.h"

namespace smx {

using NavCommand = std::array<uint8_t, kCommandSize>;

namespace nav_command {

constexpr uint8_t kTypeJump = 0x30;          // type 1, jump instructions
constexpr uint8_t kTypeSetRegister = 0x60;   // type 3, the operand a register
constexpr uint8_t kTypeSetImmediate = 0x70;  // type 3, the operand immediate
constexpr uint8_t kSetMove = 0x01;           // GPRM = operand
constexpr uint8_t kJumpExit = 0x01;
constexpr uint8_t kJumpTitle = 0x02;  // JumpTT
constexpr uint8_t kCallSystemSpace = 0x08;  // CallSS
constexpr uint8_t kCompareEqual = 0x20;     // compare operation 2, bits 54..52
constexpr uint8_t kSystemRegister = 0x80;   // a register operand names an SPRM
constexpr uint8_t kDomainVmgmPgc = 0xC0;    // CallSS target: a PGC of the manager's menus

}  // namespace nav_command

// Exit: playback stops.
constexpr NavCommand exitCommand() {
  using namespace nav_command;
  return {kTypeJump, kJumpExit, 0, 0, 0, 0, 0, 0};
}

// JumpTT title (1..99): title number in bits 22..16.
constexpr NavCommand jumpTitle(int title) {
  using namespace nav_command;
  return {kTypeJump, kJumpTitle, 0, 0, 0, static_cast<uint8_t>(title), 0, 0};
}

// if (GPRM a == GPRM b) JumpTT title: the registers compared in bytes 6 and 7.
constexpr NavCommand jumpTitleIfEqual(int title, int gprmA, int gprmB) {
  using namespace nav_command;
  return {kTypeJump,
          static_cast<uint8_t>(kCompareEqual | kJumpTitle),
          0,
          0,
          0,
          static_cast<uint8_t>(title),
          static_cast<uint8_t>(gprmA),
          static_cast<uint8_t>(gprmB)};
}

// CallSS VMGM PGC pgc, resuming at cell resumeCell on return: the PGC number
// in bits 46..32, the resume cell in bits 31..24, the domain in bits 23..22.
constexpr NavCommand callManagerMenuPgc(int pgc, int resumeCell) {
  using namespace nav_command;
  return {kTypeJump,
          kCallSystemSpace,
          static_cast<uint8_t>(pgc >> 8),
          static_cast<uint8_t>(pgc),
          static_cast<uint8_t>(resumeCell),
          kDomainVmgmPgc,
          0,
          0};
}

// GPRM gprm = SPRM sprm: the target register in bits 35..32, the source in
// bits 23..16.
constexpr NavCommand setGprmFromSprm(int gprm, int sprm) {
  using namespace nav_command;
  return {static_cast<uint8_t>(kTypeSetRegister | kSetMove),
          0,
          0,
          static_cast<uint8_t>(gprm),
          0,
          static_cast<uint8_t>(kSystemRegister | sprm),
          0,
          0};
}

// GPRM gprm = value: the value in bits 31..16.
constexpr NavCommand setGprm(int gprm, int value) {
  using namespace nav_command;
  return {static_cast<uint8_t>(kTypeSetImmediate | kSetMove),
          0,
          0,
          static_cast<uint8_t>(gprm),
          static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value),
          0,
          0};
}

}  // namespace smx
