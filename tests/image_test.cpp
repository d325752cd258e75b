// Picture loading, fitting and colour conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <cstring>
#include <vector>

#include "image/image.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// fit with the overscan margins of the given lines (pixels are 3 / 2 of them).
FitParams withOverscan(FitParams fit, int32_t lines) {
  fit.overscanLines = lines;
  fit.overscanPixels = (3 * lines) / 2;
  return fit;
}

// A BMP file built field by field.
struct BmpFile {
  int width = 4, height = 2, bits = 24;
  uint32_t compression = 0, colours = 0;
  int paletteEntries = -1;           // -1: as many as the colour count implies
  std::vector<uint8_t> pixels;       // file rows; empty: zeros of the right size
  const char* type = "BM";
  std::size_t cutAt = 0;             // 0: whole file

  std::vector<uint8_t> bytes() const {
    int entries = paletteEntries;
    if (entries < 0) entries = bits == 24 ? 0 : static_cast<int>(colours ? colours : (bits <= 8 ? 1u << bits : 0u));
    std::vector<uint8_t> f(54, 0);
    f[0] = static_cast<uint8_t>(type[0]);
    f[1] = static_cast<uint8_t>(type[1]);
    auto le = [&f](std::size_t at, uint32_t v, int n) {
      for (int i = 0; i < n; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    le(10, 54 + 4 * static_cast<uint32_t>(entries), 4);
    le(14, 40, 4);
    le(18, static_cast<uint32_t>(width), 4);
    le(22, static_cast<uint32_t>(height), 4);
    le(26, 1, 2);
    le(28, static_cast<uint32_t>(bits), 2);
    le(30, compression, 4);
    le(46, colours, 4);
    for (int i = 0; i < entries; ++i) {  // palette entry i: B = i, G = 2i, R = 255 - i
      f.push_back(static_cast<uint8_t>(i));
      f.push_back(static_cast<uint8_t>(2 * i));
      f.push_back(static_cast<uint8_t>(255 - i));
      f.push_back(0);
    }
    std::vector<uint8_t> rows = pixels;
    if (rows.empty()) {
      int stride = bits == 1 ? ((width + 31) / 32) * 4
                 : bits == 4 ? ((width + 7) / 8) * 4
                 : bits == 8 ? ((width + 3) / 4) * 4
                             : ((bits / 8 * width + 3) / 4) * 4;
      rows.assign(static_cast<std::size_t>(stride) * (height < 0 ? -height : height), 0x11);
    }
    f.insert(f.end(), rows.begin(), rows.end());
    if (cutAt) f.resize(cutAt);
    return f;
  }
};

TEST(BmpLoader, EachResultCodeFromAFileWithThatDefect) {
  test::TempDir dir;
  SourceImage img;
  struct Case {
    const char* what;
    BmpFile file;
    int aspect;
    int expected;
  };
  std::vector<Case> cases;
  auto add = [&](const char* what, int aspect, int expected, auto change) {
    BmpFile f;
    change(f);
    cases.push_back({what, f, aspect, expected});
  };
  add("plain 24-bit", 2, 0, [](BmpFile&) {});
  add("short file header", 2, 4, [](BmpFile& f) { f.cutAt = 10; });
  add("short info header", 2, 5, [](BmpFile& f) { f.cutAt = 30; });
  add("zero width", 2, 5, [](BmpFile& f) { f.width = 0; });
  add("zero height", 2, 5, [](BmpFile& f) { f.height = 0; });
  add("not BM", 2, 6, [](BmpFile& f) { f.type = "PK"; });
  add("run-length encoded", 2, 7, [](BmpFile& f) { f.bits = 8; f.compression = 1; });
  add("4:3 width 3200", 2, 8, [](BmpFile& f) { f.width = 3200; f.height = 100; f.cutAt = 54; });
  add("4:3 height 2400", 2, 8, [](BmpFile& f) { f.width = 10; f.height = 2400; f.cutAt = 54; });
  add("16:9 height 2050", 3, 8, [](BmpFile& f) { f.width = 100; f.height = 2050; f.cutAt = 54; });
  add("16:9 width 3650", 3, 8, [](BmpFile& f) { f.width = 3650; f.height = 10; f.cutAt = 54; });
  add("4:3 portrait too high", 2, 8, [](BmpFile& f) { f.width = 1000; f.height = -2400; f.cutAt = 54; });
  add("short palette", 2, 9, [](BmpFile& f) { f.bits = 8; f.cutAt = 54 + 100; });
  add("colour count above 256", 2, 9, [](BmpFile& f) { f.bits = 8; f.colours = 300; f.paletteEntries = 0; });
  add("16-bit", 2, 10, [](BmpFile& f) { f.bits = 16; });
  add("32-bit", 2, 10, [](BmpFile& f) { f.bits = 32; });
  add("short pixel rows", 2, 11, [](BmpFile& f) { f.cutAt = 54 + 20; });
  add("8-bit palette cut", 2, 9, [](BmpFile& f) { f.bits = 8; f.colours = 16; f.cutAt = 54 + 63; });
  add("8-bit with 16 colours", 2, 0, [](BmpFile& f) { f.bits = 8; f.colours = 16; });
  SourceImage fromMemory;
  for (const Case& c : cases) {
    const std::string path = dir / "p.bmp";
    const std::vector<uint8_t> bytes = c.file.bytes();
    test::writeFile(path, bytes);
    EXPECT_EQ(readBmp(path, c.aspect, img), c.expected) << c.what;
    // The reader of bytes in memory parses the same way: same code, same picture.
    EXPECT_EQ(readBmpBytes(bytes.data(), bytes.size(), c.aspect, fromMemory), c.expected) << c.what;
    if (c.expected == kLoadOk) {
      ASSERT_EQ(fromMemory.width, img.width) << c.what;
      ASSERT_EQ(fromMemory.height, img.height) << c.what;
      EXPECT_EQ(std::memcmp(fromMemory.picture.get(), img.picture.get(),
                            static_cast<std::size_t>(img.stride) * static_cast<std::size_t>(img.height)),
                0)
          << c.what;
    }
  }
  // A pixel offset far past the end of the bytes is a short file, not a read
  // outside them.
  BmpFile far;
  std::vector<uint8_t> farBytes = far.bytes();
  farBytes[10] = farBytes[11] = farBytes[12] = 0xff;
  farBytes[13] = 0x7f;
  EXPECT_EQ(readBmpBytes(farBytes.data(), farBytes.size(), 2, fromMemory), kLoadShortPixels);
  // Just inside the limits in both aspects.
  for (auto [aspect, w, h] : {std::tuple{2, 3199, 2399}, {3, 3649, 2049}}) {
    BmpFile f;
    f.width = w;
    f.height = h;
    test::writeFile(dir / "big.bmp", f.bytes());
    EXPECT_EQ(readBmp(dir / "big.bmp", aspect, img), 0) << w << "x" << h;
    EXPECT_EQ(img.width, w);
    EXPECT_EQ(img.height, h);
  }
  FitParams s;
  JpegConverter none;
  EXPECT_EQ(loadPicture(dir / "missing.bmp", s, none, dir / "t.bmp", img), 1);
  EXPECT_EQ(readBmp(dir / "missing.bmp", 2, img), 3);
}

TEST(BmpLoader, PackedPixelsExpandThroughThePalette) {
  test::TempDir dir;
  SourceImage img;
  // 1 bit, width 9: file stride 4; pixel 1 is bit 6 of the first byte.
  BmpFile one;
  one.bits = 1;
  one.width = 9;
  one.height = 1;
  one.pixels = {0x40, 0x80, 0x00, 0x00};  // pixels 1 and 8 are colour 1
  test::writeFile(dir / "1.bmp", one.bytes());
  ASSERT_EQ(readBmp(dir / "1.bmp", 2, img), 0);
  EXPECT_EQ(img.stride, 28);
  const uint8_t* p = img.picture.get();
  for (int x = 0; x < 9; ++x) {
    const int v = (x == 1 || x == 8) ? 1 : 0;
    EXPECT_EQ(p[3 * x], v) << x;            // B = index
    EXPECT_EQ(p[3 * x + 2], 255 - v) << x;  // R = 255 - index
  }
  // 4 bits: the high nibble first.
  BmpFile four;
  four.bits = 4;
  four.width = 3;
  four.height = 1;
  four.pixels = {0x2F, 0x50, 0, 0};
  test::writeFile(dir / "4.bmp", four.bytes());
  ASSERT_EQ(readBmp(dir / "4.bmp", 2, img), 0);
  EXPECT_EQ(img.picture[0], 2);
  EXPECT_EQ(img.picture[3], 15);
  EXPECT_EQ(img.picture[6], 5);
  EXPECT_EQ(img.picture[7], 10);  // G = 2 * index
  // 8 bits with a 16-entry table: index 20 lies beyond it and is black.
  BmpFile eight;
  eight.bits = 8;
  eight.width = 2;
  eight.height = 1;
  eight.colours = 16;
  eight.pixels = {7, 20, 0, 0};
  test::writeFile(dir / "8.bmp", eight.bytes());
  ASSERT_EQ(readBmp(dir / "8.bmp", 2, img), 0);
  EXPECT_EQ(img.picture[0], 7);
  EXPECT_EQ(img.picture[2], 248);
  EXPECT_EQ(img.picture[3] | img.picture[4] | img.picture[5], 0);
}

TEST(BmpLoader, TopDownFileEqualsItsBottomUpTwin) {
  test::TempDir dir;
  const test::Rgb24 pic = test::makeNaturalPicture(37, 23);
  test::writeFile(dir / "up.bmp", test::bmp24(pic, false));
  test::writeFile(dir / "down.bmp", test::bmp24(pic, true));
  SourceImage a, b;
  ASSERT_EQ(readBmp(dir / "up.bmp", 2, a), 0);
  ASSERT_EQ(readBmp(dir / "down.bmp", 2, b), 0);
  EXPECT_EQ(b.height, 23);
  EXPECT_EQ(std::memcmp(a.picture.get(), b.picture.get(), static_cast<std::size_t>(a.stride) * 23), 0);
  // Stored row 0 is the bottom row of the picture.
  EXPECT_EQ(a.picture[2], pic.at(0, 22)[2]);
}

// The fitted frame's pixel at (x, y from the top).
const uint8_t* framePixel(const SourceImage& img, int x, int y) {
  return img.picture.get() + static_cast<std::size_t>(479 - y) * img.stride + 3 * x;
}

TEST(Fit, UniformPictureFillsTheInnerAreaExactly) {
  struct Case {
    int w, h, aspect, overscan;
  } cases[] = {{800, 600, 2, 20}, {640, 480, 2, 20}, {1920, 1080, 3, 0}, {1, 1, 2, 50}, {1, 1, 3, 3}, {3000, 2250, 2, 1}};
  SourceImage img;
  for (const Case& c : cases) {
    test::TempDir dir;
    test::writeFile(dir / "u.bmp", test::bmp24(test::makeRgb(c.w, c.h, 10, 100, 200)));
    FitParams s;
    s.aspectCode = c.aspect;
    s = withOverscan(s, c.overscan);
    ASSERT_EQ(loadPicture(dir / "u.bmp", s, JpegConverter{}, dir / "t.bmp", img), 0);
    ASSERT_EQ(img.width, 720);
    ASSERT_EQ(img.height, 480);
    ASSERT_EQ(img.stride, 2160);
    const int my = s.overscanLines, mx = s.overscanPixels;
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 720; ++x) {
        const uint8_t* p = framePixel(img, x, y);
        const bool inside = x >= mx && x < 720 - mx && y >= my && y < 480 - my;
        const uint8_t e[3] = {static_cast<uint8_t>(inside ? 10 : 0), static_cast<uint8_t>(inside ? 100 : 0),
                              static_cast<uint8_t>(inside ? 200 : 0)};
        if (std::memcmp(p, e, 3) != 0) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << c.w << "x" << c.h << " aspect " << c.aspect << " overscan " << c.overscan;
  }
}

// Pure black columns at the left and right edge of the middle row, and pure
// black rows at the top and bottom of the middle column.
struct Bands {
  int left = 0, right = 0, top = 0, bottom = 0;
};
Bands blackBands(const SourceImage& img) {
  auto black = [&](int x, int y) {
    const uint8_t* p = framePixel(img, x, y);
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };
  Bands b;
  while (b.left < 720 && black(b.left, 240)) ++b.left;
  while (b.right < 720 && black(719 - b.right, 240)) ++b.right;
  while (b.top < 480 && black(360, b.top)) ++b.top;
  while (b.bottom < 480 && black(360, 479 - b.bottom)) ++b.bottom;
  return b;
}

// A picture of another shape is padded to the frame's aspect with black
// bands, centred; an odd border puts the extra source column on the right and
// the extra row on top. The bands are measured in frame pixels; the middle
// of the frame is the picture's white.
TEST(Fit, PaddingKeepsTheAspectWithBlackBands) {
  struct Range {
    int lo, hi;
  };
  struct Case {
    const char* what;
    int w, h, aspect;
    Range left, right, top, bottom;
    char extra;  // 'r': the right band is the wider, 't': the top band
  } cases[] = {
      // padded to 1920 x 1440: 180 black rows above and below, 60 frame rows each side
      {"wide in 4:3", 1920, 1080, 2, {0, 0}, {0, 0}, {59, 62}, {59, 62}, 0},
      {"portrait in 16:9", 900, 1600, 3, {101, 360}, {100, 359}, {0, 0}, {0, 0}, 0},
      // pads to 400 x 300: 3 black columns left, 4 right (7.2 frame columns)
      {"odd columns", 393, 300, 2, {3, 7}, {4, 8}, {0, 0}, {0, 0}, 'r'},
      // pads to 400 x 300: 3 black rows at the bottom, 4 at the top
      {"odd rows", 400, 293, 2, {0, 0}, {0, 0}, {4, 8}, {3, 7}, 't'},
      // 125 black rows each side of 2250, pre-shrunk by 2 in both directions,
      // then resampled: about 26.7 frame rows each side
      {"large, pre-shrunk", 3000, 2000, 2, {0, 0}, {0, 0}, {26, 27}, {26, 27}, 0},
  };
  auto within = [](int v, Range r) { return v >= r.lo && v <= r.hi; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    SourceImage img;
    FitParams s;
    s = withOverscan(s, 0);
    s.aspectCode = c.aspect;
    test::writeFile(dir / "p.bmp", test::bmp24(test::makeRgb(c.w, c.h, 255, 255, 255)));
    ASSERT_EQ(loadPicture(dir / "p.bmp", s, JpegConverter{}, dir / "t.bmp", img), 0);
    const Bands b = blackBands(img);
    EXPECT_TRUE(within(b.left, c.left)) << "left " << b.left;
    EXPECT_TRUE(within(b.right, c.right)) << "right " << b.right;
    EXPECT_TRUE(within(b.top, c.top)) << "top " << b.top;
    EXPECT_TRUE(within(b.bottom, c.bottom)) << "bottom " << b.bottom;
    if (c.extra == 'r') {
      EXPECT_GT(b.right, b.left);
    }
    if (c.extra == 't') {
      EXPECT_GT(b.top, b.bottom);
    }
    EXPECT_EQ(framePixel(img, 360, 240)[0], 255);
    EXPECT_EQ(framePixel(img, 360, 240)[1], 255);
  }
}

TEST(Fit, CubicKernelAndScaleCopiesAtIntegerPositions) {
  EXPECT_DOUBLE_EQ(cubicKernel(0.0), 1.0);
  EXPECT_DOUBLE_EQ(cubicKernel(1.0), 0.0);
  EXPECT_DOUBLE_EQ(cubicKernel(2.0), 0.0);
  EXPECT_DOUBLE_EQ(cubicKernel(0.5), 0.625);
  EXPECT_DOUBLE_EQ(cubicKernel(1.5), -0.125);
  // Doubling the width exactly: even output columns copy source columns.
  const test::Rgb24 pic = test::makeNaturalPicture(20, 10);
  const std::vector<uint8_t> file = test::bmp24(pic);
  std::vector<uint8_t> dst(static_cast<std::size_t>(stride24(40)) * 10);
  scalePicture(file.data() + 54, dst.data(), 20, 10, 40, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(dst[static_cast<std::size_t>(y) * stride24(40) + 6 * x + 1],
                file[54 + static_cast<std::size_t>(y) * stride24(20) + 3 * x + 1]);
    }
  }
}

// Picture contents for comparing the fast fit with the plain one: random
// bytes, the extremes, and patterns whose bicubic overshoots both ways.
enum class Fill { Noise, Black, White, Checker, Extremes, Natural };

// A w x h picture of the given fill in img; the row padding holds junk,
// which neither version may let into the frame.
void fillPicture(SourceImage& img, int w, int h, Fill fill, uint32_t seed) {
  img.width = w;
  img.height = h;
  img.stride = stride24(w);
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state >> 24);
  };
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.picture.get() + static_cast<std::size_t>(y) * img.stride;
    for (int b = 0; b < img.stride; ++b) {
      const int x = b / 3;
      uint8_t v = 0;
      switch (fill) {
        case Fill::Noise: v = next(); break;
        case Fill::Black: v = 0; break;
        case Fill::White: v = 255; break;
        case Fill::Checker: v = ((x + y) & 1) ? 255 : 0; break;
        case Fill::Extremes: v = (next() & 1) ? 255 : 0; break;
        case Fill::Natural: v = static_cast<uint8_t>((x * 7 + y * 3 + (b % 3) * 50 + (next() & 15)) & 255); break;
      }
      row[b] = b < 3 * w ? v : next();
    }
  }
}

