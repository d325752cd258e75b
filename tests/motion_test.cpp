// Transitions between pictures and pan and zoom over them, judged by
// FFmpeg's decoder on the discs the command line makes: every frame decodes,
// the frame half way through a transition is what the transition should
// show, every chapter still begins on its own clean picture, the disc's
// titles, chapters and lengths are those of the same disc without them, and
// a pan and zoom moves smoothly over the whole picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dvd/mux.h"
#include "job/disc_output.h"
#include "image/motion.h"
#include "image/planar_frame.h"
#include "image/transition.h"
#include "job/job_settings.h"
#include "job/moving_stretch.h"
#include "mpeg2/coded_group.h"
#include "tests/pstd_check.h"
#include "tests/test_support.h"

namespace smx {
namespace {

constexpr int kPictures = 3;

// Picture k: the natural test picture, mirrored for odd k and its colour
// channels rotated by k, so that neighbours differ everywhere.
test::Rgb24 distinctPicture(int k, int height, int width = 720) {
  test::Rgb24 base = test::makeNaturalPicture(width, height, static_cast<unsigned>(k + 1));
  test::Rgb24 p = base;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* s = base.at(k % 2 ? width - 1 - x : x, y);
      uint8_t* d = p.at(x, y);
      for (int c = 0; c < 3; ++c) d[c] = s[(c + k) % 3];
    }
  }
  return p;
}

struct Disc {
  test::TempDir dir;
  bool made = false;
  std::string output;
  test::DecodedVideo video;
};

// A disc of the kPictures pictures at 2 s each, made by the command line
// with the options, its title decoded.
std::unique_ptr<Disc> makeDisc(bool pal, const std::string& options) {
  auto d = std::make_unique<Disc>();
  test::makeFolders(d->dir / "in");
  for (int k = 0; k < kPictures; ++k) {
    test::writeFile(d->dir / ("in/" + std::to_string(k) + ".bmp"), test::bmp24(distinctPicture(k, pal ? 576 : 480)));
  }
  d->output = d->dir / "out";
  std::string out;
  d->made = test::runCli("--quiet --yes --seconds 2 " + std::string(pal ? "--tv pal " : "") + options + " " +
                             test::shellQuote(d->dir / "in") + " " + test::shellQuote(d->output),
                         &out) == 0;
  if (d->made) d->video = test::decodeMpeg2(test::readFile(d->output + "/VTS_01_1.VOB"), true);
  return d;
}

// The disc without transitions, once per set of options.
const Disc& referenceDisc(bool pal, const std::string& options) {
  static std::map<std::string, std::unique_ptr<Disc>> discs;
  std::unique_ptr<Disc>& d = discs[std::to_string(pal) + options];
  if (!d) d = makeDisc(pal, options);
  return *d;
}

std::vector<uint8_t> meanOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<uint8_t> m(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) m[i] = static_cast<uint8_t>((a[i] + b[i] + 1) / 2);
  return m;
}

// The columns [from, to) of a Y plane 720 wide.
std::vector<uint8_t> columns(const std::vector<uint8_t>& y, int from, int to) {
  std::vector<uint8_t> out;
  for (std::size_t r = 0; r < y.size() / 720; ++r) {
    out.insert(out.end(), y.begin() + static_cast<std::ptrdiff_t>(r * 720 + from),
               y.begin() + static_cast<std::ptrdiff_t>(r * 720 + to));
  }
  return out;
}

double meanLuma(const std::vector<uint8_t>& y) {
  double sum = 0;
  for (uint8_t v : y) sum += v;
  return sum / static_cast<double>(y.size());
}

// The most video payload the packs of a VOB file carry within any 0.5 s of
// their SCRs, as a rate in bit/s.
double peakVideoRate(const std::vector<uint8_t>& vob) {
  std::vector<std::pair<int64_t, int64_t>> packs;  // SCR base, video bytes
  for (std::size_t at = 0; at + kSectorSize <= vob.size(); at += kSectorSize) {
    const uint8_t* p = vob.data() + at;
    if (p[17] != 0xE0) continue;
    const int64_t length = (p[18] << 8) | p[19];
    packs.emplace_back(readScrBase(p), length - 3 - p[22]);
  }
  int64_t best = 0, sum = 0;
  std::size_t first = 0;
  for (std::size_t i = 0; i < packs.size(); ++i) {
    sum += packs[i].second;
    while (packs[i].first - packs[first].first >= 45000) sum -= packs[first++].second;
    best = std::max(best, sum);
  }
  return static_cast<double>(best) * 8 / 0.5;
}

std::string lsdvd(const std::string& folder) {
  std::string text;
  if (test::runShell("lsdvd -c " + test::shellQuote(folder) + " 2>/dev/null", &text) != 0) return "";
  return std::regex_replace(text, std::regex("Disc Title: .*\n"), "");
}

struct TransitionCase {
  const char* kind;
  bool pal;
  const char* aspect;
  bool playerSafe;
};

constexpr TransitionCase kCases[] = {
    {"crossfade", false, "4:3", false}, {"crossfade", true, "16:9", true}, {"crossfade", false, "16:9", true},
    {"black", false, "16:9", true},     {"black", true, "4:3", false},     {"black", true, "16:9", true},
    {"wipe", false, "4:3", true},       {"wipe", true, "16:9", false},
};

