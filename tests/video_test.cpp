// The show as an MP4 file beside the disc or instead of it, judged by
// FFmpeg's own programs: ffprobe for the streams and the chapters, ffmpeg
// for the frames and the sound.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <libavcodec/version.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "job/conversion.h"
#include "job/video_output.h"
#include "platform/platform.h"
#include "tests/job_fixture.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

namespace smx {
namespace {

using test::shellQuote;

// A run of the job with pictures named after their place in the show.
struct VideoRun : test::JobRun {
  std::vector<std::string> names;
  explicit VideoRun(const std::vector<test::Rgb24>& pictures) {
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      const std::string name = std::to_string(i + 1) + "_photo";
      names.push_back(name);
      test::writeFile(ui.input + "/" + name + ".bmp", test::bmp24(pictures[i]));
    }
    ui.controls.makeVideo = true;
    ui.controls.videoPath = video();
  }
  std::string video() const { return dir / "show.mp4"; }
  std::string picture(std::size_t i) const { return ui.input + "/" + names[i] + ".bmp"; }
};

// ffprobe's answer as lines "section|key=value|...", one per stream,
// chapter or frame asked for.
std::vector<std::map<std::string, std::string>> probe(const std::string& file, const std::string& what) {
  const std::string text = test::shellOutput("ffprobe -v error " + what + " -of compact " + shellQuote(file));
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::map<std::string, std::string> row;
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, row["section"], '|');
    while (std::getline(fields, field, '|')) {
      const std::size_t eq = field.find('=');
      if (eq != std::string::npos) row[field.substr(0, eq)] = field.substr(eq + 1);
    }
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::map<std::string, std::string>> rowsOf(const std::vector<std::map<std::string, std::string>>& rows,
                                                        const std::string& key, const std::string& value) {
  std::vector<std::map<std::string, std::string>> out;
  for (const auto& r : rows) {
    if (r.count(key) && r.at(key) == value) out.push_back(r);
  }
  return out;
}

// The decoded frames' MD5s of a file, decoded strictly ("" for a frame
// after a decoding error).
std::vector<std::string> frameHashes(const std::string& file) {
  const std::string md5 =
      test::shellOutput("ffmpeg -v error -err_detect explode -xerror -i " + shellQuote(file) + " -map 0:v -f framemd5 - 2>&1");
  std::vector<std::string> hashes;
  std::istringstream lines(md5);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    hashes.push_back(line.substr(line.find_last_of(", ") + 1));
  }
  return hashes;
}

// Raw RGB bytes of a command's output.
std::vector<uint8_t> rgbOf(const std::string& command) {
  const std::string s = test::shellOutput(command);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The frame shown at second t, as RGB through the file's own BT.709 matrix.
std::vector<uint8_t> frameAt(const std::string& file, double t) {
  char at[32];
  std::snprintf(at, sizeof at, "%.4f", t);
  return rgbOf("ffmpeg -v error -ss " + std::string(at) + " -i " + shellQuote(file) +
               " -frames:v 1 -vf scale=in_color_matrix=bt709:in_range=tv -pix_fmt rgb24 -f rawvideo -");
}

// The picture fitted into the frame by FFmpeg's own scaler, black bars
// around it.
std::vector<uint8_t> fittedByFfmpeg(const std::string& picture, int width, int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  return rgbOf("ffmpeg -v error -i " + shellQuote(picture) + " -vf " +
               shellQuote("scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease:flags=bicubic,pad=" + w +
                          ":" + h + ":(ow-iw)/2:(oh-ih)/2") +
               " -pix_fmt rgb24 -f rawvideo -");
}

// The sound as 48 kHz stereo samples.
std::vector<int16_t> soundOf(const std::string& file) {
  const std::string s =
      test::shellOutput("ffmpeg -v error -i " + shellQuote(file) + " -vn -f s16le -ac 2 -ar 48000 -");
  std::vector<int16_t> samples(s.size() / 2);
  std::memcpy(samples.data(), s.data(), samples.size() * 2);
  return samples;
}

double rmsOf(const std::vector<int16_t>& samples, double from, double to) {
  const std::size_t a = static_cast<std::size_t>(from * 48000) * 2;
  const std::size_t b = std::min(samples.size(), static_cast<std::size_t>(to * 48000) * 2);
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return b > a ? std::sqrt(sum / static_cast<double>(b - a)) : 0.0;
}

double number(const std::map<std::string, std::string>& row, const std::string& key) {
  return row.count(key) ? std::atof(row.at(key).c_str()) : -1.0;
}

TEST(VideoFile, StreamsChaptersAndKeyframesForEachFrameSizeAndTvSystem) {
  struct Case {
    Aspect aspect;
    TvStandard tv;
    int32_t lines;
    int32_t units;
    int width, height;
    const char* rate;
    double fps;
    std::vector<int64_t> chapterFrames;  // where each picture starts
    int64_t frames;
  };
  const Case cases[] = {
      // 1 s a picture: two VOBUs of 15 frames.
      {Aspect::Standard, TvStandard::Ntsc, 1080, 2, 1440, 1080, "30000/1001", 30000.0 / 1001, {0, 30, 60}, 90},
      // 1.5 s a picture: VOBUs of 13 and 12 frames in turn through the title.
      {Aspect::Wide, TvStandard::Pal, 720, 3, 1280, 720, "25/1", 25.0, {0, 38, 75}, 113},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // A landscape, a portrait and a wide picture: each padded differently.
    VideoRun r({test::makeNaturalPicture(160, 120, 1), test::makeNaturalPicture(90, 160, 2),
                test::makeNaturalPicture(200, 80, 3)});
    r.ui.controls.aspect = c.aspect;
    r.ui.controls.tvSystem = c.tv;
    r.ui.controls.videoLines = c.lines;
    r.ui.controls.displayUnits = c.units;
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    EXPECT_NE(r.lastMessage().find("動画ﾌｧｲﾙ：" + r.video()), std::string::npos) << r.lastMessage();
    EXPECT_TRUE(platform::fileExists(r.dir / "out/VIDEO_TS/VIDEO_TS.IFO"));  // the disc too
    EXPECT_FALSE(platform::pathExists(r.video() + ".part"));

    const auto streams = probe(r.video(), "-show_entries stream=codec_type,codec_name,profile,level,width,height,"
                                          "pix_fmt,color_space,color_primaries,color_transfer,r_frame_rate,"
                                          "nb_frames:format=duration -show_chapters");
    const auto video = rowsOf(streams, "codec_type", "video");
    ASSERT_EQ(video.size(), 1u);
    const auto& v = video[0];
    EXPECT_EQ(v.at("codec_name"), "h264");
    EXPECT_EQ(v.at("profile"), "High");
    EXPECT_EQ(v.at("level"), "41");
    EXPECT_EQ(v.at("pix_fmt"), "yuv420p");
    EXPECT_EQ(v.at("color_space"), "bt709");
    EXPECT_EQ(v.at("color_primaries"), "bt709");
    EXPECT_EQ(v.at("color_transfer"), "bt709");
    EXPECT_EQ(number(v, "width"), c.width);
    EXPECT_EQ(number(v, "height"), c.height);
    EXPECT_EQ(v.at("r_frame_rate"), c.rate);
    EXPECT_EQ(number(v, "nb_frames"), c.frames);
    EXPECT_TRUE(rowsOf(streams, "codec_type", "audio").empty());  // no music: no sound track
    const auto format = rowsOf(streams, "section", "format");
    ASSERT_EQ(format.size(), 1u);
    EXPECT_NEAR(number(format[0], "duration"), c.frames / c.fps, 1.0 / c.fps);

    const auto chapters = rowsOf(streams, "section", "chapter");
    ASSERT_EQ(chapters.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(number(chapters[i], "start_time"), c.chapterFrames[i] / c.fps, 0.001) << i;
      EXPECT_EQ(chapters[i].at("tag:title"), r.names[i]);
    }
    // Every chapter starts on a keyframe, and a still stretch needs no other.
    const auto frames =
        rowsOf(probe(r.video(), "-select_streams v -show_entries frame=key_frame,pict_type"), "section", "frame");
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(c.frames));
    for (std::size_t f = 0; f < frames.size(); ++f) {
      const bool chapterStart =
          std::find(c.chapterFrames.begin(), c.chapterFrames.end(), static_cast<int64_t>(f)) != c.chapterFrames.end();
      EXPECT_EQ(frames[f].at("key_frame"), chapterStart ? "1" : "0") << "frame " << f;
    }
    // Decoded strictly, every frame of a still is its first frame exactly
    // (the repeats carry nothing but the picture before), and each still
    // shows its own picture.
    const std::vector<std::string> hashes = frameHashes(r.video());
    ASSERT_EQ(hashes.size(), static_cast<std::size_t>(c.frames));
    for (std::size_t i = 0; i < 3; ++i) {
      const int64_t end = i + 1 < 3 ? c.chapterFrames[i + 1] : c.frames;
      const std::string& first = hashes[static_cast<std::size_t>(c.chapterFrames[i])];
      for (int64_t f = c.chapterFrames[i]; f < end; ++f) EXPECT_EQ(hashes[static_cast<std::size_t>(f)], first) << f;
      if (i > 0) {
        EXPECT_NE(first, hashes[static_cast<std::size_t>(c.chapterFrames[i - 1])]) << i;
      }
    }
  }
}

