// Prepares and encodes coming stills on worker threads while the thread
// that drives the run multiplexes and writes in order. Picture k is always
// loaded, fitted, converted and encoded the same way whichever worker takes
// it, and nothing carries from one still to the next but what a transition
// into it needs of the picture before (that picture's frame or motion
// picture, handed from its worker to this one's), so the output does not
// depend on the number of workers. With transitions or pan and zoom the
// moving stretches are made and coded on the workers too.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "image/caption_overlay.h"
#include "image/image.h"
#include "image/motion.h"
#include "image/planar_frame.h"
#include "image/text_render.h"
#include "image/transition.h"
#include "image/video_frame.h"
#include "job/disc_profile.h"
#include "job/moving_stretch.h"
#include "job/stage_profile.h"
#include "job/job_settings.h"
#include "mpeg2/encoder.h"
#include "platform/memory_budget.h"

namespace smx {

// Where the workers hand each picture's frame of the video file made beside
// the disc: sampled from the same decoded photo, before it is fitted to the
// disc's frame (see job/video_output.h).
// With pan and zoom the video's frames are sampled from the picture's
// motion picture at the video's size, made by the worker into motion (and
// the caption burnt into them, into caption); its clean frame is not made.
struct VideoFrameTarget {
  VideoPlanes planes;
  int32_t width = 0, height = 0;
  ColourParams colour;
  int32_t overscanPixels = 0;  // the disc's caption margin at the sides, in its pixels
  MotionPicture* motion = nullptr;    // with pan and zoom
  CaptionOverlay* caption = nullptr;  // with pan and zoom and a caption burnt in
  int32_t placeInTitle = 0;           // the picture's, for its motion picture
};
// The frames a video file's encoder lets wait, at most: a worker with the
// frame of a picture further ahead waits.
constexpr int kVideoFramesAhead = 4;
// A video file's frame as a pan and zoom fills it (the whole frame), and
// the colours of its motion pictures (BT.709, TV levels, the corrections).
MotionFrame videoMotionFrame(int32_t width, int32_t height);
MotionColour videoMotionColour(const ColourParams& corrections);
// The caption of a video file's moving frames, as its stills burn it in
// (fitPictureToVideo's VideoCaption); canvas's buffers are used on the way.
void makeVideoCaptionOverlay(TextRenderer& text, const std::string& caption, const FitParams& fit,
                             int32_t overscanPixels, int32_t width, int32_t height, const ColourParams& colour,
                             SourceImage& canvas, CaptionOverlay& out);
class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  // Where picture k's frame goes, once the sink has room for it (the
  // worker waits for that); null when the sink takes no frame of it.
  virtual const VideoFrameTarget* frameFor(int k) = 0;
  // Picture k's frame is in its target (made), or will not be.
  virtual void frameMade(int k, bool made) = 0;
  // No more frames come from the workers; the ones asked for are done.
  virtual void workersEnded() = 0;
};

// What became of a still besides its load result.
enum class StillStatus {
  kReady,     // prepared (or its picture could not be loaded: loadResult)
  kNoMemory,  // memory ran out, or no worker thread could be started
  kStopped,   // the pipeline was stopped before it was prepared
  kVideoEncoderFailed,  // its transition's frames could not be coded (libavcodec missing or failing)
};

struct PreparedStill {
  StillStatus status = StillStatus::kReady;
  LoadResult loadResult = kLoadOk;
  // In VOBU order; a group that did not fit the EsBuffer ends the list early.
  std::vector<GopRecord> gops;
  // With menus: the picture's thumbnails at the chapter and the title menus'
  // sizes (see makeMenuThumbnail).
  std::vector<uint8_t> chapterThumbnail, titleThumbnail;
  // The transition from the picture before it in its title into this one:
  // the last VOBUs of that picture's display time, one record each.
  std::vector<GopRecord> incoming;
};

// Where a picture stands in its title.
struct PicturePlace {
  int32_t index = 0;  // from 0
  bool last = true;   // no picture follows it in the title
};
// The places of `pictures` pictures in titles of the given sizes, in order.
std::vector<PicturePlace> picturePlaces(const uint8_t* titleSizes, int32_t titleCount, std::size_t pictures);


// The buffers of one worker, allocated once.
struct WorkerBuffers {
  SourceImage image;
  FrameStore frame;
  EncoderState encoder;
  PlanarFrame first;     // the picture's clean frame, or its pan and zoom's first, that a transition into it ends on
  PlanarFrame outgoing;  // the outgoing picture's frame of a transition over pan and zoom
  MotionScratch motion;
  EsBuffer es;
  DebugLog capture;  // the encoder's log while logging: its lines go to each group's log
  VideoScratch video;   // the video file's frame on its way
  TextRenderer text;    // the captions' font, opened with the first caption
  std::string caption;  // drawn into the still being prepared ("" : none)
  WorkerBuffers() = default;
  WorkerBuffers(const WorkerBuffers&) = delete;
  WorkerBuffers& operator=(const WorkerBuffers&) = delete;
  ~WorkerBuffers() { closeTextRenderer(text); }
};