TEST(Transitions, EveryKindTvSystemAndAspectAsTheDecoderSeesIt) {
  const bool lsdvdThere = test::haveTool("lsdvd");
  for (const TransitionCase& c : kCases) {
    const std::string options =
        std::string("--aspect ") + c.aspect + (c.playerSafe ? " --player-safe" : "");
    const std::string what = std::string(c.kind) + (c.pal ? " PAL " : " NTSC ") + options;
    const Disc& plain = referenceDisc(c.pal, options);
    ASSERT_TRUE(plain.made) << what;
    const std::unique_ptr<Disc> disc = makeDisc(c.pal, options + " --transition " + c.kind);
    ASSERT_TRUE(disc->made) << what;

    // Every frame of the show decodes, no more and no fewer.
    const int perPicture = c.pal ? 50 : 60;
    const test::DecodedVideo& v = disc->video;
    EXPECT_EQ(v.errors, 0) << what;
    ASSERT_EQ(v.frames, kPictures * perPicture) << what;
    ASSERT_EQ(plain.video.frames, kPictures * perPicture) << what;

    // Each chapter begins on its own clean picture.
    for (int k = 0; k < kPictures; ++k) {
      const std::size_t f = static_cast<std::size_t>(k * perPicture);
      EXPECT_GE(test::psnr(v.luma[f], plain.video.luma[f]), 35.0) << what << ": chapter " << k + 1;
    }

    // The transition takes the last second of picture 0; its middle frame.
    const int frames = c.pal ? 25 : 30;
    const std::size_t middle = static_cast<std::size_t>(perPicture - frames + frames / 2);
    const std::vector<uint8_t>& outgoing = plain.video.luma[0];
    const std::vector<uint8_t>& next = plain.video.luma[static_cast<std::size_t>(perPicture)];
    ASSERT_LT(test::psnr(outgoing, next), 20.0) << what << ": the pictures must differ for the checks to mean anything";
    const std::vector<uint8_t>& half = v.luma[middle];
    if (std::string(c.kind) == "crossfade") {
      EXPECT_GE(test::psnr(half, meanOf(outgoing, next)), 30.0) << what;
    } else if (std::string(c.kind) == "black") {
      EXPECT_LE(meanLuma(half), c.playerSafe ? 20.0 : 5.0) << what;
    } else {
      // Left of the soft edge the next picture, right of it the outgoing one.
      const int edge = 360, margin = kWipeEdgePixels;
      EXPECT_GE(test::psnr(columns(half, 0, edge - margin), columns(next, 0, edge - margin)), 30.0) << what;
      EXPECT_GE(test::psnr(columns(half, edge + margin, 720), columns(outgoing, edge + margin, 720)), 30.0) << what;
    }
    // No transition after the title's last picture: it stays clean to the end.
    EXPECT_GE(test::psnr(v.luma.back(), plain.video.luma.back()), 35.0) << what;

    if (lsdvdThere) {
      EXPECT_EQ(lsdvd(disc->output), lsdvd(plain.output)) << what;
    }
    if (c.playerSafe) {
      const test::PstdReport buffer = test::checkPstd({disc->output + "/VTS_01_1.VOB"});
      EXPECT_TRUE(buffer.ok()) << what << "\n" << buffer.summary();
      EXPECT_LE(peakVideoRate(test::readFile(disc->output + "/VTS_01_1.VOB")), 9.8e6) << what;
    }
  }
}

// A crossfade's frames are handed from one picture's worker to the next's
// as soon as they are converted: the disc is the same byte for byte with
// one worker and with several.
TEST(Transitions, TheDiscIsTheSameWhateverTheWorkers) {
  std::vector<uint8_t> first;
  for (const char* workers : {"1", "4"}) {
    const std::unique_ptr<Disc> d = makeDisc(false, std::string("--transition black --workers ") + workers);
    ASSERT_TRUE(d->made) << workers;
    const std::vector<uint8_t> vob = test::readFile(d->output + "/VTS_01_1.VOB");
    if (first.empty()) {
      first = vob;
    } else {
      EXPECT_TRUE(vob == first) << "the disc depends on the number of workers";
    }
  }
}

// Two titles, endless: libdvdnav plays every title to its end, and the
// transitions stay within each title (none across the loop).
TEST(Transitions, TitlesPlayToTheirEndWithEndlessPlayback) {
  test::TempDir dir;
  for (const char* sub : {"in/a", "in/b"}) {
    test::makeFolders(dir / sub);
    for (int k = 0; k < 2; ++k) {
      test::writeFile(dir / (std::string(sub) + "/" + std::to_string(k) + ".bmp"), test::bmp24(distinctPicture(k, 480)));
    }
  }
  std::string out;
  ASSERT_EQ(test::runCli("--quiet --yes --seconds 1.5 --transition black --transition-seconds 1 --endless "
                         "--subfolders --title-per-subfolder --player-safe " +
                             test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out"),
                         &out),
            0)
      << out;
  for (const char* vob : {"/VTS_01_1.VOB", "/VTS_02_1.VOB"}) {
    const test::DecodedVideo v = test::decodeMpeg2(test::readFile(dir / "out" + vob), true);
    EXPECT_EQ(v.errors, 0) << vob;
    EXPECT_EQ(v.frames, 2 * 45) << vob;
    // The title's first frame is its clean first picture, not black.
    ASSERT_FALSE(v.luma.empty());
    EXPECT_GT(meanLuma(v.luma.front()), 60.0) << vob;
  }
  const std::vector<int> played = test::playTitles(dir / "out", 3);
  EXPECT_EQ(played, (std::vector<int>{1, 2, 1})) << "endless play goes on from title 2 to title 1";
}