// Every file of the disc folder with its SHA-256.
std::string discHashes(const std::string& folder) {
  return test::shellOutput("cd " + shellQuote(folder) + " && sha256sum *");
}

TEST(VideoFile, BurntCaptionsAndChaptersNamedByThem) {
  // The caption the disc burns in is in the video's frame too, at the
  // bottom, whether the disc's workers made the frame or the video made it
  // alone; a caption the disc shows as a subtitle is on the video's
  // subtitle track instead, its frame clean. The chapter takes the
  // caption's name (its lines joined), a picture without one its file's;
  // each picture lasts its time from the slide list.
  struct Case {
    const char* name;
    bool videoOnly;
  };
  for (const Case c : {Case{"beside the disc", false}, Case{"video only", true}}) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> clean;
    for (const CaptionMode mode : {CaptionMode::Off, CaptionMode::Burn, CaptionMode::Subtitles}) {
      SCOPED_TRACE(static_cast<int>(mode));
      VideoRun r({test::makeNaturalPicture(640, 480, 21), test::makeNaturalPicture(640, 480, 22)});
      // The first picture for 1.5 s of its own, the second for the job's 1 s.
      test::writeFile(r.dir / "show.txt", r.picture(0) + " | 1.5 | Grandma's garden\\nAugust\n" + r.picture(1) + "\n");
      r.ui.controls.slidesPath = r.dir / "show.txt";
      r.ui.controls.captions = mode;
      r.ui.controls.captionText = CaptionText::None;
      r.ui.controls.displayUnits = 2;
      r.ui.controls.videoLines = 720;
      r.ui.controls.videoOnly = c.videoOnly;
      ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
      const auto chapters = rowsOf(probe(r.video(), "-show_chapters"), "section", "chapter");
      ASSERT_EQ(chapters.size(), 2u);
      EXPECT_EQ(chapters[0].at("tag:title"), mode != CaptionMode::Off ? "Grandma's garden August" : r.names[0]);
      EXPECT_EQ(chapters[1].at("tag:title"), r.names[1]);
      EXPECT_NEAR(number(chapters[1], "start_time"), 45 * 1001 / 30000.0, 0.001);
      EXPECT_NEAR(number(chapters[1], "end_time"), 75 * 1001 / 30000.0, 0.001);
      const auto subtitles =
          rowsOf(probe(r.video(), "-show_entries stream=codec_type,codec_name"), "codec_type", "subtitle");
      EXPECT_EQ(subtitles.size(), mode == CaptionMode::Subtitles ? 1u : 0u);
      if (mode == CaptionMode::Subtitles) {
        const std::string srt = test::shellOutput("ffmpeg -v error -i " + shellQuote(r.video()) + " -map 0:s:0 -f srt -");
        EXPECT_NE(srt.find("00:00:00,000 --> 00:00:01,50"), std::string::npos) << srt;  // 45 frames
        EXPECT_NE(srt.find("August"), std::string::npos) << srt;
      }
      const std::vector<uint8_t> frame = frameAt(r.video(), 0.0);
      ASSERT_EQ(frame.size(), 960u * 720 * 3);
      if (mode == CaptionMode::Off) {
        clean = frame;
        continue;
      }
      if (mode == CaptionMode::Subtitles) {
        EXPECT_EQ(frame, clean);
        continue;
      }
      // White text where the clean frame is darker, in the lowest fifth;
      // the rest of the picture as it was.
      const std::size_t row = 960 * 3;
      int white = 0;
      for (std::size_t i = 576 * row; i < frame.size(); ++i) white += frame[i] > 200 && clean[i] < 170;
      EXPECT_GT(white, 300);
      const std::vector<uint8_t> top(frame.begin(), frame.begin() + 480 * row), cleanTop(clean.begin(), clean.begin() + 480 * row);
      EXPECT_GT(test::psnr(top, cleanTop), 40.0);
    }
  }
}

TEST(VideoFile, TitleCardsAreChaptersNamedByTheirTitles) {
  // With title cards each title opens with its card, three seconds, in the
  // video as on the disc; the card's chapter is named by its title.
  VideoRun r({test::makeNaturalPicture(640, 480, 31), test::makeNaturalPicture(640, 480, 32)});
  test::writeFile(r.dir / "show.txt", "# title: Summer\n" + r.picture(0) + "\n# title: Winter\n" + r.picture(1) + "\n");
  r.ui.controls.slidesPath = r.dir / "show.txt";
  r.ui.controls.titleCards = true;
  r.ui.controls.displayUnits = 2;
  r.ui.controls.videoLines = 720;
  ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  const auto chapters = rowsOf(probe(r.video(), "-show_chapters"), "section", "chapter");
  ASSERT_EQ(chapters.size(), 4u);
  const char* names[] = {"Summer", nullptr, "Winter", nullptr};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(chapters[i].at("tag:title"), names[i] ? names[i] : r.names[i / 2]) << i;
  }
  // Card, picture, card, picture: 3, 1, 3, 1 s.
  EXPECT_NEAR(number(chapters[1], "start_time"), 90 * 1001 / 30000.0, 0.001);
  EXPECT_NEAR(number(chapters[2], "start_time"), 120 * 1001 / 30000.0, 0.001);
  EXPECT_NEAR(number(chapters[3], "start_time"), 210 * 1001 / 30000.0, 0.001);
}

