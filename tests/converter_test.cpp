// The converter library's decoders of every picture format, loaded as the
// conversion loads it: pixels, orientation, alpha, 16-bit samples, palettes,
// greyscale, the reduction of large pictures, and refusals with their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

#include "platform/converter_api.h"
#include "image/image.h"
#include "platform/byte_writer.h"
#include "platform/platform.h"
#include "tests/picture_files.h"
#include "tests/test_support.h"

namespace smx {
namespace {

using test::FileFormat;
using test::FileRecipe;
using test::Rgb24;
using test::Samples;


class Decoders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.open("libsmx_ext.so"));
    ASSERT_TRUE(loadConverterEntryPoints(lib, all));
    fromFile = all.pictureToBuffer;
    fromBytes = all.pictureBytesToBuffer;
    toRows = all.pictureBytesToRows;
    jpegToBmpWithin = all.jpegToBmpWithin;
    ASSERT_TRUE(fromFile && fromBytes && toRows && jpegToBmpWithin);
  }
  // Decodes bytes into a buffer of the loader's size; the upright picture, top-down.
  int decode(const std::vector<uint8_t>& bytes, int format, Rgb24& out, int maxW = 3200, int maxH = 2400) {
    int w = 0, h = 0;
    const int r = fromBytes(bytes.data(), bytes.size(), format, maxW, maxH, buffer.get(), kPictureBufferSize, &w, &h);
    if (r == SMX_DECODE_OK) out = topDown(buffer.get(), w, h);
    return r;
  }
  static Rgb24 topDown(const uint8_t* buf, int w, int h) {
    Rgb24 p = test::makeRgb(w, h, 0, 0, 0);
    const std::size_t stride = static_cast<std::size_t>(stride24(w));
    for (int y = 0; y < h; ++y) std::memcpy(p.at(0, y), buf + static_cast<std::size_t>(h - 1 - y) * stride, 3u * w);
    return p;
  }
  platform::SharedLibrary lib;
  JpegConverter all;  // every entry point
  PictureToBufferFn fromFile = nullptr;
  PictureBytesToBufferFn fromBytes = nullptr;
  PictureBytesToRowsFn toRows = nullptr;
  JpegToBmpWithinFn jpegToBmpWithin = nullptr;
  std::unique_ptr<uint8_t[]> buffer{new uint8_t[kPictureBufferSize]};
  test::TempDir dir;
};

int formatCode(FileFormat f) {
  switch (f) {
    case FileFormat::Jpeg: return SMX_FORMAT_JPEG;
    case FileFormat::Png: return SMX_FORMAT_PNG;
    case FileFormat::Webp: return SMX_FORMAT_WEBP;
    case FileFormat::Heif: return SMX_FORMAT_HEIF;
    case FileFormat::Tiff: return SMX_FORMAT_TIFF;
    case FileFormat::Gif: return SMX_FORMAT_GIF;
  }
  return SMX_FORMAT_ANY;
}

double psnrOf(const Rgb24& a, const Rgb24& b) { return test::psnr(a.bgr, b.bgr); }

struct Case {
  const char* name;
  FileRecipe recipe;
  double minPsnr;  // 0: the pixels must be exact
};