TEST(Fit, FastFitGivesTheBytesOfThePlainOne) {
  struct Case {
    int w, h, aspect, overscan;
    Fill fill;
    int frameHeight = 480;
  } cases[] = {
      // Landscape photos (black rows added, both pre-shrinks), odd sizes.
      {3000, 2000, 2, 20, Fill::Noise},       {3000, 2000, 3, 20, Fill::Natural},
      {3199, 2399, 2, 20, Fill::Extremes},    {3649, 2049, 3, 20, Fill::Noise},
      {2881, 1921, 2, 0, Fill::Checker},      {3001, 2001, 2, 50, Fill::White},
      // Portrait (black columns added), square, exactly of the aspect.
      {1200, 2399, 2, 20, Fill::Noise},       {2049, 2049, 3, 7, Fill::Extremes},
      {3000, 2250, 2, 1, Fill::Checker},      {3200 - 1, 1800, 3, 20, Fill::Natural},
      {2048, 1536, 2, 20, Fill::Noise},       {2592, 1944, 2, 20, Fill::Extremes},
      // Only one direction shrinks, or none; up-scaling from small pictures.
      {3199, 500, 2, 20, Fill::Noise},        {500, 2049, 3, 20, Fill::Noise},
      {1920, 1080, 3, 0, Fill::Extremes},     {1920, 1080, 2, 20, Fill::Checker},
      {640, 480, 2, 20, Fill::Noise},         {721, 481, 2, 13, Fill::Extremes},
      {5, 5, 2, 20, Fill::Checker},           {4, 3, 3, 20, Fill::Noise},
      {2, 2, 2, 0, Fill::Extremes},           {1, 1, 2, 50, Fill::White},
      {3199, 1, 2, 20, Fill::Noise},          {1, 2049, 3, 20, Fill::Noise},
      // Out-of-range overscan records fall back to 20 lines in both.
      {1000, 700, 2, -1, Fill::Noise},        {1000, 700, 2, 51, Fill::Checker},
      {3000, 2000, 2, 20, Fill::Black},
      // PAL frames: the rows pre-shrink from 2304 padded rows on.
      {3199, 2399, 2, 20, Fill::Extremes, 576}, {3000, 2000, 2, 20, Fill::Noise, 576},
      {1200, 2399, 2, 20, Fill::Noise, 576},    {3649, 2049, 3, 0, Fill::Checker, 576},
      {640, 480, 2, 20, Fill::Noise, 576},      {1000, 700, 2, 51, Fill::Checker, 576},
      // A frame height of neither system is NTSC's in both.
      {1000, 700, 2, 20, Fill::Noise, 500},
  };
  SourceImage fast, plain;
  uint32_t seed = 1;
  for (const Case& c : cases) {
    int32_t maxW, maxH;
    sizeLimit(c.aspect, maxW, maxH);
    ASSERT_TRUE(c.w < maxW && c.h < maxH) << "a picture the loader takes: " << c.w << "x" << c.h;
    fillPicture(fast, c.w, c.h, c.fill, seed);
    fillPicture(plain, c.w, c.h, c.fill, seed);
    ++seed;
    FitParams s;
    s.aspectCode = c.aspect;
    s.overscanLines = c.overscan;  // out of range as a broken record has it, not through withOverscan
    s.overscanPixels = (3 * c.overscan) / 2;
    s.frameHeight = c.frameHeight;
    fitPicture(fast, s);
    fitPictureReference(plain, s);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " aspect " + std::to_string(c.aspect) +
                             " overscan " + std::to_string(c.overscan) + " fill " + std::to_string(int(c.fill)) +
                             " frame " + std::to_string(c.frameHeight);
    ASSERT_EQ(fast.width, plain.width) << what;
    ASSERT_EQ(fast.height, plain.height) << what;
    ASSERT_EQ(fast.stride, plain.stride) << what;
    const std::size_t bytes = static_cast<std::size_t>(plain.stride) * plain.height;
    EXPECT_EQ(test::firstDifferingByte(fast.picture.get(), plain.picture.get(), bytes), bytes)
        << what << ": first differing byte";
  }
}