// A one-title video of 720 lines, 1 s a picture (30 frames), with its
// captions as a subtitle track: a natural picture of 160 x 120 for each
// caption, made from the number `first` on.
VideoRequest subtitledRequest(const test::TempDir& dir, const std::vector<std::string>& captions, unsigned first,
                              bool captionsOn) {
  VideoRequest request;
  setStartupDefaults(request.settings, dir.path());
  request.settings.videoLines = 720;
  request.settings.displayUnits = 2;
  request.settings.captionsOn = captionsOn;
  request.disc = discProfileFor(request.settings);
  request.plan.titleCount = 1;
  request.plan.titleSizes[0] = static_cast<uint8_t>(captions.size());
  for (std::size_t i = 0; i < captions.size(); ++i) {
    request.pictures.push_back(dir / (std::to_string(i) + ".bmp"));
    test::writeFile(request.pictures.back(),
                    test::bmp24(test::makeNaturalPicture(160, 120, first + static_cast<unsigned>(i))));
  }
  request.captions = captions;
  request.subtitles = true;
  request.path = dir / "show.mp4";
  request.tempBmpPath = dir / "TMP_0065.bmp";
  return request;
}

TEST(VideoFile, CaptionsAsASubtitleTrack) {
  // With the captions kept out of the pictures, each picture's caption is
  // a timed-text (mov_text) sample for the picture's time on a subtitle
  // track, as FFmpeg reads it back; a picture without one shows none.
  // Unicode text is kept as it is.
  test::TempDir dir;
  VideoRequest request = subtitledRequest(dir, {"Grandma's garden", "", "お正月 2025"}, 31, false);
  NullProgressSink sink;
  platform::MessageCatalog messages;
  std::string failure;
  ASSERT_EQ(writeShowVideo(request, sink, failure, messages), VideoOutcome::Written) << failure;
  const auto streams = probe(request.path, "-show_entries stream=codec_type,codec_name");
  const auto subtitles = rowsOf(streams, "codec_type", "subtitle");
  ASSERT_EQ(subtitles.size(), 1u);
  EXPECT_EQ(subtitles[0].at("codec_name"), "mov_text");
  const std::string srt = test::shellOutput("ffmpeg -v error -i " + shellQuote(request.path) + " -map 0:s:0 -f srt -");
  // Each cue's line of times, then its text (in the style FFmpeg reads).
  const std::size_t first = srt.find("00:00:00,000 --> 00:00:01,001\n");
  const std::size_t third = srt.find("00:00:02,002 --> 00:00:03,003\n");
  ASSERT_NE(first, std::string::npos) << srt;
  ASSERT_NE(third, std::string::npos) << srt;
  EXPECT_GT(srt.find("Grandma's garden"), first) << srt;
  EXPECT_LT(srt.find("Grandma's garden"), third) << srt;
  EXPECT_GT(srt.find("お正月 2025"), third) << srt;
  EXPECT_EQ(srt.find("00:00:01,001 -->"), std::string::npos) << srt;  // the second picture has none
  // The chapters are named by the captions, and nothing is burnt in: the
  // first frame is the picture's own.
  const auto chapters = rowsOf(probe(request.path, "-show_chapters"), "section", "chapter");
  ASSERT_EQ(chapters.size(), 3u);
  EXPECT_EQ(chapters[2].at("tag:title"), "お正月 2025");
  request.subtitles = false;
  request.captions.clear();
  request.path = dir / "clean.mp4";
  ASSERT_EQ(writeShowVideo(request, sink, failure, messages), VideoOutcome::Written) << failure;
  EXPECT_EQ(frameAt(dir / "show.mp4", 0.0), frameAt(request.path, 0.0));
}

TEST(VideoFile, MovingFramesBetweenStills) {
  // A still, a moving stretch coded frame by frame, and another still: the
  // stretch starts on a keyframe of its own (the still's repeats before it
  // are the writer's, not the encoder's), each of its frames is its own,
  // and the file decodes strictly with every frame in place.
  test::TempDir dir;
  Mp4Writer writer;
  VideoFormat format;
  format.width = 320;
  format.height = 240;
  const std::string path = dir / "moving.mp4";
  ASSERT_EQ(writer.open(path, format, {VideoChapter{0, "a", ""}, VideoChapter{40, "b", ""}}, 70, nullptr), VideoResult::Ok);
  auto fill = [&](int seed) {
    VideoPlanes p;
    p.y = writer.plane(0, p.yStride);
    p.cb = writer.plane(1, p.cbStride);
    p.cr = writer.plane(2, p.crStride);
    for (int y = 0; y < format.height; ++y) {
      for (int x = 0; x < format.width; ++x) p.y[y * p.yStride + x] = static_cast<uint8_t>(16 + (x * 3 + y + 7 * seed) % 200);
    }
    for (int y = 0; y < format.height / 2; ++y) {
      for (int x = 0; x < format.width / 2; ++x) {
        p.cb[y * p.cbStride + x] = static_cast<uint8_t>(100 + seed);
        p.cr[y * p.crStride + x] = static_cast<uint8_t>(150 - seed);
      }
    }
  };
  fill(0);
  ASSERT_EQ(writer.writePicture(30), VideoResult::Ok);
  for (int i = 1; i <= 10; ++i) {
    fill(i);
    ASSERT_EQ(writer.writeMovingFrame(), VideoResult::Ok);
  }
  fill(20);
  ASSERT_EQ(writer.writePicture(30), VideoResult::Ok);
  ASSERT_EQ(writer.finish(), VideoResult::Ok);
  ASSERT_EQ(writer.commit(), VideoResult::Ok);
  const std::vector<std::string> hashes = frameHashes(path);
  ASSERT_EQ(hashes.size(), 70u);
  for (int f = 1; f < 30; ++f) EXPECT_EQ(hashes[static_cast<std::size_t>(f)], hashes[0]) << f;
  for (int f = 30; f < 41; ++f) EXPECT_NE(hashes[static_cast<std::size_t>(f)], hashes[static_cast<std::size_t>(f - 1)]) << f;
  for (int f = 41; f < 70; ++f) EXPECT_EQ(hashes[static_cast<std::size_t>(f)], hashes[40]) << f;
  const auto frames = rowsOf(probe(path, "-select_streams v -show_entries frame=key_frame"), "section", "frame");
  ASSERT_EQ(frames.size(), 70u);
  for (std::size_t f = 0; f < frames.size(); ++f) {
    EXPECT_EQ(frames[f].at("key_frame"), f == 0 || f == 30 || f == 40 ? "1" : "0") << f;
  }
}

