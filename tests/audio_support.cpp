/*
 * Makes test sound with the ffmpeg program and measures sound that was read back. An expression
 * such as toneSequence builds can be turned into a file by makeSignal; samples come from a
 * PcmSource or from a VOB decoded with libavcodec, as interleaved int16. The two measures work on
 * such a buffer and take positions in frames, not in single samples. Decoding counts logged errors
 * in one file-wide counter, so calls of readVobAudio must not overlap.
 */
#include "tests/audio_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>

namespace smx::test {

bool haveFfmpeg() { return runShell("ffmpeg -version >/dev/null 2>&1") == 0; }

bool makeSignal(const std::string& path, const std::string& expr, double seconds, int rate, int channels,
                const std::string& codecArgs) {
  char source[64];
  std::snprintf(source, sizeof source, ":s=%d:d=%.6f", rate, seconds);
  // The same expression on every channel: no up- or downmix by ffmpeg.
  std::string exprs = expr;
  // aevalsrc takes one expression per channel, separated by '|': two channels give "expr|expr".
  for (int c = 1; c < channels; ++c) exprs += "|" + expr;
  // The single quotes keep the commas inside expr, as in between(t,0,1), from being read as filter
  // separators; shellQuote then protects the whole graph from the shell.
  const std::string graph = "aevalsrc=exprs='" + exprs + "'" + source;
  const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i " + shellQuote(graph) +
                          " " + codecArgs + " " + shellQuote(path);
  return runShell(cmd) == 0;
}

std::string toneSequence(const std::vector<int>& frequencies, double stepSeconds) {
  // A sum of gated sines: exactly one gate is open at any time.
  std::string expr;
  char part[160];
  for (std::size_t i = 0; i < frequencies.size(); ++i) {
    // between() includes both ends, so the upper one is pulled in by a microsecond; otherwise two
    // tones would sound together at the boundary. With steps of 0.5 s the second gate runs from
    // 0.5 to 0.999999.
    std::snprintf(part, sizeof part, "%s0.5*sin(2*PI*%d*t)*between(t,%.6f,%.6f-0.000001)", i ? "+" : "",
                  frequencies[i], static_cast<double>(i) * stepSeconds, static_cast<double>(i + 1) * stepSeconds);
    expr += part;
  }
  return expr;
}

// Asks for at most chunk frames at a time and accepts shorter reads. When the source ends or fails
// early, the result is cut to the frames received, so callers can tell from its size.
std::vector<int16_t> readFrames(PcmSource& source, int64_t frames, int32_t chunk) {
  std::vector<int16_t> out(static_cast<std::size_t>(frames) * kAudioChannels);
  int64_t done = 0;
  while (done < frames) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(chunk, frames - done));
    const int32_t n = source.read(out.data() + done * kAudioChannels, want);
    if (n <= 0) {
      out.resize(static_cast<std::size_t>(done) * kAudioChannels);
      break;
    }
    done += n;
  }
  return out;
}

