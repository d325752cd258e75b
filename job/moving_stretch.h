// A moving stretch of a title (the frames of a transition): real video,
// coded by libavcodec's MPEG-2 encoder as whole closed groups of the still
// stream's shape (15 pictures at 29.97 Hz; 13 and 12 at 25 Hz by the VOBU's
// place in the title) and with its sequence header values, each group one
// VOBU.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "image/image.h"
#include "image/video_frame.h"
#include "job/gop_record.h"

namespace smx {

struct StretchShape {
  const TvSystem* tv = &kNtscSystem;
  int32_t aspectCode = 2;         // aspect_ratio_information: 2 = 4:3, 3 = 16:9
  bool progressiveFrame = false;  // as the still stream codes its pictures
  int64_t firstVobu = 0;          // the title's VOBU the stretch begins with
  int32_t vobus = 0;              // groups of the stretch
};

// Frames of the stretch, at the TV system's rate.
int32_t stretchFrames(const StretchShape& shape);

// The rate control libavcodec is given: a VBV buffer of
// vbv_buffer_size_value 112 (1,835,008 bits) that starts three quarters
// full, filled at a peak rate of 6 Mbit/s, and a mean rate below it. Any
// half second then carries at most the buffer and half a second at the
// peak rate, 4.84 Mbit: within the DVD's 9.8 Mbit/s. The sequence header
// gives the still stream's 9,016,000 bit/s as its rate bound; a buffer
// filled that much faster, where the stream's rate is variable, is only
// ever fuller, so a stream that never underflows it at 6 Mbit/s never does
// at the header's rate either.
constexpr int64_t kStretchPeakRate = 6000000;
constexpr int64_t kStretchMeanRate = 5000000;
constexpr int64_t kStretchVbvBits = 1835008;
constexpr int64_t kStretchVbvStartBits = kStretchVbvBits * 3 / 4;

enum class StretchResult {
  kDone,
  kNoLibrary,      // libavcodec or its MPEG-2 encoder cannot be had
  kEncoderFailed,  // the encoder refused its settings or a frame
  kBadGroup,       // a coded group is not of the still stream's shape or values
  kStopped,        // the stop flag was set
};

// Makes frame i (0 .. stretchFrames - 1) of the stretch into the planes of
// a 720 x frame height 4:2:0 frame (the encoder's own picture).
using FrameMaker = std::function<void(int32_t i, const VideoPlanes& out)>;

// Codes the stretch's frames as out's records (one per group, repeats 1).
StretchResult codeMovingStretch(const StretchShape& shape, const FrameMaker& make, std::vector<GopRecord>& out,
                                const std::atomic<bool>* stop = nullptr);

}  // namespace smx
