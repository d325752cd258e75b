#include "video/mp4_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>

#include "audio/av_library.h"
#include "video/h264_repeat.h"

namespace smx {

namespace {
constexpr int32_t kAacSampleRate = 48000;

// The timed-text sample description after its box header (3GPP TS 26.245
// TextSampleEntry): centred at the bottom, no background, the default text
// box, one style (the whole sample, font 1, 18 pixels, opaque white) and a
// font table naming font 1.
constexpr uint8_t kTimedTextDescription[] = {
    0, 0, 0, 0,              // displayFlags
    1,                       // horizontal justification: centre
    0xff,                    // vertical justification: bottom
    0, 0, 0, 0,              // background colour (RGBA): none
    0, 0, 0, 0, 0, 0, 0, 0,  // default text box: the track's
    0, 0, 0, 0,              // style: from character 0 to 0 (every character)
    0, 1,                    // font 1
    0,                       // plain
    18,                      // size
    0xff, 0xff, 0xff, 0xff,  // white
    0, 0, 0, 17, 'f', 't', 'a', 'b', 0, 1,  // font table box (17 bytes): one font
    0, 1, 4, 'S', 'a', 'n', 's',            // font 1: "Sans"
};
}  // namespace

struct Mp4Writer::State {
  const AvLibrary* av = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVStream* subtitleStream = nullptr;
  bool subtitlesShown = false;
  std::vector<VideoChapter> subtitles;  // with a subtitle track: the chapters, one sample each
  std::size_t subtitlesWritten = 0;
  AVFrame* picture = nullptr;
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  PcmSource* source = nullptr;
  bool sourceEnded = false;
  std::unique_ptr<int16_t[]> samples;  // one AAC frame, interleaved
  VideoFormat rate;
  int64_t framesDone = 0;
  int64_t totalFrames = 0;
  int64_t samplesDone = 0;
  bool pictureWritable = false;
  // Repeats of a still coded here (see h264_repeat.h): the shape read
  // from the encoder's parameter sets, whether its packets carry start
  // codes, and the stills handed to the encoder whose repeats follow its
  // packet of their first frame.
  bool repeats = false;
  H264RepeatShape repeatShape;
  struct Pending {
    int64_t start = 0, frames = 0;
  };
  std::deque<Pending> pending;
  int64_t videoWritten = 0;  // video frames in the file (the sound follows them)
  bool lastWasStill = false;  // the frame before is a still's (with repeats after it)
  AVPacket* repeatPacket = nullptr;
  std::vector<uint8_t> repeatBytes;
  bool created = false;  // the temporary file exists
  bool finished = false;  // and is whole
  std::string path;
  std::string temporaryPath;

  ~State() { close(); }

  void close() {
    if (!av) return;
    if (format) {
      if (format->pb) av->avio_closep(&format->pb);
      av->avformat_free_context(format);  // also its chapters and streams
      format = nullptr;
    }
    if (video) av->avcodec_free_context(&video);
    if (audio) av->avcodec_free_context(&audio);
    if (picture) av->av_frame_free(&picture);
    if (sound) av->av_frame_free(&sound);
    if (packet) av->av_packet_free(&packet);
    if (repeatPacket) av->av_packet_free(&repeatPacket);
  }

  // The sample frames of the sound up to the end of video frame n.
  int64_t samplesUntilFrame(int64_t n) const {
    return n * kAacSampleRate * rate.rateDenominator / rate.rateNumerator;
  }

