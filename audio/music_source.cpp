#include "audio/music_source.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/text_rules.h"

#include "audio/av_library.h"

namespace smx {

namespace {

// Extensions of the audio formats FFmpeg reads that music is kept in.
constexpr const char* kAudioExtensions[] = {
    ".mp3", ".mp2", ".m4a", ".aac", ".flac", ".ogg", ".oga", ".opus", ".wav",
    ".wma", ".aif", ".aiff", ".mka", ".ac3", ".wv", ".ape",
};

// A name that one list line can carry (no control character).
bool isListableName(const char* name) {
  for (const char* p = name; *p; ++p) {
    if (static_cast<unsigned char>(*p) < 0x20) return false;
  }
  return true;
}

}  // namespace

void quietDecoderDiagnostics() { quietAvLibrary(); }

bool isAudioFileName(const char* name) {
  for (const char* ext : kAudioExtensions) {
    if (platform::hasExtension(name, ext) && std::strlen(name) > std::strlen(ext)) return true;
  }
  return false;
}

bool listFolderMusic(const std::string& folder, std::vector<std::string>& files) {
  std::vector<std::string> names;
  const bool ok = platform::forEachEntry(folder, [&](const platform::FolderEntry& e) {
    if (e.isFile && isAudioFileName(e.name) && isListableName(e.name)) names.emplace_back(e.name);
    return true;
  });
  if (!ok) return false;
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int c = compareFolded(a.c_str(), b.c_str());
    // Names equal under the folded order keep a fixed order by their bytes.
    if (c == 0) c = std::strcmp(a.c_str(), b.c_str());
    return c < 0;
  });
  const std::string prefix = endsWithSeparator(folder) ? folder : folder + "/";
  for (const std::string& n : names) files.push_back(prefix + n);
  return true;
}

int32_t collectMusicFiles(const std::vector<std::string>& paths, std::vector<std::string>& files,
                          std::string& failedPath) {
  for (const std::string& path : paths) {
    if (platform::fileExists(path)) {
      files.push_back(path);
      continue;
    }
    const std::size_t before = files.size();
    failedPath = path;
    // A FIFO or a device is never opened: reading one could wait forever.
    if (!platform::folderExists(path)) return platform::pathExists(path) ? kMusicNotRegular : kMusicNotFound;
    if (!listFolderMusic(path, files)) return kMusicFolderUnreadable;
    failedPath.clear();
    if (files.size() == before) {
      failedPath = path;
      return kMusicFolderEmpty;
    }
  }
  return kMusicOk;
}

// One file from its container to 48 kHz stereo int16: the demuxer, the
// decoder of its best audio stream, the resampler, and the samples of the
// last decoded frame not yet taken. Every FFmpeg object is owned here and
// freed by close(), which the destructor calls.
struct MusicDecoder {
  const AvLibrary* av = nullptr;  // set by open(); null: nothing was allocated
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  SwrContext* swr = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int streamIndex = -1;
  // What the resampler was set up for; a frame of another kind sets it up again.
  int swrRate = 0;
  int swrFormat = -1;
  AVChannelLayout swrLayout{};
  bool demuxDone = false;    // the decoder was sent its end
  bool decoderDone = false;  // it gave its last frame
  bool finished = false;     // the resampler gave its last samples
  std::vector<int16_t> pending;  // interleaved; grows to the largest frame once
  std::size_t pendingFrames = 0;
  std::size_t pendingPos = 0;

  MusicDecoder() = default;
  ~MusicDecoder() { close(); }
  MusicDecoder(const MusicDecoder&) = delete;
  MusicDecoder& operator=(const MusicDecoder&) = delete;

  void close() {
    if (av) {
      av->av_frame_free(&frame);
      av->av_packet_free(&packet);
      av->swr_free(&swr);
      av->avcodec_free_context(&codec);
      av->avformat_close_input(&format);
      av->av_channel_layout_uninit(&swrLayout);
    }
    streamIndex = -1;
    swrRate = 0;
    swrFormat = -1;
    demuxDone = decoderDone = finished = false;
    pendingFrames = pendingPos = 0;
  }

