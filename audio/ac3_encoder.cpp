// AC-3 encoding through libavcodec, in the call order of its encode API:
// send one frame of samples, receive one packet; at the end send the end of
// input and drain whatever is left.
#include "audio/ac3_encoder.h"

#include <algorithm>
#include <cstring>

#include "audio/ac3_frame_cache.h"
#include "audio/av_library.h"
#include "platform/content_digest.h"

namespace smx {

namespace {

constexpr std::size_t kFrameValues = static_cast<std::size_t>(kAc3FrameSamples) * kAudioChannels;
// The samples of the previous frame the transform overlaps.
constexpr int32_t kOverlapSamples = 256;

void freeContext(Ac3Encoder& enc) {
  if (enc.context) avLibrary()->avcodec_free_context(&enc.context);
}

// A fresh libavcodec AC-3 encoder in enc.context. False on failure.
bool openContext(Ac3Encoder& enc, const AVCodec* codec) {
  const AvLibrary* av = avLibrary();
  freeContext(enc);
  enc.context = av->avcodec_alloc_context3(codec);
  if (!enc.context) return false;
  AVCodecContext* c = enc.context;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = kAudioSampleRate;
  c->bit_rate = kAc3BitRate;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (av->av_channel_layout_copy(&c->ch_layout, &stereo) < 0) return false;
  if (av->avcodec_open2(c, codec, nullptr) < 0) return false;
  return c->frame_size == kAc3FrameSamples;
}

}  // namespace

Ac3Encoder::~Ac3Encoder() { closeAc3Encoder(*this); }

namespace {

// The encoder asks for no frame after its last one.
void endChain(Ac3Encoder& enc) {
  if (enc.cache && enc.hasLastKey) enc.cache->finish(enc.lastKey, enc.cacheName);
  enc.hasLastKey = false;
}

}  // namespace

void closeAc3Encoder(Ac3Encoder& enc) {
  endChain(enc);
  enc.pcm.reset();
  enc.history.reset();
  enc.digester.reset();
  enc.source = nullptr;
  // Nothing of FFmpeg's to free (never opened): the libraries stay unloaded.
  if (!enc.packet && !enc.frame && !enc.context) return;
  const AvLibrary* av = avLibrary();
  av->av_packet_free(&enc.packet);
  av->av_frame_free(&enc.frame);
  av->avcodec_free_context(&enc.context);
}

int32_t openAc3Encoder(Ac3Encoder& enc, PcmSource& source) {
  closeAc3Encoder(enc);
  enc.sourceEnded = false;
  enc.flushing = false;
  enc.samplesIn = 0;
  enc.framesOut = 0;
  enc.lastInputSilent = false;
  enc.silentFrameState = 0;
  enc.framesReused = 0;
  enc.framesTaken = 0;
  enc.warmUps = 0;
  enc.contextBehind = false;
  std::memset(enc.lastFrameDigest, 0, sizeof enc.lastFrameDigest);
  const AvLibrary* av = avLibrary();
  if (!av) return kAc3NoEncoder;
  const AVCodec* codec = av->avcodec_find_encoder_by_name("ac3");
  if (!codec) return kAc3NoEncoder;
  bool planarFloat = false;
  for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_FLTP) planarFloat = true;
  }
  if (!planarFloat) return kAc3NoEncoder;

  auto fail = [&enc]() {
    closeAc3Encoder(enc);
    return static_cast<int32_t>(kAc3OpenFailed);
  };
  if (!openContext(enc, codec)) return fail();
  enc.delaySamples = enc.context->initial_padding;

  enc.frame = av->av_frame_alloc();
  enc.packet = av->av_packet_alloc();
  if (!enc.frame || !enc.packet) return fail();
  enc.frame->nb_samples = kAc3FrameSamples;
  enc.frame->format = AV_SAMPLE_FMT_FLTP;
  enc.frame->sample_rate = kAudioSampleRate;
  if (av->av_channel_layout_copy(&enc.frame->ch_layout, &enc.context->ch_layout) < 0) return fail();
  if (av->av_frame_get_buffer(enc.frame, 0) < 0) return fail();
  enc.pcm.reset(new (std::nothrow) int16_t[kFrameValues]);
  if (!enc.pcm) return fail();
  if (enc.cache) {
    // Without digests there are no keys: every frame is coded here.
    enc.digester.reset(new (std::nothrow) ContentDigester);
    enc.history.reset(new (std::nothrow) int16_t[kFrameValues * kAc3WarmFrames]);
    if (!enc.digester || !enc.digester->ok() || !enc.history) {
      enc.digester.reset();
      enc.history.reset();
    } else {
      enc.cacheName = enc.cache->newMaker();
    }
  }
  enc.source = &source;
  return kAc3Ok;
}