// Pre-shrink factors above 2 only occur with pictures beyond the size
// limits; with buffers large enough the two versions still agree.
TEST(Fit, FastFitGivesThePlainBytesForLargerShrinkFactors) {
  const std::size_t big = 4400u * 3300u * 3u;
  SourceImage fast, plain;
  for (SourceImage* img : {&fast, &plain}) {
    img->picture.reset(new uint8_t[big]);
    img->work.reset(new uint8_t[big]);
  }
  struct Case {
    int w, h, aspect;
  } cases[] = {{4400, 3300, 2}, {4401, 2477, 3}, {2500, 3299, 2}};
  for (const Case& c : cases) {
    fillPicture(fast, c.w, c.h, Fill::Noise, 99);
    fillPicture(plain, c.w, c.h, Fill::Noise, 99);
    FitParams s;
    s.aspectCode = c.aspect;
    fitPicture(fast, s);
    fitPictureReference(plain, s);
    EXPECT_EQ(std::memcmp(fast.picture.get(), plain.picture.get(), static_cast<std::size_t>(2160) * 480), 0)
        << c.w << "x" << c.h;
  }
}

// The pre-shrink made from rows as a decoder hands them over (top row first)
// gives the frame the fit gives from the stored picture, byte for byte:
// padding below and above or left and right, odd sizes, the sizes where the
// pre-shrink starts, both aspects and both frame heights. The pictures whose
// columns do not shrink by 2 it does not take.
TEST(Fit, ShrinkFromHandedRowsGivesTheFrameOfTheStoredPicture) {
  struct Case {
    int w, h, aspect, frameHeight;
    bool streamed;  // shrinkPictureRows takes it
  } cases[] = {
      {3000, 2000, 2, 480, true},  {3000, 2000, 3, 480, true},  {3000, 2000, 2, 576, true},
      {3000, 2000, 3, 576, true},  {2880, 1920, 2, 480, true},  {2879, 1920, 2, 480, false},
      {2881, 1921, 2, 480, true},  {3001, 2001, 2, 480, true},  {3199, 2399, 2, 480, true},
      {3199, 2399, 2, 576, true},  {3649, 2049, 3, 480, true},  {3649, 2049, 3, 576, true},
      {2900, 2390, 2, 480, true},  {3000, 2040, 3, 480, true},  {2999, 1687, 3, 480, true},
      {3199, 500, 2, 480, true},   {3199, 1, 2, 480, true},     {2160, 1620, 2, 480, false},
      {1200, 2399, 2, 480, true},  {2000, 2399, 3, 480, true}, {1920, 1080, 3, 480, false},
  };
  SourceImage stored, handed;
  std::vector<uint8_t> row;
  uint32_t seed = 11;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " aspect " +
                             std::to_string(c.aspect) + " frame " + std::to_string(c.frameHeight);
    FitParams s;
    s.aspectCode = c.aspect;
    s.frameHeight = c.frameHeight;
    ASSERT_EQ(shrinkPictureRows(c.w, c.h, s, kFrameWidth, c.frameHeight), c.streamed) << what;
    if (!c.streamed) continue;
    fillPicture(stored, c.w, c.h, seed % 2 ? Fill::Noise : Fill::Extremes, seed);
    ++seed;
    ShrinkFeed feed;
    beginShrinkFeed(feed, handed, c.w, c.h, s, kFrameWidth, c.frameHeight);
    for (int y = 0; y < c.h; ++y) {
      // From a row of its own: the feed may not read the picture buffer.
      const uint8_t* from = stored.picture.get() + static_cast<std::size_t>(c.h - 1 - y) * stored.stride;
      row.assign(from, from + 3 * static_cast<std::size_t>(c.w));
      feedShrinkRow(feed, row.data());
    }
    endShrinkFeed(feed);
    ASSERT_TRUE(handed.shrunk.valid) << what;
    ASSERT_EQ(handed.width, c.w);
    ASSERT_EQ(handed.height, c.h);
    fitPicture(stored, s);
    fitPicture(handed, s);
    EXPECT_FALSE(handed.shrunk.valid) << what << ": the frame replaced the pre-shrunk rows";
    ASSERT_EQ(handed.width, stored.width) << what;
    ASSERT_EQ(handed.height, stored.height) << what;
    const std::size_t bytes = static_cast<std::size_t>(stored.stride) * stored.height;
    EXPECT_EQ(test::firstDifferingByte(handed.picture.get(), stored.picture.get(), bytes), bytes)
        << what << ": first differing byte";
  }
}