// One photo in every format and sample layout, with and without an
// orientation tag: what comes out is the upright picture, alpha over black.
TEST_F(Decoders, EveryFormatGivesTheUprightPicture) {
  const Case cases[] = {
      {"png rgb", {FileFormat::Png, Samples::Rgb8, 0, true, false}, 0},
      {"png rgb 16-bit", {FileFormat::Png, Samples::Rgb16, 0, true, false}, 0},
      {"png rgba", {FileFormat::Png, Samples::Rgba8, 0, true, false}, 0},
      {"png rgba 16-bit", {FileFormat::Png, Samples::Rgba16, 0, true, false}, 0},
      {"png grey", {FileFormat::Png, Samples::Grey8, 0, true, false}, 0},
      {"png grey 16-bit", {FileFormat::Png, Samples::Grey16, 0, true, false}, 0},
      {"png grey alpha", {FileFormat::Png, Samples::GreyAlpha8, 0, true, false}, 0},
      {"png palette", {FileFormat::Png, Samples::Palette8, 0, true, false}, 0},
      {"png palette tRNS", {FileFormat::Png, Samples::PaletteAlpha8, 0, true, false}, 0},
      {"png interlaced", {FileFormat::Png, Samples::Rgba8, 0, true, true}, 0},
      {"png eXIf 6", {FileFormat::Png, Samples::Rgb8, 6, true, false}, 0},
      {"png eXIf 3", {FileFormat::Png, Samples::Rgb16, 3, true, false}, 0},
      {"png eXIf 5 interlaced", {FileFormat::Png, Samples::Rgb8, 5, true, true}, 0},
      {"webp lossless", {FileFormat::Webp, Samples::Rgb8, 0, true, false}, 0},
      {"webp lossless alpha", {FileFormat::Webp, Samples::Rgba8, 0, true, false}, 0},
      {"webp lossy", {FileFormat::Webp, Samples::Rgb8, 0, false, false}, 30},
      {"webp lossy alpha", {FileFormat::Webp, Samples::Rgba8, 0, false, false}, 30},
      {"webp EXIF 8", {FileFormat::Webp, Samples::Rgb8, 8, true, false}, 0},
      {"webp EXIF 2", {FileFormat::Webp, Samples::Rgba8, 2, true, false}, 0},
      {"tiff rgb", {FileFormat::Tiff, Samples::Rgb8, 0, true, false}, 0},
      {"tiff rgb 16-bit", {FileFormat::Tiff, Samples::Rgb16, 0, true, false}, 0},
      {"tiff rgba", {FileFormat::Tiff, Samples::Rgba8, 0, true, false}, 0},
      {"tiff grey", {FileFormat::Tiff, Samples::Grey8, 0, true, false}, 0},
      {"tiff grey 16-bit", {FileFormat::Tiff, Samples::Grey16, 0, true, false}, 0},
      {"tiff palette", {FileFormat::Tiff, Samples::Palette8, 0, true, false}, 0},
      {"tiff Orientation 6", {FileFormat::Tiff, Samples::Rgb8, 6, true, false}, 0},
      {"tiff Orientation 7", {FileFormat::Tiff, Samples::Rgb8, 7, true, false}, 0},
      {"tiff Orientation 4", {FileFormat::Tiff, Samples::Grey8, 4, true, false}, 0},
      {"gif", {FileFormat::Gif, Samples::Palette8, 0, true, false}, 0},
      {"gif transparent", {FileFormat::Gif, Samples::PaletteAlpha8, 0, true, false}, 0},
      {"gif interlaced", {FileFormat::Gif, Samples::Palette8, 0, true, true}, 0},
      {"jpeg", {FileFormat::Jpeg, Samples::Rgb8, 0, false, false}, 30},
      {"jpeg EXIF 6", {FileFormat::Jpeg, Samples::Rgb8, 6, false, false}, 30},
      {"jpeg grey", {FileFormat::Jpeg, Samples::Grey8, 0, false, false}, 30},
      {"heic", {FileFormat::Heif, Samples::Rgb8, 0, false, false}, 30},
      {"heic lossless", {FileFormat::Heif, Samples::Rgb8, 0, true, false}, 35},
      {"heic alpha", {FileFormat::Heif, Samples::Rgba8, 0, false, false}, 30},
      {"heic EXIF 6", {FileFormat::Heif, Samples::Rgb8, 6, false, false}, 30},
      // irot and imir, with the same orientation in EXIF: turned once, not twice.
      {"heic irot 6", {FileFormat::Heif, Samples::Rgb8, 6, false, false, true}, 30},
      {"heic irot 8", {FileFormat::Heif, Samples::Rgb8, 8, false, false, true}, 30},
      {"heic irot imir 5", {FileFormat::Heif, Samples::Rgb8, 5, false, false, true}, 30},
      {"heic imir 2", {FileFormat::Heif, Samples::Rgb8, 2, false, false, true}, 30},
  };
  // Odd sizes, so rows carry padding and a turn changes the stride.
  const Rgb24 photo = test::makeNaturalPicture(97, 66, 3);
  bool skippedHeif = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::PictureFile file = test::makePictureFile(photo, c.recipe, dir.path());
    const std::vector<uint8_t>& bytes = file.bytes;
    if (bytes.empty()) {
      skippedHeif = true;
      continue;
    }
    const Rgb24& expected = file.shown;
    Rgb24 out;
    ASSERT_EQ(decode(bytes, formatCode(c.recipe.format), out), SMX_DECODE_OK);
    ASSERT_EQ(out.width, expected.width);
    ASSERT_EQ(out.height, expected.height);
    if (c.minPsnr == 0) {
      EXPECT_TRUE(out.bgr == expected.bgr) << "PSNR " << psnrOf(out, expected);
    } else {
      EXPECT_GT(psnrOf(out, expected), c.minPsnr);
    }
    // The file entry point and the format taken from the bytes agree.
    const std::string path = dir / (std::string("p") + test::extensionOf(c.recipe.format));
    test::writeFile(path, bytes);
    int w = 0, h = 0;
    ASSERT_EQ(fromFile(path.c_str(), SMX_FORMAT_ANY, 3200, 2400, buffer.get(), kPictureBufferSize, &w, &h), 0);
    EXPECT_TRUE(topDown(buffer.get(), w, h).bgr == out.bgr);
  }
  if (skippedHeif) std::printf("[  SKIPPED ] HEIF cases: heif-enc (Debian libheif-examples) is not installed\n");
}

