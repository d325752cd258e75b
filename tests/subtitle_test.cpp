// Captions as a subtitle stream: what FFmpeg, lsdvd and libdvdnav make of a
// disc with --captions subtitles, and the description a picture carries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

extern "C" {
#include <dvdnav/dvdnav.h>
}

#include "image/photo_date.h"
#include "platform/tv_system.h"
#include "tests/pstd_check.h"
#include "tests/test_support.h"

namespace smx {
namespace {

int runCli(const test::TempDir& dir, const std::string& options, std::string* output = nullptr) {
  return test::runCommand(test::binDir() + "/stillmux-cli --quiet --yes --overscan 20 " + options + " " +
                              test::shellQuote(dir / "in") + " " + test::shellQuote(dir / "out") + " </dev/null",
                          output);
}

// The Y planes of every frame of a VOB as FFmpeg decodes it, the subtitle
// stream drawn over the picture when withSubtitles.
std::vector<std::vector<uint8_t>> decodedFrames(const std::string& vob, int height, bool withSubtitles) {
  const std::string raw = vob + (withSubtitles ? ".sub.y" : ".y");
  const std::string filter = withSubtitles ? " -filter_complex '[0:v][0:s:0]overlay[v]' -map '[v]'" : " -map 0:v";
  if (test::runShell("ffmpeg -v error -y -i " + test::shellQuote(vob) + filter +
                     " -fps_mode passthrough -f rawvideo -pix_fmt gray " + test::shellQuote(raw) + " 2>&1") != 0) {
    return {};
  }
  const std::vector<uint8_t> bytes = test::readFile(raw);
  std::remove(raw.c_str());
  const std::size_t frame = static_cast<std::size_t>(720 * height);
  std::vector<std::vector<uint8_t>> frames;
  for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
    frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + frame));
  }
  return frames;
}

// The video elementary stream of a VOB as FFmpeg copies it out.
std::vector<uint8_t> videoStream(const std::string& vob) {
  const std::string es = vob + ".m2v";
  if (test::runShell("ffmpeg -v error -y -i " + test::shellQuote(vob) + " -map 0:v -c copy -f mpeg2video " +
                     test::shellQuote(es) + " 2>&1") != 0) {
    return {};
  }
  std::vector<uint8_t> bytes = test::readFile(es);
  std::remove(es.c_str());
  return bytes;
}

// How libdvdnav plays the disc: the active subpicture stream it reports at
// each cell of the title (0: stream 0 shown; 0x80 set: hidden), and the
// language of stream 0.
struct Played {
  std::vector<int> activeStream;
  std::string language;
};

Played playSubpictures(const std::string& folder) {
  Played p;
  test::playDisc(folder, 200000, [&](dvdnav_t* nav, int event, const uint8_t*, int) {
    if (event == DVDNAV_CELL_CHANGE && dvdnav_is_domain_vts(nav)) {
      p.activeStream.push_back(static_cast<uint8_t>(dvdnav_get_active_spu_stream(nav)));
      const uint16_t lang = dvdnav_spu_stream_to_lang(nav, 0);
      if (lang != 0xFFFF) p.language = {static_cast<char>(lang >> 8), static_cast<char>(lang & 0xFF)};
    }
    return true;
  });
  return p;
}

// The presentation times FFmpeg reads for the subtitle packets, in seconds.
std::vector<double> subtitleTimes(const std::string& vob) {
  const std::string text = test::shellOutput("ffprobe -v error -select_streams s -show_entries packet=pts_time -of csv=p=0 " +
                                             test::shellQuote(vob) + " 2>&1");
  std::vector<double> times;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty()) times.push_back(std::stod(line));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return times;
}

// Pixels of rows [from, to) where two Y planes differ by more than 40.
int differingPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int from, int to) {
  int n = 0;
  for (std::size_t i = static_cast<std::size_t>(from) * 720; i < static_cast<std::size_t>(to) * 720; ++i) {
    n += std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])) > 40;
  }
  return n;
}

