// The MPEG-2 encoder: bit writer, headers, tables, macroblocks, and whole
// groups of pictures judged by FFmpeg's decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "image/image.h"
#include "mpeg2/encoder.h"
#include "tests/test_support.h"

namespace smx {
namespace {

std::vector<uint8_t> bytesOf(const EsBuffer& es, int from, int count) {
  return std::vector<uint8_t>(es.data() + from, es.data() + from + count);
}

std::string bitsOf(const EsBuffer& es, int32_t from, int32_t to) {
  const uint8_t* bytes = es.data();
  std::string s;
  for (int32_t i = from; i < to; ++i) s += ((bytes[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

// The writes of one case, as (value, bits) pairs, and the bytes they give.
struct BitCase {
  std::vector<std::pair<uint32_t, int>> writes;
  std::vector<uint8_t> bytes;
  int32_t bits;
};

TEST(BitWriter, PutBitsAndAlign) {
  const BitCase cases[] = {
      {{{5, 3}}, {0xA0}, 3},                                    // 101, zero-padded
      {{{5, 3}, {0xFFFFFFFF, 0}, {0x1FF, 3}}, {0xBC}, 6},       // nothing for 0 bits; masked to 111
      {{{1, 1}, {0x000001B3, 32}}, {0x80, 0x00, 0x00, 0xD9, 0x80}, 33},  // a word across bytes
      {{{0xDEADBEEF, 32}, {0xCAFEF00D, 32}}, {0xDE, 0xAD, 0xBE, 0xEF, 0xCA, 0xFE, 0xF0, 0x0D}, 64},
      {{{3, 2}, {0x7FFFFFFF, 31}, {0, 7}}, {0xFF, 0xFF, 0xFF, 0xFF, 0x80}, 40},
  };
  for (const BitCase& c : cases) {
    EsBuffer es;
    for (auto [value, n] : c.writes) putBits(es, value, n);
    EXPECT_EQ(es.bitPosition(), c.bits);
    EXPECT_EQ(bytesOf(es, 0, static_cast<int>(c.bytes.size())), c.bytes) << c.bits;
  }
  // Aligning pads with zeros; an aligned stream stays where it is; reading
  // in the middle does not disturb what follows.
  EsBuffer es;
  putBits(es, 1, 1);
  alignToByte(es);
  EXPECT_EQ(es.bitPosition(), 8);
  alignToByte(es);
  EXPECT_EQ(es.bitPosition(), 8);
  EXPECT_EQ(bytesOf(es, 0, 1), std::vector<uint8_t>{0x80});
  putBits(es, 0x000001B3, 32);
  EXPECT_EQ(bytesOf(es, 1, 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB3}));
  // Going back to a byte forgets what follows it and keeps what precedes.
  es.rewindTo(1);
  putBits(es, 0xFF, 8);
  EXPECT_EQ(es.bitPosition(), 16);
  EXPECT_EQ(bytesOf(es, 0, 2), (std::vector<uint8_t>{0x80, 0xFF}));
}

TEST(BitWriter, AWritePastTheEndIsDroppedAndFlagged) {
  EsBuffer es;
  std::vector<uint8_t> full(kEsBufferSize - 1, 0x55);
  es.load(full.data(), full.size(), static_cast<int32_t>(8 * full.size()));
  putBits(es, 0xABCD, 16);  // one byte too many
  EXPECT_TRUE(es.overrun());
  EXPECT_EQ(es.bitPosition(), static_cast<int32_t>(kEsBufferSize * 8 - 8));
  putBits(es, 0xAB, 8);  // the last byte still fits
  EXPECT_EQ(es.bitPosition(), static_cast<int32_t>(kEsBufferSize * 8));
  EXPECT_EQ(es.data()[kEsBufferSize - 1], 0xAB);
  EXPECT_EQ(es.data()[kEsBufferSize - 2], 0x55);
  // A stream loaded with a partial last byte goes on inside that byte.
  EsBuffer part;
  const uint8_t head[] = {0xF0};
  part.load(head, 1, 4);
  putBits(part, 0x5, 4);
  EXPECT_EQ(bytesOf(part, 0, 1), std::vector<uint8_t>{0xF5});
  // A buffer the encoder wrote, whose last bits are still in the writer,
  // loaded with another stream holds that stream and nothing of the old one.
  EsBuffer used;
  for (int i = 0; i < 100; ++i) putBits(used, 0xA5A5A5A5u, 32);
  putBits(used, 0x3, 3);
  const std::vector<uint8_t> other(600, 0x11);
  used.load(other.data(), other.size(), static_cast<int32_t>(8 * other.size()));
  EXPECT_EQ(bytesOf(used, 0, 600), other);
}

TEST(Headers, FixedByteStrings) {
  for (int aspect : {2, 3}) {
    EsBuffer es;
    EncoderState enc;
    writeSequenceHeader(es, enc, aspect, 2, kNtscSystem);
    EXPECT_EQ(es.bitPosition(), 1120);
    std::vector<uint8_t> head = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, static_cast<uint8_t>(aspect == 2 ? 0x24 : 0x34),
                                 0x16, 0x03, 0x23, 0x82};
    EXPECT_EQ(bytesOf(es, 0, 12), head);
    writeSequenceExtension(es);
    EXPECT_EQ(bytesOf(es, 140, 10), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00}));
    writeGopHeader(es);
    writePictureHeader(es, 0);
    EXPECT_EQ(bytesOf(es, 150, 8), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40}));
    EXPECT_EQ(es.pictureStart[0], 158);
  }
  for (auto [index, bits] : {std::pair{0, 62}, {3, 66}, {1, 70}}) {
    EsBuffer es;
    writePictureHeader(es, index);
    EXPECT_EQ(es.bitPosition(), bits) << index;
  }
  // Tendency picks the matrix used for quantising; the stream always carries the sharp one.
  EsBuffer a, b;
  EncoderState ea, eb;
  writeSequenceHeader(a, ea, 2, 2, kNtscSystem);
  writeSequenceHeader(b, eb, 2, 0, kNtscSystem);
  EXPECT_EQ(bytesOf(a, 0, 140), bytesOf(b, 0, 140));
  EXPECT_EQ(ea.intraMatrix, kIntraMatrixSharp);
  EXPECT_EQ(eb.intraMatrix, kIntraMatrixSoft);
}

