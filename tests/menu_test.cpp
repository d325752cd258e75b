// Menu building blocks: navigation commands, the highlight subpicture, the
// PCI highlight information, page layout and pictures, and the menu VOBU as
// FFmpeg and libdvdread read it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "dvd/highlight.h"
#include "dvd/menu_vob.h"
#include "dvd/spu.h"
#include "dvd/vm_command.h"
#include "image/menu_page.h"
#include "image/text_render.h"
#include "job/menu_build.h"
#include "mpeg2/encoder.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// A field of a command as libdvdnav's decoder reads it: `count` bits ending
// at bit `start`, bit 63 being the first bit of byte 0.
uint32_t bits(const VmCommand& c, int start, int count) {
  // Commands are packed most significant byte first, so the eight bytes are folded into one 64-bit
  // number with byte 0 on top. Bits 63 to 56 are then byte 0, and bits 7 to 0 are byte 7, whatever
  // the byte order of the host.
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | c.bytes[i];
  // The field's lowest bit is start + 1 - count, which must not be negative, and count must stay
  // below 64 for the mask shift to be defined. For JumpTT 37, bits(c, 22, 7) shifts right by 16,
  // which brings byte 5 to the bottom, and masks with 0x7F, giving 37.
  return static_cast<uint32_t>((v >> (start + 1 - count)) & ((uint64_t{1} << count) - 1));
}

// A vector lets EXPECT_EQ compare all eight bytes by value and print them when they differ;
// comparing the raw arrays would compare addresses.
std::vector<uint8_t> bytesOf(const VmCommand& c) { return std::vector<uint8_t>(c.bytes, c.bytes + 8); }

