/*
 * Builds inputs for the tests and checks the results from outside. Pictures are made in memory as
 * packed B, G, R rows, then turned into a converted frame, a BMP or a JPEG. Both decoders share
 * decodeStream, which feeds libavcodec from a parser or from a demuxed temporary file and counts
 * errors in one process-wide counter, so decodes must run one at a time. playDisc drives libdvdnav
 * and hands its events to a callback, on which the title and cell listings are built. The command
 * helpers all end in runShell.
 */
#include "tests/test_support.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include <jpeglib.h>

extern "C" {
#include <dvdnav/dvdnav.h>
}
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include "platform/platform.h"

namespace smx::test {

TempDir::TempDir() {
  char tmpl[] = "/tmp/stillmux-test-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the template must be a writable array and not
  // a literal.
  const char* p = mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = std::string(p) + "/";
}

TempDir::~TempDir() {
  // The filesystem calls report into ec instead of throwing, since an exception must not leave a
  // destructor.
  std::error_code ec;
  // Make read-only leftovers removable, then remove everything. A link is
  // never followed: chmod would change the file it points to, which may be
  // outside the folder (a system library a test stands a link in for).
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A separate error code keeps one unreadable entry from ending the walk, whose loop condition
    // tests ec; that entry is just skipped.
    std::error_code linkEc;
    if (it->is_symlink(linkEc) || linkEc) continue;
    // The iterator yields a folder before it descends into it, so the folder is opened up in time
    // for the next increment.
    chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ec);
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  // An empty vector still leaves an empty file behind; its data() may be null, so fwrite is not
  // called.
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void writeFile(const std::string& path, const std::string& text) {
  writeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> readFile(const std::string& path) { return platform::readFileBytes(path); }

std::string readText(const std::string& path) {
  std::vector<uint8_t> b = readFile(path);
  return std::string(b.begin(), b.end());
}

void makeFolders(const std::string& path) { std::filesystem::create_directories(path); }

Rgb24 makeRgb(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
  Rgb24 p;
  p.width = width;
  p.height = height;
  // Rows are packed with no padding, which at() relies on. The cast comes first so that the
  // product is computed in size_t and not in int.
  p.bgr.resize(static_cast<std::size_t>(width) * height * 3);
  for (std::size_t i = 0; i < p.bgr.size(); i += 3) {
    p.bgr[i] = b;
    p.bgr[i + 1] = g;
    p.bgr[i + 2] = r;
  }
  return p;
}

Rgb24 makeNaturalPicture(int width, int height, unsigned seed) {
  Rgb24 p = makeRgb(width, height, 0, 0, 0);
  std::mt19937 rng(seed);
  // A fixed seed repeats the same picture with the same standard library. Each pixel draws its
  // grain three times in the order B, G, R, so changing that order changes the picture.
  std::uniform_int_distribution<int> grain(-6, 6);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Coordinates are fractions of the picture, so the shapes scale with it. At 720 x 480 the
      // disc is an ellipse around (252, 192), about 102 pixels wide and 68 high from its centre,
      // and the bar covers columns 433 to 489.
      const double u = static_cast<double>(x) / width, v = static_cast<double>(y) / height;
      double r = 120 + 90 * std::sin(6.0 * u + 2.0 * v);
      double g = 110 + 80 * std::cos(4.0 * v - 3.0 * u);
      double b = 100 + 70 * std::sin(9.0 * u * v + 1.0);
      // A bright disc and a dark bar give sharp edges.
      const double dx = u - 0.35, dy = v - 0.4;
      if (dx * dx + dy * dy < 0.02) r = g = b = 235;
      if (u > 0.6 && u < 0.68) r = g = b = 25;
      auto px = p.at(x, y);
      // With the present constants the values stay between 19 (bar 25 - 6) and 241 (disc 235 + 6);
      // the clamp matters once an amplitude is raised, as the cast to a byte would wrap.
      px[0] = static_cast<uint8_t>(std::clamp(b + grain(rng), 0.0, 255.0));
      px[1] = static_cast<uint8_t>(std::clamp(g + grain(rng), 0.0, 255.0));
      px[2] = static_cast<uint8_t>(std::clamp(r + grain(rng), 0.0, 255.0));
    }
  }
  return p;
}