TEST(VideoFile, TheDiscIsTheSameWithTheVideoBesideItAtAnyNumberOfWorkers) {
  // The workers read each photo whole for the video's frame (not
  // pre-shrunk as it is decoded) and fit it to the disc's frame after:
  // the disc's bytes are those of a run without the video, with stills,
  // transitions and pan and zoom, at any number of workers. And the video
  // made from the workers' frames is, byte for byte, the one the video
  // makes alone from the photos, also when the skip-bad check has read and
  // fitted the pictures before (its fitted pictures are no source for a
  // video frame).
  struct Case {
    const char* name;
    Transition transition;
    Motion motion;
    std::vector<int> workers;  // 0: the disc alone, -1: the video alone (the judges)
    bool skipBad = false;
    CaptionMode captions = CaptionMode::Off;  // burnt in: the file's name
  };
  const Case cases[] = {{"stills", Transition::None, Motion::None, {0, -1, 1, 2, 8}},
                        {"stills, checked first", Transition::None, Motion::None, {0, -1, 2}, true},
                        {"crossfades", Transition::Crossfade, Motion::None, {0, -1, 2}},
                        {"pan and zoom", Transition::None, Motion::PanZoom, {0, -1, 1, 2, 8}},
                        {"crossfades over pan and zoom", Transition::Crossfade, Motion::PanZoom, {0, -1, 1, 2, 8}},
                        {"captions over pan and zoom", Transition::Crossfade, Motion::PanZoom, {0, -1, 1, 2, 8}, false,
                         CaptionMode::Burn}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected, expectedVideo;
    for (const int workers : c.workers) {
      VideoRun r({});
      for (int i = 0; i < 3; ++i) {
        // JPEGs larger than twice the disc's frame: decoded through the
        // converter, pre-shrunk as they are read when no video is made.
        ASSERT_EQ(test::runShell("ffmpeg -v error -f lavfi -i testsrc2=size=1600x1200:rate=1 -vf hue=h=" +
                                 std::to_string(100 * i) + " -frames:v 1 -q:v 3 " +
                                 shellQuote(r.ui.input + "/" + std::to_string(i) + ".jpg")),
                  0);
        r.names.push_back(std::to_string(i));
      }
      r.ui.controls.displayUnits = 3;
      r.ui.controls.transition = c.transition;
      r.ui.controls.motion = c.motion;
      r.ui.controls.videoLines = 720;
      r.ui.controls.makeVideo = workers != 0;
      r.ui.controls.videoOnly = workers < 0;
      r.ui.controls.skipBad = c.skipBad;
      r.ui.controls.captions = c.captions;
      r.ui.controls.captionText = CaptionText::Name;
      r.app.workers = std::max(workers, 1);
      ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
      if (workers < 0) {
        expectedVideo = test::shellOutput("sha256sum < " + shellQuote(r.video()));
        continue;
      }
      const std::string hashes = discHashes(r.dir / "out/VIDEO_TS");
      if (workers == 0) {
        expected = hashes;
        continue;
      }
      EXPECT_EQ(hashes, expected) << workers << " workers";
      EXPECT_EQ(test::shellOutput("sha256sum < " + shellQuote(r.video())), expectedVideo) << workers << " workers";
    }
  }
}

TEST(VideoFile, TheFrameAtEachChapterStartIsItsPictureFittedWhole) {
  // Sampled from the whole photo at the video's size; the wide one padded
  // above and below, the tall one at the sides, no overscan margin. The
  // first is over twice the frame's size: halved before the bicubic, it
  // does not alias.
  VideoRun r({test::makeNaturalPicture(2400, 1800, 11), test::makeNaturalPicture(600, 1000, 12),
              test::makeNaturalPicture(1600, 700, 13)});
  r.ui.controls.videoLines = 720;
  r.ui.controls.displayUnits = 2;
  ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
  const auto chapters = probe(r.video(), "-show_chapters");
  ASSERT_EQ(chapters.size(), 3u);
  std::vector<std::vector<uint8_t>> fitted;
  for (std::size_t i = 0; i < 3; ++i) fitted.push_back(fittedByFfmpeg(r.picture(i), 960, 720));
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Half a frame into the chapter: the frame its start shows.
    const std::vector<uint8_t> shown = frameAt(r.video(), number(chapters[i], "start_time") + 0.5 * 1001 / 30000);
    ASSERT_EQ(shown.size(), 960u * 720 * 3);
    ASSERT_EQ(fitted[i].size(), shown.size());
    EXPECT_GE(test::psnr(shown, fitted[i]), 35.0);
    EXPECT_LT(test::psnr(shown, fitted[(i + 1) % 3]), 25.0);  // another picture is told apart
  }
  // A player asked for chapter N shows picture N.
  if (!test::haveTool("mpv")) GTEST_SKIP() << "mpv is not installed";
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const std::string shots = r.dir / ("mpv" + std::to_string(i));
    ASSERT_EQ(test::runShell("mpv --no-config --really-quiet --ao=null --vo=image --vo-image-format=png --vo-image-outdir=" +
                             shellQuote(shots) + " --frames=1 --start=#" + std::to_string(i + 1) + " " +
                             shellQuote(r.video()) + " >/dev/null 2>&1"),
              0);
    const std::vector<uint8_t> shown = rgbOf("ffmpeg -v error -i " + shellQuote(shots + "/00000001.png") +
                                             " -pix_fmt rgb24 -f rawvideo -");
    ASSERT_EQ(shown.size(), fitted[i].size());
    EXPECT_GE(test::psnr(shown, fitted[i]), 30.0);
    EXPECT_LT(test::psnr(shown, fitted[(i + 1) % 3]), 25.0);
    EXPECT_LT(test::psnr(shown, fitted[(i + 2) % 3]), 25.0);
  }
}

// Every frame of a file as 8-bit luma at width x height, decoded strictly.
std::vector<std::vector<uint8_t>> lumaFrames(const std::string& file, int width, int height) {
  const std::vector<uint8_t> all =
      rgbOf("ffmpeg -v error -err_detect explode -xerror -i " + shellQuote(file) + " -vf scale=" +
            std::to_string(width) + ":" + std::to_string(height) + " -pix_fmt gray -f rawvideo -");
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::vector<uint8_t>> frames;
  for (std::size_t at = 0; at + size <= all.size(); at += size) {
    frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  return frames;
}

// Frame n (from 0) of a file, as frameAt gives it.
std::vector<uint8_t> frameNumber(const std::string& file, int64_t n) {
  return rgbOf("ffmpeg -v error -i " + shellQuote(file) + " -frames:v 1 -vf " +
               shellQuote("select=eq(n\\," + std::to_string(n) + "),scale=in_color_matrix=bt709:in_range=tv") +
               " -pix_fmt rgb24 -f rawvideo -");
}

double meanSquaredDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  return a.empty() ? 0.0 : sum / static_cast<double>(a.size());
}