// Compares whole commands, so a stray bit in a byte that should be zero fails here. The field test
// that follows looks at nothing but the bits it lists, so the two tests complement each other.
TEST(VmCommand, BytesOfCommandsThatPlayersAlreadyRun) {
  // The commands of the title chaining, which libdvdnav plays in the
  // conversion tests, as bytes.
  struct Case {
    const char* what;
    VmCommand command;
    std::vector<uint8_t> bytes;
  };
  // The operands can be found in the bytes. In the CallSS row byte 3 is the PGC, byte 4 the resume
  // cell, and the top two bits of byte 5 (0xC0) the value 3 that selects a VMGM PGC. In the last
  // row 0x84 is 0x80 | 4: the high bit marks a system register, the rest is its number.
  const Case cases[] = {
      {"JumpTT 1", vmJumpTT(1), {0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}},
      {"CallSS VMGM PGC 1, resume cell 1", vmCallSsVmgmPgc(1, 1), {0x30, 0x08, 0x00, 0x01, 0x01, 0xC0, 0x00, 0x00}},
      {"Exit", vmExit(), {0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"GPRM1 = 7", vmSetGprm(1, 7), {0x71, 0x00, 0x00, 0x01, 0x00, 0x07, 0x00, 0x00}},
      {"GPRM0 = SPRM4", vmSetGprmFromSprm(0, 4), {0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00}},
  };
  for (const Case& c : cases) EXPECT_EQ(bytesOf(c.command), c.bytes) << c.what;
}

// Reads each command back by bit position rather than by comparing bytes, so a failure names the
// field that is misplaced. Bits that a row does not list are not checked. Rows with a zero value,
// such as {51, 4, 0}, assert that no link or jump is attached to a set command.
TEST(VmCommand, FieldsWhereTheDecoderReadsThem) {
  // Same meaning as the arguments of bits(): the highest bit of the field and its width, then the
  // number expected there.
  struct Field {
    int start, count;
    uint32_t value;
  };
  struct Case {
    const char* what;
    VmCommand command;
    std::vector<Field> fields;
  };
  // group (63,3); jump flag (60,1); compare (54,3); link/jump op (51,4).
  const Case cases[] = {
      {"JumpTT 37", vmJumpTT(37), {{63, 3, 1}, {60, 1, 1}, {51, 4, 2}, {22, 7, 37}}},
      {"JumpVTS_PTT 1:12", vmJumpVtsPtt(1, 12), {{63, 3, 1}, {60, 1, 1}, {51, 4, 5}, {22, 7, 1}, {41, 10, 12}}},
      {"JumpVTS_PTT 1:99", vmJumpVtsPtt(1, 99), {{41, 10, 99}, {22, 7, 1}}},
      {"JumpSS VMGM title menu", vmJumpSsVmgmMenu(kMenuTitle), {{51, 4, 6}, {23, 2, 1}, {19, 4, 2}}},
      {"JumpSS VMGM PGC 300", vmJumpSsVmgmPgc(300), {{51, 4, 6}, {23, 2, 3}, {46, 15, 300}}},
      {"JumpSS VTSM 4/1 root", vmJumpSsVtsm(4, 1, kMenuRoot),
       {{51, 4, 6}, {23, 2, 2}, {31, 8, 4}, {39, 8, 1}, {19, 4, 3}}},
      {"CallSS VTSM root, cell 1", vmCallSsVtsm(kMenuRoot, 1), {{51, 4, 8}, {23, 2, 2}, {19, 4, 3}, {31, 8, 1}}},
      {"CallSS VMGM title menu, cell 2", vmCallSsVmgmMenu(kMenuTitle, 2), {{51, 4, 8}, {23, 2, 1}, {19, 4, 2}, {31, 8, 2}}},
      {"CallSS VMGM PGC 17, cell 1", vmCallSsVmgmPgc(17, 1), {{51, 4, 8}, {23, 2, 3}, {46, 15, 17}, {31, 8, 1}}},
      {"LinkPGCN 21", vmLinkPgcn(21), {{63, 3, 1}, {60, 1, 0}, {51, 4, 4}, {14, 15, 21}}},
      // Set: group 3, immediate (60), op mov (59,4), register (35,4), data (31,16).
      {"GPRM3 = 2", vmSetGprm(3, 2), {{63, 3, 3}, {60, 1, 1}, {59, 4, 1}, {35, 4, 3}, {31, 16, 2}, {51, 4, 0}}},
      {"GPRM3 = 0; LinkPGCN 9", vmSetGprmLinkPgcn(3, 0, 9),
       {{63, 3, 3}, {59, 4, 1}, {35, 4, 3}, {31, 16, 0}, {51, 4, 4}, {14, 15, 9}, {54, 3, 0}}},
      // System set: group 2, immediate, SetHL_BTN (59,4) = 6, button x 1024 (31,16).
      {"SetHL_BTN 5", vmSetHlBtn(5), {{63, 3, 2}, {60, 1, 1}, {59, 4, 6}, {31, 16, 5 * 1024}, {51, 4, 0}}},
      {"SetHL_BTN 1; LinkPGCN 3", vmSetHlBtnLinkPgcn(1, 3), {{59, 4, 6}, {31, 16, 1024}, {51, 4, 4}, {14, 15, 3}}},
      // Special: immediate compare (55), == (54,3) = 2, Goto (51,4) = 1,
      // register (39,8), value (31,16), line (7,8).
      {"if GPRM3 == 2 Goto 6", vmGotoIfGprmEquals(3, 2, 6),
       {{63, 3, 0}, {55, 1, 1}, {54, 3, 2}, {51, 4, 1}, {39, 8, 3}, {31, 16, 2}, {7, 8, 6}}},
      {"if SPRM8 <= 5120 Goto 4", vmGotoIfSprm(8, kCompareLe, 5120, 4),
       {{63, 3, 0}, {55, 1, 1}, {54, 3, 6}, {51, 4, 1}, {39, 8, 0x88}, {31, 16, 5120}, {7, 8, 4}}},
      // Set from a register: not immediate (60), the source in (23,8).
      {"GPRM6 %= 12", vmSetGprmOp(kSetMod, 6, 12), {{63, 3, 3}, {60, 1, 1}, {59, 4, 7}, {35, 4, 6}, {31, 16, 12}}},
      {"GPRM4 = GPRM5", vmSetGprmFromGprm(4, 5), {{63, 3, 3}, {60, 1, 0}, {59, 4, 1}, {35, 4, 4}, {23, 8, 5}}},
      {"SetHL_BTN GPRM6", vmSetHlBtnFromGprm(6), {{63, 3, 2}, {60, 1, 0}, {59, 4, 6}, {23, 8, 6}, {51, 4, 0}}},
      // Link with an immediate compare: register (39,8), value (31,16).
      {"if GPRM4 == 2 LinkPGCN 3", vmLinkPgcnIfGprmEquals(4, 2, 3),
       {{63, 3, 1}, {60, 1, 0}, {55, 1, 1}, {54, 3, 2}, {51, 4, 4}, {39, 8, 4}, {31, 16, 2}, {14, 15, 3}}},
  };
  for (const Case& c : cases) {
    // The message carries start/count, since one command has several fields and the value alone
    // would not tell which one failed.
    for (const Field& f : c.fields) {
      EXPECT_EQ(bits(c.command, f.start, f.count), f.value) << c.what << ": bits " << f.start << "/" << f.count;
    }
  }
}

// Decodes one SPU with FFmpeg's dvd_subtitle decoder.
struct DecodedSpu {
  // Stays false when the decoder is missing, cannot be opened, or does not deliver exactly one
  // rectangle. The other members are meaningful only when it is true, so tests assert it first.
  bool ok = false;
  int x = 0, y = 0, w = 0, h = 0;
  // Packed row after row with no padding, w entries per row, so pixel (column, row) is at row * w
  // + column, counted from the picture's own corner and not from the frame's.
  std::vector<uint8_t> values;  // the bitmap's palette indices
  uint32_t palette[4] = {};
  bool forced = false;
};
// Takes a complete SPU and leaves the caller's bytes untouched. Each early return happens before
// the packet exists, so only the codec context has to be released there.
DecodedSpu decodeSpu(const std::vector<uint8_t>& spu) {
  DecodedSpu out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (avcodec_open2(ctx, codec, nullptr) != 0) {
    avcodec_free_context(&ctx);
    return out;
  }
  AVPacket* pkt = av_packet_alloc();
  // FFmpeg may read past the end of a packet, so the input needs AV_INPUT_BUFFER_PADDING_SIZE zero
  // bytes behind it. The copy provides them without changing the caller's vector.
  std::vector<uint8_t> data(spu);
  data.resize(spu.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  // The packet borrows the vector's memory and holds no reference-counted buffer, so
  // av_packet_free does not release it. The vector must outlive the decode call and must not be
  // resized after this point.
  pkt->data = data.data();
  // The size is that of the SPU alone; counting the padding would hand the decoder bytes that are
  // not part of the subpicture.
  pkt->size = static_cast<int>(spu.size());
  AVSubtitle sub{};
  int got = 0;
  // A return value of zero or more does not mean a subtitle came out: got tells that. One SPU
  // describes one bitmap, so any other number of rectangles leaves ok false.
  if (avcodec_decode_subtitle2(ctx, &sub, &got, pkt) >= 0 && got && sub.num_rects == 1) {
    const AVSubtitleRect* r = sub.rects[0];
    out.ok = true;
    out.x = r->x;
    out.y = r->y;
    out.w = r->w;
    out.h = r->h;
    out.forced = (r->flags & AV_SUBTITLE_FLAG_FORCED) != 0;
    // Rows are copied pixel by pixel because linesize can be larger than the width; a single block
    // copy would then pull padding into the values.
    for (int yy = 0; yy < r->h; ++yy) {
      for (int xx = 0; xx < r->w; ++xx) out.values.push_back(r->data[0][yy * r->linesize[0] + xx]);
    }
    std::memcpy(out.palette, r->data[1], 4 * sizeof(uint32_t));
  }
  // Runs on failure too: sub was zero-initialised, so there is nothing to free if no rectangle was
  // produced.
  avsubtitle_free(&sub);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return out;
}

// Round trip through encodeSpu and FFmpeg: the position, the size and the forced flag must come
// back exactly, and the pixels up to a renaming of the four values.
TEST(Spu, FfmpegDecodesEveryPixelBack) {
  // Odd sizes, all four values, runs of every code length: 1-3, 4-15, 16-63,
  // 64-255, longer than 255, and runs to the end of a line.
  struct Case {
    const char* what;
    int width, height;
  };
  const Case cases[] = {{"small odd picture", 37, 23}, {"full frame", 720, 480}, {"two lines", 300, 2}};
  for (const Case& c : cases) {
    SpuBitmap b = makeSpuBitmap(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // Bands whose width grows with the row; a letter-F-like corner.
        const int band = 1 + (y * 7) % 300;
        // For example, in row 3 the band is 22 pixels wide, so x = 50 lies in band 2 and gets (2 +
        // 3) % 4 = 1. Adding y shifts the sequence from row to row, so neighbouring rows do not
        // start with the same value.
        uint8_t v = static_cast<uint8_t>((x / band + y) % 4);
        if (y % 5 == 4) v = 2;  // a whole line of one value
        b.set(x, y, v);
      }
    }
    SpuDisplay d;
    d.x = 10;
    d.y = 6;
    // Four different colours at the highest four-bit contrast, so none of the pixel values is
    // transparent and the decoder has a reason to keep all four apart.
    for (int k = 0; k < 4; ++k) {
      d.colour[k] = static_cast<uint8_t>(k + 4);
      d.alpha[k] = 15;
    }
    // A 720-pixel picture fills the frame width, so an offset of 10 would push it over the right
    // edge; it has to start at the corner.
    if (c.width == 720) d.x = d.y = 0;
    std::vector<uint8_t> spu;
    ASSERT_EQ(encodeSpu(b, d, spu), kSpuDone) << c.what;
    const DecodedSpu got = decodeSpu(spu);
    ASSERT_TRUE(got.ok) << c.what;
    EXPECT_TRUE(got.forced) << c.what;
    EXPECT_EQ(got.x, d.x) << c.what;
    EXPECT_EQ(got.y, d.y) << c.what;
    ASSERT_EQ(got.w, c.width) << c.what;
    ASSERT_EQ(got.h, c.height) << c.what;
    // FFmpeg maps each pixel value to a palette index of its own; the same
    // value must always give the same index, different values different ones.
    int mismatches = 0;
    // Index the decoder uses for each of our values, -1 until that value is first met.
    int map[4] = {-1, -1, -1, -1};
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const int v = b.at(x, y);
        const int idx = got.values[static_cast<std::size_t>(y) * c.width + x];
        // The first pixel of a value fixes its index and later ones are compared with it. Counting
        // the mismatches gives one failure per picture instead of one for each wrong pixel.
        if (map[v] < 0) map[v] = idx;
        if (map[v] != idx) ++mismatches;
      }
    }
    EXPECT_EQ(mismatches, 0) << c.what;
    // If two values had been given the same index, the set would collapse to fewer than four
    // members. The mismatch count alone would not notice that.
    std::set<int> distinct(map, map + 4);
    EXPECT_EQ(distinct.size(), 4u) << c.what;
  }
}