  // Every packet the encoder has ready, into the file; after a video
  // packet the repeats of its still, and the sound up to the video's end.
  VideoResult drain(AVCodecContext* ctx, AVStream* stream) {
    for (;;) {
      const int r = av->avcodec_receive_packet(ctx, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return VideoResult::Ok;
      if (r < 0) return VideoResult::EncoderFailed;
      const int64_t pts = packet->pts;
      const bool annexB = packet->size >= 4 && packet->data[0] == 0 && packet->data[1] == 0 &&
                          (packet->data[2] == 1 || (packet->data[2] == 0 && packet->data[3] == 1));
      if (const VideoResult v = writePacket(ctx, stream, packet); v != VideoResult::Ok) return v;
      if (ctx != video) continue;
      videoWritten = std::max(videoWritten, pts + 1);
      if (repeats && !pending.empty() && pending.front().start == pts) {
        const Pending still = pending.front();
        pending.pop_front();
        if (const VideoResult v = writeRepeats(still, annexB); v != VideoResult::Ok) return v;
      }
      if (const VideoResult v = soundUntil(samplesUntilFrame(videoWritten), false); v != VideoResult::Ok) return v;
    }
  }

  VideoResult writePacket(AVCodecContext* ctx, AVStream* stream, AVPacket* p) {
    av->av_packet_rescale_ts(p, ctx->time_base, stream->time_base);
    p->stream_index = stream->index;
    if (av->av_interleaved_write_frame(format, p) < 0) return VideoResult::WriteFailed;
    return VideoResult::Ok;
  }

  // Frames 1 ... of a still whose first frame the encoder coded.
  VideoResult writeRepeats(const Pending& still, bool annexB) {
    for (int64_t n = 1; n < still.frames; ++n) {
      repeatBytes.clear();
      appendH264Repeat(repeatShape, n, annexB, repeatBytes);
      if (av->av_new_packet(repeatPacket, static_cast<int>(repeatBytes.size())) < 0) return VideoResult::NoMemory;
      std::memcpy(repeatPacket->data, repeatBytes.data(), repeatBytes.size());
      repeatPacket->pts = repeatPacket->dts = still.start + n;
      repeatPacket->duration = 1;
      if (const VideoResult v = writePacket(video, videoStream, repeatPacket); v != VideoResult::Ok) return v;
      videoWritten = still.start + n + 1;
      if (const VideoResult v = soundUntil(samplesUntilFrame(videoWritten), false); v != VideoResult::Ok) return v;
    }
    return VideoResult::Ok;
  }

  VideoResult send(AVCodecContext* ctx, AVStream* stream, const AVFrame* frame) {
    const int r = av->avcodec_send_frame(ctx, frame);
    if (r == AVERROR(ENOMEM)) return VideoResult::NoMemory;
    if (r < 0) return VideoResult::EncoderFailed;
    return drain(ctx, stream);
  }

  // The sound up to sample frame target, one AAC frame at a time; the last
  // frame of the file may be shorter. After the source's end: silence.
  VideoResult soundUntil(int64_t target, bool last) {
    if (!audio) return VideoResult::Ok;
    const int32_t frameSize = audio->frame_size;
    while (samplesDone + (last ? 1 : frameSize) <= target) {
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(frameSize, target - samplesDone));
      int32_t got = 0;
      if (!sourceEnded) {
        got = source->read(samples.get(), n);
        if (got < 0) return VideoResult::SoundFailed;
        if (got < n) sourceEnded = true;
      }
      for (int32_t i = 2 * got; i < 2 * n; ++i) samples[static_cast<std::size_t>(i)] = 0;
      if (av->av_frame_make_writable(sound) < 0) return VideoResult::NoMemory;
      sound->nb_samples = n;
      auto* left = reinterpret_cast<float*>(sound->data[0]);
      auto* right = reinterpret_cast<float*>(sound->data[1]);
      for (int32_t i = 0; i < n; ++i) {
        left[i] = static_cast<float>(samples[static_cast<std::size_t>(2 * i)]) / 32768.0f;
        right[i] = static_cast<float>(samples[static_cast<std::size_t>(2 * i + 1)]) / 32768.0f;
      }
      sound->pts = samplesDone;
      samplesDone += n;
      if (const VideoResult r = send(audio, audioStream, sound); r != VideoResult::Ok) return r;
    }
    return VideoResult::Ok;
  }

