// DVD-Video navigation commands (8 bytes each) as named constructors.
//
//   byte 0   bits 7..5  command group: 000 special, 001 link/jump,
//                       010 system set, 011 set
//   byte 1   bits 6..4  compare operation (0: none, 2: ==)
//            bits 3..0  link or jump operation
// The remaining bytes hold the operands at the places each group defines;
// the bit positions below count from 63 (the first bit of byte 0) as the
// DVD-Video command tables do.
#pragma once

#include <cstdint>

namespace smx {

struct VmCommand {
  uint8_t bytes[8] = {};
};

// System parameters the commands read.
constexpr int kSprmTitleNumber = 4;        // SPRM 4: the title playing (TTN)
constexpr int kSprmChapterNumber = 7;      // SPRM 7: its chapter (PTTN)
constexpr int kSprmHighlightedButton = 8;  // SPRM 8: button number x 1024
constexpr uint8_t kSprmSubpictureDisplay = 0x40;  // SPRM 2 (subpicture stream): shown, not only forced ones

// Menu numbers of JumpSS / CallSS.
enum VmMenuId : uint8_t {
  kMenuTitle = 2,    // VMGM title menu
  kMenuRoot = 3,     // VTSM root menu
  kMenuChapter = 7,  // VTSM chapter (part-of-title) menu
};

VmCommand vmNop();
VmCommand vmExit();
VmCommand vmJumpTT(int title);                         // JumpTT: title of the disc, 1..99
// if (GPRM a == GPRM b) JumpTT title.
VmCommand vmJumpTTIfGprmsEqual(int title, int regA, int regB);
VmCommand vmJumpVtsPtt(int titleInSet, int chapter);  // JumpVTS_PTT
VmCommand vmJumpSsVmgmMenu(VmMenuId menu);            // JumpSS VMGM menu
VmCommand vmJumpSsVmgmPgc(int pgcn);                  // JumpSS VMGM PGC
VmCommand vmJumpSsVtsm(int titleSet, int titleInSet, VmMenuId menu);  // JumpSS VTSM
VmCommand vmCallSsVmgmMenu(VmMenuId menu, int resumeCell);
VmCommand vmCallSsVmgmPgc(int pgcn, int resumeCell);
VmCommand vmCallSsVtsm(VmMenuId menu, int resumeCell);
VmCommand vmLinkPgcn(int pgcn);
// Operations of the set commands (GPRM r op= operand).
enum VmSetOp : uint8_t {
  kSetMov = 1,
  kSetAdd = 3,
  kSetSub = 4,  // stops at 0
  kSetMul = 5,
  kSetDiv = 6,
  kSetMod = 7,
};
// Comparisons of the conditional commands.
enum VmCompare : uint8_t {
  kCompareEq = 2,
  kCompareNe = 3,
  kCompareGe = 4,
  kCompareGt = 5,
  kCompareLe = 6,
  kCompareLt = 7,
};

// GPRM r = value.
VmCommand vmSetGprm(int reg, uint16_t value);
// GPRM r op= value.
VmCommand vmSetGprmOp(VmSetOp op, int reg, uint16_t value);
// GPRM r = GPRM s.
VmCommand vmSetGprmFromGprm(int reg, int source);
// GPRM r = value, then LinkPGCN pgcn.
VmCommand vmSetGprmLinkPgcn(int reg, uint16_t value, int pgcn);
// GPRM r = SPRM s.
VmCommand vmSetGprmFromSprm(int reg, int sprm);
// SetHL_BTN: SPRM 8 = button x 1024.
VmCommand vmSetHlBtn(int button);
// SetSTN of the subpicture stream alone: SPRM 2 = stream, with the display
// flag when display.
VmCommand vmSetSubpictureStream(int stream, bool display);
// SetHL_BTN, then LinkPGCN pgcn.
VmCommand vmSetHlBtnLinkPgcn(int button, int pgcn);
// SetHL_BTN from GPRM r, which holds the button number x 1024.
VmCommand vmSetHlBtnFromGprm(int reg);
// if (GPRM r == value) LinkPGCN pgcn.
VmCommand vmLinkPgcnIfGprmEquals(int reg, uint16_t value, int pgcn);
// if (GPRM r == value) Goto line (1-based within the command list).
VmCommand vmGotoIfGprmEquals(int reg, uint16_t value, int line);
// if (SPRM s compare value) Goto line.
VmCommand vmGotoIfSprm(int sprm, VmCompare compare, uint16_t value, int line);

}  // namespace smx
