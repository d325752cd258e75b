// MPEG-2 still-picture encoder: one closed group of 15 pictures (half a
// second at 29.97 Hz) of the still in the FrameStore, 720 x 480, 4:2:0, Main
// Profile at Main Level; for PAL a group of 13 pictures at 25 Hz, 720 x 576,
// of which the multiplexer shows 13 or 12 (see platform/tv_system.h). The I picture carries the still; P and B pictures
// repeat it with not-coded macroblocks (the first macroblock of every slice
// is coded intra again).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "image/image.h"
#include "mpeg2/tables.h"
#include "platform/bit_writer.h"
#include "platform/debug_log.h"
#include "platform/tv_system.h"

namespace smx {

constexpr std::size_t kEsBufferSize = 4194304;
constexpr int kGopPictures = 15;
constexpr int kMbColumns = 45;
constexpr int kMbRows = 30;

// The sequence header's rate and buffer: 9,016,000 bit/s in units of 400,
// and a VBV buffer of 112 x 16,384 bits.
constexpr uint32_t kBitRateValue = 22540;
constexpr uint32_t kVbvBufferSizeValue = 112;
constexpr int32_t kPictureBitsMax = 1835008;     // vbv_buffer_size_value 112 x 16384
constexpr int32_t kMacroblockBitsMax = 4608;
constexpr int32_t kCumulativeBitsMin = 169461;  // per picture at 30 pictures a second
// The same floor per second at the TV system's rate: 203353 a picture at 25 Hz.
inline int32_t leastBitsPerPicture(const TvSystem& tv) {
  return kCumulativeBitsMin * kNtscSystem.framesPerSecond / tv.framesPerSecond;
}

// What the encoder needs of a job.
struct EncodeParams {
  int32_t aspectCode = kAspect4x3;    // kAspect4x3 or kAspect16x9
  int32_t tendency = 2;               // quantiser matrices: 2 sharp, 1 middle, 0 soft
  int32_t strictMacroblockLimit = 0;  // 1: a macroblock over 4608 bits forces a retry
  TvSystem tv = kNtscSystem;          // frame size and rate of the stream
  int32_t progressiveFrame = 0;       // 1: pictures coded as progressive frames
  // 1: a group below the running minimum codes no all-intra picture; the
  // multiplexer meets the minimum with padding packs instead, which the
  // decoder's video buffer never holds (the player-safe disc).
  int32_t leastBitsByPadding = 0;
  // The part of the frame coded, in macroblocks from the top left; 0: the
  // whole frame. The picture size limit and the running minimum shrink with
  // the part's area. A part makes no valid stream (the headers still give
  // the frame's size); it serves checks that need many short runs of the
  // whole rate control, as the fuzz targets do.
  int32_t codedRows = 0;
  int32_t codedColumns = 0;
  // The largest coded picture in bytes; 0: the VBV buffer's size
  // (kPictureBitsMax). A lower limit leaves room in the decoder's buffer.
  int32_t pictureBytesLimit = 0;
};

enum PictureType : int { kPictureI = 1, kPictureP = 2, kPictureB = 3 };

struct GopEntry {
  int type;               // picture_coding_type
  int temporalReference;  // display position within the group
};
// The 15 pictures of every group, in coding order: I B B P B B P B B P B B P B B.
extern const GopEntry kGopPattern[kGopPictures];
// The 13 pictures of a PAL group: the first 12 of those and a last P picture
// shown last. Without that P picture it is the 12-picture group of an odd
// PAL VOBU.
constexpr int kPalGopPictures = 13;
extern const GopEntry kGopPatternPal[kPalGopPictures];
// The pattern of a group of that many pictures (15 or 13).
inline const GopEntry* gopPatternOf(int pictures) { return pictures == kPalGopPictures ? kGopPatternPal : kGopPattern; }

// The video elementary stream of one group of pictures, written through a
// bounded bit writer. A write past the end of the buffer is dropped and sets
// overrun().
struct EsBuffer {
  // Not zero-filled: the writer stores every byte before any is read, and
  // pages the stream never reaches are never touched.
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[kEsBufferSize]};
  BitWriter writer{bytes.get(), kEsBufferSize};
  int32_t pictureStart[kGopPictures] = {};  // byte offset of each picture start code
  int32_t pictures = kGopPictures;           // pictures the group holds

