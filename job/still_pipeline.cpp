#include "job/still_pipeline.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "image/menu_page.h"
#include "job/moving_stretch.h"
#include "job/stage_params.h"
#include "platform/platform.h"

namespace smx {

int defaultWorkerCount() { return std::clamp(platform::usableCores(), 1, kMaxWorkers); }

uint64_t movingWorkerBytes(const JobSettings& settings, const std::vector<int32_t>& transitions) {
  // With a video file beside the disc a worker keeps the photo whole (the
  // bound holds it already) and fits it into the video's frame: the photo
  // halved, the fitted picture and, with captions, the whole frame.
  const uint64_t video = !settings.makeVideo || settings.videoOnly ? 0
                         : settings.captions == CaptionMode::Burn ? kVideoWorkerBytes + kVideoCaptionWorkerBytes
                                                                  : kVideoWorkerBytes;
  if (settings.motion == Motion::PanZoom) {
    // The video's motion picture instead of its frame.
    return kMotionWorkerBytes + (video > 0 ? kVideoMotionWorkerBytes : 0);
  }
  return (anyTransition(settings, transitions) ? kTransitionWorkerBytes : 0) + video;
}

uint64_t videoEncoderBytes(const JobSettings& settings) {
  if (!settings.makeVideo || settings.videoOnly) return 0;
  constexpr uint64_t held = kVideoFramesAhead + 2;  // the slots, and the encoder's two pictures
  if (settings.motion != Motion::PanZoom) return held * 3 * 1920 * 1080 / 2;
  return held * (kVideoMotionPictureBytes + (settings.captions == CaptionMode::Burn ? kVideoCaptionOverlayBytes : 0));
}

uint64_t memoryForWorkers(const JobSettings& settings, uint64_t availableBytes) {
  // The workers are given half of what they may count on (see
  // boundWorkersByMemory): the encoder's bytes come out of that half.
  if (availableBytes == 0) return 0;
  const uint64_t held = 2 * videoEncoderBytes(settings);
  return availableBytes > held ? availableBytes - held : 1;
}

MotionFrame videoMotionFrame(int32_t width, int32_t height) {
  return MotionFrame{width, height, 0, 0, width, height, static_cast<double>(width) / height};
}

MotionColour videoMotionColour(const ColourParams& corrections) {
  ColourParams studio = corrections;
  studio.studioRange = 1;
  return MotionColour{studio, ColourMatrix::Bt709};
}

void makeVideoCaptionOverlay(TextRenderer& text, const std::string& caption, const FitParams& fit,
                             int32_t overscanPixels, int32_t width, int32_t height, const ColourParams& colour,
                             SourceImage& canvas, CaptionOverlay& out) {
  out = CaptionOverlay{};
  if (caption.empty() || (!text.face && openTextRenderer(text) != 0)) return;
  // As fitPictureToVideo draws it: the disc's margins in proportion, no
  // narrowing (the pixels are square).
  text.widthPercent = 100;
  VideoCaption margins;
  videoCaptionMargins(fit, overscanPixels, width, height, margins);
  makeCaptionOverlay(text, caption, width, height, margins.marginLines, margins.marginPixels,
                     videoMotionColour(colour), canvas, out);
}

int boundWorkersByMemory(int workers, uint64_t availableBytes, uint64_t extraBytes) {
  if (availableBytes == 0) return std::max(1, workers);
  const uint64_t fit = availableBytes / 2 / (kWorkerMemoryBytes + extraBytes);
  return static_cast<int>(std::clamp<uint64_t>(fit, 1, static_cast<uint64_t>(std::max(1, workers))));
}

uint64_t decodeBudgetBytes(int workers, uint64_t availableBytes, uint64_t extraBytes) {
  if (availableBytes == 0) return 0;
  const uint64_t buffers = static_cast<uint64_t>(std::max(1, workers)) * (kWorkerMemoryBytes + extraBytes);
  return std::max<uint64_t>(1, availableBytes / 2 > buffers ? availableBytes / 2 - buffers : 0);
}

namespace {
// What a finished still holds.
long long stillBytes(const PreparedStill& still) {
  long long n = static_cast<long long>(sizeof still);
  for (const GopRecord& g : still.gops) n += static_cast<long long>(g.bytes.size() + g.log.size() + sizeof g);
  for (const GopRecord& g : still.incoming) n += static_cast<long long>(g.bytes.size() + sizeof g);
  return n;
}
}  // namespace

std::vector<PicturePlace> picturePlaces(const uint8_t* titleSizes, int32_t titleCount, std::size_t pictures) {
  std::vector<PicturePlace> places(pictures);
  std::size_t k = 0;
  for (int32_t t = 0; t < titleCount && k < pictures; ++t) {
    for (int32_t i = 0; i < titleSizes[t] && k < pictures; ++i, ++k) {
      places[k].index = i;
      places[k].last = i + 1 == titleSizes[t];
    }
  }
  return places;
}

std::string StillPipeline::tempBmpName(int worker) {
  char name[32];
  std::snprintf(name, sizeof name, "TMP_%04d.bmp", worker + 1);
  return name;
}

void keepFitted(const SourceImage& img, FittedPicture& out) {
  out.width = img.width;
  out.height = img.height;
  out.stride = img.stride;
  out.rows.assign(img.picture.get(), img.picture.get() + static_cast<std::size_t>(img.stride) * img.height);
}

void restoreFitted(const FittedPicture& kept, SourceImage& img) {
  std::memcpy(img.picture.get(), kept.rows.data(), kept.rows.size());
  img.width = kept.width;
  img.height = kept.height;
  img.stride = kept.stride;
  img.shrunk.valid = false;
}

void prepareStill(const std::string& path, const JobSettings& settings, const DiscProfile& disc, const JpegConverter& converter,
                  const std::string& tempBmpPath, bool logging, WorkerBuffers& b, PreparedStill& out,
                  StageProfile* profile, const std::atomic<bool>* stop,
                  const std::function<void(const FrameStore&)>& converted,
                  const std::function<void(const SourceImage&)>& decoded, const FittedPicture* fitted) {
  out = PreparedStill{};
  auto stopped = [&] {
    if (!stop || !stop->load()) return false;
    out.status = StillStatus::kStopped;
    return true;
  };
  if (fitted) {
    restoreFitted(*fitted, b.image);
  } else {
    StageTimer t(profile, Stage::Decode);
    out.loadResult = decoded ? readPicture(path, fitParams(settings, disc), converter, tempBmpPath, b.image)
                             : readPictureForFit(path, fitParams(settings, disc), converter, tempBmpPath, b.image);
  }
  if (out.loadResult != kLoadOk || stopped()) return;
  if (decoded) decoded(b.image);
  {
    StageTimer t(profile, Stage::Fit);
    const FitParams fit = fitParams(settings, disc);
    if (!fitted) fitPicture(b.image, fit);
    // The menus' thumbnails come from the fitted frame, not from another
    // reading of the picture, and show it without its caption.
    if (settings.menu) {
      makeMenuThumbnail(b.image, fit, MenuKind::Chapter, out.chapterThumbnail);
      makeMenuThumbnail(b.image, fit, MenuKind::Title, out.titleThumbnail);
    }
    if (!b.caption.empty()) {
      // The font is opened once a worker, with its first caption; without
      // one the still has no caption.
      b.text.widthPercent = settings.aspect == Aspect::Wide ? 75 : 100;
      if (b.text.face || openTextRenderer(b.text) == 0) {
        drawCaption(b.text, b.image, b.caption, overscanMarginLines(fit, b.image.width, b.image.height),
                    settings.overscanPixels);
      }
    }
  }
  {
    StageTimer t(profile, Stage::Colour);
    convertToYCbCr(b.image, colourParams(settings, disc), b.frame);
  }
  if (converted) converted(b.frame);
  if (stopped()) return;
  StageTimer encodeTime(profile, Stage::Encode);
  encodeStill(b.frame, encodeParams(settings, disc), static_cast<int32_t>(settings.quality), settings.displayUnits,
              logging ? &b.capture : nullptr, b.encoder, b.es, out, stop);
}

void encodeStill(const FrameStore& frame, const JobSettings& settings, DebugLog* log, EncoderState& enc, EsBuffer& es,
                 PreparedStill& out, const std::atomic<bool>* stop, bool codeEveryGroup) {
  encodeStill(frame, encodeParams(settings, discProfileFor(settings)), static_cast<int32_t>(settings.quality),
              settings.displayUnits, log, enc, es, out, stop,
              codeEveryGroup);
}

void encodeStill(const FrameStore& frame, const EncodeParams& params, int32_t quality, int32_t displayUnits,
                 DebugLog* log, EncoderState& enc, EsBuffer& es, PreparedStill& out, const std::atomic<bool>* stop,
                 bool codeEveryGroup) {
  auto stopped = [&] {
    if (!stop || !stop->load()) return false;
    out.status = StillStatus::kStopped;
    return true;
  };
  enc.log = log;
  startStill(enc, quality);
  const int32_t units = displayUnits < 1 ? 1 : displayUnits;
  bool reuse = false;
  for (int32_t u = 0; u < units; ++u) {
    if (reuse) {
      ++out.gops.back().repeats;
      continue;
    }
    if (stopped()) return;
    const int32_t quantiser = enc.quantiserScaleCode;
    if (encodeGop(es, enc, frame, params) != kGopDone) {
      return;
    }
    GopRecord g;
    g.bytes.assign(es.data(), es.data() + es.byteLength());
    g.bitPosition = es.bitPosition();
    std::memcpy(g.pictureStart, es.pictureStart, sizeof g.pictureStart);
    g.pictures = es.pictures;
    g.log = enc.gopLog;
    out.gops.push_back(std::move(g));
    // Coded without a change of quantiser, the next group would be the same.
    // Without a debug log so would one whose quantiser changed only while
    // its first picture was coded again: the next group codes that picture
    // at once with the code it was kept at, the same bits, and every picture
    // after it as this group did. Only the lines of the attempts thrown away
    // tell the two apart, and nothing reads them.
    reuse = !codeEveryGroup &&
            (enc.quantiserScaleCode == quantiser || (!log && enc.quantiserScaleCode == enc.firstPictureQuantiser));
  }
}

StillPipeline::StillPipeline(std::vector<std::string> paths, const JobSettings& settings, const DiscProfile& disc,
                             const JpegConverter& converter, const std::string& ownFolder, bool logging, int workers,
                             StageProfile* profile, std::vector<PicturePlace> places, std::vector<int32_t> units,
                             std::vector<std::string> captions, VideoFrameSink* video, const KeptPictures* kept,
                             std::vector<int32_t> transitions)
    : paths_(std::move(paths)),
      places_(std::move(places)),
      units_(std::move(units)),
      captions_(std::move(captions)),
      transitions_(std::move(transitions)),
      kept_(kept),
      settings_(settings),
      disc_(disc),
      converter_(converter),
      ownFolder_(ownFolder),
      logging_(logging),
      profile_(profile),
      video_(video) {
  workers = std::max(1, std::min(workers, static_cast<int>(paths_.size())));
  // The places matter to transitions (which picture follows in the title)
  // and to pan and zoom (the zoom's point and direction, the groups' shape).
  if (!anyTransition(settings_, transitions_) && settings_.motion != Motion::PanZoom) places_.clear();
  places_.resize(paths_.size());
  // Each picture's first VOBU in its title.
  firstVobu_.resize(paths_.size());
  for (std::size_t k = 1; k < paths_.size(); ++k) {
    firstVobu_[k] = places_[k].index == 0 ? 0 : firstVobu_[k - 1] + unitsOf(static_cast<int>(k - 1));
  }
  outgoing_.resize(paths_.size());
  published_.resize(paths_.size());
  ahead_ = kAheadPerWorker * workers + 1;
  readyLimit_ = kReadyBytesPerWorker * workers;
  budget_ = std::make_unique<platform::MemoryBudget>(
      decodeBudgetBytes(workers, memoryForWorkers(settings_, platform::availableMemoryBytes()),
                        movingWorkerBytes(settings_, transitions_)));
  // Each worker allocates its own buffers when it starts (all at once, not
  // one after the other before the first picture is read). A worker whose
  // buffers or thread cannot be had is left out; the output does not depend
  // on the number of workers. Without any, every still is a failure
  // (kNoMemory). The workers do not take the interrupt signals: those stay
  // with the thread that drives the run.
  platform::SignalBlock block;
  for (int w = 0; w < workers; ++w) {
    try {
      threads_.emplace_back([this, w] { work(w); });
    } catch (const std::system_error&) {
      break;
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  startedWorkers_ = static_cast<int>(threads_.size());
  noWorker_ = failedWorkers_ == startedWorkers_;
}

StillPipeline::~StillPipeline() { stop(); }

void StillPipeline::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    stopFlag_ = true;
  }
  changed_.notify_all();
  // A worker waiting for the video's room goes on (the video takes no
  // more of its frames).
  if (video_) video_->workersEnded();
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
  // The first worker's temporary picture stays until the program ends, as
  // the single one of a run without workers would; the others go now.
  for (std::size_t w = 1; w < threads_.size(); ++w) std::remove((ownFolder_ + tempBmpName(static_cast<int>(w))).c_str());
}

void StillPipeline::work(int worker) {
  // However it ends, the worker counts as idle from then on.
  struct Ended {
    StillPipeline& p;
    ~Ended() {
      {
        std::lock_guard<std::mutex> lock(p.mutex_);
        ++p.idleWorkers_;
      }
      p.changed_.notify_all();
    }
  } ended{*this};
  // Allocated (and their pages first touched) here, by every worker at once,
  // not one after the other before the first picture is read.
  std::unique_ptr<WorkerBuffers> own;
  try {
    own = std::make_unique<WorkerBuffers>();
    initEncoder(own->encoder);
  } catch (const std::bad_alloc&) {
    own.reset();
  }
  if (!own) {
    // This worker is left out; when it is the last, every still fails.
    std::lock_guard<std::mutex> lock(mutex_);
    ++failedWorkers_;
    if (failedWorkers_ == startedWorkers_) noWorker_ = true;
    changed_.notify_all();
    return;
  }
  own->image.budget = budget_.get();
  const std::string temp = ownFolder_ + tempBmpName(worker);
  JobSettings stillSettings = settings_;  // with each still's own display time
  for (;;) {
    const int k = takeNextStill();
    if (k < 0) return;
    std::unique_ptr<PreparedStill> still = prepareAt(k, *own, temp, stillSettings);
    if (!still) {
      // The record of a failure is small; should even that not be had,
      // the pipeline stops and take() reports the failure.
      try {
        still = std::make_unique<PreparedStill>();
        still->status = StillStatus::kNoMemory;
      } catch (const std::bad_alloc&) {
        std::lock_guard<std::mutex> lock(mutex_);
        noWorker_ = true;
        stopping_ = true;
        stopFlag_ = true;
        changed_.notify_all();
        return;
      }
    }
    const long long bytes = stillBytes(*still);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Still k cannot have been handed over: take() waits for it.
      ready_[static_cast<std::size_t>(k - consumed_)] = std::move(still);
      readyBytes_ += bytes;
    }
    changed_.notify_all();
  }
}