  int32_t open(const std::string& path) {
    close();
    av = avLibrary();
    if (!av) return kMusicCannotDecode;
    // Through the file protocol: a name that starts like a protocol
    // ("pipe:", "http:", "concat:") is a file all the same.
    const std::string url = "file:" + path;
    if (av->avformat_open_input(&format, url.c_str(), nullptr, nullptr) < 0) return kMusicCannotOpen;
    if (av->avformat_find_stream_info(format, nullptr) < 0) return fail(kMusicCannotOpen);
    const AVCodec* decoderCodec = nullptr;
    const int best = av->av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoderCodec, 0);
    if (best == AVERROR_STREAM_NOT_FOUND) return fail(kMusicNoAudio);
    if (best < 0 || !decoderCodec) return fail(kMusicCannotDecode);
    streamIndex = best;
    // Only the music is read; cover pictures and other streams are skipped.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      if (static_cast<int>(i) != streamIndex) format->streams[i]->discard = AVDISCARD_ALL;
    }
    codec = av->avcodec_alloc_context3(decoderCodec);
    if (!codec) return fail(kMusicCannotDecode);
    if (av->avcodec_parameters_to_context(codec, format->streams[streamIndex]->codecpar) < 0) {
      return fail(kMusicCannotDecode);
    }
    codec->pkt_timebase = format->streams[streamIndex]->time_base;
    if (av->avcodec_open2(codec, decoderCodec, nullptr) < 0) return fail(kMusicCannotDecode);
    packet = av->av_packet_alloc();
    frame = av->av_frame_alloc();
    if (!packet || !frame) return fail(kMusicCannotDecode);
    return kMusicOk;
  }

  int32_t fail(int32_t result) {
    close();
    return result;
  }

  // Up to frames sample frames; 0 at the end of the file; -MusicResult on failure.
  int32_t read(int16_t* out, int32_t frames) {
    int32_t given = 0;
    while (given < frames) {
      if (pendingPos < pendingFrames) {
        const std::size_t n = std::min(pendingFrames - pendingPos, static_cast<std::size_t>(frames - given));
        std::memcpy(out + static_cast<std::size_t>(given) * kAudioChannels,
                    pending.data() + pendingPos * kAudioChannels, n * kAudioChannels * sizeof(int16_t));
        pendingPos += n;
        given += static_cast<int32_t>(n);
        continue;
      }
      if (finished || !codec) break;
      if (int32_t r = refill(); r != kMusicOk) return -r;
    }
    return given;
  }

  // Makes room for count more frames after the pending ones.
  uint8_t* reserve(int count) {
    const std::size_t need = (pendingFrames + static_cast<std::size_t>(count)) * kAudioChannels;
    if (pending.size() < need) pending.resize(need);
    return reinterpret_cast<uint8_t*>(pending.data() + pendingFrames * kAudioChannels);
  }

  // Drains what the resampler still holds into the pending samples.
  int32_t drainResampler() {
    if (!swr) return kMusicOk;
    for (;;) {
      const int room = av->swr_get_out_samples(swr, 0);
      if (room <= 0) return kMusicOk;
      uint8_t* dst = reserve(room);
      const int n = av->swr_convert(swr, &dst, room, nullptr, 0);
      if (n < 0) return kMusicCannotDecode;
      if (n == 0) return kMusicOk;
      pendingFrames += static_cast<std::size_t>(n);
    }
  }

  int32_t setUpResampler() {
    AVChannelLayout inLayout{};
    if (frame->ch_layout.nb_channels <= 0) return kMusicCannotDecode;
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      av->av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
    } else if (av->av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) {
      return kMusicCannotDecode;
    }
    if (int32_t r = drainResampler(); r != kMusicOk) {
      av->av_channel_layout_uninit(&inLayout);
      return r;
    }
    av->swr_free(&swr);
    av->av_channel_layout_uninit(&swrLayout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    int r = av->swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kAudioSampleRate, &inLayout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    if (r >= 0) r = av->swr_init(swr);
    if (r < 0) {
      av->av_channel_layout_uninit(&inLayout);
      av->swr_free(&swr);
      return kMusicCannotDecode;
    }
    swrLayout = inLayout;  // takes over the copy's storage
    swrRate = frame->sample_rate;
    swrFormat = frame->format;
    return kMusicOk;
  }

  bool frameMatchesResampler() const {
    if (!swr || frame->sample_rate != swrRate || frame->format != swrFormat) return false;
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
      return frame->ch_layout.nb_channels == swrLayout.nb_channels;
    }
    return av->av_channel_layout_compare(&frame->ch_layout, &swrLayout) == 0;
  }

  int32_t convertFrame() {
    if (frame->sample_rate <= 0 || frame->nb_samples < 0) return kMusicCannotDecode;
    if (!frameMatchesResampler()) {
      if (int32_t r = setUpResampler(); r != kMusicOk) return r;
    }
    const int room = av->swr_get_out_samples(swr, frame->nb_samples);
    if (room < 0) return kMusicCannotDecode;
    uint8_t* dst = reserve(room);
    const int n = av->swr_convert(swr, &dst, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (n < 0) return kMusicCannotDecode;
    pendingFrames += static_cast<std::size_t>(n);
    return kMusicOk;
  }

  // Decodes until some samples are pending or the file is finished.
  int32_t refill() {
    pendingFrames = pendingPos = 0;
    while (pendingFrames == 0 && !finished) {
      if (decoderDone) {
        if (int32_t r = drainResampler(); r != kMusicOk) return r;
        finished = true;
        break;
      }
      int r = av->avcodec_receive_frame(codec, frame);
      if (r == 0) {
        const int32_t c = convertFrame();
        av->av_frame_unref(frame);
        if (c != kMusicOk) return c;
        continue;
      }
      if (r == AVERROR_EOF) {
        decoderDone = true;
        continue;
      }
      if (r != AVERROR(EAGAIN) || demuxDone) return kMusicCannotDecode;
      r = av->av_read_frame(format, packet);
      if (r == AVERROR_EOF) {
        demuxDone = true;
        if (av->avcodec_send_packet(codec, nullptr) < 0) return kMusicCannotDecode;
        continue;
      }
      if (r < 0) return kMusicCannotDecode;
      if (packet->stream_index == streamIndex) r = av->avcodec_send_packet(codec, packet);
      av->av_packet_unref(packet);
      if (r < 0) return kMusicCannotDecode;
    }
    return kMusicOk;
  }
};

