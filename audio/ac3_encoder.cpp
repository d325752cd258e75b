// AC-3 encoding through libavcodec, in the call order of its encode API:
// send one frame of samples, receive one packet; at the end send the end of
// input and drain whatever is left.
#include "audio/ac3_encoder.h"

#include <cstring>

#include "audio/av_library.h"

namespace smx {

Ac3Encoder::~Ac3Encoder() { closeAc3Encoder(*this); }

void closeAc3Encoder(Ac3Encoder& enc) {
  enc.pcm.reset();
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
  enc.context = av->avcodec_alloc_context3(codec);
  if (!enc.context) return fail();
  AVCodecContext* c = enc.context;
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->sample_rate = kAudioSampleRate;
  c->bit_rate = kAc3BitRate;
  const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  if (av->av_channel_layout_copy(&c->ch_layout, &stereo) < 0) return fail();
  if (av->avcodec_open2(c, codec, nullptr) < 0) return fail();
  if (c->frame_size != kAc3FrameSamples) return fail();
  enc.delaySamples = c->initial_padding;

  enc.frame = av->av_frame_alloc();
  enc.packet = av->av_packet_alloc();
  if (!enc.frame || !enc.packet) return fail();
  enc.frame->nb_samples = kAc3FrameSamples;
  enc.frame->format = AV_SAMPLE_FMT_FLTP;
  enc.frame->sample_rate = kAudioSampleRate;
  if (av->av_channel_layout_copy(&enc.frame->ch_layout, &c->ch_layout) < 0) return fail();
  if (av->av_frame_get_buffer(enc.frame, 0) < 0) return fail();
  enc.pcm.reset(new (std::nothrow) int16_t[static_cast<std::size_t>(kAc3FrameSamples) * kAudioChannels]);
  if (!enc.pcm) return fail();
  enc.source = &source;
  return kAc3Ok;
}

namespace {

constexpr int32_t kReuseSilentFrame = -1;

// Reads one frame of samples from the source, silence after its end, and
// sends it. Returns kAc3Ok, kReuseSilentFrame (silence after silence, the
// held frame serves) or a failure code.
int32_t sendNextFrame(Ac3Encoder& enc) {
  const AvLibrary* av = avLibrary();  // loaded: the encoder is open
  int16_t* pcm = enc.pcm.get();
  int32_t got = 0;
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
  if (got == 0) {
    // Nothing more to encode: the end of input drains the encoder.
    enc.flushing = true;
    return av->avcodec_send_frame(enc.context, nullptr) < 0 ? kAc3EncodeFailed : kAc3Ok;
  }
  std::memset(pcm + static_cast<std::size_t>(got) * kAudioChannels, 0,
              static_cast<std::size_t>(kAc3FrameSamples - got) * kAudioChannels * sizeof(int16_t));
  bool silent = true;
  for (int32_t i = 0; i < kAc3FrameSamples * kAudioChannels && silent; ++i) silent = pcm[i] == 0;
  const bool afterSilence = silent && enc.lastInputSilent && enc.reuseSilence;
  enc.lastInputSilent = silent;
  if (afterSilence && enc.silentFrameState == 2) return kReuseSilentFrame;
  // Only a packet that comes out right after its own frame is held.
  enc.silentFrameState = afterSilence ? 1 : 0;
  if (av->av_frame_make_writable(enc.frame) < 0) return kAc3EncodeFailed;
  float* left = reinterpret_cast<float*>(enc.frame->data[0]);
  float* right = reinterpret_cast<float*>(enc.frame->data[1]);
  for (int32_t i = 0; i < kAc3FrameSamples; ++i) {
    left[i] = static_cast<float>(pcm[2 * i]) / 32768.0f;
    right[i] = static_cast<float>(pcm[2 * i + 1]) / 32768.0f;
  }
  enc.frame->pts = enc.samplesIn - got;
  return av->avcodec_send_frame(enc.context, enc.frame) < 0 ? kAc3EncodeFailed : kAc3Ok;
}

}  // namespace

int32_t encodeAc3Frame(Ac3Encoder& enc, uint8_t* out) {
  if (!enc.context || !enc.source) return kAc3NotOpen;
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