// The eight EXIF orientations, judged by the corners alone: a stored
// picture with four coloured quarters must come out upright with the
// corners the tag's meaning puts there (row 0 and column 0 of the stored
// picture shown at the side the value names), listed by hand, not computed.
// The same table judges the test helpers that turn pictures for the other
// decoder tests.
TEST_F(Decoders, EachOrientationPutsTheStoredCornersWhereTheTagSays) {
  enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };
  struct Turn {
    int orientation;
    Corner shown[4];  // the stored corner shown top left, top right, bottom left, bottom right
  };
  const Turn turns[] = {
      {1, {kTopLeft, kTopRight, kBottomLeft, kBottomRight}},     // as stored
      {2, {kTopRight, kTopLeft, kBottomRight, kBottomLeft}},     // mirrored left to right
      {3, {kBottomRight, kBottomLeft, kTopRight, kTopLeft}},     // half a turn
      {4, {kBottomLeft, kBottomRight, kTopLeft, kTopRight}},     // mirrored top to bottom
      {5, {kTopLeft, kBottomLeft, kTopRight, kBottomRight}},     // rows shown as columns
      {6, {kBottomLeft, kTopLeft, kBottomRight, kTopRight}},     // a quarter turn clockwise
      {7, {kBottomRight, kTopRight, kBottomLeft, kTopLeft}},     // the other diagonal
      {8, {kTopRight, kBottomRight, kTopLeft, kBottomLeft}},     // a quarter turn anticlockwise
  };
  // Blue, green and red as stored: red, green, blue and white quarters.
  const uint8_t colour[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
  const int w = 48, h = 32;
  Rgb24 stored = test::makeRgb(w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) std::memcpy(stored.at(x, y), colour[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)], 3);
  }
  struct Format {
    const char* name;
    FileRecipe recipe;  // orientation set per turn
    int tolerance;      // per channel, for the lossy format
  };
  const Format formats[] = {
      {"png eXIf", {FileFormat::Png, Samples::Rgb8, 0, true, false}, 0},
      {"webp EXIF", {FileFormat::Webp, Samples::Rgb8, 0, true, false}, 0},
      {"tiff Orientation", {FileFormat::Tiff, Samples::Rgb8, 0, true, false}, 0},
      {"jpeg EXIF", {FileFormat::Jpeg, Samples::Rgb8, 0, false, false}, 40},
  };
  // The corners of an upright picture match the turn's list.
  auto expectCorners = [&](const Rgb24& upright, const Turn& t, int tolerance) {
    const bool swapped = t.orientation >= 5;
    ASSERT_EQ(upright.width, swapped ? h : w);
    ASSERT_EQ(upright.height, swapped ? w : h);
    const int right = upright.width - 2, bottom = upright.height - 2;
    const int at[4][2] = {{1, 1}, {right, 1}, {1, bottom}, {right, bottom}};
    const char* names[4] = {"top left", "top right", "bottom left", "bottom right"};
    for (int k = 0; k < 4; ++k) {
      const uint8_t* p = upright.at(at[k][0], at[k][1]);
      const uint8_t* want = colour[t.shown[k]];
      for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(p[c] - want[c]), tolerance) << names[k] << " channel " << c;
      }
    }
  };
  for (const Turn& t : turns) {
    SCOPED_TRACE("orientation " + std::to_string(t.orientation));
    {
      SCOPED_TRACE("the test helpers");
      expectCorners(test::uprightOf(stored, t.orientation), t, 0);
      EXPECT_TRUE(test::storedFor(test::uprightOf(stored, t.orientation), t.orientation).bgr == stored.bgr);
    }
    for (const Format& f : formats) {
      SCOPED_TRACE(f.name);
      FileRecipe recipe = f.recipe;
      recipe.orientation = t.orientation;
      const std::vector<uint8_t> bytes = test::encodeFile(stored, recipe, dir.path());
      ASSERT_FALSE(bytes.empty());
      Rgb24 out;
      ASSERT_EQ(decode(bytes, formatCode(recipe.format), out), SMX_DECODE_OK);
      expectCorners(out, t, f.tolerance);
    }
  }
}

// The buffer entry point decodes a JPEG to exactly the pixels of the BMP
// that JpegToBmpWithin writes, small or reduced, in every orientation; the
// BMP's header gives its sizes and its rows are padded with zeros.
TEST_F(Decoders, JpegPixelsAreThoseOfTheBmpConverter) {
  struct JpegCase {
    int width, height, orientation;
    bool progressive, greyscale;
    int maxW, maxH;
  } cases[] = {
      {161, 97, 0, false, false, 3200, 2400}, {161, 97, 6, false, false, 3200, 2400},
      {161, 97, 3, true, false, 3200, 2400},  {161, 97, 8, false, true, 3200, 2400},
      {161, 97, 7, false, false, 3200, 2400}, {4000, 2100, 0, false, false, 3650, 2050},
      {2100, 3300, 6, false, false, 3200, 2400}, {1300, 700, 5, true, false, 100, 100},
  };
  for (const JpegCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " o" + std::to_string(c.orientation));
    const std::string jpg = dir / "photo.jpg", bmp = dir / "photo.bmp";
    test::writeJpeg(jpg, test::makeNaturalPicture(c.width, c.height, 5), 90, c.orientation, c.progressive, c.greyscale);
    const int viaBmp = jpegToBmpWithin(jpg.c_str(), bmp.c_str(), c.maxW, c.maxH);
    int w = 0, h = 0;
    const int r = fromFile(jpg.c_str(), SMX_FORMAT_JPEG, c.maxW, c.maxH, buffer.get(), kPictureBufferSize, &w, &h);
    if (viaBmp == SMX_BMP_TOO_LARGE) {
      EXPECT_EQ(r, SMX_DECODE_TOO_LARGE);  // refused from the header by both
      continue;
    }
    ASSERT_EQ(viaBmp, 0);
    const std::vector<uint8_t> file = test::readFile(bmp);
    const int bw = static_cast<int>(loadLe32(&file[18])), bh = static_cast<int>(loadLe32(&file[22]));
    ASSERT_EQ(r, SMX_DECODE_OK);
    ASSERT_EQ(w, bw);
    ASSERT_EQ(h, bh);
    const std::size_t stride = static_cast<std::size_t>(stride24(w));
    ASSERT_EQ(file.size(), 54 + stride * h);
    EXPECT_EQ(loadLe32(&file[2]), file.size());      // bfSize
    EXPECT_EQ(loadLe32(&file[10]), 54u);              // bfOffBits
    EXPECT_EQ(loadLe32(&file[34]), stride * h);       // biSizeImage
    EXPECT_EQ(loadLe16(&file[28]), 24u);              // biBitCount
    for (int y = 0; y < h; ++y) {
      ASSERT_EQ(std::memcmp(buffer.get() + y * stride, &file[54 + y * stride], 3u * w), 0) << "row " << y;
      for (std::size_t x = 3u * w; x < stride; ++x) ASSERT_EQ(file[54 + y * stride + x], 0) << "padding of row " << y;
    }
  }
}

