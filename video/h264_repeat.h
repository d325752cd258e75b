// The repeats of a still picture in an H.264 stream, coded here rather than
// by the encoder: a P frame whose every macroblock is skipped (no motion,
// no residual) shows the frame before it exactly, and costs a few bytes and
// no time. The encoder codes a still's first frame; the frames after it
// are these, numbered on from it.
//
// Only what such a slice needs is read from the encoder's sequence and
// picture parameter sets; a stream these slices cannot follow (CABAC,
// slice groups, picture order type 1, interlace) is refused, and the
// encoder then codes every frame itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace smx {

struct H264RepeatShape {
  int32_t ppsId = 0;
  int32_t log2MaxFrameNum = 4;
  int32_t pocType = 0;
  int32_t log2MaxPocLsb = 4;
  int32_t macroblocks = 0;  // in a frame
  bool bottomFieldPocPresent = false;
  bool weightedPrediction = false;
  bool deblockingControl = false;
  bool redundantPictureCount = false;
};

// Reads the shape from the encoder's parameter sets: Annex B (start codes)
// or an avcC record. False when they cannot be read or repeats cannot be
// coded for this stream.
bool readH264RepeatShape(const uint8_t* data, std::size_t size, H264RepeatShape& shape);

// The repeat that is frame n (from 1) after an IDR frame coded as frame 0
// with nothing but P frames after it: one NAL unit of a reference P slice,
// appended to out with a four-byte start code (annexB) or its four-byte
// length.
void appendH264Repeat(const H264RepeatShape& shape, int64_t n, bool annexB, std::vector<uint8_t>& out);

}  // namespace smx
