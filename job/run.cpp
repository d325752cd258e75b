#include "job/run.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "image/photo_date.h"
#include "job/picture_order.h"
#include "dvd/language_code.h"
#include "job/image_place.h"
#include "job/run_messages.h"
#include "job/settings_table.h"
#include "job/still_pipeline.h"
#include "job/title_cards.h"
#include "job/title_names.h"
#include "platform/file.h"

namespace smx {

using platform::translateWith;

namespace {

const char* tr(const platform::MessageCatalog& messages, const char* text) { return platform::translate(messages, text); }
// A folder text with a line break or another control character cannot be
// written into a list line: it would split and be read as two paths.
bool hasControlCharacter(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

// The language of the disc's menus: the one asked for, else that of the
// messages.
std::string discMenuLanguage(const JobSettings& s, platform::Language language) {
  if (!s.menuLanguage.empty()) return s.menuLanguage;
  return language == platform::Language::English ? kEnglishLanguageCode : kJapaneseLanguageCode;
}

// The most display units the pictures of one disc may have together: 99
// titles of 99 pictures at 4 seconds (8 half seconds) each.
constexpr int32_t kMaxTotalUnits = 99 * 99 * 8;

constexpr const char* kProgressCaption = "DVDｲﾒｰｼﾞ作成中";
constexpr const char* kMenuProgressCaption = "ﾒﾆｭｰ作成中";
constexpr const char* kVideoProgressCaption = "動画ﾌｧｲﾙ作成中";
constexpr const char* kCheckProgressCaption = "画像確認中";  // reading every picture before the skip-bad run

// A run stopped after the title sets began: the output folder holds part
// of a disc, which no player can use; the message says so and where.
StepResult cancelledWithPartialDisc(const Run& run, std::string text) {
  const std::string& out = run.job.settings.outputFolder;
  if (platform::folderExists(out)) {
    appendLine(text, translateWith(run.messages, "出力先フォルダには作りかけの（使えない）ディスクが残っています：%1",
                            withoutTrailingSeparator(out)));
  }
  return stepCancelled(std::move(text));
}

StepResult cancelledByUser(const Run& run) {
  return stepCancelled(productionResultMessage(kProduceCancelled, ConversionJob{}, run.messages));
}

// A question of the run: Next for Yes. No ends the run saying that nothing
// was changed; an interrupt while it waited (Ctrl-C) cancels it, whatever
// the answer.
StepResult askToGoOn(Run& run, const std::string& question) {
  const bool yes = !run.ui.interrupted() && run.ui.askYesNo(question, tr(run.messages, kCaptionConfirm));
  if (run.ui.interrupted()) return cancelledByUser(run);
  if (!yes) return {StepOutcome::Failed, tr(run.messages, kDeclinedText)};
  return nextStep();
}

// A declined question is no error: its line is shown as information.
bool isDeclined(const Run& run, const StepResult& r) {
  return r.outcome == StepOutcome::Failed && r.message == tr(run.messages, kDeclinedText);
}

// Every song a music plan plays.
std::vector<std::string> musicFilesOf(const MusicPlan& music) {
  std::vector<std::string> files = music.given.files;
  for (const auto& [folder, m] : music.folders) files.insert(files.end(), m.files.begin(), m.files.end());
  return files;
}

// The two folders: both full paths, not the same folder; the output folder
// is made when missing. Then the front end's other settings.
StepResult readFolders(Run& run) {
  JobSettings& s = run.settings;
  const platform::MessageCatalog& m = run.messages;
  run.ui.readFolderTexts(s.inputFolderText, s.outputFolderText);
  if (hasControlCharacter(s.inputFolderText)) return stepFailed(jobMessage(JobMessage::kInputControlCharacter, "", m));
  if (hasControlCharacter(s.outputFolderText)) return stepFailed(jobMessage(JobMessage::kOutputControlCharacter, "", m));
  // A full path begins with '/'. An empty text would normalise to the root
  // folder; it is no full path a user typed, so it is refused too. Repeated
  // separators, "." and ".." are taken out first: a list line that began
  // with "//" would read as a comment.
  const std::string input = normalizeFolderPath(platform::lexicallyCanonical(s.inputFolderText));
  if (s.inputFolderText.empty() || input[0] != '/') {
    return stepFailed(tr(m, "入力元フォルダはフルパス（例：/home/user/INPUT）で指定してください."));
  }
  const std::string output = normalizeFolderPath(platform::lexicallyCanonical(s.outputFolderText));
  if (s.outputFolderText.empty() || output[0] != '/') {
    return stepFailed(tr(m, "出力先フォルダはフルパス（例：/home/user/VIDEO_TS）で指定してください."));
  }
  const std::string sameFolders =
      translateWith(m, "入力元フォルダと出力先フォルダが同じです.\nフォルダ名：%1", withoutTrailingSeparator(input));
  if (compareFolded(input.c_str(), output.c_str()) == 0) return stepFailed(sameFolders);
  if (output.size() > 1) {
    const std::string folder = withoutTrailingSeparator(output);
    if (!platform::folderExists(folder)) {
      createFolderPath(folder);
      if (!platform::folderExists(folder)) return stepFailed(translateWith(m, "出力先フォルダは存在しません.\nフォルダ名：%1", folder));
    }
  }
  // Two texts may name one folder (a symbolic link, a bind mount).
  if (platform::sameFolder(input, output)) return stepFailed(sameFolders);
  s.inputFolder = input;
  s.outputFolder = output;
  run.ui.readControls(s);
  run.job.settings = s;
  run.job.disc = discProfileFor(s);
  run.job.settings.menuLanguage = discMenuLanguage(s, run.app.language);
  return nextStep();
}

// The output folder is this run's until it ends: a second run is refused
// here, before it asks or deletes anything.
StepResult lockOutputFolder(Run& run) {
  const std::string lockPath = run.settings.outputFolder + kOutputLockName;
  switch (run.outputLock.lockFile(lockPath)) {
    case platform::PathLock::kTaken: return nextStep();
    case platform::PathLock::kBusy:
      return stepFailed(jobMessage(JobMessage::kOutputFolderBusy, withoutTrailingSeparator(run.settings.outputFolder),
                                   run.messages));
    case platform::PathLock::kCannotOpen: break;
  }
  return stepFailed(jobMessage(JobMessage::kOutputLockFailed, lockPath, run.messages));
}

// The picture list and the titles of the slide list.
bool writeSlidePictures(Run& run) {
  ConversionJob& job = run.job;
  job.plan = TitlePlan{};
  std::string text;
  int32_t count = 0;
  for (const SlideTitle& t : run.slides.titles) {
    if (t.pictures.empty()) continue;
    job.plan.titleSizes[job.plan.titleCount++] = static_cast<uint8_t>(t.pictures.size());
    for (const SlidePicture& p : t.pictures) text += p.fullPath + "\n";
    count += static_cast<int32_t>(t.pictures.size());
  }
  job.pictureCount = count;
  // The pictures' own transitions, when any has one.
  job.pictureTransitions.clear();
  for (const SlideTitle& t : run.slides.titles) {
    for (const SlidePicture& p : t.pictures) job.pictureTransitions.push_back(p.transition);
  }
  if (std::all_of(job.pictureTransitions.begin(), job.pictureTransitions.end(), [](int32_t v) { return v < 0; })) {
    job.pictureTransitions.clear();
  }
  return platform::writeFileBytes(run.listPath, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Each picture's display time: its own from the slide list, else, with the
// titles fitted to their music, its title's fitted time, else the job's.
void planDisplayTimes(Run& run) {
  ConversionJob& job = run.job;
  job.pictureUnits.clear();
  for (const SlideTitle& t : run.slides.titles) {
    for (const SlidePicture& p : t.pictures) job.pictureUnits.push_back(p.units);
  }
  run.fittedUnits = 0;
  run.fittedTitleUnits.clear();
  if (!job.settings.fitToMusic || run.music.titles.empty()) return;
  std::vector<int32_t> units = job.pictureUnits;
  units.resize(static_cast<std::size_t>(job.pictureCount), 0);
  // A title's card keeps its three seconds: the pictures share the rest of
  // the music.
  const std::vector<int32_t> fitted = fitTitleUnits(run.music, planWithCards(job.settings, job.plan),
                                                    unitsWithCards(job.settings, job.plan, units));
  bool uniform = !fitted.empty() && fitted[0] > 0;
  for (const int32_t u : fitted) uniform = uniform && u == fitted[0];
  for (const int32_t u : units) uniform = uniform && u == 0;
  if (uniform) {
    // One time for every picture: the job's own display time.
    run.fittedUnits = fitted[0];
    job.settings.displayUnits = fitted[0];
    job.pictureUnits.clear();
    return;
  }
  std::size_t k = 0;
  for (int32_t t = 0; t < job.plan.titleCount; ++t) {
    for (int32_t c = 0; c < job.plan.titleSizes[t]; ++c, ++k) {
      if (k < units.size() && units[k] == 0) units[k] = fitted[static_cast<std::size_t>(t)];
    }
  }
  job.pictureUnits = units;
  run.fittedTitleUnits = fitted;
}

// A slide list names the pictures, their order, times and titles: the
// input folder is not scanned. Nothing is written but the picture list in
// the program's own folder.
StepResult listSlides(Run& run) {
  SlideListProblem problem;
  if (!readSlideList(run.job.settings.slidesPath, run.slides, problem)) {
    return stepFailed(slideListProblemText(problem, run.messages));
  }
  if (run.job.settings.titleCards) {
    // A title's card takes one of its 99 chapters.
    for (const SlideTitle& t : run.slides.titles) {
      if (static_cast<int>(t.pictures.size()) > picturesPerTitle(run.job.settings)) {
        problem = SlideListProblem{SlideListError::TooManyPicturesWithCards, run.job.settings.slidesPath,
                                   t.pictures.back().line, std::string()};
        return stepFailed(slideListProblemText(problem, run.messages));
      }
    }
  }
  if (!writeSlidePictures(run)) {
    return stepFailed(listResultMessage(kListPictureListFailed, std::string(), run.messages));
  }
  planDisplayTimes(run);
  return nextStep();
}

// The image's path likewise, before anything is asked: none of the run's
// own files, written by no other run, in a folder that can be written.
StepResult lockImagePath(Run& run) {
  const JobSettings& s = run.job.settings;
  if (!s.makeIso) return nextStep();
  run.image.imagePath = s.isoPath.empty() ? imagePathBesideFolder(s.outputFolder) : s.isoPath;
  if (const std::string text = checkImagePath(run.image.imagePath, s, run.imageLock, run.messages); !text.empty()) {
    return stepFailed(text);
  }
  return nextStep();
}

// Every check that cannot touch the output comes before the old files are
// deleted: the lists and their limits, the music, the size, the library.
StepResult listPictures(Run& run) {
  const JobSettings& s = run.job.settings;
  run.listPath = run.app.ownFolder + kPictureListName;
  if (!s.slidesPath.empty()) return listSlides(run);
  UnusedPictures unused;
  const int32_t listed = buildInputLists(s, s.inputFolder, run.listPath, run.app.ownFolder + kFolderListName,
                                         run.job.plan, run.ws.scan, &unused);
  run.unusedLine = unusedPicturesLines(unused, run.ui.unusedPictureTexts(), run.messages);
  const std::vector<std::string>& unreadable = run.ws.scan.unreadableFolders;
  if (listed == kListFolderUnreadable) return stepFailed(listResultMessage(listed, unreadable.back(), run.messages));
  if (!unreadable.empty()) appendLine(run.unreadableLine, unreadableFoldersText(unreadable, run.messages));
  if (listed <= 0) {
    std::string text = listResultMessage(listed, run.ws.scan.tooLongPath, run.messages);
    if (listed == kListNoPictures) {
      appendLine(text, inputFolderLine(s.inputFolder, run.messages));
      text += run.unusedLine + run.unreadableLine;
    }
    return stepFailed(text);
  }
  if (const int32_t ordered = orderPictureList(s, run.listPath, run.job.plan); ordered <= 0) {
    return stepFailed(listResultMessage(ordered, std::string(), run.messages));
  }
  run.job.pictureCount = listed;
  return nextStep();
}

// Music is checked before anything in the output folder is touched: a file
// that cannot be played stops the run here, naming it.
StepResult planBackgroundMusic(Run& run) {
  ConversionJob& job = run.job;
  const JobSettings& s = job.settings;
  if (s.musicPaths.empty()) return nextStep();
  std::string failed;
  const int32_t checked =
      planMusic(s.musicPaths, titlePerFolder(s), s.inputFolder, job.plan, run.listPath, run.music, failed);
  if (checked != kMusicOk) return stepFailed(musicResultMessage(checked, failed, run.messages));
  planDisplayTimes(run);
  // With pictures still to be left out the time is fitted again then.
  if (run.fittedUnits > 0 && !s.skipBad) run.ui.noteDisplayUnits(run.fittedUnits);
  // The music fills the titles' audio track, which music turns on whether or
  // not the player-safe disc is asked for. Each title starts its music
  // afresh and knows its length (its VOBUs on the TV system's clock) for the
  // fade.
  // The titles' sound is made on threads of its own: the factory reads only
  // what stays fixed while the titles are made.
  job.sound = [&run](const TitleSoundRequest& r) -> std::unique_ptr<PcmSource> {
    const ConversionJob& j = run.job;
    // A title's music is found by its first picture, after its card.
    const std::size_t title = static_cast<std::size_t>(r.title);
    const TitleMusic& m = musicOfTitle(run.music, title < run.titleFirstPictures.size() ? run.titleFirstPictures[title]
                                                  : r.firstPicture                      ? *r.firstPicture
                                                                                        : std::string());
    const std::vector<int64_t> vobus = titleVobuCounts(j);
    const auto t = static_cast<std::size_t>(r.title);
    const int64_t frames = audioFramesOfVobus(t < vobus.size() ? vobus[t] : 0, j.disc.tv);
    return std::make_unique<MusicPcmSource>(MusicPlay{m.files, m.frames, frames, j.settings.musicLoop, r.failure});
  };
  return nextStep();
}

// The music under the menus, checked as the show's is: the song given, or
// the show's music (the music given, else the first title's own).
StepResult planMenuMusic(Run& run) {
  const JobSettings& s = run.job.settings;
  run.menuMusic = TitleMusic{};
  if (!s.menu || !s.menuMusic) return nextStep();
  if (s.menuMusicFile.empty()) {
    run.menuMusic = run.music.given;
    for (const TitleMusic& m : run.music.titles) {
      if (!run.menuMusic.files.empty()) break;
      run.menuMusic = m;
    }
    if (run.menuMusic.files.empty()) {
      return stepFailed(tr(run.messages, "メニューで流す音楽がありません（曲のファイルか，スライドショーの音楽を指定してください）."));
    }
    return nextStep();
  }
  std::string failed;
  int32_t checked = collectMusicFiles({s.menuMusicFile}, run.menuMusic.files, failed);
  if (checked == kMusicOk) checked = checkMusicFiles(run.menuMusic.files, run.menuMusic.frames, failed);
  if (checked != kMusicOk) {
    run.menuMusic = TitleMusic{};
    return stepFailed(musicResultMessage(checked, failed, run.messages));
  }
  return nextStep();
}

// The pictures' own transitions with each title's card before its first
// picture (the card takes the job's transition); plan: without the cards.
std::vector<int32_t> transitionsWithCards(const JobSettings& settings, const TitlePlan& plan,
                                          const std::vector<int32_t>& transitions) {
  if (!settings.titleCards || transitions.empty()) return transitions;
  std::vector<int32_t> carded;
  std::size_t c = 0;
  for (int32_t t = 0; t < plan.titleCount; ++t) {
    carded.push_back(-1);
    for (int32_t i = 0; i < plan.titleSizes[t]; ++i, ++c) carded.push_back(c < transitions.size() ? transitions[c] : -1);
  }
  return carded;
}

// The disc's size from the plan, checked before anything is deleted or
// written: above a dual-layer disc the run stops, above a single layer it
// asks.
StepResult checkDiscSize(Run& run) {
  ConversionJob& job = run.job;
  // A transition takes the last seconds of a picture's display time and
  // leaves at least half a second of the clean picture (also when the
  // display time was fitted to the music, or is the picture's own).
  if (job.pictureTransitions.empty() ? transitionVobus(job.settings) > 0
                                      : anyTransition(job.settings, job.pictureTransitions)) {
    // A card goes into its title's first picture by the job's transition.
    if (job.settings.titleCards && transitionVobus(job.settings) > 0 &&
        kTitleCardUnits < leastDisplayUnitsFor(job.settings.transitionUnits)) {
      return stepFailed(translateWith(run.messages, "タイトルカード（3秒）がトランジションの時間（%1秒）＋0.5秒より短いです.",
                               halfSecondsText(job.settings.transitionUnits)));
    }
    // Without pictures' own transitions every picture counts (as it always
    // did); with them, each picture a transition goes out of.
    int32_t shortest = job.pictureTransitions.empty() ? job.settings.displayUnits : kMaxSlideUnits;
    for (int32_t k = 0; k < job.pictureCount; ++k) {
      if (job.pictureTransitions.empty() ||
          transitionVobusOutOf(job.settings, job.pictureTransitions, static_cast<std::size_t>(k)) > 0) {
        shortest = std::min(shortest, pictureUnitsOf(job, k));
      }
    }
    if (shortest < leastDisplayUnitsFor(job.settings.transitionUnits)) {
      return stepFailed(platform::fillArguments(
          tr(run.messages, "表示時間（%1秒）がトランジションの時間（%2秒）＋0.5秒より短いです."),
          {halfSecondsText(shortest), halfSecondsText(job.settings.transitionUnits)}));
    }
  }
  if (job.settings.motion == Motion::PanZoom && job.settings.titleCards) {
    return stepFailed(tr(run.messages, "パンとズームはタイトルカードと共には使えません."));
  }
  // The disc as it will be: with the title cards, made later, counted.
  const TitlePlan discPlan = planWithCards(job.settings, job.plan);
  std::vector<int64_t> discVobus = titleVobuCounts(job);
  if (job.settings.titleCards) {
    for (int64_t& v : discVobus) v += kTitleCardUnits;
  }
  int64_t vobus = 0;
  for (const int64_t v : discVobus) vobus += v;
  job.unitsDone = 0;
  if (run.job.settings.videoOnly) return nextStep();  // no disc: only the video file
  if (vobus > kMaxTotalUnits) return stepFailed(tr(run.messages, "DVDイメージのサイズが大き過ぎます."));
  job.totalUnits = static_cast<int32_t>(vobus);
  const DiscLimits& limits = run.app.discLimits;
  const bool audio = titleSound(job) != nullptr;
  // Every VOBU at the rate control's bound first (14 to 60 % above what
  // the encoder writes). A sample of the pictures coded as the run will
  // code them (estimateSampleSize) comes within a few per cent: it is coded
  // where the answer depends on it -- a disc that the bound puts above a
  // single layer, a disc to burn, or an image whose folder the bound does
  // not leave room in -- and not on the many discs that fit by far. A
  // profiled run always codes it, so that the estimate can be measured.
  const auto worthSampling = [&](int64_t bound) {
    const std::string& out = job.settings.outputFolder;
    const bool imageTight = !run.image.imagePath.empty() &&
                            !imageRoomProblem(run.image.imagePath, out, bound, oldDvdFileBytes(out), run.messages).empty();
    return bound > limits.singleLayerBytes || job.settings.burn || imageTight || run.app.profile;
  };
  const int workers = boundWorkersByMemory(run.app.workers > 0 ? run.app.workers : defaultWorkerCount(),
                                           platform::availableMemoryBytes());
  const DiscEstimate e = estimateJobDisc(
      discPlan, discVobus, audio, job.settings, job.disc, [&run] { return readPictureListFile(run.listPath); },
      job.converter, job.tempFolder, workers, transitionsWithCards(job.settings, job.plan, job.pictureTransitions),
      worthSampling);
  const int64_t estimate = e.bytes;
  const int sampled = e.sampled;
  const int64_t vobuBytes = e.vobuBytes;
  run.estimatedBytes = estimate;
  if (run.app.profile) run.app.profile->estimatedDiscBytes = estimate;
  if (const std::string text = dualLayerExceededText(estimate, limits, run.messages); !text.empty()) {
    return stepFailed(text);
  }
  const std::string question = singleLayerExceededQuestion(estimate, limits, run.messages, sampled, vobuBytes);
  if (!question.empty()) {
    if (StepResult r = askToGoOn(run, question); r.outcome != StepOutcome::Next) return r;
  }
  // The image's folder must hold the image too, with the folder's files
  // where they share a file system.
  if (!run.image.imagePath.empty()) {
    const std::string& out = job.settings.outputFolder;
    if (const std::string text = imageRoomProblem(run.image.imagePath, out, estimate, oldDvdFileBytes(out), run.messages);
        !text.empty()) {
      return stepFailed(text);
    }
  }
  return nextStep();
}

// An image path that names one of the run's pictures or songs by another
// name (a link) is refused once they are known.
StepResult checkImageIsNoInput(Run& run) {
  if (run.image.imagePath.empty()) return nextStep();
  std::vector<std::string> songs = musicFilesOf(run.music);
  songs.insert(songs.end(), run.menuMusic.files.begin(), run.menuMusic.files.end());
  if (const std::string text = imagePathIsInput(run.image.imagePath, run.listPath, songs, run.messages);
      !text.empty()) {
    return stepFailed(text);
  }
  return nextStep();
}

// The image's place, only when an image is asked for: removing the folder
// is a way of writing it, never a reason to.
StepResult planDiscImage(Run& run) {
  const JobSettings& s = run.job.settings;
  if (!s.makeIso) return nextStep();
  ImageRequest& image = run.image;
  image.folder = s.outputFolder;
  image.label = labelOfInputFolder(s.inputFolder);
  image.volumeName = nameOfInputFolder(s.inputFolder);
  image.removeFolder = s.isoOnly;
  const std::string question = replaceImageQuestion(image.imagePath, run.messages);
  if (!question.empty()) return askToGoOn(run, question);
  return nextStep();
}

BurnSettings burnSettingsOf(const JobSettings& s) {
  return BurnSettings{s.burnDrive, s.burnSpeed, s.burnSimulate, s.eject};
}

AskYesNo askWith(Run& run) {
  return [&run](const std::string& question) { return run.ui.askYesNo(question, tr(run.messages, kCaptionConfirm)); };
}

// The burn writes the image; without one asked for it writes one of its
// own. The drive and its disc are checked against the estimate, and the
// user asked, before anything is deleted or written.
StepResult planBurn(Run& run) {
  const JobSettings& s = run.job.settings;
  if (!s.burn) return nextStep();
  if (run.image.imagePath.empty()) {
    run.image.folder = s.outputFolder;
    // Under the image's lock as an image asked for is: no other run
    // writes the same name, and what a killed burn left of it is removed.
    if (std::string text = lockBurnImagePath(run.imageLock, withoutTrailingSeparator(s.outputFolder),
                                             run.image.imagePath, run.messages);
        !text.empty()) {
      return stepFailed(text);
    }
    run.image.label = labelOfInputFolder(s.inputFolder);
    run.temporaryImage = true;
  }
  std::string text;
  switch (checkBurnBeforeRun(burnSettingsOf(s), run.estimatedBytes, askWith(run), run.burn, text, run.app.burnHooks,
                             run.messages)) {
    case BurnCheck::Go: return nextStep();
    case BurnCheck::Declined:
      // As at every question: Ctrl-C cancels, No says that nothing was changed.
      if (run.ui.interrupted()) return cancelledByUser(run);
      return {StepOutcome::Failed, tr(run.messages, kDeclinedText)};
    case BurnCheck::Failed: break;
  }
  return stepFailed(text);
}

// The video file's place, checked and the user asked before anything is
// written. Without a disc there is no image to write and nothing to burn.
StepResult planVideo(Run& run) {
  const JobSettings& s = run.job.settings;
  if (!s.makeVideo) return nextStep();
  if (s.videoOnly && (s.makeIso || s.burn || s.menu)) {
    return stepFailed(tr(run.messages, "動画ﾌｧｲﾙだけを作る時は，ISOイメージ・DVDへの書き込み・メニューは使えません."));
  }
  run.videoPath = videoPathOf(s);
  if (const std::string text = videoPathProblem(run.videoPath, run.messages); !text.empty()) return stepFailed(text);
  const std::string question = replaceImageQuestion(run.videoPath, run.messages);
  if (!question.empty() && !run.ui.askYesNo(question, tr(run.messages, kCaptionConfirm))) return stepFailed();
  return nextStep();
}

StepResult loadConverter(Run& run) {
  ConversionJob& job = run.job;
  platform::SharedLibrary& library = run.converterLibrary;
  if (!library.open(run.app.converterLibrary)) {
    return stepFailed(tr(run.messages, "libsmx_ext.soが見つかりません（またはロードできません）."));
  }
  if (!loadConverterEntryPoints(library, job.converter)) {
    library.close();
    return stepFailed(tr(run.messages, "DLLの形式が異常です."));
  }
  // A slide list may name a picture of any format the converter reads.
  job.converter.everyFormat = job.settings.allFormats || !job.settings.slidesPath.empty();
  job.tempFolder = run.app.ownFolder;
  job.workers = run.app.workers;
  job.japaneseMenus = run.app.language == platform::Language::Japanese;
  job.profile = run.app.profile;
  return nextStep();
}

void closeConverter(Run& run) {
  run.converterLibrary.close();
  run.job.converter = JpegConverter{};
}

// After pictures were left out: the titles' music for the new plan, and
// the display time fitted to the music again over the pictures that are
// used, told to the user.
void refitMusicToPictures(Run& run) {
  ConversionJob& job = run.job;
  const JobSettings& s = job.settings;
  if (!s.musicPaths.empty()) retitleMusic(run.music, titlePerFolder(s), job.plan, run.listPath);
  planDisplayTimes(run);
  if (run.fittedUnits > 0) run.ui.noteDisplayUnits(run.fittedUnits);
}

// Pictures that cannot be read are left out before the first title is
// planned, so that titles and chapters hold only pictures that load; and
// before the old files are deleted, so that a folder of nothing but bad
// pictures keeps the disc that was there.
StepResult leaveOutUnreadablePictures(Run& run) {
  ConversionJob& job = run.job;
  if (!job.settings.skipBad) return nextStep();
  ProgressSink& sink = beginProgress(run);
  // The check is a phase of its own, with its own caption and its bar.
  sink.setCaption(kCheckProgressCaption);
  sink.drawProgress(0, 1, kProgressCyan);
  // The check decodes as the run's workers do: under the same memory bound.
  const int workers = boundWorkersByMemory(run.app.workers > 0 ? run.app.workers : defaultWorkerCount(),
                                           platform::availableMemoryBytes());
  int32_t shown = -1;
  auto keepGoing = [&sink, &shown](int32_t read, int32_t total) {
    if (read != shown && total > 0) {
      sink.drawProgress(read, total, kProgressCyan);
      shown = read;
    }
    sink.pumpMessages();
    return !sink.isCancelled();
  };
  // What it reads is kept for the run while half of its decoding budget
  // holds it; the run's own budget is told from the memory left then.
  const uint64_t keepBytes = decodeBudgetBytes(workers, platform::availableMemoryBytes()) / 2;
  const int32_t kept = leaveOutBadPictures(run.listPath, run.settings, job.disc, job.converter, job.tempFolder,
                                           workers, keepGoing, job.plan, run.skipped, &run.keptPictures, keepBytes);
  job.keptPictures = &run.keptPictures;
  endProgress(run);
  if (kept == kBadPicturesCancelled) return cancelledByUser(run);
  if (kept <= 0) {
    std::string text = kept == 0 ? listResultMessage(kListNoPictures, std::string(), run.messages)
                                 : listResultMessage(kListPictureListFailed, std::string(), run.messages);
    if (kept == 0) appendLine(text, inputFolderLine(job.settings.inputFolder, run.messages));
    if (!run.skipped.empty()) appendLine(text, skippedPicturesText(run.skipped, run.messages));
    return stepFailed(text);
  }
  job.pictureCount = kept;
  if (!run.slides.titles.empty()) {
    // The slide list's titles keep their pictures that load, in order
    // (skipped lists them in list order); a title left empty goes.
    std::size_t next = 0;
    for (SlideTitle& t : run.slides.titles) {
      std::vector<SlidePicture> left;
      for (SlidePicture& p : t.pictures) {
        if (next < run.skipped.size() && run.skipped[next].path == p.fullPath) ++next;
        else left.push_back(std::move(p));
      }
      t.pictures = std::move(left);
    }
    std::erase_if(run.slides.titles, [](const SlideTitle& t) { return t.pictures.empty(); });
    if (!writeSlidePictures(run)) return stepFailed(listResultMessage(kListPictureListFailed, std::string(), run.messages));
  } else if (const int32_t ordered = orderPictureList(job.settings, run.listPath, job.plan); ordered <= 0) {
    // The days' titles, cut anew from the pictures left.
    return stepFailed(listResultMessage(ordered, std::string(), run.messages));
  }
  refitMusicToPictures(run);
  job.totalUnits = static_cast<int32_t>(jobVobuCount(job));
  return nextStep();
}

// Each title's name, for the menus and the title cards: once the titles
// are final.
StepResult nameTitles(Run& run) {
  ConversionJob& job = run.job;
  job.titleNames.clear();
  if (!job.settings.menu && !job.settings.titleCards) return nextStep();
  const bool japanese = run.app.language == platform::Language::Japanese;
  const DayOfPicture day = [](const std::string& path) { return dayOfDateKey(pictureDateKey(path)); };
  job.titleNames = titleNamesOf(job.settings, job.plan, readPictureListFile(run.listPath), run.slides, japanese,
                                run.messages, day);
  return nextStep();
}

// The captions drawn into the pictures: the slide list's, else the one the
// settings name, for the pictures of the final list.
StepResult planCaptions(Run& run) {
  ConversionJob& job = run.job;
  job.pictureCaptions.clear();
  if (job.settings.captions == CaptionMode::Off) return nextStep();
  const std::vector<std::string> pictures = readPictureListFile(run.listPath);
  std::vector<const SlidePicture*> slides;
  for (const SlideTitle& t : run.slides.titles) {
    for (const SlidePicture& p : t.pictures) slides.push_back(&p);
  }
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const std::string own = k < slides.size() ? slides[k]->caption : std::string();
    job.pictureCaptions.push_back(!own.empty() ? own
                                               : captionOfPicture(pictures[k], job.settings.captionText, run.messages));
  }
  return nextStep();
}

// The title cards, made once the titles, their pictures, times and
// captions are final, go into the list before their titles' pictures.
// They are written into the program's own folder, not the output folder.
StepResult makeCards(Run& run) {
  ConversionJob& job = run.job;
  if (!job.settings.titleCards) return nextStep();
  run.titleFirstPictures.clear();
  {
    const std::vector<std::string> pictures = readPictureListFile(run.listPath);
    std::size_t k = 0;
    for (int32_t t = 0; t < job.plan.titleCount && k < pictures.size(); k += job.plan.titleSizes[t++]) {
      run.titleFirstPictures.push_back(pictures[k]);
    }
  }
  TitleCardRequest request;
  request.settings = job.settings;
  request.disc = job.disc;
  request.converter = job.converter;
  request.tempBmpPath = job.tempFolder + StillPipeline::tempBmpName(0);
  request.cardFolder = job.tempFolder;
  request.names = job.titleNames;
  request.messages = &run.messages;
  std::string failed;
  std::vector<int32_t> transitions = transitionsWithCards(job.settings, job.plan, job.pictureTransitions);
  const TitleCardResult r =
      makeTitleCards(request, run.listPath, job.plan, job.pictureUnits, job.pictureCaptions, run.cardFiles, failed);
  if (r == kCardsDone) job.pictureTransitions = std::move(transitions);
  switch (r) {
    case kCardsDone: break;
    case kCardsNoFont: return stepFailed(menuResultMessage(kMenuNoFont, std::string(), run.messages));
    case kCardsNoMemory: return stepFailed(productionResultMessage(kProduceBufferGuard, job, run.messages));
    case kCardsWriteFailed: return stepFailed(translateWith(run.messages, "タイトルカードを書けません.\nファイル名：%1", failed));
  }
  job.totalUnits = static_cast<int32_t>(jobVobuCount(job));
  return nextStep();
}

// The picture behind the menus is read before the old disc goes: one that
// cannot be read stops the run, naming it.
StepResult readMenuBackground(Run& run) {
  ConversionJob& job = run.job;
  if (!job.settings.menu) return nextStep();
  if (!run.ws.menu) run.ws.menu = std::make_unique<MenuWorkspace>();  // allocated by the first run with menus
  if (!loadMenuBackground(*run.ws.menu, job.settings, job.converter, job.tempFolder + StillPipeline::tempBmpName(0))) {
    return stepFailed(translateWith(run.messages, "メニューの背景画像が読めません.\nファイル名：%1", job.settings.menuBackground));
  }
  return nextStep();
}

// The old disc's files go once every check has passed and the user agreed.
StepResult clearOutputFolder(Run& run) {
  if (run.ui.interrupted()) return cancelledByUser(run);
  if (run.job.settings.videoOnly) return nextStep();  // no disc: only the video file
  switch (prepareOutputFolder(run.settings.outputFolder, run.ui, run.messages)) {
    case kOutputReady: return nextStep();
    case kOutputInterrupted: return cancelledByUser(run);
    default: return stepFailed();  // the question's No, or a message already shown (either one says so)
  }
}

// Every title set: the pictures, the VOBs, the title IFOs.
StepResult produceTitleSets(Run& run) {
  ConversionJob& job = run.job;
  if (run.job.settings.videoOnly) return nextStep();  // no disc: only the video file
  ProgressSink& sink = beginProgress(run);
  if (run.app.debugMode) run.ws.log.open(run.app.ownFolder + kDebugLogName);
  const ProductionResult r = produceTitles(job, run.ws, run.listPath, sink);
  job.keptPictures = nullptr;
  run.keptPictures = KeptPictures{};
  // The log is written to the end of the run, but the closing flush may
  // lose its last lines: a run whose log is lost is not reported as done.
  run.logKept = !run.ws.log.isOpen() || run.ws.log.close();
  // A menu page whose thumbnails did not come with its stills, and the
  // video file, load the pictures again: the converter stays open for them.
  if (!job.settings.menu && !job.settings.makeVideo) closeConverter(run);
  if (r == kProduceAudioFailed && job.soundFailure.result != kMusicOk) {
    return stepFailed(musicResultMessage(job.soundFailure.result, job.soundFailure.path, run.messages));
  }
  if (r != kProduceDone) {
    const std::string text = productionResultMessage(r, job, run.messages);
    return r == kProduceCancelled ? cancelledWithPartialDisc(run, text) : stepFailed(text);
  }
  if (platform::fileSize(job.vobPath) == 0) platform::removeFile(job.vobPath);
  const ProductionResult f = finishTitle(job, run.ws, job.titleIndex, sink);
  if (f != kProduceDone) return stepFailed(productionResultMessage(f, job, run.messages));
  return nextStep();
}

StepResult menuStepResult(const Run& run, MenuResult m) {
  if (m == kMenuDone) return nextStep();
  if (m == kMenuMusicFailed && run.menu.musicFailure.result != kMusicOk) {
    return stepFailed(musicResultMessage(run.menu.musicFailure.result, run.menu.musicFailure.path, run.messages));
  }
  const std::string text = menuResultMessage(m, run.menu.failedPath, run.messages);
  return m == kMenuCancelled ? cancelledWithPartialDisc(run, text) : stepFailed(text);
}

StepResult makeChapterMenus(Run& run) {
  const ConversionJob& job = run.job;
  if (!job.settings.menu) return nextStep();
  MenuJob& menu = run.menu;
  menu.settings = run.settings;
  menu.disc = job.disc;
  menu.settings.menuLanguage = job.settings.menuLanguage;
  menu.plan = job.plan;
  menu.pictures = job.pictures;
  menu.titleNames = job.titleNames;
  menu.converter = job.converter;
  menu.tempBmpPath = job.tempFolder + StillPipeline::tempBmpName(0);
  menu.japanese = run.app.language == platform::Language::Japanese;
  menu.musicFiles = run.menuMusic.files;
  menu.musicFrames = run.menuMusic.frames;
  if (!run.ws.menu) run.ws.menu = std::make_unique<MenuWorkspace>();  // allocated by the first run with menus
  run.progress->setCaption(kMenuProgressCaption);
  return menuStepResult(run, buildChapterMenus(menu, *run.ws.menu, *run.progress));
}

StepResult writeVideoManager(Run& run) {
  ConversionJob& job = run.job;
  if (run.job.settings.videoOnly) return nextStep();  // no disc: only the video file
  const VmgResult v = writeVideoManagerIfo(run.ws.layout, job.plan.titleCount, job.settings.outputFolder,
                                           run.ws.ifoBuffer.get(), kVtsIfoBufferSize, job.ifoPath, job.vmgPath,
                                           job.disc.regionMask);
  if (v != kVmgDone) return stepFailed(vmgResultMessage(v, job, run.messages));
  return nextStep();
}

StepResult makeTitleMenu(Run& run) {
  if (!run.job.settings.menu) return nextStep();
  const MenuResult m = buildTitleMenu(run.menu, *run.ws.menu, *run.progress);
  run.ws.mux.jobSector += static_cast<int32_t>(run.menu.menuSectors);
  return menuStepResult(run, m);
}

StepResult checkDebugLog(Run& run) {
  if (!run.job.settings.makeVideo) closeConverter(run);
  if (run.logKept) return nextStep();
  return stepFailed(jobMessage(JobMessage::kDebugLogWriteFailed, run.app.ownFolder + kDebugLogName, run.messages));
}

// The disc as it is now: its image, written from the finished folder when
// asked for, else measured from the folder.
StepResult writeDiscImageFile(Run& run) {
  if (run.job.settings.videoOnly) return nextStep();  // no disc: only the video file
  if (run.image.imagePath.empty()) {
    run.discBytes = discBytesOfFolder(run.job.settings.outputFolder);
    if (run.app.profile) run.app.profile->writtenDiscBytes = run.discBytes;
    return nextStep();
  }
  std::string failure;
  const ImageOutcome o = writeImage(run.image, *run.progress, failure, run.discBytes, run.messages);
  if (o == ImageOutcome::Cancelled) return stepCancelled(failure);
  if (!failure.empty()) return stepFailed(failure);
  // The folder emptied for the image still held this run's lock file:
  // nothing more is written into it, so the lock goes and the folder with it
  // when nothing else is left.
  if (o == ImageOutcome::Written && run.image.removeFolder) {
    run.outputLock.unlock();
    platform::removeEmptyFolder(run.job.settings.outputFolder);
  }
  return nextStep();
}

// The disc burnt from the image. The image and the folder stay whatever
// happens to the burn (the message names the image); the burn's own image
// goes once the disc is verified.
StepResult burnDisc(Run& run) {
  if (!run.job.settings.burn) return nextStep();
  const BurnOutcome b = burnRunImage(burnSettingsOf(run.job.settings), run.burn, run.image.imagePath, *run.progress,
                                     askWith(run), run.burnLine, run.app.burnHooks, run.messages);
  if (b == BurnOutcome::Burned) {
    if (run.temporaryImage) platform::removeFile(run.image.imagePath);
    return nextStep();
  }
  std::string text = run.burnLine;
  appendLine(text, translateWith(run.messages, "ISOｲﾒｰｼﾞ：%1", run.image.imagePath));
  return b == BurnOutcome::Cancelled ? stepCancelled(text) : stepFailed(text);
}

// The video file, started before the disc is made: its encoder thread takes
// the frames the disc's workers make from the photos they decode (with no
// disc, it makes them itself). The same list, the same times, the same
// music.
StepResult startVideoFile(Run& run) {
  if (run.videoPath.empty()) return nextStep();
  ConversionJob& job = run.job;
  VideoRequest request;
  request.path = run.videoPath;
  request.settings = job.settings;
  request.disc = job.disc;
  request.plan = job.plan;
  request.music = &run.music;
  request.converter = job.converter;
  // Its own temporary BMP, beside the workers' ones.
  request.tempBmpPath = job.tempFolder + StillPipeline::tempBmpName(kMaxWorkers);
  request.pictures = readPictureListFile(run.listPath);
  for (std::size_t k = 0; k < request.pictures.size(); ++k) {
    request.units.push_back(pictureUnitsOf(job, static_cast<int32_t>(k)));
  }
  request.captions = job.pictureCaptions;
  request.transitions = job.pictureTransitions;
  request.titleNames = job.titleNames;
  // Captions the disc shows as subtitles go on the video's subtitle track;
  // the ones it burns in are in the frames the workers hand over.
  request.subtitles = job.settings.captions == CaptionMode::Subtitles;
  std::string failure;
  try {
    run.video = std::make_unique<ShowVideo>(std::move(request), run.messages);
  } catch (const std::bad_alloc&) {
    failure = tr(run.messages, "メモリが足りないため動画ﾌｧｲﾙを作れません.");
  }
  if (run.video && !run.video->start(failure)) run.video.reset();
  if (!run.video) {
    if (job.settings.videoOnly) return stepFailed(failure);
    run.videoFailed = true;
    run.videoLine = failure;
    return nextStep();
  }
  if (job.settings.videoOnly) {
    run.video->workersEnded();
  } else {
    job.videoFrames = run.video.get();
  }
  return nextStep();
}

// The video file once the disc is done (or has failed): its rest, with the
// progress shown. Its failure is reported beside the disc, which stands.
StepResult writeVideoFile(Run& run) {
  if (!run.video) return nextStep();
  const ConversionJob& job = run.job;
  run.job.videoFrames = nullptr;
  run.video->workersEnded();  // the disc is done: whatever is left, the video makes itself
  ProgressSink& sink = run.progress ? *run.progress : beginProgress(run);
  sink.setCaption(kVideoProgressCaption);
  std::string failure;
  const VideoOutcome outcome = run.video->finish(sink, failure);
  run.video.reset();
  switch (outcome) {
    case VideoOutcome::Written: run.videoLine = translateWith(run.messages, "動画ﾌｧｲﾙ：%1", run.videoPath); break;
    case VideoOutcome::Cancelled:
      if (job.settings.videoOnly) return stepCancelled(failure);
      run.videoFailed = true;
      run.videoLine = failure;
      break;
    case VideoOutcome::Failed:
      if (job.settings.videoOnly) return stepFailed(failure);
      run.videoFailed = true;
      run.videoLine = failure;
      break;
  }
  return nextStep();
}

// A run that ended before the video file was done: a failed disc costs the
// video nothing (it is finished and its line added to the failure's
// message); a stop stops it too.
StepResult finishVideoAfter(Run& run, StepResult result) {
  if (!run.video) return result;
  if (result.outcome != StepOutcome::Failed) {
    run.video.reset();  // stopped: the unfinished file is removed
    return result;
  }
  writeVideoFile(run);
  if (!run.videoLine.empty()) {
    if (result.message.empty()) {
      result.message = run.videoLine;
    } else {
      appendLine(result.message, run.videoLine);
    }
  }
  return result;
}

StepResult reportDisc(Run& run) {
  const platform::MessageCatalog& m = run.messages;
  if (run.job.settings.videoOnly) {
    std::string message = tr(m, "動画ﾌｧｲﾙを作成しました.");
    appendLine(message, run.videoLine);
    if (run.fittedUnits > 0) appendLine(message, fittedDisplayTimeLine(run.fittedUnits, m));
    if (!run.skipped.empty()) appendLine(message, skippedPicturesText(run.skipped, m));
    return {StepOutcome::Succeeded, message + run.unreadableLine + run.unusedLine};
  }
  // A disc that no DVD holds is no success, whatever the estimate said.
  if (run.discBytes > run.app.discLimits.dualLayerBytes) return stepFailed(discFitText(run.discBytes, run.app.discLimits, m));
  const int64_t size = sizeInMilliGigabytes(run.ws.mux.jobSector);
  char gigabytes[32];
  std::snprintf(gigabytes, sizeof gigabytes, "%d.%03d", static_cast<int>(size / 1000), static_cast<int>(size % 1000));
  std::string message =
      platform::fillArguments(tr(m, "正常終了しました.\n〔ﾀｲﾄﾙ数=%1，静止画ﾌｧｲﾙ数=%2，ｻｲｽﾞ=%3 GB〕"),
                              {std::to_string(run.job.plan.titleCount), std::to_string(run.job.pictureCount), gigabytes});
  if (run.fittedUnits > 0) appendLine(message, fittedDisplayTimeLine(run.fittedUnits, m));
  if (!run.fittedTitleUnits.empty()) appendLine(message, fittedTitleTimesLine(run.fittedTitleUnits, m));
  if (run.discBytes >= 0) appendLine(message, discFitText(run.discBytes, run.app.discLimits, m));
  const std::string& out = run.job.settings.outputFolder;
  if (platform::folderExists(out)) appendLine(message, translateWith(m, "出力先フォルダ：%1", withoutTrailingSeparator(out)));
  if (!run.image.imagePath.empty() && !run.temporaryImage) {
    appendLine(message, translateWith(m, "ISOｲﾒｰｼﾞ：%1", run.image.imagePath));
  }
  if (!run.burnLine.empty()) appendLine(message, run.burnLine);
  if (!run.videoLine.empty()) appendLine(message, run.videoLine);
  if (!run.skipped.empty()) appendLine(message, skippedPicturesText(run.skipped, m));
  // The disc is made; a video file that failed still fails the run.
  return {run.videoFailed ? StepOutcome::Failed : StepOutcome::Succeeded,
          message + run.unreadableLine + run.unusedLine};
}

// The run, step by step. The steps up to clearOutputFolder touch nothing in
// the output folder; from produceTitleSets on the progress window is open.
constexpr RunStep kRunSteps[] = {
    readFolders,
    lockOutputFolder,
    lockImagePath,
    listPictures,
    planBackgroundMusic,
    planMenuMusic,
    checkImageIsNoInput,
    loadConverter,  // the size check codes a sample of the pictures
    checkDiscSize,
    planDiscImage,
    planBurn,
    planVideo,
    leaveOutUnreadablePictures,
    readMenuBackground,
    nameTitles,
    planCaptions,
    makeCards,  // after the captions: a card has none
    clearOutputFolder,  // the first step that changes the output folder
    startVideoFile,     // the video's encoder, fed by the disc's workers
    produceTitleSets,   // opens the progress window
    makeChapterMenus,
    writeVideoManager,
    makeTitleMenu,
    checkDebugLog,
    writeDiscImageFile,
    burnDisc,
    writeVideoFile,  // the video's rest after the disc: its failure costs the disc nothing
    reportDisc,
};

}  // namespace

Run::Run(AppState& a, Workspace& w, ConversionUi& u)
    : app(a), ws(w), ui(u), messages(a.messages), settings(a.settings) {}

const char* stepCaption(StepOutcome outcome) {
  return outcome == StepOutcome::Failed ? kCaptionError : kCaptionInfo;
}

MessageIcon stepIcon(StepOutcome outcome) {
  return outcome == StepOutcome::Succeeded ? MessageIcon::Information : MessageIcon::Exclamation;
}

ConversionOutcome runOutcome(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Succeeded: return ConversionOutcome::Succeeded;
    case StepOutcome::Cancelled: return ConversionOutcome::Cancelled;
    case StepOutcome::Failed: return ConversionOutcome::Failed;
    case StepOutcome::Next: break;
  }
  return ConversionOutcome::NotStarted;
}

ProgressSink& beginProgress(Run& run) {
  ProgressSink& sink = run.ui.openProgress(kProgressCaption);
  run.progress = &sink;
  run.ui.setWaitCursor(true);
  run.app.conversionActive = true;
  run.app.cancelRequested = false;
  return sink;
}

void endProgress(Run& run) {
  if (!run.progress) return;
  run.app.conversionActive = false;
  run.ui.closeProgress();
  run.progress = nullptr;
  run.app.cancelRequested = true;  // destroying the progress window counts as closing it
  run.ui.setWaitCursor(false);
}

ConversionOutcome createDvdImage(AppState& app, Workspace& ws, ConversionUi& ui) {
  if (app.conversionActive) return ConversionOutcome::NotStarted;
  Run run(app, ws, ui);
  StepResult result;
  for (const RunStep step : kRunSteps) {
    result = step(run);
    if (result.outcome != StepOutcome::Next) break;
  }
  result = finishVideoAfter(run, result);
  endProgress(run);
  closeConverter(run);
  for (const std::string& card : run.cardFiles) platform::removeFile(card);
  if (!result.message.empty()) {
    const char* caption = isDeclined(run, result) ? kCaptionInfo : stepCaption(result.outcome);
    ui.showMessage(result.message, tr(run.messages, caption), stepIcon(result.outcome));
  }
  return runOutcome(result.outcome);
}

}  // namespace smx
