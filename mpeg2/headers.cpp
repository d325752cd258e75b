// The stream headers, one syntax element per line, and the loading of a
// stored group into the EsBuffer.
#include <cstring>

#include "mpeg2/encoder.h"

namespace smx {

const GopEntry kGopPattern[kGopPictures] = {
    {kPictureI, 2},  {kPictureB, 0},  {kPictureB, 1},  {kPictureP, 5},  {kPictureB, 3},
    {kPictureB, 4},  {kPictureP, 8},  {kPictureB, 6},  {kPictureB, 7},  {kPictureP, 11},
    {kPictureB, 9},  {kPictureB, 10}, {kPictureP, 14}, {kPictureB, 12}, {kPictureB, 13},
};

// The closing P directly follows picture 11 in display order, with no B pictures between, so the
// 13 entries still cover positions 0 to 12 once each.
const GopEntry kGopPatternPal[kPalGopPictures] = {
    {kPictureI, 2},  {kPictureB, 0},  {kPictureB, 1},  {kPictureP, 5},  {kPictureB, 3},
    {kPictureB, 4},  {kPictureP, 8},  {kPictureB, 6},  {kPictureB, 7},  {kPictureP, 11},
    {kPictureB, 9},  {kPictureB, 10}, {kPictureP, 12},
};

// Copies at most kEsBufferSize bytes, then places the writer after the given count of bits so that
// writing can go on from there. src must hold the bytes copied.
void EsBuffer::load(const uint8_t* src, std::size_t n, int32_t bits) {
  const std::size_t kept = n < kEsBufferSize ? n : kEsBufferSize;
  std::memcpy(bytes.get(), src, kept);
  writer.seekToByte(static_cast<std::size_t>(bits / 8));
  // A last partial byte goes back into the register.
  if (bits % 8 != 0 && static_cast<std::size_t>(bits / 8) < kept) {
    // For 19 bits the writer stands at byte 2 and src[2] >> 5 supplies the 3 remaining bits,
    // right-aligned as put takes them.
    writer.put(static_cast<uint32_t>(src[bits / 8] >> (8 - bits % 8)), bits % 8);
  }
}

namespace {
void putMatrix(EsBuffer& es, const uint8_t* raster) {
  for (int i = 0; i < 64; ++i) putBits(es, raster[kZigzagScan[i]], 8);
}
}  // namespace

void writeSequenceHeader(EsBuffer& es, EncoderState& enc, int32_t aspectCode, int32_t tendency,
                         const TvSystem& tv) {
  alignToByte(es);
  putBits(es, 0x000001B3, 32);                      // sequence_header_code
  putBits(es, 720, 12);                             // horizontal_size_value
  putBits(es, static_cast<uint32_t>(tv.frameHeight), 12);  // vertical_size_value
  putBits(es, static_cast<uint32_t>(aspectCode), 4);  // aspect_ratio_information
  putBits(es, static_cast<uint32_t>(tv.frameRateCode), 4);  // frame_rate_code: 30000/1001 or 25
  putBits(es, kBitRateValue, 18);                   // bit_rate_value: 9,016,000 / 400
  putBits(es, 1, 1);                                // marker_bit
  putBits(es, kVbvBufferSizeValue, 10);             // vbv_buffer_size_value
  putBits(es, 0, 1);                                // constrained_parameters_flag
  putBits(es, 1, 1);                                // load_intra_quantiser_matrix
  putMatrix(es, kIntraMatrixSharp);                 // intra_quantiser_matrix
  putBits(es, 1, 1);                                // load_non_intra_quantiser_matrix
  putMatrix(es, kNonIntraMatrixFlat);               // non_intra_quantiser_matrix
  // prepareDivisors compares this pointer with the one its table was built for, so a different
  // matrix here makes it rebuild the divisors.
  enc.intraMatrix = tendency == 1 ? kIntraMatrixMiddle : (tendency == 0 ? kIntraMatrixSoft : kIntraMatrixSharp);
  enc.nonIntraMatrix = kNonIntraMatrixFlat;
}

void writeSequenceExtension(EsBuffer& es) {
  alignToByte(es);
  putBits(es, 0x000001B5, 32);  // extension_start_code
  putBits(es, 1, 4);            // extension_start_code_identifier: sequence
  putBits(es, 0x48, 8);         // profile_and_level_indication: Main@Main
  putBits(es, 0, 1);            // progressive_sequence
  putBits(es, 1, 2);            // chroma_format: 4:2:0
  putBits(es, 0, 2);            // horizontal_size_extension
  putBits(es, 0, 2);            // vertical_size_extension
  // These are the bits above the header's 18; 22,540 fits below 2^18, so they stay zero.
  putBits(es, 0, 12);           // bit_rate_extension
  putBits(es, 1, 1);            // marker_bit
  putBits(es, 0, 8);            // vbv_buffer_size_extension
  putBits(es, 0, 1);            // low_delay
  putBits(es, 0, 2);            // frame_rate_extension_n
  putBits(es, 0, 5);            // frame_rate_extension_d
}

void writeGopHeader(EsBuffer& es) {
  alignToByte(es);
  putBits(es, 0x000001B8, 32);  // group_start_code
  // Six bits of seconds and six of pictures follow the marker, which puts it at 1 << 12.
  putBits(es, 0x1000, 25);      // time_code: 00:00:00:00, marker bit set
  putBits(es, 1, 1);            // closed_gop
  putBits(es, 0, 1);            // broken_link
}

void writePictureHeader(EsBuffer& es, int index, const GopEntry* pattern) {
  alignToByte(es);
  // Taken after the alignment, so the division is exact and the offset is that of the start code's
  // first byte.
  es.pictureStart[index] = es.bitPosition() / 8;
  const GopEntry& g = pattern[index];
  putBits(es, 0x00000100, 32);  // picture_start_code
  putBits(es, static_cast<uint32_t>(g.temporalReference), 10);  // temporal_reference
  putBits(es, static_cast<uint32_t>(g.type), 3);                // picture_coding_type
  putBits(es, 0xFFFF, 16);      // vbv_delay
  if (g.type == kPictureP || g.type == kPictureB) {
    putBits(es, 0, 1);          // full_pel_forward_vector
    // MPEG-2 fixes this old field at 7; the real ranges are in the picture coding extension.
    putBits(es, 7, 3);          // forward_f_code
  }
  if (g.type == kPictureB) {
    putBits(es, 0, 1);          // full_pel_backward_vector
    putBits(es, 7, 3);          // backward_f_code
  }
  putBits(es, 0, 1);            // extra_bit_picture
}

void writePictureCodingExtension(EsBuffer& es, int pictureType, bool progressiveFrame) {
  const uint32_t progressive = progressiveFrame ? 1 : 0;
  // 15 marks a direction the picture type does not use. The smallest range, 1, is enough because
  // putNotCodedMacroblock writes only zero vectors.
  const uint32_t forward = pictureType == kPictureI ? 15 : 1;
  const uint32_t backward = pictureType == kPictureB ? 1 : 15;
  alignToByte(es);
  putBits(es, 0x000001B5, 32);  // extension_start_code
  putBits(es, 8, 4);            // extension_start_code_identifier: picture coding
  putBits(es, forward, 4);      // f_code[0][0]
  putBits(es, forward, 4);      // f_code[0][1]
  putBits(es, backward, 4);     // f_code[1][0]
  putBits(es, backward, 4);     // f_code[1][1]
  // Must agree with the halving of F[0] in the quantiser and the predictor reset to 512.
  putBits(es, 2, 2);            // intra_dc_precision: 10 bits
  putBits(es, 3, 2);            // picture_structure: frame
  putBits(es, 1, 1);            // top_field_first
  // Must match enc.progressiveFrame: when that is set, the macroblock code leaves out dct_type and
  // the frame motion type.
  putBits(es, progressive, 1);  // frame_pred_frame_dct
  putBits(es, 0, 1);            // concealment_motion_vectors
  // The quantiser takes its scale from kNonLinearQuantiserScale, so a decoder has to use the same
  // table.
  putBits(es, 1, 1);            // q_scale_type: non-linear
  putBits(es, 0, 1);            // intra_vlc_format
  putBits(es, 0, 1);            // alternate_scan
  putBits(es, 0, 1);            // repeat_first_field
  putBits(es, progressive, 1);  // chroma_420_type: as progressive_frame
  putBits(es, progressive, 1);  // progressive_frame
  putBits(es, 0, 1);            // composite_display_flag
}

void writeSliceHeader(EsBuffer& es, EncoderState& enc, int row, int32_t quantiserScaleCode) {
  // Decoders reset their predictors at each slice too. A flat block of 128 has F[0] = 1024 and
  // level 512, hence difference 0.
  enc.dcPredictor[0] = enc.dcPredictor[1] = enc.dcPredictor[2] = 512;
  alignToByte(es);
  // Rows count from 1: row 0 would produce the picture start code.
  putBits(es, 0x00000100u | static_cast<uint32_t>(row), 32);  // slice_start_code
  putBits(es, static_cast<uint32_t>(quantiserScaleCode), 5);  // quantiser_scale_code
  putBits(es, 1, 1);                                          // intra_slice_flag
  putBits(es, enc.pictureType == kPictureI ? 1 : 0, 1);       // intra_slice
  putBits(es, 0, 7);                                          // reserved_bits
  putBits(es, 0, 1);                                          // extra_bit_slice
}

}  // namespace smx