TEST(Spu, RefusesWhatNoDecoderTakes) {
  // Recognisable content that the refused calls below share, so the single comparison at the end
  // covers all of them.
  std::vector<uint8_t> out{1, 2, 3};
  SpuDisplay d;
  EXPECT_EQ(encodeSpu(makeSpuBitmap(0, 10), d, out), kSpuRefused);
  EXPECT_EQ(encodeSpu(makeSpuBitmap(721, 10), d, out), kSpuRefused);
  // Noise at full size cannot fit 53,220 bytes.
  SpuBitmap noise = makeSpuBitmap(720, 480);
  for (std::size_t i = 0; i < noise.pixels.size(); ++i) noise.pixels[i] = static_cast<uint8_t>((i * 2654435761u) >> 30);
  EXPECT_EQ(encodeSpu(noise, d, out), kSpuRefused);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3})) << "a refused SPU leaves the output alone";
}

// Writes a highlight into the PCI area of an empty NAV sector and lets libdvdread unpack it. The
// numbers differ from field to field where possible, so two swapped fields show up as wrong
// values.
TEST(Highlight, LibdvdreadReadsEveryField) {
  std::vector<uint8_t> nav(kSectorSize, 0);
  HighlightInfo h;
  h.hli_s_ptm = 6006;
  h.hli_e_ptm = 51051;
  h.btn_se_e_ptm = 51050;
  h.btngr_ns = 1;
  h.btngr1_dsp_ty = 1;
  h.btn_ns = 3;
  h.nsl_btn_ns = 3;
  h.fosl_btnn = 2;
  // Indexed by pixel value. In the packed word the colours come first, from value 3 down to 0,
  // then the contrasts in the same order: colours 3, 2, 1, 0 and contrasts 9, 7, 15, 0 give 0x3210
  // and 0x97F0.
  const uint8_t c[4] = {0, 1, 2, 3}, a[4] = {0, 15, 7, 9};
  h.btn_coli[0][0] = buttonColours(c, a);
  // The last entry of the table, written as a raw word, shows that both indices of the colour
  // table are laid out as libdvdread expects.
  h.btn_coli[2][1] = 0x12345678;
  struct B {
    uint16_t x0, x1, y0, y1;
    uint8_t up, down, left, right;
    VmCommand cmd;
  };
  // Ordinary coordinates first, then edge values: 719 and 479 are the last pixels of the frame,
  // 1023 fills a ten-bit coordinate. The neighbours 33 to 36 exceed the three buttons in use on
  // purpose of range: they are written as given and need six bits.
  const B bs[3] = {{54, 245, 50, 181, 3, 2, 1, 2, vmJumpTT(1)},
                   {719, 719, 0, 479, 1, 3, 1, 3, vmJumpVtsPtt(1, 3)},
                   {0, 1023, 1023, 1023, 36, 35, 34, 33, vmLinkPgcn(2)}};
  for (int i = 0; i < 3; ++i) {
    ButtonInfo& b = h.btni[i];
    b.btn_coln = static_cast<uint8_t>(i + 1);
    b.x_start = bs[i].x0;
    b.x_end = bs[i].x1;
    b.y_start = bs[i].y0;
    b.y_end = bs[i].y1;
    b.up = bs[i].up;
    b.down = bs[i].down;
    b.left = bs[i].left;
    b.right = bs[i].right;
    b.cmd = bs[i].cmd;
  }
  ByteWriter w(nav.data() + kNavPciStart, kPciSize);
  ASSERT_TRUE(writeHighlight(w, h));
  // Starts at the same place with the same highlight as the complete write before it, so the
  // fields read below are still the ones expected even if part of it is written before it gives
  // up.
  ByteWriter small(nav.data() + kNavPciStart, 500);
  EXPECT_FALSE(writeHighlight(small, h)) << "a PCI region too small is reported";

  pci_t pci;
  // navRead_PCI turns the big-endian, bit-packed bytes into host-order structure members, so the
  // checks below compare plain numbers.
  navRead_PCI(&pci, nav.data() + kNavPciStart);
  EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
  EXPECT_EQ(pci.hli.hl_gi.hli_s_ptm, 6006u);
  EXPECT_EQ(pci.hli.hl_gi.hli_e_ptm, 51051u);
  EXPECT_EQ(pci.hli.hl_gi.btn_se_e_ptm, 51050u);
  EXPECT_EQ(pci.hli.hl_gi.btngr_ns, 1);
  EXPECT_EQ(pci.hli.hl_gi.btngr1_dsp_ty, 1);
  EXPECT_EQ(pci.hli.hl_gi.btn_ns, 3);
  EXPECT_EQ(pci.hli.hl_gi.nsl_btn_ns, 3);
  EXPECT_EQ(pci.hli.hl_gi.fosl_btnn, 2);
  EXPECT_EQ(pci.hli.hl_gi.foac_btnn, 0);
  EXPECT_EQ(pci.hli.btn_colit.btn_coli[0][0], 0x321097F0u) << "colour and contrast of values 3, 2, 1, 0";
  EXPECT_EQ(pci.hli.btn_colit.btn_coli[2][1], 0x12345678u);
  for (int i = 0; i < 3; ++i) {
    const btni_t& b = pci.hli.btnit[i];
    EXPECT_EQ(b.btn_coln, i + 1) << i;
    EXPECT_EQ(b.x_start, bs[i].x0) << i;
    EXPECT_EQ(b.x_end, bs[i].x1) << i;
    EXPECT_EQ(b.y_start, bs[i].y0) << i;
    EXPECT_EQ(b.y_end, bs[i].y1) << i;
    EXPECT_EQ(b.auto_action_mode, 0) << i;
    EXPECT_EQ(b.up, bs[i].up) << i;
    EXPECT_EQ(b.down, bs[i].down) << i;
    EXPECT_EQ(b.left, bs[i].left) << i;
    EXPECT_EQ(b.right, bs[i].right) << i;
    EXPECT_EQ(std::memcmp(b.cmd.bytes, bs[i].cmd.bytes, 8), 0) << i;
  }
  EXPECT_EQ(pci.hli.btnit[3].btn_coln, 0) << "buttons beyond btn_ns stay empty";
}

