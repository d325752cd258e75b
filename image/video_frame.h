// A picture fitted into the frame of a video file: square pixels, padded to
// the frame's aspect the way the disc pads a picture, but with no overscan
// margin (a file is shown whole), sampled from the whole decoded picture at
// the frame's own size, and converted to BT.709 YCbCr 4:2:0 in studio range
// with the colour corrections.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/text_render.h"

namespace smx {

// The three planes of a 4:2:0 frame to write.
struct VideoPlanes {
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  int32_t yStride = 0, cbStride = 0, crStride = 0;
};

// The place of a width x height picture in a frameWidth x frameHeight frame:
// as large as fits, centred.
struct VideoPlacement {
  int32_t left = 0, top = 0, width = 0, height = 0;
};
VideoPlacement placeInVideoFrame(int32_t width, int32_t height, int32_t frameWidth, int32_t frameHeight);

// The working buffers of fitPictureToVideo, grown to the largest picture
// and frame they met and kept for the next.
struct VideoScratch {
  std::vector<uint8_t> halved[2];  // the picture halved, and halved again
  std::vector<uint8_t> fitted;     // the picture at its size in the frame
  std::unique_ptr<SourceImage> captioned;  // the whole frame, for a caption drawn into it
};

// A caption burnt into the frame as the disc burns it into its own: the
// text, the renderer (opened), and the disc's margins in proportion to the
// video's frame.
struct VideoCaption {
  TextRenderer* renderer = nullptr;
  std::string text;
  int32_t marginLines = 0, marginPixels = 0;
};

// The disc's caption margins (fit's overscan lines of its frame, and
// overscanPixels of its 720 columns) in proportion to a video frame.
void videoCaptionMargins(const FitParams& fit, int32_t overscanPixels, int32_t frameWidth, int32_t frameHeight,
                         VideoCaption& caption);

// Fits a whole bottom-up 24-bit picture of width x height (as readPicture
// leaves it: not pre-shrunk) into the frame, of even width and height up
// to 1920 x 1080. The picture is only read: it can be fitted to the disc's
// frame after this.
// caption, when given with a text, is drawn into the frame.
void fitPictureToVideo(const uint8_t* picture, int32_t width, int32_t height, const ColourParams& colour,
                       int32_t frameWidth, int32_t frameHeight, VideoScratch& scratch, const VideoPlanes& out,
                       const VideoCaption* caption = nullptr);

// BT.709 full-range YCbCr of an 8-bit RGB pixel, before the corrections.
struct Bt709 {
  int32_t y, cb, cr;
};
Bt709 bt709FullRange(int32_t r, int32_t g, int32_t b);

}  // namespace smx