  VideoResult openVideo(const AVCodec* codec, const VideoFormat& f) {
    video = av->avcodec_alloc_context3(codec);
    if (!video) return VideoResult::NoMemory;
    video->width = f.width;
    video->height = f.height;
    video->time_base = AVRational{f.rateDenominator, f.rateNumerator};
    video->framerate = AVRational{f.rateNumerator, f.rateDenominator};
    video->sample_aspect_ratio = AVRational{1, 1};
    video->pix_fmt = AV_PIX_FMT_YUV420P;
    video->color_range = AVCOL_RANGE_MPEG;
    video->color_primaries = AVCOL_PRI_BT709;
    video->color_trc = AVCOL_TRC_BT709;
    video->colorspace = AVCOL_SPC_BT709;
    video->gop_size = kVideoKeyframeSeconds * f.rateNumerator / f.rateDenominator;
    video->level = 41;
    video->rc_max_rate = int64_t{kVideoMaxKilobits} * 1000;
    video->rc_buffer_size = kVideoMaxKilobits * 2000;
    video->thread_count = 0;  // the encoder's own choice: one per core
    if (format->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    void* x264 = video->priv_data;
    const std::string crf = std::to_string(kVideoRateFactor);
    // A picture's first frame forced to a keyframe is an IDR frame: a seek
    // point that decodes without anything before it. The encoder codes only
    // that frame of a still (its rate control sees the still's whole time,
    // from the timestamps); the frames after it repeat it and are coded
    // here as P frames of skipped macroblocks (h264_repeat.h), which needs
    // CAVLC and no B frames. The encoder's look-ahead and its tree of
    // macroblock costs have nothing to weigh between keyframes, and a
    // transition is no scene cut: keyframes come at chapter starts alone.
    if (av->av_opt_set(x264, "preset", "veryfast", 0) < 0 || av->av_opt_set(x264, "tune", "stillimage", 0) < 0 ||
        av->av_opt_set(x264, "x264-params", "bframes=0:cabac=0:rc-lookahead=0:mbtree=0:force-cfr=0:scenecut=0", 0) < 0 ||
        av->av_opt_set(x264, "profile", "high", 0) < 0 || av->av_opt_set(x264, "crf", crf.c_str(), 0) < 0 ||
        av->av_opt_set(x264, "forced-idr", "1", 0) < 0) {
      return VideoResult::EncoderFailed;
    }
    const int r = av->avcodec_open2(video, codec, nullptr);
    if (r == AVERROR(ENOMEM)) return VideoResult::NoMemory;
    if (r < 0) return VideoResult::EncoderFailed;
    repeats = video->extradata &&
              readH264RepeatShape(video->extradata, static_cast<std::size_t>(video->extradata_size), repeatShape);
    repeatPacket = av->av_packet_alloc();
    if (!repeatPacket) return VideoResult::NoMemory;
    videoStream = av->avformat_new_stream(format, nullptr);
    if (!videoStream || av->avcodec_parameters_from_context(videoStream->codecpar, video) < 0) {
      return VideoResult::NoMemory;
    }
    videoStream->time_base = video->time_base;
    videoStream->avg_frame_rate = video->framerate;
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
    picture = av->av_frame_alloc();
    if (!picture) return VideoResult::NoMemory;
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = f.width;
    picture->height = f.height;
    picture->color_range = AVCOL_RANGE_MPEG;
    picture->color_primaries = AVCOL_PRI_BT709;
    picture->color_trc = AVCOL_TRC_BT709;
    picture->colorspace = AVCOL_SPC_BT709;
    if (av->av_frame_get_buffer(picture, 0) < 0) return VideoResult::NoMemory;
    return VideoResult::Ok;
  }

  VideoResult openAudio(const AVCodec* codec) {
    audio = av->avcodec_alloc_context3(codec);
    if (!audio) return VideoResult::NoMemory;
    audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    audio->sample_rate = kAacSampleRate;
    av->av_channel_layout_default(&audio->ch_layout, kAudioChannels);
    audio->bit_rate = int64_t{kVideoAudioKilobits} * 1000;
    audio->time_base = AVRational{1, kAacSampleRate};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = av->avcodec_open2(audio, codec, nullptr);
    if (r == AVERROR(ENOMEM)) return VideoResult::NoMemory;
    if (r < 0 || audio->frame_size <= 0) return VideoResult::EncoderFailed;
    audioStream = av->avformat_new_stream(format, nullptr);
    if (!audioStream || av->avcodec_parameters_from_context(audioStream->codecpar, audio) < 0) {
      return VideoResult::NoMemory;
    }
    audioStream->time_base = audio->time_base;
    sound = av->av_frame_alloc();
    if (!sound) return VideoResult::NoMemory;
    sound->format = AV_SAMPLE_FMT_FLTP;
    sound->sample_rate = kAacSampleRate;
    sound->nb_samples = audio->frame_size;
    if (av->av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout) < 0 || av->av_frame_get_buffer(sound, 0) < 0) {
      return VideoResult::NoMemory;
    }
    samples.reset(new (std::nothrow) int16_t[static_cast<std::size_t>(audio->frame_size) * kAudioChannels]);
    if (!samples) return VideoResult::NoMemory;
    return VideoResult::Ok;
  }

