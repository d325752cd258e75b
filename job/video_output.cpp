#include "job/video_output.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "image/motion.h"
#include "image/planar_frame.h"
#include "image/transition.h"
#include "image/video_frame.h"
#include "job/disc_output.h"
#include "job/run_messages.h"
#include "job/stage_params.h"
#include "platform/platform.h"

namespace smx {

using platform::translateWith;

VideoFormat videoFormatOf(const JobSettings& s) {
  VideoFormat f;
  f.height = s.videoLines == 720 ? 720 : 1080;
  f.width = s.aspect == Aspect::Wide ? f.height * 16 / 9 : f.height * 4 / 3;
  if (s.tvSystem == TvStandard::Pal) {
    f.rateNumerator = 25;
    f.rateDenominator = 1;
  }
  return f;
}

int64_t videoFramesOfTitle(const TvSystem& tv, int32_t displayUnits, int32_t n) {
  return framesBeforeVobu(tv, int64_t{n} * displayUnits);
}

int64_t videoFramesOfPicture(const TvSystem& tv, int32_t displayUnits, int32_t i) {
  return videoFramesOfTitle(tv, displayUnits, i + 1) - videoFramesOfTitle(tv, displayUnits, i);
}

std::string chapterNameOf(const std::string& picturePath, const std::string& caption) {
  if (!caption.empty()) {
    // One line: the caption's line breaks as spaces.
    std::string name = caption;
    std::replace(name.begin(), name.end(), '\n', ' ');
    return name;
  }
  const std::size_t slash = picturePath.find_last_of('/');
  std::string name = slash == std::string::npos ? picturePath : picturePath.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string videoPathOf(const JobSettings& s) {
  return s.videoPath.empty() ? withoutTrailingSeparator(s.outputFolder) + ".mp4" : s.videoPath;
}

std::string videoPathProblem(const std::string& path, const platform::MessageCatalog& m) {
  return outputFilePathProblem(
      path,
      {"動画ﾌｧｲﾙのファイル名はフルパス（例：/home/user/show.mp4）で指定してください.\nファイル名：%1",
       "%1 はフォルダです。動画ﾌｧｲﾙを作成できません.",
       "%1 はDVDのファイル名（*.VOB,*.IFO,*.BUP）です。動画ﾌｧｲﾙには使えません.",
       "動画ﾌｧｲﾙの保存先フォルダが存在しません.\nファイル名：%1"},
      m);
}

namespace {

// The sound of the whole show: each title's music from its start, faded
// and cut at the title's end as on the disc, the titles one after another.
class ShowSound final : public PcmSource {
 public:
  ShowSound(const VideoRequest& r, MusicFailure& failure) : r_(r), failure_(failure) {}

  int32_t read(int16_t* interleaved, int32_t frames) override {
    int32_t done = 0;
    while (done < frames) {
      if (left_ == 0 && !nextTitle()) {
        for (int32_t i = 2 * done; i < 2 * frames; ++i) interleaved[i] = 0;
        return frames;
      }
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames - done, left_));
      int16_t* out = interleaved + 2 * static_cast<std::ptrdiff_t>(done);
      if (source_) {
        const int32_t got = source_->read(out, n);
        if (got < 0) return got;
        for (int32_t i = 2 * got; i < 2 * n; ++i) out[i] = 0;
      } else {
        for (int32_t i = 0; i < 2 * n; ++i) out[i] = 0;
      }
      done += n;
      left_ -= n;
    }
    return frames;
  }

 private:
  bool nextTitle() {
    if (title_ >= r_.plan.titleCount) return false;
    // A title's music is found by its first picture, after its title card.
    const std::size_t first = static_cast<std::size_t>(firstPicture_) + (r_.settings.titleCards ? 1 : 0);
    firstPicture_ += r_.plan.titleSizes[title_];
    left_ = titleAudioFrames(r_.plan, title_, r_.settings.displayUnits, r_.disc.tv);
    source_.reset();
    if (first < r_.pictures.size()) {
      const TitleMusic& m = musicOfTitle(*r_.music, r_.pictures[first]);
      if (!m.files.empty()) {
        source_ = std::make_unique<MusicPcmSource>(MusicPlay{m.files, m.frames, left_, r_.settings.musicLoop, &failure_});
      }
    }
    ++title_;
    return true;
  }

  const VideoRequest& r_;
  MusicFailure& failure_;
  std::unique_ptr<PcmSource> source_;
  int32_t title_ = 0;
  int32_t firstPicture_ = 0;
  int64_t left_ = 0;
};

const std::string& captionOf(const VideoRequest& r, std::size_t k) {
  static const std::string none;
  return k < r.captions.size() ? r.captions[k] : none;
}

bool hasMusic(const VideoRequest& r) {
  if (!r.music) return false;
  if (!r.music->given.files.empty()) return true;
  for (const TitleMusic& t : r.music->titles) {
    if (!t.files.empty()) return true;
  }
  return false;
}

std::string videoFailureText(VideoResult v, const std::string& path, const platform::MessageCatalog& m) {
  switch (v) {
    case VideoResult::NoLibrary:
      return platform::translate(m, "動画ﾌｧｲﾙを作れません：FFmpegのライブラリ（libavcodec，libavformat）が見つかりません.");
    case VideoResult::NoH264Encoder:
      return platform::translate(m, "動画ﾌｧｲﾙを作れません：libavcodecにH.264のエンコーダー（libx264）がありません.");
    case VideoResult::NoAacEncoder:
      return platform::translate(m, "動画ﾌｧｲﾙを作れません：libavcodecにAACのエンコーダー（aac）がありません.");
    case VideoResult::CannotCreate: return translateWith(m, "動画ﾌｧｲﾙを作成できません：%1", path);
    case VideoResult::WriteFailed:
      return translateWith(m, "動画ﾌｧｲﾙを書き込めません（ディスクが一杯か，書き込めない場所です）：%1", path);
    case VideoResult::NoMemory: return platform::translate(m, "メモリが足りないため動画ﾌｧｲﾙを作れません.");
    case VideoResult::EncoderFailed:
    case VideoResult::SoundFailed:
    case VideoResult::Ok: break;
  }
  return translateWith(m, "動画ﾌｧｲﾙの符号化に失敗しました：%1", path);
}

}  // namespace