TEST(VideoFile, TransitionsAndPanAndZoomAreTheDiscsShow) {
  // Three pictures of one title at 2 s, 1 s transitions: each transition
  // takes the outgoing picture's last second, pan and zoom spans each
  // picture's whole time, zooming in from the whole picture at even places
  // and out to it at odd ones, as on the disc; every chapter starts on a
  // keyframe at its own picture, the chapter times those of the stills.
  struct Case {
    const char* name;
    Transition transition;
    Motion motion;
    TvStandard tv;
    const char* listed = nullptr;  // the transition a slide list gives the first two pictures (null: no list)
  };
  const Case cases[] = {{"crossfades", Transition::Crossfade, Motion::None, TvStandard::Ntsc},
                        {"pan and zoom", Transition::None, Motion::PanZoom, TvStandard::Pal},
                        {"crossfades over pan and zoom", Transition::Crossfade, Motion::PanZoom, TvStandard::Ntsc},
                        {"wipes", Transition::Wipe, Motion::None, TvStandard::Pal},
                        {"a slide list's own wipes", Transition::Wipe, Motion::None, TvStandard::Ntsc, "wipe"}};
  constexpr int kW = 960, kH = 720, kSmallW = 480, kSmallH = 360;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The middle picture a negative, so that each one differs from the next.
    test::Rgb24 negative = test::makeNaturalPicture(1200, 900, 22);
    for (uint8_t& v : negative.bgr) v = static_cast<uint8_t>(255 - v);
    VideoRun r({test::makeNaturalPicture(1600, 1200, 21), negative, test::makeNaturalPicture(2000, 1500, 23)});
    r.ui.controls.videoLines = 720;
    r.ui.controls.displayUnits = 4;
    r.ui.controls.transition = c.listed ? Transition::None : c.transition;
    r.ui.controls.transitionUnits = 2;
    if (c.listed) {
      test::writeFile(r.dir / "show.txt", r.picture(0) + " | | | " + c.listed + "\n" + r.picture(1) + " | | | " +
                                              c.listed + "\n" + r.picture(2) + "\n");
      r.ui.controls.slidesPath = r.dir / "show.txt";
    }
    r.ui.controls.motion = c.motion;
    r.ui.controls.tvSystem = c.tv;
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    const TvSystem& tv = tvSystemOf(c.tv);
    const double rate = c.tv == TvStandard::Pal ? 25.0 : 30000.0 / 1001;
    const int64_t perPicture = videoFramesOfPicture(tv, 4, 0);
    const int64_t transition = c.transition == Transition::None ? 0 : framesBeforeVobu(tv, 4) - framesBeforeVobu(tv, 2);

    // The show's frames, decoded strictly; a chapter per picture at the
    // stills' times, each starting on a keyframe, the only keyframes.
    const auto frames = lumaFrames(r.video(), kSmallW, kSmallH);
    ASSERT_EQ(static_cast<int64_t>(frames.size()), videoFramesOfTitle(tv, 4, 3));
    const auto chapters = probe(r.video(), "-show_chapters");
    ASSERT_EQ(chapters.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(number(chapters[i], "start_time"), static_cast<double>(i) * perPicture / rate, 1e-3) << i;
    }
    // (A transition after a still coded as one frame and its repeats
    // starts on a keyframe too: the repeats are coded outside the encoder.)
    const auto shown =
        rowsOf(probe(r.video(), "-select_streams v -show_frames -show_entries frame=key_frame"), "section", "frame");
    ASSERT_EQ(static_cast<int64_t>(shown.size()), videoFramesOfTitle(tv, 4, 3));
    for (int64_t f = 0; f < static_cast<int64_t>(shown.size()); ++f) {
      const bool chapterStart = f % perPicture == 0;
      const bool transitionStart = transition > 0 && f % perPicture == perPicture - transition;
      const bool key = shown[static_cast<std::size_t>(f)].at("key_frame") == "1";
      if (chapterStart) {
        EXPECT_TRUE(key) << f;
      } else if (!transitionStart) {
        EXPECT_FALSE(key) << f;
      }
    }

    // Each chapter's first frame is its picture: whole and clean (with pan
    // and zoom, the zoom at an odd place starts tight and ends whole).
    std::vector<std::vector<uint8_t>> clean;
    for (std::size_t i = 0; i < 3; ++i) clean.push_back(fittedByFfmpeg(r.picture(i), kW, kH));
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const int64_t start = static_cast<int64_t>(i) * perPicture;
      const std::vector<uint8_t> first = frameNumber(r.video(), start);
      ASSERT_EQ(first.size(), clean[i].size());
      const bool zoomsOut = c.motion == Motion::PanZoom && i % 2 == 1;
      if (zoomsOut) {
        EXPECT_LT(test::psnr(first, clean[i]), 30.0);
        // Whole at its last frame, where no transition blends it away.
        if (transition == 0) {
          const std::vector<uint8_t> last = frameNumber(r.video(), start + perPicture - 1);
          EXPECT_GE(test::psnr(last, clean[i]), 35.0);
        }
      } else {
        EXPECT_GE(test::psnr(first, clean[i]), 35.0);
      }
    }

    // A transition's middle frame is half way between its two pictures'
    // frames (the crossfade's, taken at the chapter starts); a wipe's
    // middle frame has the left of the next and the right of the outgoing.
    for (int64_t i = 0; transition > 0 && i < 2; ++i) {
      SCOPED_TRACE("transition " + std::to_string(i));
      const auto& from = frames[static_cast<std::size_t>(i * perPicture)];
      const auto& to = frames[static_cast<std::size_t>((i + 1) * perPicture)];
      const auto& middle = frames[static_cast<std::size_t>((i + 1) * perPicture - transition + (transition - 1) / 2)];
      if (c.transition == Transition::Crossfade) {
        std::vector<uint8_t> mean(from.size());
        for (std::size_t p = 0; p < mean.size(); ++p) mean[p] = static_cast<uint8_t>((from[p] + to[p] + 1) / 2);
        // With pan and zoom both move on; the outgoing picture is at its
        // last frames, not at its start.
        if (c.motion == Motion::None) {
          EXPECT_GE(test::psnr(middle, mean), 30.0);
        }
        EXPECT_LT(test::psnr(middle, to), 25.0);
        EXPECT_LT(test::psnr(middle, from), 25.0);
      } else {
        auto columns = [&](const std::vector<uint8_t>& f, int x0, int x1) {
          std::vector<uint8_t> out;
          for (int y = 0; y < kSmallH; ++y) {
            out.insert(out.end(), f.begin() + y * kSmallW + x0, f.begin() + y * kSmallW + x1);
          }
          return out;
        };
        EXPECT_GE(test::psnr(columns(middle, 0, kSmallW / 4), columns(to, 0, kSmallW / 4)), 35.0);
        EXPECT_GE(test::psnr(columns(middle, 3 * kSmallW / 4, kSmallW), columns(from, 3 * kSmallW / 4, kSmallW)), 35.0);
      }
    }

    // Pan and zoom: within each picture's own frames every frame differs
    // from the one before, with no jump (no step above three times the
    // picture's median), and its first and last frames are far apart.
    for (int64_t i = 0; c.motion == Motion::PanZoom && i < 3; ++i) {
      SCOPED_TRACE("picture " + std::to_string(i));
      const int64_t own = perPicture - (i < 2 ? transition : 0);
      std::vector<double> steps;
      for (int64_t f = i * perPicture + 1; f < i * perPicture + own; ++f) {
        steps.push_back(meanSquaredDifference(frames[static_cast<std::size_t>(f - 1)], frames[static_cast<std::size_t>(f)]));
      }
      std::vector<double> sorted = steps;
      std::sort(sorted.begin(), sorted.end());
      const double median = sorted[sorted.size() / 2];
      EXPECT_GT(sorted.front(), 0.0);
      EXPECT_LE(sorted.back(), 3 * median);
      EXPECT_LT(test::psnr(frames[static_cast<std::size_t>(i * perPicture)],
                           frames[static_cast<std::size_t>(i * perPicture + own - 1)]),
                30.0);
    }
  }
}

// The photos' opening for reading while a run goes, by name: an inotify
// watch on their folder from its creation to its end. The closes are
// watched too: inotify merges an event into the one queued just before it
// when they are the same, and an open then a close never are.
class OpenCounter {
 public:
  explicit OpenCounter(const std::string& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
  }
  ~OpenCounter() {
    if (fd_ >= 0) close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  bool watching() const { return fd_ >= 0; }
  // The opens since the watch began, by file name.
  std::map<std::string, int> opens() {
    std::map<std::string, int> counted;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && (e->mask & IN_OPEN)) ++counted[e->name];
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return counted;
  }

 private:
  int fd_;
};

