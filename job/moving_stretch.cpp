#include "job/moving_stretch.h"

#include <algorithm>

#include "audio/av_library.h"
#include "mpeg2/coded_group.h"

namespace smx {

int32_t stretchFrames(const StretchShape& shape) {
  return static_cast<int32_t>(framesBeforeVobu(*shape.tv, shape.firstVobu + shape.vobus) -
                              framesBeforeVobu(*shape.tv, shape.firstVobu));
}

namespace {

// The quantiser scale of a stretch's first picture, near what the rate
// control settles on for the I pictures of a photo's later groups.
constexpr int kStretchFirstQuantiser = 2;

// The row alignment of the frames given to the encoder.
constexpr int kFrameRowAlignment = 64;

// The encoder's context, frame and packet, freed together.
struct Encoder {
  const AvLibrary& av;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  explicit Encoder(const AvLibrary& library) : av(library) {}
  ~Encoder() {
    av.av_packet_free(&packet);
    av.av_frame_free(&frame);
    av.avcodec_free_context(&context);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
};

// Drops the frame's buffer (the encoder may still hold it) and gives the
// frame a new one of the context's size. Rows of a multiple of 64 bytes are
// those of the encoder's own pictures (720 + its edges, aligned): it then
// codes from the frame as it is instead of copying it first.
bool newFrameBuffer(Encoder& e) {
  e.av.av_frame_unref(e.frame);
  e.frame->format = AV_PIX_FMT_YUV420P;
  e.frame->width = e.context->width;
  e.frame->height = e.context->height;
  return e.av.av_frame_get_buffer(e.frame, kFrameRowAlignment) >= 0;
}

bool openEncoder(Encoder& e, const StretchShape& shape) {
  const AvLibrary& av = e.av;
  const AVCodec* codec = av.avcodec_find_encoder_by_name("mpeg2video");
  if (!codec) return false;
  e.context = av.avcodec_alloc_context3(codec);
  e.frame = av.av_frame_alloc();
  e.packet = av.av_packet_alloc();
  if (!e.context || !e.frame || !e.packet) return false;
  AVCodecContext* c = e.context;
  const TvSystem& tv = *shape.tv;
  c->width = kFrameWidth;
  c->height = tv.frameHeight;
  c->pix_fmt = AV_PIX_FMT_YUV420P;
  // 25 Hz, or 30000/1001 Hz (a BCD second of 30 frames).
  c->time_base = tv.framesPerSecond == 25 ? AVRational{1, 25} : AVRational{1001, 30000};
  c->framerate = AVRational{c->time_base.den, c->time_base.num};
  // The display aspect over the frame's shape.
  c->sample_aspect_ratio = shape.aspectCode == kAspect16x9 ? AVRational{16 * tv.frameHeight, 9 * kFrameWidth}
                                                 : AVRational{4 * tv.frameHeight, 3 * kFrameWidth};
  c->bit_rate = kStretchMeanRate;
  c->rc_max_rate = kStretchPeakRate;
  c->rc_buffer_size = static_cast<int>(kStretchVbvBits);
  c->rc_initial_buffer_occupancy = static_cast<int>(kStretchVbvStartBits);
  // I pictures only where a group begins (forced per frame), every group
  // closed. P pictures only: a picture that moves by a fraction of a pixel
  // a frame is predicted as well from the one before as from both sides,
  // and B pictures would cost a third more time to code (their motion is
  // searched both ways).
  // The first picture's quantiser: the rate control has seen no picture of
  // the stretch yet and would code its first I picture coarsely (about
  // twice the quantiser of the groups after it). Its VBV check still holds:
  // a picture the buffer cannot take is coded again more coarsely. The
  // override counts lambda (quantiser x FF_QP2LAMBDA); avcodec_free_context
  // frees it.
  auto* first = static_cast<RcOverride*>(av.av_mallocz(sizeof(RcOverride)));
  if (!first) return false;
  first->start_frame = 0;
  first->end_frame = 0;
  first->qscale = kStretchFirstQuantiser * FF_QP2LAMBDA;
  first->quality_factor = 1;
  c->rc_override = first;
  c->rc_override_count = 1;
  c->gop_size = 600;  // libavcodec's largest; every stretch is shorter
  c->max_b_frames = 0;
  c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
  // Frame DCT and frame prediction only: the pictures are progressive (made
  // whole, not from two fields), so field DCT gains nothing and its choice
  // costs time. adoptCodedGroup gives each picture the still stream's
  // progressive_frame.
  // The workers spread the stretches over the cores already.
  c->thread_count = 1;
  AVDictionary* options = nullptr;
  // Closed groups need the scene-change detection off.
  av.av_dict_set(&options, "sc_threshold", "1000000000", 0);
  const int opened = av.avcodec_open2(c, codec, &options);
  av.av_dict_free(&options);
  if (opened < 0) return false;
  return newFrameBuffer(e);
}

// Collects the coded pictures, in coding order, into one record per group.
struct GroupCollector {
  const StretchShape& shape;
  SequenceValues values;
  std::vector<GopRecord>& out;
  std::vector<uint8_t> bytes;
  int32_t pictures = 0;
  int32_t group = 0;