Rgb24 makeNoisePicture(int width, int height, unsigned seed) {
  Rgb24 p = makeRgb(width, height, 0, 0, 0);
  std::mt19937 rng(seed);
  // Keeps the low 8 bits of each draw, so every byte value is equally likely and neighbouring
  // pixels have nothing in common.
  for (auto& byte : p.bgr) byte = static_cast<uint8_t>(rng() & 255);
  return p;
}

// The picture must be exactly 720 x 480, because the copy below uses fixed row lengths and counts.
FrameStore frameOf(const Rgb24& pic) {
  SourceImage img;
  img.width = 720;
  img.height = 480;
  img.stride = 2160;
  // The source image is stored bottom-up: picture row 0 goes to row 479 and row 479 to row 0. A
  // row is 720 x 3 = 2160 bytes.
  for (int y = 0; y < 480; ++y) std::memcpy(img.picture.get() + static_cast<std::size_t>(479 - y) * 2160, pic.at(0, y), 2160);
  FrameStore frame;
  convertToYCbCr(img, ColourParams{}, frame);
  return frame;
}

namespace {
// Stores the low n bytes of value, lowest first: 720 (0x2D0) in 4 bytes becomes D0 02 00 00. The
// vector must already reach at + n.
void le(std::vector<uint8_t>& v, std::size_t at, uint32_t value, int n) {
  for (int i = 0; i < n; ++i) v[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
}  // namespace

std::vector<uint8_t> bmp24(const Rgb24& pic, bool topDown) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 3 gives 9 bytes, rounded up to 12.
  // The padding is zero because the whole buffer starts zeroed.
  const int stride = ((3 * pic.width + 3) / 4) * 4;
  std::vector<uint8_t> out(54 + static_cast<std::size_t>(stride) * pic.height, 0);
  out[0] = 'B';
  out[1] = 'M';
  le(out, 2, static_cast<uint32_t>(out.size()), 4);
  // The pixels start after the 14-byte file header and the 40-byte info header. Fields not set
  // here stay 0, which for the compression field means uncompressed.
  le(out, 10, 54, 4);
  le(out, 14, 40, 4);
  le(out, 18, static_cast<uint32_t>(pic.width), 4);
  // A negative height marks a top-down file; the cast stores it in two's complement, so -480
  // becomes 0xFFFFFE20.
  le(out, 22, static_cast<uint32_t>(topDown ? -pic.height : pic.height), 4);
  le(out, 26, 1, 2);
  le(out, 28, 24, 2);
  for (int row = 0; row < pic.height; ++row) {
    const int y = topDown ? row : pic.height - 1 - row;
    std::memcpy(&out[54 + static_cast<std::size_t>(row) * stride], pic.at(0, y), static_cast<std::size_t>(pic.width) * 3);
  }
  return out;
}

void writeJpeg(const std::string& path, const Rgb24& pic, int quality, int orientation, bool progressive,
               bool greyscale) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it. The standard handler ends the process on a fatal error, so no failure returns
  // here.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = static_cast<JDIMENSION>(pic.width);
  cinfo.image_height = static_cast<JDIMENSION>(pic.height);
  cinfo.input_components = 3;
  // This libjpeg-turbo extension takes the B, G, R rows as they are. It must be set before
  // jpeg_set_defaults, which derives the file's colour space from it.
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  if (greyscale) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // Comes after the colour space is settled, since the scan script depends on the number of
  // components.
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // 0 writes no tag at all. A marker must go between jpeg_start_compress and the first scanline.
  // In the bytes, 8 is the IFD's offset, 0x0112 the tag, 3 the 16-bit type and 1 the count,
  // followed by the value and a zero offset for no further IFD.
  if (orientation > 0) {
    // APP1 "Exif": a little-endian TIFF header with one IFD entry, Orientation.
    const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<uint8_t>(orientation), 0, 0, 0, 0, 0, 0, 0};
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif, sizeof exif);
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, though compression only reads the row. jpeg_write_scanlines
    // advances next_scanline, which ends the loop.
    JSAMPROW row = const_cast<uint8_t*>(pic.at(0, static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  // Finishing writes the last buffered bytes to f, so it must come before fclose.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(f);
}

namespace {
// A global because libav's log callback has no argument for the caller's own data. decodeStream
// resets it at the start of each run.
int gDecodeErrors = 0;
void countErrors(void*, int level, const char*, va_list) {
  // Lower levels are more severe in libav, so this counts errors and anything worse, but not
  // warnings.
  if (level <= AV_LOG_ERROR) ++gDecodeErrors;
}
// The audio's errors: those of the demuxer and the AC-3 decoder, not those of
// the video decoder the demuxer opens to probe a VOB that starts inside a
// picture (a VOB file after a title's first begins where the last one ended).
void countAudioErrors(void* avcl, int level, const char*, va_list) {
  if (level > AV_LOG_ERROR) return;
  // By libav's convention a logging context begins with a pointer to its AVClass; messages without
  // a context come with null and are counted.
  const AVClass* cls = avcl ? *static_cast<const AVClass* const*>(avcl) : nullptr;
  // The class name is checked first because only then is the cast to AVCodecContext valid.
  if (cls && std::strcmp(cls->class_name, "AVCodecContext") == 0 &&
      static_cast<const AVCodecContext*>(avcl)->codec_id != AV_CODEC_ID_AC3) {
    return;
  }
  ++gDecodeErrors;
}

// Splits an elementary stream into the codec's packets with its libavcodec
// parser and hands each to send, the parser's flush included.
template <typename Send>
void parseElementary(AVCodecID id, AVCodecContext* ctx, const std::vector<uint8_t>& stream, AVPacket* pkt,
                     Send send) {
  AVCodecParserContext* parser = av_parser_init(id);
  const uint8_t* data = stream.data();
  std::size_t left = stream.size();
  // One extra pass with no data and size 0 makes the parser give up the packet it still holds,
  // because it knows a packet's end only from what follows. An empty stream gets just this pass.
  for (bool last = false; !last;) {
    last = left == 0;
    uint8_t* outData = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(parser, ctx, &outData, &outSize, last ? nullptr : data,
                                      static_cast<int>(left), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    data += used;
    left -= static_cast<std::size_t>(used);
    if (outSize > 0) {
      // The packet only borrows the parser's buffer, which the next parse may overwrite, so send
      // must be done with it on return. avcodec_send_packet makes its own copy of such data.
      pkt->data = outData;
      pkt->size = outSize;
      send(pkt);
    }
  }
  av_parser_close(parser);
}

// Demuxes a program stream through a temporary file with libavformat's
// MPEG-PS reader and hands each packet of the codec to send with its stream.
// Returns the number of errors: the file not written or not opened.
template <typename Send>
int demuxProgramStream(AVCodecID id, const std::vector<uint8_t>& stream, Send send) {
  int errors = 0;
  char tmpl[] = "/tmp/stillmux-ps-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return errors;
  if (write(fd, stream.data(), stream.size()) < 0) ++errors;
  close(fd);
  AVFormatContext* fmt = nullptr;
  // Naming the format skips probing, so the bytes are read as a program stream whatever they look
  // like.
  const AVInputFormat* ps = av_find_input_format("mpeg");
  if (avformat_open_input(&fmt, tmpl, ps, nullptr) == 0) {
    avformat_find_stream_info(fmt, nullptr);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(fmt, p) == 0) {
      // Looked up anew for each packet because this demuxer can add streams while it reads.
      const AVStream* st = fmt->streams[p->stream_index];
      if (st->codecpar->codec_id == id) send(st, p);
      av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&fmt);
  } else {
    ++errors;
  }
  unlink(tmpl);
  return errors;
}
}  // namespace

namespace {
// Decodes the stream (elementary, or the program stream's packets of the
// codec) with libavcodec at the given error recognition, libav's messages
// counted by logCallback: every packet goes to onPacket before it is sent,
// every frame to onFrame. Returns the failed sends, demux errors and counted
// messages.
template <class OnPacket, class OnFrame>
int decodeStream(AVCodecID id, int errRecognition, void (*logCallback)(void*, int, const char*, va_list),
                 const std::vector<uint8_t>& stream, bool programStream, OnPacket onPacket, OnFrame onFrame) {
  int errors = 0;
  gDecodeErrors = 0;
  // The callback is process-wide, so it is put back to the default once the decoder is freed;
  // messages given while freeing still count.
  av_log_set_callback(logCallback);
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // Has to be set before avcodec_open2 so that the decoder starts with it.
  ctx->err_recognition = errRecognition;
  avcodec_open2(ctx, codec, nullptr);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  // Takes every ready frame after each send. Otherwise the decoder could refuse the next packet as
  // full, and that would count as an error. The frame is reused, so onFrame must copy what it
  // keeps.
  auto take = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) onFrame(frame);
  };
  const auto send = [&](AVPacket* p) {
    if (avcodec_send_packet(ctx, p) < 0) ++errors;
    take();
  };
  // Parsed packets have no AVStream, so onPacket is called for program streams only; firstPts of a
  // raw AC-3 stream therefore stays -1.
  if (!programStream) {
    parseElementary(id, ctx, stream, pkt, send);
  } else {
    errors += demuxProgramStream(id, stream, [&](const AVStream* st, AVPacket* p) {
      onPacket(st, p);
      send(p);
    });
  }
  // The null packet drains the decoder: MPEG-2 holds back a picture for reordering, and the last
  // one would be missing without this.
  avcodec_send_packet(ctx, nullptr);
  take();
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  av_log_set_callback(av_log_default_callback);
  // One fault may both fail a send and log a message, so the sum tells none from some, not the
  // exact number of faults.
  return errors + gDecodeErrors;
}
}  // namespace

