// Every text a run shows for a result: the messages of each step's result
// codes, the lines of the final report. The texts are the source (Japanese)
// texts, or their translations in the catalog given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/ifo.h"
#include "job/menu_build.h"
#include "job/picture_check.h"
#include "job/production.h"
#include "platform/messages.h"

namespace smx {

// Messages of the conversion that no result code carries.
enum class JobMessage {
  kInputControlCharacter,
  kOutputControlCharacter,
  kOutputFolderBusy,    // another run holds the output folder (%s: the folder)
  kOutputLockFailed,    // the lock file cannot be created (%s: the file)
  kDebugLogWriteFailed, // %s: the log file
};
std::string jobMessage(JobMessage which, const std::string& path = std::string(),
                       const platform::MessageCatalog& messages = platform::MessageCatalog{});

// Message texts of the results, with the paths filled in. tooLongPath: the
// entry of kListPathTooLong. The texts are the source (Japanese) texts, or
// their translations in messages.
std::string listResultMessage(int32_t result, const std::string& tooLongPath = std::string(),
                              const platform::MessageCatalog& messages = platform::MessageCatalog{});
std::string productionResultMessage(ProductionResult result, const ConversionJob& job,
                                    const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The message of a menu step's result (anything but kMenuDone), in the
// catalog's language.
std::string menuResultMessage(MenuResult result, const std::string& path,
                              const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The message of a MusicResult for the file or folder path, in the
// catalog's language.
std::string musicResultMessage(int32_t result, const std::string& path,
                               const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The line of the final report that tells the display time fitted to the
// music: "〔表示時間=6.0秒（音楽に合わせました）〕".
// The same for titles fitted each to its own music: "5.0, 3.5" in title
// order (a title without music is left out).
std::string fittedTitleTimesLine(const std::vector<int32_t>& titleUnits, const platform::MessageCatalog& messages);
std::string fittedDisplayTimeLine(int32_t displayUnits,
                                  const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The size in thousandths of 2^30 bytes of a number of sectors.
int64_t sizeInMilliGigabytes(int64_t sectors);

// A folder path without its final separator (the root stays "/").
std::string withoutTrailingSeparator(const std::string& path);
// Appends a line break and the line.
void appendLine(std::string& text, const std::string& line);

// The message of a video manager result other than kVmgDone.
std::string vmgResultMessage(VmgResult result, const ConversionJob& job,
                             const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The line naming the input folder under a message about its pictures.
std::string inputFolderLine(const std::string& inputFolder,
                            const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The sub-folders a scan left out because they cannot be read, one a line
// under a heading.
std::string unreadableFoldersText(const std::vector<std::string>& folders,
                                  const platform::MessageCatalog& messages = platform::MessageCatalog{});
// The list of pictures left out by the bad-picture pass, each with the
// reason its load gave.
std::string skippedPicturesText(const std::vector<SkippedPicture>& skipped,
                                const platform::MessageCatalog& messages = platform::MessageCatalog{});

}  // namespace smx