  int32_t groupPictures() const { return vobuFrames(*shape.tv, shape.firstVobu + group); }

  bool take(const AVPacket* p) {
    if (group >= shape.vobus) return false;
    bytes.insert(bytes.end(), p->data, p->data + p->size);
    if (++pictures < groupPictures()) return true;
    GopRecord g;
    g.pictures = groupPictures();
    if (adoptCodedGroup(bytes.data(), bytes.size(), values, g.pictures, g.pictureStart) != GroupCheck::kOk) return false;
    g.bitPosition = static_cast<int32_t>(8 * bytes.size());
    g.bytes = std::move(bytes);
    out.push_back(std::move(g));
    bytes = {};
    pictures = 0;
    ++group;
    return true;
  }
};

}  // namespace

StretchResult codeMovingStretch(const StretchShape& shape, const FrameMaker& make, std::vector<GopRecord>& out,
                                const std::atomic<bool>* stop) {
  const AvLibrary* av = avLibrary();
  if (!av) return StretchResult::kNoLibrary;
  Encoder e(*av);
  if (!openEncoder(e, shape)) return av->avcodec_find_encoder_by_name("mpeg2video") ? StretchResult::kEncoderFailed
                                                                                      : StretchResult::kNoLibrary;
  GroupCollector groups{shape, {}, out, {}, 0, 0};
  groups.values.height = shape.tv->frameHeight;
  groups.values.aspectCode = shape.aspectCode;
  groups.values.frameRateCode = shape.tv->frameRateCode;
  groups.values.progressiveFrame = shape.progressiveFrame;
  auto drain = [&]() {
    for (;;) {
      const int r = av->avcodec_receive_packet(e.context, e.packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return false;
      const bool taken = groups.take(e.packet);
      av->av_packet_unref(e.packet);
      if (!taken) return false;
    }
  };
  const int32_t frames = stretchFrames(shape);
  int64_t groupStart = 0;  // the frame the current group begins with
  int64_t vobu = shape.firstVobu;
  for (int32_t i = 0; i < frames; ++i) {
    if (stop && stop->load()) return StretchResult::kStopped;
    if (i == groupStart + vobuFrames(*shape.tv, vobu)) {
      groupStart = i;
      ++vobu;
    }
    // A new buffer for each frame: the encoder keeps a reference to the one
    // it was given until it has coded it (from the frame itself, without a
    // copy), and making that one writable again would copy it.
    if (i > 0 && !newFrameBuffer(e)) return StretchResult::kEncoderFailed;
    make(i, VideoPlanes{e.frame->data[0], e.frame->data[1], e.frame->data[2], e.frame->linesize[0],
                        e.frame->linesize[1], e.frame->linesize[2]});
    e.frame->pts = i;
    e.frame->pict_type = i == groupStart ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (av->avcodec_send_frame(e.context, e.frame) < 0) return StretchResult::kEncoderFailed;
    if (!drain()) return StretchResult::kBadGroup;
  }
  if (av->avcodec_send_frame(e.context, nullptr) < 0 || !drain()) return StretchResult::kBadGroup;
  return groups.group == shape.vobus && groups.pictures == 0 ? StretchResult::kDone : StretchResult::kBadGroup;
}

}  // namespace smx