// Box average of f x f blocks (partial blocks at the edges over the pixels they hold).
Rgb24 reduced(const Rgb24& p, int f) {
  const int w = (p.width + f - 1) / f, h = (p.height + f - 1) / f;
  Rgb24 out = test::makeRgb(w, h, 0, 0, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0, n = 0;
        for (int yy = y * f; yy < std::min(p.height, (y + 1) * f); ++yy) {
          for (int xx = x * f; xx < std::min(p.width, (x + 1) * f); ++xx, ++n) sum += p.at(xx, yy)[c];
        }
        out.at(x, y)[c] = static_cast<uint8_t>((sum + n / 2) / n);
      }
    }
  }
  return out;
}

// A picture not strictly inside the limits is reduced by the smallest of 1/2,
// 1/4 and 1/8 that makes it fit, upright; one that fits stays whole.
TEST_F(Decoders, LargePicturesAreReducedWhileDecoding) {
  struct SizeCase {
    FileFormat format;
    int width, height, orientation, maxW, maxH, factor;
    double minPsnr;
  } cases[] = {
      {FileFormat::Png, 701, 299, 0, 700, 480, 2, 0},   // 701 is not inside 700
      {FileFormat::Png, 700, 299, 0, 701, 480, 1, 0},
      {FileFormat::Png, 299, 1403, 6, 700, 480, 4, 0},  // upright 1403 wide
      {FileFormat::Tiff, 1203, 357, 0, 300, 300, 8, 0},
      {FileFormat::Tiff, 357, 1203, 8, 310, 600, 4, 0},
      {FileFormat::Gif, 603, 101, 0, 300, 300, 4, 0},
      {FileFormat::Webp, 901, 203, 0, 300, 300, 4, 28},  // libwebp's own scaler
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(test::extensionOf(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Rgb24 stored = test::makeNaturalPicture(c.width, c.height, 9);
    FileRecipe recipe{c.format, Samples::Rgb8, c.orientation, true, false};
    if (c.format == FileFormat::Gif) {
      stored = test::toCube(stored);
      recipe.samples = Samples::Palette8;
    }
    const Rgb24 expected = test::uprightOf(reduced(stored, c.factor), c.orientation < 1 ? 1 : c.orientation);
    Rgb24 out;
    ASSERT_EQ(decode(test::encodeFile(stored, recipe, dir.path()), formatCode(c.format), out, c.maxW, c.maxH), 0);
    ASSERT_EQ(out.width, expected.width);
    ASSERT_EQ(out.height, expected.height);
    if (c.minPsnr == 0) EXPECT_TRUE(out.bgr == expected.bgr) << "PSNR " << psnrOf(out, expected);
    else EXPECT_GT(psnrOf(out, expected), c.minPsnr);
  }
}

std::vector<uint8_t> cut(std::vector<uint8_t> b, double keep) {
  b.resize(static_cast<std::size_t>(b.size() * keep));
  return b;
}

// Damaged files, files of another format, pictures too large even at 1/8
// (refused from the header, before any pixel is decoded) and a buffer too
// small: each with its code, and never a byte written past the buffer.
TEST_F(Decoders, RefusalsAndTheirCodes) {
  const Rgb24 pic = test::makeNaturalPicture(64, 48, 2);
  auto file = [&](FileFormat f) { return test::encodeFile(f == FileFormat::Gif ? test::toCube(pic) : pic, FileRecipe{f, f == FileFormat::Gif ? Samples::Palette8 : Samples::Rgb8, 0, true, false}, dir.path()); };
  const std::vector<uint8_t> png = file(FileFormat::Png), tiff = file(FileFormat::Tiff), gif = file(FileFormat::Gif),
                             webp = file(FileFormat::Webp), jpeg = file(FileFormat::Jpeg);
  // A PNG header of 26000 x 100 with no pixel data: 1/8 is 3250 wide.
  std::vector<uint8_t> hugePng(png.begin(), png.begin() + 33);
  storeBe32(&hugePng[16], 26000);
  std::vector<uint8_t> hugeGif(gif);
  storeLe16(&hugeGif[6], 65535);
  storeLe16(&hugeGif[8], 65535);
  struct Refusal {
    const char* name;
    std::vector<uint8_t> bytes;
    int format;
    int code;
  } cases[] = {
      {"empty", {}, SMX_FORMAT_PNG, SMX_DECODE_DAMAGED},
      {"text", {'h', 'e', 'l', 'l', 'o'}, SMX_FORMAT_ANY, SMX_DECODE_DAMAGED},
      {"png named jpeg", png, SMX_FORMAT_JPEG, SMX_DECODE_DAMAGED},
      {"jpeg named png", jpeg, SMX_FORMAT_PNG, SMX_DECODE_DAMAGED},
      {"png cut", cut(png, 0.6), SMX_FORMAT_PNG, SMX_DECODE_DAMAGED},
      {"tiff cut", cut(tiff, 0.5), SMX_FORMAT_TIFF, SMX_DECODE_DAMAGED},
      {"gif cut", cut(gif, 0.5), SMX_FORMAT_GIF, SMX_DECODE_DAMAGED},
      {"webp cut", cut(webp, 0.5), SMX_FORMAT_WEBP, SMX_DECODE_DAMAGED},
      {"jpeg cut", cut(jpeg, 0.5), SMX_FORMAT_JPEG, SMX_DECODE_DAMAGED},
      {"heif header only", {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'}, SMX_FORMAT_HEIF, SMX_DECODE_DAMAGED},
      // An identity image of an item the file does not hold: libheif 1.15
      // aborts the program on it (found by fuzzing); refused before it.
      {"heif identity of a missing item",
       test::readFile(STILLMUX_SOURCE_DIR "/tests/fuzz/corpus/heif/regression-identity-of-missing-item.heic"),
       SMX_FORMAT_HEIF, SMX_DECODE_DAMAGED},
      {"png too large", hugePng, SMX_FORMAT_PNG, SMX_DECODE_TOO_LARGE},
      {"gif too large", hugeGif, SMX_FORMAT_GIF, SMX_DECODE_TOO_LARGE},
      {"unknown format", png, 99, SMX_DECODE_CANNOT_READ},
  };
  for (const Refusal& c : cases) {
    int w = -1, h = -1;
    EXPECT_EQ(fromBytes(c.bytes.data(), c.bytes.size(), c.format, 3200, 2400, buffer.get(), kPictureBufferSize, &w, &h), c.code) << c.name;
  }
  // The buffer: exactly the bytes of the picture is enough, one fewer is not,
  // and nothing lands beyond what the caller gave.
  const std::size_t need = static_cast<std::size_t>(stride24(64)) * 48;
  std::vector<uint8_t> guarded(need + 64, 0xA5);
  int w = 0, h = 0;
  EXPECT_EQ(fromBytes(png.data(), png.size(), SMX_FORMAT_PNG, 3200, 2400, guarded.data(), need - 1, &w, &h), SMX_DECODE_TOO_LARGE);
  EXPECT_EQ(fromBytes(png.data(), png.size(), SMX_FORMAT_PNG, 3200, 2400, guarded.data(), need, &w, &h), SMX_DECODE_OK);
  for (std::size_t i = need; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xA5) << i;
  // Files that cannot be read.
  EXPECT_EQ(fromFile((dir / "missing.png").c_str(), SMX_FORMAT_PNG, 3200, 2400, buffer.get(), kPictureBufferSize, &w, &h), SMX_DECODE_CANNOT_READ);
  EXPECT_EQ(fromFile(dir.path().c_str(), SMX_FORMAT_PNG, 3200, 2400, buffer.get(), kPictureBufferSize, &w, &h), SMX_DECODE_CANNOT_READ);
}

// The loader with the buffer entry points gives what the temporary-BMP path
// gives: the same pixels, and the same codes for the same failures, whether
// the library reads the file or the loader reads it into the memory it keeps
// from one picture to the next (small, large, small again).
TEST_F(Decoders, LoaderReadsStraightIntoThePictureBufferAsThroughTheBmp) {
  JpegConverter old;
  old.jpegToBmp = all.jpegToBmp;
  old.jpegToBmpWithin = jpegToBmpWithin;
  JpegConverter full = old;
  full.pictureToBuffer = fromFile;
  JpegConverter memory = full;
  memory.pictureBytesToBuffer = fromBytes;
  const Rgb24 photo = test::makeNaturalPicture(203, 117, 8);
  test::writeJpeg(dir / "plain.jpg", photo);
  test::writeJpeg(dir / "turned.JPG", photo, 90, 6);
  test::writeJpeg(dir / "big.jpg", test::makeNaturalPicture(3300, 1200, 8), 80);
  test::writeJpeg(dir / "huge.jpg", test::makeNaturalPicture(30000, 64, 8), 50);  // 3750 wide at 1/8
  std::vector<uint8_t> cutBytes = test::readFile(dir / "plain.jpg");
  cutBytes.resize(cutBytes.size() / 2);
  test::writeFile(dir / "cut.jpg", cutBytes);
  test::writeFile(dir / "png.jpg", test::encodeFile(photo, FileRecipe{}, dir.path()));
  test::writeFile(dir / "empty.jpg", std::string());
  struct LoadCase {
    const char* name;
    int aspect;
    int code;
  } cases[] = {{"plain.jpg", 2, 0}, {"turned.JPG", 2, 0}, {"big.jpg", 2, 0}, {"big.jpg", 3, 0}, {"huge.jpg", 2, 8},
               {"cut.jpg", 2, 2},   {"png.jpg", 2, 2},    {"empty.jpg", 2, 2}, {"missing.jpg", 2, 1},
               {"plain.jpg", 2, 0}};
  SourceImage viaBmp, direct, fromMemory;
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    FitParams fit;
    fit.aspectCode = c.aspect;
    ASSERT_EQ(readPicture(dir / c.name, fit, old, dir / "TMP_0001.bmp", viaBmp), c.code);
    ASSERT_EQ(readPicture(dir / c.name, fit, full, dir / "unused.bmp", direct), c.code);
    ASSERT_EQ(readPicture(dir / c.name, fit, memory, dir / "unused.bmp", fromMemory), c.code);
    if (c.code != 0) continue;
    ASSERT_EQ(direct.width, viaBmp.width);
    ASSERT_EQ(direct.height, viaBmp.height);
    ASSERT_EQ(direct.stride, viaBmp.stride);
    ASSERT_EQ(fromMemory.width, viaBmp.width);
    ASSERT_EQ(fromMemory.height, viaBmp.height);
    for (int y = 0; y < direct.height; ++y) {
      const std::size_t at = static_cast<std::size_t>(y) * direct.stride;
      ASSERT_EQ(std::memcmp(direct.picture.get() + at, viaBmp.picture.get() + at, 3u * direct.width), 0);
      ASSERT_EQ(std::memcmp(fromMemory.picture.get() + at, viaBmp.picture.get() + at, 3u * direct.width), 0);
    }
  }
  EXPECT_FALSE(platform::fileExists(dir / "unused.bmp"));  // no file round trip
}

// The memory a picture file is read into stays for the next one, grown when
// a larger file comes; a file larger than a picture buffer (here a photo
// with 24 MB of trailing bytes, which JPEG decoders ignore) is read and
// decoded too, but its memory is given back.
TEST_F(Decoders, FileMemoryIsKeptForPhotosAndGivenBackAfterAHugeFile) {
  JpegConverter memory;
  memory.jpegToBmp = all.jpegToBmp;
  memory.pictureBytesToBuffer = fromBytes;
  test::writeJpeg(dir / "small.jpg", test::makeNaturalPicture(64, 48, 2));
  test::writeJpeg(dir / "large.jpg", test::makeNaturalPicture(2000, 1500, 2), 98);
  std::vector<uint8_t> huge = test::readFile(dir / "small.jpg");
  huge.resize(kPictureBufferSize + 1000000, 0);
  test::writeFile(dir / "huge.jpg", huge);
  SourceImage img;
  const FitParams fit;
  struct Step {
    const char* name;
    bool kept;  // memory kept afterwards
  } steps[] = {{"small.jpg", true}, {"large.jpg", true}, {"small.jpg", true}, {"huge.jpg", false}, {"small.jpg", true}};
  std::size_t before = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::size_t size = test::readFile(dir / s.name).size();
    ASSERT_EQ(readPicture(dir / s.name, fit, memory, dir / "unused.bmp", img), kLoadOk);
    ASSERT_EQ(img.width, s.name[0] == 'l' ? 2000 : 64);
    if (!s.kept) {
      EXPECT_EQ(img.file.capacity, 0u);
      EXPECT_EQ(img.file.data, nullptr);
    } else {
      EXPECT_GE(img.file.capacity, size);
      EXPECT_LE(img.file.capacity, kPictureBufferSize);
      if (before >= size) {
        EXPECT_EQ(img.file.capacity, before) << "not grown for a smaller file";
      }
    }
    before = img.file.capacity;
  }
}

// Every other format is read only with the setting; its failures have codes
// of their own. Without the setting a name that does not end in .jpg is read
// as a BMP.
TEST_F(Decoders, OtherFormatsLoadOnlyWithTheSetting) {
  const Rgb24 photo = test::makeNaturalPicture(120, 90, 4);
  test::writeFile(dir / "photo.png", test::encodeFile(photo, FileRecipe{}, dir.path()));
  test::writeFile(dir / "photo.tiff", test::encodeFile(photo, FileRecipe{FileFormat::Tiff}, dir.path()));
  test::writeFile(dir / "photo.jpeg", test::encodeFile(photo, FileRecipe{FileFormat::Jpeg}, dir.path()));
  test::writeFile(dir / "photo.webp", test::encodeFile(photo, FileRecipe{FileFormat::Webp}, dir.path()));
  test::writeFile(dir / "jpeg.png", test::encodeFile(photo, FileRecipe{FileFormat::Jpeg}, dir.path()));
  test::writeFile(dir / "bmp.gif", test::bmp24(photo));
  test::writeFile(dir / "photo.bmp", test::bmp24(photo));
  std::vector<uint8_t> big = test::encodeFile(photo, FileRecipe{}, dir.path());
  storeBe32(&big[16], 26000);
  test::writeFile(dir / "big.png", big);
  JpegConverter full;
  full.jpegToBmp = all.jpegToBmp;
  full.jpegToBmpWithin = jpegToBmpWithin;
  full.pictureToBuffer = fromFile;
  JpegConverter old = full;
  old.pictureToBuffer = nullptr;
  struct FormatCase {
    const char* name;
    int allFormats;
    bool oldLibrary;
    int code;
  } cases[] = {
      {"photo.png", 0, false, kLoadNotBmp},  {"photo.png", 1, false, kLoadOk},
      {"photo.jpeg", 0, false, kLoadNotBmp}, {"photo.jpeg", 1, false, kLoadOk},
      {"photo.jpeg", 1, true, kLoadOk},      {"photo.tiff", 1, false, kLoadOk},
      {"photo.webp", 1, false, kLoadOk},     {"photo.bmp", 1, false, kLoadOk},
      {"jpeg.png", 1, false, kLoadNotAPicture}, {"bmp.gif", 1, false, kLoadNotAPicture},
      {"big.png", 1, false, kLoadTooLarge},  {"photo.png", 1, true, kLoadNotAPicture},
  };
  SourceImage img;
  for (const FormatCase& c : cases) {
    JpegConverter conv = c.oldLibrary ? old : full;
    conv.everyFormat = c.allFormats != 0;
    EXPECT_EQ(loadPicture(dir / c.name, FitParams{}, conv, dir / "TMP_0001.bmp", img), c.code)
        << c.name << " allFormats " << c.allFormats << (c.oldLibrary ? " old library" : "");
  }
}

// A CMYK JPEG of the picture (libjpeg marks it as Adobe's, inverted).
void writeCmykJpeg(const std::string& path, const Rgb24& pic) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(pic.width);
  cinfo.image_height = static_cast<JDIMENSION>(pic.height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(4 * static_cast<std::size_t>(pic.width));
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* p = &pic.bgr[static_cast<std::size_t>(cinfo.next_scanline) * pic.width * 3];
    for (int x = 0; x < pic.width; ++x) {
      row[4 * x] = p[3 * x + 2];
      row[4 * x + 1] = p[3 * x + 1];
      row[4 * x + 2] = p[3 * x];
      row[4 * x + 3] = 255;
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

// What a sink saw: whether begin came and with which size, and every row.
struct SeenRows {
  int accept = 1;
  int begins = 0, width = 0, height = 0;
  std::vector<uint8_t> rows;  // top-down, 3 * width bytes each
};
int seenBegin(void* context, int width, int height) {
  SeenRows& s = *static_cast<SeenRows*>(context);
  ++s.begins;
  s.width = width;
  s.height = height;
  return s.accept;
}
void seenRow(void* context, const unsigned char* bgr) {
  SeenRows& s = *static_cast<SeenRows*>(context);
  s.rows.insert(s.rows.end(), bgr, bgr + 3 * static_cast<std::size_t>(s.width));
}

// The rows entry point hands rows over only when they come out in their
// final order and the sink takes them; the rows are the picture the buffer
// entry point writes, top row first, and the buffer is left alone. Otherwise
// it writes the buffer as the buffer entry point does.
TEST_F(Decoders, RowsAreHandedOverOnlyInTheirFinalOrder) {
  const Rgb24 photo = test::makeNaturalPicture(131, 77, 3);
  test::writeJpeg(dir / "plain.jpg", photo);
  test::writeJpeg(dir / "progressive.jpg", photo, 90, 1, true);
  test::writeJpeg(dir / "turned.jpg", photo, 90, 6);
  test::writeJpeg(dir / "half.jpg", test::makeNaturalPicture(3300, 200, 3));  // decoded at 1/2
  writeCmykJpeg(dir / "cmyk.jpg", photo);
  std::vector<uint8_t> cut = test::readFile(dir / "plain.jpg");
  cut.resize(cut.size() * 2 / 3);
  const std::vector<uint8_t> png = test::encodeFile(photo, FileRecipe{}, dir.path());
  struct RowCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int accept;
    bool handed;  // the rows went to the sink
    int code;
  } cases[] = {
      {"upright", test::readFile(dir / "plain.jpg"), 1, true, SMX_DECODE_OK},
      {"progressive", test::readFile(dir / "progressive.jpg"), 1, true, SMX_DECODE_OK},
      {"reduced by the DCT", test::readFile(dir / "half.jpg"), 1, true, SMX_DECODE_OK},
      {"sink declines", test::readFile(dir / "plain.jpg"), 0, false, SMX_DECODE_OK},
      {"orientation 6", test::readFile(dir / "turned.jpg"), 1, false, SMX_DECODE_OK},
      {"cmyk", test::readFile(dir / "cmyk.jpg"), 1, false, SMX_DECODE_OK},
      {"png", png, 1, false, SMX_DECODE_OK},
      {"cut", cut, 1, true, SMX_DECODE_DAMAGED},
  };
  std::unique_ptr<uint8_t[]> expected(new uint8_t[kPictureBufferSize]);
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    int ew = 0, eh = 0;
    const int code = fromBytes(c.bytes.data(), c.bytes.size(), SMX_FORMAT_ANY, 3200, 2400, expected.get(),
                               kPictureBufferSize, &ew, &eh);
    ASSERT_EQ(code, c.code);
    SeenRows seen;
    seen.accept = c.accept;
    const SmxRowSink sink{&seen, seenBegin, seenRow};
    std::memset(buffer.get(), 0xA5, kPictureBufferSize);
    int w = 0, h = 0;
    ASSERT_EQ(toRows(c.bytes.data(), c.bytes.size(), SMX_FORMAT_ANY, 3200, 2400, buffer.get(), kPictureBufferSize,
                     &sink, &w, &h),
              c.code);
    EXPECT_EQ(seen.begins > 0 && c.accept, c.handed);
    if (c.code != SMX_DECODE_OK) continue;
    ASSERT_EQ(w, ew);
    ASSERT_EQ(h, eh);
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(w), stride = static_cast<std::size_t>(stride24(w));
    if (c.handed) {
      ASSERT_EQ(seen.width, w);
      ASSERT_EQ(seen.height, h);
      ASSERT_EQ(seen.rows.size(), rowBytes * h);
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(std::memcmp(seen.rows.data() + y * rowBytes, expected.get() + (h - 1 - y) * stride, rowBytes), 0)
            << "row " << y;
      }
      for (std::size_t i = 0; i < stride * h; i += 997) ASSERT_EQ(buffer[i], 0xA5) << "the buffer was written";
    } else {
      EXPECT_TRUE(seen.rows.empty());
      for (int y = 0; y < h; ++y) {
        ASSERT_EQ(std::memcmp(buffer.get() + y * stride, expected.get() + y * stride, rowBytes), 0) << "row " << y;
      }
    }
  }
}

// A photo whose rows are handed over and pre-shrunk as they come gives the
// frame that decoding it whole and fitting it gives, byte for byte; the
// pictures the pre-shrink from rows does not take (turned, CMYK, columns not
// halved) go the whole way and give the same frame too.
TEST_F(Decoders, PreShrinkFromHandedRowsGivesTheFrameOfDecodeThenFit) {
  JpegConverter whole;
  whole.jpegToBmp = all.jpegToBmp;
  whole.pictureBytesToBuffer = fromBytes;
  JpegConverter streaming = whole;
  streaming.pictureBytesToRows = toRows;
  struct FrameCase {
    const char* name;
    int w, h, orientation;
    bool cmyk;
    int aspect, frameHeight;
    bool streamed;
  } cases[] = {
      {"3x2 ntsc", 3000, 2000, 1, false, 2, 480, true},
      {"3x2 pal", 3000, 2000, 1, false, 2, 576, true},
      {"3x2 16:9", 3000, 2000, 1, false, 3, 480, true},
      {"3x2 16:9 pal", 3000, 2000, 0, false, 3, 576, true},
      {"odd, just past the threshold", 2881, 1921, 1, false, 2, 480, true},
      {"just below it", 2879, 1919, 1, false, 2, 480, false},
      {"tall, black columns", 1201, 2399, 1, false, 2, 480, true},
      {"largest 4:3", 3199, 2399, 1, false, 2, 576, true},
      {"largest 16:9", 3649, 2049, 1, false, 3, 480, true},
      {"16:9 photo, 4:3 frame", 3199, 1799, 1, false, 2, 480, true},
      {"turned", 2000, 3000, 8, false, 2, 480, false},
      {"cmyk", 3000, 2000, 1, true, 2, 480, false},
  };
  SourceImage expected, got;
  unsigned seed = 21;
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "photo.jpg";
    const Rgb24 photo = test::makeNaturalPicture(c.w, c.h, seed++);
    if (c.cmyk) {
      writeCmykJpeg(path, photo);
    } else {
      test::writeJpeg(path, photo, 85, c.orientation);
    }
    FitParams fit;
    fit.aspectCode = c.aspect;
    fit.frameHeight = c.frameHeight;
    ASSERT_EQ(readPicture(path, fit, whole, dir / "TMP_0001.bmp", expected), kLoadOk);
    ASSERT_FALSE(expected.shrunk.valid);
    fitPicture(expected, fit);
    ASSERT_EQ(readPictureForFit(path, fit, streaming, dir / "TMP_0001.bmp", got), kLoadOk);
    EXPECT_EQ(got.shrunk.valid, c.streamed);
    fitPicture(got, fit);
    ASSERT_EQ(got.width, expected.width);
    ASSERT_EQ(got.height, expected.height);
    const std::size_t bytes = static_cast<std::size_t>(expected.stride) * expected.height;
    EXPECT_EQ(test::firstDifferingByte(got.picture.get(), expected.picture.get(), bytes), bytes)
        << "first differing byte";
  }
}

}  // namespace
}  // namespace smx
