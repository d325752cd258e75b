// Group-of-pictures encoding with the retry-based rate control: a picture
// that breaks a limit is encoded again one quantiser_scale_code coarser; a
// stream that falls below its running minimum codes the next picture all
// intra.
#include <cstring>

#include "mpeg2/encoder.h"

namespace smx {

void initEncoder(EncoderState& enc) { buildCoefficientLookup(enc.coefficients); }

int32_t startingQuantiserScaleCode(int32_t quality) { return quality == 2 ? 2 : (quality == 1 ? 6 : 12); }

namespace {

MacroblockKind kindOf(int pictureIndex, int type, bool allIntra, int column) {
  if (type == kPictureI || allIntra || column == 0) return MacroblockKind::Intra;
  if (type == kPictureP) return MacroblockKind::ForwardNotCoded;
  // The two B pictures shown before the I picture may only look backward.
  return pictureIndex <= 2 ? MacroblockKind::BackwardNotCoded : MacroblockKind::ForwardNotCoded;
}

}  // namespace

int encodeGop(EsBuffer& es, EncoderState& enc, const FrameStore& frame, const JobSettings& settings) {
  writeSequenceHeader(es, enc, settings.aspectCode, settings.tendency);
  writeSequenceExtension(es);
  writeGopHeader(es);
  enc.prevPictureUnder = false;
  bool incomplete = false;

  for (int p = 0; p < kGopPictures; ++p) {
    const int type = kGopPattern[p].type;
    alignToByte(es);
    const int32_t start = es.bitPosition;
    int32_t bits = 0;
    for (;;) {
      enc.mbBitsMax = 0;
      enc.overflow = false;
      es.overrun = false;
      enc.pictureType = type;
      writePictureHeader(es, p);
      writePictureCodingExtension(es, type);
      for (int row = 0; row < kMbRows; ++row) {
        writeSliceHeader(es, enc, row + 1, enc.quantiserScaleCode);
        for (int column = 0; column < kMbColumns; ++column) {
          enc.kind = kindOf(p, type, enc.prevPictureUnder, column);
          if (enc.kind == MacroblockKind::Intra) {
            for (int b = 0; b < 6; ++b) transformBlock(frame, b, row, column, enc.coefficientsF[b]);
            for (int b = 0; b < 6; ++b) quantiseBlock(enc, b, enc.quantiserScaleCode);
          }
          const int32_t before = es.bitPosition;
          codeMacroblock(es, enc);
          if (es.bitPosition - before > enc.mbBitsMax) enc.mbBitsMax = es.bitPosition - before;
        }
      }
      alignToByte(es);
      bits = es.bitPosition - start;
      const bool overflow = enc.overflow || es.overrun;
      if (bits <= kPictureBitsMax && (settings.strictMacroblockLimit == 0 || enc.mbBitsMax <= kMacroblockBitsMax) &&
          !overflow) {
        break;
      }
      if (enc.log) {
        enc.log->print("Bit Rate Over %d, MB_BitsMax=%d, OverFlow=%d, Quantiser_scale_code=%d\n", bits,
                       enc.mbBitsMax, overflow ? 1 : 0, enc.quantiserScaleCode);
      }
      if (enc.quantiserScaleCode >= 31) {
        if (es.overrun) incomplete = true;
        break;
      }
      ++enc.quantiserScaleCode;
      std::memset(es.bytes.get() + start / 8, 0, static_cast<std::size_t>(bits / 8));
      es.bitPosition = start;
    }
    if (es.bitPosition < (p + 1) * kCumulativeBitsMin) {
      if (enc.log) enc.log->print("Bit Rate Under %d, Picture=%d\n", es.bitPosition / (p + 1), p);
      enc.prevPictureUnder = true;
    } else {
      enc.prevPictureUnder = false;
    }
    if (incomplete) return 1;
  }
  return 0;
}

}  // namespace smx