TEST(Transitions, TheCommandLineRefusesADisplayTimeTooShortAndNamesBothTimes) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  test::writeFile(dir / "in/0.bmp", test::bmp24(distinctPicture(0, 480)));
  const struct {
    const char* options;
    const char* lang;
    const char* message;
  } cases[] = {
      {"--seconds 1 --transition crossfade", "C", "表示時間（1秒）がトランジションの時間（1秒）＋0.5秒より短いです."},
      {"--seconds 2 --transition wipe --transition-seconds 2", "en_US.UTF-8",
       "The display time (2 s) is shorter than the transition's 2 s + 0.5 s."},
      {"--transition fade", "en_US.UTF-8", "invalid --transition 'fade' (none, crossfade, black or wipe)"},
      {"--transition-seconds 3.5", "en_US.UTF-8", "invalid --transition-seconds '3.5'"},
      {"--transition-seconds 0.7", "C", "--transition-secondsの値 '0.7' は使えません"},
      {"--motion zoom", "en_US.UTF-8", "invalid --motion 'zoom' (none or pan-zoom)"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(test::runCli(std::string("--quiet --yes ") + c.options + " " + test::shellQuote(dir / "in") + " " +
                               test::shellQuote(dir / "out"),
                           &out, c.lang),
              2)
        << c.options;
    EXPECT_NE(out.find(c.message), std::string::npos) << c.options << "\n" << out;
  }
  // The longest transition with the least display time it allows.
  std::string out;
  EXPECT_EQ(test::runCli("--quiet --yes --seconds 3.5 --transition wipe --transition-seconds 3 " +
                             test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out"),
                         &out),
            0)
      << out;
}

// A stretch of noise pictures, the hardest the encoder gets, coded the way
// a transition is: the groups have the still stream's shape and header
// values, the VBV buffer libavcodec is given never underflows, and no 0.5 s
// carries more than the DVD's 9.8 Mbit/s.
// Checks a moving stretch's groups as the disc takes them: each group of
// its VOBU's pictures with the still stream's header values, the VBV buffer
// (starting as the encoder is told, filled at the peak rate) never
// underflowing, any half second of pictures within the DVD's 9.8 Mbit/s, and
// each group within the bound the disc's size estimate counts a moving VOBU
// at. Returns the groups' bytes, one stream.
std::vector<uint8_t> checkedStretch(const StretchShape& shape, std::vector<GopRecord>& groups) {
  const TvSystem& tv = *shape.tv;
  const bool pal = tv.framesPerSecond == 25;
  double vbv = static_cast<double>(kStretchVbvStartBits);
  const double perFrame = static_cast<double>(kStretchPeakRate) / (pal ? 25.0 : 30000.0 / 1001.0);
  std::vector<uint8_t> stream;
  std::vector<double> pictureBits;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    GopRecord& r = groups[g];
    EXPECT_EQ(r.pictures, vobuFrames(tv, shape.firstVobu + static_cast<int64_t>(g))) << "group " << g;
    SequenceValues values{tv.frameHeight, shape.aspectCode, tv.frameRateCode, shape.progressiveFrame};
    int32_t starts[kGopPictures];
    EXPECT_EQ(adoptCodedGroup(r.bytes.data(), r.bytes.size(), values, r.pictures, starts), GroupCheck::kOk);
    // Every picture's coding extension: progressive_frame and chroma_420_type
    // (equal in 4:2:0) as the still stream has them.
    int extensions = 0;
    for (std::size_t i = 0; i + 8 < r.bytes.size(); ++i) {
      const uint8_t* b = r.bytes.data() + i;
      if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xB5 || (b[4] >> 4) != 8) continue;
      ++extensions;
      EXPECT_EQ((b[8] >> 7) & 1, shape.progressiveFrame ? 1 : 0) << "group " << g << ": progressive_frame";
      EXPECT_EQ(b[7] & 1, shape.progressiveFrame ? 1 : 0) << "group " << g << ": chroma_420_type";
    }
    EXPECT_EQ(extensions, r.pictures) << "group " << g;
    for (int i = 0; i < r.pictures; ++i) {
      const int32_t end = i + 1 < r.pictures ? r.pictureStart[i + 1] : static_cast<int32_t>(r.bytes.size());
      const double bits = 8.0 * (end - (i == 0 ? 0 : r.pictureStart[i]));
      EXPECT_LE(bits, vbv) << "group " << g << " picture " << i << ": the VBV buffer underflows";
      vbv = std::min(vbv - bits + perFrame, static_cast<double>(kStretchVbvBits));
    }
    for (int i = 0; i < r.pictures; ++i) {
      const int32_t end = i + 1 < r.pictures ? r.pictureStart[i + 1] : static_cast<int32_t>(r.bytes.size());
      pictureBits.push_back(8.0 * (end - (i == 0 ? 0 : r.pictureStart[i])));
    }
    // Within the bound the disc's size estimate counts a moving VOBU at.
    EXPECT_LE((2 + (static_cast<int64_t>(r.bytes.size()) + 2024) / 2025) * kSectorSize, upperMovingVobuBytes(tv))
        << "group " << g;
    stream.insert(stream.end(), r.bytes.begin(), r.bytes.end());
  }
  // Any half second of pictures (in coding order) within the DVD's 9.8 Mbit/s.
  const std::size_t half = pal ? 13 : 15;
  for (std::size_t i = 0; i + half <= pictureBits.size(); ++i) {
    double bits = 0;
    for (std::size_t j = i; j < i + half; ++j) bits += pictureBits[j];
    EXPECT_LE(bits, 9.8e6 * 0.5) << "pictures " << i << " .. " << i + half - 1;
  }
  return stream;
}

