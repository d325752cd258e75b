// The title production loop: one iteration per VOBU, one cell per picture,
// one title set per title of the plan.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dvd/ifo.h"
#include "dvd/mux.h"
#include "dvd/vobu_pointers.h"
#include "image/image.h"
#include "job/caption_track.h"
#include "job/disc_profile.h"
#include "job/input_list.h"
#include "job/menu_build.h"
#include "job/job_settings.h"
#include "platform/progress_sink.h"
#include "job/stage_profile.h"
#include "job/title_audio.h"
#include "mpeg2/encoder.h"
#include "platform/debug_log.h"

namespace smx {

struct KeptPictures;

// Every large buffer and table of a conversion, allocated once and owned by
// whoever runs conversions (the application or the command line).
struct Workspace {
  InputScanTables scan;
  EsBuffer es;  // the group of pictures being multiplexed
  PackBuffer pack;
  MuxState mux;
  TitleLayout layout;
  NavRing ring;
  std::unique_ptr<uint8_t[]> ifoBuffer{new uint8_t[kVtsIfoBufferSize]()};
  TitleAudio audio;  // the audio track of the title being produced
  DebugLog log;
  std::unique_ptr<MenuWorkspace> menu;  // the menu step's buffers, made when a run first needs them
  std::unique_ptr<CaptionPainter> captions;  // the caption subpictures' font and frame, made when first needed
  std::vector<uint8_t> spu;                  // the subpicture of the picture beginning
};

// Results of produceTitles and finishTitle.
enum ProductionResult : int32_t {
  kProduceDone = 0,
  kProduceListCannotOpen = 1,
  kProduceListEmpty = 2,
  kProduceLoadBase = 100,  // + LoadResult 1..13:
  kProduceLoadMissing = kProduceLoadBase + kLoadMissing,
  kProduceLoadJpegFailed = kProduceLoadBase + kLoadJpegFailed,
  kProduceLoadCannotOpen = kProduceLoadBase + kLoadCannotOpen,
  kProduceLoadShortFileHeader = kProduceLoadBase + kLoadShortFileHeader,
  kProduceLoadShortInfoHeader = kProduceLoadBase + kLoadShortInfoHeader,
  kProduceLoadNotBmp = kProduceLoadBase + kLoadNotBmp,
  kProduceLoadCompressed = kProduceLoadBase + kLoadCompressed,
  kProduceLoadTooLarge = kProduceLoadBase + kLoadTooLarge,
  kProduceLoadShortPalette = kProduceLoadBase + kLoadShortPalette,
  kProduceLoadBadDepth = kProduceLoadBase + kLoadBadDepth,
  kProduceLoadShortPixels = kProduceLoadBase + kLoadShortPixels,
  kProduceLoadTempWriteFailed = kProduceLoadBase + kLoadTempWriteFailed,
  kProduceLoadNotAPicture = kProduceLoadBase + kLoadNotAPicture,
  kProduceLoadNoMemory = kProduceLoadBase + kLoadNoMemory,
  kProduceVobCannotCreate = 201,
  kProducePackMisaligned = 202,
  kProduceVobWriteFailed = 203,
  kProduceIfoFailed = 204,
  kProducePointersFailed = 205,
  kProduceImageTooLarge = 206,
  kProduceTooManyVobFiles = 207,
  // A buffer or table guard tripped (a group of pictures or a VOBU that does
  // not fit its buffer, a title past the table sizes): cannot happen with
  // the encoder's limits; reported as an error of unidentified cause. Also
  // a still whose preparation ran out of memory or found no worker thread.
  kProduceBufferGuard = 208,
  // The title's sound could not be opened or encoded.
  kProduceAudioFailed = 209,
  // The frames of a transition could not be coded (libavcodec's MPEG-2
  // encoder missing or failing).
  kProduceVideoFailed = 210,
  kProduceCancelled = 300,
};

constexpr int32_t kMaxJobSectors = 4718583;

class VideoFrameSink;

struct ConversionJob {
  JobSettings settings;
  DiscProfile disc;  // discProfileFor(settings)
  TitlePlan plan;
  int32_t pictureCount = 0;
  int32_t totalUnits = 0;
  int32_t unitsDone = 0;
  int32_t titleIndex = 0;
  int32_t vobFileNumber = 1;
  int32_t picturesRead = 0;  // for the debug log
  std::string picturePath;
  std::string vobPath;
  std::string ifoPath;
  std::string vmgPath;
  std::string pointerFailedPath;  // the VOB file the pointer pass could not update
  std::vector<std::string> pictures;  // the list's pictures, in order (for the menus)
  bool japaneseMenus = true;          // the menus' texts are Japanese (else English)
  std::vector<std::string> titleNames;  // each title's name on the menus (none: from the pictures)
  // Each picture's display time in half seconds, in list order; an entry of
  // 0, or none, is the job's displayUnits.
  std::vector<int32_t> pictureUnits;
  // Each picture's caption, in list order ("" or none: no caption): drawn
  // into it, or shown by the title's subpicture stream.
  std::vector<std::string> pictureCaptions;
  // Each picture's own transition out of it, in list order (a Transition
  // code; -1, or none: the job's).
  std::vector<int32_t> pictureTransitions;
  JpegConverter converter;
  std::string tempFolder;    // where the workers' temporary BMP files go
  int workers = 0;           // threads that prepare stills; 0: one per usable core (bounded by memory)
  StageProfile* profile = nullptr;  // time per stage, when asked for
  VideoFrameSink* videoFrames = nullptr;  // where the workers hand each picture's video frame (null: none)
  // Pictures the skip-bad check read and fitted, taken instead of reading
  // them again (null: none).
  const KeptPictures* keptPictures = nullptr;
  // The sound of each title's audio track. Empty: a disc without audio, or
  // silence when the disc always has an audio track (see titleSound).
  PcmSourceFactory sound;
  MusicFailure soundFailure;  // what a title's music did when its sound failed
  platform::File list;
  platform::File vob;
};

// The production result of a picture that could not be loaded.
constexpr ProductionResult loadFailure(LoadResult r) {
  return static_cast<ProductionResult>(static_cast<int32_t>(kProduceLoadBase) + static_cast<int32_t>(r));
}

// The sound of the job's titles: job.sound when set, otherwise silence where
// the disc always has an audio track; empty (no audio track) for any other.
PcmSourceFactory titleSound(const ConversionJob& job);

// The display time of picture k (from 0) in half seconds, at least 1.
int32_t pictureUnitsOf(const ConversionJob& job, int32_t k);
// The VOBUs of every title of the plan: one a half second of its pictures.
std::vector<int64_t> titleVobuCounts(const ConversionJob& job);
// The VOBUs of the whole job.
int64_t jobVobuCount(const ConversionJob& job);

// The pictures of a list file, read up to its end or an "END" line (letter
// case ignored; endLine says which). A line that is empty, begins with a
// space, a control character, a byte from 0x80 up, a ';' or "//" carries no
// picture; a last line without a line break counts like any other.
std::vector<std::string> readPictureList(std::FILE* list, bool& endLine);
// The pictures of the list file at path; none when it cannot be opened.
std::vector<std::string> readPictureListFile(const std::string& path);
ProductionResult produceTitles(ConversionJob& job, Workspace& ws, const std::string& listPath, ProgressSink& sink);
// Closes title t: layout end, times, information file, pointer pass. The VOB
// file must be closed already. Returns kProduceDone, kProduceIfoFailed or
// kProducePointersFailed.
ProductionResult finishTitle(ConversionJob& job, Workspace& ws, int title, ProgressSink& sink);
// Writes the packs of one VOBU, splitting VOB files at 524,287 sectors.
// Returns kProduceDone, kProduceVobCannotCreate, kProduceVobWriteFailed or
// kProduceTooManyVobFiles.
ProductionResult writePackBuffer(ConversionJob& job, Workspace& ws);

}  // namespace smx