  int32_t bitPosition() const { return static_cast<int32_t>(writer.bitPosition()); }
  int32_t byteLength() const { return (bitPosition() + 7) / 8; }
  bool overrun() const { return writer.overflow(); }
  // The stream so far, its last byte zero-padded; valid until the next write.
  const uint8_t* data() const {
    writer.sync();
    return bytes.get();
  }
  // Back to the empty stream.
  void restart() { writer.seekToByte(0); }
  // Back to byte offset at (a picture's start), forgetting what follows.
  void rewindTo(int32_t at) { writer.seekToByte(static_cast<std::size_t>(at)); }
  // The stream becomes the n bytes of src, of which bits are in use.
  void load(const uint8_t* src, std::size_t n, int32_t bits);
};

// putBits: appends the low n bits (0..32) of value, most significant first.
inline void putBits(EsBuffer& es, uint32_t value, int n) { es.writer.put(value, n); }
inline void putCode(EsBuffer& es, VlcCode c) { putBits(es, c.code, c.length); }
inline void alignToByte(EsBuffer& es) { es.writer.alignToByte(); }

enum class MacroblockKind { Intra, ForwardNotCoded, BackwardNotCoded };

// The coded bits of each intra macroblock of the current still (from
// dct_type on, after macroblock_type), kept with the quantiser code and the
// DC predictors they were coded with. An intra macroblock coded again with
// the same code and predictors gives the same bits: the P and B pictures'
// intra macroblocks copy them instead of transforming and coding again.
//
// It also keeps each macroblock's transform coefficients, which do not
// depend on the quantiser: a picture coded again one code coarser, and the
// still's later groups, quantise them again without transforming again.
struct IntraMacroblockCache {
  static constexpr int kSlots = kMbColumns * kMaxMacroblockRows;
  static constexpr int kMacroblockBytesMax = 1160;  // 6 blocks of at most 63 escapes: 9,240 bits
  static constexpr int kCoefficients = 6 * 64;
  // The slots' bits, one after the other from byte 0 as they are stored,
  // all of one quantiser code: a slot stored with another code first
  // forgets the rest (the code only grows while a still is coded). Room for
  // a whole picture's intra macroblocks of the largest size a picture may
  // have (1,835,008 bits) four times over; beyond it a macroblock is not
  // kept. The last slot's bits are followed by 8 written bytes (the copy
  // reads 64 bits at a time). Neither array is zero-filled: only what was
  // stored is read, and pages never used are never touched.
  static constexpr std::size_t kBitsBytes = std::size_t{1} << 20;
  std::unique_ptr<uint8_t[]> bits{new uint8_t[kBitsBytes]};
  std::size_t bitsUsed = 0;   // bytes of bits in use
  int32_t bitsQuantiser = -1;  // the code they were coded with
  int32_t offset[kSlots] = {};  // where a slot's bits begin
  // Per slot the six blocks' coefficients in scan order (zigzag), valid
  // where transformed is set. The transform of samples 0..255 stays within
  // +-2,100; a block outside +-32,767 (not from a picture) is not kept.
  std::unique_ptr<int16_t[]> coefficients{new int16_t[static_cast<std::size_t>(kSlots) * kCoefficients]};
  uint8_t transformed[kSlots] = {};
  int32_t length[kSlots] = {};        // in bits; 0: empty
  int32_t quantiser[kSlots] = {};
  int32_t predictorBefore[kSlots][3] = {};
  int32_t predictorAfter[kSlots][3] = {};
  uint8_t overflow[kSlots] = {};      // the coding set the overflow flag
  uint8_t dcLogLines[kSlots] = {};    // "Block DC異常" lines it wrote
  // Forgets everything: a new still, or new settings.
  void clear() {
    for (int32_t& l : length) l = 0;
    for (uint8_t& t : transformed) t = 0;
    bitsUsed = 0;
    bitsQuantiser = -1;
  }
};

