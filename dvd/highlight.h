// The highlight information of a NAV pack's PCI (hli_t): what a player needs
// to show menu buttons over a subpicture and to act on the remote's keys.
//
//   PCI offset  96  hli_gi     22 bytes  status, times, button counts
//              118  btn_colit  24 bytes  3 groups x (select, action) colours
//              142  btni      36 x 18    one record per button
// btni bits: btn_coln 2 | x_start 10 | 0 2 | x_end 10 | auto_action_mode 2 |
// y_start 10 | 0 2 | y_end 10 | 0 2 | up 6 | 0 2 | down 6 | 0 2 | left 6 |
// 0 2 | right 6 | cmd 8 bytes.
#pragma once

#include <cstdint>

#include "dvd/nav_records.h"
#include "dvd/vm_command.h"
#include "platform/byte_writer.h"

namespace smx {

constexpr int kPciSize = static_cast<int>(nav_pack::kDsiPacket - nav_pack::kPci);  // pci_t: 979 bytes
constexpr int kHliOffset = 96;      // within the PCI: after pci_gi (60) and nsml_agli (36)
constexpr int kBtnColitOffset = 118;
constexpr int kBtniOffset = 142;
constexpr int kBtniSize = 18;
constexpr int kMaxButtons = 36;

// hli_ss: highlight status.
constexpr uint16_t kHliNone = 0;
constexpr uint16_t kHliNew = 1;   // this VOBU begins a new highlight
constexpr uint16_t kHliSame = 2;  // the highlight of the VOBU before goes on

struct ButtonInfo {  // btni_t
  uint8_t btn_coln = 0;  // colour group 1..3 (0: no button)
  uint16_t x_start = 0, x_end = 0;
  uint16_t y_start = 0, y_end = 0;
  uint8_t auto_action_mode = 0;  // 0: the button waits for the activate key
  uint8_t up = 0, down = 0, left = 0, right = 0;  // button numbers 1..36
  VmCommand cmd;
};

struct HighlightInfo {  // hli_t
  uint16_t hli_ss = kHliNew;
  uint32_t hli_s_ptm = 0;
  uint32_t hli_e_ptm = 0;
  uint32_t btn_se_e_ptm = 0;
  uint8_t btngr_ns = 1;       // button groups; with n, group g owns btni[g * 36 / n ...]
  uint8_t btngr1_dsp_ty = 0;  // 0: 4:3; 1: wide; 2: letterbox; 4: pan-scan
  uint8_t btngr2_dsp_ty = 0;
  uint8_t btngr3_dsp_ty = 0;
  uint8_t btn_ofn = 0;
  uint8_t btn_ns = 0;
  uint8_t nsl_btn_ns = 0;  // buttons that number keys select
  uint8_t fosl_btnn = 0;   // forcedly selected button (0: none)
  uint8_t foac_btnn = 0;   // forcedly activated button (0: none)
  // [group][0] select, [group][1] action: colour numbers of pixel values
  // 3, 2, 1, 0 in the high 16 bits, their contrasts in the low 16 bits.
  uint32_t btn_coli[3][2] = {};
  ButtonInfo btni[kMaxButtons];
};

// Packs colour numbers and contrasts (index = pixel value) into a btn_coli word.
uint32_t buttonColours(const uint8_t colour[4], const uint8_t alpha[4]);

// Writes the highlight information into the PCI that pci covers (from the
// first byte after the PCI's sub-stream id). False when the region is too
// small.
bool writeHighlight(ByteWriter& pci, const HighlightInfo& hli);

}  // namespace smx