int StillPipeline::takeNextStill() {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto mayGoOn = [&] {
    return stopping_ || next_ == static_cast<int>(paths_.size()) ||
           (next_ < consumed_ + ahead_ && readyBytes_ < readyLimit_);
  };
  if (!mayGoOn()) {
    ++idleWorkers_;
    changed_.notify_all();
    changed_.wait(lock, mayGoOn);
    --idleWorkers_;
  }
  // With every picture taken, the worker ends and frees its buffers
  // now, while the others still work, rather than all of them one
  // after the other when the run ends.
  if (stopping_ || next_ == static_cast<int>(paths_.size())) return -1;
  const int k = next_++;
  ready_.resize(static_cast<std::size_t>(next_ - consumed_));
  return k;
}

std::unique_ptr<PreparedStill> StillPipeline::prepareAt(int k, WorkerBuffers& b, const std::string& temp,
                                                        JobSettings& stillSettings) {
  std::unique_ptr<PreparedStill> still;
  const PicturePlace place = places_[static_cast<std::size_t>(k)];
  const int32_t transitionVobus = transitionVobusOutOf(settings_, transitions_, static_cast<std::size_t>(k));
  const bool transitionOut = transitionVobus > 0 && !place.last;
  try {
    still = std::make_unique<PreparedStill>();
    // The still's own display time (the part before the transition out
    // of it, when one follows) and its caption.
    const std::size_t i = static_cast<std::size_t>(k);
    const int32_t stillUnits = unitsOf(k);
    stillSettings.displayUnits = stillUnits - (transitionOut ? transitionVobus : 0);
    b.caption = i < captions_.size() ? captions_[i] : std::string();
    const bool transitionIn =
        place.index > 0 && transitionVobusOutOf(settings_, transitions_, static_cast<std::size_t>(k - 1)) > 0;
    if (settings_.motion == Motion::PanZoom) {
      prepareMoving(k, stillUnits, transitionOut, transitionIn, temp, b, *still);
    } else {
      // The frame goes to the transition out of this picture as soon as
      // it is converted, before it is encoded.
      bool handedOn = false;
      auto handOn = [&](const FrameStore& frame) {
        auto planes = std::make_shared<PlanarFrame>();
        planarFrameOf(frame, *planes);
        publish(k, Outgoing{std::move(planes), nullptr, nullptr});
        handedOn = true;
      };
      const FittedPicture* fitted = nullptr;
      const FitParams fit = fitParams(settings_, disc_);
      // A video frame is made from the picture read whole: then it is read.
      if (!video_ && kept_ && kept_->fit.aspectCode == fit.aspectCode && kept_->fit.overscanLines == fit.overscanLines &&
          kept_->fit.overscanPixels == fit.overscanPixels && kept_->fit.frameHeight == fit.frameHeight) {
        const auto found = kept_->byPath.find(paths_[i]);
        if (found != kept_->byPath.end()) fitted = &found->second;
      }
      prepareStill(paths_[i], stillSettings, disc_, converter_, temp, logging_, b, *still, profile_, &stopFlag_,
                   transitionOut ? std::function<void(const FrameStore&)>(handOn) : nullptr,
                   video_ ? std::function<void(const SourceImage&)>([&](const SourceImage&) { makeVideoFrame(k, b); })
                          : nullptr,
                   fitted);
      if (transitionOut && !handedOn) publish(k, Outgoing{});
      // The clean picture ends the transition into it.
      if (transitionIn) planarFrameOf(b.frame, b.first);
    }
    if (still->status == StillStatus::kReady && still->loadResult == kLoadOk && place.index > 0 &&
        transitionVobusOutOf(settings_, transitions_, static_cast<std::size_t>(k - 1)) > 0) {
      makeIncoming(k, b, *still);
    }
  } catch (const std::bad_alloc&) {
    // This still fails; the next one starts afresh with the same buffers.
    still.reset();
    b.encoder.log = nullptr;
    if (transitionOut) publish(k, Outgoing{});
  }
  return still;
}