// Everything the encoder keeps between its calls.
struct EncoderState {
  CoefficientLookup coefficients;             // built once per run
  const uint8_t* intraMatrix = kIntraMatrixSharp;  // in force for quantisation
  const uint8_t* nonIntraMatrix = kNonIntraMatrixFlat;
  int32_t quantiserScaleCode = 2;             // carried while a still is shown
  int32_t firstPictureQuantiser = 2;          // the code the last group's first picture was kept at
  // Set by startStill until the still's first picture is kept; the code
  // the last still's first picture was kept at (0: none yet), where a new
  // still's attempts are guessed to end, as similar pictures follow each
  // other. The guess changes only how fast the code is found.
  bool stillStart = false;
  int32_t lastStillCode = 0;
  int64_t attemptsSkipped = 0;  // attempts a bound proved to break a limit, never counted
  int32_t dcPredictor[3] = {512, 512, 512};   // luminance, Cb, Cr
  int32_t mbBitsMax = 0;
  bool overflow = false;
  bool prevPictureUnder = false;
  int32_t coefficientsF[6][64] = {};  // raster order
  int32_t levelsQF[6][64] = {};       // zigzag order
  int pictureType = kPictureI;
  MacroblockKind kind = MacroblockKind::Intra;
  DebugLog* log = nullptr;
  // The debug-log lines of the last group of pictures, so that a group used
  // again writes them again.
  std::string gopLog;
  int dcLogLines = 0;  // "Block DC異常" lines of the macroblock being coded
  IntraMacroblockCache intraCache;
  // false: every intra macroblock is transformed, quantised and coded
  // afresh and every not-coded one written on its own (the same bits,
  // slower): the plain path the fast one is checked by.
  bool useIntraCache = true;
  // Divisors 2 * W[i] * quantiser scale of the code and matrix in force, in
  // scan order (position pos holds the divisor of raster index
  // kZigzagScan[pos]), with their multipliers for exact truncating division.
  int32_t divisor[64] = {};
  uint32_t multiplier[64] = {};
  bool divisorsInFastRange = false;  // every divisor 2..4096: multiplication is exact for |n| < 2^20
  int32_t divisorsFor = -1;
  const uint8_t* divisorsMatrix = nullptr;
  const FrameStore* cachedFrame = nullptr;  // the still the cache holds
  int32_t cachedTendency = -1;
  bool cachedProgressive = false;
  // Pictures are coded as progressive frames: progressive_frame 1, and with
  // it frame_pred_frame_dct 1 (no dct_type or frame_motion_type in the
  // macroblocks: frame DCT and frame prediction throughout, as without it).
  bool progressiveFrame = false;
  // The not-coded macroblocks 2..notCodedRunColumns of a slice of the
  // picture being coded, all of one kind: their bits (8 zero bytes after
  // them), the bits of one of them, and which picture type, kind, frame
  // coding and slice width they are for.
  uint8_t notCodedRun[64 + 8] = {};
  int32_t notCodedRunBits = 0;
  int32_t notCodedMbBits = 0;
  int notCodedRunType = 0;
  MacroblockKind notCodedRunKind = MacroblockKind::Intra;
  bool notCodedRunProgressive = false;
  int notCodedRunColumns = 0;
};

// Writes a line to the debug log and keeps it in the group's log.
__attribute__((format(printf, 2, 3))) void encoderLog(EncoderState& enc, const char* format, ...);

// Builds the coefficient lookup; call once before the first group.
void initEncoder(EncoderState& enc);
// The starting quantiser_scale_code of a new still: 2, 6 or 12 for quality 2, 1, 0.
int32_t startingQuantiserScaleCode(int32_t quality);
// A new still is in the frame: its starting code, and nothing kept of the last.
void startStill(EncoderState& enc, int32_t quality);

// Headers; each first aligns to a byte.
void writeSequenceHeader(EsBuffer& es, EncoderState& enc, int32_t aspectCode, int32_t tendency,
                         const TvSystem& tv);
void writeSequenceExtension(EsBuffer& es);
void writeGopHeader(EsBuffer& es);
void writePictureHeader(EsBuffer& es, int index, const GopEntry* pattern = kGopPattern);
// progressiveFrame: progressive_frame 1, frame_pred_frame_dct 1 and, for
// 4:2:0, chroma_420_type 1 (equal to progressive_frame).
void writePictureCodingExtension(EsBuffer& es, int pictureType, bool progressiveFrame = false);
void writeSliceHeader(EsBuffer& es, EncoderState& enc, int row, int32_t quantiserScaleCode);
constexpr int32_t kSliceHeaderBits = 47;  // what writeSliceHeader puts after its alignment