struct ShowVideo::State {
  State(VideoRequest request, const platform::MessageCatalog& messages)
      : r(std::move(request)), m(messages), sound(r, musicFailure) {}

  VideoRequest r;
  const platform::MessageCatalog& m;
  VideoFormat format;
  std::vector<VideoChapter> chapters;
  std::vector<int64_t> pictureFrames;  // each picture's frames
  std::vector<int64_t> transitionFrames;  // the frames of the transition at the end of each picture's (0: none)
  std::vector<PicturePlace> places;       // each picture's place in its title
  int64_t totalFrames = 0;
  MusicFailure musicFailure;
  ShowSound sound;
  Mp4Writer writer;
  FitParams fit;
  ColourParams colour;

  // The frames the workers make: a slot each, at most kVideoFramesAhead.
  struct Slot {
    std::vector<uint8_t> planes;  // the clean frame's (not with pan and zoom)
    MotionPicture motion;         // with pan and zoom
    CaptionOverlay caption;       // with pan and zoom and a caption burnt in
    VideoFrameTarget target;
    bool used = false;
  };
  enum FrameState : uint8_t { kNotAsked, kBeingMade, kMade, kNotMade };
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Slot> slots;
  std::vector<uint8_t> frameState;  // a FrameState per picture
  std::vector<int> slotOf;          // per picture, while its frame is in a slot
  int next = 0;                     // the picture the encoder codes next
  bool workersEnded = false;
  bool stopping = false;
  bool ended = false;               // the thread is done: outcome and failure say how
  VideoOutcome outcome = VideoOutcome::Written;
  std::string failure;
  std::thread thread;
  // The encoder's own picture and buffers, for the frames no worker makes.
  std::unique_ptr<SourceImage> own;
  VideoScratch scratch;
  TextRenderer text_;  // the captions' font, opened with the first caption

  ~State() { closeTextRenderer(text_); }

  void end(VideoOutcome o, std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    outcome = o;
    failure = std::move(text);
    ended = true;
    changed.notify_all();
  }
  VideoOutcome failed(VideoResult) {
    writer.abandon();
    return VideoOutcome::Failed;
  }
  std::string failureText(VideoResult v) const {
    return v == VideoResult::SoundFailed && musicFailure.result != kMusicOk
               ? musicResultMessage(musicFailure.result, musicFailure.path, m)
               : videoFailureText(v, r.path, m);
  }

