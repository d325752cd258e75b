/*
 * Estimates how large a job's DVD will be, words the size and path messages, and turns a finished
 * DVD folder into an ISO image. estimateJobDisc starts from the encoder's upper bound for a VOBU
 * and, if worthwhile, replaces it with a figure measured by sampledVobuBytes; estimateDiscBytes
 * turns either into a made-up list of DVD files. That list goes through layoutDiscImage, as does
 * the real one in writeImage, so the estimate includes the image's own structures. writeImage
 * works strictly in order: list, lay out, write to a temporary name, verify, rename, and only then
 * delete the source files if asked.
 */
#include "job/disc_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

#include "audio/ac3_encoder.h"
#include "dvd/audio_pack.h"
#include "dvd/ifo.h"
#include "dvd/mux.h"
#include "image/menu_page.h"
#include "job/menu_build.h"
#include "job/still_pipeline.h"
#include "dvd/vobu_pointers.h"
#include "mpeg2/encoder.h"
#include "platform/platform.h"

namespace smx {

using platform::translateWith;

namespace {

// Video bytes of a full pack: 2048 less the pack header (14), the PES
// packet's start code and length (6) and its shortest header (3).
constexpr int64_t kVideoBytesPerPack = 2025;
// An estimate puts whatever would not fit a title set's VOB files into the
// last of them.
constexpr int kVobFilesInEstimate = kMaxVobFiles;

const char* tr(const platform::MessageCatalog& messages, const char* text) { return platform::translate(messages, text); }

// path is the file that caused the trouble and imagePath the image being made; each message prints
// the one it is about.
std::string resultMessage(DiscImageResult r, const std::string& path, const std::string& imagePath,
                          const platform::MessageCatalog& messages) {
  switch (r) {
    case DiscImageResult::CannotCreate: return translateWith(messages, "ISOイメージが作成できません.\nファイル名：%1", imagePath);
    case DiscImageResult::WriteFailed:
      return translateWith(messages, "ISOイメージの書き込みでエラーが発生しました.\nファイル名：%1", imagePath);
    case DiscImageResult::FolderUnreadable:
    case DiscImageResult::ReadFailed:
      return translateWith(messages, "ISOイメージの作成でファイルが読み込めません.\nファイル名：%1", path);
    case DiscImageResult::FileChanged:
      return translateWith(messages, "ISOイメージの作成中にファイルが変更されました.\nファイル名：%1", path);
    case DiscImageResult::MissingFile: return translateWith(messages, "ISOイメージに入れるファイルがありません.\nファイル名：%1", path);
    case DiscImageResult::DuplicateName:
      return translateWith(messages, "大文字と小文字だけが違う同じ名前のファイルがあります.\nファイル名：%1", path);
    case DiscImageResult::FileTooLarge:
    case DiscImageResult::TooManyExtents:
    case DiscImageResult::ImageTooLarge: return tr(messages, "DVDイメージが大き過ぎてISOイメージに収まりません.");
    case DiscImageResult::NotReadable:
    case DiscImageResult::Mismatch:
      // A verification can fail without naming a file, and then the image itself is named.
      return translateWith(messages, "ISOイメージの検証で誤りが見つかりました.\nファイル名：%1", path.empty() ? imagePath : path);
    case DiscImageResult::Cancelled: return tr(messages, "処理を中止しました.");
    case DiscImageResult::Ok: break;
  }
  return tr(messages, "不明のエラーが発生しました.");
}

// A name beside imagePath that is free: "<image>.part", "<image>.part2", ...
std::string temporaryPath(const std::string& imagePath) {
  // Being in the image's own folder keeps the temporary file on the same file system, which
  // std::rename in writeImage needs.
  std::string path = imagePath + ".part";
  for (int n = 2; platform::pathExists(path); ++n) path = imagePath + ".part" + std::to_string(n);
  return path;
}

// The sink is captured by reference and must outlive the returned callback. Returning false asks
// the caller to stop; that is tested before drawing, so the bar does not move after a cancel.
DiscImageProgress sinkProgress(ProgressSink& sink, Rgb colour) {
  return [&sink, colour](int64_t done, int64_t total) {
    sink.pumpMessages();
    if (sink.isCancelled()) return false;
    sink.drawProgress(static_cast<int32_t>(done), static_cast<int32_t>(total), colour);
    return true;
  };
}

}  // namespace

// The size of a VOBU whose pictures all have the least bits. Bits round up to bytes and bytes to
// packs, and the added 1 is the navigation pack at the start of a VOBU: 2025 video bytes make 2
// sectors, 2026 make 3.
int64_t leastVobuBytes() {
  const int64_t videoBytes = (static_cast<int64_t>(kGopPictures) * kCumulativeBitsMin + 7) / 8;
  return (1 + (videoBytes + kVideoBytesPerPack - 1) / kVideoBytesPerPack) * kSectorSize;
}

// The largest VOBU for a still: one picture of the maximum size and the rest at the minimum.
// estimateJobDisc uses it until a sample gives something better, and sampledVobuBytes never
// returns more.
int64_t upperVobuBytes() {
  const int64_t videoBytes =
      (static_cast<int64_t>(kGopPictures - 1) * kCumulativeBitsMin + kPictureBitsMax + 7) / 8;
  // One pack more for the headers of the first pack of each picture.
  return (2 + (videoBytes + kVideoBytesPerPack - 1) / kVideoBytesPerPack) * kSectorSize;
}

int64_t upperMovingVobuBytes(const TvSystem& tv) {
  // The buffer full and half a second more at the stretch's peak rate.
  const int64_t longest = std::max(tv.vobuFrames[0], tv.vobuFrames[1]);
  // frameTicks count a 90 kHz clock, so 15 frames of 3003 ticks, for example, last 45045 / 90000 =
  // 0.5005 seconds. The division comes last to keep the integer arithmetic exact until then.
  const int64_t bits = kStretchVbvBits + kStretchPeakRate * longest * tv.frameTicks / 90000;
  const int64_t videoBytes = (bits + 7) / 8;
  return (2 + (videoBytes + kVideoBytesPerPack - 1) / kVideoBytesPerPack) * kSectorSize;
}

// Counts the VOBUs that hold motion instead of a still. With pan and zoom that is all of them;
// otherwise only the transitions out of pictures are counted.
int64_t movingVobus(const TitlePlan& plan, const JobSettings& settings, int64_t allVobus,
                    const std::vector<int32_t>& transitions) {
  if (settings.motion == Motion::PanZoom) return allVobus;
  int64_t vobus = 0;
  // Index of the current title's first picture in the whole job's list, which transitions is
  // looked up by.
  std::size_t k = 0;
  for (int t = 0; t < plan.titleCount && t < kMaxTitles; ++t) {
    // Out of every picture but the title's last.
    const int64_t cells = plan.titleSizes[t];
    // Titles of 3 and 2 pictures look up the indexes 0 and 1, then 3. A title with a single
    // picture adds nothing.
    for (int64_t c = 0; c + 1 < cells; ++c) vobus += transitionVobusOutOf(settings, transitions, k + static_cast<std::size_t>(c));
    // Steps over the title's last picture too, although it had no transition counted; otherwise
    // the next title would read the wrong entries.
    k += static_cast<std::size_t>(cells);
  }
  return vobus;
}

// A quarter of the pictures, but from 1 to 16: 3 pictures give 1, 20 give 5 and 100 give 16.
int estimateSampleSize(std::size_t pictures) {
  constexpr std::size_t kMostSampled = 16;
  return static_cast<int>(std::clamp<std::size_t>(pictures / 4, 1, kMostSampled));
}

// Codes some of the pictures for real and returns a cautious VOBU size in bytes, a whole number of
// sectors. It returns 0, with sampled at 0, when there is nothing to sample or no still could be
// coded; estimateJobDisc then keeps its upper bound.
int64_t sampledVobuBytes(const std::vector<std::string>& pictures, const JobSettings& settings,
                         const DiscProfile& disc, const JpegConverter& converter, const std::string& ownFolder,
                         int workers, int& sampled, int sampleSize) {
  sampled = 0;
  if (pictures.empty() || sampleSize <= 0) return 0;
  const std::size_t n = std::min<std::size_t>(pictures.size(), static_cast<std::size_t>(sampleSize));
  std::vector<std::string> sample;
  // Spreads the sample evenly over the job: 5 out of 20 pictures are numbers 0, 4, 8, 12 and 16.
  // As n is never above the number of pictures, no index comes twice.
  for (std::size_t i = 0; i < n; ++i) sample.push_back(pictures[i * pictures.size() / n]);
  StillPipeline pipeline(sample, settings, disc, converter, ownFolder, false, workers);
  // Each coded still's bytes a VOBU (its sectors over its VOBUs, rounded up).
  std::vector<double> perStill;
  for (std::size_t k = 0; k < sample.size(); ++k) {
    const PreparedStill still = pipeline.take(static_cast<int>(k));
    // A still that fails to load or code is left out, so sampled can end up smaller than the
    // sample.
    if (still.status != StillStatus::kReady || still.loadResult != kLoadOk || still.gops.empty()) continue;
    int64_t sectors = 0, vobus = 0;
    for (const GopRecord& g : still.gops) {
      const int64_t bytes = static_cast<int64_t>(g.bytes.size());
      // A repeated GOP takes its packs anew each time. The 2 stands for the same extra packs as in
      // upperVobuBytes.
      sectors += (2 + (bytes + kVideoBytesPerPack - 1) / kVideoBytesPerPack) * g.repeats;
      vobus += g.repeats;
    }
    // For example, a GOP of 20,250 bytes shown 3 times and one of 4,050 shown once take 12 * 3 + 4
    // = 40 sectors in 4 VOBUs, so 10 sectors a VOBU.
    perStill.push_back(static_cast<double>((sectors + vobus - 1) / vobus * kSectorSize));
  }
  sampled = static_cast<int>(perStill.size());
  if (sampled == 0) return 0;
  // The disc holds the sum of every still's VOBUs: the sample's mean, and
  // twice its standard error above it (how far the mean of all pictures
  // may lie from the sample's), bounds it; a sample of one counts its still
  // a fifth larger, a sample of every picture nothing more.
  double mean = 0;
  for (double v : perStill) mean += v;
  mean /= sampled;
  double spread = 0.2 * mean;
  if (sample.size() == pictures.size()) {
    spread = 0;  // every picture coded: the mean is the pictures' own
  } else if (sampled > 1) {
    double squares = 0;
    for (double v : perStill) squares += (v - mean) * (v - mean);
    // Dividing by sampled - 1 gives the variance and by sampled again the squared standard error.
    // Stills of 20,480 and 24,576 bytes have the mean 22,528 and a standard error of 2048, so the
    // spread is 4096 and the bound 26,624.
    spread = 2 * std::sqrt(squares / (sampled - 1) / sampled);
  }
  int64_t most = static_cast<int64_t>(std::ceil(mean + spread));
  // What the sample cannot show: the multiplexer's padding of a
  // player-safe disc and pictures coded larger than any of the sample.
  most = std::max(most, leastVobuBytes());
  // Adds 3 percent and rounds up to whole sectors: 26,624 becomes 27,422 and then 28,672, which is
  // 14 sectors. estimateDiscBytes divides by the sector size and would otherwise drop the
  // remainder.
  most = (most * 103 / 100 + kSectorSize - 1) / kSectorSize * kSectorSize;
  // The margins above can pass what the encoder may produce at all, so its own bound is the
  // ceiling.
  return std::min(most, upperVobuBytes());
}

// Works in two stages, since coding a sample takes time. The upper bound is computed first and
// shown to worthSampling; on false it is returned as it is. pictures is a function so that the
// list is only built when sampling goes ahead.
DiscEstimate estimateJobDisc(const TitlePlan& plan, const std::vector<int64_t>& titleVobus, bool withAudio,
                             const JobSettings& settings, const DiscProfile& disc,
                             const std::function<std::vector<std::string>()>& pictures,
                             const JpegConverter& converter, const std::string& ownFolder, int workers,
                             const std::vector<int32_t>& transitions,
                             const std::function<bool(int64_t bound)>& worthSampling) {
  const TvSystem& tv = disc.tv;
  // With music under the menus each page holds the longest loop.
  const int32_t pageVobus = settings.menu && settings.menuMusic ? menuLoopVobus(kMenuLoopMaxFrames, tv) : 1;
  int64_t allVobus = 0;
  for (const int64_t v : titleVobus) allVobus += v;
  const int64_t moving = movingVobus(plan, settings, allVobus, transitions);
  // Moving stretches may take more than a still's VOBU: each counts at
  // their own bound.
  const auto total = [&](int64_t vobuBytes) {
    // The first sum already counts each moving VOBU at vobuBytes, so only the difference to its
    // own bound is added. The max keeps a larger still size from turning that into a deduction.
    return estimateDiscBytes(plan, titleVobus, withAudio, tv, vobuBytes, settings.menu, pageVobus) +
           moving * std::max<int64_t>(0, upperMovingVobuBytes(tv) - vobuBytes);
  };
  DiscEstimate e;
  e.vobuBytes = upperVobuBytes();
  e.bytes = total(e.vobuBytes);
  if (worthSampling && !worthSampling(e.bytes)) return e;
  const std::vector<std::string> sample = pictures();
  const int64_t measured = sampledVobuBytes(sample, settings, disc, converter, ownFolder, workers, e.sampled,
                                            estimateSampleSize(sample.size()));
  // Without a usable sample the upper bound set above stands.
  if (measured > 0) {
    e.vobuBytes = measured;
    e.bytes = total(measured);
  }
  return e;
}

// For jobs where each picture is shown equally long: a title of 3 pictures at 20 units becomes 60
// VOBUs, and the other overload does the rest.
int64_t estimateDiscBytes(const TitlePlan& plan, int32_t displayUnits, bool withAudio, const TvSystem& tv,
                          int64_t vobuBytes, bool menus) {
  std::vector<int64_t> vobus;
  for (int t = 0; t < plan.titleCount && t < kMaxTitles; ++t) {
    vobus.push_back(static_cast<int64_t>(plan.titleSizes[t]) * displayUnits);
  }
  return estimateDiscBytes(plan, vobus, withAudio, tv, vobuBytes, menus);
}

// Builds the list of files the finished folder would have, with sizes in sectors but no content,
// and asks layoutDiscImage how large their image is. A vobuBytes of 0 or less means the smallest
// possible VOBU.
int64_t estimateDiscBytes(const TitlePlan& plan, const std::vector<int64_t>& titleVobus, bool withAudio,
                          const TvSystem& tv, int64_t vobuBytes, bool menus, int32_t menuPageVobus) {
  const int64_t vobuSectors = (vobuBytes > 0 ? vobuBytes : leastVobuBytes()) / kSectorSize;
  // A menu page: its VOBUs, the packs of its buttons' highlight and, when
  // music plays under it, the music's packs.
  constexpr int64_t kHighlightSectors = 32;
  int64_t pageSectors = std::max(1, menuPageVobus) * vobuSectors + kHighlightSectors;
  if (menuPageVobus > 1) {
    // Summed one VOBU at a time because audioFramesOfVobu takes the VOBU's index; the titles'
    // sound is counted in the same way below.
    for (int64_t b = 0; b < menuPageVobus; ++b) pageSectors += audioPackCount(audioFramesOfVobu(b, kAc3FrameTicks, tv));
  }
  DiscImageLayout layout;
  // Names without placeholders, such as VIDEO_TS.IFO, simply ignore the two numbers, which lets
  // one helper serve both kinds of name.
  auto add = [&layout](const char* fmt, int set, int number, int64_t sectors) {
    char name[32];
    std::snprintf(name, sizeof name, fmt, set, number);
    layout.files.push_back({name, name, sectors * kSectorSize});
  };
  const int64_t vmg = videoManagerIfoSectors(plan.titleCount);
  add("VIDEO_TS.IFO", 0, 0, vmg);
  // A title menu is only counted when there is more than one title to choose from, while each
  // title set below gets its chapter menu whenever menus are on.
  if (menus && plan.titleCount > 1) {
    add("VIDEO_TS.VOB", 0, 0, menuPageCount(MenuKind::Title, plan.titleCount) * pageSectors);
  }
  add("VIDEO_TS.BUP", 0, 0, vmg);
  // Stops at the shortest of the plan, the title limit and the list of VOBU counts, so no index
  // runs past titleVobus.
  for (int t = 0; t < plan.titleCount && t < kMaxTitles && static_cast<std::size_t>(t) < titleVobus.size(); ++t) {
    const int32_t cells = plan.titleSizes[t];
    const int32_t vobus = static_cast<int32_t>(titleVobus[static_cast<std::size_t>(t)]);
    // One time map entry for every 6 VOBUs and one more, up to the limit: 60 VOBUs give 11
    // entries.
    const int32_t entries = std::min(vobus / 6 + 1, kMaxTimeMapEntries);
    const int64_t ifo = titleSetIfoSectors(cells, vobus, entries);
    add("VTS_%02d_%d.IFO", t + 1, 0, ifo);
    if (menus) add("VTS_%02d_%d.VOB", t + 1, 0, menuPageCount(MenuKind::Chapter, cells) * pageSectors);
    int64_t left = vobus * vobuSectors;
    if (withAudio) {
      for (int64_t b = 0; b < vobus; ++b) left += audioPackCount(audioFramesOfVobu(b, kAc3FrameTicks, tv));
    }
    // Cuts the title into files of at most kVobFileSectors; two and a half times that much gives
    // two full files and a half one. The last file allowed takes all that is left, which brings
    // left to zero and ends the loop. A title without VOBUs gets no file here.
    for (int f = 1; left > 0; ++f) {
      const int64_t part = f == kVobFilesInEstimate ? left : std::min<int64_t>(left, kVobFileSectors);
      add("VTS_%02d_%d.VOB", t + 1, f, part);
      left -= part;
    }
    add("VTS_%02d_%d.BUP", t + 1, 0, ifo);
  }
  // If the layout is refused, for instance as too large, the plain sum of the file sizes is
  // returned, so the caller still has a number to hold against the disc's capacity.
  if (layoutDiscImage(layout) == DiscImageResult::Ok) return layout.imageBytes();
  int64_t sum = 0;
  for (const DiscFile& f : layout.files) sum += f.size;
  return sum;
}

// The size an image of an existing folder would have, found without writing anything; -1 when the
// folder cannot be listed or laid out.
int64_t discBytesOfFolder(const std::string& folder) {
  DiscImageLayout layout;
  std::string problem;
  if (listVideoTsFiles(folder, layout.files, problem) != DiscImageResult::Ok) return -1;
  if (layoutDiscImage(layout) != DiscImageResult::Ok) return -1;
  return layout.imageBytes();
}

std::string groupedBytes(int64_t bytes) {
  std::string digits = std::to_string(bytes < 0 ? -bytes : bytes);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever the digits still to come are a multiple of three: in 1234567 before
    // the 2 and the 5. The sign is kept out of the digits until the end, so -123456 does not
    // become "-,123,456".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return bytes < 0 ? "-" + out : out;
}

// A size exactly at a limit still fits, here and in the two functions below.
std::string discFitText(int64_t bytes, const DiscLimits& limits, const platform::MessageCatalog& messages) {
  const std::string size = groupedBytes(bytes);
  if (bytes <= limits.singleLayerBytes) return translateWith(messages, "ディスク容量：%1 バイト（1層DVD 4.7GBに収まります）", size);
  if (bytes <= limits.dualLayerBytes) return translateWith(messages, "ディスク容量：%1 バイト（2層DVD 8.5GBが必要です）", size);
  return translateWith(messages, "ディスク容量：%1 バイト（2層DVD 8.5GBにも収まりません）", size);
}

std::string dualLayerExceededText(int64_t estimate, const DiscLimits& limits, const platform::MessageCatalog& messages) {
  if (estimate <= limits.dualLayerBytes) return "";
  return platform::fillArguments(
      tr(messages, "DVDイメージの推定サイズ（%1 バイト）が2層DVDの容量（%2 バイト）を超えます.\n静止画の数か表示時間を減らしてください."),
      {groupedBytes(estimate), groupedBytes(limits.dualLayerBytes)});
}

std::string singleLayerExceededQuestion(int64_t estimate, const DiscLimits& limits,
                                        const platform::MessageCatalog& messages, int sampled, int64_t vobuBytes) {
  if (estimate <= limits.singleLayerBytes) return "";
  // The two texts explain the estimate differently: a measured one names the sample and its VOBU
  // size, the other says that it rests on the encoder's bound and that the real size will be
  // smaller.
  if (sampled > 0) {
    return platform::fillArguments(
        tr(messages, "DVDイメージの推定サイズ（%1 バイト）が1層DVDの容量（%2 バイト）を超えます.\n推定は見本として符号化した静止画%3個のVOBUの大きさ（平均に誤差の幅を加えて%4 バイト）によるものです.\n2層DVDが必要です. 続けますか？"),
        {groupedBytes(estimate), groupedBytes(limits.singleLayerBytes), std::to_string(sampled), groupedBytes(vobuBytes)});
  }
  return platform::fillArguments(
      tr(messages, "DVDイメージの推定サイズ（%1 バイト）が1層DVDの容量（%2 バイト）を超えます.\n推定はエンコーダのレート制御の上限（VOBUあたり%3 バイト）によるもので、実際のサイズはこれより小さくなります.\n2層DVDが必要です. 続けますか？"),
      {groupedBytes(estimate), groupedBytes(limits.singleLayerBytes), groupedBytes(vobuBytes > 0 ? vobuBytes : upperVobuBytes())});
}

// Returns the first problem found, or "" when the path can be used. The test for an empty path
// must stay first, because the first and last characters are read right after it.
std::string outputFilePathProblem(const std::string& path, const OutputFileTexts& texts,
                                  const platform::MessageCatalog& messages) {
  if (path.empty() || path[0] != '/' || path.back() == '/') return translateWith(messages, texts.notFullPath, path);
  if (platform::folderExists(path)) return translateWith(messages, texts.isFolder, path);
  for (const char* ext : {".VOB", ".IFO", ".BUP"}) {
    if (platform::hasExtension(path.c_str(), ext)) return translateWith(messages, texts.dvdFileName, path);
  }
  // For "/disc.iso" the last slash is at 0, and the minimum length of 1 keeps the parent "/"
  // instead of an empty string.
  const std::string parent = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
  if (!platform::folderExists(parent)) return translateWith(messages, texts.noFolder, path);
  return "";
}

std::string imagePathProblem(const std::string& imagePath, const platform::MessageCatalog& messages) {
  // The texts are matched to the members of OutputFileTexts by position, so their order here must
  // follow that struct.
  return outputFilePathProblem(
      imagePath,
      {"ISOイメージのファイル名はフルパス（例：/home/user/disc.iso）で指定してください.\nファイル名：%1",
       "%1 はフォルダです。ISOイメージを作成できません.",
       "%1 はDVDのファイル名（*.VOB,*.IFO,*.BUP）です。ISOイメージには使えません.",
       "ISOイメージの保存先フォルダが存在しません.\nファイル名：%1"},
      messages);
}

std::string replaceImageQuestion(const std::string& imagePath, const platform::MessageCatalog& messages) {
  if (!platform::pathExists(imagePath)) return "";
  return translateWith(messages, "%1 は既に存在します.\n上書きしてよいですか？", imagePath);
}

// Slashes at the end go first, so that "/home/user/disc/" gives "/home/user/disc.iso" and not a
// file named ".iso" inside the folder.
std::string imagePathBesideFolder(const std::string& outputFolder) {
  std::string p = outputFolder;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p + ".iso";
}

// "/photos/trip/" and "trip" both give "trip"; a path of slashes alone gives an empty name.
std::string nameOfInputFolder(const std::string& inputFolder) {
  std::string p = inputFolder;
  while (!p.empty() && p.back() == '/') p.pop_back();
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string labelOfInputFolder(const std::string& inputFolder) { return discImageLabel(nameOfInputFolder(inputFolder)); }

// Each step runs only while r is still Ok, so the first failure falls through to the one place
// that words the message. imageBytes is set only once the image stands under its final name.
ImageOutcome writeImage(const ImageRequest& request, ProgressSink& sink, std::string& message, int64_t& imageBytes,
                        const platform::MessageCatalog& messages) {
  DiscImageLayout layout;
  layout.label = request.label;
  layout.volumeName = request.volumeName;
  layout.recordingTime = static_cast<int64_t>(std::time(nullptr));
  std::string problem;
  DiscImageResult r = listVideoTsFiles(request.folder, layout.files, problem);
  if (r == DiscImageResult::Ok) r = layoutDiscImage(layout);
  const std::string temporary = temporaryPath(request.imagePath);
  if (r == DiscImageResult::Ok) {
    sink.setCaption("ISOｲﾒｰｼﾞ作成中");
    r = writeDiscImage(layout, request.folder, temporary, sinkProgress(sink, kProgressImageGreen), problem);
  }
  if (r == DiscImageResult::Ok) {
    sink.setCaption("ISOｲﾒｰｼﾞ検証中");
    // Reads the temporary file back against the folder while the sources still exist. A failed or
    // cancelled verification removes it, and an older image at the target stays untouched.
    r = verifyDiscImage(temporary, request.folder, sinkProgress(sink, kProgressCyan), problem);
    if (r != DiscImageResult::Ok) platform::removeFile(temporary);
  }
  // On POSIX systems the rename replaces an existing file in one step, so the target name holds
  // either the old image or the verified new one.
  if (r == DiscImageResult::Ok && std::rename(temporary.c_str(), request.imagePath.c_str()) != 0) {
    platform::removeFile(temporary);
    r = DiscImageResult::CannotCreate;
  }
  if (r != DiscImageResult::Ok) {
    message = resultMessage(r, problem, request.imagePath, messages);
    return r == DiscImageResult::Cancelled ? ImageOutcome::Cancelled : ImageOutcome::Failed;
  }
  imageBytes = layout.imageBytes();
  if (request.removeFolder) {
    // Only the files that are now in the image; the folder itself only
    // when nothing else is left in it.
    for (const DiscFile& f : layout.files) {
      // The two parts are joined as they are, so request.folder has to end with a slash.
      const std::string path = request.folder + f.sourceName;
      // Stops at the first file that cannot be deleted. The outcome is then Failed although the
      // image is complete and in place, and imageBytes already holds its size.
      if (!platform::removeFile(path)) {
        message = translateWith(messages, "%1 を削除できません.", path);
        return ImageOutcome::Failed;
      }
    }
    platform::removeEmptyFolder(request.folder);
  }
  return ImageOutcome::Written;
}

}  // namespace smx