DecodedVideo decodeMpeg2(const std::vector<uint8_t>& stream, bool programStream) {
  DecodedVideo out;
  out.errors += decodeStream(
      AV_CODEC_ID_MPEG2VIDEO, AV_EF_EXPLODE | AV_EF_BITSTREAM | AV_EF_BUFFER, countErrors, stream, programStream,
      [](const AVStream*, AVPacket*) {},
      [&](const AVFrame* frame) {
        ++out.frames;
        out.width = frame->width;
        out.height = frame->height;
        std::vector<uint8_t> y(static_cast<std::size_t>(frame->width) * frame->height);
        for (int r = 0; r < frame->height; ++r) {
          // Copied row by row because linesize can exceed the width through padding.
          std::memcpy(&y[static_cast<std::size_t>(r) * frame->width], frame->data[0] + r * frame->linesize[0],
                      static_cast<std::size_t>(frame->width));
        }
        out.luma.push_back(std::move(y));
      });
  return out;
}

namespace {

// Appends a decoded audio frame's samples to out, one vector per channel.
void takeAudio(const AVFrame* f, DecodedAudio& out) {
  const int channels = f->ch_layout.nb_channels;
  out.channels = channels;
  out.sampleRate = f->sample_rate;
  // Only grows, so a later frame with fewer channels keeps the samples already collected.
  if (out.samples.size() < static_cast<std::size_t>(channels)) out.samples.resize(static_cast<std::size_t>(channels));
  const AVSampleFormat fmt = static_cast<AVSampleFormat>(f->format);
  for (int c = 0; c < channels; ++c) {
    std::vector<float>& v = out.samples[static_cast<std::size_t>(c)];
    for (int i = 0; i < f->nb_samples; ++i) {
      // Planar formats hold one plane per channel; interleaved ones hold all in data[0], where
      // sample 5 of the second stereo channel is at 5 x 2 + 1 = 11. 16-bit values are scaled to -1
      // up to just below 1. An unknown format adds a zero and an error per sample, keeping the
      // lengths right.
      float x = 0;
      if (fmt == AV_SAMPLE_FMT_FLTP) x = reinterpret_cast<const float*>(f->data[c])[i];
      else if (fmt == AV_SAMPLE_FMT_FLT) x = reinterpret_cast<const float*>(f->data[0])[i * channels + c];
      else if (fmt == AV_SAMPLE_FMT_S16P) x = reinterpret_cast<const int16_t*>(f->data[c])[i] / 32768.0f;
      else if (fmt == AV_SAMPLE_FMT_S16) x = reinterpret_cast<const int16_t*>(f->data[0])[i * channels + c] / 32768.0f;
      else ++out.errors;
      v.push_back(x);
    }
  }
  ++out.frames;
}

}  // namespace