  // What the encoder holds of a picture: its clean frame, and with pan and
  // zoom the picture it is sampled from.
  struct Shown {
    PlanarFrame frame;
    MotionPicture motion;
    CaptionOverlay caption;  // laid over each frame sampled from motion
  };

  // Picture k taken into `shown`: its clean frame, or with pan and zoom
  // its motion picture and caption, as a worker made them from the photo
  // it decoded for the disc, or made here from the photo. False when the
  // photo cannot be read.
  bool takeFrame(int k, Shown& shown, bool moving, bool& stopped) {
    int slot = -1;
    {
      std::unique_lock<std::mutex> lock(mutex);
      const std::size_t i = static_cast<std::size_t>(k);
      changed.wait(lock, [&] {
        return stopping || frameState[i] == kMade || frameState[i] == kNotMade ||
               (workersEnded && frameState[i] == kNotAsked);
      });
      if (stopping) {
        stopped = true;
        return true;
      }
      if (frameState[i] == kMade) slot = slotOf[i];
    }
    if (slot >= 0) {
      Slot& from = slots[static_cast<std::size_t>(slot)];
      if (moving) {
        // Taken over whole; what the encoder held before is freed, so
        // that the slot holds nothing until its next picture.
        shown.motion = std::move(from.motion);
        shown.caption = std::move(from.caption);
        from.motion = MotionPicture{};
        from.caption = CaptionOverlay{};
      } else {
        copyPlanes(from.target.planes, shown.frame.planes());
      }
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (slot >= 0) slots[static_cast<std::size_t>(slot)].used = false;
      next = k + 1;
    }
    changed.notify_all();
    if (slot >= 0) return true;
    // No worker made it: read the photo here.
    if (!own) own = std::make_unique<SourceImage>();
    const std::size_t i = static_cast<std::size_t>(k);
    if (readPicture(r.pictures[i], fit, r.converter, r.tempBmpPath, *own) != kLoadOk) return false;
    const std::string& text = r.subtitles ? std::string() : captionOf(r, i);
    if (moving) {
      // At the video's own size and matrix, the same zoom or pan by the
      // picture's place as on the disc, and the caption over it.
      makeMotionPicture(*own, videoMotionFrame(format.width, format.height), videoMotionColour(colour),
                        places[i].index, shown.motion);
      makeVideoCaptionOverlay(text_, text, fit, r.settings.overscanPixels, format.width, format.height, colour, *own,
                              shown.caption);
      return true;
    }
    VideoCaption caption;
    if (!text.empty() && (text_.face || openTextRenderer(text_) == 0)) {
      text_.widthPercent = 100;
      caption.renderer = &text_;
      caption.text = text;
      videoCaptionMargins(fit, r.settings.overscanPixels, format.width, format.height, caption);
    }
    fitPictureToVideo(own->picture.get(), own->width, own->height, colour, format.width, format.height, scratch,
                      shown.frame.planes(), &caption);
    return true;
  }

  // Copies a frame of the video's size between planes.
  void copyPlanes(const VideoPlanes& from, const VideoPlanes& to) const {
    for (int32_t y = 0; y < format.height; ++y) {
      std::memcpy(to.y + static_cast<std::ptrdiff_t>(y) * to.yStride,
                  from.y + static_cast<std::ptrdiff_t>(y) * from.yStride, static_cast<std::size_t>(format.width));
    }
    for (int32_t y = 0; y < format.height / 2; ++y) {
      std::memcpy(to.cb + static_cast<std::ptrdiff_t>(y) * to.cbStride,
                  from.cb + static_cast<std::ptrdiff_t>(y) * from.cbStride, static_cast<std::size_t>(format.width / 2));
      std::memcpy(to.cr + static_cast<std::ptrdiff_t>(y) * to.crStride,
                  from.cr + static_cast<std::ptrdiff_t>(y) * from.crStride, static_cast<std::size_t>(format.width / 2));
    }
  }

  // The video's whole frame, where a pan and zoom is shown.
  MotionFrame motionFrame() const { return videoMotionFrame(format.width, format.height); }

