// Reading a closed group of pictures from its stream: where its pictures
// begin, their coding types and display positions, and the sequence header
// values a group coded by another encoder must share with the still stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/tv_system.h"

namespace smx {

// picture_coding_type and temporal_reference of the picture whose start code
// (00 00 01 00) begins at byte `at`.
inline int pictureCodingTypeAt(const uint8_t* stream, int32_t at) { return (stream[at + 5] >> 3) & 7; }
inline int temporalReferenceAt(const uint8_t* stream, int32_t at) {
  return (stream[at + 4] << 2) | (stream[at + 5] >> 6);
}

// The values every sequence header of a disc's video stream carries.
struct SequenceValues {
  int32_t height = 480;         // vertical_size_value (horizontal: 720)
  int32_t aspectCode = 2;       // aspect_ratio_information
  int32_t frameRateCode = 4;
  bool progressiveFrame = false;  // progressive_frame of every picture
};

enum class GroupCheck {
  kOk,
  kNoSequenceHeader,   // the group does not begin with a sequence header
  kSequenceMismatch,   // size, aspect, frame rate or VBV size differ, or a higher bit rate
  kNotClosed,          // no group header, or closed_gop not set
  kWrongPictureCount,  // not the pictures expected
  kFirstNotIntra,      // the first picture coded is not an I picture
  kNoCodingExtension,  // a picture without its coding extension, or a field picture
  kWrongProgressive,   // the still stream codes progressive frames, the group uses field DCT or prediction
};

// Checks the closed group in bytes[0, n) (sequence header, sequence
// extension, group header, `pictures` frame pictures) against v, and writes
// into it the fields the still stream fixes and another encoder may set
// otherwise: bit_rate_value 22540 where the group gives a lower one (a
// variable-rate stream's bound: its buffer fills at most that fast),
// progressive_sequence 0, top_field_first 1, vbv_delay 0xFFFF (the still
// stream's variable-rate value), and progressive_frame (with chroma_420_type,
// which equals it in 4:2:0) as the still stream has it: a picture coded with
// frame prediction and frame DCT only (frame_pred_frame_dct 1) decodes to the
// same samples either way, so such a picture may be marked interlaced; one
// that uses field DCT or prediction must not be marked progressive.
// pictureStart receives the byte offset of each picture's start code.
GroupCheck adoptCodedGroup(uint8_t* bytes, std::size_t n, const SequenceValues& v, int pictures,
                           int32_t* pictureStart);

}  // namespace smx