// The picture coding extension of an I picture: interlaced, and as a
// progressive frame, where frame_pred_frame_dct, chroma_420_type and
// progressive_frame are 1 and nothing else differs.
TEST(Headers, PictureCodingExtensionOfAProgressiveFrame) {
  EsBuffer interlaced, progressive;
  writePictureCodingExtension(interlaced, kPictureI, false);
  writePictureCodingExtension(progressive, kPictureI, true);
  ASSERT_EQ(interlaced.bitPosition(), 66);
  ASSERT_EQ(progressive.bitPosition(), 66);
  //                      f_codes           dc st t f c q v a r 4 p c
  const std::string flags = "1111111111111111" "10" "11" "1";
  EXPECT_EQ(bitsOf(interlaced, 36, 66), flags + "0" "0" "1" "0" "0" "0" "0" "0" "0");
  EXPECT_EQ(bitsOf(progressive, 36, 66), flags + "1" "0" "1" "0" "0" "0" "1" "1" "0");
  EXPECT_EQ(bytesOf(progressive, 0, 4), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0xB5}));
}

TEST(Tables, VlcTablesArePrefixFreeAndComplete) {
  auto text = [](uint32_t code, int len) {
    std::string s;
    for (int i = len - 1; i >= 0; --i) s += ((code >> i) & 1) ? '1' : '0';
    return s;
  };
  auto prefixFree = [](const std::vector<std::string>& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      for (std::size_t j = 0; j < codes.size(); ++j) {
        if (i != j && codes[j].rfind(codes[i], 0) == 0) return false;
      }
    }
    return true;
  };
  std::vector<std::string> ac = {text(kEndOfBlock.code, kEndOfBlock.length), text(kEscape.code, kEscape.length)};
  for (int i = 0; i < kDctCoefficientsTableZeroRows; ++i) {
    const RunLevelCode& r = kDctCoefficientsTableZero[i];
    ac.push_back(text(r.code, r.length));
  }
  EXPECT_EQ(kDctCoefficientsTableZeroRows, 111);
  EXPECT_TRUE(prefixFree(ac));
  for (const VlcCode* table : {kDctDcSizeLuminance, kDctDcSizeChrominance}) {
    std::vector<std::string> dc;
    for (int i = 0; i < 12; ++i) dc.push_back(text(table[i].code, table[i].length));
    EXPECT_TRUE(prefixFree(dc));
  }
  // Kraft sum of the intra form of B.14 with escape and end of block: only
  // the codes that begin with twelve zeros are unused.
  double kraft = 0;
  for (const std::string& c : ac) kraft += std::ldexp(1.0, -static_cast<int>(c.size()));
  EXPECT_NEAR(kraft, 1.0 - std::ldexp(1.0, -12), 1e-12);
  // Table 7-6 rises strictly; the zigzag scan is a permutation.
  for (int i = 2; i < 32; ++i) EXPECT_GT(kNonLinearQuantiserScale[i], kNonLinearQuantiserScale[i - 1]);
  uint64_t seen = 0;
  for (uint8_t i : kZigzagScan) seen |= uint64_t{1} << i;
  EXPECT_EQ(seen, ~uint64_t{0});
  CoefficientLookup lookup;
  buildCoefficientLookup(lookup);
  EXPECT_EQ(lookup.entry[0][1].length, 2);   // "11s", never the non-intra "1s"
  EXPECT_EQ(lookup.entry[0][40].length, 15);
  EXPECT_EQ(lookup.entry[0][41].length, 0);  // escape
  EXPECT_EQ(lookup.entry[31][1].length, 16);
  EXPECT_EQ(lookup.entry[2][6].length, 0);
}

// Double-precision DCT in the scaling of ISO/IEC 13818-2 Annex A.
void referenceDct(const int32_t s[64], double out[64]) {
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          sum += s[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) * std::cos((2 * y + 1) * v * M_PI / 16);
        }
      }
      const double cu = u ? 1.0 : M_SQRT1_2, cv = v ? 1.0 : M_SQRT1_2;
      out[8 * v + u] = 0.25 * cu * cv * sum;
    }
  }
}

void fillFrameBlock(FrameStore& f, const int32_t s[64]) {
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) f.row(y)[3 * x] = static_cast<int16_t>(s[8 * y + x]);
  }
}

TEST(Macroblock, IntegerDctFollowsTheReference) {
  std::mt19937 rng(3);
  FrameStore frame;
  int worst = 0;
  for (int trial = 0; trial < 300; ++trial) {
    int32_t s[64];
    for (int i = 0; i < 64; ++i) {
      s[i] = trial < 100 ? static_cast<int32_t>(rng() % 256)                       // random
           : trial < 200 ? ((i + trial) % 2 ? 255 : 0)                             // extreme checkerboards
                         : static_cast<int32_t>((i % 8) * 32 + (i / 8) * 3 + trial % 7);  // ramps
    }
    fillFrameBlock(frame, s);
    int32_t F[64];
    transformBlock(frame, 0, 0, 0, F);
    double ref[64];
    referenceDct(s, ref);
    for (int i = 0; i < 64; ++i) worst = std::max(worst, static_cast<int>(std::lround(std::fabs(F[i] - ref[i]))));
  }
  EXPECT_LE(worst, 2);
}


