#include "job/conversion.h"

#include <cmath>
#include <cstdio>

#include "audio/music_source.h"
#include "image/image.h"
#include "job/music_plan.h"
#include "job/menu_build.h"
#include "job/picture_check.h"
#include "job/still_pipeline.h"
#include "platform/platform.h"

namespace smx {

namespace {

// A run message in the program's language; %1 is the argument.
std::string format(const platform::MessageCatalog& messages, const char* text, const std::string& arg) {
  return platform::fillArguments(platform::translate(messages, text), {arg});
}

const char* tr(const platform::MessageCatalog& messages, const char* text) { return platform::translate(messages, text); }

bool isOldDvdFile(const char* name) {
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p) {
    if (*p == '.') dot = p;
  }
  if (!dot) return false;
  return compareFolded(dot, ".VOB") == 0 || compareFolded(dot, ".IFO") == 0 || compareFolded(dot, ".BUP") == 0;
}

std::string withoutTrailingSeparator(const std::string& path) {
  std::string p = path;
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// A folder text with a line break or another control character cannot be
// written into a list line: it would split and be read as two paths.
bool hasControlCharacter(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
  }
  return false;
}

// Each left-out picture with the reason its load gave.
std::string skippedList(const std::vector<SkippedPicture>& skipped, const platform::MessageCatalog& messages) {
  std::string text =
      platform::fillArguments(tr(messages, "読めない画像ファイル%1個を飛ばしました："), {std::to_string(skipped.size())});
  for (const SkippedPicture& p : skipped) {
    ConversionJob job;
    job.picturePath = p.path;
    const std::string reason =
        productionResultMessage(loadFailure(static_cast<LoadResult>(p.loadResult)), job, messages);
    text += '\n';
    text += platform::fillArguments(tr(messages, "%1（%2）"), {p.path, reason.substr(0, reason.find('\n'))});
  }
  return text;
}

}  // namespace

std::string ConversionUi::unusedPicturesLine(int32_t count, const std::string& example) {
  return platform::fillArguments(kUnusedPicturesText, {std::to_string(count), example});
}

std::string jobMessage(JobMessage which, const std::string& path, const platform::MessageCatalog& messages) {
  switch (which) {
    case JobMessage::kInputControlCharacter: return tr(messages, "入力元フォルダ名に制御文字（改行など）が含まれています.");
    case JobMessage::kOutputControlCharacter: return tr(messages, "出力先フォルダ名に制御文字（改行など）が含まれています.");
    case JobMessage::kOutputFolderBusy: return format(messages, "出力先フォルダは他のDVDイメージ作成処理が使用中です.\nフォルダ名：%1", path);
    case JobMessage::kOutputLockFailed: return format(messages, "出力先フォルダにロックファイルが作成できません.\nファイル名：%1", path);
    case JobMessage::kDebugLogWriteFailed: return format(messages, "デバッグログの書き込みでエラーが発生しました.\nファイル名：%1", path);
  }
  return tr(messages, "不明のエラーが発生しました.");
}

