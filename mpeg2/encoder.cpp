// Group-of-pictures encoding with the retry-based rate control: a picture
// that breaks a limit is encoded again one quantiser_scale_code coarser; a
// stream that falls below its running minimum codes the next picture all
// intra.
#include <algorithm>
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
}

namespace {

MacroblockKind kindOf(int pictureIndex, int type, bool allIntra, int column) {
  if (type == kPictureI || allIntra || column == 0) return MacroblockKind::Intra;
  if (type == kPictureP) return MacroblockKind::ForwardNotCoded;
  // The two B pictures shown before the I picture may only look backward.
  return pictureIndex <= 2 ? MacroblockKind::BackwardNotCoded : MacroblockKind::ForwardNotCoded;
}

// n bits (1..32) of buffer p from bit position at, most significant first.
inline uint32_t peekBits(const uint8_t* p, int64_t at, int n) {
  const uint8_t* q = p + at / 8;
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | q[i];
  return static_cast<uint32_t>((v << (at % 8)) >> (64 - n));
}

// Appends n bits of src, from bit 0, to the stream.
void copyBits(EsBuffer& es, const uint8_t* src, int32_t n) {
  int32_t done = 0;
  for (; done + 24 <= n; done += 24) putBits(es, peekBits(src, done, 24), 24);
  if (done < n) putBits(es, peekBits(src, done, n - done), n - done);
}

}  // namespace

int32_t codeIntraMacroblock(EsBuffer& es, EncoderState& enc, const FrameStore& frame, int row, int column) {
  IntraMacroblockCache& cache = enc.intraCache;
  const int slot = row * kMbColumns + column;
  const VlcCode type = enc.pictureType == kPictureI ? kMbTypeIntraInI
                       : enc.pictureType == kPictureP ? kMbTypeIntraInP
                                                      : kMbTypeIntraInB;
  uint8_t* bits = cache.bits.get() + static_cast<std::size_t>(slot) * IntraMacroblockCache::kSlotBytes;
  const int32_t before = es.bitPosition();
  if (enc.useIntraCache && cache.length[slot] > 0 && cache.quantiser[slot] == enc.quantiserScaleCode &&
      std::memcmp(cache.predictorBefore[slot], enc.dcPredictor, sizeof enc.dcPredictor) == 0) {
    putCode(es, kMbAddressIncrement1);
    putCode(es, type);
    copyBits(es, bits, cache.length[slot]);
    std::memcpy(enc.dcPredictor, cache.predictorAfter[slot], sizeof enc.dcPredictor);
    if (cache.overflow[slot]) enc.overflow = true;
    for (int i = 0; i < cache.dcLogLines[slot]; ++i) encoderLog(enc, "Block DC異常\n");
    return es.bitPosition() - before;
  }
  std::memcpy(cache.predictorBefore[slot], enc.dcPredictor, sizeof enc.dcPredictor);
  for (int b = 0; b < 6; ++b) transformBlock(frame, b, row, column, enc.coefficientsF[b]);
  for (int b = 0; b < 6; ++b) quantiseBlock(enc, b, enc.quantiserScaleCode);
  const bool overflowBefore = enc.overflow;
  enc.overflow = false;
  enc.dcLogLines = 0;
  codeMacroblock(es, enc);
  const int32_t total = es.bitPosition() - before;
  const int32_t tail = total - 1 - type.length;
  cache.length[slot] = 0;
  if (!es.overrun() && tail > 0 && tail <= IntraMacroblockCache::kSlotBytes * 8 - 64 &&
      static_cast<std::size_t>(es.bitPosition() / 8) + 16 < kEsBufferSize) {
    std::memset(bits, 0, IntraMacroblockCache::kSlotBytes);
    const uint8_t* written = es.data();
    const int64_t from = before + 1 + type.length;
    for (int32_t i = 0; i < tail; i += 24) {
      const int n = tail - i < 24 ? tail - i : 24;
      const uint32_t v = peekBits(written, from + i, n);
      // Store at bit i of the slot.
      const uint64_t aligned = static_cast<uint64_t>(v) << (64 - n - i % 8);
      uint8_t* q = bits + i / 8;
      const int span = (i % 8 + n + 7) / 8;
      for (int k = 0; k < span; ++k) q[k] |= static_cast<uint8_t>(aligned >> (56 - 8 * k));
    }
    cache.length[slot] = tail;
    cache.quantiser[slot] = enc.quantiserScaleCode;
    std::memcpy(cache.predictorAfter[slot], enc.dcPredictor, sizeof enc.dcPredictor);
    cache.overflow[slot] = enc.overflow ? 1 : 0;
    cache.dcLogLines[slot] = static_cast<uint8_t>(enc.dcLogLines);
  }
  enc.overflow = enc.overflow || overflowBefore;
  return total;
}