// Returns the button's number as a DVD counts them, from 1, so 0 is free to mean that the page has
// no such button. A negative item matches whatever item the button has; the first match wins.
// Subtract 1 before indexing l.buttons with the result.
int buttonOf(const MenuPageLayout& l, MenuAction a, int item = -1) {
  for (std::size_t i = 0; i < l.buttons.size(); ++i) {
    if (l.buttons[i].action == a && (item < 0 || l.buttons[i].item == item)) return static_cast<int>(i) + 1;
  }
  return 0;
}

TEST(MenuLayout, PagesButtonsAndArrowKeys) {
  // Six titles or twelve chapters fit on a page and a started page counts in full: 20 titles need
  // 4 pages, 99 chapters need 9 because eight pages hold only 96.
  EXPECT_EQ(menuPageCount(MenuKind::Title, 6), 1);
  EXPECT_EQ(menuPageCount(MenuKind::Title, 7), 2);
  EXPECT_EQ(menuPageCount(MenuKind::Title, 20), 4);
  EXPECT_EQ(menuPageCount(MenuKind::Chapter, 12), 1);
  EXPECT_EQ(menuPageCount(MenuKind::Chapter, 99), 9);

  // 20 titles, page 1 (the second): titles 6..11, their chapters buttons,
  // ◀, play all, ▶.
  const MenuPageLayout p = layoutMenuPage(MenuKind::Title, 20, 1, false);
  // Six title buttons (1 to 6), six chapters buttons (7 to 12) and three on the bar (13 to 15).
  // Numbers follow this order and not the position on the screen, which matters for the arrow keys
  // below.
  ASSERT_EQ(p.buttons.size(), 15u);
  const int prev = buttonOf(p, MenuAction::PreviousPage), all = buttonOf(p, MenuAction::PlayAll),
            next = buttonOf(p, MenuAction::NextPage);
  EXPECT_EQ(prev, 13);
  EXPECT_EQ(all, 14);
  EXPECT_EQ(next, 15);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(buttonOf(p, MenuAction::ChapterMenu, 6 + k), 7 + k) << "title " << 6 + k;
  struct Key {
    int from;
    char key;
    int to;
  };
  // On the screen the rows from top to bottom are 1 2 3, 7 8 9, 4 5 6, 10 11 12 and 13 14 15. Left
  // and right stay within a row and wrap; up and down keep the column, so 4 goes down to 10 and 10
  // to the bar.
  const Key keys[] = {
      {1, 'r', 2}, {2, 'r', 3}, {3, 'r', 1},  // the row wraps
      {7, 'r', 8}, {9, 'r', 7}, {1, 'l', 3},
      {1, 'd', 7}, {7, 'u', 1}, {7, 'd', 4}, {4, 'u', 7},  // a title, its chapters button, the title below
      {4, 'd', 10}, {10, 'd', prev}, {11, 'd', all}, {12, 'd', next},
      {all, 'r', next}, {next, 'r', prev}, {prev, 'l', next}, {all, 'u', 11}, {next, 'u', 12},
      {1, 'u', prev},  // up from the top row wraps to the bar
  };
  for (const Key& k : keys) {
    const MenuButton& b = p.buttons[static_cast<std::size_t>(k.from - 1)];
    const int to = k.key == 'u' ? b.up : k.key == 'd' ? b.down : k.key == 'l' ? b.left : b.right;
    EXPECT_EQ(to, k.to) << "button " << k.from << " key " << k.key;
  }
  // Every neighbour is a button of the page, never the button itself.
  for (std::size_t i = 0; i < p.buttons.size(); ++i) {
    // A neighbour of 0 would name no button. The table above samples single keys; this loop covers
    // all four directions of each button on the page.
    for (int n : {p.buttons[i].up, p.buttons[i].down, p.buttons[i].left, p.buttons[i].right}) {
      EXPECT_GE(n, 1);
      EXPECT_LE(n, static_cast<int>(p.buttons.size()));
      EXPECT_NE(n, static_cast<int>(i) + 1);
    }
  }

  // hasMiddle stands for the button between the arrows: play all on a title page, the way back to
  // the title menu on a chapter page.
  struct PageCase {
    const char* what;
    MenuKind kind;
    int items, page;
    bool titleMenu;
    int itemButtons;
    bool hasPrev, hasMiddle, hasNext;
  };
  // Item counts are what is left for the page: 20 titles leave 2 for page 3 (items 18 and 19), and
  // 13 chapters leave 1 for page 1 (item 12). A chapter menu with one page and no title menu has
  // no bar button at all.
  const PageCase pages[] = {
      {"first of four title pages", MenuKind::Title, 20, 0, false, 6, false, true, true},
      {"last title page", MenuKind::Title, 20, 3, false, 2, true, true, false},
      {"one chapter page, no title menu", MenuKind::Chapter, 3, 0, false, 3, false, false, false},
      {"chapter page with a title menu", MenuKind::Chapter, 13, 1, true, 1, true, true, false},
      {"full chapter page", MenuKind::Chapter, 30, 1, true, 12, true, true, true},
  };
  for (const PageCase& c : pages) {
    const MenuPageLayout l = layoutMenuPage(c.kind, c.items, c.page, c.titleMenu);
    int items = 0, chapterMenus = 0;
    for (const MenuButton& b : l.buttons) {
      if (b.action == MenuAction::PlayItem) {
        // Items count through all pages and must appear in ascending order. On chapter page 1 of
        // 30 the first is 1 * 12 + 0 = 12 and the last 23.
        EXPECT_EQ(b.item, c.page * (c.kind == MenuKind::Title ? 6 : 12) + items) << c.what;
        ++items;
      }
      if (b.action == MenuAction::ChapterMenu) {
        EXPECT_EQ(b.item, c.page * 6 + chapterMenus) << c.what;
        ++chapterMenus;
      }
    }
    EXPECT_EQ(items, c.itemButtons) << c.what;
    EXPECT_EQ(chapterMenus, c.kind == MenuKind::Title ? c.itemButtons : 0) << c.what << ": a chapters button per title";
    EXPECT_EQ(buttonOf(l, MenuAction::PreviousPage) != 0, c.hasPrev) << c.what;
    EXPECT_EQ(buttonOf(l, c.kind == MenuKind::Title ? MenuAction::PlayAll : MenuAction::TitleMenu) != 0, c.hasMiddle)
        << c.what;
    EXPECT_EQ(buttonOf(l, MenuAction::NextPage) != 0, c.hasNext) << c.what;
    // Buttons stay inside the frame and never overlap.
    for (std::size_t i = 0; i < l.buttons.size(); ++i) {
      const MenuRect& a = l.buttons[i].rect;
      EXPECT_GE(a.x0, 0);
      EXPECT_LT(a.x1, kFrameWidth);
      EXPECT_GE(a.y0, 0);
      EXPECT_LT(a.y1, kFrameHeight);
      // Starting at i + 1 compares each pair once and never a button with itself. Both corners of
      // a rectangle belong to it, so two are apart only if one ends strictly before the other
      // begins.
      for (std::size_t j = i + 1; j < l.buttons.size(); ++j) {
        const MenuRect& b = l.buttons[j].rect;
        EXPECT_TRUE(a.x1 < b.x0 || b.x1 < a.x0 || a.y1 < b.y0 || b.y1 < a.y0) << c.what << ": " << i << " " << j;
      }
    }
  }
}

