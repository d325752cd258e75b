#include "dvd/highlight.h"

namespace smx {

uint32_t buttonColours(const uint8_t colour[4], const uint8_t alpha[4]) {
  uint32_t v = 0;
  for (int p = 3; p >= 0; --p) v = v << 4 | (colour[p] & 15u);
  for (int p = 3; p >= 0; --p) v = v << 4 | (alpha[p] & 15u);
  return v;
}

namespace {
// Highlight general information (hli_gi_t), from the start of the HLI.
namespace hli_gi {
constexpr std::size_t kHliSs = 0, kHliSPtm = 2, kHliEPtm = 6, kBtnSeEPtm = 10, kBtnMd = 14, kBtnOfn = 16, kBtnNs = 17,
                      kNslBtnNs = 18, kReserved = 19, kFoslBtnn = 20, kFoacBtnn = 21;
}  // namespace hli_gi
// Button colour table (btn_colit_t): per colour group the selection and
// the action colours, 4 bytes each.
constexpr int kColourGroups = 3;
constexpr std::size_t kColourBytes = 4, kColourGroupBytes = 2 * kColourBytes;
// Button information (btni_t), from the start of its record: the colour
// group and the horizontal extent in 3 bytes, the auto action and the
// vertical extent in 3, the four neighbours, the command.
namespace btni {
constexpr std::size_t kX = 0, kY = 3, kUp = 6, kDown = 7, kLeft = 8, kRight = 9, kCommand = 10;
}  // namespace btni

// A 24-bit field as a byte and a 16-bit word.
void setBe24(ByteWriter& w, std::size_t at, uint32_t v) {
  w.set8(at, v >> 16);
  w.setBe16(at + 1, v & 0xFFFF);
}
}  // namespace

bool writeHighlight(ByteWriter& pci, const HighlightInfo& h) {
  const std::size_t base = kHliOffset;
  pci.setBe16(base + hli_gi::kHliSs, h.hli_ss & 3u);
  pci.setBe32(base + hli_gi::kHliSPtm, h.hli_s_ptm);
  pci.setBe32(base + hli_gi::kHliEPtm, h.hli_e_ptm);
  pci.setBe32(base + hli_gi::kBtnSeEPtm, h.btn_se_e_ptm);
  // zero 2 | btngr_ns 2 | zero 1 | btngr1_dsp_ty 3 | zero 1 | btngr2_dsp_ty 3 | zero 1 | btngr3_dsp_ty 3
  pci.setBe16(base + hli_gi::kBtnMd, static_cast<uint32_t>((h.btngr_ns & 3) << 12 | (h.btngr1_dsp_ty & 7) << 8 |
                                                             (h.btngr2_dsp_ty & 7) << 4 | (h.btngr3_dsp_ty & 7)));
  pci.set8(base + hli_gi::kBtnOfn, h.btn_ofn);
  pci.set8(base + hli_gi::kBtnNs, h.btn_ns);
  pci.set8(base + hli_gi::kNslBtnNs, h.nsl_btn_ns);
  pci.set8(base + hli_gi::kReserved, 0);
  pci.set8(base + hli_gi::kFoslBtnn, h.fosl_btnn);
  pci.set8(base + hli_gi::kFoacBtnn, h.foac_btnn);
  for (int g = 0; g < kColourGroups; ++g) {
    for (int k = 0; k < 2; ++k) {
      pci.setBe32(kBtnColitOffset + g * kColourGroupBytes + k * kColourBytes, h.btn_coli[g][k]);
    }
  }
  for (int i = 0; i < kMaxButtons; ++i) {
    const ButtonInfo& b = h.btni[i];
    const std::size_t at = kBtniOffset + static_cast<std::size_t>(i) * kBtniSize;
    setBe24(pci, at + btni::kX, (b.btn_coln & 3u) << 22 | (b.x_start & 0x3FFu) << 12 | (b.x_end & 0x3FFu));
    setBe24(pci, at + btni::kY, (b.auto_action_mode & 3u) << 22 | (b.y_start & 0x3FFu) << 12 | (b.y_end & 0x3FFu));
    pci.set8(at + btni::kUp, b.up & 0x3Fu);
    pci.set8(at + btni::kDown, b.down & 0x3Fu);
    pci.set8(at + btni::kLeft, b.left & 0x3Fu);
    pci.set8(at + btni::kRight, b.right & 0x3Fu);
    pci.setBytes(at + btni::kCommand, b.cmd.bytes, sizeof b.cmd.bytes);
  }
  return !pci.overflow();
}

}  // namespace smx