TEST(Fit, FastScaleGivesTheBytesOfThePlainOne) {
  struct Case {
    int ws, hs, wd, hd;
  } cases[] = {{1500, 1125, 660, 440}, {20, 10, 40, 10}, {1, 1, 7, 5},   {3, 7, 720, 480},
               {5, 5, 4, 4},           {720, 480, 720, 480}, {6, 2, 3, 9}, {1000, 3, 999, 2}};
  uint32_t seed = 5;
  for (const Case& c : cases) {
    SourceImage src;
    fillPicture(src, c.ws, c.hs, Fill::Extremes, seed++);
    std::vector<uint8_t> fast(static_cast<std::size_t>(stride24(c.wd)) * c.hd, 0xAA), plain = fast;
    scalePicture(src.picture.get(), fast.data(), c.ws, c.hs, c.wd, c.hd);
    scalePictureReference(src.picture.get(), plain.data(), c.ws, c.hs, c.wd, c.hd);
    EXPECT_TRUE(fast == plain) << c.ws << "x" << c.hs << " -> " << c.wd << "x" << c.hd;
  }
}

// The player-safe disc maps the corrected full-range levels into studio
// range: Y 16..235, Cb and Cr 16..240 around 128, rounded to the nearest.
TEST(Colour, StudioRangeAfterTheCorrections) {
  struct Case {
    const char* what;
    int32_t brightness, contrast, saturation;
    int index;
    int32_t luma, chroma;
  } cases[] = {
      {"black", 0, 0, 0, 0, 16, 16},
      {"white", 0, 0, 0, 255, 235, 240},
      {"middle grey, neutral chroma", 0, 0, 0, 128, 126, 128},
      {"a step of the grey ramp", 0, 0, 0, 16, 30, 30},
      {"brightness clips at white first", 32, 0, 0, 240, 235, 226},
      {"low contrast lifts black before the mapping", 0, -32, 0, 0, 43, 16},
      {"saturation clips at full range first", 0, 0, 32, 255, 235, 240},
      {"low saturation pulls chroma toward 128", 0, 0, -32, 0, 16, 44},
  };
  for (const Case& c : cases) {
    const ColourParams s{c.brightness, c.contrast, c.saturation, 1};
    int32_t luma[256], chroma[256];
    buildCorrectionTables(s, luma, chroma);
    EXPECT_EQ(luma[c.index], c.luma) << c.what;
    EXPECT_EQ(chroma[c.index], c.chroma) << c.what;
    for (int i = 0; i < 256; ++i) {
      ASSERT_TRUE(luma[i] >= 16 && luma[i] <= 235) << c.what << " " << i;
      ASSERT_TRUE(chroma[i] >= 16 && chroma[i] <= 240) << c.what << " " << i;
      if (i > 0) {
        ASSERT_GE(luma[i], luma[i - 1]) << c.what << " " << i;
      }
    }
  }
  // Grey stays neutral through the whole conversion.
  SourceImage img;
  img.width = 720;
  img.height = 480;
  img.stride = 2160;
  std::memset(img.picture.get(), 200, 2160u * 480u);
  ColourParams s;
  s.studioRange = 1;
  FrameStore frame;
  convertToYCbCr(img, s, frame);
  EXPECT_EQ(frame.row(0)[0], 188);  // 16 + 219 * 200 / 255 = 187.8
  EXPECT_EQ(frame.row(0)[1], 128);
  EXPECT_EQ(frame.row(479)[2 * 3 * 719 / 2 + 2], 128);
}