TEST(VideoFile, EachPhotoIsReadOnceForTheDiscAndTheVideo) {
  // The video beside the disc takes each picture from the photo the disc's
  // workers decode, also with pan and zoom (its motion picture at the
  // video's size) and with a caption over it: with the video each photo is
  // opened as often as without it.
  struct Case {
    const char* name;
    Transition transition;
    Motion motion;
    CaptionMode captions;
  };
  const Case cases[] = {{"stills", Transition::None, Motion::None, CaptionMode::Off},
                        {"pan and zoom", Transition::None, Motion::PanZoom, CaptionMode::Off},
                        {"crossfades over pan and zoom, captions", Transition::Crossfade, Motion::PanZoom,
                         CaptionMode::Burn}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, int> without;
    for (const bool video : {false, true}) {
      VideoRun r({});
      for (int i = 0; i < 3; ++i) {
        test::writeJpeg(r.ui.input + "/" + std::to_string(i) + ".jpg", test::makeNaturalPicture(1600, 1200, 40 + i));
      }
      r.ui.controls.displayUnits = 3;
      r.ui.controls.transition = c.transition;
      r.ui.controls.motion = c.motion;
      r.ui.controls.captions = c.captions;
      r.ui.controls.captionText = CaptionText::Name;
      r.ui.controls.videoLines = 720;
      r.ui.controls.makeVideo = video;
      r.app.workers = 2;
      OpenCounter counter(r.ui.input);
      ASSERT_TRUE(counter.watching());
      ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
      const std::map<std::string, int> opens = counter.opens();
      ASSERT_EQ(opens.size(), 3u);
      if (!video) {
        without = opens;
        continue;
      }
      EXPECT_EQ(opens, without);
      EXPECT_EQ(frameHashes(r.video()).size(), static_cast<std::size_t>(3 * 45));
    }
  }
}

// A picture textured in its upper half, so that its pan and zoom shows,
// and of one colour (b, g, r) in its lower half, where a caption goes: a
// still and a moving frame have the same background under it.
test::Rgb24 captionedPicture(unsigned seed, uint8_t b, uint8_t g, uint8_t r) {
  test::Rgb24 p = test::makeNaturalPicture(640, 480, seed);
  for (int y = 200; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint8_t* q = p.at(x, y);
      q[0] = b;
      q[1] = g;
      q[2] = r;
    }
  }
  return p;
}

// Where two luma frames of a width differ by more than 24 levels: a box,
// empty (right <= left) when they do not.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Box differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
  Box box{width, 1 << 20, 0, 0};
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (std::abs(a[i] - b[i]) <= 24) continue;
    const int x = static_cast<int>(i % static_cast<std::size_t>(width)), y = static_cast<int>(i / static_cast<std::size_t>(width));
    box = Box{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
  }
  return box;
}
std::vector<uint8_t> cut(const std::vector<uint8_t>& y, int width, const Box& box) {
  std::vector<uint8_t> out;
  for (int row = box.top; row < box.bottom; ++row) {
    const auto from = y.begin() + static_cast<std::ptrdiff_t>(row) * width;
    out.insert(out.end(), from + box.left, from + box.right);
  }
  return out;
}

TEST(VideoFile, CaptionsStayPutOverPanAndZoomOnTheDiscAndInTheVideo) {
  // A caption burnt in stays on every frame of a pan and zoom, where the
  // still has it and as it looks there, while the picture moves under it;
  // in a crossfade each picture brings its own. Judged by FFmpeg's decode
  // of the disc's VOB and of the video: in the caption's box (where the
  // captioned still differs from the clean one) the moving frame is the
  // captioned still's (>= 30 dB), and the clean moving frame is not.
  struct Case {
    const char* name;
    TvStandard tv;
  };
  for (const Case& c : {Case{"NTSC", TvStandard::Ntsc}, Case{"PAL", TvStandard::Pal}}) {
    SCOPED_TRACE(c.name);
    const TvSystem& tv = tvSystemOf(c.tv);
    const int height = c.tv == TvStandard::Pal ? 576 : 480;
    // [moving][captioned]: each show's frames on the disc and in the video;
    // and the moving show with its captions as subtitles.
    std::vector<std::vector<uint8_t>> disc[2][2], video[2][2], subtitledDisc, subtitledVideo;
    std::string srt;
    for (const int moving : {0, 1, 2}) {
      for (const bool captioned : {false, true}) {
        if (moving == 2 && !captioned) continue;
        VideoRun r({captionedPicture(51, 120, 70, 40), captionedPicture(52, 40, 90, 130)});
        test::writeFile(r.dir / "show.txt", r.picture(0) + (captioned ? " | | Alpha garden\n" : "\n") + r.picture(1) +
                                                (captioned ? " | | Omega beach\n" : "\n"));
        r.ui.controls.slidesPath = r.dir / "show.txt";
        r.ui.controls.captions = moving == 2 ? CaptionMode::Subtitles : CaptionMode::Burn;
        r.ui.controls.captionText = CaptionText::None;
        r.ui.controls.displayUnits = 4;
        r.ui.controls.transition = Transition::Crossfade;
        r.ui.controls.transitionUnits = 2;
        r.ui.controls.motion = moving ? Motion::PanZoom : Motion::None;
        r.ui.controls.tvSystem = c.tv;
        r.ui.controls.videoLines = 720;
        ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
        const test::DecodedVideo v = test::decodeMpeg2(test::readFile(r.dir / "out/VIDEO_TS/VTS_01_1.VOB"), true);
        EXPECT_EQ(v.errors, 0);
        if (moving == 2) {
          subtitledDisc = v.luma;
          subtitledVideo = lumaFrames(r.video(), 960, 720);
          srt = test::shellOutput("ffmpeg -v error -i " + shellQuote(r.video()) + " -map 0:s:0 -f srt -");
          continue;
        }
        disc[moving][captioned] = v.luma;
        video[moving][captioned] = lumaFrames(r.video(), 960, 720);
      }
    }
    // Captions as subtitles leave the moving pictures clean, on the disc and
    // in the video, and go on the video's subtitle track.
    EXPECT_TRUE(subtitledDisc == disc[1][0]);
    EXPECT_TRUE(subtitledVideo == video[1][0]);
    EXPECT_LT(srt.find("Alpha garden"), srt.find("Omega beach")) << srt;
    EXPECT_NE(srt.find("Omega beach"), std::string::npos) << srt;
    // The middle of the first picture's own frames, of the crossfade out of
    // it, and of the second picture's.
    const int64_t perPicture = videoFramesOfPicture(tv, 4, 0);
    const int64_t fade = framesBeforeVobu(tv, 4) - framesBeforeVobu(tv, 2);
    const int64_t frames[] = {(perPicture - fade) / 2, perPicture - fade / 2, perPicture + perPicture / 2};
    struct Output {
      const char* name;
      std::vector<std::vector<uint8_t>> (&shows)[2][2];
      int width, height;
    };
    for (const Output& o : {Output{"disc", disc, 720, height}, Output{"video", video, 960, 720}}) {
      SCOPED_TRACE(o.name);
      for (const auto& moving : o.shows) {
        for (const auto& show : moving) ASSERT_EQ(static_cast<int64_t>(show.size()), 2 * perPicture);
      }
      for (const int64_t f : frames) {
        SCOPED_TRACE(f);
        const std::size_t i = static_cast<std::size_t>(f);
        const Box box = differing(o.shows[0][1][i], o.shows[0][0][i], o.width);
        ASSERT_GT(box.right - box.left, o.width / 8);
        EXPECT_GT(box.top, o.height * 3 / 5);
        const std::vector<uint8_t> still = cut(o.shows[0][1][i], o.width, box);
        EXPECT_GE(test::psnr(cut(o.shows[1][1][i], o.width, box), still), 30.0);
        EXPECT_LT(test::psnr(cut(o.shows[1][0][i], o.width, box), still), 20.0);
      }
    }
  }
}