std::string listResultMessage(int32_t result, const std::string& tooLongPath, const platform::MessageCatalog& messages) {
  switch (result) {
    case kListNoPictures: return tr(messages, "JPEG/BMPファイルがありません.");
    case kListTooManySubFolders: return tr(messages, "サブフォルダの数が多過ぎます.");
    case kListFolderListFailed: return format(messages, "リストファイル（%1）が作成できません.", kFolderListName);
    case kListPictureListFailed: return format(messages, "リストファイル（%1）が作成できません.", kPictureListName);
    case kListTooManyPictures: return tr(messages, "ファイルの数が規定値（99×99＝9801個）を超えています.");
    case kListTooManyTitles: return tr(messages, "タイトル数が規定値（99個）を超えました.");
    case kListPathTooLong: return format(messages, "入力ファイルのパスが長過ぎます.\nファイル名：%1", tooLongPath);
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

std::string menuResultMessage(MenuResult result, const std::string& path, const platform::MessageCatalog& messages) {
  switch (result) {
    case kMenuNoFont: return tr(messages, "メニューの文字に使うフォントが見つかりません（fontconfig）.");
    case kMenuPictureFailed: return format(messages, "メニューの縮小画像が作成できません.\nファイル名：%1", path);
    case kMenuVobFailed: return format(messages, "メニューのVOBファイルが作成できません.\nファイル名：%1", path);
    case kMenuIfoFailed: return format(messages, "メニューのIFOファイルが作成できません.\nファイル名：%1", path);
    case kMenuAudioFailed: return tr(messages, "メニューの音声（無音）が作成できません.");
    case kMenuCancelled: return tr(messages, "処理を中止しました.");
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

std::string productionResultMessage(ProductionResult result, const ConversionJob& job,
                                    const platform::MessageCatalog& messages) {
  const std::string& pic = job.picturePath;
  switch (result) {
    case kProduceListCannotOpen: return format(messages, "リストファイル（%1）が開けません.", kPictureListName);
    case kProduceListEmpty: return format(messages, "リストファイル（%1）が空です.", kPictureListName);
    case kProduceLoadMissing: return format(messages, "入力ファイルが見つかりません.\nファイル名：%1", pic);
    case kProduceLoadJpegFailed: return format(messages, "JPEG→BMPの変換に失敗しました.\nファイル名：%1", pic);
    case kProduceLoadCannotOpen: return format(messages, "入力ファイルが開けません.\nファイル名：%1", pic);
    case kProduceLoadShortFileHeader:
    case kProduceLoadShortInfoHeader: return format(messages, "入力ファイルの読み込みでエラーが発生しました（BMPヘッダ異常）.\nファイル名：%1", pic);
    case kProduceLoadNotBmp: return format(messages, "入力ファイルの内容が異常です（BMP形式ではありません）.\nファイル名：%1", pic);
    case kProduceLoadCompressed: return format(messages, "入力ファイルの内容が異常です（RGB形式ではありません）.\nファイル名：%1", pic);
    case kProduceLoadTooLarge:
      return format(messages,
                    job.settings.aspectCode == 3 ? "入力ファイルは、3650×2050ドットより大きな画像です.\nファイル名：%1"
                                                 : "入力ファイルは、3200×2400ドットより大きな画像です.\nファイル名：%1",
                    pic);
    case kProduceLoadShortPalette: return format(messages, "入力ファイルの読み込みでエラーが発生しました（パレット情報異常）.\nファイル名：%1", pic);
    case kProduceLoadBadDepth: return format(messages, "入力ファイルの内容が異常です（モノクロ，16色，256色，16M色以外）.\nファイル名：%1", pic);
    case kProduceLoadShortPixels: return format(messages, "入力ファイルの読み込みでエラーが発生しました（サイズ不足）.\nファイル名：%1", pic);
    case kProduceLoadTempWriteFailed:
      return format(messages, "一時ファイルの書き込みでエラーが発生しました（作業フォルダの空き容量不足など）.\nフォルダ名：%1",
                    withoutTrailingSeparator(job.tempFolder));
    case kProduceLoadNotAPicture: return format(messages, "入力ファイルの内容が異常です（画像として読めません）.\nファイル名：%1", pic);
    case kProduceLoadNoMemory: return format(messages, "入力ファイルの読み込みでメモリが不足しました.\nファイル名：%1", pic);
    case kProduceVobCannotCreate: return format(messages, "VOBファイルが作成できません.\nファイル名：%1", job.vobPath);
    case kProducePackMisaligned: return format(messages, "VOBファイルの作成で整合性エラーが発生しました（≠2KBの整数倍）.\nファイル名：%1", job.vobPath);
    case kProduceVobWriteFailed: return format(messages, "VOBファイルの書き込みでエラーが発生しました.\nファイル名：%1", job.vobPath);
    case kProduceIfoFailed: return format(messages, "IFOファイルが作成できません.\nファイル名：%1", job.ifoPath);
    case kProducePointersFailed:
      return format(messages, "VOBファイルの作成に失敗しました（VOBUポインタ設定時）.\nファイル名：%1", job.pointerFailedPath);
    case kProduceImageTooLarge: return tr(messages, "DVDイメージのサイズが大き過ぎます（9GB超）.");
    case kProduceTooManyVobFiles: return tr(messages, "1VTS内のVOBファイルの個数が９個を越えました.");
    case kProduceAudioFailed: return tr(messages, "音声トラックの作成に失敗しました.");
    case kProduceVideoFailed: return tr(messages, "トランジションの動画の作成に失敗しました.");
    case kProduceCancelled: return tr(messages, "処理を中止しました.");
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

std::string musicResultMessage(int32_t result, const std::string& path, const platform::MessageCatalog& messages) {
  switch (result) {
    case kMusicNotFound: return format(messages, "音楽ファイル（フォルダ）が見つかりません.\nファイル名：%1", path);
    case kMusicFolderEmpty: return format(messages, "音楽フォルダに音楽ファイルがありません.\nフォルダ名：%1", path);
    case kMusicCannotOpen: return format(messages, "音楽ファイルが開けません（形式が不明です）.\nファイル名：%1", path);
    case kMusicNoAudio: return format(messages, "音楽ファイルに音声がありません.\nファイル名：%1", path);
    case kMusicCannotDecode: return format(messages, "音楽ファイルの内容が異常です（デコードできません）.\nファイル名：%1", path);
    case kMusicNoSound: return format(messages, "音楽ファイルの長さが０です.\nファイル名：%1", path);
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

std::string fittedDisplayTimeLine(int32_t displayUnits, const platform::MessageCatalog& messages) {
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%d.%d", displayUnits / 2, displayUnits % 2 * 5);
  return platform::fillArguments(tr(messages, "〔表示時間=%1秒（音楽に合わせました）〕"), {seconds});
}

int64_t sizeInMilliGigabytes(int64_t sectors) {
  return static_cast<int64_t>(std::floor(static_cast<double>(sectors) * 2048.0 * 1000.0 / 1073741824.0 + 0.5));
}

int createFolderPath(const std::string& p) {
  if (p.size() < 2 || p[0] != '/') return 1;
  for (std::size_t i = 1; i <= p.size(); ++i) {
    if (i < p.size() && p[i] != '/') continue;
    const std::string prefix = p.substr(0, i);
    if (!platform::folderExists(prefix)) {
      platform::makeFolder(prefix);
      if (!platform::folderExists(prefix)) return 1;
    }
  }
  return 0;
}

int prepareOutputFolder(const std::string& outputFolder, ConversionUi& ui, const platform::MessageCatalog& messages) {
  bool any = false;
  platform::forEachEntry(outputFolder, [&](const platform::FolderEntry& e) {
    any = isOldDvdFile(e.name);
    return !any;
  });
  if (!any) return 0;
  if (ui.interrupted()) return 2;
  const bool yes = ui.askYesNo(tr(messages, "出力先フォルダに『*.VOB,*.IFO,*.BUP』が既に存在します.\nこれらをすべて削除してよいですか？"),
                               tr(messages, kCaptionConfirm));
  // An interrupt while the question waited wins over any answer.
  if (ui.interrupted()) return 2;
  if (!yes) return 1;
  int result = 0;
  platform::forEachEntry(outputFolder, [&](const platform::FolderEntry& e) {
    if (!isOldDvdFile(e.name)) return true;
    if (ui.interrupted()) {
      result = 2;
      return false;
    }
    const std::string path = outputFolder + e.name;
    if (e.isFolder) {
      ui.showMessage(format(messages, "%1 はフォルダです。削除できません.", path), tr(messages, kCaptionError), MessageIcon::Exclamation);
      result = 1;
      return false;
    }
    if (!platform::removeFile(path)) {
      ui.showMessage(format(messages, "%1 を削除できません.", path), tr(messages, kCaptionError), MessageIcon::Exclamation);
      result = 1;
      return false;
    }
    return true;
  });
  return result;
}

ConversionOutcome createDvdImage(AppState& app, Workspace& ws, ConversionUi& ui) {
  if (app.conversionActive) return ConversionOutcome::NotStarted;
  JobSettings& s = app.settings;
  const platform::MessageCatalog& messages = app.messages;
  auto error = [&ui, &messages](const std::string& text) {
    ui.showMessage(text, tr(messages, kCaptionError), MessageIcon::Exclamation);
    return ConversionOutcome::Failed;
  };
  auto cancelled = [&ui, &messages]() {
    ui.showMessage(productionResultMessage(kProduceCancelled, ConversionJob{}, messages), tr(messages, kCaptionInfo),
                   MessageIcon::Exclamation);
    return ConversionOutcome::Cancelled;
  };

  ui.readFolderTexts(s.inputFolderText, s.outputFolderText);
  if (hasControlCharacter(s.inputFolderText)) return error(jobMessage(JobMessage::kInputControlCharacter, std::string(), messages));
  if (hasControlCharacter(s.outputFolderText)) return error(jobMessage(JobMessage::kOutputControlCharacter, std::string(), messages));
  // A full path begins with '/'. An empty text would normalise to the root
  // folder; it is no full path a user typed, so it is refused too. Repeated
  // separators, "." and ".." are taken out first: a list line that began
  // with "//" would read as a comment.
  const std::string input = normalizeFolderPath(platform::lexicallyCanonical(s.inputFolderText));
  if (s.inputFolderText.empty() || input[0] != '/') return error(tr(messages, "入力元フォルダはフルパス（例：/home/user/INPUT）で指定してください."));
  const std::string output = normalizeFolderPath(platform::lexicallyCanonical(s.outputFolderText));
  if (s.outputFolderText.empty() || output[0] != '/') return error(tr(messages, "出力先フォルダはフルパス（例：/home/user/VIDEO_TS）で指定してください."));
  const char* sameFolders = tr(messages, "入力元フォルダと出力先フォルダが同じです.");
  if (compareFolded(input.c_str(), output.c_str()) == 0) return error(sameFolders);
  if (output.size() > 1) {
    const std::string folder = withoutTrailingSeparator(output);
    if (!platform::folderExists(folder)) {
      createFolderPath(folder);
      if (!platform::folderExists(folder)) return error(tr(messages, "出力先フォルダは存在しません."));
    }
  }
  // Two texts may name one folder (a symbolic link, a bind mount).
  if (platform::sameFolder(input, output)) return error(sameFolders);
  s.inputFolder = input;
  s.outputFolder = output;
  ui.readControls(s);

  // The output folder is this run's until it ends: a second run is refused
  // here, before it asks or deletes anything.
  platform::PathLock outputLock;
  const std::string lockPath = s.outputFolder + kOutputLockName;
  switch (outputLock.lockFile(lockPath)) {
    case platform::PathLock::kTaken: break;
    case platform::PathLock::kBusy: return error(jobMessage(JobMessage::kOutputFolderBusy, withoutTrailingSeparator(output), messages));
    case platform::PathLock::kCannotOpen: return error(jobMessage(JobMessage::kOutputLockFailed, lockPath, messages));
  }

  // Every check that cannot touch the output comes before the old files
  // are deleted: the lists and their limits, the size, the library.
  ConversionJob job;
  job.settings = s;
  const std::string listPath = app.ownFolder + kPictureListName;
  UnusedPictures unused;
  const int32_t listed =
      buildInputLists(s, s.inputFolder, listPath, app.ownFolder + kFolderListName, job.plan, ws.scan, &unused);
  const std::string unusedLine = unused.count > 0 ? "\n" + ui.unusedPicturesLine(unused.count, unused.example) : "";
  if (listed <= 0) return error(listResultMessage(listed, ws.scan.tooLongPath, messages) + (listed == 0 ? unusedLine : ""));
  job.pictureCount = listed;

  // Music is checked before anything in the output folder is touched: a
  // file that cannot be played stops the run here, naming it.
  MusicPlan music;
  MusicFailure musicFailure;
  int32_t fitted = 0;
  if (!s.musicPaths.empty()) {
    std::string failed;
    const bool perFolder = s.subFolders == 1 && s.titlePerSubFolder == 1;
    const int32_t checked = planMusic(s.musicPaths, perFolder, s.inputFolder, job.plan, listPath, music, failed);
    if (checked != kMusicOk) return error(musicResultMessage(checked, failed, messages));
    if (s.fitToMusic) fitted = fitDisplayUnits(music, job.plan);
    if (fitted > 0) {
      job.settings.displayUnits = fitted;
      ui.noteDisplayUnits(fitted);
    }
    // The music fills the titles' audio track, which music turns on whether
    // or not the player-safe disc is asked for. Each title starts its music
    // afresh and knows its length (its VOBUs on the TV system's clock) for
    // the fade.
    job.sound = [&music, &job, &musicFailure, loop = s.musicLoop != 0](int t) -> std::unique_ptr<PcmSource> {
      // The title's first picture is the one being begun.
      const TitleMusic& m = musicOfTitle(music, job.picturePath);
      const int64_t frames = titleAudioFrames(job.plan, t, job.settings.displayUnits, job.settings.tvSystem);
      return std::make_unique<MusicPcmSource>(MusicPlay{m.files, m.frames, frames, loop, &musicFailure});
    };
  }
  // A transition takes the last seconds of a picture's display time and
  // leaves at least half a second of the clean picture (also when the
  // display time was fitted to the music).
  if (job.settings.transition != 0 && job.settings.displayUnits < leastDisplayUnitsFor(job.settings.transitionUnits)) {
    return error(platform::fillArguments(
        tr(messages, "表示時間（%1秒）がトランジションの時間（%2秒）＋0.5秒より短いです."),
        {transitionSecondsText(job.settings.displayUnits), transitionSecondsText(job.settings.transitionUnits)}));
  }
  job.totalUnits = listed * job.settings.displayUnits;
  job.unitsDone = 0;
  if (job.totalUnits > 78408) return error(tr(messages, "DVDイメージのサイズが大き過ぎます."));

  // The disc's size from the plan and the image's place, both checked
  // before anything is deleted or written.
  const int64_t estimate = estimateDiscBytes(job.plan, job.settings.displayUnits, titleSound(job) != nullptr,
                                            job.settings.tvSystem);
  if (const std::string text = dualLayerExceededText(estimate, app.discLimits, messages); !text.empty()) return error(text);
  if (const std::string question = singleLayerExceededQuestion(estimate, app.discLimits, messages);
      !question.empty() && !ui.askYesNo(question, tr(messages, kCaptionConfirm))) {
    return ConversionOutcome::Failed;
  }
  // The image only when asked for: removing the folder is a way of writing
  // it, never a reason to.
  ImageRequest image;
  if (s.makeIso) {
    image.folder = s.outputFolder;
    image.imagePath = s.isoPath.empty() ? imagePathBesideFolder(s.outputFolder) : s.isoPath;
    image.label = labelOfInputFolder(s.inputFolder);
    image.removeFolder = s.isoOnly != 0;
    if (const std::string text = imagePathProblem(image.imagePath, messages); !text.empty()) return error(text);
    if (const std::string question = replaceImageQuestion(image.imagePath, messages);
        !question.empty() && !ui.askYesNo(question, tr(messages, kCaptionConfirm))) {
      return ConversionOutcome::Failed;
    }
  }

  platform::SharedLibrary library;
  if (!library.open(app.converterLibrary)) return error(tr(messages, "libsmx_ext.soが見つかりません（またはロードできません）."));
  job.converter.jpegToBmp = reinterpret_cast<JpegToBmpFn>(library.symbol("JpegToBmp"));
  job.converter.jpegToBmpWithin = reinterpret_cast<JpegToBmpWithinFn>(library.symbol("JpegToBmpWithin"));
  job.converter.pictureToBuffer = reinterpret_cast<PictureToBufferFn>(library.symbol("PictureToBuffer"));
  job.converter.pictureBytesToBuffer =
      reinterpret_cast<PictureBytesToBufferFn>(library.symbol("PictureBytesToBuffer"));
  job.converter.pictureBytesToRows = reinterpret_cast<PictureBytesToRowsFn>(library.symbol("PictureBytesToRows"));
  job.converter.everyFormat = s.allFormats != 0;
  if (!job.converter.jpegToBmp) {
    library.close();
    return error(tr(messages, "DLLの形式が異常です."));
  }
  job.tempFolder = app.ownFolder;
  job.workers = app.workers;
  job.profile = app.profile;

  // Pictures that cannot be read are left out before the first title is
  // planned, so that titles and chapters hold only pictures that load; and
  // before the old files are deleted, so that a folder of nothing but bad
  // pictures keeps the disc that was there.
  std::vector<SkippedPicture> skipped;
  if (s.skipBad != 0) {
    ProgressSink& checkSink = ui.openProgress("DVDｲﾒｰｼﾞ作成中");
    ui.setWaitCursor(true);
    app.conversionActive = true;
    app.cancelRequested = false;
    const int workers = app.workers > 0 ? app.workers : defaultWorkerCount();
    const int32_t kept = leaveOutBadPictures(listPath, s, job.converter, job.tempFolder, workers, [&checkSink]() {
      checkSink.pumpMessages();
      return !checkSink.isCancelled();
    }, job.plan, skipped);
    app.conversionActive = false;
    ui.closeProgress();
    app.cancelRequested = true;  // destroying the progress window counts as closing it
    ui.setWaitCursor(false);
    if (kept <= 0) {
      library.close();
      if (kept == -1) {
        ui.showMessage(productionResultMessage(kProduceCancelled, job, messages), tr(messages, kCaptionInfo),
                       MessageIcon::Exclamation);
        return ConversionOutcome::Cancelled;
      }
      std::string text = kept == 0 ? listResultMessage(kListNoPictures, std::string(), messages)
                                   : format(messages, "リストファイル（%1）が作成できません.", kPictureListName);
      if (!skipped.empty()) text += "\n" + skippedList(skipped, messages);
      ui.showMessage(text, tr(messages, kCaptionError), MessageIcon::Exclamation);
      return ConversionOutcome::Failed;
    }
    job.pictureCount = kept;
    job.totalUnits = kept * job.settings.displayUnits;
  }

  if (ui.interrupted()) return cancelled();
  switch (prepareOutputFolder(s.outputFolder, ui, messages)) {
    case 0: break;
    case 2: return cancelled();
    default: return ConversionOutcome::Failed;
  }

  ProgressSink& sink = ui.openProgress("DVDｲﾒｰｼﾞ作成中");
  ui.setWaitCursor(true);
  app.conversionActive = true;
  app.cancelRequested = false;
  if (app.debugMode) ws.log.open(app.ownFolder + kDebugLogName);

  const ProductionResult r = produceTitles(job, ws, listPath, sink);
  // The log is written to the end of the run, but the closing flush may
  // lose its last lines: a run whose log is lost is not reported as done.
  const bool logWasOpen = ws.log.isOpen();
  const bool logKept = !logWasOpen || ws.log.close();
  // The menus load the pictures again for their thumbnails.
  auto closeLibrary = [&]() {
    library.close();
    job.converter = JpegConverter{};
  };
  if (!s.menu) closeLibrary();
  bool wasCancelled = r == kProduceCancelled;

  auto finish = [&]() {
    app.conversionActive = false;
    ui.closeProgress();
    app.cancelRequested = true;  // destroying the progress window counts as closing it
    ui.setWaitCursor(false);
  };
  std::string failure;
  if (r == kProduceDone) {
    if (platform::fileSize(job.vobPath) == 0) platform::removeFile(job.vobPath);
    const ProductionResult f = finishTitle(job, ws, job.titleIndex, sink);
    if (f != kProduceDone) {
      failure = productionResultMessage(f, job, messages);
    } else {
      MenuJob menu;
      if (s.menu) {
        menu.settings = s;
        menu.plan = job.plan;
        menu.pictures = job.pictures;
        menu.converter = job.converter;
        menu.tempBmpPath = job.tempFolder + StillPipeline::tempBmpName(0);
        menu.japanese = app.language == platform::Language::Japanese;
        if (!ws.menu) ws.menu = std::make_unique<MenuWorkspace>();  // allocated by the first run with menus
        sink.setCaption("ﾒﾆｭｰ作成中");
        const MenuResult m = buildChapterMenus(menu, *ws.menu, sink);
        if (m != kMenuDone) failure = menuResultMessage(m, menu.failedPath, messages);
        wasCancelled = m == kMenuCancelled;
      }
      if (failure.empty()) {
        const VmgResult v = writeVideoManagerIfo(ws.layout, job.plan.titleCount, s.outputFolder, ws.ifoBuffer.get(),
                                                 kVtsIfoBufferSize, job.ifoPath, job.vmgPath,
                                                 s.playerSafe ? kRegionMaskAll : kRegionMaskRegion2);
        if (v == kVmgCannotReadVts) failure = format(messages, "IFOファイルが参照できません（VMG作成時）.\nファイル名：%1", job.ifoPath);
        if (v == kVmgCannotWrite) failure = format(messages, "IFOファイルが作成できません（VMG作成時）.\nファイル名：%1", job.vmgPath);
        if (v == kVmgBufferTooSmall) failure = productionResultMessage(kProduceBufferGuard, job, messages);
      }
      if (failure.empty() && s.menu) {
        const MenuResult m = buildTitleMenu(menu, *ws.menu, sink);
        if (m != kMenuDone) failure = menuResultMessage(m, menu.failedPath, messages);
        wasCancelled = m == kMenuCancelled;
        ws.mux.jobSector += static_cast<int32_t>(menu.menuSectors);
      }
    }
    closeLibrary();
    if (failure.empty() && !logKept) failure = jobMessage(JobMessage::kDebugLogWriteFailed, app.ownFolder + kDebugLogName, messages);
    // The disc as it is now: its image, written from the finished folder
    // when asked for, else measured from the folder.
    int64_t discBytes = -1;
    if (failure.empty() && !image.imagePath.empty()) {
      const ImageOutcome o = writeImage(image, sink, failure, discBytes, messages);
      if (o == ImageOutcome::Cancelled) {
        finish();
        ui.showMessage(failure, tr(messages, kCaptionInfo), MessageIcon::Exclamation);
        return ConversionOutcome::Cancelled;
      }
      // The folder emptied for the image still held this run's lock file:
      // nothing more is written into it, so the lock goes and the folder
      // with it when nothing else is left.
      if (o == ImageOutcome::Written && image.removeFolder) {
        outputLock.unlock();
        platform::removeEmptyFolder(s.outputFolder);
      }
    } else if (failure.empty()) {
      discBytes = discBytesOfFolder(s.outputFolder);
    }
    if (failure.empty()) {
      finish();
      const int64_t size = sizeInMilliGigabytes(ws.mux.jobSector);
      char gigabytes[32];
      std::snprintf(gigabytes, sizeof gigabytes, "%d.%03d", static_cast<int>(size / 1000), static_cast<int>(size % 1000));
      std::string message = platform::fillArguments(
          tr(messages, "正常終了しました.\n〔ﾀｲﾄﾙ数=%1，静止画ﾌｧｲﾙ数=%2，ｻｲｽﾞ=%3 GB〕"),
          {std::to_string(job.plan.titleCount), std::to_string(job.pictureCount), gigabytes});
      if (fitted > 0) message += "\n" + fittedDisplayTimeLine(fitted, messages);
      if (discBytes >= 0) message += "\n" + discFitText(discBytes, app.discLimits, messages);
      if (!image.imagePath.empty()) message += "\n" + format(messages, "ISOｲﾒｰｼﾞ：%1", image.imagePath);
      if (!skipped.empty()) message += "\n" + skippedList(skipped, messages);
      ui.showMessage(message + unusedLine, tr(messages, kCaptionInfo), MessageIcon::Information);
      return ConversionOutcome::Succeeded;
    }
  } else if (r == kProduceAudioFailed && musicFailure.result != kMusicOk) {
    failure = musicResultMessage(musicFailure.result, musicFailure.path, messages);
  } else {
    closeLibrary();
    failure = productionResultMessage(r, job, messages);
  }
  finish();
  ui.showMessage(failure, tr(messages, wasCancelled ? kCaptionInfo : kCaptionError), MessageIcon::Exclamation);
  return wasCancelled ? ConversionOutcome::Cancelled : ConversionOutcome::Failed;
}

}  // namespace smx