// Coded stills finished ahead of the one the run is at may hold this much
// per worker (one stream buffer's worth); a worker waits only when they hold
// more, or when it is kAheadPerWorker stills ahead.
constexpr long long kReadyBytesPerWorker = kEsBufferSize;
constexpr int kAheadPerWorker = 4;

// The memory one worker may need at most: its buffers, the converter's
// temporary BMP (often in a RAM-backed folder) or, with a library that
// decodes from memory, the picture file read whole (kept in the worker's
// image; a photo's file is far smaller than a picture buffer), and the coded
// groups it hands over (kReadyBytesPerWorker), and the encoder's intra cache
// (its coded bits and each macroblock's coefficients, a PAL frame's worth).
// A photo pre-shrunk as it is decoded touches a quarter of the picture
// buffer, but the next photo may need all of it: the bound stays.
constexpr uint64_t kWorkerMemoryBytes =
    3 * uint64_t{kPictureBufferSize} + 2 * uint64_t{kEsBufferSize} +
    sizeof(int16_t) * FrameStore::kRowSamples * kMaxFrameHeight + IntraMacroblockCache::kBitsBytes +
    sizeof(int16_t) * IntraMacroblockCache::kSlots * IntraMacroblockCache::kCoefficients;
// What a worker needs beside that for moving stretches: with transitions
// the frames it makes them in and the frame it hands on, and the encoder's
// own (its pictures and tables, about 16 MB at this size); with pan and zoom
// also its motion picture and the one handed on to it (planes of bytes of
// at most about 1,460 x 2,420 luma samples and their chroma, 5.3 MB each)
// and the resampled picture it is made from (at most about 10.4 MB): within
// the 41.8 MB counted here.
constexpr uint64_t kFrameStoreBytes = sizeof(int16_t) * FrameStore::kRowSamples * kMaxFrameHeight;
constexpr uint64_t kTransitionWorkerBytes = 3 * kFrameStoreBytes + (uint64_t{16} << 20);
constexpr uint64_t kMotionWorkerBytes = kTransitionWorkerBytes + 2 * uint64_t{4} * 2640 * 1980;
// With a video file: the video frame's working buffers (VideoScratch: the
// photo halved and halved again, the fitted picture), and with burnt
// captions the whole frame, in a picture of its own.
constexpr uint64_t kVideoWorkerBytes =
    uint64_t{kPictureBufferSize} / 4 + uint64_t{kPictureBufferSize} / 16 + uint64_t{3} * 1920 * 1080;
constexpr uint64_t kVideoCaptionWorkerBytes = 2 * uint64_t{kPictureBufferSize};
// With pan and zoom and a video file the worker makes no video frame but
// the picture's motion picture at the video's size, from the photo
// resampled into a picture of its own (at most a picture buffer); that
// motion picture waits for the encoder in its slot.
constexpr uint64_t kVideoMotionWorkerBytes = uint64_t{kPictureBufferSize};
// A motion picture at the video's size: planes of bytes of at most about
// 3,860 x 2,180 luma samples (a 1080-line frame's width twice over, at the
// widest view) and their chroma, 1.5 bytes a luma sample; and the caption
// laid over its frames (its rows, at most about a quarter of the frame's,
// 5.5 bytes a sample).
constexpr uint64_t kVideoMotionPictureBytes = uint64_t{3} * 3860 * 2180 / 2;
constexpr uint64_t kVideoCaptionOverlayBytes = uint64_t{11} * 1920 * 1080 / 2 / 4;
// What a video file made beside the disc holds, whatever the number of
// workers: its slots' frames, and with pan and zoom their motion pictures
// (and captions) and the two its encoder samples from.
uint64_t videoEncoderBytes(const JobSettings& settings);
// The memory the workers of a run may count on: the available memory
// (0: not known) less what the video's encoder holds.
uint64_t memoryForWorkers(const JobSettings& settings, uint64_t availableBytes);
// The extra bytes per worker of a job's settings (0 for stills alone).
// transitions: the pictures' own transitions (see transitionOutOf).
uint64_t movingWorkerBytes(const JobSettings& settings, const std::vector<int32_t>& transitions = {});
// Workers for a run: the number asked for, but no more than half of the
// available memory holds (at least 1), each needing kWorkerMemoryBytes and
// extraBytes. availableBytes 0: not known, no bound.
int boundWorkersByMemory(int workers, uint64_t availableBytes, uint64_t extraBytes = 0);
// What the decodes of that many workers may reserve together beyond the
// workers' own buffers (SourceImage::budget): half of the available memory
// less those buffers, at least 1 byte (a large picture then decodes alone,
// never refused); 0, no bound, when the available memory is not known.
uint64_t decodeBudgetBytes(int workers, uint64_t availableBytes, uint64_t extraBytes = 0);

