// The burn of a run: the drive and its medium checked (and the user asked)
// before anything of the run is written, then the finished image burnt and
// read back, with the messages and progress lines of both front ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "burn/disc_burner.h"
#include "platform/messages.h"
#include "platform/progress_sink.h"

namespace smx {

// The progress bar's colour while the disc is burnt.
constexpr Rgb kProgressBurnOrange{255, 128, 0};

// What a run burns to, from the settings.
struct BurnSettings {
  std::string drive;  // an address; "": the first drive with a writable medium
  int32_t speed = 0;  // DVD speed factor; 0: the drive's fastest
  bool simulate = false;
  bool eject = false;
};

// Asks a Yes/No question; true for Yes.
using AskYesNo = std::function<bool(const std::string& question)>;

// The drive found before the run and what the user agreed to.
struct BurnPlan {
  DriveInfo drive;
  bool eraseAgreed = false;  // the medium's data may be erased
};

enum class BurnCheck { Go, Failed, Declined };

// Before the run: finds the drive (scans for one when settings.drive is
// empty), checks that its medium can hold estimateBytes, and asks the
// question of the burn (erasing, or a write-once disc that a stopped burn
// spoils). Failed sets message. hooks: the tests' capacity limit.
BurnCheck checkBurnBeforeRun(const BurnSettings& settings, int64_t estimateBytes, const AskYesNo& ask, BurnPlan& plan,
                             std::string& message, const BurnCallbacks& hooks,
                             const platform::MessageCatalog& messages = platform::MessageCatalog{});

enum class BurnOutcome { Burned, Failed, Cancelled };

// Burns the image onto plan's drive, progress to the sink. A medium that
// changed to one that would be erased is asked about again (ask). message:
// the line to add to the final report (Burned) or the text to show.
// hooks: the tests' capacity limit and their hook between write and verify.
BurnOutcome burnRunImage(const BurnSettings& settings, const BurnPlan& plan, const std::string& imagePath,
                         ProgressSink& sink, const AskYesNo& ask, std::string& message, const BurnCallbacks& hooks,
                         const platform::MessageCatalog& messages = platform::MessageCatalog{});

// The texts below are the Japanese source texts, or their translations in
// `messages`.
// The question a burn onto this drive's medium asks first ("" when none):
// erasing what it holds, or that a burn stopped halfway spoils a
// write-once disc.
std::string burnQuestion(const DriveInfo& drive, const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The message of a burn's result (for Ok: the verified line).
std::string burnResultMessage(BurnResult result, const BurnReport& report,
                              const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The progress window's caption while burning: the phase, the megabytes
// written of all, the speed, the buffer's fill and the time left.
std::string burnProgressCaption(const BurnProgress& progress,
                                const platform::MessageCatalog& messages = platform::MessageCatalog{});
// A drive and its medium in one line: "/dev/sr0  HL-DT-ST DVDRAM GH24NSD1  DVD-R, blank, 4,700,372,992 bytes free".
std::string driveLine(const DriveInfo& drive, const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The listing of the drives, one line each; the line that there is none.
std::string driveListText(const std::vector<DriveInfo>& drives,
                          const platform::MessageCatalog& messages = platform::MessageCatalog{});

}  // namespace smx