// Macroblock coding.
void transformBlock(const FrameStore& frame, int block, int mbRow, int mbColumn, int32_t F[64]);
void quantiseBlock(EncoderState& enc, int block, int32_t quantiserScaleCode);
// The same from coefficients already in scan order, each within +-32,767
// (the intra cache's): no test per value, four at a time with SSE2.
void quantiseScannedBlock(EncoderState& enc, const int16_t* scanned, int block, int32_t quantiserScaleCode);
// n / divisor truncated toward zero, by multiplication where that is exact.
uint32_t quotientMultiplier(int32_t divisor);
int32_t truncatingQuotient(int32_t n, int32_t divisor, uint32_t multiplier);
void codeBlock(EsBuffer& es, EncoderState& enc, int block);
// The bits codeBlock would write, with the same DC predictor, overflow flag
// and "Block DC異常" lines, writing nothing.
int32_t countBlockBits(EncoderState& enc, int block);
// The same for the levels quantiseScannedBlock would make of scanned at the
// code, in one pass from the coefficients, leaving levelsQF as it is.
int32_t countScannedBlockBits(EncoderState& enc, const int16_t* scanned, int block, int32_t quantiserScaleCode);
// A lower bound of that count, with the levels' bits from the coefficient
// lookup's boundOf: never above the count at this code or at any finer one
// (the bound only falls as the code grows). The DC predictor and overflow
// flag move as when counting.
int32_t boundScannedBlockBits(EncoderState& enc, const int16_t* scanned, int block, int32_t quantiserScaleCode);
// The same bound for the levels in levelsQF (as countBlockBits counts them).
int32_t boundBlockBits(EncoderState& enc, int block);
void codeMacroblock(EsBuffer& es, EncoderState& enc);
// The bits of a not-coded macroblock of the kind and picture type in force
// (codeMacroblock's, for a kind other than Intra).
void putNotCodedMacroblock(BitWriter& w, const EncoderState& enc);
// Codes intra macroblock (row, column) of frame at the quantiser in force,
// from the intra cache when useIntraCache is set and the cache holds the same
// coding (same quantiser, same DC predictors). Returns the bits written.
int32_t codeIntraMacroblock(EsBuffer& es, EncoderState& enc, const FrameStore& frame, int row, int column);
// The bits codeIntraMacroblock would write, with the same DC predictors,
// overflow flag and log lines, writing nothing and storing no bits in the
// cache (its transform coefficients are kept as when coding).
int32_t countIntraMacroblock(EncoderState& enc, const FrameStore& frame, int row, int column);
// A lower bound of countIntraMacroblock at the code in force and at every
// finer code, from the transform coefficients alone (never from the bits
// the cache holds, which are exact at their own code only).
int32_t boundIntraMacroblock(EncoderState& enc, const FrameStore& frame, int row, int column);

// The plain versions of the block routines (mpeg2/macroblock_reference.cpp),
// one value at a time, that the fast ones are checked by:
// the integer DCT of 64 samples in raster order; quantisation by division
// (QF in scan order); a block's codes, with the DC predictor, the overflow
// flag and the count of "Block DC異常" lines as codeBlock keeps them.
void transformSamplesReference(const int32_t s[64], int32_t F[64]);
void quantiseReference(const int32_t F[64], const uint8_t* intraMatrix, int32_t quantiserScaleCode, int32_t QF[64]);
void codeBlockReference(BitWriter& w, const int32_t QF[64], int component, int32_t dcPredictor[3], bool& overflow,
                        int& dcLogLines);

enum GopResult : int {
  kGopDone = 0,
  kGopIncomplete = 1,  // did not fit the buffer even at the coarsest quantiser
};

// Encodes one group of pictures of frame into es, from its start. An
// incomplete group is left in es as far as it got.
GopResult encodeGop(EsBuffer& es, EncoderState& enc, const FrameStore& frame, const EncodeParams& settings);

}  // namespace smx