// Pictures read and fitted before the run (by the skip-bad check), kept so
// that the workers do not decode them again: each one's frame as
// fitPicture leaves it, by path. Not changed while a pipeline reads it.
struct FittedPicture {
  int32_t width = 0, height = 0, stride = 0;
  std::vector<uint8_t> rows;  // stride * height bytes, bottom-up
};
struct KeptPictures {
  std::unordered_map<std::string, FittedPicture> byPath;
  uint64_t bytes = 0;
  FitParams fit;  // what they were fitted with: taken only by a pipeline that fits so
};
// The frame of a fitted image, and back into an image's picture buffer.
void keepFitted(const SourceImage& img, FittedPicture& out);
void restoreFitted(const FittedPicture& kept, SourceImage& img);

// Loads, converts and encodes one still: the whole of a worker's task.
// converted, when given, sees the frame as soon as it is converted, before
// it is encoded. decoded, when given, sees the picture read whole (not
// pre-shrunk as it is decoded) before it is fitted; the disc's frame is the
// same either way. fitted: the picture already read and fitted (nothing is
// read then; never with decoded, which needs the picture read whole).
void prepareStill(const std::string& path, const JobSettings& settings, const DiscProfile& disc, const JpegConverter& converter,
                  const std::string& tempBmpPath, bool logging, WorkerBuffers& buffers, PreparedStill& out,
                  StageProfile* profile = nullptr, const std::atomic<bool>* stop = nullptr,
                  const std::function<void(const FrameStore&)>& converted = {},
                  const std::function<void(const SourceImage&)>& decoded = {},
                  const FittedPicture* fitted = nullptr);

// Encodes the still in frame into out.gops, one record per group of
// pictures. A group coded without a change of quantiser is not coded again:
// its record counts the VOBUs that repeat it. codeEveryGroup codes every
// group anyway (one record each, the same bytes; for comparisons).
// The encoder's parameters are those of the settings' disc profile.
// log: the debug log the encoder writes to (its lines also go to each
// group's record), or null. A stop flag that is set ends it early with
// out.status kStopped.
void encodeStill(const FrameStore& frame, const JobSettings& settings, DebugLog* log, EncoderState& enc, EsBuffer& es,
                 PreparedStill& out, const std::atomic<bool>* stop = nullptr, bool codeEveryGroup = false);
// The same with the encoder's parameters given (the job's quality and
// display units beside them).
void encodeStill(const FrameStore& frame, const EncodeParams& params, int32_t quality, int32_t displayUnits,
                 DebugLog* log, EncoderState& enc, EsBuffer& es, PreparedStill& out,
                 const std::atomic<bool>* stop = nullptr, bool codeEveryGroup = false);

class StillPipeline {
 public:
  // paths: the pictures in list order. Workers prepare stills ahead of the
  // one the run is at, as far as kAheadPerWorker and kReadyBytesPerWorker
  // let them; each allocates its own buffers when it starts.
  // places: each picture's place in its title (transitions join a picture
  // to the next of its title); empty: every picture is a title's last.
  // units: each still's display time in half seconds (a missing entry or
  // 0: the settings' displayUnits); captions: drawn into each still.
  // video: where each picture's frame of a video file goes (null: none);
  // told when the workers end. kept: pictures already fitted, taken
  // instead of reading them (stills only, not pan and zoom, and not when
  // a video frame is made from the picture read whole). transitions: each
  // picture's own transition out of it (a missing entry or -1: the settings').
  StillPipeline(std::vector<std::string> paths, const JobSettings& settings, const DiscProfile& disc,
                const JpegConverter& converter, const std::string& ownFolder, bool logging, int workers,
                StageProfile* profile = nullptr, std::vector<PicturePlace> places = {},
                std::vector<int32_t> units = {}, std::vector<std::string> captions = {},
                VideoFrameSink* video = nullptr, const KeptPictures* kept = nullptr,
                std::vector<int32_t> transitions = {});
  ~StillPipeline();  // stops the workers, waits for them, removes their temporary files
  StillPipeline(const StillPipeline&) = delete;
  StillPipeline& operator=(const StillPipeline&) = delete;