TEST(MovingStretch, NoiseStaysWithinTheBufferAndTheRate) {
  for (const bool pal : {false, true}) {
    const TvSystem& tv = pal ? kPalSystem : kNtscSystem;
    FrameStore noiseA = test::frameOf(test::makeNoisePicture(720, 480, 3));
    FrameStore noiseB = test::frameOf(test::makeNoisePicture(720, 480, 4));
    if (pal) {
      // The PAL frame's extra rows: more of the same noise.
      noiseA.height = noiseB.height = 576;
      for (int r = 480; r < 576; ++r) {
        std::copy_n(noiseA.row(r - 96), FrameStore::kRowSamples, noiseA.row(r));
        std::copy_n(noiseB.row(r - 96), FrameStore::kRowSamples, noiseB.row(r));
      }
    }
    PlanarFrame a, b;
    planarFrameOf(noiseA, a);
    planarFrameOf(noiseB, b);
    StretchShape shape;
    shape.tv = &tv;
    shape.aspectCode = 3;
    shape.firstVobu = 3;  // PAL: 12, 13, 12, 13 frames
    shape.vobus = 4;
    shape.progressiveFrame = pal;  // a still stream of progressive frames, and one of interlaced ones
    const int32_t frames = stretchFrames(shape);
    std::vector<GopRecord> groups;
    ASSERT_EQ(codeMovingStretch(
                  shape,
                  [&](int32_t i, const VideoPlanes& out) {
                    makeTransitionFrame(a, b, kTransitionCrossfade, i, frames, 0, out);
                  },
                  groups),
              StretchResult::kDone);
    ASSERT_EQ(groups.size(), 4u);
    const std::vector<uint8_t> stream = checkedStretch(shape, groups);
    const test::DecodedVideo v = test::decodeMpeg2(stream, false);
    EXPECT_EQ(v.errors, 0);
    EXPECT_EQ(v.frames, frames);
  }
}

// Mean squared difference of two Y planes.
double mse(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return sum / static_cast<double>(a.size());
}

// Mean luma of row y of a 720-wide Y plane over columns [from, to).
double rowLuma(const std::vector<uint8_t>& y, int row, int from, int to) {
  double sum = 0;
  for (int x = from; x < to; ++x) sum += y[static_cast<std::size_t>(row) * 720 + x];
  return sum / (to - from);
}

// A pan and zoom coded as a moving stretch of four groups, decoded by FFmpeg:
// the first group's I picture, which the encoder codes before it has seen
// any picture of the stretch, is as close to the frame it was made from as
// the later groups' I pictures are to theirs (within half a decibel of
// their mean; the encoder's rate control alone starts some 3 dB below it
// on this grainy picture), with the stretch within the VBV buffer and the
// rate.
TEST(MovingStretch, ItsFirstPictureIsCodedAsFinelyAsTheGroupsAfterIt) {
  for (const bool pal : {false, true}) {
    const TvSystem& tv = pal ? kPalSystem : kNtscSystem;
    // A photo with grain: the natural picture, a fifth of it noise.
    test::Rgb24 photo = test::makeNaturalPicture(1600, 1200, 4);
    const test::Rgb24 grain = test::makeNoisePicture(1600, 1200, 5);
    for (std::size_t i = 0; i < photo.bgr.size(); ++i) {
      photo.bgr[i] = static_cast<uint8_t>((4 * photo.bgr[i] + grain.bgr[i] + 2) / 5);
    }
    SourceImage img;
    img.width = photo.width;
    img.height = photo.height;
    img.stride = stride24(photo.width);
    for (int y = 0; y < photo.height; ++y) {
      std::copy_n(photo.at(0, y), 3 * static_cast<std::size_t>(photo.width),
                  img.picture.get() + static_cast<std::size_t>(photo.height - 1 - y) * img.stride);
    }
    FitParams fit;
    fit.frameHeight = tv.frameHeight;
    fit.aspectCode = 2;
    const MotionFrame frame = discMotionFrame(fit);
    MotionPicture m;
    makeMotionPicture(img, frame, MotionColour{}, 0, m);
    MotionScratch scratch;
    StretchShape shape;
    shape.tv = &tv;
    shape.aspectCode = 2;
    shape.vobus = 4;
    const int32_t frames = stretchFrames(shape);
    std::vector<std::vector<uint8_t>> made;
    std::vector<GopRecord> groups;
    ASSERT_EQ(codeMovingStretch(
                  shape,
                  [&](int32_t i, const VideoPlanes& out) {
                    sampleMotionFrame(m, motionView(m, i, frames), frame, scratch, out);
                    std::vector<uint8_t> y(static_cast<std::size_t>(frame.width) * frame.height);
                    for (int r = 0; r < frame.height; ++r) {
                      std::copy_n(out.y + static_cast<std::ptrdiff_t>(r) * out.yStride, frame.width,
                                  y.begin() + static_cast<std::ptrdiff_t>(r) * frame.width);
                    }
                    made.push_back(std::move(y));
                  },
                  groups),
              StretchResult::kDone);
    const test::DecodedVideo v = test::decodeMpeg2(checkedStretch(shape, groups), false);
    ASSERT_EQ(v.errors, 0);
    ASSERT_EQ(v.frames, frames);
    auto psnr = [&](int64_t f) {
      return 10 * std::log10(255.0 * 255.0 / std::max(1e-3, mse(v.luma[static_cast<std::size_t>(f)],
                                                                  made[static_cast<std::size_t>(f)])));
    };
    double later = 0;
    std::string seen;
    for (int64_t g = 1; g < shape.vobus; ++g) {
      later += psnr(framesBeforeVobu(tv, g)) / static_cast<double>(shape.vobus - 1);
      seen += " " + std::to_string(psnr(framesBeforeVobu(tv, g)));
    }
    EXPECT_GE(psnr(0), later - 0.5) << (pal ? "PAL" : "NTSC") << ": first I picture " << psnr(0)
                                    << " dB, the later groups' I pictures" << seen << " dB";
  }
}

