#include "dvd/highlight.h"

namespace smx {

uint32_t buttonColours(const uint8_t colour[4], const uint8_t alpha[4]) {
  uint32_t v = 0;
  for (int p = 3; p >= 0; --p) v = v << 4 | (colour[p] & 15u);
  for (int p = 3; p >= 0; --p) v = v << 4 | (alpha[p] & 15u);
  return v;
}

bool writeHighlight(ByteWriter& pci, const HighlightInfo& h) {
  const std::size_t base = kHliOffset;
  pci.setBe16(base + 0, h.hli_ss & 3u);
  pci.setBe32(base + 2, h.hli_s_ptm);
  pci.setBe32(base + 6, h.hli_e_ptm);
  pci.setBe32(base + 10, h.btn_se_e_ptm);
  // zero 2 | btngr_ns 2 | zero 1 | btngr1_dsp_ty 3 | zero 1 | btngr2_dsp_ty 3 | zero 1 | btngr3_dsp_ty 3
  pci.setBe16(base + 14, static_cast<uint32_t>((h.btngr_ns & 3) << 12 | (h.btngr1_dsp_ty & 7) << 8 |
                                              (h.btngr2_dsp_ty & 7) << 4 | (h.btngr3_dsp_ty & 7)));
  pci.set8(base + 16, h.btn_ofn);
  pci.set8(base + 17, h.btn_ns);
  pci.set8(base + 18, h.nsl_btn_ns);
  pci.set8(base + 19, 0);
  pci.set8(base + 20, h.fosl_btnn);
  pci.set8(base + 21, h.foac_btnn);
  for (int g = 0; g < 3; ++g) {
    for (int k = 0; k < 2; ++k)
      pci.setBe32(kBtnColitOffset + static_cast<std::size_t>(8 * g + 4 * k), h.btn_coli[g][k]);
  }
  for (int i = 0; i < kMaxButtons; ++i) {
    const ButtonInfo& b = h.btni[i];
    const std::size_t at = kBtniOffset + static_cast<std::size_t>(i) * kBtniSize;
    const uint32_t xs = (b.btn_coln & 3u) << 22 | (b.x_start & 0x3FFu) << 12 | (b.x_end & 0x3FFu);
    const uint32_t ys = (b.auto_action_mode & 3u) << 22 | (b.y_start & 0x3FFu) << 12 | (b.y_end & 0x3FFu);
    pci.set8(at + 0, xs >> 16);
    pci.setBe16(at + 1, xs & 0xFFFF);
    pci.set8(at + 3, ys >> 16);
    pci.setBe16(at + 4, ys & 0xFFFF);
    pci.set8(at + 6, b.up & 0x3Fu);
    pci.set8(at + 7, b.down & 0x3Fu);
    pci.set8(at + 8, b.left & 0x3Fu);
    pci.set8(at + 9, b.right & 0x3Fu);
    pci.setBytes(at + 10, b.cmd.bytes, 8);
  }
  return !pci.overflow();
}

}  // namespace smx