  // The writer's planes for the next frame; false without memory.
  bool writerPlanes(VideoPlanes& planes) {
    planes.y = writer.plane(0, planes.yStride);
    planes.cb = writer.plane(1, planes.cbStride);
    planes.cr = writer.plane(2, planes.crStride);
    return planes.y && planes.cb && planes.cr;
  }

  // Picture k taken into `shown`; an outcome other than Written ends the
  // thread with `text`.
  VideoOutcome take(int k, Shown& shown, bool moving, std::string& text) {
    bool stopped = false;
    bool read = false;
    try {
      if (!moving) shown.frame.resize(format.width, format.height);
      read = takeFrame(k, shown, moving, stopped);
    } catch (const std::bad_alloc&) {
      writer.abandon();
      text = failureText(VideoResult::NoMemory);
      return VideoOutcome::Failed;
    }
    if (stopped) {
      writer.abandon();
      text = platform::translate(m, "動画ﾌｧｲﾙの作成を中止しました.");
      return VideoOutcome::Cancelled;
    }
    if (!read) {
      writer.abandon();
      text = translateWith(m, "動画ﾌｧｲﾙの画像を読めません：%1", r.pictures[static_cast<std::size_t>(k)]);
      return VideoOutcome::Failed;
    }
    return VideoOutcome::Written;
  }

  // Picture k's frames: its clean picture as a still, or its pan and zoom
  // frame by frame, then the transition into the next picture over its
  // last frames. A chapter's first frame is a keyframe either way.
  VideoResult code(int k, const Shown& shown, const Shown* following, bool moving, MotionScratch& sampling,
                   PlanarFrame& outgoing, PlanarFrame& incoming) {
    const std::size_t i = static_cast<std::size_t>(k);
    const int64_t frames = pictureFrames[i];
    const int64_t transition = following ? transitionFrames[i] : 0;
    const MotionFrame mf = motionFrame();
    VideoPlanes planes;
    if (!moving) {
      if (!writerPlanes(planes)) return VideoResult::NoMemory;
      copyPlanarFrame(shown.frame, planes);
      if (const VideoResult v = writer.writePicture(frames - transition); v != VideoResult::Ok) return v;
    } else {
      for (int64_t f = 0; f < frames - transition; ++f) {
        if (!writerPlanes(planes)) return VideoResult::NoMemory;
        sampleMotionFrame(shown.motion,
                          motionView(shown.motion, static_cast<int32_t>(f), static_cast<int32_t>(frames)), mf,
                          sampling, planes);
        drawCaptionOverlay(shown.caption, planes);
        if (const VideoResult v = writer.writeMovingFrame(f == 0); v != VideoResult::Ok) return v;
      }
    }
    if (transition == 0) return VideoResult::Ok;
    // The transition ends on the next picture's first frame; with pan and
    // zoom the outgoing picture keeps moving under it.
    if (moving) {
      incoming.resize(format.width, format.height);
      outgoing.resize(format.width, format.height);
      sampleMotionFrame(following->motion, motionView(following->motion, 0, static_cast<int32_t>(pictureFrames[i + 1])), mf,
                        sampling, incoming.planes());
      drawCaptionOverlay(following->caption, incoming.planes());
    }
    for (int64_t f = 0; f < transition; ++f) {
      if (moving) {
        sampleMotionFrame(shown.motion,
                          motionView(shown.motion, static_cast<int32_t>(frames - transition + f),
                                     static_cast<int32_t>(frames)),
                          mf, sampling, outgoing.planes());
        drawCaptionOverlay(shown.caption, outgoing.planes());  // each side keeps its own caption
      }
      if (!writerPlanes(planes)) return VideoResult::NoMemory;
      makeTransitionFrame(moving ? outgoing : shown.frame, moving ? incoming : following->frame,
                          static_cast<int32_t>(transitionOutOf(r.settings, r.transitions, i)), static_cast<int32_t>(f),
                          static_cast<int32_t>(transition), 16, planes);
      if (const VideoResult v = writer.writeMovingFrame(frames == transition && f == 0); v != VideoResult::Ok) return v;
    }
    return VideoResult::Ok;
  }