namespace {

constexpr int32_t kReuseSilentFrame = -1;

// Reads the next frame of samples into enc.pcm, completed with silence
// after the source's end. got receives how many the source gave (0: none
// left). Returns kAc3Ok or kAc3SourceFailed.
int32_t readFrame(Ac3Encoder& enc, int32_t& got) {
  int16_t* pcm = enc.pcm.get();
  got = 0;
  while (!enc.sourceEnded && got < kAc3FrameSamples) {
    const int32_t n = enc.source->read(pcm + static_cast<std::size_t>(got) * kAudioChannels, kAc3FrameSamples - got);
    if (n < 0) return kAc3SourceFailed;
    if (n == 0 || n > kAc3FrameSamples - got) {
      if (n > kAc3FrameSamples - got) return kAc3SourceFailed;  // more than asked: a broken source
      enc.sourceEnded = true;
      break;
    }
    got += n;
  }
  enc.samplesIn += got;
  std::memset(pcm + static_cast<std::size_t>(got) * kAudioChannels, 0,
              static_cast<std::size_t>(kAc3FrameSamples - got) * kAudioChannels * sizeof(int16_t));
  return kAc3Ok;
}

// Whether the frame just read is digital silence after digital silence,
// which the held frame serves once there is one (enc.reuseSilence).
bool silentAfterSilence(Ac3Encoder& enc) {
  const int16_t* pcm = enc.pcm.get();
  bool silent = true;
  for (std::size_t i = 0; i < kFrameValues && silent; ++i) silent = pcm[i] == 0;
  const bool afterSilence = silent && enc.lastInputSilent && enc.reuseSilence;
  enc.lastInputSilent = silent;
  return afterSilence;
}

// Sends one frame of interleaved samples to the encoder, first sample at
// sample frame pts of the source.
int32_t sendSamples(Ac3Encoder& enc, const int16_t* pcm, int64_t pts) {
  const AvLibrary* av = avLibrary();  // loaded: the encoder is open
  if (av->av_frame_make_writable(enc.frame) < 0) return kAc3EncodeFailed;
  float* left = reinterpret_cast<float*>(enc.frame->data[0]);
  float* right = reinterpret_cast<float*>(enc.frame->data[1]);
  for (int32_t i = 0; i < kAc3FrameSamples; ++i) {
    left[i] = static_cast<float>(pcm[2 * i]) / 32768.0f;
    right[i] = static_cast<float>(pcm[2 * i + 1]) / 32768.0f;
  }
  enc.frame->pts = pts;
  return av->avcodec_send_frame(enc.context, enc.frame) < 0 ? kAc3EncodeFailed : kAc3Ok;
}

// Reads one frame of samples from the source, silence after its end, and
// sends it. Returns kAc3Ok, kReuseSilentFrame (silence after silence, the
// held frame serves) or a failure code.
int32_t sendNextFrame(Ac3Encoder& enc) {
  const AvLibrary* av = avLibrary();  // loaded: the encoder is open
  int32_t got = 0;
  if (const int32_t r = readFrame(enc, got); r != kAc3Ok) return r;
  if (got == 0) {
    // Nothing more to encode: the end of input drains the encoder.
    enc.flushing = true;
    return av->avcodec_send_frame(enc.context, nullptr) < 0 ? kAc3EncodeFailed : kAc3Ok;
  }
  const bool afterSilence = silentAfterSilence(enc);
  if (afterSilence && enc.silentFrameState == 2) return kReuseSilentFrame;
  // Only a packet that comes out right after its own frame is held.
  enc.silentFrameState = afterSilence ? 1 : 0;
  return sendSamples(enc, enc.pcm.get(), enc.samplesIn - got);
}

// Codes one frame of samples into out: the encoder gives a frame's packet
// right after the frame (it has no delay).
int32_t codeSamples(Ac3Encoder& enc, const int16_t* pcm, int64_t pts, uint8_t* out) {
  const AvLibrary* av = avLibrary();
  if (const int32_t r = sendSamples(enc, pcm, pts); r != kAc3Ok) return r;
  if (av->avcodec_receive_packet(enc.context, enc.packet) != 0) return kAc3EncodeFailed;
  const bool right = enc.packet->size == kAc3FrameBytes;
  if (right) std::memcpy(out, enc.packet->data, kAc3FrameBytes);
  av->av_packet_unref(enc.packet);
  return right ? kAc3Ok : kAc3BadFrame;
}

const int16_t* historyFrame(const Ac3Encoder& enc, int64_t i) {
  return enc.history.get() + static_cast<std::size_t>(i % kAc3WarmFrames) * kFrameValues;
}

// Brings a fresh encoder to the state the encoder of every frame would be
// in before frame enc.framesOut. That state is the transform's overlap --
// the end of the last frame's samples -- and the SNR offset the last frame
// was coded with, which is written in it: once the last frame comes out of
// the fresh encoder as it came before, the two encoders are in the same
// state. The frames before it are coded again, two first (the last frame's
// overlap is then right), then more until it comes out so.
int32_t catchUp(Ac3Encoder& enc) {
  const int64_t k = enc.framesOut;
  const AvLibrary* av = avLibrary();
  const AVCodec* codec = av->avcodec_find_encoder_by_name("ac3");
  const int64_t most = std::min<int64_t>({k, kAc3WarmFrames, enc.warmFramesMost});
  uint8_t frame[kAc3FrameBytes];
  for (int64_t m = std::min<int64_t>(2, most); m <= most; ++m) {
    if (!codec || !openContext(enc, codec)) return kAc3OpenFailed;
    for (int64_t i = k - m; i < k; ++i) {
      if (const int32_t r = codeSamples(enc, historyFrame(enc, i), i * kAc3FrameSamples, frame); r != kAc3Ok) {
        return r;
      }
      ++enc.warmUps;
    }
    if (std::memcmp(frame, enc.lastFrame, kAc3FrameBytes) == 0) {
      enc.contextBehind = false;
      return kAc3Ok;
    }
  }
  return kAc3CacheLost;
}

// The key of the frame just read: the last frame's bytes (their digest),
// the overlap with the last frame's samples, and the frame's own samples.
bool frameKey(Ac3Encoder& enc, ContentDigest& key) {
  static const int16_t kSilence[kOverlapSamples * kAudioChannels] = {};
  const int16_t* overlap = enc.framesOut > 0
                               ? historyFrame(enc, enc.framesOut - 1) + (kAc3FrameSamples - kOverlapSamples) * kAudioChannels
                               : kSilence;
  ContentDigester& d = *enc.digester;
  d.begin();
  d.add(enc.lastFrameDigest, sizeof enc.lastFrameDigest);
  d.add(overlap, sizeof kSilence);
  d.add(enc.pcm.get(), kFrameValues * sizeof(int16_t));
  return d.end(key);
}

// Keeps what the next frames need of the frame given: its samples, its
// bytes and their digest. False when no digest can be made any more.
bool rememberFrame(Ac3Encoder& enc, const uint8_t* out) {
  std::memcpy(enc.history.get() + static_cast<std::size_t>(enc.framesOut % kAc3WarmFrames) * kFrameValues,
              enc.pcm.get(), kFrameValues * sizeof(int16_t));
  std::memcpy(enc.lastFrame, out, kAc3FrameBytes);
  ++enc.framesOut;
  if (!enc.digester) return true;
  ContentDigest digest;
  ContentDigester& d = *enc.digester;
  d.begin();
  d.add(out, kAc3FrameBytes);
  if (!d.end(digest)) return false;
  std::memcpy(enc.lastFrameDigest, digest.bytes, sizeof digest.bytes);
  return true;
}

// encodeAc3Frame with a cache: the same frames, each taken when another
// encoder has already made it.
int32_t encodeShared(Ac3Encoder& enc, uint8_t* out) {
  if (enc.flushing) return kAc3End;
  int32_t got = 0;
  if (const int32_t r = readFrame(enc, got); r != kAc3Ok) return r;
  if (got == 0) {
    // The encoder gives every packet right after its frame: none is left.
    enc.flushing = true;
    return kAc3End;
  }
  const bool afterSilence = silentAfterSilence(enc);
  const bool reuse = afterSilence && enc.silentFrameState == 2;
  if (!reuse) enc.silentFrameState = afterSilence ? 1 : 0;
  ContentDigest key;
  Ac3CacheTake take = Ac3CacheTake::Uncached;
  if (reuse) {
    endChain(enc);
    std::memcpy(out, enc.silentFrame, kAc3FrameBytes);
    ++enc.framesReused;
  } else {
    if (enc.digester && frameKey(enc, key)) {
      take = enc.cache->take(key, out, enc.hasLastKey ? &enc.lastKey : nullptr, enc.cacheName, enc.framesOut);
      enc.lastKey = key;
      enc.hasLastKey = true;
    } else {
      endChain(enc);
    }
    if (take == Ac3CacheTake::Taken) {
      enc.contextBehind = true;
      ++enc.framesTaken;
    } else {
      int32_t r = enc.contextBehind ? catchUp(enc) : kAc3Ok;
      if (r == kAc3Ok) r = codeSamples(enc, enc.pcm.get(), enc.samplesIn - got, out);
      if (take == Ac3CacheTake::Yours) {
        if (r == kAc3Ok) {
          enc.cache->fill(key, out);
        } else {
          enc.cache->abandon(key);
        }
      }
      if (r != kAc3Ok) return r;
    }
    if (enc.silentFrameState == 1) {
      std::memcpy(enc.silentFrame, out, kAc3FrameBytes);
      enc.silentFrameState = 2;
    }
  }
  if (!rememberFrame(enc, out)) {
    // No more keys: from here every frame is coded, by an encoder brought
    // up to date first.
    enc.digester.reset();
  }
  return kAc3Ok;
}

}  // namespace