DecodedAudio decodeAc3(const std::vector<uint8_t>& stream, bool programStream) {
  DecodedAudio out;
  out.errors += decodeStream(
      AV_CODEC_ID_AC3, AV_EF_EXPLODE | AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER, countAudioErrors, stream,
      programStream,
      [&](const AVStream* st, AVPacket* p) {
        // A negative value means not yet set, so only the first packet with a timestamp counts.
        if (out.firstPts < 0 && p->pts != AV_NOPTS_VALUE) {
          out.firstPts = av_rescale_q(p->pts, st->time_base, AVRational{1, 90000});
        }
      },
      [&](const AVFrame* frame) { takeAudio(frame, out); });
  return out;
}

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  // Only the common length is compared, so callers must check the sizes themselves where they
  // matter.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  // Equal or empty input would divide by zero, so it gets a fixed high value. For scale, a
  // difference of 1 in every byte gives about 48.1 dB and of 8 about 30.1 dB.
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

std::string binDir() { return STILLMUX_BIN_DIR; }

int runShell(const std::string& command, std::string* out) {
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // The output is read to its end first; a command that fills the pipe would otherwise never
  // finish. *out is replaced, not appended to, and stays untouched when popen fails.
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string shellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quoted part, adds an escaped quote and opens a new part: it's becomes
      // 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string shellOutput(const std::string& command) {
  std::string text;
  runShell(command, &text);
  return text;
}