// The conversion two rows at a time (without tables at the default
// settings) against the plain one, pixel by pixel through the tables and the
// averaging pass: every sample of the frame, NTSC and PAL, full and studio
// range, each correction at its ends and beyond them (the tables clip), on
// noise, the extremes (pure blue and red, whose colour difference reaches
// index 256), flat pictures and gradients.
TEST(Colour, FastConversionGivesThePlainOnesSamples) {
  const ColourParams settings[] = {
      {0, 0, 0, 0},    {0, 0, 0, 1},     {32, 0, 0, 0},   {-32, 0, 0, 1}, {0, 32, 0, 0},    {0, -32, 0, 1},
      {0, 0, 32, 0},   {0, 0, -32, 1},   {32, 32, 32, 1}, {-32, -32, -32, 0}, {5, -7, 11, 0}, {100, -200, 300, 1},
      {1, 0, 0, 0},    {0, 0, 1, 0},
  };
  const Fill fills[] = {Fill::Noise, Fill::Extremes, Fill::Black, Fill::White, Fill::Checker, Fill::Natural};
  SourceImage img;
  FrameStore fast, plain;
  uint32_t seed = 1;
  for (const int height : {kFrameHeight, kMaxFrameHeight}) {
    for (const Fill fill : fills) {
      fillPicture(img, kFrameWidth, height, fill, seed++);
      for (const ColourParams& s : settings) {
        convertToYCbCr(img, s, fast);
        convertToYCbCrReference(img, s, plain);
        ASSERT_EQ(fast.height, height);
        ASSERT_EQ(plain.height, height);
        for (int r = 0; r < height; ++r) {
          ASSERT_EQ(std::memcmp(fast.row(r), plain.row(r), sizeof(int16_t) * FrameStore::kRowSamples), 0)
              << "height " << height << " fill " << static_cast<int>(fill) << " settings " << s.brightness << " "
              << s.contrast << " " << s.saturation << " " << s.studioRange << " row " << r;
        }
      }
    }
  }
}