TEST(VideoFile, TheSubtitleTrackIsShownFromTheStartOnlyWithCaptionsOn) {
  // With the captions switched on from the start the subtitle track is the
  // default one (players show it); without, it is there to be chosen. The
  // track reads back the same either way.
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on);
    test::TempDir dir;
    VideoRequest request = subtitledRequest(dir, {"Harbour", "Lighthouse"}, 61, on);
    NullProgressSink sink;
    platform::MessageCatalog messages;
    std::string failure;
    ASSERT_EQ(writeShowVideo(request, sink, failure, messages), VideoOutcome::Written) << failure;
    const auto streams = probe(request.path, "-show_entries stream=codec_type,codec_name:stream_disposition=default");
    const auto subtitles = rowsOf(streams, "codec_type", "subtitle");
    ASSERT_EQ(subtitles.size(), 1u);
    EXPECT_EQ(subtitles[0].at("codec_name"), "mov_text");
    EXPECT_EQ(subtitles[0].at("disposition:default"), on ? "1" : "0");
    EXPECT_EQ(rowsOf(streams, "codec_type", "video")[0].at("disposition:default"), "1");
    const std::string srt = test::shellOutput("ffmpeg -v error -i " + shellQuote(request.path) + " -map 0:s:0 -f srt -");
    const std::size_t first = srt.find("00:00:00,000 --> 00:00:01,001\n");
    const std::size_t second = srt.find("00:00:01,001 --> 00:00:02,002\n");
    ASSERT_NE(first, std::string::npos) << srt;
    ASSERT_NE(second, std::string::npos) << srt;
    EXPECT_GT(srt.find("Harbour"), first) << srt;
    EXPECT_LT(srt.find("Harbour"), second) << srt;
    EXPECT_GT(srt.find("Lighthouse"), second) << srt;
    EXPECT_EQ(frameHashes(request.path).size(), 60u);
  }
}

TEST(VideoFile, TheMusicIsAacWithTheDiscsFadeAndSilenceAfterItsEnd) {
  struct Case {
    double musicSeconds;
    bool loudAtEnd;  // the music still plays in the show's last half second
  };
  // Music longer than the show fades out over its last seconds; shorter
  // music is followed by silence.
  for (const Case c : {Case{12.0, false}, Case{1.5, false}}) {
    SCOPED_TRACE(c.musicSeconds);
    VideoRun r({test::makeNaturalPicture(64, 48, 1), test::makeNaturalPicture(64, 48, 2)});
    const std::string music = r.dir / "music.wav";
    ASSERT_EQ(test::runShell("ffmpeg -v error -f lavfi -i sine=frequency=440:duration=" + std::to_string(c.musicSeconds) +
                             " -ac 2 -ar 44100 " + shellQuote(music)),
              0);
    r.ui.controls.musicPaths = {music};
    r.ui.controls.videoLines = 720;
    r.ui.controls.displayUnits = 8;  // 4 s a picture: the show lasts 8.008 s
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    const auto streams =
        probe(r.video(), "-show_entries stream=codec_type,codec_name,sample_rate,channels,bit_rate,duration");
    const auto audio = rowsOf(streams, "codec_type", "audio");
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].at("codec_name"), "aac");
    EXPECT_EQ(audio[0].at("sample_rate"), "48000");
    EXPECT_EQ(audio[0].at("channels"), "2");
    EXPECT_NEAR(number(audio[0], "duration"), 8.008, 0.05);
    const std::vector<int16_t> sound = soundOf(r.video());
    const double loud = rmsOf(sound, 0.2, 1.2);
    EXPECT_GT(loud, 1000.0);
    EXPECT_LT(rmsOf(sound, 7.6, 7.95), loud / 10);
    if (c.musicSeconds > 8.0) {
      // Fading: quieter in the last seconds, but not yet silent.
      const double fading = rmsOf(sound, 6.2, 6.8);
      EXPECT_LT(fading, loud * 0.8);
      EXPECT_GT(fading, loud * 0.1);
    } else {
      EXPECT_LT(rmsOf(sound, 2.0, 7.9), 50.0);
    }
  }
}

