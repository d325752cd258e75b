// The picture being prepared and the frame the encoder codes.
//
// SourceImage rows are 24-bit blue-green-red, bottom-up as in a BMP file (row
// 0 is the bottom of the picture), each padded to a multiple of 4 bytes.
// FrameStore holds 720 x 480 (NTSC) or 720 x 576 (PAL) pixels of Y, Cb, Cr
// samples, interleaved, rows top-down; every aligned 2x2 group carries one Cb
// and one Cr.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/display_ratio.h"
#include "platform/tv_system.h"
#include "platform/converter_api.h"

namespace smx {

namespace platform {
class SharedLibrary;
class MemoryBudget;
}

constexpr int kFrameWidth = 720;
constexpr int kFrameHeight = 480;
constexpr std::size_t kPictureBufferSize = 3200u * 2400u * 3u;  // 23,040,000

inline int32_t stride24(int32_t width) { return ((3 * width + 3) / 4) * 4; }

// A file's bytes read whole, into memory kept from one file to the next and
// grown when a larger file comes (a file larger than a picture buffer gets
// memory of its own, given back after it is decoded).
struct FileBytes {
  std::unique_ptr<uint8_t[]> data;
  std::size_t capacity = 0;
  std::size_t size = 0;
};

// What the picture buffer holds when a streaming decode pre-shrank the
// picture for the frame as it came (shrinkPictureRows): the pre-shrunk rows,
// bottom-up, 3 * width bytes apart, made for that frame size and aspect.
// fitPicture (fitPictureInto with the same frame) resamples them; the plain
// fit and the colour conversion take only whole pictures.
struct PreShrunk {
  bool valid = false;
  int32_t width = 0, height = 0;
  int32_t frameWidth = 0, frameHeight = 0;
  int32_t aspectCode = 0;
};

struct SourceImage {
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  std::unique_ptr<uint8_t[]> picture{new uint8_t[kPictureBufferSize]};
  std::unique_ptr<uint8_t[]> work{new uint8_t[kPictureBufferSize]};
  PreShrunk shrunk;  // valid: picture holds the pre-shrunk rows, width x height is the picture's size
  FileBytes file;    // the last picture file read whole
  // Where a decode reserves the memory it takes beyond these buffers (a
  // file larger than the picture buffer, the decoder's own as the converter
  // tells it from the file's header) before it takes it, waiting for room;
  // null: nothing is reserved.
  platform::MemoryBudget* budget = nullptr;
};

struct FrameStore {
  static constexpr int kRowSamples = 3 * kFrameWidth;
  // Not zero-filled: the colour conversion writes every row in use before
  // the encoder reads it, and an NTSC frame never touches the PAL rows.
  std::unique_ptr<int16_t[]> samples{new int16_t[static_cast<std::size_t>(kRowSamples) * kMaxFrameHeight]};
  int32_t height = kFrameHeight;  // rows in use: the TV system's frame height
  int16_t* row(int r) { return samples.get() + static_cast<std::size_t>(r) * kRowSamples; }
  const int16_t* row(int r) const { return samples.get() + static_cast<std::size_t>(r) * kRowSamples; }
};

// The entry points of the converter library (platform/converter_api.h), as
// loadConverterEntryPoints found them; but for jpegToBmp any may be null (an
// older library). pictureToBuffer decodes every format straight into the
// picture buffer; without it JPEG files go through the temporary BMP.
struct JpegConverter {
  JpegToBmpFn jpegToBmp = nullptr;
  JpegToBmpWithinFn jpegToBmpWithin = nullptr;
  PictureToBufferFn pictureToBuffer = nullptr;
  // A newer library's entry points: the file is read here, once per picture
  // into memory kept from one to the next, and decoded from there; with
  // pictureBytesToRows a large upright JPEG is pre-shrunk as it is decoded.
  PictureBytesToBufferFn pictureBytesToBuffer = nullptr;
  PictureBytesToRowsFn pictureBytesToRows = nullptr;
  // The memory a decode takes, told from the file's header (null: an
  // older library; only a large file's own bytes are reserved).
  PictureBytesDecodeMemoryFn pictureBytesDecodeMemory = nullptr;
  // Every picture format goes to the converter (the "take every picture
  // format" setting); otherwise only ".jpg" does and the rest is read as BMP.
  bool everyFormat = false;
};

// Looks every entry point of the loaded converter library up, once, into
// converter (everyFormat left off). False, and converter empty, when the
// library has no JpegToBmp: it is not the converter library.
bool loadConverterEntryPoints(const platform::SharedLibrary& library, JpegConverter& converter);

// Picture files by their name's extension, letter case ignored: .bmp; .jpg
// .jpeg .jpe .jfif; .png; .webp; .heic .heif; .tif .tiff; .gif.
enum class PictureKind { None, Bmp, Jpeg, Png, Webp, Heif, Tiff, Gif };
PictureKind pictureKindOf(const char* name);

// How a picture is fitted into the frame: the display aspect it is padded
// to and the free margins the TV's overscan hides.
struct FitParams {
  int32_t aspectCode = kAspect4x3;  // kAspect4x3 or kAspect16x9
  int32_t overscanLines = 20;  // free lines at the top and at the bottom, 0..50
  int32_t overscanPixels = 30; // free pixels left and right: (3 * lines) / 2
  int32_t frameHeight = kFrameHeight;  // 480 (NTSC) or 576 (PAL)
  // 1: the picture is resampled with pixel centres on pixel centres by a
  // Lanczos-3 filter whose overshoot is clamped (the player-safe disc);
  // 0: the bicubic of the default disc.
  int32_t centredLanczos = 0;
};

// The colour corrections applied on the way to YCbCr, each -32..+32.
struct ColourParams {
  int32_t brightness = 0;
  int32_t contrast = 0;
  int32_t saturation = 0;
  int32_t studioRange = 0;  // 1: the corrected levels mapped into Y 16..235, Cb and Cr 16..240
  // 1: each chroma sample is sited as MPEG-2 4:2:0 places it, on the left
  // luma column of its pair and between its two lines: the pair's columns
  // and their left neighbour weighted 1/4, 1/2, 1/4 (the player-safe disc);
  // 0: the average of its 2 x 2 pixels.
  int32_t mpeg2ChromaSiting = 0;
};

// LoadResult codes of loadPicture.
enum LoadResult : int {
  kLoadOk = 0,
  kLoadMissing = 1,
  kLoadJpegFailed = 2,
  kLoadCannotOpen = 3,
  kLoadShortFileHeader = 4,
  kLoadShortInfoHeader = 5,  // also a width <= 0 or a height of 0
  kLoadNotBmp = 6,
  kLoadCompressed = 7,
  kLoadTooLarge = 8,
  kLoadShortPalette = 9,     // also a colour count above 256 at 1, 4 or 8 bits
  kLoadBadDepth = 10,
  kLoadShortPixels = 11,
  kLoadTempWriteFailed = 12,  // the converter could not write the temporary BMP (the picture may be good)
  // Only with every picture format taken:
  kLoadNotAPicture = 13,  // a PNG, WebP, HEIF, TIFF or GIF file that is damaged or of another format
  kLoadNoMemory = 14,     // the decoder's working memory could not be had
};

// The exclusive size limits of an aspect code: 3200 x 2400 for 4:3 (2),
// 3650 x 2050 for 16:9 (3).
void sizeLimit(int32_t aspectCode, int32_t& maxWidth, int32_t& maxHeight);

// Reads one picture into img without fitting it: a BMP here, a JPEG through
// the converter (straight into the picture buffer when the library can, else
// through tempBmpPath), with converter.everyFormat every other format through
// the converter too. Returns a LoadResult: a JPEG the converter finds too
// large is kLoadTooLarge, a temporary BMP it cannot write kLoadTempWriteFailed.
LoadResult readPicture(const std::string& path, const FitParams& fit, const JpegConverter& converter,
                const std::string& tempBmpPath, SourceImage& img);
// readPicture for fitPicture: where the converter hands a picture's rows over
// as it decodes them and the fit pre-shrinks it (shrinkPictureRows), the
// pre-shrink is made from the rows as they come and only the pre-shrunk
// picture is stored (img.shrunk); fitPicture then gives the frame it gives
// after readPicture. Returns a LoadResult.
LoadResult readPictureForFit(const std::string& path, const FitParams& fit, const JpegConverter& converter,
                             const std::string& tempBmpPath, SourceImage& img);
// readPictureForFit, then fitPicture into the 720 x 480 frame. Returns a LoadResult.
LoadResult loadPicture(const std::string& path, const FitParams& fit, const JpegConverter& converter,
                const std::string& tempBmpPath, SourceImage& img);

// Reads a BMP file into img without fitting it; the size limit is that of
// aspectCode. Returns a LoadResult (never 1 or 2).
LoadResult readBmp(const std::string& path, int32_t aspectCode, SourceImage& img);
// readBmp on a file's bytes in memory: the same parsing and the same codes
// (never 3).
LoadResult readBmpBytes(const uint8_t* data, std::size_t size, int32_t aspectCode, SourceImage& img);
// Writes img (width x height, 24-bit, rows of img.stride bytes, bottom-up)
// as an uncompressed BMP file; false when it cannot be written whole.
bool writeBmp(const std::string& path, const SourceImage& img);

// The pre-shrink made from a picture's rows as they are decoded, top row
// first: each row padded and averaged as fitPictureInto would read it and
// only the pre-shrunk picture stored, in img's picture buffer.
struct ShrinkFeed {
  SourceImage* img = nullptr;
  int32_t pictureWidth = 0, pictureHeight = 0;
  int32_t paddedWidth = 0, paddedHeight = 0;
  int32_t left = 0, bottom = 0;  // black columns left of the picture, black stored rows below it
  int32_t columnFactor = 1, rowFactor = 1;
  int32_t width = 0, height = 0;  // pre-shrunk size
  std::size_t rowBytes = 0;       // 3 * width
  std::size_t workBytes = 0;      // bytes of a column-averaged row (spread for factor 2)
  int32_t frameWidth = 0, frameHeight = 0, aspectCode = 0;
  int32_t rowsTaken = 0;
  std::vector<uint8_t> paddedRow, pending, current, averaged;
};
// Whether fitPictureInto on a picture of width x height pre-shrinks it the
// way a ShrinkFeed does (by 2 across, by 1 or 2 down): only then does the
// feed give the same frame.
bool shrinkPictureRows(int32_t width, int32_t height, const FitParams& fit, int32_t frameWidth, int32_t frameHeight);
// Starts the feed of a width x height picture into img for the frame (call
// only where shrinkPictureRows holds); the picture buffer's black rows are
// written now.
void beginShrinkFeed(ShrinkFeed& feed, SourceImage& img, int32_t width, int32_t height, const FitParams& fit,
                     int32_t frameWidth, int32_t frameHeight);
// Takes the next picture row from the top, 3 * width bytes.
void feedShrinkRow(ShrinkFeed& feed, const uint8_t* row);
// After the last row: img holds the pre-shrunk picture (img.shrunk).
void endShrinkFeed(ShrinkFeed& feed);

// Pads, pre-shrinks and resamples img into the 720 x frameHeight frame inside
// the overscan margins (the rows already pre-shrunk where img.shrunk says so).
void fitPicture(SourceImage& img, const FitParams& fit);
// The height of fitPicture's frame: 576 for PAL, else 480.
int32_t fitFrameHeight(const FitParams& fit);
// Resamples a 24-bit bottom-up picture of ws x hs into wd x hd.
void scalePicture(const uint8_t* src, uint8_t* dst, int32_t ws, int32_t hs, int32_t wd, int32_t hd);
// scalePicture of the w x h area at (x0, top) (counted from the top) of a
// bottom-up picture of srcHeight rows of srcStride bytes.
void scalePictureArea(const uint8_t* src, int32_t srcStride, int32_t srcHeight, int32_t x0, int32_t top, int32_t w,
                      int32_t h, uint8_t* dst, int32_t wd, int32_t hd);
// The bicubic's kernel (a = -1) at distance t >= 0.
inline double cubicKernel(double t) {
  if (t >= 0.0 && t <= 1.0) return t * t * t - 2.0 * t * t + 1.0;
  if (t > 1.0 && t < 2.0) return ((5.0 - t) * t - 8.0) * t + 4.0;
  return 0.0;
}
// fitPicture into a frame of frameWidth x frameHeight, from 1 x 1 up to
// 720 x 576: the same steps, the pre-shrink by the frame's size. Margins that
// would leave no picture in a small frame shrink (overscanMarginLines).
void fitPictureInto(SourceImage& img, const FitParams& fit, int32_t frameWidth, int32_t frameHeight);
// The free lines at the top and at the bottom of the frame: the overscan
// lines of fit (20 where out of 0..50), fewer only where the margins would
// leave no picture in the frame; the free pixels left and right are 3 / 2 of
// them.
int32_t overscanMarginLines(const FitParams& fit, int32_t frameWidth, int32_t frameHeight);
// The plain versions of fitPicture, fitPictureInto and scalePicture
// (image/fit_reference.cpp): the same bytes, computed step by step on whole
// pictures.
void fitPictureReference(SourceImage& img, const FitParams& fit);
void fitPictureReferenceInto(SourceImage& img, const FitParams& fit, int32_t frameWidth, int32_t frameHeight);
void scalePictureReference(const uint8_t* src, uint8_t* dst, int32_t ws, int32_t hs, int32_t wd, int32_t hd);

// Converts the fitted frame in img (720 x 480 or 720 x 576) into frame with
// the colour corrections; frame.height becomes the picture's height.
void convertToYCbCr(const SourceImage& img, const ColourParams& colour, FrameStore& frame);
// The same for a band of the frame: frame rows firstRow .. firstRow +
// rowCount - 1, taken to whole row pairs inside the frame (frameRowsOf);
// the other rows are left as they are. frame.height is set as above.
void convertRowsToYCbCr(const SourceImage& img, const ColourParams& colour, FrameStore& frame, int32_t firstRow,
                        int32_t rowCount);
// The plain versions of both (image/colour_reference.cpp): the same samples,
// every pixel through the tables, then the chroma averaging pass.
void convertToYCbCrReference(const SourceImage& img, const ColourParams& colour, FrameStore& frame);
void convertRowsToYCbCrReference(const SourceImage& img, const ColourParams& colour, FrameStore& frame,
                                 int32_t firstRow, int32_t rowCount);
// The frame rows [from, to) a band conversion writes: the row pairs that
// hold the rows asked for, inside the picture's frame height (576 for a PAL
// picture, else 480).
struct FrameRows {
  int32_t frameHeight, from, to;
};
FrameRows frameRowsOf(const SourceImage& img, int32_t firstRow, int32_t rowCount);
// BT.601 full-range YCbCr of an 8-bit RGB pixel, as the disc's conversion
// takes it before the corrections (Cb and Cr at most 255).
struct FullRangePixel {
  int32_t y, cb, cr;
};
inline FullRangePixel bt601FullRange(int32_t r, int32_t g, int32_t b) {
  const int32_t y = (77 * r + 150 * g + 29 * b + 128) >> 8;
  const int32_t cb = 128 + (128 * b - 43 * r - 85 * g + 128) / 256;
  const int32_t cr = 128 + (128 * r - 107 * g - 21 * b + 128) / 256;
  // Pure blue and pure red reach 256, one past the tables: take their last entry.
  return {y, cb > 255 ? 255 : cb, cr > 255 ? 255 : cr};
}
// The correction tables: luma indexed by a luminance value, chroma by a
// colour difference offset by 128.
void buildCorrectionTables(const ColourParams& colour, int32_t lumaTable[256], int32_t chromaTable[256]);

}  // namespace smx
