#include "job/run.h"

#include <cstdio>

#include "dvd/language_code.h"
#include "job/image_place.h"
#include "job/run_messages.h"
#include "job/settings_table.h"
#include "job/still_pipeline.h"

namespace smx {

namespace {

const char* tr(const platform::MessageCatalog& messages, const char* text) { return platform::translate(messages, text); }
std::string format(const platform::MessageCatalog& messages, const char* text, const std::string& arg) {
  return messageWith(messages, text, arg);
}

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

// A run stopped after the title sets began: the output folder holds part
// of a disc, which no player can use; the message says so and where.
StepResult cancelledWithPartialDisc(const Run& run, std::string text) {
  const std::string& out = run.job.settings.outputFolder;
  if (platform::folderExists(out)) {
    appendLine(text, format(run.messages, "出力先フォルダには作りかけの（使えない）ディスクが残っています：%1",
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
      format(m, "入力元フォルダと出力先フォルダが同じです.\nフォルダ名：%1", withoutTrailingSeparator(input));
  if (compareFolded(input.c_str(), output.c_str()) == 0) return stepFailed(sameFolders);
  if (output.size() > 1) {
    const std::string folder = withoutTrailingSeparator(output);
    if (!platform::folderExists(folder)) {
      createFolderPath(folder);
      if (!platform::folderExists(folder)) return stepFailed(format(m, "出力先フォルダは存在しません.\nフォルダ名：%1", folder));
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
  if (s.fitToMusic) run.fittedUnits = fitDisplayUnits(run.music, job.plan);
  if (run.fittedUnits > 0) {
    job.settings.displayUnits = run.fittedUnits;
    // With pictures still to be left out the time is fitted again then.
    if (!s.skipBad) run.ui.noteDisplayUnits(run.fittedUnits);
  }
  // The music fills the titles' audio track, which music turns on whether or
  // not the player-safe disc is asked for. Each title starts its music
  // afresh and knows its length (its VOBUs on the TV system's clock) for the
  // fade.
  job.sound = [&run](int t) -> std::unique_ptr<PcmSource> {
    const ConversionJob& j = run.job;
    // The title's first picture is the one being begun.
    const TitleMusic& m = musicOfTitle(run.music, j.picturePath);
    const int64_t frames = titleAudioFrames(j.plan, t, j.settings.displayUnits, j.disc.tv);
    return std::make_unique<MusicPcmSource>(MusicPlay{m.files, m.frames, frames, j.settings.musicLoop, &run.musicFailure});
  };
  return nextStep();
}

// The disc's size from the plan, checked before anything is deleted or
// written: above a dual-layer disc the run stops, above a single layer it
// asks.
StepResult checkDiscSize(Run& run) {
  ConversionJob& job = run.job;
  // A transition takes the last seconds of a picture's display time and
  // leaves at least half a second of the clean picture (also when the
  // display time was fitted to the music).
  if (transitionVobus(job.settings) > 0 && job.settings.displayUnits < leastDisplayUnitsFor(job.settings.transitionUnits)) {
    return stepFailed(platform::fillArguments(
        tr(run.messages, "表示時間（%1秒）がトランジションの時間（%2秒）＋0.5秒より短いです."),
        {halfSecondsText(job.settings.displayUnits), halfSecondsText(job.settings.transitionUnits)}));
  }
  job.totalUnits = job.pictureCount * job.settings.displayUnits;
  job.unitsDone = 0;
  if (job.totalUnits > kMaxTotalUnits) return stepFailed(tr(run.messages, "DVDイメージのサイズが大き過ぎます."));
  const DiscLimits& limits = run.app.discLimits;
  const bool audio = titleSound(job) != nullptr;
  const TvSystem& tv = job.disc.tv;
  // Every VOBU at the rate control's bound first: a disc within a single
  // layer even so needs no closer look. Else a sample of the pictures is
  // coded as the run will code them, and their largest VOBU counted.
  int64_t vobuBytes = upperVobuBytes();
  int sampled = 0;
  int64_t estimate = estimateDiscBytes(job.plan, job.settings.displayUnits, audio, tv, vobuBytes, job.settings.menu);
  if (estimate > limits.singleLayerBytes) {
    std::vector<std::string> pictures;
    if (std::FILE* list = std::fopen(run.listPath.c_str(), "r")) {
      bool endLine = false;
      pictures = readPictureList(list, endLine);
      std::fclose(list);
    }
    const int workers = boundWorkersByMemory(run.app.workers > 0 ? run.app.workers : defaultWorkerCount(),
                                             platform::availableMemoryBytes());
    const int64_t measured =
        sampledVobuBytes(pictures, job.settings, job.disc, job.converter, job.tempFolder, workers, sampled);
    if (measured > 0) {
      vobuBytes = measured;
      estimate = estimateDiscBytes(job.plan, job.settings.displayUnits, audio, tv, vobuBytes, job.settings.menu);
    }
  }
  // Moving stretches may take more than a still's VOBU: each counts at
  // their own bound.
  estimate += movingVobus(job.plan, job.settings) * std::max<int64_t>(0, upperMovingVobuBytes(tv) - vobuBytes);
  run.estimatedBytes = estimate;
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
  if (const std::string text = imagePathIsInput(run.image.imagePath, run.listPath, musicFilesOf(run.music), run.messages);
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

// A free name for the image of a burn that keeps none, beside the output
// folder: "<folder>.burn.iso", "<folder>.burn2.iso", ...
std::string temporaryBurnImagePath(const std::string& outputFolder) {
  const std::string base = withoutTrailingSeparator(outputFolder);
  std::string path = base + ".burn.iso";
  for (int n = 2; platform::pathExists(path) || platform::pathExists(path + ".part"); ++n) {
    path = base + ".burn" + std::to_string(n) + ".iso";
  }
  return path;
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
    run.image.imagePath = temporaryBurnImagePath(s.outputFolder);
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
  job.converter.everyFormat = job.settings.allFormats;
  job.tempFolder = run.app.ownFolder;
  job.workers = run.app.workers;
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
  if (s.musicPaths.empty()) return;
  retitleMusic(run.music, titlePerFolder(s), job.plan, run.listPath);
  if (!s.fitToMusic) return;
  run.fittedUnits = fitDisplayUnits(run.music, job.plan);
  if (run.fittedUnits <= 0) return;
  job.settings.displayUnits = run.fittedUnits;
  run.ui.noteDisplayUnits(run.fittedUnits);
}

// Pictures that cannot be read are left out before the first title is
// planned, so that titles and chapters hold only pictures that load; and
// before the old files are deleted, so that a folder of nothing but bad
// pictures keeps the disc that was there.
StepResult leaveOutUnreadablePictures(Run& run) {
  ConversionJob& job = run.job;
  if (!job.settings.skipBad) return nextStep();
  ProgressSink& sink = beginProgress(run);
  // The check decodes as the run's workers do: under the same memory bound.
  const int workers = boundWorkersByMemory(run.app.workers > 0 ? run.app.workers : defaultWorkerCount(),
                                           platform::availableMemoryBytes());
  auto keepGoing = [&sink]() {
    sink.pumpMessages();
    return !sink.isCancelled();
  };
  const int32_t kept = leaveOutBadPictures(run.listPath, run.settings, job.disc, job.converter, job.tempFolder,
                                           workers, keepGoing, job.plan, run.skipped);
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
  refitMusicToPictures(run);
  job.totalUnits = kept * job.settings.displayUnits;
  return nextStep();
}

// The old disc's files go once every check has passed and the user agreed.
StepResult clearOutputFolder(Run& run) {
  if (run.ui.interrupted()) return cancelledByUser(run);
  switch (prepareOutputFolder(run.settings.outputFolder, run.ui, run.messages)) {
    case kOutputReady: return nextStep();
    case kOutputInterrupted: return cancelledByUser(run);
    default: return stepFailed();  // the question's No, or a message already shown (either one says so)
  }
}

// Every title set: the pictures, the VOBs, the title IFOs.
StepResult produceTitleSets(Run& run) {
  ConversionJob& job = run.job;
  ProgressSink& sink = beginProgress(run);
  if (run.app.debugMode) run.ws.log.open(run.app.ownFolder + kDebugLogName);
  const ProductionResult r = produceTitles(job, run.ws, run.listPath, sink);
  // The log is written to the end of the run, but the closing flush may
  // lose its last lines: a run whose log is lost is not reported as done.
  run.logKept = !run.ws.log.isOpen() || run.ws.log.close();
  // The menus load the pictures again for their thumbnails.
  if (!job.settings.menu) closeConverter(run);
  if (r == kProduceAudioFailed && run.musicFailure.result != kMusicOk) {
    return stepFailed(musicResultMessage(run.musicFailure.result, run.musicFailure.path, run.messages));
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
  menu.converter = job.converter;
  menu.tempBmpPath = job.tempFolder + StillPipeline::tempBmpName(0);
  menu.japanese = run.app.language == platform::Language::Japanese;
  if (!run.ws.menu) run.ws.menu = std::make_unique<MenuWorkspace>();  // allocated by the first run with menus
  run.progress->setCaption(kMenuProgressCaption);
  return menuStepResult(run, buildChapterMenus(menu, *run.ws.menu, *run.progress));
}

StepResult writeVideoManager(Run& run) {
  ConversionJob& job = run.job;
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
  closeConverter(run);
  if (run.logKept) return nextStep();
  return stepFailed(jobMessage(JobMessage::kDebugLogWriteFailed, run.app.ownFolder + kDebugLogName, run.messages));
}

// The disc as it is now: its image, written from the finished folder when
// asked for, else measured from the folder.
StepResult writeDiscImageFile(Run& run) {
  if (run.image.imagePath.empty()) {
    run.discBytes = discBytesOfFolder(run.job.settings.outputFolder);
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
  appendLine(text, format(run.messages, "ISOｲﾒｰｼﾞ：%1", run.image.imagePath));
  return b == BurnOutcome::Cancelled ? stepCancelled(text) : stepFailed(text);
}

StepResult reportDisc(Run& run) {
  const platform::MessageCatalog& m = run.messages;
  // A disc that no DVD holds is no success, whatever the estimate said.
  if (run.discBytes > run.app.discLimits.dualLayerBytes) return stepFailed(discFitText(run.discBytes, run.app.discLimits, m));
  const int64_t size = sizeInMilliGigabytes(run.ws.mux.jobSector);
  char gigabytes[32];
  std::snprintf(gigabytes, sizeof gigabytes, "%d.%03d", static_cast<int>(size / 1000), static_cast<int>(size % 1000));
  std::string message =
      platform::fillArguments(tr(m, "正常終了しました.\n〔ﾀｲﾄﾙ数=%1，静止画ﾌｧｲﾙ数=%2，ｻｲｽﾞ=%3 GB〕"),
                              {std::to_string(run.job.plan.titleCount), std::to_string(run.job.pictureCount), gigabytes});
  if (run.fittedUnits > 0) appendLine(message, fittedDisplayTimeLine(run.fittedUnits, m));
  if (run.discBytes >= 0) appendLine(message, discFitText(run.discBytes, run.app.discLimits, m));
  const std::string& out = run.job.settings.outputFolder;
  if (platform::folderExists(out)) appendLine(message, format(m, "出力先フォルダ：%1", withoutTrailingSeparator(out)));
  if (!run.image.imagePath.empty() && !run.temporaryImage) {
    appendLine(message, format(m, "ISOｲﾒｰｼﾞ：%1", run.image.imagePath));
  }
  if (!run.burnLine.empty()) appendLine(message, run.burnLine);
  if (!run.skipped.empty()) appendLine(message, skippedPicturesText(run.skipped, m));
  return {StepOutcome::Succeeded, message + run.unreadableLine + run.unusedLine};
}

// The run, step by step. The steps up to clearOutputFolder touch nothing in
// the output folder; from produceTitleSets on the progress window is open.
constexpr RunStep kRunSteps[] = {
    readFolders,
    lockOutputFolder,
    lockImagePath,
    listPictures,
    planBackgroundMusic,
    checkImageIsNoInput,
    loadConverter,  // the size check codes a sample of the pictures
    checkDiscSize,
    planDiscImage,
    planBurn,
    leaveOutUnreadablePictures,
    clearOutputFolder,  // the first step that changes the output folder
    produceTitleSets,   // opens the progress window
    makeChapterMenus,
    writeVideoManager,
    makeTitleMenu,
    checkDebugLog,
    writeDiscImageFile,
    burnDisc,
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
  endProgress(run);
  closeConverter(run);
  if (!result.message.empty()) {
    const char* caption = isDeclined(run, result) ? kCaptionInfo : stepCaption(result.outcome);
    ui.showMessage(result.message, tr(run.messages, caption), stepIcon(result.outcome));
  }
  return runOutcome(result.outcome);
}

}  // namespace smx