GopResult encodeGop(EsBuffer& es, EncoderState& enc, const FrameStore& frame, const EncodeParams& settings) {
  // The cache belongs to one still: another frame or tendency starts it anew.
  const bool progressive = settings.progressiveFrame != 0;
  if (enc.cachedFrame != &frame || enc.cachedTendency != settings.tendency || enc.cachedProgressive != progressive) {
    enc.intraCache.clear();
    enc.cachedFrame = &frame;
    enc.cachedTendency = settings.tendency;
    enc.cachedProgressive = progressive;
  }
  const TvSystem& tv = tvSystemOf(settings.tvSystem);
  const bool pal = tv.code == kTvPal;
  const GopEntry* pattern = pal ? kGopPatternPal : kGopPattern;
  const int pictures = pal ? kPalGopPictures : kGopPictures;
  const int rows = settings.codedRows > 0 ? std::min(settings.codedRows, tv.macroblockRows) : tv.macroblockRows;
  const int columns = settings.codedColumns > 0 ? std::min(settings.codedColumns, kMbColumns) : kMbColumns;
  const int64_t area = int64_t{rows} * columns, frameArea = int64_t{tv.macroblockRows} * kMbColumns;
  auto scaled = [&](int32_t limit) { return static_cast<int32_t>(limit * area / frameArea); };
  const int32_t pictureBitsMax = scaled(kPictureBitsMax);
  const int32_t bitsMin = scaled(pal ? kCumulativeBitsMinPal : kCumulativeBitsMin);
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
      bool broken = false;
      for (int row = 0; row < rows && !broken; ++row) {
        writeSliceHeader(es, enc, row + 1, enc.quantiserScaleCode);
        for (int column = 0; column < columns; ++column) {
          enc.kind = kindOf(p, type, enc.prevPictureUnder, column);
          int32_t mbBits;
          if (enc.kind == MacroblockKind::Intra) {
            mbBits = codeIntraMacroblock(es, enc, frame, row, column);
          } else {
            const int32_t before = es.bitPosition();
            codeMacroblock(es, enc);
            mbBits = es.bitPosition() - before;
          }
          if (mbBits > enc.mbBitsMax) enc.mbBitsMax = mbBits;
          if (mayStopEarly && (es.bitPosition() - start > pictureBitsMax || enc.overflow || es.overrun() ||
                               (settings.strictMacroblockLimit != 0 && enc.mbBitsMax > kMacroblockBitsMax))) {
            broken = true;
            break;
          }
        }
      }
      alignToByte(es);
      bits = es.bitPosition() - start;
      const bool overflow = enc.overflow || es.overrun();
      if (bits <= pictureBitsMax && (settings.strictMacroblockLimit == 0 || enc.mbBitsMax <= kMacroblockBitsMax) &&
          !overflow) {
        break;
      }
      encoderLog(enc, "Bit Rate Over %d, MB_BitsMax=%d, OverFlow=%d, Quantiser_scale_code=%d\n", bits,
                 enc.mbBitsMax, overflow ? 1 : 0, enc.quantiserScaleCode);
      if (enc.quantiserScaleCode >= 31) {
        if (es.overrun()) incomplete = true;
        break;
      }
      ++enc.quantiserScaleCode;
      es.rewindTo(start / 8);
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
