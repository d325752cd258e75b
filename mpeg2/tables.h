// Tables of ISO/IEC 13818-2 used by the encoder, and the encoder's own
// quantiser matrices. Each table is one const data table; the fast lookups
// are built from these rows.
#pragma once

#include <cstdint>

namespace smx {

struct VlcCode {
  uint32_t code;   // the code's bits, most significant first, right-aligned
  uint8_t length;  // in bits
};

struct RunLevelCode {
  uint8_t run;
  uint8_t level;   // absolute value; the sign bit follows the code
  uint8_t length;
  uint16_t code;
};

// Default zigzag scan (Figure 7-2): scan position -> raster index 8 * v + u.
extern const uint8_t kZigzagScan[64];

// Table 7-6, q_scale_type 1: quantiser_scale_code 1..31 -> quantiser scale.
extern const uint8_t kNonLinearQuantiserScale[32];

// Intra quantiser matrices in raster order. Sharp is the one transmitted in
// every sequence header; middle and soft quantise with larger weights, so
// pictures decode softer.
extern const uint8_t kIntraMatrixSharp[64];
extern const uint8_t kIntraMatrixMiddle[64];
extern const uint8_t kIntraMatrixSoft[64];
// Non-intra matrix: all 64 entries 4.
extern const uint8_t kNonIntraMatrixFlat[64];

// Table B.12 and B.13: dct_dc_size 0..11 for luminance and chrominance.
extern const VlcCode kDctDcSizeLuminance[12];
extern const VlcCode kDctDcSizeChrominance[12];

// Table B.14, DCT coefficients table zero, every (run, level) row except the
// first-coefficient code "1s" of non-intra blocks.
extern const RunLevelCode kDctCoefficientsTableZero[];
extern const int kDctCoefficientsTableZeroRows;
constexpr VlcCode kEndOfBlock{0b10, 2};
constexpr VlcCode kEscape{0b000001, 6};

// macroblock_type codes used here: Tables B.2, B.3, B.4.
constexpr VlcCode kMbTypeIntraInI{0b1, 1};             // B.2 Intra
constexpr VlcCode kMbTypeIntraInP{0b00011, 5};         // B.3 Intra
constexpr VlcCode kMbTypeForwardNotCodedInP{0b001, 3};  // B.3 MC, Not Coded
constexpr VlcCode kMbTypeIntraInB{0b00011, 5};         // B.4 Intra
constexpr VlcCode kMbTypeForwardNotCodedInB{0b0010, 4};   // B.4 Fwd, Not Coded
constexpr VlcCode kMbTypeBackwardNotCodedInB{0b010, 3};   // B.4 Bwd, Not Coded
constexpr VlcCode kMbAddressIncrement1{0b1, 1};        // B.1 increment 1
constexpr VlcCode kMotionCodeZero{0b1, 1};             // B.10 motion_code 0
constexpr VlcCode kFrameMotionTypeFrame{0b10, 2};      // Table 6-17 frame-based

// Fast lookup of Table B.14 for intra blocks: run 0..31 x level 0..41, the
// code with length 0 where the pair needs the escape.
struct CoefficientLookup {
  VlcCode entry[32][42];
  // The same by any run of a block (0..63) and signed level -64..63
  // (index level + 64), the sign bit included:
  // (code << 1 | sign) << 5 | (length + 1); where the pair has no code, the
  // escape's 24 bits (escape, run, 12-bit level) << 5 | 24; 0 at level 0.
  uint32_t withSign[64][128];
  // The bits of a level of magnitude 1..63 after a run (0..63), its sign
  // included, the escape's 24 where the pair has none; index 64 stands for
  // every larger magnitude (always an escape). The same lengths as withSign,
  // whose codes of level and -level are equally long.
  uint8_t lengthOf[64][65];
  // A lower bound of lengthOf by the same indices that only falls as the
  // levels of a block shrink toward zero: it grows with the magnitude, and
  // a level that vanishes, whose run the next level's takes over (r1 + 1 +
  // r2), never leaves the block's sum larger:
  //   boundOf[r1 + 1 + r2][m2] <= boundOf[r1][m1] + boundOf[r2][m2].
  // The largest table with these properties: the lengths themselves but
  // where a pair's code, most often an escape, is longer than two pairs
  // that become it when the first level vanishes.
  // Levels only shrink as the quantiser grows, so the sum at one code is a
  // lower bound of the bits at every finer code.
  uint8_t boundOf[64][65];
};
void buildCoefficientLookup(CoefficientLookup& lookup);

}  // namespace smx