namespace {
// Tells the video whether picture k's frame was made, however the worker
// leaves its preparation (a failure, a stop, memory running out): the
// encoder waits for it.
class VideoHandOver {
 public:
  VideoHandOver(VideoFrameSink* sink, int k) : sink_(sink), k_(k), target_(sink ? sink->frameFor(k) : nullptr) {}
  ~VideoHandOver() {
    if (target_) sink_->frameMade(k_, made_);
  }
  VideoHandOver(const VideoHandOver&) = delete;
  VideoHandOver& operator=(const VideoHandOver&) = delete;
  const VideoFrameTarget* target() const { return target_; }
  void made(bool made = true) { made_ = made; }

 private:
  VideoFrameSink* sink_;
  int k_;
  const VideoFrameTarget* target_;
  bool made_ = false;
};
}  // namespace

void StillPipeline::makeVideoFrame(int k, WorkerBuffers& b) {
  VideoHandOver video(video_, k);
  if (video.target()) video.made(makeVideoFrameInto(*video.target(), b));
}

bool StillPipeline::makeVideoFrameInto(const VideoFrameTarget& to, WorkerBuffers& b) {
  const VideoFrameTarget* target = &to;
  const SourceImage& picture = b.image;
  try {
    StageTimer t(profile_, Stage::Fit);
    if (target->motion) {
      // With pan and zoom: its motion picture (its caption is made once
      // the disc is done with the picture, which is then its canvas).
      makeMotionPicture(b.image, videoMotionFrame(target->width, target->height), videoMotionColour(target->colour),
                        target->placeInTitle, *target->motion);
      return true;
    }
    // The caption the disc burns in, drawn into the video's frame too (its
    // pixels are square: no narrowing for a 16:9 frame).
    VideoCaption caption;
    if (!b.caption.empty() && (b.text.face || openTextRenderer(b.text) == 0)) {
      b.text.widthPercent = 100;
      caption.renderer = &b.text;
      caption.text = b.caption;
      videoCaptionMargins(fitParams(settings_, disc_), target->overscanPixels, target->width, target->height, caption);
    }
    fitPictureToVideo(picture.picture.get(), picture.width, picture.height, target->colour, target->width,
                      target->height, b.video, target->planes, &caption);
    return true;
  } catch (const std::bad_alloc&) {
    // The video reads this picture again itself.
  }
  return false;
}