// Checks the language choice against a table of environments, then the title labels derived from
// the job's folders. The environment belongs to the whole test process, so it is put back before
// the second half.
TEST(MenuTexts, LanguageFollowsTheLocaleAndLabelsTheFolders) {
  struct Locale {
    const char* lcAll;
    const char* lang;
    bool japanese;
  };
  // With nothing set, or with the neutral locales C and POSIX, the answer is Japanese; a locale
  // that names another language turns it off.
  const Locale locales[] = {
      {nullptr, nullptr, true},           {nullptr, "ja_JP.UTF-8", true}, {nullptr, "C", true},
      {nullptr, "C.UTF-8", true},         {nullptr, "POSIX", true},       {nullptr, "en_US.UTF-8", false},
      {"en_GB.UTF-8", "ja_JP.UTF-8", false},  // LC_ALL wins
      {"ja_JP.UTF-8", "de_DE.UTF-8", true},   {"", "fr_FR.UTF-8", false},  // an empty LC_ALL counts as unset
  };
  const char* savedAll = std::getenv("LC_ALL");
  const char* savedMessages = std::getenv("LC_MESSAGES");
  const char* savedLang = std::getenv("LANG");
  const char* savedList = std::getenv("LANGUAGE");
  // Copied before the first change, since setenv and unsetenv may invalidate the strings getenv
  // returned. The saved pointers are used afterwards only to tell a variable that was set from one
  // that was not.
  const std::string keepAll = savedAll ? savedAll : "", keepMessages = savedMessages ? savedMessages : "",
                    keepLang = savedLang ? savedLang : "", keepList = savedList ? savedList : "";
  // Cleared so that a value from the developer's own session cannot influence the rows, which set
  // LC_ALL and LANG alone.
  unsetenv("LC_MESSAGES");
  unsetenv("LANGUAGE");
  for (const Locale& l : locales) {
    if (l.lcAll) setenv("LC_ALL", l.lcAll, 1); else unsetenv("LC_ALL");
    if (l.lang) setenv("LANG", l.lang, 1); else unsetenv("LANG");
    EXPECT_EQ(japaneseMessages(), l.japanese) << (l.lcAll ? l.lcAll : "-") << " / " << (l.lang ? l.lang : "-");
  }
  if (savedAll) setenv("LC_ALL", keepAll.c_str(), 1); else unsetenv("LC_ALL");
  // No unset branch is needed here or for LANGUAGE: both were removed before the loop, and the
  // loop does not set them.
  if (savedMessages) setenv("LC_MESSAGES", keepMessages.c_str(), 1);
  if (savedLang) setenv("LANG", keepLang.c_str(), 1); else unsetenv("LANG");
  if (savedList) setenv("LANGUAGE", keepList.c_str(), 1);

  MenuJob job;
  // Titles take their pictures consecutively from the list: title 0 has the first two, title 1 the
  // third, title 2 the fourth. The label lookup depends on these sizes to find a title's first
  // picture.
  job.plan.titleCount = 3;
  job.plan.titleSizes[0] = 2;
  job.plan.titleSizes[1] = 1;
  job.plan.titleSizes[2] = 1;
  job.pictures = {"/in/春の旅行/1.jpg", "/in/春の旅行/2.jpg", "/in/Family/a.bmp", "/in/x.bmp"};
  job.settings.subFolders = 1;
  job.settings.titlePerSubFolder = 1;
  EXPECT_EQ(titleLabel(job, 0), "春の旅行");
  EXPECT_EQ(titleLabel(job, 1), "Family") << "the folder of the title's first picture";
  EXPECT_EQ(titleLabel(job, 2), "in") << "the input folder's own pictures";
  // Without a title per subfolder the folder name says nothing about the title, so the label is a
  // number, counted from 1: index 1 becomes 2.
  job.settings.titlePerSubFolder = 0;
  EXPECT_EQ(titleLabel(job, 1), "タイトル 2");
  job.japanese = false;
  EXPECT_EQ(titleLabel(job, 2), "Title 3");
  EXPECT_EQ(menuTexts(false).playAll, "Play all");
  EXPECT_EQ(menuTexts(true).playAll, "全て再生");
}