TEST(VideoFile, AFailedOrStoppedVideoLeavesTheDiscAndNoPartialFile) {
  struct Case {
    const char* name;
    std::string videoPath;  // relative to the run's folder unless absolute
    bool videoOnly;
    const char* cancelDuring;
    ConversionOutcome outcome;
    const char* message;
    bool discMade;
  };
  const Case cases[] = {
      // Refused before anything is written.
      {"no such folder", "nowhere/show.mp4", false, nullptr, ConversionOutcome::Failed, "動画ﾌｧｲﾙの保存先フォルダが存在しません",
       false},
      {"a folder", "in", false, nullptr, ConversionOutcome::Failed, "はフォルダです。動画ﾌｧｲﾙを作成できません", false},
      // Cannot be created: the disc stands and the run reports both.
      {"cannot create", "/proc/show.mp4", false, nullptr, ConversionOutcome::Failed, "動画ﾌｧｲﾙを作成できません：/proc/show.mp4",
       true},
      {"cannot create, video only", "/proc/show.mp4", true, nullptr, ConversionOutcome::Failed,
       "動画ﾌｧｲﾙを作成できません：/proc/show.mp4", false},
      // Stopped while the video is written.
      {"stopped", "show.mp4", false, "動画ﾌｧｲﾙ作成中", ConversionOutcome::Failed, "動画ﾌｧｲﾙの作成を中止しました", true},
      {"stopped, video only", "show.mp4", true, "動画ﾌｧｲﾙ作成中", ConversionOutcome::Cancelled,
       "動画ﾌｧｲﾙの作成を中止しました", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VideoRun r({test::makeNaturalPicture(64, 48, 1), test::makeNaturalPicture(64, 48, 2)});
    const std::string path = c.videoPath[0] == '/' ? c.videoPath : r.dir / c.videoPath;
    r.ui.controls.videoPath = path;
    r.ui.controls.videoOnly = c.videoOnly;
    r.ui.controls.videoLines = 720;
    if (c.cancelDuring) r.ui.sink.cancelDuring = c.cancelDuring;
    EXPECT_EQ(r.go(), c.outcome) << r.lastMessage();
    EXPECT_NE(r.lastMessage().find(c.message), std::string::npos) << r.lastMessage();
    EXPECT_FALSE(platform::pathExists(path + ".part"));
    if (c.videoPath != "in") {
      EXPECT_FALSE(platform::pathExists(path));
    }
    EXPECT_EQ(platform::fileExists(r.dir / "out/VIDEO_TS/VTS_01_1.VOB"), c.discMade);
    if (c.discMade) {
      EXPECT_NE(r.lastMessage().find("正常終了しました"), std::string::npos) << r.lastMessage();
    }
  }
}

TEST(VideoFile, AFailedDiscLeavesTheVideo) {
  if (!platform::pathExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
  // The disc fails as its first title's VOBU pointers are written (a full
  // disk there), after the workers have read the pictures, or, with
  // two titles, before the second title's pictures are read: the video
  // is made whole all the same, from the frames the workers handed over
  // and from the pictures the encoder reads itself.
  struct Case {
    const char* name;
    bool twoTitles;
  };
  for (const Case c : {Case{"one title", false}, Case{"two titles", true}}) {
    SCOPED_TRACE(c.name);
    VideoRun r({});
    const std::vector<std::string> folders = c.twoTitles ? std::vector<std::string>{"a", "b"} : std::vector<std::string>{""};
    for (std::size_t f = 0; f < folders.size(); ++f) {
      const std::string folder = folders[f].empty() ? r.ui.input : r.ui.input + "/" + folders[f];
      test::makeFolders(folder);
      for (int i = 0; i < 2; ++i) {
        const std::string name = (folders[f].empty() ? "" : folders[f]) + std::to_string(i);
        test::writeFile(folder + "/" + name + ".bmp",
                        test::bmp24(test::makeNaturalPicture(160, 120, static_cast<unsigned>(10 * f + i + 1))));
      }
    }
    r.ui.controls.subFolders = c.twoTitles;
    r.ui.controls.titlePerSubFolder = c.twoTitles;
    r.ui.controls.videoLines = 720;
    r.ui.controls.displayUnits = 2;
    bool failedOnce = false;
    r.ui.sink.onCaption = [&](const std::string& caption) {
      if (caption != "VOBUﾎﾟｲﾝﾀ更新中" || failedOnce) return;
      failedOnce = true;
      std::remove((r.dir / "out/VIDEO_TS/VTS_01_1.VOB").c_str());
      ASSERT_EQ(symlink("/dev/full", (r.dir / "out/VIDEO_TS/VTS_01_1.VOB").c_str()), 0);
    };
    EXPECT_EQ(r.go(), ConversionOutcome::Failed);
    EXPECT_NE(r.lastMessage().find("VOBファイルの作成に失敗しました"), std::string::npos) << r.lastMessage();
    EXPECT_NE(r.lastMessage().find("動画ﾌｧｲﾙ：" + r.video()), std::string::npos) << r.lastMessage();
    const auto chapters = rowsOf(probe(r.video(), "-show_chapters"), "section", "chapter");
    EXPECT_EQ(chapters.size(), c.twoTitles ? 4u : 2u);
    const std::string decoded =
        test::shellOutput("ffmpeg -v error -err_detect explode -xerror -i " + shellQuote(r.video()) + " -f null - 2>&1");
    EXPECT_EQ(decoded, "");
    EXPECT_FALSE(platform::pathExists(r.video() + ".part"));
  }
}

TEST(VideoFile, WithoutTheEncoderLibrariesTheVideoFailsClearlyAndTheDiscIsWhole) {
  // FFmpeg's libraries are loaded by name when the video is made: a
  // libavcodec that is no libavcodec (a library without its functions,
  // found first on the library path) stands for one that is missing.
  test::TempDir dir;
  const std::string in = dir / "in";
  test::makeFolders(in);
  for (int i = 0; i < 2; ++i) {
    test::writeFile(in + "/" + std::to_string(i) + ".bmp", test::bmp24(test::makeNaturalPicture(160, 120, i + 7)));
  }
  const std::string stubs = dir / "stubs";
  test::makeFolders(stubs);
  const std::string stub = test::shellOutput("ls /lib/*-linux-gnu/libdl.so.2 /lib64/libdl.so.2 2>/dev/null | head -1");
  if (stub.size() < 2) GTEST_SKIP() << "no libdl.so.2 to stand for a library without FFmpeg's functions";
  const std::string link = stubs + "/libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
  ASSERT_EQ(symlink(stub.substr(0, stub.size() - 1).c_str(), link.c_str()), 0);
  // The link goes before anything can follow it to the system's library.
  struct RemoveLink {
    const std::string& path;
    ~RemoveLink() { std::remove(path.c_str()); }
  } removeLink{link};
  std::string judge;
  ASSERT_EQ(test::runCli(shellQuote(in) + " " + shellQuote(dir / "judge/VIDEO_TS"), &judge), 0) << judge;
  struct Case {
    const char* name;
    const char* options;
    bool disc;
  };
  for (const Case c : {Case{"beside the disc", "", true}, Case{"video only", "--video-only ", false}}) {
    SCOPED_TRACE(c.name);
    const std::string out = dir / (std::string(c.disc ? "disc" : "only") + "/VIDEO_TS");
    const std::string video = dir / (std::string(c.disc ? "disc" : "only") + ".mp4");
    std::string text;
    const int status = test::runShell("LD_LIBRARY_PATH=" + shellQuote(stubs) + " " +
                                          shellQuote(test::binDir() + "/stillmux-cli") + " --yes " + c.options +
                                          "--video " + shellQuote(video) + " " + shellQuote(in) + " " +
                                          shellQuote(out) + " </dev/null 2>&1",
                                      &text);
    EXPECT_NE(status, 0);
    EXPECT_NE(text.find("動画ﾌｧｲﾙを作れません：FFmpegのライブラリ（libavcodec，libavformat）が見つかりません"),
              std::string::npos)
        << text;
    EXPECT_FALSE(platform::pathExists(video));
    EXPECT_FALSE(platform::pathExists(video + ".part"));
    if (c.disc) {
      EXPECT_EQ(discHashes(out), discHashes(dir / "judge/VIDEO_TS"));
    } else {
      EXPECT_FALSE(platform::fileExists(out + "/VIDEO_TS.IFO"));
    }
  }
}

TEST(VideoFile, CommandLineVideoOnlyAndAFullDisk) {
  test::TempDir dir;
  const std::string in = dir / "in";
  test::makeFolders(in);
  for (int i = 0; i < 2; ++i) {
    test::writeFile(in + "/" + std::to_string(i) + ".bmp", test::bmp24(test::makeNaturalPicture(320, 240, i + 5)));
  }
  const std::string out = dir / "out/VIDEO_TS";
  std::string text;
  // Only the video, named after the output folder; no DVD files.
  ASSERT_EQ(test::runCli("--video-only --video-size 720 " + shellQuote(in) + " " + shellQuote(out), &text), 0) << text;
  EXPECT_NE(text.find("動画ﾌｧｲﾙ：" + out + ".mp4"), std::string::npos) << text;
  EXPECT_FALSE(platform::fileExists(out + "/VIDEO_TS.IFO"));
  EXPECT_EQ(probe(out + ".mp4", "-show_chapters").size(), 2u);
  // A file that may not grow beyond 16 KiB stands for a full disk: a clear
  // message and no file left, the one before it untouched.
  const std::string full = dir / "full.mp4";
  const int status = test::runShell("ulimit -f 32; trap '' XFSZ; LANG=C " + shellQuote(test::binDir() + "/stillmux-cli") +
                                    " --video-only --video " + shellQuote(full) + " " + shellQuote(in) + " " +
                                    shellQuote(dir / "out2/VIDEO_TS") + " </dev/null 2>&1",
                                    &text);
  EXPECT_NE(status, 0);
  EXPECT_NE(text.find("動画ﾌｧｲﾙを書き込めません"), std::string::npos) << text;
  EXPECT_FALSE(platform::pathExists(full));
  EXPECT_FALSE(platform::pathExists(full + ".part"));
  EXPECT_TRUE(platform::fileExists(out + ".mp4"));
}

}  // namespace
}  // namespace smx