// A range reaching past the end is clipped, and the mean is taken over the samples found, so the
// missing part does not lower the result. No samples give 0; a sine of amplitude 0.5 gives about
// 0.354.
double rms(const std::vector<int16_t>& stereo, int64_t from, int64_t count, int channel) {
  double sum = 0;
  int64_t n = 0;
  for (int64_t i = from; i < from + count && (i * kAudioChannels + channel) < static_cast<int64_t>(stereo.size());
       ++i) {
    const double v = stereo[static_cast<std::size_t>(i * kAudioChannels + channel)] / 32768.0;
    sum += v * v;
    ++n;
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

namespace {

// In-place radix-2 transform without scaling; the size must be a power of two.
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // Puts the elements in bit-reversed order, j being i with its bits mirrored: for n = 8, index 1
  // swaps with 4 and 3 with 6. The test i < j keeps a pair from being swapped back.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * M_PI / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

}  // namespace

// count must be at least 2, since the window divides by count - 1. For 4800 frames at 48000 Hz, n
// is 32768 and a bin is about 1.46 Hz wide.
double strongestFrequency(const std::vector<int16_t>& stereo, int64_t from, int64_t count, int rate,
                          int channel) {
  std::size_t n = 1;
  while (n < static_cast<std::size_t>(count) * 4) n <<= 1;  // zero-padded 4x for a finer grid
  std::vector<std::complex<double>> a(n);
  for (int64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>((from + i) * kAudioChannels + channel);
    const double s = at < stereo.size() ? stereo[at] / 32768.0 : 0.0;
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(count - 1));
    a[static_cast<std::size_t>(i)] = s * w;
  }
  fft(a);
  // Bin 0, the constant part, is left out, which also keeps best - 1 valid below. Silence leaves
  // best at 1 and so returns rate / n, not 0.
  std::size_t best = 1;
  for (std::size_t k = 1; k < n / 2; ++k) {
    if (std::abs(a[k]) > std::abs(a[best])) best = k;
  }
  double offset = 0;
  if (best + 1 < n / 2) {
    // The vertex of a parabola through three magnitudes: 1, 3, 2 give d = -3 and an offset of
    // about 0.17, towards the larger neighbour.
    const double l = std::abs(a[best - 1]), c = std::abs(a[best]), r = std::abs(a[best + 1]);
    const double d = l - 2 * c + r;
    if (d != 0) offset = 0.5 * (l - r) / d;
  }
  return (static_cast<double>(best) + offset) * rate / static_cast<double>(n);
}

namespace {
int gAudioErrors = 0;
void countAudioErrors(void*, int level, const char*, va_list) {
  // More severe libav levels have lower numbers, so fatal messages count too.
  if (level <= AV_LOG_ERROR) ++gAudioErrors;
}
}  // namespace

VobAudio readVobAudio(const std::string& vobPath) {
  VobAudio out;
  gAudioErrors = 0;
  // Set before the file is opened, so that the demuxer's messages count as well; the callback is
  // process-wide and is put back at the end.
  av_log_set_callback(countAudioErrors);
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int audio = -1;
  // Empties the decoder after each packet, as one packet may yield no frame or several.
  auto take = [&]() {
    while (avcodec_receive_frame(dec, frame) == 0) {
      out.sampleRate = frame->sample_rate;
      out.channels = frame->ch_layout.nb_channels;
      for (int i = 0; i < frame->nb_samples; ++i) {
        for (int c = 0; c < 2; ++c) {
          // Mono is copied to both sides; from more than two channels the first two are kept.
          const int from = std::min(c, out.channels - 1);
          float v = 0;
          if (frame->format == AV_SAMPLE_FMT_FLTP) v = reinterpret_cast<const float*>(frame->extended_data[from])[i];
          if (frame->format == AV_SAMPLE_FMT_FLT) v = reinterpret_cast<const float*>(frame->data[0])[i * out.channels + from];
          const long s = std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
          out.pcm.push_back(static_cast<int16_t>(s));
        }
      }
      av_frame_unref(frame);
    }
  };
  if (avformat_open_input(&fmt, vobPath.c_str(), nullptr, nullptr) == 0 && avformat_find_stream_info(fmt, nullptr) >= 0) {
    out.opened = true;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      const AVCodecParameters* par = fmt->streams[i]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      if (++out.audioStreams == 1) {
        audio = static_cast<int>(i);
        out.codec = avcodec_get_name(par->codec_id);
        out.sampleRate = par->sample_rate;
        out.channels = par->ch_layout.nb_channels;
      }
    }
    if (audio >= 0) {
      const AVCodec* codec = avcodec_find_decoder(fmt->streams[audio]->codecpar->codec_id);
      dec = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(dec, fmt->streams[audio]->codecpar);
      // Freeing also sets dec to null, so the loop below still collects time stamps but decodes
      // nothing.
      if (avcodec_open2(dec, codec, nullptr) < 0) avcodec_free_context(&dec);
    }
    while (av_read_frame(fmt, pkt) >= 0) {
      const AVStream* st = fmt->streams[pkt->stream_index];
      // A packet without a time stamp carries a negative value, so the next packet is tried.
      if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && out.videoFirstPts < 0) out.videoFirstPts = pkt->pts;
      if (pkt->stream_index == audio) {
        if (out.audioFirstPts < 0) out.audioFirstPts = pkt->pts;
        if (dec && avcodec_send_packet(dec, pkt) == 0) take();
      }
      av_packet_unref(pkt);
    }
    if (dec) {
      // A null packet starts draining, which releases the frames the decoder still holds.
      avcodec_send_packet(dec, nullptr);
      take();
    }
  }
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  av_log_set_callback(av_log_default_callback);
  out.errors = gAudioErrors;
  return out;
}

}  // namespace smx::test