  // The encoder thread: every picture in order, then the file's end. The
  // picture after the one being coded is taken first, for the transition
  // into it.
  void encode() {
    const int total = static_cast<int>(pictureFrames.size());
    const bool moving = r.settings.motion == Motion::PanZoom;
    std::string text;
    Shown shown[2];
    MotionScratch sampling;
    PlanarFrame outgoing, incoming;
    if (total > 0) {
      if (const VideoOutcome o = take(0, shown[0], moving, text); o != VideoOutcome::Written) return end(o, text);
    }
    for (int k = 0; k < total; ++k) {
      Shown& now = shown[k % 2];
      Shown& after = shown[(k + 1) % 2];
      if (k + 1 < total) {
        if (const VideoOutcome o = take(k + 1, after, moving, text); o != VideoOutcome::Written) return end(o, text);
      }
      const bool into = k + 1 < total && transitionFrames[static_cast<std::size_t>(k)] > 0;
      VideoResult v = VideoResult::Ok;
      try {
        v = code(k, now, into ? &after : nullptr, moving, sampling, outgoing, incoming);
      } catch (const std::bad_alloc&) {
        v = VideoResult::NoMemory;
      }
      if (v != VideoResult::Ok) return end(failed(v), failureText(v));
    }
    if (const VideoResult v = writer.finish(); v != VideoResult::Ok) return end(failed(v), failureText(v));
    end(VideoOutcome::Written, std::string());
  }
};

ShowVideo::ShowVideo(VideoRequest request, const platform::MessageCatalog& messages)
    : state_(std::make_unique<State>(std::move(request), messages)) {}

ShowVideo::~ShowVideo() {
  stop();
  if (!state_->r.tempBmpPath.empty()) std::remove(state_->r.tempBmpPath.c_str());
}

bool ShowVideo::start(std::string& failure) {
  State& s = *state_;
  const VideoRequest& r = s.r;
  s.format = videoFormatOf(r.settings);
  const TvSystem& tv = r.disc.tv;
  // The chapters: a picture each, titles one after another; a picture
  // lasts the frames of its VOBUs on the disc.
  std::size_t k = 0;
  for (int32_t t = 0; t < r.plan.titleCount; ++t) {
    int64_t vobus = 0;  // of the title before the picture
    for (int32_t i = 0; i < r.plan.titleSizes[t] && k < r.pictures.size(); ++i, ++k) {
      const int32_t units = k < r.units.size() && r.units[k] > 0 ? r.units[k] : r.settings.displayUnits;
      const bool card = r.settings.titleCards && i == 0 && static_cast<std::size_t>(t) < r.titleNames.size();
      s.chapters.push_back(VideoChapter{s.totalFrames,
                                        card ? r.titleNames[static_cast<std::size_t>(t)]
                                             : chapterNameOf(r.pictures[k], captionOf(r, k)),
                                        r.subtitles ? captionOf(r, k) : std::string()});
      s.pictureFrames.push_back(framesBeforeVobu(tv, vobus + units) - framesBeforeVobu(tv, vobus));
      s.totalFrames += s.pictureFrames.back();
      vobus += units;
      // A transition takes the last VOBUs of a picture another follows in
      // its title, as on the disc.
      const int32_t transition =
          i + 1 < r.plan.titleSizes[t] ? std::min(transitionVobusOutOf(r.settings, r.transitions, k), units) : 0;
      s.transitionFrames.push_back(framesBeforeVobu(tv, vobus) - framesBeforeVobu(tv, vobus - transition));
    }
  }
  s.fit = fitParams(r.settings, r.disc);
  s.colour = colourParams(r.settings, r.disc);
  s.places = picturePlaces(r.plan.titleSizes, r.plan.titleCount, s.pictureFrames.size());
  s.frameState.assign(s.pictureFrames.size(), State::kNotAsked);
  s.slotOf.assign(s.pictureFrames.size(), -1);
  try {
    s.slots.resize(kVideoFramesAhead);
    const std::size_t luma = static_cast<std::size_t>(s.format.width) * static_cast<std::size_t>(s.format.height);
    const bool moving = r.settings.motion == Motion::PanZoom;
    for (State::Slot& slot : s.slots) {
      slot.target.width = s.format.width;
      slot.target.height = s.format.height;
      slot.target.colour = s.colour;
      slot.target.overscanPixels = r.settings.overscanPixels;
      if (moving) {
        slot.target.motion = &slot.motion;
        if (!r.subtitles) slot.target.caption = &slot.caption;
        continue;
      }
      slot.planes.resize(luma + luma / 2);
      VideoPlanes& p = slot.target.planes;
      p.y = slot.planes.data();
      p.cb = p.y + luma;
      p.cr = p.cb + luma / 4;
      p.yStride = s.format.width;
      p.cbStride = p.crStride = s.format.width / 2;
    }
  } catch (const std::bad_alloc&) {
    failure = videoFailureText(VideoResult::NoMemory, r.path, s.m);
    return false;
  }
  if (const VideoResult v =
          s.writer.open(r.path, s.format, s.chapters, s.totalFrames, hasMusic(r) ? &s.sound : nullptr, r.subtitles,
                        r.settings.captionsOn);
      v != VideoResult::Ok) {
    s.writer.abandon();
    failure = s.failureText(v);
    return false;
  }
  try {
    platform::SignalBlock block;  // the interrupt signals stay with the thread that drives the run
    s.thread = std::thread([&s] { s.encode(); });
  } catch (const std::system_error&) {
    s.writer.abandon();
    failure = videoFailureText(VideoResult::NoMemory, r.path, s.m);
    return false;
  }
  return true;
}

