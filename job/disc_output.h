// The disc a run makes: how large it will be (estimated from the plan before
// anything is written, measured once the folder is finished), which disc it
// fits, and the image file written from the finished folder.
#pragma once

#include <functional>

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/disc_image.h"
#include "platform/tv_system.h"
#include "image/image.h"
#include "job/input_list.h"
#include "job/disc_profile.h"
#include "job/job_settings.h"
#include "platform/messages.h"
#include "platform/progress_sink.h"

namespace smx {

// The progress bar's colour while the image is written (it is cyan, as for
// the pointer pass, while the image is read back).
constexpr Rgb kProgressImageGreen{0, 160, 0};

// The capacities a disc is checked against (lowered by tests).
struct DiscLimits {
  int64_t singleLayerBytes = kSingleLayerDiscBytes;
  int64_t dualLayerBytes = kDualLayerDiscBytes;
};

// The least a run of this plan writes, as a disc image: every VOBU at least
// the encoder's cumulative minimum of 169,461 bits for each of its 15
// pictures, in packs that carry at most 2,025 bytes of video each behind the
// VOBU's navigation pack, the VOB files cut at their size limit, the
// information files and their backups, and the image's own structures.
// With an audio track, every VOBU also carries the packs of its AC-3
// frames (two to a pack), on the TV system's clock.
// vobuBytes: the bytes to count for each VOBU's video and navigation pack
// instead of the least (sampledVobuBytes, upperVobuBytes); menus: count
// the menu VOBs too, each page one VOBU of vobuBytes and its highlight.
int64_t estimateDiscBytes(const TitlePlan& plan, int32_t displayUnits, bool withAudio = false,
                          const TvSystem& tv = kNtscSystem, int64_t vobuBytes = 0, bool menus = false);
// The same with each title's own VOBUs (its pictures' display times in half
// seconds, added up).
// A menu page takes menuPageVobus VOBUs of its still (more than one when
// music plays under the menus, with its sound in each).
int64_t estimateDiscBytes(const TitlePlan& plan, const std::vector<int64_t>& titleVobus, bool withAudio,
                          const TvSystem& tv, int64_t vobuBytes, bool menus, int32_t menuPageVobus = 1);

// The most bytes the encoder's rate control lets one VOBU of a still take:
// a group whose running sum stays under the minimum codes its next picture
// whole, so a group ends at most one full picture (the video buffer's
// size) above fourteen pictures at the minimum; in packs behind the
// navigation pack.
int64_t upperVobuBytes();

// The most bytes one VOBU of a moving stretch (a transition, pan and zoom)
// takes: the stretch's VBV buffer and its longest VOBU at its peak rate, in
// packs behind the navigation pack.
int64_t upperMovingVobuBytes(const TvSystem& tv);
// The VOBUs of the plan coded as moving stretches: every one with pan and
// zoom (allVobus: the plan's, each picture at its own display time), else
// the transitions' (none after a title's last picture); transitions: the
// pictures' own (see transitionOutOf).
int64_t movingVobus(const TitlePlan& plan, const JobSettings& settings, int64_t allVobus,
                    const std::vector<int32_t>& transitions = {});

// The bytes one VOBU of these pictures takes, measured by coding a sample of
// them (up to sampleSize, spread evenly) as the run will: the mean VOBU of
// the sample and twice its standard error (a fifth for a sample of one),
// at least leastVobuBytes, and 3 % more, at most upperVobuBytes; 0 when
// no picture of the sample could be coded. sampled: the pictures coded.
// The pictures a run's estimate codes as its sample: one in four, at least
// 1, at most 16, so that the sample costs a short job no more than a
// quarter of its coding.
int estimateSampleSize(std::size_t pictures);
int64_t sampledVobuBytes(const std::vector<std::string>& pictures, const JobSettings& settings,
                         const DiscProfile& disc, const JpegConverter& converter, const std::string& ownFolder,
                         int workers, int& sampled, int sampleSize = 16);

// The run's estimate of its disc: every VOBU at the rate control's bound,
// then a sample of the pictures (estimateSampleSize of them) coded as the
// run will code them, its largest VOBU counted; the moving stretches at
// their own bound; with music under the menus, each menu page as its
// longest loop. worthSampling, when given, is asked with the estimate at
// the bound whether the sample is worth coding (without it, it always is).
struct DiscEstimate {
  int64_t bytes = 0;
  int64_t vobuBytes = 0;  // the bytes counted for each still VOBU
  int sampled = 0;        // the pictures coded for it (0: the bound was enough)
};
DiscEstimate estimateJobDisc(const TitlePlan& plan, const std::vector<int64_t>& titleVobus, bool withAudio,
                             const JobSettings& settings, const DiscProfile& disc,
                             const std::function<std::vector<std::string>()>& pictures,
                             const JpegConverter& converter, const std::string& ownFolder, int workers,
                             const std::vector<int32_t>& transitions = {},
                             const std::function<bool(int64_t bound)>& worthSampling = {});

// The least bytes of one VOBU of video that the estimate counts (its
// navigation pack and the packs of the encoder's minimum bits).
int64_t leastVobuBytes();

// The bytes of the image of a finished VIDEO_TS folder (-1 when its files
// cannot be listed or laid out).
int64_t discBytesOfFolder(const std::string& folder);

// Bytes with thousands separators: "4,700,372,992".
std::string groupedBytes(int64_t bytes);

// The texts below are the Japanese source texts, or their translations in
// `messages`.
// The line of the final message naming the disc that holds `bytes`.
std::string discFitText(int64_t bytes, const DiscLimits& limits,
                        const platform::MessageCatalog& messages = platform::MessageCatalog{});

// The checks of an estimate before the run: the error text when it passes
// a dual layer (else ""), the question to ask when it passes a single layer
// (else "").
std::string dualLayerExceededText(int64_t estimate, const DiscLimits& limits,
                                  const platform::MessageCatalog& messages = platform::MessageCatalog{});
// sampled: the pictures the estimate's VOBU size was measured on (0: the
// encoder's least bits were counted), vobuBytes that size.
std::string singleLayerExceededQuestion(int64_t estimate, const DiscLimits& limits,
                                        const platform::MessageCatalog& messages = platform::MessageCatalog{},
                                        int sampled = 0, int64_t vobuBytes = 0);

// The texts of outputFilePathProblem, each with %1 for the path.
struct OutputFileTexts {
  const char* notFullPath;
  const char* isFolder;
  const char* dvdFileName;
  const char* noFolder;
};
// What is wrong with the path of a file the run writes beside the disc ("":
// nothing): not a full path, a folder, a DVD file's name (it would be taken
// for one of them, and cleared out of an output folder as an old DVD file),
// or in a folder that does not exist.
std::string outputFilePathProblem(const std::string& path, const OutputFileTexts& texts,
                                  const platform::MessageCatalog& messages);

// The checks of the image's path before the run: the error text when it
// cannot be written there (not a full path, a folder, a DVD file's
// extension, no such folder), else
// ""; and the question to ask when a file of that name exists, else "".
std::string imagePathProblem(const std::string& imagePath,
                             const platform::MessageCatalog& messages = platform::MessageCatalog{});
std::string replaceImageQuestion(const std::string& imagePath,
                                 const platform::MessageCatalog& messages = platform::MessageCatalog{});

// The image beside or instead of the folder.
struct ImageRequest {
  std::string folder;     // the finished VIDEO_TS folder, ending with '/'
  std::string imagePath;  // where the image goes
  std::string label;      // the volume label
  bool removeFolder = false;  // remove the folder's DVD files (and the folder when empty) once verified
  std::string volumeName;  // the UDF identifiers' name (the input folder's own); "" : the label
};

enum class ImageOutcome { Written, Failed, Cancelled };

// Writes the image through a temporary file beside imagePath, reads it back
// and compares it with the folder, then puts it in place (replacing a file
// of that name the user agreed to replace) and, when asked, removes the
// folder. Progress goes to the sink under its own captions; a failure or a
// cancel removes the temporary file and leaves the folder as it was.
// `message` is the text to show when it did not succeed; `imageBytes` the
// image's size when it did.
ImageOutcome writeImage(const ImageRequest& request, ProgressSink& sink, std::string& message, int64_t& imageBytes,
                        const platform::MessageCatalog& messages = platform::MessageCatalog{});

// The image path of a desktop run: the output folder without its final '/'
// and ".iso" appended ("/home/user/VIDEO_TS/" gives "/home/user/VIDEO_TS.iso").
std::string imagePathBesideFolder(const std::string& outputFolder);

// The volume label of an input folder: its last name (discImageLabel).
std::string labelOfInputFolder(const std::string& inputFolder);
// The input folder's last name as it is spelt, for the UDF identifiers.
std::string nameOfInputFolder(const std::string& inputFolder);

}  // namespace smx