// A portrait photo, twice as tall as wide: the natural picture with a
// darker band across near its top and another near its bottom (dark enough
// to find, faint enough not to make the frames that show them differ much
// more than the others).
constexpr int kPortraitWidth = 600, kPortraitHeight = 1200;
constexpr int kTopBand = 30, kBottomBand = 1170;  // centre rows, 20 rows each
test::Rgb24 portraitPicture() {
  test::Rgb24 p = test::makeNaturalPicture(kPortraitWidth, kPortraitHeight, 5);
  for (int y = 0; y < kPortraitHeight; ++y) {
    if (std::abs(y - kTopBand) >= 10 && std::abs(y - kBottomBand) >= 10) continue;
    for (int x = 0; x < kPortraitWidth; ++x) {
      for (int ch = 0; ch < 3; ++ch) p.at(x, y)[ch] = static_cast<uint8_t>(p.at(x, y)[ch] * 3 / 4);
    }
  }
  return p;
}

// Pictures of every shape, of one grey: each frame of the pan and zoom is
// black in the overscan margins and made without reading outside the
// picture (the sanitizer build's judge); where the picture is more than a
// few pixels across, the frame's centre is that grey (the filter's weights
// sum to one whatever the view; a picture a pixel or two across blends with
// the black around it). The disc's frames, and a video file's 1920 x 1080
// and 1440 x 1080 ones (no margins) in BT.709.
TEST(PanAndZoom, EveryShapeSamplesItsOwnGreyAndBlackMargins) {
  const struct {
    int w, h;
    bool fillsCentre;
  } shapes[] = {{1, 1, false},     {2, 3000, false},   {3000, 2, false},   {64, 48, true},
                {720, 480, true},  {2400, 3000, true}, {3199, 2399, true}, {600, 2400, true}};
  std::vector<std::pair<MotionFrame, ColourMatrix>> frames;
  for (const bool pal : {false, true}) {
    FitParams fit;
    fit.frameHeight = pal ? 576 : 480;
    fit.aspectCode = pal ? 3 : 2;
    frames.emplace_back(discMotionFrame(fit), ColourMatrix::Bt601);
  }
  for (const int width : {1920, 1440}) {
    MotionFrame f;
    f.width = f.areaWidth = width;
    f.height = f.areaHeight = 1080;
    f.shownAspect = width / 1080.0;
    frames.emplace_back(f, ColourMatrix::Bt709);
  }
  for (const auto& [frame, matrix] : frames) {
    PlanarFrame out;
    out.resize(frame.width, frame.height);
    for (const auto& shape : shapes) {
      SourceImage img;
      img.width = shape.w;
      img.height = shape.h;
      img.stride = stride24(shape.w);
      std::fill_n(img.picture.get(), static_cast<std::size_t>(img.stride) * shape.h, uint8_t{128});
      for (int32_t place : {0, 1}) {
        MotionPicture m;
        makeMotionPicture(img, frame, MotionColour{ColourParams{}, matrix}, place, m);
        // The picture stays as it was decoded.
        EXPECT_EQ(img.picture[0], 128);
        MotionScratch scratch;
        for (int32_t i : {0, 37, 74}) {
          sampleMotionFrame(m, motionView(m, i, 75), frame, scratch, out.planes());
          const std::string what = std::to_string(shape.w) + " x " + std::to_string(shape.h) + " in " +
                                   std::to_string(frame.width) + " x " + std::to_string(frame.height) + ", place " +
                                   std::to_string(place) + ", frame " + std::to_string(i);
          const std::size_t centre = static_cast<std::size_t>(frame.height / 2) * frame.width + frame.width / 2;
          const std::size_t chromaCentre =
              static_cast<std::size_t>(frame.height / 4) * (frame.width / 2) + frame.width / 4;
          if (shape.fillsCentre) {
            EXPECT_NEAR(out.y[centre], 128, 1) << what;
            EXPECT_NEAR(out.cb[chromaCentre], 128, 1) << what;
            EXPECT_NEAR(out.cr[chromaCentre], 128, 1) << what;
          }
          // The top left corner: in the margin, or (without one) where
          // the picture is padded or the corner of a grey picture filling
          // the frame.
          if (frame.areaLeft > 0) {
            EXPECT_EQ(out.y[0], 0) << what;
            EXPECT_EQ(out.cb[0], 128) << what;
            EXPECT_EQ(out.cr[0], 128) << what;
          }
        }
      }
    }
  }
}