TEST(SubtitleDisc, EachCaptionIsShownForItsPictureAndThePictureStaysTheSame) {
  struct Case {
    const char* options;
    const TvSystem* tv;
    const char* language;
    bool on;       // libdvdnav reports stream 0 shown from the start
    bool checkBuffers;
  };
  const Case cases[] = {
      {"--menu-language en", &kNtscSystem, "en", false, false},
      {"--tv pal --player-safe --captions-on --menu-language de", &kPalSystem, "de", true, true},
      {"--aspect 16:9 --transition crossfade --transition-seconds 0.5 --menu-language ja", &kNtscSystem, "ja", false,
       false},
  };
  // Three pictures of 1, 1.5 and 1 s; the second has no caption.
  const int units[] = {2, 3, 2};
  const bool captioned[] = {true, false, true};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    test::TempDir dir;
    test::makeFolders(dir / "in");
    for (int k = 1; k <= 3; ++k) {
      test::writeFile(dir / ("p" + std::to_string(k) + ".bmp"), test::bmp24(test::makeNaturalPicture(720, 480, k + 2)));
    }
    test::writeFile(dir / "show.txt",
                    std::string("p1.bmp | 1 | Grandma's garden\\nAugust\np2.bmp | 1.5\np3.bmp | 1 | The beach\n"));
    const std::string common =
        std::string(" --caption-text none --slides ") + test::shellQuote(dir / "show.txt") + " " + c.options;
    std::string output;
    ASSERT_EQ(runCli(dir, common, &output), 0) << output;
    const std::string vob = dir / "out/VTS_01_1.VOB";
    const std::vector<uint8_t> cleanStream = videoStream(vob);
    const std::vector<std::vector<uint8_t>> clean = decodedFrames(vob, c.tv->frameHeight, false);
    ASSERT_EQ(runCli(dir, common + " --captions subtitles", &output), 0) << output;

    // FFmpeg finds the stream and one SPU a captioned picture, at its first frame.
    EXPECT_EQ(test::shellOutput("ffprobe -v error -select_streams s -show_entries stream=codec_name -of csv=p=0 " +
                                test::shellQuote(vob) + " 2>&1"),
              "dvd_subtitle\n");
    const std::vector<double> times = subtitleTimes(vob);
    ASSERT_EQ(times.size(), 2u);
    const double third = static_cast<double>(vobuStartTicks(*c.tv, units[0] + units[1])) / 90000.0;
    EXPECT_NEAR(times[1] - times[0], third, 0.002);

    // The video stream is byte for byte the one without captions.
    const std::vector<uint8_t> stream = videoStream(vob);
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(stream == cleanStream) << "video streams of " << stream.size() << " and " << cleanStream.size()
                                       << " bytes differ";

    // Drawn over the picture, each caption covers the bottom of its picture's
    // frames only, and nothing else of them changes.
    // (The overlay may repeat the last frame while the subtitle stream runs on.)
    const std::vector<std::vector<uint8_t>> shown = decodedFrames(vob, c.tv->frameHeight, true);
    ASSERT_GE(shown.size(), clean.size());
    const int h = c.tv->frameHeight;
    int64_t start = 0;
    for (int k = 0; k < 3; ++k) {
      const int64_t first = framesBeforeVobu(*c.tv, start), end = framesBeforeVobu(*c.tv, start + units[k]);
      for (const int64_t f : {first + 3, (first + end) / 2, end - 3}) {
        ASSERT_LT(static_cast<std::size_t>(f), shown.size());
        const std::size_t i = static_cast<std::size_t>(f);
        const int caption = differingPixels(shown[i], clean[i], h * 3 / 4, h);
        if (captioned[k]) {
          EXPECT_GT(caption, 200) << "picture " << k + 1 << ", frame " << f;
        } else {
          EXPECT_EQ(caption, 0) << "picture " << k + 1 << ", frame " << f;
        }
        EXPECT_EQ(differingPixels(shown[i], clean[i], 0, h * 3 / 4), 0) << "picture " << k + 1 << ", frame " << f;
      }
      start += units[k];
    }

    // lsdvd lists the stream with its language; libdvdnav plays it hidden,
    // or shown with --captions-on, at every chapter.
    const std::string lsdvd = test::shellOutput("lsdvd -s " + test::shellQuote(dir / "out") + " 2>/dev/null");
    EXPECT_NE(lsdvd.find("Subpictures: 01"), std::string::npos) << lsdvd;
    EXPECT_NE(lsdvd.find(std::string("Language: ") + c.language), std::string::npos) << lsdvd;
    const Played played = playSubpictures(dir / "out");
    EXPECT_EQ(played.activeStream, std::vector<int>(3, c.on ? 0 : 0x80));
    EXPECT_EQ(played.language, c.language);

    if (c.checkBuffers) {
      const test::PstdReport buffer = test::checkPstd({vob});
      EXPECT_TRUE(buffer.ok()) << buffer.summary();
      EXPECT_EQ(buffer.subpicture.units, 2) << buffer.summary();
    }
  }
}

TEST(SubtitleDisc, WithoutAnyCaptionTheDiscHasNoSubpictureStream) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  for (int k = 1; k <= 2; ++k) test::writeFile(dir / ("in/" + std::to_string(k) + ".bmp"), test::bmp24(test::barsPicture(k)));
  std::string output;
  ASSERT_EQ(runCli(dir, "--seconds 0.5 --captions subtitles --caption-text none", &output), 0) << output;
  const std::string lsdvd = test::shellOutput("lsdvd -s " + test::shellQuote(dir / "out") + " 2>/dev/null");
  EXPECT_NE(lsdvd.find("Subpictures: 00"), std::string::npos) << lsdvd;
  EXPECT_TRUE(subtitleTimes(dir / "out/VTS_01_1.VOB").empty());
}