void StillPipeline::publish(int k, Outgoing outgoing) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outgoing_[static_cast<std::size_t>(k)] = std::move(outgoing);
    published_[static_cast<std::size_t>(k)] = 1;
  }
  changed_.notify_all();
}

StretchShape StillPipeline::shapeAt(int k, int32_t from, int32_t vobus) const {
  StretchShape shape;
  shape.tv = &disc_.tv;
  shape.aspectCode = aspectCode(settings_.aspect);
  shape.progressiveFrame = disc_.progressiveFrames;
  shape.firstVobu = firstVobu_[static_cast<std::size_t>(k)] + from;
  shape.vobus = vobus;
  return shape;
}

namespace {
// The result of coding a stretch as the still's status.
void noteStretch(StretchResult r, PreparedStill& still) {
  if (r == StretchResult::kStopped) {
    still.status = StillStatus::kStopped;
  } else if (r != StretchResult::kDone) {
    still.status = StillStatus::kVideoEncoderFailed;
  }
}
}  // namespace

void StillPipeline::prepareMoving(int k, int32_t units, bool transitionOut, bool transitionIn,
                                  const std::string& tempBmpPath, WorkerBuffers& b, PreparedStill& still) {
  const FitParams fit = fitParams(settings_, disc_);
  const MotionFrame frame = discMotionFrame(fit);
  {
    StageTimer t(profile_, Stage::Decode);
    still.loadResult = readPicture(paths_[static_cast<std::size_t>(k)], fit, converter_, tempBmpPath, b.image);
  }
  if (still.loadResult != kLoadOk) {
    if (transitionOut) publish(k, Outgoing{});
    return;
  }
  auto motion = std::make_shared<MotionPicture>();
  std::shared_ptr<CaptionOverlay> caption;  // over each of its frames
  {
    // The video's frame, or its motion picture, from the same decode; the
    // video is told once its caption is made too.
    VideoHandOver video(video_, k);
    const VideoFrameTarget* target = video.target();
    if (target) video.made(makeVideoFrameInto(*target, b));
    StageTimer t(profile_, Stage::Fit);
    makeMotionPicture(b.image, frame, MotionColour{colourParams(settings_, disc_), ColourMatrix::Bt601},
                      places_[static_cast<std::size_t>(k)].index, *motion);
    // The menus' thumbnails show the clean picture, fitted as a still's.
    if (settings_.menu) {
      fitPicture(b.image, fit);
      makeMenuThumbnail(b.image, fit, MenuKind::Chapter, still.chapterThumbnail);
      makeMenuThumbnail(b.image, fit, MenuKind::Title, still.titleThumbnail);
    }
    // The caption burnt in stays where a still has it while the picture
    // moves under it; the picture's buffers are its canvas now.
    if (target && target->caption) {
      try {
        makeVideoCaptionOverlay(b.text, b.caption, fit, target->overscanPixels, target->width, target->height,
                                target->colour, b.image, *target->caption);
      } catch (const std::bad_alloc&) {
        *target->caption = CaptionOverlay{};
        video.made(false);
      }
    }
    if (!b.caption.empty() && (b.text.face || openTextRenderer(b.text) == 0)) {
      caption = std::make_shared<CaptionOverlay>();
      b.text.widthPercent = settings_.aspect == Aspect::Wide ? 75 : 100;
      makeCaptionOverlay(b.text, b.caption, frame.width, frame.height,
                         overscanMarginLines(fit, frame.width, frame.height), settings_.overscanPixels,
                         MotionColour{colourParams(settings_, disc_), ColourMatrix::Bt601}, b.image, *caption);
    }
  }
  if (transitionOut) publish(k, Outgoing{nullptr, motion, caption});
  StageTimer t(profile_, Stage::Encode);
  const int32_t frames = stretchFrames(shapeAt(k, 0, units));
  const StretchShape own = shapeAt(
      k, 0, units - (transitionOut ? transitionVobusOutOf(settings_, transitions_, static_cast<std::size_t>(k)) : 0));
  const StretchResult r = codeMovingStretch(
      own,
      [&](int32_t i, const VideoPlanes& out) {
        sampleMotionFrame(*motion, motionView(*motion, i, frames), frame, b.motion, out);
        if (caption) drawCaptionOverlay(*caption, out);
      },
      still.gops, &stopFlag_);
  noteStretch(r, still);
  // The first frame, for the transition into this picture.
  if (r == StretchResult::kDone && transitionIn) {
    b.first.resize(frame.width, frame.height);
    sampleMotionFrame(*motion, motionView(*motion, 0, frames), frame, b.motion, b.first.planes());
    if (caption) drawCaptionOverlay(*caption, b.first.planes());
  }
}