bool haveTool(const std::string& name) { return runShell("command -v " + name + " >/dev/null 2>&1") == 0; }

int runCli(const std::string& args, std::string* out, const std::string& lang) {
  // The removed variables would take precedence over LANG. args goes to the shell as it is, so
  // callers quote paths with shellQuote; the empty stdin gives a prompt end-of-file instead of
  // letting it wait.
  return runShell("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=" + lang + " " + binDir() + "/stillmux-cli " + args +
                      " </dev/null 2>&1",
                  out);
}

PlayedDisc playDisc(const std::string& folder, int steps,
                    const std::function<bool(dvdnav_t* nav, int event, const uint8_t* block, int len)>& seen) {
  dvdnav_t* nav = nullptr;
  if (dvdnav_open(&nav, folder.c_str()) != DVDNAV_STATUS_OK) return kDiscNotOpened;
  PlayedDisc result = kDiscLeft;
  uint8_t block[DVD_VIDEO_LB_LEN];
  for (int step = 0; step < steps; ++step) {
    int event = 0, len = 0;
    if (dvdnav_get_next_block(nav, block, &event, &len) != DVDNAV_STATUS_OK) break;
    // The stop ends the loop before seen is called, so seen never gets this event.
    if (event == DVDNAV_STOP) {
      result = kDiscStopped;
      break;
    }
    // libdvdnav repeats a still or wait event until it is skipped, which would use up the steps
    // without moving on.
    if (event == DVDNAV_STILL_FRAME) dvdnav_still_skip(nav);
    if (event == DVDNAV_WAIT) dvdnav_wait_skip(nav);
    if (!seen(nav, event, block, len)) break;
  }
  dvdnav_close(nav);
  return result;
}