int32_t encodeAc3Frame(Ac3Encoder& enc, uint8_t* out) {
  if (!enc.context || !enc.source) return kAc3NotOpen;
  if (enc.cache && enc.history) return encodeShared(enc, out);
  const AvLibrary* av = avLibrary();  // loaded: the encoder is open
  for (;;) {
    const int r = av->avcodec_receive_packet(enc.context, enc.packet);
    if (r == 0) {
      const bool right = enc.packet->size == kAc3FrameBytes;
      if (right) std::memcpy(out, enc.packet->data, kAc3FrameBytes);
      av->av_packet_unref(enc.packet);
      if (!right) return kAc3BadFrame;
      if (enc.silentFrameState == 1) {
        std::memcpy(enc.silentFrame, out, kAc3FrameBytes);
        enc.silentFrameState = 2;
      }
      ++enc.framesOut;
      return kAc3Ok;
    }
    if (r == AVERROR_EOF) return kAc3End;
    if (r != AVERROR(EAGAIN) || enc.flushing) return kAc3EncodeFailed;
    if (enc.silentFrameState == 1) enc.silentFrameState = 0;  // the encoder held the frame back
    const int32_t s = sendNextFrame(enc);
    if (s == kReuseSilentFrame) {
      std::memcpy(out, enc.silentFrame, kAc3FrameBytes);
      ++enc.framesOut;
      ++enc.framesReused;
      return kAc3Ok;
    }
    if (s != kAc3Ok) return s;
  }
}

}  // namespace smx