void StillPipeline::makeIncoming(int k, WorkerBuffers& b, PreparedStill& still) {
  // Picture k - 1 was taken before this one, and its worker publishes what
  // the transition needs before it waits for anything: this wait ends.
  Outgoing from;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || published_[static_cast<std::size_t>(k - 1)] != 0; });
    if (stopping_) {
      still.status = StillStatus::kStopped;
      return;
    }
    from = std::move(outgoing_[static_cast<std::size_t>(k - 1)]);
  }
  // With nothing the picture before failed, and the run stops there.
  if (!from.frame && !from.motion) return;
  StageTimer t(profile_, Stage::Encode);
  const std::size_t before = static_cast<std::size_t>(k - 1);
  const int32_t vobus = transitionVobusOutOf(settings_, transitions_, before);
  const int32_t kind = static_cast<int32_t>(transitionOutOf(settings_, transitions_, before));
  const StretchShape shape = shapeAt(k, -vobus, vobus);
  const int32_t frames = stretchFrames(shape);
  const MotionFrame frame = discMotionFrame(fitParams(settings_, disc_));
  const int32_t black = colourParams(settings_, disc_).studioRange ? 16 : 0;
  // With pan and zoom the outgoing picture keeps moving: these are the last
  // frames of its display time.
  const int32_t outgoingFrames = stretchFrames(shapeAt(k - 1, 0, unitsOf(k - 1)));
  if (from.motion) b.outgoing.resize(frame.width, frame.height);
  const StretchResult r = codeMovingStretch(
      shape,
      [&](int32_t i, const VideoPlanes& out) {
        if (from.motion) {
          const MotionPicture& m = *from.motion;
          sampleMotionFrame(m, motionView(m, outgoingFrames - frames + i, outgoingFrames), frame, b.motion,
                            b.outgoing.planes());
          // Each side keeps its own caption.
          if (from.caption) drawCaptionOverlay(*from.caption, b.outgoing.planes());
        }
        makeTransitionFrame(from.motion ? b.outgoing : *from.frame, b.first, kind, i, frames, black, out);
      },
      still.incoming, &stopFlag_);
  noteStretch(r, still);
}