// The pixel at (x, y) from the top of a bottom-up picture: B, G, R.
const uint8_t* pixel(const SourceImage& img, int x, int y) {
  // The last row comes first in memory. With 480 rows of 2160 bytes, y = 0 starts at 479 * 2160 =
  // 1034640 and y = 479 at 0.
  return img.picture.get() + static_cast<std::size_t>(img.height - 1 - y) * img.stride + 3 * x;
}

// Counts near-white pixels in a rectangle whose right and bottom edges are included. All three
// channels must be bright, so saturated red or blue from a thumbnail is not taken for text.
int brightPixels(const SourceImage& img, const MenuRect& r) {
  int n = 0;
  for (int y = r.y0; y <= r.y1; ++y) {
    for (int x = r.x0; x <= r.x1; ++x) {
      const uint8_t* p = pixel(img, x, y);
      if (p[0] > 150 && p[1] > 150 && p[2] > 150) ++n;
    }
  }
  return n;
}

// Draws a page in layers, background, thumbnails, then labels, and samples pixels from each. Font
// shapes differ between systems, so text is checked by a minimum number of bright pixels and not
// by exact images.
TEST(MenuPicture, ThumbnailsLabelsAndBar) {
  TextRenderer text;
  ASSERT_EQ(openTextRenderer(text), 0) << "no font found through fontconfig";
  // A red picture with a blue top-left quarter: a swap of channels or a flip
  // shows in the thumbnail.
  SourceImage frame;
  frame.width = 720;
  frame.height = 480;
  frame.stride = 2160;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 720; ++x) {
      uint8_t* p = frame.picture.get() + static_cast<std::size_t>(479 - y) * 2160 + 3 * x;
      const bool blue = x < 360 && y < 240;
      p[0] = blue ? 220 : 20;
      p[1] = 20;
      p[2] = blue ? 20 : 220;
    }
  }
  SourceImage page;
  drawMenuBackground(page);
  const MenuPageLayout l = layoutMenuPage(MenuKind::Title, 8, 0, false);
  std::vector<uint8_t> scratch(static_cast<std::size_t>(stride24(720)) * 480);
  for (const MenuButton& b : l.buttons) {
    if (b.action == MenuAction::PlayItem) drawMenuThumbnail(page, b.thumb, frame.picture.get(), 720, 480, scratch.data());
  }
  // Eight titles put six on the first page, so there is one label for each. They cover Japanese,
  // Latin, a name too long for its button, and an empty one.
  const std::vector<std::string> labels = {"写真", "Title 2", "とても長いフォルダの名前がここに入ります、とても長い", "", "x", "y"};
  drawMenuLabels(page, text, l, labels, menuTexts(true), false);

  // Background: dark, a little lighter at the top.
  const uint8_t* top = pixel(page, 5, 2);
  const uint8_t* bottom = pixel(page, 5, 477);
  EXPECT_LT(top[2], 60);
  // The blue channel must fall from top to bottom, which shows that the gradient is not upside
  // down.
  EXPECT_LT(bottom[0], top[0]);
  // The first thumbnail: blue at its top-left, red at its bottom-right.
  const MenuRect& t = l.buttons[0].thumb;
  // Sampling ten pixels inside the corners keeps clear of the edges. A vertical flip would bring
  // red to the top left, and exchanged channels would swap the two colours, so either fails.
  const uint8_t* tl = pixel(page, t.x0 + 10, t.y0 + 10);
  const uint8_t* br = pixel(page, t.x1 - 10, t.y1 - 10);
  EXPECT_GT(tl[0], 180);
  EXPECT_LT(tl[2], 60);
  EXPECT_GT(br[2], 180);
  EXPECT_LT(br[0], 60);
  // Labels: the Japanese one draws glyphs, the empty one nothing.
  auto labelBox = [&](int k) {
    const MenuRect& r = l.buttons[static_cast<std::size_t>(k)].rect;
    // The strip below the button where its label goes: from one to 28 pixels under the rectangle,
    // and four pixels wider on each side.
    return MenuRect{r.x0 - 4, r.y1 + 1, r.x1 + 4, r.y1 + 28};
  };
  EXPECT_GT(brightPixels(page, labelBox(0)), 30) << "写真 renders with " << text.fontPath;
  EXPECT_GT(brightPixels(page, labelBox(2)), 100);
  EXPECT_EQ(brightPixels(page, labelBox(3)), 0);
  // The play-all button has its text; ▶ its triangle.
  const int all = buttonOf(l, MenuAction::PlayAll), next = buttonOf(l, MenuAction::NextPage);
  // Button numbers start at 1, hence the - 1. Page 0 of two has both a play-all and a next button,
  // so neither lookup gives 0, which would index out of range.
  EXPECT_GT(brightPixels(page, l.buttons[static_cast<std::size_t>(all - 1)].rect), 50);
  EXPECT_GT(brightPixels(page, l.buttons[static_cast<std::size_t>(next - 1)].rect), 50);
  closeTextRenderer(text);
}