int32_t probeMusicFile(const std::string& path, int64_t& frames) {
  frames = 0;
  MusicDecoder d;
  if (int32_t r = d.open(path); r != kMusicOk) return r;
  constexpr int32_t kChunk = 8192;
  std::vector<int16_t> scratch(static_cast<std::size_t>(kChunk) * kAudioChannels);
  for (;;) {
    const int32_t n = d.read(scratch.data(), kChunk);
    if (n < 0) return -n;
    if (n == 0) break;
    frames += n;
  }
  return frames > 0 ? kMusicOk : kMusicNoSound;
}

int32_t checkMusicFiles(const std::vector<std::string>& files, int64_t& totalFrames, std::string& failedPath) {
  totalFrames = 0;
  for (const std::string& f : files) {
    int64_t frames = 0;
    if (int32_t r = probeMusicFile(f, frames); r != kMusicOk) {
      failedPath = f;
      return r;
    }
    totalFrames += frames;
  }
  return kMusicOk;
}

MusicPcmSource::MusicPcmSource(MusicPlay play) : play_(std::move(play)), decoder_(new MusicDecoder) {
  // Music still sounding when the title ends is cut there, so it fades out
  // over the title's last 3 s (all of a shorter title). A loop that ends
  // exactly with the title is not cut; neither is music that ends before it.
  const int64_t t = play_.titleFrames;
  const int64_t m = play_.musicFrames;
  bool cut = false;
  if (t > 0 && !play_.files.empty()) {
    if (m < 0) {
      cut = true;
    } else if (play_.loop) {
      cut = m > 0 && t % m != 0;
    } else {
      cut = m > t;
    }
  }
  if (cut) fadeFrames_ = std::min(kMusicFadeFrames, t);
  musicOver_ = play_.files.empty();
}

MusicPcmSource::~MusicPcmSource() = default;

int32_t MusicPcmSource::readMusic(int16_t* out, int32_t frames) {
  int32_t given = 0;
  while (given < frames && !musicOver_) {
    if (!fileOpen_) {
      if (fileIndex_ == play_.files.size()) {
        // A whole pass that gave nothing would loop for ever.
        if (!play_.loop || cycleFrames_ == 0) {
          musicOver_ = true;
          break;
        }
        fileIndex_ = 0;
        cycleFrames_ = 0;
      }
      if (int32_t r = decoder_->open(play_.files[fileIndex_]); r != kMusicOk) return fail(r);
      fileOpen_ = true;
    }
    const int32_t n = decoder_->read(out + static_cast<std::size_t>(given) * kAudioChannels, frames - given);
    if (n < 0) return fail(-n);
    if (n == 0) {
      decoder_->close();
      fileOpen_ = false;
      ++fileIndex_;
      continue;
    }
    given += n;
    cycleFrames_ += n;
  }
  return given;
}

int32_t MusicPcmSource::fail(int32_t result) {
  error_ = result;
  errorPath_ = play_.files[fileIndex_];
  decoder_->close();
  if (play_.failure) {
    play_.failure->result = result;
    play_.failure->path = errorPath_;
  }
  return -result;
}

void MusicPcmSource::applyFade(int16_t* out, int32_t frames) const {
  const int64_t t = play_.titleFrames;
  const int64_t start = t - fadeFrames_;
  for (int32_t i = 0; i < frames; ++i) {
    const int64_t p = position_ + i;
    if (p < start) continue;
    // Gain (t - 1 - p) / fadeFrames: just below 1 at the fade's start, 0 on
    // the title's last frame.
    const int64_t gain = std::max<int64_t>(t - 1 - p, 0);
    for (int c = 0; c < kAudioChannels; ++c) {
      int16_t& s = out[static_cast<std::size_t>(i) * kAudioChannels + c];
      s = static_cast<int16_t>(static_cast<int64_t>(s) * gain / fadeFrames_);
    }
  }
}

int32_t MusicPcmSource::read(int16_t* interleaved, int32_t frames) {
  if (error_ != kMusicOk) return -error_;
  if (frames <= 0) return 0;
  // Past the title's end nothing more is decoded.
  int32_t musicWanted = frames;
  if (play_.titleFrames >= 0) {
    musicWanted = static_cast<int32_t>(std::clamp<int64_t>(play_.titleFrames - position_, 0, frames));
  }
  const int32_t got = readMusic(interleaved, musicWanted);
  if (got < 0) return got;
  std::memset(interleaved + static_cast<std::size_t>(got) * kAudioChannels, 0,
              static_cast<std::size_t>(frames - got) * kAudioChannels * sizeof(int16_t));
  // Only a read that reaches the fade's first frame has samples to fade.
  if (fadeFrames_ > 0 && position_ + frames > play_.titleFrames - fadeFrames_) applyFade(interleaved, frames);
  position_ += frames;
  return frames;
}

}  // namespace smx
