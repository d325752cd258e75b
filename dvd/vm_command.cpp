/*
 * Builds navigation commands as 8-byte values: a constructor picks the group in byte 0 and the
 * operation in byte 1 through make, then packs its operands into the other bytes, high byte first.
 * Compound commands start from a simpler constructor's result and add a link or a comparison
 * around the operands already there. The calls share no state and report no errors. A number too
 * large for its field loses its upper bits, so callers must keep operands in range.
 */
#include "dvd/vm_command.h"

namespace smx {

namespace {

// Bytes 2 to 7 come out zero from VmCommand's initialiser, so a constructor writes just the fields
// it uses and the rest stay clear.
VmCommand make(uint8_t b0, uint8_t b1) {
  VmCommand c;
  c.bytes[0] = b0;
  c.bytes[1] = b1;
  return c;
}

// The low nibble of these byte 0 values is 0 so that a set operation can be ORed in: kSetImm |
// kSetMov gives 0x71.
constexpr uint8_t kSpecial = 0x00;      // 000 0: special instruction
constexpr uint8_t kLink = 0x20;         // 001 0: link
constexpr uint8_t kJump = 0x30;         // 001 1: jump / call
constexpr uint8_t kSystemSetImm = 0x50;  // 010 1: system set, immediate data
constexpr uint8_t kSetImm = 0x70;       // 011 1: set, immediate data
constexpr uint8_t kSetReg = 0x60;       // 011 0: set from a register

constexpr uint8_t kSystemSetReg = 0x40;  // 010 0: system set from a register
constexpr uint8_t kLinkPgcnOp = 4;
constexpr uint8_t kSetHlBtnOp = 6;
constexpr uint8_t kSetStnOp = 1;  // SetSTN: the audio, subpicture and angle streams
constexpr uint8_t kSetStnField = 0x80;  // a stream field's set flag
// With this bit set the comparison's right side is a value inside the command; with it clear it is
// a register, as in vmJumpTTIfGprmsEqual.
constexpr uint8_t kCompareImmediate = 0x80;  // byte 1 bit 7
constexpr uint8_t kCompareEqual = 0x20;      // byte 1 bits 6..4 = 2
constexpr uint8_t kGotoOp = 1;
constexpr uint8_t kSprmFlag = 0x80;  // a register operand that names an SPRM

// The compare field of byte 1 (bits 6..4).
uint8_t compareBits(VmCompare c) { return static_cast<uint8_t>((c & 7) << 4); }

// JumpSS / CallSS domain, bits 23..22 (byte 5 bits 7..6).
constexpr uint8_t kSsVmgmMenu = 0x40;
// The low nibble of the domain byte is free for the menu number: the VTSM root menu gives 0x80 | 3
// = 0x83.
constexpr uint8_t kSsVtsm = 0x80;
constexpr uint8_t kSsVmgmPgc = 0xC0;

// Keeps the bit above a 7-bit title number clear; 128 would wrap to 0.
uint8_t low7(int v) { return static_cast<uint8_t>(v & 0x7F); }

}  // namespace

VmCommand vmNop() { return make(kSpecial, 0x00); }

VmCommand vmExit() { return make(kJump, 0x01); }

VmCommand vmJumpTT(int title) {
  VmCommand c = make(kJump, 0x02);
  c.bytes[5] = low7(title);  // bits 22..16
  return c;
}

// Starts from the unconditional jump, so the title is already in byte 5 and just the condition is
// added. Byte 1 becomes 0x20 | 0x02 = 0x22.
VmCommand vmJumpTTIfGprmsEqual(int title, int regA, int regB) {
  VmCommand c = vmJumpTT(title);
  c.bytes[1] = static_cast<uint8_t>(kCompareEqual | c.bytes[1]);
  c.bytes[6] = static_cast<uint8_t>(regA & 0x0F);  // bits 15..8: the registers compared
  c.bytes[7] = static_cast<uint8_t>(regB & 0x0F);  // bits 7..0
  return c;
}

// The chapter spans ten bits over bytes 2 and 3: chapter 300 (0x12C) is stored as 0x01, 0x2C.
VmCommand vmJumpVtsPtt(int titleInSet, int chapter) {
  VmCommand c = make(kJump, 0x05);
  c.bytes[2] = static_cast<uint8_t>((chapter >> 8) & 0x03);  // bits 41..32: chapter
  c.bytes[3] = static_cast<uint8_t>(chapter);
  c.bytes[5] = low7(titleInSet);                              // bits 22..16
  return c;
}

VmCommand vmJumpSsVmgmMenu(VmMenuId menu) {
  VmCommand c = make(kJump, 0x06);
  c.bytes[5] = static_cast<uint8_t>(kSsVmgmMenu | (menu & 0x0F));  // bits 19..16
  return c;
}

VmCommand vmJumpSsVmgmPgc(int pgcn) {
  VmCommand c = make(kJump, 0x06);
  c.bytes[2] = static_cast<uint8_t>((pgcn >> 8) & 0x7F);  // bits 46..32
  c.bytes[3] = static_cast<uint8_t>(pgcn);
  c.bytes[5] = kSsVmgmPgc;
  return c;
}

// Byte 3 takes the title within the set and byte 4 the set itself, the reverse of the parameter
// order.
VmCommand vmJumpSsVtsm(int titleSet, int titleInSet, VmMenuId menu) {
  VmCommand c = make(kJump, 0x06);
  c.bytes[3] = static_cast<uint8_t>(titleInSet);  // bits 39..32
  c.bytes[4] = static_cast<uint8_t>(titleSet);    // bits 31..24
  c.bytes[5] = static_cast<uint8_t>(kSsVtsm | (menu & 0x0F));
  return c;
}

// A call, unlike a jump, names the cell where playback resumes. It goes into byte 4, where
// vmJumpSsVtsm puts the title set.
VmCommand vmCallSsVmgmMenu(VmMenuId menu, int resumeCell) {
  VmCommand c = make(kJump, 0x08);
  c.bytes[4] = static_cast<uint8_t>(resumeCell);  // bits 31..24
  c.bytes[5] = static_cast<uint8_t>(kSsVmgmMenu | (menu & 0x0F));
  return c;
}

VmCommand vmCallSsVmgmPgc(int pgcn, int resumeCell) {
  VmCommand c = make(kJump, 0x08);
  c.bytes[2] = static_cast<uint8_t>((pgcn >> 8) & 0x7F);
  c.bytes[3] = static_cast<uint8_t>(pgcn);
  c.bytes[4] = static_cast<uint8_t>(resumeCell);
  c.bytes[5] = kSsVmgmPgc;
  return c;
}

// No title set is encoded: the menu is that of the set being played.
VmCommand vmCallSsVtsm(VmMenuId menu, int resumeCell) {
  VmCommand c = make(kJump, 0x08);
  c.bytes[4] = static_cast<uint8_t>(resumeCell);
  c.bytes[5] = static_cast<uint8_t>(kSsVtsm | (menu & 0x0F));
  return c;
}

// The link's operand sits in the last two bytes, which lets the set commands carry the same link
// behind their own operands.
VmCommand vmLinkPgcn(int pgcn) {
  VmCommand c = make(kLink, kLinkPgcnOp);
  c.bytes[6] = static_cast<uint8_t>((pgcn >> 8) & 0x7F);  // bits 14..0
  c.bytes[7] = static_cast<uint8_t>(pgcn);
  return c;
}

VmCommand vmSetGprm(int reg, uint16_t value) { return vmSetGprmOp(kSetMov, reg, value); }

// The operation goes into the low nibble of byte 0, so kSetAdd gives 0x73. Byte 1 stays 0, meaning
// no comparison and no link.
VmCommand vmSetGprmOp(VmSetOp op, int reg, uint16_t value) {
  VmCommand c = make(static_cast<uint8_t>(kSetImm | op), 0x00);
  c.bytes[3] = static_cast<uint8_t>(reg & 0x0F);  // bits 35..32
  c.bytes[4] = static_cast<uint8_t>(value >> 8);  // bits 31..16
  c.bytes[5] = static_cast<uint8_t>(value);
  return c;
}

// Bit 7 of byte 5 stays clear, which marks the source as a GPRM.
VmCommand vmSetGprmFromGprm(int reg, int source) {
  VmCommand c = make(kSetReg | kSetMov, 0x00);
  c.bytes[3] = static_cast<uint8_t>(reg & 0x0F);
  c.bytes[5] = static_cast<uint8_t>(source & 0x0F);  // bits 23..16: 0000 GGGG
  return c;
}

// The set uses bytes 3 to 5 and the link bytes 1, 6 and 7, so one command holds both without
// overlap.
VmCommand vmSetGprmLinkPgcn(int reg, uint16_t value, int pgcn) {
  VmCommand c = vmSetGprm(reg, value);
  c.bytes[1] = kLinkPgcnOp;
  c.bytes[6] = static_cast<uint8_t>((pgcn >> 8) & 0x7F);
  c.bytes[7] = static_cast<uint8_t>(pgcn);
  return c;
}

VmCommand vmSetGprmFromSprm(int reg, int sprm) {
  VmCommand c = make(kSetReg | kSetMov, 0x00);
  c.bytes[3] = static_cast<uint8_t>(reg & 0x0F);
  c.bytes[5] = static_cast<uint8_t>(kSprmFlag | (sprm & 0x1F));  // bits 23..16: 1SSS SSSS
  return c;
}

// SPRM 8 keeps the button number in its top six bits, hence the factor 1024: button 3 gives 3072 =
// 0x0C00, bytes 0x0C and 0x00. The field has room for buttons up to 63.
VmCommand vmSetHlBtn(int button) {
  VmCommand c = make(kSystemSetImm | kSetHlBtnOp, 0x00);
  const uint32_t v = static_cast<uint32_t>(button) * 1024u;  // bits 31..16
  c.bytes[4] = static_cast<uint8_t>(v >> 8);
  c.bytes[5] = static_cast<uint8_t>(v);
  return c;
}

// The other operand bytes stay 0, without set flags, so the audio and angle choices are kept.
// Stream 0 gives 0xC0 with display and 0x80 without.
VmCommand vmSetSubpictureStream(int stream, bool display) {
  VmCommand c = make(kSystemSetImm | kSetStnOp, 0x00);
  // Byte 4: the set flag, the display flag (SPRM 2 bit 6), the stream.
  c.bytes[4] = static_cast<uint8_t>(kSetStnField | (display ? kSprmSubpictureDisplay : 0) | (stream & 0x3F));
  return c;
}

VmCommand vmSetHlBtnLinkPgcn(int button, int pgcn) {
  VmCommand c = vmSetHlBtn(button);
  c.bytes[1] = kLinkPgcnOp;
  c.bytes[6] = static_cast<uint8_t>((pgcn >> 8) & 0x7F);
  c.bytes[7] = static_cast<uint8_t>(pgcn);
  return c;
}

VmCommand vmSetHlBtnFromGprm(int reg) {
  VmCommand c = make(kSystemSetReg | kSetHlBtnOp, 0x00);
  c.bytes[5] = static_cast<uint8_t>(reg & 0x0F);  // bits 23..16: the register
  return c;
}

VmCommand vmLinkPgcnIfGprmEquals(int reg, uint16_t value, int pgcn) {
  VmCommand c = vmLinkPgcn(pgcn);
  // Byte 1 becomes 0x80 | 0x20 | 4 = 0xA4: still the link, but taken only when the register equals
  // the value in bytes 4 and 5.
  c.bytes[1] = static_cast<uint8_t>(kCompareImmediate | kCompareEqual | kLinkPgcnOp);
  c.bytes[3] = static_cast<uint8_t>(reg & 0x0F);  // bits 39..32: the register
  c.bytes[4] = static_cast<uint8_t>(value >> 8);  // bits 31..16: the value
  c.bytes[5] = static_cast<uint8_t>(value);
  return c;
}

namespace {

// Takes the register byte ready-made, so one encoder serves GPRMs and SPRMs. With kCompareLt byte
// 1 is 0x80 | 0x70 | 1 = 0xF1. The line has one byte, so 255 is the highest that fits.
VmCommand gotoIf(uint8_t registerCode, VmCompare compare, uint16_t value, int line) {
  VmCommand c = make(kSpecial, static_cast<uint8_t>(kCompareImmediate | compareBits(compare) | kGotoOp));
  c.bytes[3] = registerCode;                      // bits 39..32: the register
  c.bytes[4] = static_cast<uint8_t>(value >> 8);  // bits 31..16: the value
  c.bytes[5] = static_cast<uint8_t>(value);
  c.bytes[7] = static_cast<uint8_t>(line);        // bits 7..0
  return c;
}

}  // namespace

VmCommand vmGotoIfGprmEquals(int reg, uint16_t value, int line) {
  return gotoIf(static_cast<uint8_t>(reg & 0x0F), kCompareEq, value, line);
}

// SPRM 7 is coded 0x87; without the flag the same number would name GPRM 7.
VmCommand vmGotoIfSprm(int sprm, VmCompare compare, uint16_t value, int line) {
  return gotoIf(static_cast<uint8_t>(kSprmFlag | (sprm & 0x1F)), compare, value, line);
}

}  // namespace smx