const VideoFrameTarget* ShowVideo::frameFor(int k) {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  const std::size_t i = static_cast<std::size_t>(k);
  if (k < 0 || i >= s.frameState.size()) return nullptr;
  // A slot is free whenever k is within reach of the encoder: the frames
  // being made or waiting are of other pictures within that reach.
  s.changed.wait(lock, [&] { return s.stopping || s.ended || s.workersEnded || k < s.next + kVideoFramesAhead; });
  if (s.stopping || s.ended || s.workersEnded || k < s.next || s.frameState[i] != State::kNotAsked) return nullptr;
  for (std::size_t slot = 0; slot < s.slots.size(); ++slot) {
    if (s.slots[slot].used) continue;
    s.slots[slot].used = true;
    s.slots[slot].target.placeInTitle = s.places[i].index;
    s.slotOf[i] = static_cast<int>(slot);
    s.frameState[i] = State::kBeingMade;
    return &s.slots[slot].target;
  }
  return nullptr;
}

void ShowVideo::frameMade(int k, bool made) {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    const std::size_t i = static_cast<std::size_t>(k);
    s.frameState[i] = made ? State::kMade : State::kNotMade;
    if (!made && s.slotOf[i] >= 0) s.slots[static_cast<std::size_t>(s.slotOf[i])].used = false;
  }
  s.changed.notify_all();
}

void ShowVideo::workersEnded() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.workersEnded = true;
  }
  s.changed.notify_all();
}

VideoOutcome ShowVideo::finish(ProgressSink& sink, std::string& failure) {
  State& s = *state_;
  const int32_t total = static_cast<int32_t>(s.pictureFrames.size());
  // A stop is seen before the file takes its name, however far the
  // encoder has gone.
  for (bool ended = false; !ended;) {
    int32_t done = 0;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      done = s.next;
    }
    sink.drawProgress(done, total, kProgressBlue);
    sink.pumpMessages();
    if (sink.isCancelled()) {
      stop();
      failure = platform::translate(s.m, "動画ﾌｧｲﾙの作成を中止しました.");
      return VideoOutcome::Cancelled;
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    ended = s.changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return s.ended; });
  }
  if (s.thread.joinable()) s.thread.join();
  failure = s.failure;
  if (s.outcome != VideoOutcome::Written) return s.outcome;
  if (const VideoResult v = s.writer.commit(); v != VideoResult::Ok) {
    s.writer.abandon();
    failure = s.failureText(v);
    return VideoOutcome::Failed;
  }
  sink.drawProgress(total, total, kProgressBlue);
  return VideoOutcome::Written;
}

void ShowVideo::stop() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.stopping = true;
  }
  s.changed.notify_all();
  if (s.thread.joinable()) s.thread.join();
  s.writer.abandon();
}

VideoOutcome writeShowVideo(const VideoRequest& request, ProgressSink& sink, std::string& failure,
                            const platform::MessageCatalog& messages) {
  ShowVideo video(request, messages);
  if (!video.start(failure)) return VideoOutcome::Failed;
  video.workersEnded();  // no disc: every frame is made by the encoder's thread
  return video.finish(sink, failure);
}

}  // namespace smx