  // Waits up to the given time for still k to be ready; true when it is (or
  // when it never will be: stopped, or no worker runs).
  bool waitFor(int k, int milliseconds);
  // Waits for still k and hands it over (k counts up from 0, each once).
  // After stop() it returns at once with status kStopped; when no worker
  // could be started, with kNoMemory.
  PreparedStill take(int k);
  // Stills finished and not yet taken.
  int stillsReady();
  // Waits up to the given time until every worker waits for the run to take
  // a still, or has ended: until one is taken, nothing more is prepared.
  // True when so.
  bool waitUntilIdle(int milliseconds);
  // Stops the workers and waits for them; removes every worker's temporary
  // BMP but the first one's.
  void stop();

  // Temporary BMP of worker w (from 0): "TMP_0001.bmp", "TMP_0002.bmp", ...
  static std::string tempBmpName(int worker);

 private:
  void work(int worker);
  // Waits until the worker may take another still and takes it: its index,
  // or -1 when the worker is to end.
  int takeNextStill();
  // Still k, prepared with a worker's buffers at its own display time and
  // with its caption, the transition out of it handed on and the one into
  // it made; null when memory ran out for it.
  std::unique_ptr<PreparedStill> prepareAt(int k, WorkerBuffers& b, const std::string& tempBmpPath,
                                           JobSettings& stillSettings);
  // What the transition out of a picture needs of it: its frame, or with
  // pan and zoom its motion picture (both null: it has none to give).
  struct Outgoing {
    std::shared_ptr<const PlanarFrame> frame;
    std::shared_ptr<const MotionPicture> motion;
    std::shared_ptr<const CaptionOverlay> caption;  // with pan and zoom, laid over its frames
  };
  void publish(int k, Outgoing outgoing);
  // Picture k's frame of the video file, from the picture as decoded (in
  // b.image): its clean frame, or with pan and zoom its motion picture and
  // caption (b.image's buffers are used on the way then, its picture kept).
  void makeVideoFrame(int k, WorkerBuffers& b);
  // The same into a target the video gave; false when memory ran out.
  bool makeVideoFrameInto(const VideoFrameTarget& target, WorkerBuffers& b);
  // The transition into picture k (the worker's frame: the clean picture,
  // or the first frame of its pan and zoom) from the one before it.
  void makeIncoming(int k, WorkerBuffers& b, PreparedStill& still);
  // Picture k as pan and zoom: decoded whole, every frame of its display
  // time but a following transition's sampled and coded as video.
  // units: its display time, in VOBUs.
  void prepareMoving(int k, int32_t units, bool transitionOut, bool transitionIn, const std::string& tempBmpPath,
                     WorkerBuffers& b, PreparedStill& still);
  // Picture k's display time in VOBUs: its own, or the settings'.
  int32_t unitsOf(int k) const;
  // The stretch of picture k's place from VOBU `from` of its display time.
  StretchShape shapeAt(int k, int32_t from, int32_t vobus) const;

  std::vector<std::string> paths_;
  std::vector<PicturePlace> places_;
  std::vector<int32_t> units_;
  std::vector<int64_t> firstVobu_;  // each picture's first VOBU in its title
  std::vector<std::string> captions_;  // burnt into each still ("" or none: no caption)
  std::vector<int32_t> transitions_;   // each picture's own transition out of it (-1 or none: the settings')
  const KeptPictures* kept_;
  JobSettings settings_;
  DiscProfile disc_;
  JpegConverter converter_;
  std::string ownFolder_;
  bool logging_;
  StageProfile* profile_;
  VideoFrameSink* video_ = nullptr;
  // What the workers' decodes reserve beyond their buffers (decodeBudgetBytes).
  std::unique_ptr<platform::MemoryBudget> budget_;
  int ahead_ = 1;             // stills started beyond the one the run is at, at most
  long long readyLimit_ = 0;  // bytes of finished stills not yet taken, at most
  long long readyBytes_ = 0;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int next_ = 0;      // the next still a worker takes
  int consumed_ = 0;  // stills handed over
  bool stopping_ = false;
  std::atomic<bool> stopFlag_{false};  // stopping_, read by the workers between stages
  bool noWorker_ = false;             // not one worker could be set up
  int startedWorkers_ = -1;           // threads started; -1 while they are being started
  int failedWorkers_ = 0;             // of those, the ones whose buffers could not be had
  int idleWorkers_ = 0;               // waiting for room ahead, or ended
  std::deque<std::unique_ptr<PreparedStill>> ready_;
  // Transitions: each picture's frame once published (null after it is
  // used or when it has none), and whether it was.
  std::vector<Outgoing> outgoing_;
  std::vector<uint8_t> published_;  // stills consumed_ ..., null while being prepared
};

// The most workers a run starts, whatever the cores.
constexpr int kMaxWorkers = 64;

// Workers for a run by default: one per core this process may use (its
// affinity mask and cgroup CPU quota), at least 1, at most kMaxWorkers.
// boundWorkersByMemory then bounds it, as any number asked for.
int defaultWorkerCount();

}  // namespace smx
