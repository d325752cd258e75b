// A conversion run as a sequence of named steps over one Run record. Each
// step is a function StepResult(Run&): it reads and fills the record and
// says whether the run goes on. createDvdImage runs the steps of
// kRunSteps in turn until one ends the run, then closes the progress
// window (when a step opened it) and shows the result's message.
//
// A new step is one function and one line in kRunSteps (job/run.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/music_source.h"
#include "job/conversion.h"
#include "job/disc_burn.h"
#include "job/disc_output.h"
#include "job/menu_build.h"
#include "job/music_plan.h"
#include "job/picture_check.h"
#include "job/production.h"
#include "job/slide_list.h"
#include "job/video_output.h"
#include "platform/platform.h"

namespace smx {

enum class StepOutcome {
  Next,       // the run goes on with the next step
  Failed,     // the run ends; the message is an error (none: the step said all there was)
  Cancelled,  // the user stopped the run; the message tells so
  Succeeded,  // the disc is made; the message is the final report
};

struct StepResult {
  StepOutcome outcome = StepOutcome::Next;
  std::string message;  // shown once the progress window is closed; "" shows nothing
};

inline StepResult nextStep() { return {}; }
inline StepResult stepFailed(std::string message = std::string()) { return {StepOutcome::Failed, std::move(message)}; }
inline StepResult stepCancelled(std::string message) { return {StepOutcome::Cancelled, std::move(message)}; }

// The caption and icon a result's message is shown with.
const char* stepCaption(StepOutcome outcome);
MessageIcon stepIcon(StepOutcome outcome);
// The outcome of the run a step's result ends (Next: none).
ConversionOutcome runOutcome(StepOutcome outcome);

// Everything one run knows, owned by createDvdImage for the run's length.
struct Run {
  Run(AppState& app, Workspace& ws, ConversionUi& ui);
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  AppState& app;
  Workspace& ws;
  ConversionUi& ui;
  const platform::MessageCatalog& messages;  // app.messages
  JobSettings& settings;  // app.settings as the front end set them; the job works on a copy
  ConversionJob job;      // the titles to make, with the settings they are made with
  std::string listPath;   // the picture list file
  platform::PathLock outputLock;  // held on the output folder for the whole run
  std::string unusedLine;  // the final lines on pictures the scan left out ("" : none)
  MusicPlan music;
  TitleMusic menuMusic;       // what plays under the menus (no files: silent menus)
  int32_t fittedUnits = 0;  // the display time fitted to the music, the same for all (0: not fitted so)
  std::vector<int32_t> fittedTitleUnits;  // each title's, when the titles were fitted to their own music
  SlideList slides;       // the slide list's titles and pictures (none: the input folder was scanned)
  std::vector<std::string> cardFiles;  // the title cards written, removed when the run ends
  std::vector<std::string> titleFirstPictures;  // with title cards: each title's first picture after its card
  ImageRequest image;     // the disc image to write (imagePath "" : none)
  platform::PathLock imageLock;  // held on the image's lock file for the whole run
  std::string unreadableLine;  // the final lines on sub-folders left out as unreadable ("" : none)
  int64_t estimatedBytes = 0;  // the disc's size as estimated before anything is written
  BurnPlan burn;          // the drive a burn writes to and what the user agreed to
  bool temporaryImage = false;  // the image is the burn's own: removed once the disc is verified
  std::string burnLine;   // the final report's line of the burn ("" : none)
  platform::SharedLibrary converterLibrary;
  std::vector<SkippedPicture> skipped;  // pictures left out as unreadable
  KeptPictures keptPictures;  // what the skip-bad check read and fitted, until the titles are made
  MenuJob menu;
  ProgressSink* progress = nullptr;  // the progress window while it is open
  bool logKept = true;    // the debug log, when there is one, was written whole
  int64_t discBytes = -1;  // the finished disc's size (-1: not measured)
  std::string videoPath;   // the video file to write ("" : none)
  std::string videoLine;   // the final report's line of the video file ("" : none)
  std::unique_ptr<ShowVideo> video;  // the video file being made (null: none, or done)
  bool videoFailed = false;  // the video file could not be made (videoLine says why); the disc stands
};

using RunStep = StepResult (*)(Run&);

// Opens the progress window with the run's caption; the run counts as
// active (the front end's other commands wait) until endProgress.
ProgressSink& beginProgress(Run& run);
// Closes it, if it is open.
void endProgress(Run& run);

}  // namespace smx
