// The conversion command: everything between pressing "create DVD image"
// and the final message, driven by a front end through ConversionUi.
#pragma once

#include <string>

#include "burn/disc_burner.h"
#include "job/disc_output.h"
#include "job/job_settings.h"
#include "job/settings_ini.h"
#include "job/production.h"
#include "job/run_messages.h"
#include "job/unused_pictures.h"
#include "platform/messages.h"
#include "platform/progress_sink.h"

namespace smx {

// Captions and messages are the source texts; createDvdImage shows them
// through AppState::messages, in the program's language.
constexpr const char* kCaptionError = "エラー";
constexpr const char* kCaptionConfirm = "確認";
constexpr const char* kCaptionInfo = "情報";

constexpr const char* kConverterLibrary = "libsmx_ext.so";
constexpr const char* kTempBmpName = "TMP_0001.bmp";
constexpr const char* kDebugLogName = "DEBUG.TXT";
constexpr const char* kDebugMarkerName = "STILLMUX.OBJ";
// Held in the output folder for the whole run, so that a second run into the
// same folder is refused before it deletes anything; removed at the end.
constexpr const char* kOutputLockName = ".stillmux.lock";

enum class MessageIcon { Exclamation, Question, Information };

// What the conversion needs of a user interface.
class ConversionUi {
 public:
  virtual ~ConversionUi() = default;
  // The two folder texts as typed.
  virtual void readFolderTexts(std::string& inputText, std::string& outputText) = 0;
  // Every other setting into s (the folders are not touched).
  virtual void readControls(JobSettings& s) = 0;
  virtual void showMessage(const std::string& text, const char* caption, MessageIcon icon) = 0;
  // A Yes/No question; true for Yes.
  virtual bool askYesNo(const std::string& text, const char* caption) = 0;
  virtual void setWaitCursor(bool wait) = 0;
  // Opens the progress window with its caption; the sink lives until closeProgress.
  virtual ProgressSink& openProgress(const std::string& caption) = 0;
  virtual void closeProgress() = 0;
  // The display time a run chose itself (fitted to the music), in half
  // seconds, before its pictures are produced.
  virtual void noteDisplayUnits(int32_t /*displayUnits*/) {}
  // The texts of the final message's lines on the pictures the scan left
  // out. These name the desktop's check boxes; the command line names its
  // options.
  virtual const UnusedPictureTexts& unusedPictureTexts() const { return kDialogUnusedPictureTexts; }
  // True once the user asked to stop before the progress window is open (a
  // signal at the command line, even while a question waits for its answer).
  virtual bool interrupted() { return false; }
};

// Process-wide values of the program.
struct AppState {
  std::string programFolder;  // the executable's folder, ending with '/'
  std::string dataFolder;     // README.HTM, README_EN.HTM, LOGO.BMP; ending with '/'
  platform::Language language = platform::Language::Japanese;  // of the messages
  platform::MessageCatalog messages;  // the messages' texts in that language
  std::string ownFolder;      // where the program's own files go, ending with '/'
  std::string settingsFilePath;  // the desktop program's settings file
  bool debugMode = false;
  bool conversionActive = false;
  bool cancelRequested = false;
  JobSettings settings;
  IniKeep iniKeep;  // what stillmux.ini held that this build does not know
  std::string converterLibrary = kConverterLibrary;  // loaded by bare name
  int workers = 0;  // threads that prepare stills; 0: one per usable core (bounded by memory)
  StageProfile* profile = nullptr;  // time per stage, when asked for
  DiscLimits discLimits;  // the capacities the disc's size is checked against
  // For tests: the burn's capacity limit and its hook between writing and
  // reading back.
  BurnCallbacks burnHooks;
};

// How a run ended, for front ends that report it (the command line's exit status).
enum class ConversionOutcome { NotStarted, Succeeded, Failed, Cancelled };

ConversionOutcome createDvdImage(AppState& app, Workspace& ws, ConversionUi& ui);

// What prepareOutputFolder did.
enum OutputFolderResult : int {
  kOutputReady = 0,        // no old files, or all of them deleted: go on
  kOutputKept = 1,         // stop: the user said No, or a file could not go (its message was shown)
  kOutputInterrupted = 2,  // the user interrupted the question; nothing is deleted once ui.interrupted()
};
// Removes old VOB, IFO and BUP files from outputFolder after asking. Its
// messages are the source texts, or their translations in messages.
OutputFolderResult prepareOutputFolder(const std::string& outputFolder, ConversionUi& ui,
                                       const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The line shown when the user answers No to a question of the run.
extern const char* const kDeclinedText;
// The bytes of the old DVD files (VOB, IFO, BUP) in folder: the room a run
// frees there.
int64_t oldDvdFileBytes(const std::string& folder);
// Creates every missing folder along a full path (no trailing '/'). Returns
// 0 when the whole path is a folder afterwards, 1 otherwise.
int createFolderPath(const std::string& path);

}  // namespace smx