// The sampled frames of a landscape zoom, a portrait pan and a wide zoom
// out, by their bytes: the plain loops and every vector form of the motion
// picture's making and the frames' sampling give these same bytes.
TEST(PanAndZoom, SampledFramesAreTheSameBytesInEveryBuild) {
  struct Case {
    int w, h;
    bool pal, wide, hd;
    int32_t place;
    uint64_t hash;
  };
  const Case cases[] = {
      {1600, 1200, false, false, false, 0, 0x6f05b65fa0379f61ull},
      {1200, 1600, true, true, false, 1, 0x0276f180b96b67f5ull},
      {3000, 2000, false, false, true, 3, 0xec3d454f3742464aull},
  };
  for (const Case& c : cases) {
    MotionFrame frame;
    ColourMatrix matrix = ColourMatrix::Bt601;
    if (c.hd) {
      frame.width = frame.areaWidth = 1920;
      frame.height = frame.areaHeight = 1080;
      frame.shownAspect = 16.0 / 9.0;
      matrix = ColourMatrix::Bt709;
    } else {
      FitParams fit;
      fit.frameHeight = c.pal ? 576 : 480;
      fit.aspectCode = c.wide ? 3 : 2;
      frame = discMotionFrame(fit);
    }
    const test::Rgb24 photo = test::makeNaturalPicture(c.w, c.h, static_cast<unsigned>(c.place + 5));
    SourceImage img;
    img.width = c.w;
    img.height = c.h;
    img.stride = stride24(c.w);
    for (int y = 0; y < c.h; ++y) {
      std::copy_n(photo.at(0, y), 3 * static_cast<std::size_t>(c.w),
                  img.picture.get() + static_cast<std::size_t>(y) * img.stride);
    }
    MotionPicture m;
    makeMotionPicture(img, frame, MotionColour{ColourParams{}, matrix}, c.place, m);
    PlanarFrame out;
    out.resize(frame.width, frame.height);
    MotionScratch scratch;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    auto add = [&hash](const std::vector<uint8_t>& bytes) {
      for (const uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    };
    for (const int32_t i : {0, 1, 37, 73, 74}) {
      sampleMotionFrame(m, motionView(m, i, 75), frame, scratch, out.planes());
      add(out.y);
      add(out.cb);
      add(out.cr);
    }
    EXPECT_EQ(hash, c.hash) << c.w << " x " << c.h << " into " << frame.width << " x " << frame.height << ": 0x"
                            << std::hex << hash;
  }
}

struct MotionCase {
  bool pal;
  const char* options;
};

// A landscape photo larger than the frame, a portrait one and another
// landscape one, 2 s each, with pan and zoom: the motion is there, smooth
// (no pair of consecutive frames differs by more than three times the
// median of the picture's pairs), and the portrait shows its top first and
// its bottom last, filling the frame's width.
TEST(PanAndZoom, MovesSmoothlyAndAPortraitPansFromItsTopToItsBottom) {
  for (const MotionCase& c : {MotionCase{false, "--overscan 0"}, MotionCase{true, "--aspect 16:9 --player-safe"}}) {
    test::TempDir dir;
    test::makeFolders(dir / "in");
    test::writeFile(dir / "in/1.bmp", test::bmp24(test::makeNaturalPicture(1600, 1200, 1)));
    test::writeFile(dir / "in/2.bmp", test::bmp24(portraitPicture()));
    test::writeFile(dir / "in/3.bmp", test::bmp24(distinctPicture(1, 480)));
    std::string out;
    ASSERT_EQ(test::runCli(std::string("--quiet --yes --seconds 2 --motion pan-zoom ") + (c.pal ? "--tv pal " : "") +
                               c.options + " " + test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out"),
                           &out),
              0)
        << out;
    const test::DecodedVideo v = test::decodeMpeg2(test::readFile(dir / "out/VTS_01_1.VOB"), true);
    const int perPicture = c.pal ? 50 : 60;
    EXPECT_EQ(v.errors, 0) << c.options;
    ASSERT_EQ(v.frames, 3 * perPicture) << c.options;
    for (int k = 0; k < 3; ++k) {
      std::vector<double> pairs;
      for (int f = k * perPicture + 1; f < (k + 1) * perPicture; ++f) {
        pairs.push_back(mse(v.luma[static_cast<std::size_t>(f - 1)], v.luma[static_cast<std::size_t>(f)]));
      }
      std::vector<double> sorted = pairs;
      std::sort(sorted.begin(), sorted.end());
      const double median = sorted[sorted.size() / 2];
      EXPECT_GT(median, 0.5) << c.options << ": picture " << k + 1 << " does not move";
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_LE(pairs[i], 3 * median) << c.options << ": picture " << k + 1 << " jumps at frame " << i + 1;
      }
    }
    // The portrait's frames: the top band near the frame's top first, the
    // bottom band near its bottom last; no black bars left and right.
    const int height = c.pal ? 576 : 480;
    const int my = c.pal ? 20 : 0, mx = (3 * my) / 2;
    const double aspect = (c.pal ? 16.0 / 9.0 : 4.0 / 3.0) * (720.0 - 2 * mx) / 720.0 / ((height - 2.0 * my) / height);
    const double scale = (height - 2.0 * my) / (kPortraitWidth / aspect);  // frame rows per picture row
    const int topRow = my + static_cast<int>(kTopBand * scale);
    const int bottomRow = my + static_cast<int>((kBottomBand - (kPortraitHeight - kPortraitWidth / aspect)) * scale);
    const std::vector<uint8_t>& first = v.luma[static_cast<std::size_t>(perPicture)];
    const std::vector<uint8_t>& last = v.luma[static_cast<std::size_t>(2 * perPicture - 1)];
    // A band's centre row is darker than the rows beside it (a quarter darker
    // in the picture).
    auto band = [&](const std::vector<uint8_t>& f, int row) {
      const int beside = 20;
      const double around = (rowLuma(f, std::max(0, row - beside), 100, 350) +
                             rowLuma(f, std::min(height - 1, row + beside), 100, 350)) / 2;
      return rowLuma(f, row, 100, 350) < 0.88 * around;
    };
    EXPECT_TRUE(band(first, topRow)) << c.options << ": the first frame shows the picture's top";
    EXPECT_FALSE(band(last, topRow)) << c.options << ": the last frame has moved past it";
    EXPECT_TRUE(band(last, bottomRow)) << c.options << ": the last frame shows the picture's bottom (row " << bottomRow
                                       << ": " << rowLuma(last, bottomRow, 100, 350) << ", beside it "
                                       << rowLuma(last, bottomRow - 20, 100, 350) << " and "
                                       << rowLuma(last, std::min(height - 1, bottomRow + 20), 100, 350) << ")";
    EXPECT_FALSE(band(first, bottomRow)) << c.options << ": the first frame does not yet";
    for (const std::vector<uint8_t>* f : {&first, &last}) {
      double left = 0, right = 0;
      for (int y = my + 10; y < height - my - 10; ++y) {
        left += (*f)[static_cast<std::size_t>(y) * 720 + mx + 4];
        right += (*f)[static_cast<std::size_t>(y) * 720 + 720 - mx - 5];
      }
      EXPECT_GT(left / (height - 2 * my - 20), 40.0) << c.options << ": a black bar on the left";
      EXPECT_GT(right / (height - 2 * my - 20), 40.0) << c.options << ": a black bar on the right";
    }
  }
}