// Picture samples (0..255) take the 16-bit vector path, others the 32-bit
// one: both give the plain integer transform (transformSamplesReference)
// exactly, at the extremes of the 16-bit sums too (checkerboards and stripes
// of 0 and 255), for every block of a macroblock (the chroma ones read every
// other sample).
TEST(Macroblock, TransformIsTheIntegerPassesExactly) {
  std::mt19937 rng(11);
  FrameStore frame;
  for (int trial = 0; trial < 400; ++trial) {
    const int kind = trial % 8;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 48; ++x) {
        const int px = x / 3;
        int v;
        switch (kind) {
          case 0: v = static_cast<int>(rng() % 256); break;
          case 1: v = (px + y) % 2 ? 255 : 0; break;                       // luma checkerboard
          case 2: v = (px / 2 + y / 2) % 2 ? 255 : 0; break;               // chroma checkerboard
          case 3: v = (px % 8 < 4) == (trial % 16 < 8) ? 255 : 0; break;   // half-block stripes
          case 4: v = y % 8 < 4 ? 0 : 255; break;
          case 5: v = trial % 2 ? 255 : 0; break;                          // flat extremes
          case 6: v = static_cast<int>(rng() % 4096) - 2048; break;        // beyond the picture range
          default: v = static_cast<int>(rng() % 2) ? 4095 : -4095; break;
        }
        frame.row(y)[x] = static_cast<int16_t>(v);
      }
    }
    for (int block = 0; block < 6; ++block) {
      int32_t s[64];
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          s[8 * y + x] = block < 4 ? frame.row(8 * (block >> 1) + y)[3 * (8 * (block & 1) + x)]
                                   : frame.row(2 * y)[3 * 2 * x + (block == 4 ? 1 : 2)];
        }
      }
      int32_t want[64], got[64];
      transformSamplesReference(s, want);
      transformBlock(frame, block, 0, 0, got);
      ASSERT_EQ(std::memcmp(want, got, sizeof got), 0) << "trial " << trial << " block " << block;
    }
  }
}

TEST(Macroblock, QuantiserDivisionByMultiplicationIsExact) {
  // Every divisor the matrices and Table 7-6 make, every numerator the
  // transform can give (|32 F| < 2^17), and a few beyond the fast range.
  std::vector<int32_t> divisors;
  for (const uint8_t* m : {kIntraMatrixSharp, kIntraMatrixMiddle, kIntraMatrixSoft}) {
    for (int i = 0; i < 64; ++i) {
      for (int q = 1; q < 32; ++q) divisors.push_back(2 * m[i] * kNonLinearQuantiserScale[q]);
    }
  }
  std::sort(divisors.begin(), divisors.end());
  divisors.erase(std::unique(divisors.begin(), divisors.end()), divisors.end());
  int wrong = 0;
  for (int32_t d : divisors) {
    const uint32_t m = quotientMultiplier(d);
    for (int32_t n = -(1 << 17); n <= (1 << 17); ++n) wrong += truncatingQuotient(n, d, m) != n / d;
    for (int32_t n : {(1 << 20) - 1, 1 << 20, -(1 << 20), 1 << 30, -(1 << 30)}) wrong += truncatingQuotient(n, d, m) != n / d;
  }
  EXPECT_EQ(wrong, 0);
  // Divisor 1, which no matrix makes: its multiplier would need 33 bits.
  for (int32_t n : {0, 1, -1, 123456, -(1 << 19), (1 << 20) - 1}) {
    EXPECT_EQ(truncatingQuotient(n, 1, quotientMultiplier(1)), n) << n;
  }
}

TEST(Macroblock, FlatBlockAndDcCodes) {
  FrameStore frame;
  int32_t s[64];
  for (int& v : s) v = 128;
  fillFrameBlock(frame, s);
  EncoderState enc;
  initEncoder(enc);
  transformBlock(frame, 0, 0, 0, enc.coefficientsF[0]);
  EXPECT_EQ(enc.coefficientsF[0][0], 1024);
  for (int i = 1; i < 64; ++i) EXPECT_EQ(enc.coefficientsF[0][i], 0);
  quantiseBlock(enc, 0, 2);
  EXPECT_EQ(enc.levelsQF[0][0], 512);
  EsBuffer es;
  enc.dcPredictor[0] = 512;
  codeBlock(es, enc, 0);
  EXPECT_EQ(bitsOf(es, 0, es.bitPosition()), "100" "10");  // dct_dc_size 0, end of block
  // Difference -3: size 2, differential "00"; chroma uses Table B.13.
  enc.levelsQF[4][0] = 509;
  for (int i = 1; i < 64; ++i) enc.levelsQF[4][i] = 0;
  enc.dcPredictor[1] = 512;
  EsBuffer c;
  codeBlock(c, enc, 4);
  EXPECT_EQ(bitsOf(c, 0, c.bitPosition()), "10" "00" "10");
}

TEST(Macroblock, AcCodesAndEscapes) {
  EncoderState enc;
  initEncoder(enc);
  struct Case {
    int position;
    int32_t level;
    std::string afterDc;  // expected AC bits, end of block included
    bool overflow;
  } cases[] = {
      {1, 1, "110" "10", false},                                                   // run 0 level 1: "11s"
      {1, -40, "000000000010000" "1" "10", false},                                 // last row of run 0
      {1, 41, "000001" "000000" "000000101001" "10", false},                       // past the table: escape
      {33, 1, "000001" "100000" "000000000001" "10", false},                       // run 32: escape
      {1, -2047, "000001" "000000" "100000000001" "10", false},
      {1, -2048, "000001" "000000" "100000000000" "10", true},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < 64; ++i) enc.levelsQF[0][i] = 0;
    enc.levelsQF[0][0] = 512;
    enc.levelsQF[0][c.position] = c.level;
    enc.dcPredictor[0] = 512;
    enc.overflow = false;
    EsBuffer es;
    codeBlock(es, enc, 0);
    EXPECT_EQ(bitsOf(es, 3, es.bitPosition()), c.afterDc) << c.level;
    EXPECT_EQ(enc.overflow, c.overflow) << c.level;
  }
}

using KeptBlock = std::array<int16_t, 64>;

// Blocks of kept coefficients (scan order): zero, full scale, a level at
// every position at magnitudes across the code table's, the escape's and
// the overflow's borders, random blocks of four spreads and densities.
std::vector<KeptBlock> keptBlocks() {
  std::mt19937 random(7);
  std::vector<KeptBlock> blocks;
  auto add = [&](auto fill) {
    KeptBlock b{};
    fill(b);
    blocks.push_back(b);
  };
  add([](auto& b) { b.fill(0); });
  add([](auto& b) { b.fill(32767); });
  add([](auto& b) { b.fill(-32767); });
  add([](auto& b) { b[0] = 2040; b[63] = -900; });
  add([](auto& b) { b[0] = -32767; for (int i = 1; i < 64; i += 7) b[i] = static_cast<int16_t>(i * 37); });
  for (int pos = 1; pos < 64; ++pos) {
    for (int16_t v : {1, 64, 640, 1300, 2600, 5200, 20000}) add([&](auto& b) { b[0] = 1024; b[pos] = v; });
  }
  for (int spread : {20, 200, 2000, 32767}) {
    for (int keep : {2, 8, 30, 64}) {
      for (int n = 0; n < 8; ++n) {
        add([&](auto& b) {
          std::uniform_int_distribution<int> value(-spread, spread), chance(0, 63);
          for (auto& v : b) v = chance(random) < keep ? static_cast<int16_t>(value(random)) : 0;
        });
      }
    }
  }
  return blocks;
}

