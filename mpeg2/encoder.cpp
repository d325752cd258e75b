// Group-of-pictures encoding with the retry-based rate control: a picture
// that breaks a limit is encoded again one quantiser_scale_code coarser; a
// stream that falls below its running minimum codes the next picture all
// intra.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mpeg2/encoder.h"

namespace smx {

void initEncoder(EncoderState& enc) {
  buildCoefficientLookup(enc.coefficients);
  enc.intraCache.clear();
}

void encoderLog(EncoderState& enc, const char* format, ...) {
  if (!enc.log) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  enc.gopLog += line;
  enc.log->print("%s", line);
}

int32_t startingQuantiserScaleCode(int32_t quality) { return quality == 2 ? 2 : (quality == 1 ? 6 : 12); }

void startStill(EncoderState& enc, int32_t quality) {
  enc.quantiserScaleCode = startingQuantiserScaleCode(quality);
  enc.intraCache.clear();
  enc.cachedFrame = nullptr;
  enc.stillStart = true;
}

namespace {

MacroblockKind kindOf(int pictureIndex, int type, bool allIntra, int column) {
  if (type == kPictureI || allIntra || column == 0) return MacroblockKind::Intra;
  if (type == kPictureP) return MacroblockKind::ForwardNotCoded;
  // The two B pictures shown before the I picture may only look backward.
  return pictureIndex <= 2 ? MacroblockKind::BackwardNotCoded : MacroblockKind::ForwardNotCoded;
}

// n bits (1..32) of p from bit position at, most significant first; reads
// the 8 bytes from byte at / 8 on.
inline uint32_t peekBits(const uint8_t* p, int64_t at, int n) {
  return static_cast<uint32_t>((loadBe64(p + at / 8) << (at % 8)) >> (64 - n));
}

// Appends n bits of src, from bit 0, to the stream; src holds 8 bytes
// beyond the last of those bits.
void copyBits(EsBuffer& es, const uint8_t* src, int32_t n) {
  int32_t done = 0;
  for (; done + 32 <= n; done += 32) putBits(es, peekBits(src, done, 32), 32);
  if (done < n) putBits(es, peekBits(src, done, n - done), n - done);
}

// The n bits (n > 0) of src from bit position from, into dst from bit 0,
// zero-padded to a byte and followed by 8 zero bytes. Reads only the bytes
// of src that hold those bits.
void extractBits(const uint8_t* src, int64_t from, int32_t n, uint8_t* dst) {
  const uint8_t* s = src + from / 8;
  const int shift = static_cast<int>(from % 8);
  const int32_t bytes = (n + 7) / 8;
  const int32_t held = (shift + n + 7) / 8;  // bytes of src the bits lie in: bytes or bytes + 1
  int32_t k = 0;
  // Eight bytes at a time while nine bytes of src hold bits.
  for (; k + 9 <= held && k + 8 <= bytes; k += 8) {
    const uint64_t v = loadBe64(s + k) << shift | (shift != 0 ? uint64_t{s[k + 8]} >> (8 - shift) : 0u);
    storeBe32(dst + k, static_cast<uint32_t>(v >> 32));
    storeBe32(dst + k + 4, static_cast<uint32_t>(v));
  }
  for (; k + 1 < bytes; ++k) dst[k] = static_cast<uint8_t>((s[k] << shift) | (s[k + 1] >> (8 - shift)));
  const uint32_t lastLow = held > bytes ? s[bytes] : 0u;
  uint8_t last = static_cast<uint8_t>((s[bytes - 1] << shift) | (lastLow >> (8 - shift)));
  if (n % 8 != 0) last = static_cast<uint8_t>(last & (0xFF00u >> (n % 8)));
  dst[bytes - 1] = last;
  std::memset(dst + bytes, 0, 8);
}

// Transforms the six blocks of macroblock (row, column) into the cache's
// coefficients, in scan order; false (nothing kept) when one lies outside
// +-32,767.
bool transformIntoCache(IntraMacroblockCache& cache, EncoderState& enc, const FrameStore& frame, int slot, int row,
                        int column) {
  int16_t* kept = cache.coefficients.get() + static_cast<std::size_t>(slot) * IntraMacroblockCache::kCoefficients;
  for (int b = 0; b < 6; ++b) transformBlock(frame, b, row, column, enc.coefficientsF[b]);
  int32_t low = 0, high = 0;
  for (int b = 0; b < 6; ++b) {
    for (int i = 0; i < 64; ++i) {
      low = std::min(low, enc.coefficientsF[b][i]);
      high = std::max(high, enc.coefficientsF[b][i]);
    }
  }
  if (low < -32767 || high > 32767) return false;
  for (int b = 0; b < 6; ++b) {
    for (int pos = 0; pos < 64; ++pos) kept[64 * b + pos] = static_cast<int16_t>(enc.coefficientsF[b][kZigzagScan[pos]]);
  }
  cache.transformed[slot] = 1;
  return true;
}

// Puts together the not-coded macroblocks 2..columns of a slice of the
// kind in force, unless they are already those.
void prepareNotCodedRun(EncoderState& enc, int columns) {
  if (enc.notCodedRunBits > 0 && enc.notCodedRunType == enc.pictureType && enc.notCodedRunKind == enc.kind &&
      enc.notCodedRunProgressive == enc.progressiveFrame && enc.notCodedRunColumns == columns) {
    return;
  }
  BitWriter w(enc.notCodedRun, sizeof enc.notCodedRun - 8);
  for (int column = 1; column < columns; ++column) {
    w.put(kMbAddressIncrement1.code, kMbAddressIncrement1.length);
    putNotCodedMacroblock(w, enc);
    if (column == 1) enc.notCodedMbBits = static_cast<int32_t>(w.bitPosition());
  }
  enc.notCodedRunBits = static_cast<int32_t>(w.bitPosition());
  w.flush();
  std::memset(enc.notCodedRun + (enc.notCodedRunBits + 7) / 8, 0, 8);
  enc.notCodedRunType = enc.pictureType;
  enc.notCodedRunKind = enc.kind;
  enc.notCodedRunProgressive = enc.progressiveFrame;
  enc.notCodedRunColumns = columns;
}

// The run goes in at once where all of it fits the buffer; near its end the
// macroblocks are written one by one, as plain coding drops them.
bool notCodedRunFits(EsBuffer& es, EncoderState& enc, int columns) {
  prepareNotCodedRun(enc, columns);
  return static_cast<std::size_t>(es.bitPosition()) + static_cast<std::size_t>(enc.notCodedRunBits) <=
         8 * kEsBufferSize;
}

}  // namespace

namespace {

VlcCode intraTypeOf(int pictureType) {
  return pictureType == kPictureI ? kMbTypeIntraInI : pictureType == kPictureP ? kMbTypeIntraInP : kMbTypeIntraInB;
}

// The cache holds the slot coded with the code and DC predictors in force.
bool cacheHolds(const EncoderState& enc, int slot) {
  const IntraMacroblockCache& cache = enc.intraCache;
  return enc.useIntraCache && cache.length[slot] > 0 && cache.quantiser[slot] == enc.quantiserScaleCode &&
         std::memcmp(cache.predictorBefore[slot], enc.dcPredictor, sizeof enc.dcPredictor) == 0;
}

// The six blocks' levels of the macroblock into enc.levelsQF: from the
// still's kept coefficients, or transformed afresh.
void quantiseMacroblock(EncoderState& enc, const FrameStore& frame, int slot, int row, int column) {
  IntraMacroblockCache& cache = enc.intraCache;
  if (enc.useIntraCache && (cache.transformed[slot] != 0 || transformIntoCache(cache, enc, frame, slot, row, column))) {
    const int16_t* kept = cache.coefficients.get() + static_cast<std::size_t>(slot) * IntraMacroblockCache::kCoefficients;
    for (int b = 0; b < 6; ++b) quantiseScannedBlock(enc, kept + 64 * b, b, enc.quantiserScaleCode);
  } else {
    for (int b = 0; b < 6; ++b) transformBlock(frame, b, row, column, enc.coefficientsF[b]);
    for (int b = 0; b < 6; ++b) quantiseBlock(enc, b, enc.quantiserScaleCode);
  }
}

}  // namespace

int32_t codeIntraMacroblock(EsBuffer& es, EncoderState& enc, const FrameStore& frame, int row, int column) {
  IntraMacroblockCache& cache = enc.intraCache;
  const int slot = row * kMbColumns + column;
  const VlcCode type = intraTypeOf(enc.pictureType);
  const int32_t before = es.bitPosition();
  // Copied only where the whole macroblock fits the buffer: near its end
  // the write is the plain coding's, code by code.
  if (cacheHolds(enc, slot) &&
      static_cast<std::size_t>(before) + 1 + type.length + static_cast<std::size_t>(cache.length[slot]) <=
          8 * kEsBufferSize) {
    putCode(es, kMbAddressIncrement1);
    putCode(es, type);
    copyBits(es, cache.bits.get() + cache.offset[slot], cache.length[slot]);
    std::memcpy(enc.dcPredictor, cache.predictorAfter[slot], sizeof enc.dcPredictor);
    if (cache.overflow[slot]) enc.overflow = true;
    for (int i = 0; i < cache.dcLogLines[slot]; ++i) encoderLog(enc, "Block DC異常\n");
    return es.bitPosition() - before;
  }
  std::memcpy(cache.predictorBefore[slot], enc.dcPredictor, sizeof enc.dcPredictor);
  quantiseMacroblock(enc, frame, slot, row, column);
  const bool overflowBefore = enc.overflow;
  enc.overflow = false;
  enc.dcLogLines = 0;
  codeMacroblock(es, enc);
  const int32_t total = es.bitPosition() - before;
  const int32_t tail = total - 1 - type.length;
  cache.length[slot] = 0;
  if (cache.bitsQuantiser != enc.quantiserScaleCode) {
    for (int32_t& l : cache.length) l = 0;
    cache.bitsUsed = 0;
    cache.bitsQuantiser = enc.quantiserScaleCode;
  }
  const std::size_t bytes = static_cast<std::size_t>(tail + 7) / 8;
  if (!es.overrun() && tail > 0 && tail <= IntraMacroblockCache::kMacroblockBytesMax * 8 &&
      cache.bitsUsed + bytes + 8 <= IntraMacroblockCache::kBitsBytes) {
    extractBits(es.data(), before + 1 + type.length, tail, cache.bits.get() + cache.bitsUsed);
    cache.offset[slot] = static_cast<int32_t>(cache.bitsUsed);
    cache.bitsUsed += bytes;
    cache.length[slot] = tail;
    cache.quantiser[slot] = enc.quantiserScaleCode;
    std::memcpy(cache.predictorAfter[slot], enc.dcPredictor, sizeof enc.dcPredictor);
    cache.overflow[slot] = enc.overflow ? 1 : 0;
    cache.dcLogLines[slot] = static_cast<uint8_t>(enc.dcLogLines);
  }
  enc.overflow = enc.overflow || overflowBefore;
  return total;
}

namespace {

// The bits of the intra macroblock from its levels at the code in force,
// counted or (bound) their lower bound: from the still's kept
// coefficients, or transformed afresh.
int32_t levelsBits(EncoderState& enc, const FrameStore& frame, int row, int column, bool bound) {
  IntraMacroblockCache& cache = enc.intraCache;
  const int slot = row * kMbColumns + column;
  int32_t bits = 1 + intraTypeOf(enc.pictureType).length + (enc.progressiveFrame ? 0 : 1);  // dct_type
  if (enc.useIntraCache && (cache.transformed[slot] != 0 || transformIntoCache(cache, enc, frame, slot, row, column))) {
    const int16_t* kept = cache.coefficients.get() + static_cast<std::size_t>(slot) * IntraMacroblockCache::kCoefficients;
    for (int b = 0; b < 6; ++b) {
      bits += bound ? boundScannedBlockBits(enc, kept + 64 * b, b, enc.quantiserScaleCode)
                    : countScannedBlockBits(enc, kept + 64 * b, b, enc.quantiserScaleCode);
    }
    return bits;
  }
  quantiseMacroblock(enc, frame, slot, row, column);
  for (int b = 0; b < 6; ++b) bits += bound ? boundBlockBits(enc, b) : countBlockBits(enc, b);
  return bits;
}

}  // namespace

int32_t countIntraMacroblock(EncoderState& enc, const FrameStore& frame, int row, int column) {
  const IntraMacroblockCache& cache = enc.intraCache;
  const int slot = row * kMbColumns + column;
  if (cacheHolds(enc, slot)) {
    std::memcpy(enc.dcPredictor, cache.predictorAfter[slot], sizeof enc.dcPredictor);
    if (cache.overflow[slot]) enc.overflow = true;
    for (int i = 0; i < cache.dcLogLines[slot]; ++i) encoderLog(enc, "Block DC異常\n");
    return 1 + intraTypeOf(enc.pictureType).length + cache.length[slot];
  }
  return levelsBits(enc, frame, row, column, false);
}

int32_t boundIntraMacroblock(EncoderState& enc, const FrameStore& frame, int row, int column) {
  return levelsBits(enc, frame, row, column, true);
}

namespace {

// The limits a picture's attempt is judged by.
struct PictureLimits {
  int32_t pictureBitsMax;
  int32_t strictMacroblockLimit;
};

bool attemptBreaks(int32_t bits, const EncoderState& enc, bool overflow, const PictureLimits& limits) {
  return bits > limits.pictureBitsMax ||
         (limits.strictMacroblockLimit != 0 && enc.mbBitsMax > kMacroblockBitsMax) || overflow;
}

// The most bits an all-intra attempt of rows x columns macroblocks takes
// after its picture coding extension: every macroblock at its largest, every
// slice header after a full byte of alignment.
int64_t intraAttemptBitsBound(int rows, int columns) {
  return int64_t{rows} * columns * (IntraMacroblockCache::kMacroblockBytesMax * 8 + 16) +
         int64_t{rows} * (kSliceHeaderBits + 8) + 8;
}

// Counts the all-intra attempt whose picture header and coding extension
// end the stream (picture start code at bit start), writing nothing after
// them: its size to the byte as the coded attempt has it, with enc.mbBitsMax,
// enc.overflow and the log lines as coding sets them. Without a log it may
// stop once a limit is broken, as coding does.
//
// bound: the same from boundIntraMacroblock, a lower bound of the size and
// of enc.mbBitsMax, and an overflow flag set only where the attempt sets it
// too, at the code in force and at every finer one (the slices' alignment
// only grows with what precedes it): where they break a limit, so does
// every one of those attempts.
int32_t countIntraAttempt(const EsBuffer& es, EncoderState& enc, const FrameStore& frame, int rows, int columns,
                          int32_t start, bool mayStopEarly, const PictureLimits& limits, int32_t& counted,
                          bool bound = false) {
  int64_t at = es.bitPosition();
  counted = 0;
  for (int row = 0; row < rows; ++row) {
    enc.dcPredictor[0] = enc.dcPredictor[1] = enc.dcPredictor[2] = 512;
    at = (at + 7) / 8 * 8 + kSliceHeaderBits;
    for (int column = 0; column < columns; ++column) {
      enc.kind = MacroblockKind::Intra;
      const int32_t mbBits =
          bound ? boundIntraMacroblock(enc, frame, row, column) : countIntraMacroblock(enc, frame, row, column);
      at += mbBits;
      ++counted;
      if (mbBits > enc.mbBitsMax) enc.mbBitsMax = mbBits;
      if (mayStopEarly && attemptBreaks(static_cast<int32_t>(at - start), enc, enc.overflow, limits)) {
        return static_cast<int32_t>(at - start);
      }
    }
  }
  return static_cast<int32_t>((at + 7) / 8 * 8 - start);
}

// Whether the attempt at the code after the one in force looks clearly
// within the limits, from an attempt at the code in force that broke them
// (bits after counted macroblocks): its size scaled to the whole picture
// and to the next code, with room to spare. Only a guess of which way is
// faster (counting first, or coding at once): the attempt kept is the same
// either way.
bool nextLikelyKept(int32_t bits, int32_t counted, const EncoderState& enc, const PictureLimits& limits,
                    int64_t macroblocks) {
  const bool sizeOnly = !enc.overflow && (limits.strictMacroblockLimit == 0 || enc.mbBitsMax <= kMacroblockBitsMax);
  const int64_t whole = int64_t{bits} * macroblocks / std::max(counted, 1);
  const int64_t scale = kNonLinearQuantiserScale[enc.quantiserScaleCode];
  const int64_t nextScale = kNonLinearQuantiserScale[enc.quantiserScaleCode + 1];
  return sizeOnly && whole * scale * 8 < int64_t{limits.pictureBitsMax} * 7 * nextScale;
}

// The code a new still's first picture begins its attempts at without a
// log, from the code in force: the bound at guess, where it breaks a limit,
// proves that the attempts at every code from the one in force up to guess
// break it too, and the attempts begin after guess. Where it does not, the
// guess moves down to the coarsest code whose attempt the bound's size
// suggests is still too large, while one is left. The code in force where
// nothing is proven. likelyKept: nextLikelyKept of the bound that broke.
//
// Which codes are tried changes only the time taken: each attempt skipped
// is one that would have been rejected.
int32_t firstCodeNotProvenBroken(const EsBuffer& es, EncoderState& enc, const FrameStore& frame, int rows,
                                 int columns, int32_t start, const PictureLimits& limits, int32_t guess,
                                 bool& likelyKept) {
  const int32_t from = enc.quantiserScaleCode;
  for (int32_t code = std::min(guess, 30); code >= from;) {
    enc.quantiserScaleCode = code;
    enc.mbBitsMax = 0;
    enc.overflow = false;
    int32_t counted = 0;
    const int32_t bound = countIntraAttempt(es, enc, frame, rows, columns, start, true, limits, counted, true);
    if (attemptBreaks(bound, enc, enc.overflow, limits)) {
      likelyKept = nextLikelyKept(bound, counted, enc, limits, int64_t{rows} * columns);
      enc.quantiserScaleCode = from;
      enc.attemptsSkipped += code + 1 - from;
      return code + 1;
    }
    // A picture's size falls about as the quantiser scale to the power
    // 0.7 on these codes: the codes whose scale lies below threshold are
    // expected to break the size limit.
    const double threshold = kNonLinearQuantiserScale[code] *
                             std::pow(static_cast<double>(bound) / limits.pictureBitsMax, 1 / 0.7);
    --code;
    while (code >= from && kNonLinearQuantiserScale[code] >= threshold) --code;
  }
  enc.quantiserScaleCode = from;
  return from;
}

}  // namespace

GopResult encodeGop(EsBuffer& es, EncoderState& enc, const FrameStore& frame, const EncodeParams& settings) {
  // The cache belongs to one still: another frame or tendency starts it anew.
  const bool progressive = settings.progressiveFrame != 0;
  if (enc.cachedFrame != &frame || enc.cachedTendency != settings.tendency || enc.cachedProgressive != progressive) {
    enc.intraCache.clear();
    enc.cachedFrame = &frame;
    enc.cachedTendency = settings.tendency;
    enc.cachedProgressive = progressive;
  }
  const TvSystem& tv = settings.tv;
  const int pictures = groupPictures(tv);
  const GopEntry* pattern = gopPatternOf(pictures);
  const int rows = settings.codedRows > 0 ? std::min(settings.codedRows, tv.macroblockRows) : tv.macroblockRows;
  const int columns = settings.codedColumns > 0 ? std::min(settings.codedColumns, kMbColumns) : kMbColumns;
  const int64_t area = int64_t{rows} * columns, frameArea = int64_t{tv.macroblockRows} * kMbColumns;
  auto scaled = [&](int32_t limit) { return static_cast<int32_t>(limit * area / frameArea); };
  const int32_t pictureBitsMax =
      scaled(settings.pictureBytesLimit > 0 ? std::min(kPictureBitsMax, settings.pictureBytesLimit * 8) : kPictureBitsMax);
  const int32_t bitsMin = scaled(leastBitsPerPicture(tv));
  const PictureLimits limits{pictureBitsMax, settings.strictMacroblockLimit};
  enc.progressiveFrame = progressive;
  es.restart();
  es.pictures = pictures;
  writeSequenceHeader(es, enc, settings.aspectCode, settings.tendency, tv);
  writeSequenceExtension(es);
  writeGopHeader(es);
  enc.prevPictureUnder = false;
  enc.gopLog.clear();
  bool incomplete = false;

  for (int p = 0; p < pictures; ++p) {
    const int type = pattern[p].type;
    alignToByte(es);
    const int32_t start = es.bitPosition();
    int32_t bits = 0;
    // Set where the last counted attempt, scaled to the whole picture and
    // to the next code, clearly fits: that attempt is coded at once.
    bool likelyKept = false;
    // A new still's first picture: its attempts up to the code below the
    // one the last still's first picture was kept at are expected to break
    // the limits, the first of them proven to by a bound.
    int32_t guess = p == 0 && enc.stillStart ? enc.lastStillCode - 1 : 0;
    for (;;) {
      enc.mbBitsMax = 0;
      enc.overflow = false;
      es.writer.clearOverflow();
      enc.pictureType = type;
      writePictureHeader(es, p, pattern);
      writePictureCodingExtension(es, type, enc.progressiveFrame);
      // An attempt that has already broken a limit is thrown away whatever
      // follows; without a debug log, which reports its full size, it stops
      // there. At code 31 every attempt is kept and so coded whole.
      const bool mayStopEarly = !enc.log && enc.quantiserScaleCode < 31;
      // An all-intra attempt at a code the cache holds no bits of (a new
      // still's first picture and its coarser attempts) is counted first,
      // from the kept coefficients, and coded only once it is kept: its
      // log lines then come from the count alone.
      DebugLog* const log = enc.log;
      const bool allIntra = type == kPictureI || enc.prevPictureUnder;
      const bool counts = allIntra && enc.useIntraCache && enc.quantiserScaleCode < 31 && !likelyKept &&
                          enc.intraCache.bitsQuantiser != enc.quantiserScaleCode &&
                          es.bitPosition() + intraAttemptBitsBound(rows, columns) <= static_cast<int64_t>(8 * kEsBufferSize);
      if (counts && mayStopEarly && guess >= enc.quantiserScaleCode) {
        const int32_t code = firstCodeNotProvenBroken(es, enc, frame, rows, columns, start, limits, guess, likelyKept);
        guess = 0;
        if (code > enc.quantiserScaleCode) {
          enc.quantiserScaleCode = code;
          es.rewindTo(start / 8);
          continue;
        }
        enc.mbBitsMax = 0;
        enc.overflow = false;
      }
      if (counts) {
        int32_t counted = 0;
        bits = countIntraAttempt(es, enc, frame, rows, columns, start, mayStopEarly, limits, counted);
        if (attemptBreaks(bits, enc, enc.overflow, limits)) {
          encoderLog(enc, "Bit Rate Over %d, MB_BitsMax=%d, OverFlow=%d, Quantiser_scale_code=%d\n", bits,
                     enc.mbBitsMax, enc.overflow ? 1 : 0, enc.quantiserScaleCode);
          likelyKept = nextLikelyKept(bits, counted, enc, limits, int64_t{rows} * columns);
          ++enc.quantiserScaleCode;
          es.rewindTo(start / 8);
          continue;
        }
        enc.mbBitsMax = 0;
        enc.overflow = false;
        enc.log = nullptr;
      }
      bool broken = false;
      for (int row = 0; row < rows && !broken; ++row) {
        writeSliceHeader(es, enc, row + 1, enc.quantiserScaleCode);
        for (int column = 0; column < columns; ++column) {
          enc.kind = kindOf(p, type, enc.prevPictureUnder, column);
          int32_t mbBits;
          if (enc.kind == MacroblockKind::Intra) {
            mbBits = codeIntraMacroblock(es, enc, frame, row, column);
          } else if (enc.useIntraCache && column == 1 && notCodedRunFits(es, enc, columns)) {
            // The rest of the slice: the same not-coded macroblock each
            // time, whose bits were put together once for the picture. An
            // attempt that breaks a limit within them breaks it at their
            // end too.
            copyBits(es, enc.notCodedRun, enc.notCodedRunBits);
            mbBits = enc.notCodedMbBits;
            column = columns - 1;
          } else {
            const int32_t before = es.bitPosition();
            codeMacroblock(es, enc);
            mbBits = es.bitPosition() - before;
          }
          if (mbBits > enc.mbBitsMax) enc.mbBitsMax = mbBits;
          if (mayStopEarly && attemptBreaks(es.bitPosition() - start, enc, enc.overflow || es.overrun(), limits)) {
            broken = true;
            break;
          }
        }
      }
      alignToByte(es);
      enc.log = log;
      bits = es.bitPosition() - start;
      const bool overflow = enc.overflow || es.overrun();
      if (!attemptBreaks(bits, enc, overflow, limits)) break;
      encoderLog(enc, "Bit Rate Over %d, MB_BitsMax=%d, OverFlow=%d, Quantiser_scale_code=%d\n", bits,
                 enc.mbBitsMax, overflow ? 1 : 0, enc.quantiserScaleCode);
      if (enc.quantiserScaleCode >= 31) {
        if (es.overrun()) incomplete = true;
        break;
      }
      ++enc.quantiserScaleCode;
      es.rewindTo(start / 8);
    }
    if (p == 0) enc.firstPictureQuantiser = enc.quantiserScaleCode;
    if (p == 0 && enc.stillStart) {
      enc.lastStillCode = enc.quantiserScaleCode;
      enc.stillStart = false;
    }
    if (es.bitPosition() < (p + 1) * bitsMin) {
      encoderLog(enc, "Bit Rate Under %d, Picture=%d\n", es.bitPosition() / (p + 1), p);
      enc.prevPictureUnder = settings.leastBitsByPadding == 0;
    } else {
      enc.prevPictureUnder = false;
    }
    if (incomplete) return kGopIncomplete;
  }
  return kGopDone;
}

}  // namespace smx