// The menus' thumbnails are the clean pictures whatever moves in the
// titles: the chapter menu's VOB of a disc with transitions, or with pan and
// zoom too, is that of the same disc without them, byte for byte.
TEST(Transitions, MenuThumbnailsStayTheCleanPictures) {
  for (const bool pal : {false, true}) {
    const std::string menu = "--menu";
    const Disc& still = referenceDisc(pal, menu);
    ASSERT_TRUE(still.made);
    for (const char* options : {" --transition wipe", " --transition crossfade --motion pan-zoom"}) {
      const std::unique_ptr<Disc> moving = makeDisc(pal, menu + options);
      ASSERT_TRUE(moving->made) << options;
      const std::vector<uint8_t> a = test::readFile(still.output + "/VTS_01_0.VOB");
      EXPECT_FALSE(a.empty());
      EXPECT_TRUE(a == test::readFile(moving->output + "/VTS_01_0.VOB"))
          << (pal ? "PAL" : "NTSC") << options << ": the chapter menu differs";
    }
  }
}

// The frames where the picture cuts to another: consecutive frames that
// differ far more than any motion makes them.
std::vector<int> cutsOf(const test::DecodedVideo& v) {
  std::vector<int> cuts;
  for (std::size_t f = 1; f < v.luma.size(); ++f) {
    if (mse(v.luma[f - 1], v.luma[f]) > 200) cuts.push_back(static_cast<int>(f));
  }
  return cuts;
}

// Pan and zoom with the times of a slide list (1.5, 2.5 and 2 s: odd VOBU
// counts, where the PAL groups of 13 and 12 pictures alternate by place),
// on pictures of the frame's shape (no padding edge crossing the frame):
// FFmpeg decodes every frame, each chapter keeps the frames of the same list
// without motion and moves without a jump, and each picture's motion spans
// its own time: the 2.5 s picture's own frames are those the same picture
// has on a disc of 2.5 s pictures.
TEST(PanAndZoom, EachPictureOfASlideListMovesOverItsOwnTime) {
  for (const bool pal : {false, true}) {
    const TvSystem& tv = pal ? kPalSystem : kNtscSystem;
    test::TempDir dir;
    test::makeFolders(dir / "in");
    for (int k = 0; k < 3; ++k) {
      test::writeFile(dir / ("in/" + std::to_string(k) + ".bmp"),
                      test::bmp24(pal ? distinctPicture(k, 576, 768) : distinctPicture(k, 480, 640)));
    }
    test::writeFile(dir / "show.txt", "in/0.bmp | 1.5\nin/1.bmp | 2.5\nin/2.bmp | 2\n");
    const std::string base = std::string("--quiet --yes ") + (pal ? "--tv pal " : "");
    auto make = [&](const std::string& options, const std::string& out) {
      std::string text;
      EXPECT_EQ(test::runCli(base + options + " " + test::shellQuote(dir / out), &text), 0) << options << "\n" << text;
      return test::decodeMpeg2(test::readFile(dir / (out + "/VTS_01_1.VOB")), true);
    };
    const std::string slides = "--seconds 2 --slides " + test::shellQuote(dir / "show.txt");
    const test::DecodedVideo still = make(slides + " " + test::shellQuote(dir / "in"), "still");
    const std::vector<int> chapters = cutsOf(still);
    ASSERT_EQ(chapters.size(), 2u) << pal;
    // The 2.5 s picture's own frames (before a transition out of it) start
    // at its chapter, its fourth VOBU, on the slide list's disc, and at the
    // sixth on the disc of 2.5 s pictures.
    int uniformStart = 0;
    for (int64_t vobu = 0; vobu < 5; ++vobu) uniformStart += vobuFrames(tv, vobu);
    for (const char* transition : {"none", "crossfade"}) {
      const std::string what = std::string(pal ? "PAL" : "NTSC") + ", transition " + transition;
      const std::string motion = std::string(" --motion pan-zoom --transition ") + transition;
      const test::DecodedVideo moving =
          make(slides + motion + " " + test::shellQuote(dir / "in"), std::string("moving-") + transition);
      EXPECT_EQ(moving.errors, 0) << what;
      ASSERT_EQ(moving.frames, still.frames) << what;
      if (test::haveTool("lsdvd")) {
        EXPECT_EQ(lsdvd(dir / (std::string("moving-") + transition)), lsdvd(dir / "still")) << what;
      }
      if (std::string(transition) == "none") {
        EXPECT_EQ(cutsOf(moving), chapters) << what;
      }
      const int ownVobus = std::string(transition) == "none" ? 5 : 3;
      for (int k = 0; k < 3; ++k) {
        const int from = k == 0 ? 0 : chapters[static_cast<std::size_t>(k - 1)];
        const int to = k == 2 ? moving.frames : chapters[static_cast<std::size_t>(k)];
        // The frames of the picture's own motion (a transition into the
        // next takes its last second).
        const int end = std::string(transition) == "none" || k == 2 ? to : to - (to - from) / 2 + 1;
        std::vector<double> pairs;
        for (int f = from + 1; f < std::min(end, to); ++f) {
          pairs.push_back(mse(moving.luma[static_cast<std::size_t>(f - 1)], moving.luma[static_cast<std::size_t>(f)]));
        }
        std::vector<double> sorted = pairs;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        EXPECT_GT(median, 0.2) << what << ": picture " << k << " does not move";
        for (std::size_t i = 0; i < pairs.size(); ++i) {
          EXPECT_LE(pairs[i], 3 * median) << what << ": picture " << k << " jumps at frame " << from + 1 + i;
        }
      }
      const test::DecodedVideo uniform = make("--seconds 2.5" + motion + " " + test::shellQuote(dir / "in"),
                                              std::string("uniform-") + transition);
      ASSERT_GE(uniform.frames, uniformStart) << what;
      int own = 0;
      for (int64_t vobu = 3; vobu < 3 + ownVobus; ++vobu) own += vobuFrames(tv, vobu);
      for (int j = 0; j < own; ++j) {
        EXPECT_TRUE(moving.luma[static_cast<std::size_t>(chapters[0] + j)] ==
                    uniform.luma[static_cast<std::size_t>(uniformStart + j)])
            << what << ": frame " << j << " of the 2.5 s picture";
      }
    }
  }
}