TEST(Macroblock, ScannedCountIsTheCodedSize) {
  // Blocks of kept coefficients counted in one pass and coded after
  // quantiseScannedBlock: the same bits, overflow flag, DC predictor and
  // "Block DC" lines at every code and matrix, luminance and chrominance.
  const std::vector<KeptBlock> blocks = keptBlocks();
  int wrong = 0;
  EncoderState coded, counted;
  initEncoder(coded);
  initEncoder(counted);
  for (const uint8_t* matrix : {kIntraMatrixSharp, kIntraMatrixMiddle, kIntraMatrixSoft}) {
    coded.intraMatrix = counted.intraMatrix = matrix;
    for (int code = 1; code < 32; ++code) {
      for (const auto& b : blocks) {
        for (int block : {0, 5}) {
          for (int32_t predictor : {0, 2047}) {
            for (EncoderState* e : {&coded, &counted}) {
              for (int32_t& p : e->dcPredictor) p = predictor;
              e->overflow = false;
              e->dcLogLines = 0;
            }
            quantiseScannedBlock(coded, b.data(), block, code);
            EsBuffer es;
            codeBlock(es, coded, block);
            const int32_t bits = countScannedBlockBits(counted, b.data(), block, code);
            const bool same = bits == es.bitPosition() && counted.overflow == coded.overflow &&
                              counted.dcLogLines == coded.dcLogLines &&
                              std::memcmp(counted.dcPredictor, coded.dcPredictor, sizeof coded.dcPredictor) == 0;
            if (!same && ++wrong <= 5) {
              ADD_FAILURE() << "code " << code << " block " << block << " first level " << b[1] << ": counted "
                            << bits << " coded " << es.bitPosition() << " overflow " << counted.overflow << "/"
                            << coded.overflow;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The bound rejects an attempt only where every attempt at a finer code
// breaks the limit too: at each code it lies at or below the block's count
// at that code and at every finer one, although the counts themselves do
// not only fall as the code grows (a level that vanishes hands its run to
// the next one, which may need an escape). Its overflow flag is the
// count's, which only falls too. The kept blocks, and blocks made for the
// runs that merge: a small level that vanishes a code before a larger one
// after it, at every position, under every matrix, at every code.
TEST(Macroblock, BoundNeverExceedsAFinerCount) {
  std::vector<KeptBlock> blocks = keptBlocks();
  for (int pos = 1; pos + 1 < 64; ++pos) {
    for (int16_t small : {3, 40, 90, 300}) {
      for (int16_t large : {400, 1500, 6000}) {
        KeptBlock b{};
        b[0] = 512;
        b[pos] = small;
        b[pos + 1] = static_cast<int16_t>(pos % 2 ? large : -large);
        if (pos + 9 < 64) b[pos + 9] = large;
        blocks.push_back(b);
      }
    }
  }
  EncoderState enc;
  initEncoder(enc);
  int wrong = 0, growing = 0, below = 0;
  auto countAt = [&](const KeptBlock& b, int block, int code, bool bound, bool& overflow) {
    for (int32_t& p : enc.dcPredictor) p = 700;
    enc.overflow = false;
    const int32_t bits = bound ? boundScannedBlockBits(enc, b.data(), block, code)
                               : countScannedBlockBits(enc, b.data(), block, code);
    overflow = enc.overflow;
    return bits;
  };
  for (const uint8_t* matrix : {kIntraMatrixSharp, kIntraMatrixMiddle, kIntraMatrixSoft}) {
    enc.intraMatrix = matrix;
    for (const KeptBlock& b : blocks) {
      for (int block : {0, 4}) {
        int32_t leastFiner = INT32_MAX;  // the least count at this code or a finer one
        bool overflowFiner = true;       // every count at this code or a finer one overflows
        int32_t lastCount = 0;
        for (int code = 1; code < 32; ++code) {
          bool countOverflow = false, boundOverflow = false;
          const int32_t count = countAt(b, block, code, false, countOverflow);
          growing += code > 1 && count > lastCount;
          lastCount = count;
          leastFiner = std::min(leastFiner, count);
          overflowFiner = overflowFiner && countOverflow;
          const int32_t bound = countAt(b, block, code, true, boundOverflow);
          below += bound < count;
          // The levels' own bound, from quantiseScannedBlock's levels: the
          // same (the path taken where the divisors are out of the fast range).
          for (int32_t& p : enc.dcPredictor) p = 700;
          quantiseScannedBlock(enc, b.data(), block, code);
          const int32_t fromLevels = boundBlockBits(enc, block);
          if ((bound > leastFiner || boundOverflow != countOverflow || (boundOverflow && !overflowFiner) ||
               fromLevels != bound) &&
              ++wrong <= 5) {
            ADD_FAILURE() << "code " << code << " block " << block << ": bound " << bound << " from levels "
                          << fromLevels << ", least count at a finer code " << leastFiner << ", overflow "
                          << boundOverflow << "/" << countOverflow;
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(growing, 0) << "no count grew with the code: the table shows nothing a bound at one code must survive";
  EXPECT_GT(below, 0);
}

// The bound's table keeps the rules the proof rests on: never above the
// lengths, growing with the magnitude, and a level that vanishes never
// leaving its block's sum larger; where the lengths keep them too (a run
// of codes of their own), it is the lengths themselves.
TEST(Macroblock, BoundTableFallsWithTheLevels) {
  CoefficientLookup lookup;
  buildCoefficientLookup(lookup);
  const auto& bound = lookup.boundOf;
  const auto& length = lookup.lengthOf;
  int wrong = 0;
  for (int run = 0; run < 64; ++run) {
    for (int m = 1; m <= 64; ++m) {
      wrong += bound[run][m] > length[run][m] || bound[run][m] == 0;
      if (m < 64) wrong += bound[run][m] > bound[run][m + 1];
      for (int first = 0; first < run; ++first) {
        for (int m1 = 1; m1 <= 64; ++m1) wrong += bound[run][m] > bound[first][m1] + bound[run - 1 - first][m];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // The common pairs: level 1 at every run with a code, levels 1 to 40 at run 0.
  for (int run = 0; run < 32; ++run) EXPECT_EQ(bound[run][1], length[run][1]) << run;
  for (int m = 1; m <= 40; ++m) EXPECT_EQ(bound[0][m], length[0][m]) << m;
  // Run 2 level 6 has no code of its own (an escape, 24 bits), but (1, 1)
  // then (0, 6) become it once the level 1 vanishes.
  EXPECT_EQ(length[2][6], 24);
  EXPECT_EQ(bound[2][6], length[1][1] + length[0][6]);
}

TEST(Macroblock, NotCodedMacroblockBits) {
  struct Case {
    int type;
    MacroblockKind kind;
    const char* bits;
  } cases[] = {
      {kPictureP, MacroblockKind::ForwardNotCoded, "1" "001" "10" "1" "1"},
      {kPictureB, MacroblockKind::BackwardNotCoded, "1" "010" "10" "1" "1"},
      {kPictureB, MacroblockKind::ForwardNotCoded, "1" "0010" "10" "1" "1"},
  };
  for (const Case& c : cases) {
    EncoderState enc;
    enc.pictureType = c.type;
    enc.kind = c.kind;
    EsBuffer es;
    codeMacroblock(es, enc);
    EXPECT_EQ(bitsOf(es, 0, es.bitPosition()), c.bits);
  }
}


std::vector<uint8_t> lumaOf(const FrameStore& f) {
  std::vector<uint8_t> y(720 * 480);
  for (int r = 0; r < 480; ++r) {
    for (int x = 0; x < 720; ++x) y[static_cast<std::size_t>(r) * 720 + x] = static_cast<uint8_t>(f.row(r)[3 * x]);
  }
  return y;
}

struct Encoded {
  std::vector<uint8_t> stream;
  std::string log;
};

Encoded encode(const FrameStore& frame, EncodeParams s, EncoderState& enc, int groups = 1) {
  test::TempDir dir;
  DebugLog log;
  log.open(dir / "DEBUG.TXT");
  enc.log = &log;
  Encoded out;
  for (int g = 0; g < groups; ++g) {
    EsBuffer es;
    EXPECT_EQ(encodeGop(es, enc, frame, s), 0);
    out.stream.insert(out.stream.end(), es.data(), es.data() + es.byteLength());
  }
  log.close();
  out.log = test::readText(dir / "DEBUG.TXT");
  return out;
}

// Every coding choice of a still decodes as 30 equal frames of the picture.
// Progressive frames (the player-safe disc) leave dct_type and
// frame_motion_type out of the macroblocks: the pictures decode as the
// interlaced ones of the same tendency, from a smaller stream.
TEST(EncodeGop, DecodesAsTheStillForFifteenFrames) {
  const FrameStore frame = test::frameOf(test::makeNaturalPicture(720, 480));
  struct Case {
    const char* what;
    int tendency;
    int progressive;
    double minPsnr;  // measured: 41.6 dB sharp, 39.4 dB soft at quantiser_scale_code 2
  } cases[] = {
      {"sharp", 2, 0, 40.0},
      {"soft", 0, 0, 37.5},
      {"sharp, progressive", 2, 1, 40.0},
      {"soft, progressive", 0, 1, 37.5},
  };
  std::vector<uint8_t> shown[2][3];  // by progressive, tendency
  std::size_t sizes[2][3] = {};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EncoderState enc;
    initEncoder(enc);
    enc.quantiserScaleCode = startingQuantiserScaleCode(2);
    EncodeParams s;
    s.tendency = c.tendency;
    s.progressiveFrame = c.progressive;
    const Encoded e = encode(frame, s, enc, 2);
    const test::DecodedVideo v = test::decodeMpeg2(e.stream, false);
    EXPECT_EQ(v.errors, 0);
    ASSERT_EQ(v.frames, 30);
    EXPECT_EQ(v.width, 720);
    EXPECT_EQ(v.height, 480);
    for (int i = 1; i < v.frames; ++i) EXPECT_EQ(v.luma[i], v.luma[0]) << "frame " << i;
    EXPECT_GT(test::psnr(v.luma[0], lumaOf(frame)), c.minPsnr);
    shown[c.progressive][c.tendency] = v.luma[0];
    sizes[c.progressive][c.tendency] = e.stream.size();
  }
  for (const int tendency : {2, 0}) {
    EXPECT_EQ(shown[1][tendency], shown[0][tendency]) << "tendency " << tendency;
    EXPECT_LT(sizes[1][tendency], sizes[0][tendency]) << "tendency " << tendency;  // a bit per macroblock less
  }
}

TEST(EncodeGop, NoisyPictureRetriesUntilItFits) {
  const FrameStore frame = test::frameOf(test::makeNoisePicture(720, 480));
  EncoderState enc;
  initEncoder(enc);
  enc.quantiserScaleCode = 2;
  EsBuffer es;
  ASSERT_EQ(encodeGop(es, enc, frame, EncodeParams{}), 0);
  EXPECT_GT(enc.quantiserScaleCode, 2);
  EXPECT_LE((es.pictureStart[1] - es.pictureStart[0]) * 8, kPictureBitsMax);
  const test::DecodedVideo v = test::decodeMpeg2(std::vector<uint8_t>(es.data(), es.data() + es.byteLength()), false);
  EXPECT_EQ(v.errors, 0);
  EXPECT_EQ(v.frames, 15);
  // The next group of the same still starts where this one ended.
  const int32_t reached = enc.quantiserScaleCode;
  EsBuffer next;
  encodeGop(next, enc, frame, EncodeParams{});
  EXPECT_EQ(enc.quantiserScaleCode, reached);
  EXPECT_EQ(std::memcmp(next.data(), es.data(), static_cast<std::size_t>(es.byteLength())), 0);
}

TEST(EncodeGop, UniformPictureCodesEveryPictureIntra) {
  const FrameStore frame = test::frameOf(test::makeRgb(720, 480, 90, 90, 90));
  EncoderState enc;
  initEncoder(enc);
  enc.quantiserScaleCode = 2;
  const Encoded e = encode(frame, EncodeParams{}, enc);
  // Every picture is far below the running minimum, so each following picture is all intra.
  for (int p = 0; p < 15; ++p) {
    EXPECT_NE(e.log.find("Picture=" + std::to_string(p) + "\n"), std::string::npos) << p;
  }
  EsBuffer es;
  EncoderState enc2;
  initEncoder(enc2);
  enc2.quantiserScaleCode = 2;
  encodeGop(es, enc2, frame, EncodeParams{});
  const int32_t iBytes = es.pictureStart[1] - es.pictureStart[0];
  const int32_t bBytes = es.pictureStart[2] - es.pictureStart[1];
  EXPECT_GT(bBytes, iBytes / 2);  // a picture of not-coded macroblocks would be tiny
  const test::DecodedVideo v = test::decodeMpeg2(e.stream, false);
  EXPECT_EQ(v.errors, 0);
  ASSERT_EQ(v.frames, 15);
  EXPECT_EQ(v.luma[7][1000], 90);
}

// When the multiplexer meets the least bits with padding, the encoder codes
// no near-intra picture: a flat picture's P and B pictures stay tiny, and the
// group still shows the same picture 15 times.
TEST(EncodeGop, LeastBitsByPaddingCodesNoIntraPicture) {
  const FrameStore frame = test::frameOf(test::makeRgb(720, 480, 90, 90, 90));
  EncoderState enc;
  initEncoder(enc);
  enc.quantiserScaleCode = 2;
  EncodeParams params;
  params.leastBitsByPadding = 1;
  const Encoded e = encode(frame, params, enc);
  EXPECT_NE(e.log.find("Picture=0\n"), std::string::npos);  // still below the minimum
  EsBuffer es;
  EncoderState enc2;
  initEncoder(enc2);
  enc2.quantiserScaleCode = 2;
  encodeGop(es, enc2, frame, params);
  const int32_t iBytes = es.pictureStart[1] - es.pictureStart[0];
  for (int p = 1; p < 14; ++p) {
    EXPECT_LT(es.pictureStart[p + 1] - es.pictureStart[p], iBytes / 2) << p;  // all intra would be about iBytes
  }
  const test::DecodedVideo v = test::decodeMpeg2(e.stream, false);
  EXPECT_EQ(v.errors, 0);
  ASSERT_EQ(v.frames, 15);
  for (int f : {0, 7, 14}) EXPECT_EQ(v.luma[f][1000], 90) << f;
}

TEST(EncodeGop, NaturalPictureRepeatsWithNotCodedMacroblocks) {
  const FrameStore frame = test::frameOf(test::makeNaturalPicture(720, 480));
  EsBuffer es;
  EncoderState enc;
  initEncoder(enc);
  enc.quantiserScaleCode = 2;
  encodeGop(es, enc, frame, EncodeParams{});
  const int32_t pBytes = es.pictureStart[4] - es.pictureStart[3];
  const int32_t iBytes = es.pictureStart[1] - es.pictureStart[0];
  EXPECT_LT(pBytes, iBytes / 10);
}

TEST(EncodeGop, StrictMacroblockLimitForcesCoarserCodes) {
  // Flat grey with one small noisy patch: the picture is small, a few
  // macroblocks are far over 4608 bits.
  test::Rgb24 pic = test::makeRgb(720, 480, 128, 128, 128);
  const test::Rgb24 noise = test::makeNoisePicture(64, 64, 11);
  for (int y = 0; y < 64; ++y) std::memcpy(pic.at(320, 200 + y), noise.at(0, y), 64 * 3);
  const FrameStore frame = test::frameOf(pic);
  for (int strict : {0, 1}) {
    EncoderState enc;
    initEncoder(enc);
    enc.quantiserScaleCode = 2;
    EncodeParams s;
    s.strictMacroblockLimit = strict;
    const Encoded e = encode(frame, s, enc);
    const std::size_t at = e.log.find("Bit Rate Over ");
    if (!strict) {
      EXPECT_EQ(at, std::string::npos);
      EXPECT_EQ(enc.quantiserScaleCode, 2);
      continue;
    }
    ASSERT_NE(at, std::string::npos);
    int bits = 0, mb = 0, overflow = 0, q = 0;
    std::sscanf(e.log.c_str() + at, "Bit Rate Over %d, MB_BitsMax=%d, OverFlow=%d, Quantiser_scale_code=%d", &bits,
                &mb, &overflow, &q);
    EXPECT_LE(bits, kPictureBitsMax);
    EXPECT_GT(mb, kMacroblockBitsMax);
    EXPECT_EQ(q, 2);
    EXPECT_GT(enc.quantiserScaleCode, 2);
  }
}

// A new still starts at its quality's quantiser: the first slice of the
// stream carries it unless the picture broke a limit and was coded again
// coarser (which the debug log reports), and a lower quality gives a smaller
// stream that still decodes.
TEST(EncodeGop, QualitySetsTheStartingQuantiser) {
  const FrameStore frame = test::frameOf(test::makeNaturalPicture(720, 480));
  std::size_t larger = SIZE_MAX;
  for (auto [quality, code] : {std::pair{2, 2}, {1, 6}, {0, 12}}) {
    EncoderState enc;
    initEncoder(enc);
    startStill(enc, quality);
    const Encoded e = encode(frame, EncodeParams{}, enc);
    std::size_t slice = 0;
    for (std::size_t i = 0; i + 4 < e.stream.size(); ++i) {
      if (e.stream[i] == 0 && e.stream[i + 1] == 0 && e.stream[i + 2] == 1 && e.stream[i + 3] == 0x01) {
        slice = i;
        break;
      }
    }
    ASSERT_GT(slice, 0u) << quality;
    const int first = e.stream[slice + 4] >> 3;  // quantiser_scale_code
    const bool retried = e.log.find("Bit Rate Over") != std::string::npos;
    if (retried) {
      EXPECT_GT(first, code) << quality;
    } else {
      EXPECT_EQ(first, code) << quality;
    }
    EXPECT_LT(e.stream.size(), larger) << quality;
    larger = e.stream.size();
    const test::DecodedVideo v = test::decodeMpeg2(e.stream, false);
    EXPECT_EQ(v.errors, 0) << quality;
    EXPECT_EQ(v.frames, 15) << quality;
  }
}

}  // namespace
}  // namespace smx

namespace smx {
namespace {

// A picture of hard cases for the coefficient coding: full-range stripes
// one pixel wide, alternating per row.
test::Rgb24 makeStripes(int width, int height) {
  test::Rgb24 p = test::makeRgb(width, height, 0, 0, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = ((x + y) & 1) ? 255 : 0;
      uint8_t* px = p.at(x, y);
      px[0] = v;
      px[1] = static_cast<uint8_t>(255 - v);
      px[2] = v;
    }
  }
  return p;
}

// The intra macroblocks that the P and B pictures take from the cache are
// the bits plain coding gives, on random and extreme stills, at every
// quality and tendency, over groups that repeat the still.
TEST(IntraMacroblockCache, GivesTheBitsOfPlainCoding) {
  struct Still {
    const char* name;
    test::Rgb24 picture;
  };
  const Still stills[] = {
      {"noise", test::makeNoisePicture(720, 480, 3)},
      {"natural", test::makeNaturalPicture(720, 480, 5)},
      {"black", test::makeRgb(720, 480, 0, 0, 0)},
      {"white", test::makeRgb(720, 480, 255, 255, 255)},
      {"stripes", makeStripes(720, 480)},
  };
  for (const Still& still : stills) {
    const FrameStore frame = test::frameOf(still.picture);
    for (auto [quality, tendency] : {std::pair{2, 2}, {1, 1}, {0, 0}}) {
      EncodeParams params;
      params.tendency = tendency;
      std::string streams[2], logs[2];
      for (int plain = 0; plain < 2; ++plain) {
        EncoderState enc;
        initEncoder(enc);
        enc.useIntraCache = plain == 0;
        startStill(enc, quality);
        const Encoded e = encode(frame, params, enc, 2);
        streams[plain].assign(e.stream.begin(), e.stream.end());
        logs[plain] = e.log;
      }
      EXPECT_TRUE(streams[0] == streams[1]) << still.name << " quality " << quality;
      EXPECT_EQ(logs[0], logs[1]) << still.name << " quality " << quality;
    }
  }
}

}  // namespace
}  // namespace smx

namespace smx {
namespace {

// One encoder kept over a series of stills in one frame buffer, as a worker
// keeps it, gives every still the bits of a fresh encoder that keeps
// nothing: no transform or coded macroblock of one still (or of one TV
// system or frame coding) serves the next. Each still is grainy enough to
// be coded again at coarser codes, so the transforms are used again within
// it; no debug log, so broken attempts stop early as in a run.
TEST(IntraMacroblockCache, ServesNoStaleStill) {
  struct Step {
    const char* name;
    int seed;
    int32_t quality, tendency;
    const TvSystem& tv;
    int32_t progressive;
  };
  const Step steps[] = {
      {"first still", 1, 2, 2, kNtscSystem, 0},
      {"a new still", 2, 2, 2, kNtscSystem, 0},
      {"the same still, soft tendency", 2, 2, 0, kNtscSystem, 0},
      {"the same still, progressive frames", 2, 1, 0, kNtscSystem, 1},
      {"a new still in PAL", 3, 2, 2, kPalSystem, 0},
      {"a new still in NTSC after PAL", 4, 2, 1, kNtscSystem, 0},
      {"the first still again", 1, 2, 2, kNtscSystem, 0},
  };
  FrameStore frame;
  EncoderState kept;
  initEncoder(kept);
  EsBuffer es;
  for (const Step& step : steps) {
    std::mt19937 rng(static_cast<uint32_t>(step.seed));
    frame.height = step.tv.frameHeight;
    for (int r = 0; r < kMaxFrameHeight; ++r) {
      for (int x = 0; x < FrameStore::kRowSamples; ++x) {
        frame.row(r)[x] = static_cast<int16_t>(96 + (x / 3 + r * step.seed) % 64 + static_cast<int>(rng() % 41));
      }
    }
    EncodeParams params;
    params.tendency = step.tendency;
    params.tv = step.tv;
    params.progressiveFrame = step.progressive;
    std::vector<uint8_t> streams[2];
    EncoderState fresh;
    initEncoder(fresh);
    fresh.useIntraCache = false;
    EncoderState* encoders[2] = {&kept, &fresh};
    for (int e = 0; e < 2; ++e) {
      startStill(*encoders[e], step.quality);
      for (int group = 0; group < 2; ++group) {
        ASSERT_EQ(encodeGop(es, *encoders[e], frame, params), kGopDone) << step.name;
        streams[e].insert(streams[e].end(), es.data(), es.data() + es.byteLength());
      }
    }
    EXPECT_GT(kept.quantiserScaleCode, startingQuantiserScaleCode(step.quality)) << step.name << ": coded once only";
    EXPECT_TRUE(streams[0] == streams[1]) << step.name;
  }
}

}  // namespace
}  // namespace smx

namespace smx {
namespace {

// A new still's all-intra attempts are counted before one is coded: the
// stream, the debug log and the quantiser kept are those of plain coding,
// which codes every attempt, with and without a log (which makes counting
// go to the attempt's end), under the strict macroblock limit, in progressive
// frames, and in a part of the frame whose pictures fall below the running
// minimum (the next picture is then all intra and counted too).
TEST(EncodeGop, CountedAttemptsDecideAsCodedOnes) {
  struct Case {
    const char* name;
    int32_t quality, strict, progressive, rows, columns;
    bool logged;
  };
  const Case cases[] = {
      {"high, logged", 2, 0, 0, 0, 0, true},
      {"high, no log", 2, 0, 0, 0, 0, false},
      {"strict limit, logged", 2, 1, 0, 0, 0, true},
      {"strict limit, no log", 2, 1, 0, 0, 0, false},
      {"progressive, no log", 2, 0, 1, 0, 0, false},
      {"a part below the minimum, logged", 2, 0, 0, 3, 4, true},
      {"a part below the minimum, no log", 2, 1, 0, 3, 4, false},
  };
  const test::Rgb24 stills[] = {test::makeNoisePicture(720, 480, 7), makeStripes(720, 480)};
  for (const test::Rgb24& still : stills) {
    const FrameStore frame = test::frameOf(still);
    for (const Case& c : cases) {
      EncodeParams params;
      params.strictMacroblockLimit = c.strict;
      params.progressiveFrame = c.progressive;
      params.codedRows = c.rows;
      params.codedColumns = c.columns;
      Encoded out[2];
      int32_t kept[2] = {};
      for (int plain = 0; plain < 2; ++plain) {
        EncoderState enc;
        initEncoder(enc);
        enc.useIntraCache = plain == 0;
        startStill(enc, c.quality);
        if (c.logged) {
          out[plain] = encode(frame, params, enc, 2);
        } else {
          for (int g = 0; g < 2; ++g) {
            EsBuffer es;
            EXPECT_EQ(encodeGop(es, enc, frame, params), kGopDone) << c.name;
            out[plain].stream.insert(out[plain].stream.end(), es.data(), es.data() + es.byteLength());
          }
        }
        kept[plain] = enc.quantiserScaleCode;
      }
      EXPECT_TRUE(out[0].stream == out[1].stream) << c.name;
      EXPECT_EQ(out[0].log, out[1].log) << c.name;
      EXPECT_EQ(kept[0], kept[1]) << c.name;
      if (c.rows == 0) {
        EXPECT_GT(kept[0], startingQuantiserScaleCode(c.quality)) << c.name << ": never retried";
      }
      if (c.logged) {
        EXPECT_NE(out[0].log.find("Bit Rate Over"), std::string::npos) << c.name;
      }
    }
  }
}

// A new still's first attempts, without a debug log, begin past the codes
// a bound proves too fine, guessed from the still before. One encoder over
// a series of stills whose codes rise and fall (the guess right, too fine
// by far, too coarse) keeps each still's stream and code as plain coding
// does, which codes every attempt; with the debug log, which reports every
// attempt's size and so takes no bound, its lines too. Under the strict
// macroblock limit, in progressive PAL frames, with a lower picture size
// limit, in a part of the frame.
TEST(EncodeGop, BoundSkipsOnlyAttemptsThatBreak) {
  struct Case {
    const char* name;
    int32_t strict, progressive;
    bool pal;
    int32_t bytesLimit, rows, columns;
    bool logged;
  };
  const Case cases[] = {
      {"whole frame", 0, 0, false, 0, 0, 0, false},
      {"whole frame, logged", 0, 0, false, 0, 0, 0, true},
      {"strict limit", 1, 0, false, 0, 12, 45, false},
      {"progressive PAL", 0, 1, true, 0, 0, 0, false},
      {"lower size limit", 0, 0, false, 60000, 12, 45, false},
      {"a part", 0, 0, false, 0, 7, 11, false},
  };
  // A photo with grain of three strengths, and stripes.
  auto stills = [](int height) {
    std::vector<test::Rgb24> v;
    for (int grain : {12, 22, 40}) {
      test::Rgb24 p = test::makeNaturalPicture(720, height, static_cast<unsigned>(grain));
      std::mt19937 random(static_cast<unsigned>(grain));
      std::uniform_int_distribution<int> noise(-grain, grain);
      for (uint8_t& b : p.bgr) b = static_cast<uint8_t>(std::clamp(b + noise(random), 0, 255));
      v.push_back(std::move(p));
    }
    v.push_back(makeStripes(720, height));
    return v;
  };
  const std::vector<test::Rgb24> pictures = stills(480);
  // No guess, one too fine, the right one, one too coarse by far, ...
  const int series[] = {0, 2, 2, 0, 3, 1, 0};
  for (const Case& c : cases) {
    EncodeParams params;
    params.strictMacroblockLimit = c.strict;
    params.progressiveFrame = c.progressive;
    params.tv = c.pal ? kPalSystem : kNtscSystem;
    params.pictureBytesLimit = c.bytesLimit;
    params.codedRows = c.rows;
    params.codedColumns = c.columns;
    std::vector<FrameStore> frames;
    for (const test::Rgb24& picture : pictures) {
      FrameStore frame = test::frameOf(picture);
      if (c.pal) {  // the picture's last 96 lines again below it
        for (int r = 480; r < 576; ++r) std::memcpy(frame.row(r), frame.row(r - 96), FrameStore::kRowSamples * 2);
        frame.height = 576;
      }
      frames.push_back(std::move(frame));
    }
    {
      const bool logged = c.logged;
      EncoderState fast, plain;
      initEncoder(fast);
      initEncoder(plain);
      plain.useIntraCache = false;
      std::vector<int32_t> codes;
      for (int still : series) {
        Encoded out[2];
        int i = 0;
        for (EncoderState* enc : {&fast, &plain}) {
          startStill(*enc, 2);
          if (logged) {
            out[i] = encode(frames[still], params, *enc);
          } else {
            EsBuffer es;
            enc->log = nullptr;
            EXPECT_EQ(encodeGop(es, *enc, frames[still], params), kGopDone);
            out[i].stream.assign(es.data(), es.data() + es.byteLength());
          }
          ++i;
        }
        EXPECT_TRUE(out[0].stream == out[1].stream) << c.name << ", still " << codes.size();
        EXPECT_EQ(out[0].log, out[1].log) << c.name << ", still " << codes.size();
        EXPECT_EQ(fast.quantiserScaleCode, plain.quantiserScaleCode) << c.name << ", still " << codes.size();
        codes.push_back(fast.firstPictureQuantiser);
      }
      if (logged) {
        EXPECT_EQ(fast.attemptsSkipped, 0) << c.name;
      } else {
        EXPECT_GT(fast.attemptsSkipped, 0) << c.name;
      }
      // The series' codes rise and fall, so every guess is tried.
      EXPECT_NE(*std::min_element(codes.begin(), codes.end()), *std::max_element(codes.begin(), codes.end()))
          << c.name;
    }
  }
}

}  // namespace
}  // namespace smx
