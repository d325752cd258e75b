/*
 * Holds the constant scan, quantiser and variable-length code tables of an MPEG-2 encoder and
 * expands the run/level rows into arrays indexed directly by run and level. The expansion runs in
 * stages, each reading the one before: bare codes, then packed codes with sign or escape, then
 * their lengths, then a lower bound on those lengths. It writes every member of the caller's
 * lookup, which may therefore start uninitialised.
 */
#include <cstring>

#include "mpeg2/tables.h"

namespace smx {

// Position 2 holds 8, which is row 1, column 0: the scan goes right first, then down the diagonal.
const uint8_t kZigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The step doubles every eight codes: 1 up to code 8, then 2, 4 and 8. Code 9 gives 10, code 17
// gives 28 and code 31 gives 112.
const uint8_t kNonLinearQuantiserScale[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20, 22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

// In all three intra matrices an entry depends only on row plus column, so each is symmetric and
// swapping u and v changes nothing.
const uint8_t kIntraMatrixSharp[64] = {
    2, 4, 4, 4, 4, 5, 5, 5,
    4, 4, 4, 4, 5, 5, 5, 6,
    4, 4, 4, 5, 5, 5, 6, 6,
    4, 4, 5, 5, 5, 6, 6, 7,
    4, 5, 5, 5, 6, 6, 7, 7,
    5, 5, 5, 6, 6, 7, 7, 8,
    5, 5, 6, 6, 7, 7, 8, 9,
    5, 6, 6, 7, 7, 8, 9, 10,
};

const uint8_t kIntraMatrixMiddle[64] = {
    2, 4, 4, 4, 5, 6, 6, 6,
    4, 4, 4, 5, 6, 6, 6, 7,
    4, 4, 5, 6, 6, 6, 7, 8,
    4, 5, 6, 6, 6, 7, 8, 9,
    5, 6, 6, 6, 7, 8, 9, 9,
    6, 6, 6, 7, 8, 9, 9, 10,
    6, 6, 7, 8, 9, 9, 10, 11,
    6, 7, 8, 9, 9, 10, 11, 12,
};

// No entry is below the middle matrix's, whose entries are in turn not below the sharp one's; keep
// that order when changing a weight.
const uint8_t kIntraMatrixSoft[64] = {
    2, 4, 4, 5, 5, 6, 6, 7,
    4, 4, 5, 5, 6, 6, 7, 8,
    4, 5, 5, 6, 6, 7, 8, 9,
    5, 5, 6, 6, 7, 8, 9, 10,
    5, 6, 6, 7, 8, 9, 10, 11,
    6, 6, 7, 8, 9, 10, 11, 12,
    6, 7, 8, 9, 10, 11, 12, 13,
    7, 8, 9, 10, 11, 12, 13, 15,
};

// Being flat, it reads the same in raster and zigzag order, unlike the intra matrices.
const uint8_t kNonIntraMatrixFlat[64] = {
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
};

// Table B.12: dct_dc_size_luminance.
const VlcCode kDctDcSizeLuminance[12] = {
    {0b100, 3},  {0b00, 2},  {0b01, 2},  {0b101, 3},  {0b110, 3},  {0b1110, 4},
    {0b11110, 5}, {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}, {0b111111110, 9}, {0b111111111, 9},
};

// Table B.13: dct_dc_size_chrominance.
const VlcCode kDctDcSizeChrominance[12] = {
    {0b00, 2},  {0b01, 2},  {0b10, 2},  {0b110, 3},  {0b1110, 4},  {0b11110, 5},
    {0b111110, 6}, {0b1111110, 7}, {0b11111110, 8}, {0b111111110, 9}, {0b1111111110, 10}, {0b1111111111, 10},
};

// Table B.14: {run, level, length, code}, sign bit not included.
const RunLevelCode kDctCoefficientsTableZero[] = {
    {0, 1, 2, 0x3},  // "11s", every coefficient but a non-intra block's first
    {1, 1, 3, 0x3},   {0, 2, 4, 0x4},   {2, 1, 4, 0x5},   {0, 3, 5, 0x5},   {4, 1, 5, 0x6},
    {3, 1, 5, 0x7},   {7, 1, 6, 0x4},   {6, 1, 6, 0x5},   {1, 2, 6, 0x6},   {5, 1, 6, 0x7},
    {2, 2, 7, 0x4},   {9, 1, 7, 0x5},   {0, 4, 7, 0x6},   {8, 1, 7, 0x7},   {13, 1, 8, 0x20},
    {0, 6, 8, 0x21},  {12, 1, 8, 0x22}, {11, 1, 8, 0x23}, {3, 2, 8, 0x24},  {1, 3, 8, 0x25},
    {0, 5, 8, 0x26},  {10, 1, 8, 0x27}, {16, 1, 10, 0x8}, {5, 2, 10, 0x9},  {0, 7, 10, 0xA},
    {2, 3, 10, 0xB},  {1, 4, 10, 0xC},  {15, 1, 10, 0xD}, {14, 1, 10, 0xE}, {4, 2, 10, 0xF},
    {0, 11, 12, 0x10}, {8, 2, 12, 0x11}, {4, 3, 12, 0x12}, {0, 10, 12, 0x13}, {2, 4, 12, 0x14},
    {7, 2, 12, 0x15}, {21, 1, 12, 0x16}, {20, 1, 12, 0x17}, {0, 9, 12, 0x18}, {19, 1, 12, 0x19},
    {18, 1, 12, 0x1A}, {1, 5, 12, 0x1B}, {3, 3, 12, 0x1C}, {0, 8, 12, 0x1D}, {6, 2, 12, 0x1E},
    {17, 1, 12, 0x1F}, {10, 2, 13, 0x10}, {9, 2, 13, 0x11}, {5, 3, 13, 0x12}, {3, 4, 13, 0x13},
    {2, 5, 13, 0x14}, {1, 7, 13, 0x15}, {1, 6, 13, 0x16}, {0, 15, 13, 0x17}, {0, 14, 13, 0x18},
    {0, 13, 13, 0x19}, {0, 12, 13, 0x1A}, {26, 1, 13, 0x1B}, {25, 1, 13, 0x1C}, {24, 1, 13, 0x1D},
    {23, 1, 13, 0x1E}, {22, 1, 13, 0x1F}, {0, 31, 14, 0x10}, {0, 30, 14, 0x11}, {0, 29, 14, 0x12},
    {0, 28, 14, 0x13}, {0, 27, 14, 0x14}, {0, 26, 14, 0x15}, {0, 25, 14, 0x16}, {0, 24, 14, 0x17},
    {0, 23, 14, 0x18}, {0, 22, 14, 0x19}, {0, 21, 14, 0x1A}, {0, 20, 14, 0x1B}, {0, 19, 14, 0x1C},
    {0, 18, 14, 0x1D}, {0, 17, 14, 0x1E}, {0, 16, 14, 0x1F}, {0, 40, 15, 0x10}, {0, 39, 15, 0x11},
    {0, 38, 15, 0x12}, {0, 37, 15, 0x13}, {0, 36, 15, 0x14}, {0, 35, 15, 0x15}, {0, 34, 15, 0x16},
    {0, 33, 15, 0x17}, {0, 32, 15, 0x18}, {1, 14, 15, 0x19}, {1, 13, 15, 0x1A}, {1, 12, 15, 0x1B},
    {1, 11, 15, 0x1C}, {1, 10, 15, 0x1D}, {1, 9, 15, 0x1E}, {1, 8, 15, 0x1F}, {1, 18, 16, 0x10},
    {1, 17, 16, 0x11}, {1, 16, 16, 0x12}, {1, 15, 16, 0x13}, {6, 3, 16, 0x14}, {16, 2, 16, 0x15},
    {15, 2, 16, 0x16}, {14, 2, 16, 0x17}, {13, 2, 16, 0x18}, {12, 2, 16, 0x19}, {11, 2, 16, 0x1A},
    {31, 1, 16, 0x1B}, {30, 1, 16, 0x1C}, {29, 1, 16, 0x1D}, {28, 1, 16, 0x1E}, {27, 1, 16, 0x1F},
};
// Counted here because the header declares the array without a bound, so sizeof works only where
// the rows are visible.
const int kDctCoefficientsTableZeroRows =
    static_cast<int>(sizeof kDctCoefficientsTableZero / sizeof kDctCoefficientsTableZero[0]);

void buildCoefficientLookup(CoefficientLookup& lookup) {
  // Length 0 marks a pair without a code; the escape choice below relies on it.
  for (auto& row : lookup.entry) {
    for (auto& e : row) e = VlcCode{0, 0};
  }
  for (int i = 0; i < kDctCoefficientsTableZeroRows; ++i) {
    const RunLevelCode& r = kDctCoefficientsTableZero[i];
    // The rows reach run 31 and level 40, inside the 32 x 42 array. A row beyond that would need a
    // larger array and new limits below.
    lookup.entry[r.run][r.level] = VlcCode{r.code, r.length};
  }
  for (int run = 0; run < 64; ++run) {
    for (int level = -64; level < 64; ++level) {
      const int a = level < 0 ? -level : level;
      // The limits are tested before entry is indexed, since run goes to 63 and a to 64 here.
      const VlcCode c = level == 0 || run >= 32 || a >= 42 ? VlcCode{0, 0} : lookup.entry[run][a];
      // The low five bits hold the length, the rest the bits to write. An escape takes 24 + 5 = 29
      // bits of the word. Its level is two's complement, masked to 12 bits so that a negative one
      // does not overwrite the run: run 40, level -2 gives 0x68FFE before the shift by 5.
      uint32_t& e = lookup.withSign[run][level + 64];
      if (level == 0) {
        e = 0;
      } else if (c.length == 0) {
        // escape, run, 12-bit level: 24 bits
        e = (kEscape.code << 18 | static_cast<uint32_t>(run) << 12 | (static_cast<uint32_t>(level) & 0xFFFu)) << 5 | 24u;
      } else {
        // Run 0, level -1 has code 0b11 of length 2: with the sign it is 0b111, stored as 7 << 5 |
        // 3 = 227.
        e = (c.code << 1 | (level < 0 ? 1u : 0u)) << 5 | static_cast<uint32_t>(c.length + 1);
      }
    }
    lookup.lengthOf[run][0] = 0;
    for (int a = 1; a < 64; ++a) lookup.lengthOf[run][a] = static_cast<uint8_t>(lookup.withSign[run][a + 64] & 31u);
    // Set directly, because level +64 would be index 128, past the end of withSign's row.
    lookup.lengthOf[run][64] = 24;
  }
  // The bound: from the lengths down, each entry lowered to what the two
  // rules allow until neither lowers any (the greatest table that keeps
  // them). The least entry of a run is its magnitude 1 once the first rule
  // holds.
  std::memcpy(lookup.boundOf, lookup.lengthOf, sizeof lookup.boundOf);
  uint8_t (&bound)[64][65] = lookup.boundOf;
  // One rule's lowering can break the other, so both repeat until a whole pass changes nothing.
  // This ends because entries are whole numbers that only fall and stay positive.
  for (bool lowered = true; lowered;) {
    lowered = false;
    // The sum arrives as int and is narrowed only once it is known to be below the entry.
    auto lower = [&](uint8_t& entry, int to) {
      if (to < entry) {
        entry = static_cast<uint8_t>(to);
        lowered = true;
      }
    };
    for (auto& row : bound) {
      // Going downward carries a fall at a large magnitude to all smaller ones in one pass.
      for (int m = 63; m >= 1; --m) lower(row[m], row[m + 1]);
    }
    for (int run = 1; run < 64; ++run) {
      for (int m = 1; m <= 64; ++m) {
        // Both shorter runs plus the vanished level's own position make up run. For run 1,
        // magnitude 19, the escape's 24 bits drop to 3 + 15 = 18: a level of 1 after run 0, then
        // 19 after run 0.
        for (int first = 0; first < run; ++first) lower(bound[run][m], bound[first][1] + bound[run - 1 - first][m]);
      }
    }
  }
}

}  // namespace smx