  VideoResult openSubtitles() {
    subtitleStream = av->avformat_new_stream(format, nullptr);
    if (!subtitleStream) return VideoResult::NoMemory;
    AVCodecParameters* par = subtitleStream->codecpar;
    par->codec_type = AVMEDIA_TYPE_SUBTITLE;
    par->codec_id = AV_CODEC_ID_MOV_TEXT;
    par->extradata = static_cast<uint8_t*>(av->av_mallocz(sizeof kTimedTextDescription + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return VideoResult::NoMemory;
    std::memcpy(par->extradata, kTimedTextDescription, sizeof kTimedTextDescription);
    par->extradata_size = static_cast<int>(sizeof kTimedTextDescription);
    subtitleStream->time_base = AVRational{rate.rateDenominator, rate.rateNumerator};
    subtitleStream->disposition = subtitlesShown ? AV_DISPOSITION_DEFAULT : 0;
    return VideoResult::Ok;
  }

  // The subtitle sample of every chapter that starts by video frame n:
  // its text's length (16 bits, big-endian) and its UTF-8 bytes, for the
  // chapter's length; an empty one shows nothing.
  VideoResult subtitlesUntil(int64_t n) {
    if (!subtitleStream) return VideoResult::Ok;
    for (; subtitlesWritten < subtitles.size() && subtitles[subtitlesWritten].startFrame <= n; ++subtitlesWritten) {
      const VideoChapter& c = subtitles[subtitlesWritten];
      const std::size_t length = std::min<std::size_t>(c.subtitle.size(), 0xffff);
      const int64_t end = subtitlesWritten + 1 < subtitles.size() ? subtitles[subtitlesWritten + 1].startFrame : totalFrames;
      if (av->av_new_packet(repeatPacket, static_cast<int>(length + 2)) < 0) return VideoResult::NoMemory;
      repeatPacket->data[0] = static_cast<uint8_t>(length >> 8);
      repeatPacket->data[1] = static_cast<uint8_t>(length);
      std::memcpy(repeatPacket->data + 2, c.subtitle.data(), length);
      repeatPacket->pts = repeatPacket->dts = c.startFrame;
      repeatPacket->duration = end - c.startFrame;
      repeatPacket->flags = AV_PKT_FLAG_KEY;
      repeatPacket->stream_index = subtitleStream->index;
      av->av_packet_rescale_ts(repeatPacket, AVRational{rate.rateDenominator, rate.rateNumerator},
                               subtitleStream->time_base);
      if (av->av_interleaved_write_frame(format, repeatPacket) < 0) return VideoResult::WriteFailed;
    }
    return VideoResult::Ok;
  }

  VideoResult addChapters(const std::vector<VideoChapter>& chapters) {
    if (chapters.empty()) return VideoResult::Ok;
    format->chapters = static_cast<AVChapter**>(av->av_mallocz(chapters.size() * sizeof(AVChapter*)));
    if (!format->chapters) return VideoResult::NoMemory;
    for (std::size_t i = 0; i < chapters.size(); ++i) {
      auto* c = static_cast<AVChapter*>(av->av_mallocz(sizeof(AVChapter)));
      if (!c) return VideoResult::NoMemory;
      format->chapters[i] = c;
      format->nb_chapters = static_cast<unsigned>(i + 1);
      c->id = static_cast<int64_t>(i);
      c->time_base = AVRational{rate.rateDenominator, rate.rateNumerator};
      c->start = chapters[i].startFrame;
      c->end = i + 1 < chapters.size() ? chapters[i + 1].startFrame : totalFrames;
      if (av->av_dict_set(&c->metadata, "title", chapters[i].title.c_str(), 0) < 0) return VideoResult::NoMemory;
    }
    return VideoResult::Ok;
  }
};

Mp4Writer::Mp4Writer() = default;
Mp4Writer::~Mp4Writer() { abandon(); }

namespace {
uint32_t bigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A box within [at, end) of data: its payload's start and its end; false
// when no whole box starts at `at`.
bool boxAt(const std::vector<uint8_t>& data, std::size_t at, std::size_t end, std::size_t& payload,
           std::size_t& boxEnd) {
  if (end > data.size() || at + 8 > end) return false;
  uint64_t size = bigEndian32(&data[at]);
  payload = at + 8;
  if (size == 1) {
    if (at + 16 > end) return false;
    size = (uint64_t{bigEndian32(&data[at + 8])} << 32) | bigEndian32(&data[at + 12]);
    payload = at + 16;
  } else if (size == 0) {
    size = end - at;
  }
  if (size < payload - at || size > end - at) return false;
  boxEnd = at + static_cast<std::size_t>(size);
  return true;
}

bool boxIs(const std::vector<uint8_t>& data, std::size_t at, const char* type) {
  return std::memcmp(&data[at + 4], type, 4) == 0;
}
}  // namespace

bool disableMp4Track(const std::string& path, uint32_t trackId) {
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  bool done = false;
  // The top-level boxes by their headers, to the movie box ('moov'), read
  // whole (the index: small beside the media data).
  uint8_t head[16];
  for (long at = 0; !done && std::fseek(f, at, SEEK_SET) == 0 && std::fread(head, 1, 16, f) >= 8;) {
    uint64_t size = bigEndian32(head);
    if (size == 1) size = (uint64_t{bigEndian32(head + 8)} << 32) | bigEndian32(head + 12);
    if (size < 8) break;
    if (std::memcmp(head + 4, "moov", 4) != 0) {
      at += static_cast<long>(size);
      continue;
    }
    std::vector<uint8_t> moov(static_cast<std::size_t>(size));
    if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(moov.data(), 1, moov.size(), f) != moov.size()) break;
    std::size_t payload = 0, end = 0;
    if (!boxAt(moov, 0, moov.size(), payload, end)) break;
    for (std::size_t trak = payload, trakEnd = 0, trakPayload = 0;
         !done && boxAt(moov, trak, end, trakPayload, trakEnd); trak = trakEnd) {
      if (!boxIs(moov, trak, "trak")) continue;
      for (std::size_t box = trakPayload, boxEnd = 0, p = 0; boxAt(moov, box, trakEnd, p, boxEnd); box = boxEnd) {
        if (!boxIs(moov, box, "tkhd") || p + 24 > boxEnd) continue;
        // Version and flags, the times (32 or 64 bits), the track's ID.
        const std::size_t id = p + (moov[p] == 1 ? 20 : 12);
        if (bigEndian32(&moov[id]) != trackId) break;
        const uint8_t flags = static_cast<uint8_t>(moov[p + 3] & ~1u);  // track_enabled
        done = std::fseek(f, at + static_cast<long>(p + 3), SEEK_SET) == 0 && std::fputc(flags, f) != EOF;
        break;
      }
    }
    break;
  }
  return std::fclose(f) == 0 && done;
}

VideoResult Mp4Writer::open(const std::string& path, const VideoFormat& f, const std::vector<VideoChapter>& chapters,
                            int64_t totalFrames, PcmSource* sound, bool subtitles, bool subtitlesShown) {
  abandon();
  const AvLibrary* av = avLibrary();
  if (!av) return VideoResult::NoLibrary;
  const AVCodec* h264 = av->avcodec_find_encoder_by_name("libx264");
  if (!h264) return VideoResult::NoH264Encoder;
  const AVCodec* aac = sound ? av->avcodec_find_encoder_by_name("aac") : nullptr;
  if (sound && !aac) return VideoResult::NoAacEncoder;
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.av = av;
  s.rate = f;
  s.totalFrames = totalFrames;
  s.source = sound;
  s.path = path;
  s.temporaryPath = path + ".part";
  s.packet = av->av_packet_alloc();
  if (!s.packet) return VideoResult::NoMemory;
  if (av->avformat_alloc_output_context2(&s.format, nullptr, "mp4", s.temporaryPath.c_str()) < 0 || !s.format) {
    return VideoResult::NoMemory;
  }
  if (const VideoResult r = s.openVideo(h264, f); r != VideoResult::Ok) return r;
  if (aac) {
    if (const VideoResult r = s.openAudio(aac); r != VideoResult::Ok) return r;
  }
  if (subtitles) {
    s.subtitles = chapters;
    s.subtitlesShown = subtitlesShown;
    if (const VideoResult r = s.openSubtitles(); r != VideoResult::Ok) return r;
  }
  if (const VideoResult r = s.addChapters(chapters); r != VideoResult::Ok) return r;
  if (av->avio_open(&s.format->pb, s.temporaryPath.c_str(), AVIO_FLAG_WRITE) < 0) return VideoResult::CannotCreate;
  s.created = true;
  AVDictionary* options = nullptr;
  av->av_dict_set(&options, "movflags", "+faststart", 0);
  const int r = av->avformat_write_header(s.format, &options);
  av->av_dict_free(&options);
  if (r < 0) return VideoResult::WriteFailed;
  return VideoResult::Ok;
}

uint8_t* Mp4Writer::plane(int index, int32_t& stride) {
  State& s = *state_;
  if (!s.pictureWritable) {
    // The encoder may still hold the last picture's buffer.
    if (s.av->av_frame_make_writable(s.picture) < 0) return nullptr;
    s.pictureWritable = true;
  }
  stride = s.picture->linesize[index];
  return s.picture->data[index];
}

VideoResult Mp4Writer::writePicture(int64_t frames) {
  State& s = *state_;
  s.pictureWritable = false;
  if (frames <= 0) return VideoResult::Ok;
  if (const VideoResult r = s.subtitlesUntil(s.framesDone); r != VideoResult::Ok) return r;
  // With repeats the encoder sees the still once, for its whole time.
  const int64_t coded = s.repeats ? 1 : frames;
  if (s.repeats) s.pending.push_back(State::Pending{s.framesDone, frames});
  for (int64_t i = 0; i < coded; ++i) {
    s.picture->pts = s.framesDone + i;
    s.picture->pict_type = i == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (const VideoResult r = s.send(s.video, s.videoStream, s.picture); r != VideoResult::Ok) return r;
  }
  s.framesDone += frames;
  s.lastWasStill = true;
  return VideoResult::Ok;
}

VideoResult Mp4Writer::writeMovingFrame(bool keyframe) {
  State& s = *state_;
  s.pictureWritable = false;
  if (const VideoResult r = s.subtitlesUntil(s.framesDone); r != VideoResult::Ok) return r;
  // After a still's repeats the encoder's own frame numbers no longer
  // follow on: it starts afresh with a keyframe.
  const bool afterRepeats = s.repeats && s.lastWasStill;
  if (s.repeats) s.pending.push_back(State::Pending{s.framesDone, 1});
  s.picture->pts = s.framesDone;
  s.picture->pict_type = afterRepeats || keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
  if (const VideoResult r = s.send(s.video, s.videoStream, s.picture); r != VideoResult::Ok) return r;
  s.lastWasStill = false;
  ++s.framesDone;
  return VideoResult::Ok;
}

VideoResult Mp4Writer::finish() {
  State& s = *state_;
  if (const VideoResult r = s.send(s.video, s.videoStream, nullptr); r != VideoResult::Ok) return r;
  if (const VideoResult r = s.soundUntil(s.samplesUntilFrame(s.totalFrames), true); r != VideoResult::Ok) return r;
  if (s.audio) {
    if (const VideoResult r = s.send(s.audio, s.audioStream, nullptr); r != VideoResult::Ok) return r;
  }
  // The index goes in front of the data: the muxer reads the file back.
  if (s.av->av_write_trailer(s.format) < 0) return VideoResult::WriteFailed;
  if (s.av->avio_closep(&s.format->pb) < 0) return VideoResult::WriteFailed;
  // The muxer enables the first track of each kind, whatever its
  // disposition; a subtitle track not to be shown from the start is
  // disabled in its header here (muxers number the tracks from 1 in the
  // streams' order).
  if (s.subtitleStream && !s.subtitlesShown &&
      !disableMp4Track(s.temporaryPath, static_cast<uint32_t>(s.subtitleStream->index + 1))) {
    return VideoResult::WriteFailed;
  }
  s.finished = true;
  return VideoResult::Ok;
}

VideoResult Mp4Writer::commit() {
  if (!state_ || !state_->finished) return VideoResult::WriteFailed;
  if (std::rename(state_->temporaryPath.c_str(), state_->path.c_str()) != 0) return VideoResult::WriteFailed;
  state_.reset();
  return VideoResult::Ok;
}

void Mp4Writer::abandon() {
  if (!state_) return;
  const std::string temporary = state_->temporaryPath;
  const bool created = state_->created;
  state_.reset();
  if (created) std::remove(temporary.c_str());
}

}  // namespace smx