// Plays the disc with libdvdnav and lists the titles in the order it plays them.
std::vector<int> playTitles(const std::string& folder, int maxTitles) {
  std::vector<int> titles;
  playDisc(folder, 200000, [&](dvdnav_t* nav, int event, const uint8_t*, int) {
    if (event == DVDNAV_VTS_CHANGE || event == DVDNAV_CELL_CHANGE) {
      int32_t title = 0, part = 0;
      // Only positive title numbers are listed, and repeats in a row are merged: 1, 1, 2, 1
      // becomes 1, 2, 1.
      if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0 &&
          (titles.empty() || titles.back() != title)) {
        titles.push_back(title);
      }
    }
    return static_cast<int>(titles.size()) < maxTitles;
  });
  return titles;
}

constexpr int kBars = 7;

Rgb24 barsPicture(int k) {
  Rgb24 p = makeRgb(720, 480, 0, 0, 0);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // x * 7 / 720 is the bar, counted from the left, and bar 0 shows bit 6. For k = 5 (binary
      // 0000101) bars 4 and 6 are white.
      const uint8_t v = ((k >> (kBars - 1 - x * kBars / p.width)) & 1) ? 255 : 0;
      uint8_t* px = p.at(x, y);
      px[0] = px[1] = px[2] = v;
    }
  }
  return p;
}

int barsNumber(const uint8_t* luma) {
  int k = 0;
  for (int bar = 0; bar < kBars; ++bar) {
    // Samples the middle of each bar, x = 51 for the first and 668 for the last, on row 240, away
    // from edges that coding blurs. Each bar shifts k left by one: with bars 4 and 6 bright, k
    // runs 0, 0, 0, 0, 1, 2, 5.
    const int x = (2 * bar + 1) * 720 / (2 * kBars);
    k = 2 * k + (luma[240 * 720 + x] > 128 ? 1 : 0);
  }
  return k;
}

std::vector<std::pair<int, int>> playCellPictures(const std::string& folder) {
  std::vector<std::pair<int, int>> cells;
  std::vector<std::vector<uint8_t>> blocks;
  playDisc(folder, 400000, [&](dvdnav_t* nav, int event, const uint8_t* block, int len) {
    // cells and blocks grow together, so one index serves both. Blocks read before the first title
    // cell, such as a menu's, are dropped.
    if (event == DVDNAV_CELL_CHANGE && dvdnav_is_domain_vts(nav)) {
      int32_t title = 0, part = 0;
      dvdnav_current_title_info(nav, &title, &part);
      cells.push_back({title, -1});
      blocks.emplace_back();
    }
    if (event == DVDNAV_BLOCK_OK && !blocks.empty()) blocks.back().insert(blocks.back().end(), block, block + len);
    return true;
  });
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const DecodedVideo v = decodeMpeg2(blocks[c], true);
    // barsNumber uses fixed 720 x 480 offsets, so other sizes keep -1. Only the cell's first frame
    // is read.
    if (v.frames > 0 && v.width == 720 && v.height == 480) cells[c].second = barsNumber(v.luma[0].data());
  }
  return cells;
}

int runCommand(const std::string& command, std::string* output) {
  std::string text;
  // In a command joined by ; or && the added redirection applies to its last part only.
  const int status = runShell(command + " 2>&1", &text);
  // Appends, so one string can gather the output of several commands, unlike runShell's out.
  if (output) output->append(text);
  return status;
}

}  // namespace smx::test