// Pan and zoom with crossfades on the player-safe disc: every frame decodes,
// the buffer check passes within the DVD's rate, the title's chapters and
// length are those without them, and the disc is the same byte for byte
// whatever the number of workers (the frames handed from one picture's
// worker to the next's included).
TEST(PanAndZoom, WithCrossfadesTheDiscIsTheSameWhateverTheWorkers) {
  std::vector<uint8_t> first;
  for (const char* workers : {"1", "3"}) {
    const std::unique_ptr<Disc> d =
        makeDisc(false, std::string("--player-safe --motion pan-zoom --transition crossfade --workers ") + workers);
    ASSERT_TRUE(d->made) << workers;
    EXPECT_EQ(d->video.errors, 0);
    EXPECT_EQ(d->video.frames, kPictures * 60);
    const std::vector<uint8_t> vob = test::readFile(d->output + "/VTS_01_1.VOB");
    const test::PstdReport buffer = test::checkPstd({d->output + "/VTS_01_1.VOB"});
    EXPECT_TRUE(buffer.ok()) << buffer.summary();
    EXPECT_LE(peakVideoRate(vob), 9.8e6);
    if (test::haveTool("lsdvd")) {
      EXPECT_EQ(lsdvd(d->output), lsdvd(referenceDisc(false, "--player-safe").output));
    }
    if (first.empty()) {
      first = vob;
    } else {
      EXPECT_TRUE(vob == first) << "the disc depends on the number of workers";
    }
  }
}

// Both together with everything else a disc may have: two titles, PAL,
// 16:9, a wider overscan margin, colour corrections, menus, the player-safe
// disc and its image. Every VOB decodes with the show's frames, the buffer
// check passes, and the image holds both titles.
TEST(PanAndZoom, TogetherWithMenusTheImageAndEveryOtherSetting) {
  test::TempDir dir;
  for (const char* sub : {"in/a", "in/b"}) {
    test::makeFolders(dir / sub);
    for (int k = 0; k < 2; ++k) {
      test::writeFile(dir / (std::string(sub) + "/" + std::to_string(k) + ".bmp"),
                      test::bmp24(k == 0 ? portraitPicture() : distinctPicture(k, 576)));
    }
  }
  std::string out;
  ASSERT_EQ(test::runCli("--quiet --yes --seconds 2 --motion pan-zoom --transition wipe --tv pal --aspect 16:9 "
                         "--overscan 30 --brightness 8 --saturation -5 --menu --player-safe --subfolders "
                         "--title-per-subfolder --iso " +
                             test::shellQuote(dir / "disc.iso") + " " + test::shellQuote(dir / "in") + " " +
                             test::shellQuote(dir / "out"),
                         &out),
            0)
      << out;
  for (const char* vob : {"/VTS_01_1.VOB", "/VTS_02_1.VOB"}) {
    const test::DecodedVideo v = test::decodeMpeg2(test::readFile(dir / "out" + vob), true);
    EXPECT_EQ(v.errors, 0) << vob;
    EXPECT_EQ(v.frames, 2 * 50) << vob;
    const test::PstdReport buffer = test::checkPstd({dir / "out" + vob});
    EXPECT_TRUE(buffer.ok()) << vob << "\n" << buffer.summary();
  }
  for (const char* menu : {"/VIDEO_TS.VOB", "/VTS_01_0.VOB"}) {
    const test::DecodedVideo v = test::decodeMpeg2(test::readFile(dir / "out" + menu), true);
    EXPECT_EQ(v.errors, 0) << menu;
    EXPECT_GT(v.frames, 0) << menu;
  }
  if (test::haveTool("lsdvd")) {
    const std::string listing = lsdvd(dir / "disc.iso");
    EXPECT_NE(listing.find("Title: 02, Length: 00:00:04.000 Chapters: 02"), std::string::npos) << listing;
  }
}

}  // namespace
}  // namespace smx