// A JPEG of picture k with APP1 blocks after its start marker: an EXIF block
// whose IFD0 holds an ImageDescription (when description is given) and an
// XMP packet (when xmp is).
void writeDescribedJpeg(const std::string& path, int k, const char* description, const char* xmp) {
  test::writeJpeg(path, test::barsPicture(k));
  std::vector<uint8_t> jpeg = test::readFile(path);
  std::vector<uint8_t> blocks;
  auto app1 = [&](const std::vector<uint8_t>& body) {
    const std::size_t n = body.size() + 2;
    blocks.insert(blocks.end(), {0xFF, 0xE1, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF)});
    blocks.insert(blocks.end(), body.begin(), body.end());
  };
  if (description) {
    // Little-endian TIFF: IFD0 of one entry, ImageDescription (ASCII) at offset 26.
    const std::size_t count = std::string(description).size() + 1;
    std::vector<uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x0E, 0x01, 2, 0,
                                 static_cast<uint8_t>(count), 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0};
    exif.insert(exif.end(), description, description + count);
    app1(exif);
  }
  if (xmp) {
    std::string body = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                       "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description><dc:title><rdf:Alt>" + xmp +
                       "</rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>";
    app1(std::vector<uint8_t>(body.begin(), body.end()));
  }
  jpeg.insert(jpeg.begin() + 2, blocks.begin(), blocks.end());
  test::writeFile(path, jpeg);
}

TEST(PhotoDescription, ExifDescriptionElseXmpTitle) {
  struct Case {
    const char* what;
    const char* description;
    const char* xmp;
    const char* expected;
  };
  const Case cases[] = {
      {"EXIF only", "Grandma's garden", nullptr, "Grandma's garden"},
      {"EXIF before XMP", "  Lake  ", "<rdf:li xml:lang='x-default'>Other</rdf:li>", "Lake"},
      {"blank EXIF falls back to XMP", "   ", "<rdf:li xml:lang='x-default'>Fish &amp; chips</rdf:li>",
       "Fish & chips"},
      {"XMP: x-default over the first entry", nullptr,
       "<rdf:li xml:lang='de'>Strand</rdf:li><rdf:li xml:lang='x-default'>Beach &#x263A; &#65;</rdf:li>",
       "Beach \xE2\x98\xBA A"},
      {"XMP: the first entry without x-default", nullptr, "<rdf:li xml:lang='fr'>Plage</rdf:li>", "Plage"},
      {"XMP: control characters become spaces", nullptr, "<rdf:li>one&#10;two</rdf:li>", "one two"},
      {"neither", nullptr, nullptr, ""},
  };
  test::TempDir dir;
  int k = 0;
  for (const Case& c : cases) {
    const std::string path = dir / (std::to_string(++k) + ".jpg");
    writeDescribedJpeg(path, k, c.description, c.xmp);
    EXPECT_EQ(photoDescription(path), c.expected) << c.what;
  }
  EXPECT_EQ(photoDescription(dir / "missing.jpg"), "");
  EXPECT_EQ(xmpTitle("<dc:title><rdf:Alt><rdf:li>unclosed"), "");
  EXPECT_EQ(xmpTitle("<dc:title><rdf:Alt><rdf:li>&bogus; &#xD800; &lt;x&gt;</rdf:li></rdf:Alt></dc:title>"),
            "&bogus; &#xD800; <x>");
}

TEST(SubtitleDisc, DescriptionCaptionsComeFromThePictures) {
  test::TempDir dir;
  test::makeFolders(dir / "in");
  writeDescribedJpeg(dir / "in/1.jpg", 1, "Grandma's garden", nullptr);
  writeDescribedJpeg(dir / "in/2.jpg", 2, nullptr, nullptr);
  writeDescribedJpeg(dir / "in/3.jpg", 3, nullptr, "<rdf:li xml:lang='x-default'>The lake</rdf:li>");
  std::string output;
  ASSERT_EQ(runCli(dir, "--seconds 0.5 --captions subtitles --caption-text description", &output), 0) << output;
  // Pictures 1 and 3 have captions: SPUs at 0 and 1 s (and a frame).
  const std::vector<double> times = subtitleTimes(dir / "out/VTS_01_1.VOB");
  ASSERT_EQ(times.size(), 2u);
  EXPECT_NEAR(times[1] - times[0], 1.001, 0.002);
}

}  // namespace
}  // namespace smx