// A band of rows, fast and plain: the rows of the whole-frame conversion
// inside the band, taken to whole row pairs inside the frame, and not one
// sample written outside it.
TEST(Colour, BandConversionWritesTheWholeFramesRowsOfTheBandOnly) {
  struct Band {
    int32_t height, first, count, from, to;  // asked; the rows written, [from, to)
  };
  const Band bands[] = {
      {kFrameHeight, 0, 16, 0, 16},          {kFrameHeight, 464, 16, 464, 480},
      {kMaxFrameHeight, 560, 16, 560, 576},  {kMaxFrameHeight, 6, 2, 6, 8},
      {kFrameHeight, 7, 5, 6, 12},           {kFrameHeight, 470, 100, 470, 480},  // odd ends, past the frame
      {kFrameHeight, 480, 16, 480, 480},     {kFrameHeight, -4, 8, 0, 4},         // outside the frame
      {kFrameHeight, 10, 0, 10, 10},         {kFrameHeight, 10, -6, 10, 10},      // nothing asked
  };
  const ColourParams corrected{5, -7, 11, 1};
  SourceImage img;
  FrameStore whole, band;
  const std::vector<int16_t> untouched(FrameStore::kRowSamples, 0x5555);
  uint32_t seed = 7;
  for (const Band& b : bands) {
    fillPicture(img, kFrameWidth, b.height, Fill::Natural, seed++);
    for (const ColourParams& s : {ColourParams{}, corrected}) {
      convertToYCbCr(img, s, whole);
      for (const bool fast : {true, false}) {
        std::memset(band.samples.get(), 0x55, sizeof(int16_t) * FrameStore::kRowSamples * kMaxFrameHeight);
        if (fast) {
          convertRowsToYCbCr(img, s, band, b.first, b.count);
        } else {
          convertRowsToYCbCrReference(img, s, band, b.first, b.count);
        }
        EXPECT_EQ(band.height, b.height);
        for (int32_t r = 0; r < kMaxFrameHeight; ++r) {
          const bool inside = r >= b.from && r < b.to;
          const int16_t* expected = whole.row(r);
          if (!inside) expected = untouched.data();
          ASSERT_EQ(std::memcmp(band.row(r), expected, sizeof(int16_t) * FrameStore::kRowSamples), 0)
              << (fast ? "fast" : "plain") << " band " << b.first << "+" << b.count << " of " << b.height << " row "
              << r << (inside ? " differs from the whole frame's" : " was written");
        }
      }
    }
  }
}

TEST(Colour, TablesAndConversion) {
  int32_t luma[256], chroma[256];
  buildCorrectionTables(ColourParams{}, luma, chroma);
  for (int i = 0; i < 256; ++i) ASSERT_TRUE(luma[i] == i && chroma[i] == i);
  // Each correction at its ends: the luma or chroma entry it moves.
  struct Case {
    ColourParams params;
    bool chromaTable;
    int index, value;
  };
  const Case cases[] = {
      {{0, -32, 0}, false, 0, 32},     // contrast halved toward 128
      {{0, 32, 0}, false, 0, 0},
      {{32, 0, 0}, false, 240, 255},   // brightness, clipped
      {{0, 0, -32}, true, 0, 32},      // a quarter of the way toward 128
      {{0, 0, -32}, true, 255, 224},
      {{0, 0, 32}, true, 0, 0},
      {{0, 0, 32}, true, 200, 218},
  };
  for (const Case& c : cases) {
    buildCorrectionTables(c.params, luma, chroma);
    EXPECT_EQ((c.chromaTable ? chroma : luma)[c.index], c.value)
        << c.params.brightness << " " << c.params.contrast << " " << c.params.saturation << " at " << c.index;
  }

  // Grey levels, white, black, pure blue and red (index 256), a red pixel in a grey group.
  SourceImage img;
  img.width = 720;
  img.height = 480;
  img.stride = 2160;
  std::memset(img.picture.get(), 128, 2160 * 480);
  auto set = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = img.picture.get() + static_cast<std::size_t>(479 - y) * 2160 + 3 * x;
    p[0] = b; p[1] = g; p[2] = r;
  };
  for (int v = 0; v < 256; ++v) {
    set(2 * v % 720, 2 * (v / 360) * 2, static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v));
  }
  set(0, 100, 255, 0, 0);  set(1, 100, 255, 0, 0);  set(0, 101, 255, 0, 0);  set(1, 101, 255, 0, 0);
  set(2, 100, 0, 0, 255);  set(3, 100, 0, 0, 255);  set(2, 101, 0, 0, 255);  set(3, 101, 0, 0, 255);
  set(4, 100, 0, 0, 255);  // one red pixel among three grey ones
  FrameStore frame;
  convertToYCbCr(img, ColourParams{}, frame);
  for (int v = 0; v < 256; ++v) {
    const int16_t* p = frame.row(2 * (v / 360) * 2) + 3 * (2 * v % 720);
    ASSERT_EQ(p[0], v);
    ASSERT_EQ(p[1], 128);
    ASSERT_EQ(p[2], 128);
  }
  EXPECT_EQ(frame.row(100)[1], 255);        // pure blue: Cb index 256 takes the last entry
  EXPECT_EQ(frame.row(100)[3 * 2 + 2], 255);  // pure red: Cr index 256
  const int16_t* group[4] = {frame.row(100) + 12, frame.row(100) + 15, frame.row(101) + 12, frame.row(101) + 15};
  for (const int16_t* p : group) {
    EXPECT_EQ(p[1], group[0][1]);
    EXPECT_EQ(p[2], group[0][2]);
  }
  EXPECT_EQ(group[0][2], (255 + 128 * 3) / 4);  // a quarter of red's colour difference
  EXPECT_EQ(group[1][0], 128);                  // luminance untouched
}

// The converter library, loaded as the conversion loads it.
class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.open("libsmx_ext.so"));
    JpegConverter all;
    ASSERT_TRUE(loadConverterEntryPoints(lib, all));
    conv.jpegToBmp = all.jpegToBmp;
    conv.jpegToBmpWithin = all.jpegToBmpWithin;
    ASSERT_TRUE(conv.jpegToBmp && conv.jpegToBmpWithin);
  }
  platform::SharedLibrary lib;
  JpegConverter conv;
  test::TempDir dir;
};