TEST(MenuPicture, LongLabelsAreCutAtCharacters) {
  TextRenderer text;
  ASSERT_EQ(openTextRenderer(text), 0);
  const std::string name = "とても長いフォルダの名前がここに入ります";
  const std::string cut = fitText(text, name, 20, 150);
  EXPECT_LE(textWidth(text, cut, 20), 150);
  // Must hold before the substr calls below: with fewer than three bytes, size() - 3 would wrap
  // round to a huge offset. Three is the length of the ellipsis U+2026 in UTF-8.
  ASSERT_GE(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
  EXPECT_EQ(name.compare(0, cut.size() - 3, cut, 0, cut.size() - 3), 0) << "a prefix of whole characters";
  EXPECT_EQ(fitText(text, "short", 20, 150), "short");
  // Malformed UTF-8 is drawn as replacement characters, never read past the end.
  std::size_t i = 0;
  // The lead byte of a three-byte character with one continuation byte, then the end of the
  // string. Only the lead byte is consumed, so a caller that loops still moves forward and resumes
  // at the next byte.
  const std::string bad = "\xE3\x81";
  EXPECT_EQ(nextCodePoint(bad, i), 0xFFFDu);
  EXPECT_EQ(i, 1u);
  i = 0;
  // The payload bits are 0101, 000110 and 011001, which join to 0x5199.
  EXPECT_EQ(nextCodePoint("\xE5\x86\x99", i), 0x5199u);
  EXPECT_EQ(i, 3u);
  closeTextRenderer(text);
}

// The first packet of the stream with MPEG id `id` in a VOB file, as
// FFmpeg's demuxer gives it.
std::vector<uint8_t> firstPacketOf(const std::string& path, int id) {
  std::vector<uint8_t> out;
  AVFormatContext* fmt = nullptr;
  // Naming the format skips probing, so a short test file is not mistaken for something else. A
  // file that cannot be opened gives an empty result, the same as a missing stream, and callers
  // check for that.
  if (avformat_open_input(&fmt, path.c_str(), av_find_input_format("mpeg"), nullptr) != 0) return out;
  avformat_find_stream_info(fmt, nullptr);
  AVPacket* p = av_packet_alloc();
  // Stops at the first packet with data, at the end of the file, or on a read error. Each packet
  // is unreferenced before the next read, whichever stream it belongs to.
  while (out.empty() && av_read_frame(fmt, p) == 0) {
    if (fmt->streams[p->stream_index]->id == id) out.assign(p->data, p->data + p->size);
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fmt);
  return out;
}

// A 16:9 page: the letterbox subpicture (stream 0x21) outlines each button
// where a 4:3 TV shows it, three quarters down from the top bar.
TEST(MenuVob, WidePagesHaveALetterboxHighlight) {
  const FrameStore frame = test::frameOf(test::makeNaturalPicture(720, 480));
  EncoderState enc;
  initEncoder(enc);
  startStill(enc, 2);
  EsBuffer es;
  EncodeParams params;
  // Code 3 is 16:9 in an MPEG-2 sequence header. The same number goes to muxMenuPage below, so
  // that the video and the highlight data describe the same shape.
  params.aspectCode = 3;
  ASSERT_EQ(encodeGop(es, enc, frame, params), kGopDone);
  const MenuPageLayout l = layoutMenuPage(MenuKind::Title, 4, 0, false);
  // One command per button; they are all alike because this test looks at the subpicture and not
  // at navigation.
  const std::vector<VmCommand> commands(l.buttons.size(), vmJumpTT(1));
  MuxState mux;
  PackBuffer pack;
  ASSERT_EQ(muxMenuPage(es, l, commands, 3, mux, pack), kMenuPageDone);
  test::TempDir dir;
  const std::string path = dir / "VIDEO_TS.VOB";
  test::writeFile(path, std::vector<uint8_t>(pack.bytes.get(), pack.bytes.get() + pack.fill));
  std::vector<uint8_t> spu = firstPacketOf(path, 0x21);
  ASSERT_GT(spu.size(), 12u) << "no letterbox subpicture";
  // Bytes 2 and 3 of an SPU hold, high byte first, the offset of its control sequence, which
  // follows the pixel data.
  const std::size_t control = static_cast<std::size_t>(spu[2] << 8 | spu[3]);
  // From the control offset, four bytes give the delay and the next sequence, +4 is the start
  // command, +5 to +7 the colours, +8 the contrast command. Byte +9 has the contrast of values 3
  // and 2, +10 that of 1 and 0, so 0xF0 makes value 1 opaque and leaves value 0 transparent.
  spu[control + 10] = 0xF0;  // make value 1 visible for the test
  const DecodedSpu d = decodeSpu(spu);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.w, 720);
  auto at = [&](int x, int y) {
    // The values begin at the subpicture's own corner, so its display position is subtracted to
    // accept frame coordinates. There is no range check: callers must stay inside the picture.
    return d.values[static_cast<std::size_t>(y - d.y) * static_cast<std::size_t>(d.w) + static_cast<std::size_t>(x - d.x)];
  };
  // The frame's corner lies outside the buttons, so its index stands for the empty background.
  const uint8_t none = at(0, 0);
  for (const MenuButton& b : l.buttons) {
    // Letterboxing shrinks the picture vertically only, so the horizontal centre stays where it is
    // in the wide layout.
    const int x = (b.rect.x0 + b.rect.x1) / 2;
    EXPECT_NE(at(x, 60 + b.rect.y0 * 3 / 4), none) << "top edge of the letterboxed button";
    EXPECT_NE(at(x, 60 + b.rect.y1 * 3 / 4), none) << "bottom edge";
  }
  EXPECT_EQ(at((l.buttons[0].rect.x0 + l.buttons[0].rect.x1) / 2, l.buttons[0].rect.y1 - 1), none)
      << "nothing where the wide picture's button ends";
}