int32_t StillPipeline::unitsOf(int k) const {
  const std::size_t i = static_cast<std::size_t>(k);
  return i < units_.size() && units_[i] > 0 ? units_[i] : settings_.displayUnits;
}

bool StillPipeline::waitFor(int k, int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    return stopping_ || noWorker_ || (!ready_.empty() && k == consumed_ && ready_.front() != nullptr);
  });
}

int StillPipeline::stillsReady() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const std::unique_ptr<PreparedStill>& s : ready_) n += s != nullptr;
  return n;
}

bool StillPipeline::waitUntilIdle(int milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
    return startedWorkers_ >= 0 && idleWorkers_ == startedWorkers_;
  });
}

PreparedStill StillPipeline::take(int k) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return stopping_ || noWorker_ || (!ready_.empty() && k == consumed_ && ready_.front() != nullptr);
  });
  if (ready_.empty() || k != consumed_ || ready_.front() == nullptr) {
    PreparedStill none;
    none.status = noWorker_ ? StillStatus::kNoMemory : StillStatus::kStopped;
    return none;
  }
  PreparedStill out = std::move(*ready_.front());
  ready_.pop_front();
  readyBytes_ -= stillBytes(out);
  ++consumed_;
  lock.unlock();
  changed_.notify_all();
  return out;
}

}  // namespace smx