// An asymmetric picture: red top-left quarter, blue elsewhere, a green
// column near the right edge, so any flip or turn shows.
test::Rgb24 letterF(int w, int h) {
  test::Rgb24 p = test::makeRgb(w, h, 200, 30, 30);
  for (int y = 0; y < h / 2; ++y) {
    for (int x = 0; x < w / 2; ++x) {
      uint8_t* q = p.at(x, y);
      q[0] = 20; q[1] = 20; q[2] = 230;
    }
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* q = p.at(w - 8, y);
    q[0] = 0; q[1] = 255; q[2] = 0;
  }
  return p;
}

TEST_F(Converter, OrientationTurnsThePictureUpright) {
  const test::Rgb24 pic = letterF(64, 48);
  test::writeJpeg(dir / "o1.jpg", pic, 95, 1);
  SourceImage base;
  ASSERT_EQ(conv.jpegToBmp((dir / "o1.jpg").c_str(), (dir / "o1.bmp").c_str()), 0);
  ASSERT_EQ(readBmp(dir / "o1.bmp", 2, base), 0);
  auto basePixel = [&](int x, int y) { return base.picture.get() + static_cast<std::size_t>(47 - y) * base.stride + 3 * x; };
  for (int orientation : {3, 6, 8}) {
    const std::string jpg = dir / ("o" + std::to_string(orientation) + ".jpg");
    test::writeJpeg(jpg, pic, 95, orientation);
    ASSERT_EQ(conv.jpegToBmp(jpg.c_str(), (dir / "o.bmp").c_str()), 0);
    SourceImage out;
    ASSERT_EQ(readBmp(dir / "o.bmp", 2, out), 0);
    const int uw = orientation == 3 ? 64 : 48, uh = orientation == 3 ? 48 : 64;
    ASSERT_EQ(out.width, uw);
    ASSERT_EQ(out.height, uh);
    int wrong = 0;
    for (int y = 0; y < uh; ++y) {
      for (int x = 0; x < uw; ++x) {
        // Where the upright pixel (x, y) lies in the stored picture.
        int sx = x, sy = y;
        if (orientation == 3) { sx = 63 - x; sy = 47 - y; }
        if (orientation == 6) { sx = y; sy = 47 - x; }
        if (orientation == 8) { sx = 63 - y; sy = x; }
        const uint8_t* p = out.picture.get() + static_cast<std::size_t>(uh - 1 - y) * out.stride + 3 * x;
        if (std::memcmp(p, basePixel(sx, sy), 3) != 0) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "orientation " << orientation;
  }
}

TEST_F(Converter, LargePhotosAreDecodedSmallerAndSmallOnesExactly) {
  const test::Rgb24 small = test::makeNaturalPicture(1920, 1080);
  test::writeJpeg(dir / "hd.jpg", small);
  ASSERT_EQ(conv.jpegToBmp((dir / "hd.jpg").c_str(), (dir / "full.bmp").c_str()), 0);
  ASSERT_EQ(conv.jpegToBmpWithin((dir / "hd.jpg").c_str(), (dir / "within.bmp").c_str(), 3200, 2400), 0);
  EXPECT_EQ(test::readFile(dir / "full.bmp"), test::readFile(dir / "within.bmp"));

  test::writeJpeg(dir / "big.jpg", test::makeNaturalPicture(6000, 4000), 85);
  SourceImage img;
  for (int aspect : {2, 3}) {
    FitParams s;
    s.aspectCode = aspect;
    EXPECT_EQ(loadPicture(dir / "big.jpg", s, conv, dir / "TMP_0001.bmp", img), 0) << aspect;
    SourceImage raw;
    ASSERT_EQ(readBmp(dir / "TMP_0001.bmp", aspect, raw), 0);
    EXPECT_EQ(raw.width, 3000);
    EXPECT_EQ(raw.height, 2000);
  }
  // Without the sized entry point the full-size picture is too large.
  FitParams s;
  JpegConverter plain{conv.jpegToBmp, nullptr};
  EXPECT_EQ(loadPicture(dir / "big.jpg", s, plain, dir / "TMP_0001.bmp", img), 8);
}

TEST_F(Converter, DamagedAndOtherInputs) {
  const test::Rgb24 pic = test::makeNaturalPicture(160, 120);
  test::writeJpeg(dir / "good.jpg", pic);
  std::vector<uint8_t> bytes = test::readFile(dir / "good.jpg");
  bytes.resize(bytes.size() / 2);
  test::writeFile(dir / "cut.jpg", bytes);
  test::writeFile(dir / "text.jpg", std::string("this is not a picture"));
  test::writeFile(dir / "empty.jpg", std::string());
  test::writeFile(dir / "bmp.jpg", test::bmp24(pic));
  FitParams s;
  SourceImage img;
  for (const char* name : {"cut.jpg", "text.jpg", "empty.jpg", "bmp.jpg"}) {
    EXPECT_EQ(loadPicture(dir / name, s, conv, dir / "TMP_0001.bmp", img), 2) << name;
  }
  // A JPEG named .jpeg is read as a BMP.
  test::writeJpeg(dir / "photo.jpeg", pic);
  EXPECT_EQ(loadPicture(dir / "photo.jpeg", s, conv, dir / "TMP_0001.bmp", img), 6);
  // Progressive and greyscale files convert; the names' case does not matter.
  test::writeJpeg(dir / "prog.Jpg", pic, 90, 0, true);
  test::writeJpeg(dir / "grey.JPG", pic, 90, 0, false, true);
  EXPECT_EQ(loadPicture(dir / "prog.Jpg", s, conv, dir / "TMP_0001.bmp", img), 0);
  EXPECT_EQ(loadPicture(dir / "grey.JPG", s, conv, dir / "TMP_0001.bmp", img), 0);
  const uint8_t* p = framePixel(img, 360, 240);
  EXPECT_TRUE(p[0] == p[1] && p[1] == p[2]);
  // A converter that reports success without writing: the temporary file cannot be opened.
  JpegConverter liar{[](const char*, const char*) { return 0; }, nullptr};
  EXPECT_EQ(loadPicture(dir / "good.jpg", s, liar, dir / "nothing.bmp", img), 3);
}

// The player-safe fit puts pixel centres on pixel centres: ramps steep
// enough that a quarter pixel's shift moves them a level keep their exact
// values in the middle of the frame, across and down, with and without the
// pre-shrink, NTSC and PAL; a sharp edge does not ring beyond its two
// levels.
TEST(CentredFit, RampsKeepTheirCentresAndEdgesDoNotRing) {
  struct Case {
    int w, h, frameHeight;
  };
  const Case cases[] = {{1440, 1080, 480}, {2880, 2160, 480}, {1440, 1080, 576}, {960, 720, 480}};
  SourceImage img;
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " frame " + std::to_string(c.frameHeight);
    // Red rises 8 levels an output column around column 360, green 8 an
    // output row around the middle row (the top counts from 0): the value
    // at a source pixel's centre. A quarter pixel is two levels; the
    // pre-shrink's rounding up may add half of one.
    const double across = 720.0 / c.w, down = static_cast<double>(c.frameHeight) / c.h;
    auto ramp = [](double at, double middle) { return std::clamp(128.0 + 8.0 * (at - middle), 0.0, 255.0); };
    img.width = c.w;
    img.height = c.h;
    img.stride = stride24(c.w);
    for (int y = 0; y < c.h; ++y) {
      uint8_t* row = img.picture.get() + static_cast<std::size_t>(c.h - 1 - y) * img.stride;
      for (int x = 0; x < c.w; ++x) {
        row[3 * x] = 60;
        row[3 * x + 1] = static_cast<uint8_t>(std::lround(ramp((y + 0.5) * down, c.frameHeight / 2.0)));
        row[3 * x + 2] = static_cast<uint8_t>(std::lround(ramp((x + 0.5) * across, 360.0)));
      }
    }
    FitParams fit;
    fit.overscanLines = fit.overscanPixels = 0;
    fit.frameHeight = c.frameHeight;
    fit.centredLanczos = 1;
    fitPicture(img, fit);
    ASSERT_EQ(img.height, c.frameHeight) << what;
    auto at = [&](int x, int yTop, int ch) {
      return img.picture.get()[static_cast<std::size_t>(c.frameHeight - 1 - yTop) * img.stride + 3 * x + ch];
    };
    for (int i = 350; i <= 370; ++i) {
      EXPECT_NEAR(at(i, c.frameHeight / 2, 2), ramp(i + 0.5, 360.0), 1.0) << what << " column " << i;
      const int j = c.frameHeight / 2 - 10 + (i - 350);
      EXPECT_NEAR(at(360, j, 1), ramp(j + 0.5, c.frameHeight / 2.0), 1.0) << what << " row " << j;
    }
  }
  // A step from 40 to 200 between two columns of a 1500 x 1125 picture: no
  // output pixel leaves the two levels.
  img.width = 1500;
  img.height = 1125;
  img.stride = stride24(1500);
  for (int y = 0; y < 1125; ++y) {
    uint8_t* row = img.picture.get() + static_cast<std::size_t>(y) * img.stride;
    for (int b = 0; b < 3 * 1500; ++b) row[b] = b / 3 < 751 ? 40 : 200;
  }
  FitParams fit;
  fit.centredLanczos = 1;
  fitPicture(img, fit);
  int lowest = 255, highest = 0, between = 0;
  for (int y = 20; y < 460; ++y) {
    for (int x = 30; x < 690; ++x) {
      const int v = img.picture.get()[static_cast<std::size_t>(y) * img.stride + 3 * x];
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
      between += v > 40 && v < 200;
    }
  }
  EXPECT_EQ(lowest, 40);
  EXPECT_EQ(highest, 200);
  EXPECT_GT(between, 0) << "the edge is resampled, not cut";
}

// The player-safe chroma sits where MPEG-2 4:2:0 puts it, on the left luma
// column of its pair: a one-pixel blue line on an even column centres its
// chroma on that column's sample; on an odd one it splits evenly between
// the samples either side. The 2 x 2 average of the default disc puts both
// lines into one sample. Luma stays the same either way.
TEST(CentredFit, ChromaSitsOnTheLeftColumnOfItsPair) {
  struct Case {
    int line;      // the blue line's column
    int siting;    // ColourParams::mpeg2ChromaSiting
    int strongest;  // the chroma sample (column pair) most blue
    bool split;    // the samples either side of the line equally blue
  };
  const Case cases[] = {{200, 1, 100, false}, {201, 1, 100, true}, {200, 0, 100, false}, {201, 0, 100, false}};
  for (const Case& c : cases) {
    SourceImage img;
    img.width = kFrameWidth;
    img.height = kFrameHeight;
    img.stride = stride24(kFrameWidth);
    for (int y = 0; y < kFrameHeight; ++y) {
      uint8_t* row = img.picture.get() + static_cast<std::size_t>(y) * img.stride;
      for (int x = 0; x < kFrameWidth; ++x) {
        row[3 * x] = x == c.line ? 255 : 100;
        row[3 * x + 1] = row[3 * x + 2] = 100;
      }
    }
    ColourParams colour;
    colour.mpeg2ChromaSiting = c.siting;
    FrameStore frame, boxed;
    convertToYCbCr(img, colour, frame);
    convertToYCbCr(img, ColourParams{}, boxed);
    const int16_t* row = frame.row(240);
    auto cb = [&](int pair) { return row[3 * (2 * pair) + 1]; };
    const std::string what = "line " + std::to_string(c.line) + " siting " + std::to_string(c.siting);
    int best = 0;
    for (int k = 1; k < kFrameWidth / 2; ++k) best = cb(k) > cb(best) ? k : best;
    if (c.split) {
      EXPECT_EQ(cb(100), cb(101)) << what;
      EXPECT_GT(cb(100), cb(99) + 5) << what;
    } else {
      EXPECT_EQ(best, c.strongest) << what;
      EXPECT_GT(cb(c.strongest), cb(c.strongest + 1) + 5) << what;
      EXPECT_GT(cb(c.strongest), cb(c.strongest - 1) + 5) << what;
    }
    for (int x = 0; x < kFrameWidth; ++x) EXPECT_EQ(frame.row(240)[3 * x], boxed.row(240)[3 * x]) << what << " luma";
  }
}

}  // namespace
}  // namespace smx