// A menu page VOBU, written to a file and read back by FFmpeg.
TEST(MenuVob, FfmpegReadsVideoAndSubpicture) {
  const FrameStore frame = test::frameOf(test::makeNaturalPicture(720, 480));
  EncoderState enc;
  initEncoder(enc);
  startStill(enc, 2);
  EsBuffer es;
  ASSERT_EQ(encodeGop(es, enc, frame, EncodeParams{}), kGopDone);
  const MenuPageLayout l = layoutMenuPage(MenuKind::Title, 4, 0, false);
  std::vector<VmCommand> commands;
  // Each button gets a different title, so a command stored with the wrong button is noticed when
  // the third one is compared below.
  for (std::size_t i = 0; i < l.buttons.size(); ++i) commands.push_back(vmJumpTT(static_cast<int>(i) + 1));
  MuxState mux;
  mux.vobId = 1;
  mux.cellId = 1;
  PackBuffer pack;
  ASSERT_EQ(muxMenuPage(es, l, commands, 2, mux, pack), kMenuPageDone);
  mux.vobId = 2;
  // The sector count after the first page is also where the second begins. Muxing twice into the
  // same state and buffer makes the second VOBU start at a sector other than 0, so addresses that
  // ignore the start show up.
  const int32_t firstPacks = mux.titleSector;
  ASSERT_EQ(muxMenuPage(es, l, commands, 2, mux, pack), kMenuPageDone);
  ASSERT_EQ(pack.fill, mux.titleSector * kSectorSize);

  // The second VOBU's NAV pack: its PCI has the buttons, its DSI its end.
  const uint8_t* nav = pack.bytes.get() + static_cast<std::size_t>(firstPacks) * kSectorSize;
  pci_t pci;
  // The cast is there because libdvdread's parameter is not const.
  navRead_PCI(&pci, const_cast<uint8_t*>(nav) + kNavPciStart);
  EXPECT_EQ(pci.pci_gi.nv_pck_lbn, static_cast<uint32_t>(firstPacks));
  EXPECT_EQ(pci.hli.hl_gi.hli_ss, 1);
  EXPECT_EQ(pci.hli.hl_gi.btn_ns, l.buttons.size());
  EXPECT_EQ(pci.hli.hl_gi.hli_s_ptm, pci.pci_gi.vobu_s_ptm);
  EXPECT_EQ(pci.hli.hl_gi.hli_e_ptm, 0xFFFFFFFFu) << "the highlight of an endless still never ends";
  EXPECT_EQ(pci.hli.hl_gi.btngr1_dsp_ty, 0) << "4:3";
  EXPECT_EQ(pci.hli.btnit[0].auto_action_mode, 0);
  EXPECT_EQ(pci.hli.btnit[0].up, l.buttons[0].up);
  EXPECT_EQ(pci.hli.btnit[1].x_start, l.buttons[1].rect.x0);
  EXPECT_EQ(std::memcmp(pci.hli.btnit[2].cmd.bytes, vmJumpTT(3).bytes, 8), 0);
  dsi_t dsi;
  navRead_DSI(&dsi, const_cast<uint8_t*>(nav) + kNavDsiStart);
  // The end address is relative to the NAV pack and names the last sector, hence the - 1. If the
  // first page took 20 sectors and both take 40, the value is 19.
  EXPECT_EQ(dsi.dsi_gi.vobu_ea, static_cast<uint32_t>(mux.titleSector - firstPacks - 1));
  EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 2);
  // The value libdvdread names SRI_END_OF_CELL: no VOBU follows within the cell.
  EXPECT_EQ(dsi.vobu_sri.next_vobu, 0x3FFFFFFFu);
  // The packs right after the NAV pack carry the SPU, then the video begins.
  const uint8_t* spuPack = nav + kSectorSize;
  // A pack header takes 14 bytes and the start code prefix 00 00 01 three more, so byte 17 is the
  // stream id: 0xBD for private stream 1, which carries subpictures, and 0xE0 for video.
  EXPECT_EQ(spuPack[17], 0xBD);
  // The reference ends still point at video packs after the move.
  const uint8_t* ref = nav + static_cast<std::size_t>(dsi.dsi_gi.vobu_1stref_ea) * kSectorSize;
  EXPECT_EQ(ref[17], 0xE0);

  test::TempDir dir;
  const std::string path = dir / "VIDEO_TS.VOB";
  test::writeFile(path, std::vector<uint8_t>(pack.bytes.get(), pack.bytes.get() + pack.fill));
  AVFormatContext* fmt = nullptr;
  ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), av_find_input_format("mpeg"), nullptr), 0);
  avformat_find_stream_info(fmt, nullptr);
  int subtitle = -1, video = -1;
  for (unsigned s = 0; s < fmt->nb_streams; ++s) {
    if (fmt->streams[s]->codecpar->codec_id == AV_CODEC_ID_DVD_SUBTITLE) subtitle = static_cast<int>(s);
    if (fmt->streams[s]->codecpar->codec_id == AV_CODEC_ID_MPEG2VIDEO) video = static_cast<int>(s);
  }
  EXPECT_GE(video, 0);
  ASSERT_GE(subtitle, 0) << "no dvd_subtitle stream";
  EXPECT_EQ(fmt->streams[subtitle]->id, 0x20);
  // The subpicture decodes: made visible for the test, the outline lies on
  // the first button's frame.
  AVPacket* p = av_packet_alloc();
  std::vector<uint8_t> spu;
  // Reads on to the end of the file but keeps only the first subpicture packet, which belongs to
  // the first of the two pages.
  while (av_read_frame(fmt, p) == 0) {
    if (p->stream_index == subtitle && spu.empty()) spu.assign(p->data, p->data + p->size);
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&fmt);
  ASSERT_FALSE(spu.empty());
  ASSERT_GT(spu.size(), 4u);
  EXPECT_EQ(static_cast<std::size_t>(spu[0] << 8 | spu[1]), spu.size()) << "the whole SPU in one packet";
  const std::size_t control = static_cast<std::size_t>(spu[2] << 8 | spu[3]);
  // SET_CONTR follows FSTA_DSP and SET_COLOR: turn value 1 opaque.
  ASSERT_EQ(spu[control + 4], 0x00);
  ASSERT_EQ(spu[control + 5], 0x03);
  ASSERT_EQ(spu[control + 8], 0x04);
  EXPECT_EQ(spu[control + 10], 0x00) << "the outline is invisible until highlighted";
  spu[control + 10] = 0xF0;
  const DecodedSpu d = decodeSpu(spu);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.w, 720);
  ASSERT_EQ(d.h, 480);
  auto at = [&](int x, int y) { return d.values[static_cast<std::size_t>(y - d.y) * 720 + static_cast<std::size_t>(x - d.x)]; };
  const MenuRect& r = l.buttons[0].rect;
  const MenuRect& t = l.buttons[0].thumb;
  // One pixel inside the corner is still on the outline, which is thicker than the outermost line
  // of the frame. The next check does the same at the middle of the right side.
  EXPECT_NE(at(r.x0 + 1, r.y0 + 1), at(0, 0)) << "outline on the button's frame";
  EXPECT_NE(at(r.x1 - 1, (r.y0 + r.y1) / 2), at(0, 0));
  EXPECT_EQ(at((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2), at(0, 0)) << "nothing over the thumbnail itself";

  // Both pages carry the same encoded stream, so each contributes 15 of the 30 frames. Decoding
  // them from the finished packs also shows that the muxer split and reassembled the video without
  // loss.
  const test::DecodedVideo v = test::decodeMpeg2(std::vector<uint8_t>(pack.bytes.get(), pack.bytes.get() + pack.fill), true);
  EXPECT_EQ(v.errors, 0);
  EXPECT_EQ(v.frames, 30);
}

}  // namespace
}  // namespace smx
