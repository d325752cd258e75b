// The show as a video file beside the disc: the same pictures in the same
// order and for the same times, the same colour corrections and the same
// music with its fades, a chapter per picture named by its file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/music_source.h"
#include "image/image.h"
#include "job/disc_profile.h"
#include "job/input_list.h"
#include "job/job_settings.h"
#include "job/music_plan.h"
#include "job/still_pipeline.h"
#include "platform/messages.h"
#include "platform/progress_sink.h"
#include "video/mp4_writer.h"

namespace smx {

// The video's frame: its height from the settings, its width from the
// aspect (square pixels), its rate from the TV system.
VideoFormat videoFormatOf(const JobSettings& s);

// Frames of picture i (from 0) of a title, and of the whole title of n
// pictures, at displayUnits half seconds each: the disc's VOBUs of the TV
// system, frame for frame.
int64_t videoFramesOfPicture(const TvSystem& tv, int32_t displayUnits, int32_t i);
int64_t videoFramesOfTitle(const TvSystem& tv, int32_t displayUnits, int32_t n);

// The chapter name of a picture: its caption, else its file name without
// the extension.
std::string chapterNameOf(const std::string& picturePath, const std::string& caption = std::string());

// The video file's path: the one set, else "<output folder>.mp4".
std::string videoPathOf(const JobSettings& s);

// What is wrong with a video file's path ("" : nothing): not a full path,
// a folder, a DVD file's name, or in a folder that does not exist.
std::string videoPathProblem(const std::string& path, const platform::MessageCatalog& messages);

struct VideoRequest {
  std::string path;
  JobSettings settings;
  DiscProfile disc;
  TitlePlan plan;
  std::vector<std::string> pictures;  // in list order
  std::vector<int32_t> units;         // each picture's display time in half seconds (none: the settings')
  std::vector<std::string> captions;  // each picture's caption ("" or none: none); names its chapter
  std::vector<int32_t> transitions;   // each picture's own transition out of it (-1 or none: the settings')
  bool subtitles = false;  // the captions go on a subtitle track (mov_text) rather than into the pictures
  // Each title's name; with title cards a title's first picture is its card,
  // whose chapter the name names.
  std::vector<std::string> titleNames;
  const MusicPlan* music = nullptr;    // null or no files: silent (no audio track)
  JpegConverter converter;
  std::string tempBmpPath;
};

enum class VideoOutcome { Written, Failed, Cancelled };

// The video file being made beside the disc. An encoder thread takes each
// picture's frame in show order and codes it: the frame the disc's workers
// made from the photo they decoded for the disc (VideoFrameSink), or, for
// any picture they do not hand over (no disc is made, the disc failed or
// stopped), a frame it makes from the photo itself.
class ShowVideo final : public VideoFrameSink {
 public:
  ShowVideo(VideoRequest request, const platform::MessageCatalog& messages);
  ~ShowVideo() override;  // stops the thread; an unfinished file is removed
  ShowVideo(const ShowVideo&) = delete;
  ShowVideo& operator=(const ShowVideo&) = delete;

  // Opens the file and starts the encoder thread; false with the message
  // in failure.
  bool start(std::string& failure);
  // Waits until the file is written, drawing the progress; a cancel stops
  // it. failure holds the message of a failure or a stop.
  VideoOutcome finish(ProgressSink& sink, std::string& failure);
  // Stops the encoder and removes the unfinished file.
  void stop();

  const VideoFrameTarget* frameFor(int k) override;
  void frameMade(int k, bool made) override;
  void workersEnded() override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// Writes the file with no disc beside it; failure holds the message of a
// failure or a stop.
VideoOutcome writeShowVideo(const VideoRequest& request, ProgressSink& sink, std::string& failure,
                            const platform::MessageCatalog& messages);

}  // namespace smx
