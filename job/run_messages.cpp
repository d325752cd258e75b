/*
 * Turns result codes and figures from a conversion run into the text shown to the user. A result
 * function switches on its code, picks a Japanese source text, has it translated through the
 * catalog passed in, and puts a path or name where the text has %1. Codes without a case end in
 * the general unknown-error text, so a success code must be filtered out before the call. The
 * functions build on each other: the skipped-picture list and the video manager messages borrow
 * production messages. No state is kept between calls; the wording depends on the arguments alone.
 */
#include "job/run_messages.h"

#include <cmath>
#include <cstdio>

#include "job/input_list.h"
#include "audio/music_source.h"

namespace smx {

using platform::translateWith;

namespace {

// The Japanese text itself is what gets looked up, so rewording a literal in this file also means
// updating its entry in the catalogs. Used directly where a text has no placeholder, or where
// fillArguments fills it afterwards.
const char* tr(const platform::MessageCatalog& messages, const char* text) { return platform::translate(messages, text); }

// The line under a picture that cannot be read: the setting that leaves
// such pictures out.
std::string skipBadHint(const platform::MessageCatalog& messages) {
  // Starts with its own line break so that it can be added straight after a finished message. The
  // break also lets skippedPicturesText cut the hint off along with the file name.
  std::string line(1, '\n');
  line += tr(messages, "「読めない画像は飛ばす」（--skip-bad）を選ぶと、読めない画像を除いて作成します.");
  return line;
}

}  // namespace

// Drops one final '/': "/photos/" becomes "/photos". The size test keeps the root "/" whole and
// also keeps back() from being called on an empty string.
std::string withoutTrailingSeparator(const std::string& path) {
  std::string p = path;
  if (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The break goes before the line, so the text never gains a trailing break; appending to an empty
// text leaves it starting with one.
void appendLine(std::string& text, const std::string& line) {
  text += '\n';
  text += line;
}

std::string inputFolderLine(const std::string& inputFolder, const platform::MessageCatalog& messages) {
  return translateWith(messages, "フォルダ名：%1", withoutTrailingSeparator(inputFolder));
}

// The heading carries the number of folders, and each folder follows on a line of its own. An
// empty list still yields the heading, with a count of 0.
std::string unreadableFoldersText(const std::vector<std::string>& folders, const platform::MessageCatalog& messages) {
  std::string text = platform::fillArguments(tr(messages, "読めないフォルダ%1個を飛ばしました："), {std::to_string(folders.size())});
  for (const std::string& f : folders) appendLine(text, withoutTrailingSeparator(f));
  return text;
}

// Each left-out picture with the reason its load gave.
std::string skippedPicturesText(const std::vector<SkippedPicture>& skipped, const platform::MessageCatalog& messages) {
  std::string text =
      platform::fillArguments(tr(messages, "読めない画像ファイル%1個を飛ばしました："), {std::to_string(skipped.size())});
  for (const SkippedPicture& p : skipped) {
    // A blank job with just the picture's path is enough here, because the lines that name files
    // or folders are cut off below.
    ConversionJob job;
    job.picturePath = p.path;
    // The load result is stored as a plain number, so it is cast back and mapped to the production
    // result whose message explains it.
    const std::string reason =
        productionResultMessage(loadFailure(static_cast<LoadResult>(p.loadResult)), job, messages);
    text += '\n';
    // Only the first line of the reason is kept: the path is already given as %1, and the later
    // lines would repeat it or add the skip-bad hint. If the reason has no line break, find
    // returns npos and substr keeps the whole text.
    text += platform::fillArguments(tr(messages, "%1（%2）"), {p.path, reason.substr(0, reason.find('\n'))});
  }
  return text;
}


std::string jobMessage(JobMessage which, const std::string& path, const platform::MessageCatalog& messages) {
  // The switch has no default, which lets a compiler warn when a new JobMessage is left without a
  // text. The path is ignored by the two control character messages.
  switch (which) {
    case JobMessage::kInputControlCharacter: return tr(messages, "入力元フォルダ名に制御文字（改行など）が含まれています.");
    case JobMessage::kOutputControlCharacter: return tr(messages, "出力先フォルダ名に制御文字（改行など）が含まれています.");
    case JobMessage::kOutputFolderBusy: return translateWith(messages, "出力先フォルダは他のDVDイメージ作成処理が使用中です.\nフォルダ名：%1", path);
    case JobMessage::kOutputLockFailed: return translateWith(messages, "出力先フォルダにロックファイルが作成できません.\nファイル名：%1", path);
    case JobMessage::kDebugLogWriteFailed: return translateWith(messages, "デバッグログの書き込みでエラーが発生しました.\nファイル名：%1", path);
  }
  return tr(messages, "不明のエラーが発生しました.");
}

std::string listResultMessage(int32_t result, const std::string& tooLongPath, const platform::MessageCatalog& messages) {
  switch (result) {
    case kListNoPictures: return tr(messages, "JPEG/BMPファイルがありません.");
    case kListTooManySubFolders: return tr(messages, "サブフォルダの数が多過ぎます.");
    // The two list file messages name the fixed list file, not the path argument.
    case kListFolderListFailed: return translateWith(messages, "リストファイル（%1）が作成できません.", kFolderListName);
    case kListPictureListFailed: return translateWith(messages, "リストファイル（%1）が作成できません.", kPictureListName);
    case kListTooManyPictures: return tr(messages, "ファイルの数が規定値（99×99＝9801個）を超えています.");
    case kListTooManyTitles: return tr(messages, "タイトル数が規定値（99個）を超えました.");
    case kListPathTooLong: return translateWith(messages, "入力ファイルのパスが長過ぎます.\nファイル名：%1", tooLongPath);
    // For this code the tooLongPath argument carries the unreadable folder rather than an overlong
    // entry.
    case kListFolderUnreadable:
      return translateWith(messages, "フォルダが読み込めません（アクセス権など）.\nフォルダ名：%1", withoutTrailingSeparator(tooLongPath));
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

// The path is used only by the picture, VOB and IFO failures; the other results ignore it.
std::string menuResultMessage(MenuResult result, const std::string& path, const platform::MessageCatalog& messages) {
  switch (result) {
    case kMenuNoFont: return tr(messages, "メニューの文字に使うフォントが見つかりません（fontconfig）.");
    case kMenuPictureFailed: return translateWith(messages, "メニューの縮小画像が作成できません.\nファイル名：%1", path);
    case kMenuVobFailed: return translateWith(messages, "メニューのVOBファイルが作成できません.\nファイル名：%1", path);
    case kMenuIfoFailed: return translateWith(messages, "メニューのIFOファイルが作成できません.\nファイル名：%1", path);
    case kMenuAudioFailed: return tr(messages, "メニューの音声（無音）が作成できません.");
    case kMenuMusicFailed: return tr(messages, "メニューの音楽が作成できません.");
    case kMenuCancelled: return tr(messages, "処理を中止しました.");
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

// The job must still hold the paths of the failed step, since each message reads its own field:
// picturePath for load errors, tempFolder, vobPath, ifoPath or pointerFailedPath for the others.
std::string productionResultMessage(ProductionResult result, const ConversionJob& job,
                                    const platform::MessageCatalog& messages) {
  const std::string& pic = job.picturePath;
  switch (result) {
    case kProduceListCannotOpen: return translateWith(messages, "リストファイル（%1）が開けません.", kPictureListName);
    case kProduceListEmpty: return translateWith(messages, "リストファイル（%1）が空です.", kPictureListName);
    case kProduceLoadMissing: return translateWith(messages, "入力ファイルが見つかりません.\nファイル名：%1", pic);
    // The skip-bad hint is added to three load failures: a broken JPEG, a file that cannot be
    // opened and a file that is not a picture.
    case kProduceLoadJpegFailed:
      return translateWith(messages, "入力ファイルの内容が異常です（JPEGとして読めません）.\nファイル名：%1", pic) + skipBadHint(messages);
    case kProduceLoadCannotOpen:
      return translateWith(messages, "入力ファイルが開けません（アクセス権など）.\nファイル名：%1", pic) + skipBadHint(messages);
    case kProduceLoadShortFileHeader:
    case kProduceLoadShortInfoHeader:
      return translateWith(messages, "入力ファイルの読み込みでエラーが発生しました（BMPヘッダ異常）.\nファイル名：%1", pic);
    case kProduceLoadNotBmp: return translateWith(messages, "入力ファイルの内容が異常です（BMP形式ではありません）.\nファイル名：%1", pic);
    case kProduceLoadCompressed: return translateWith(messages, "入力ファイルの内容が異常です（RGB形式ではありません）.\nファイル名：%1", pic);
    // The limit quoted follows the job's aspect: 3650×2050 for Wide, 3200×2400 otherwise. These
    // numbers are part of the text, so they must be kept in step with the loader's limits by hand.
    case kProduceLoadTooLarge:
      return translateWith(messages,
                    job.settings.aspect == Aspect::Wide ? "入力ファイルは、3650×2050ドットより大きな画像です.\nファイル名：%1"
                                                 : "入力ファイルは、3200×2400ドットより大きな画像です.\nファイル名：%1",
                    pic);
    case kProduceLoadShortPalette: return translateWith(messages, "入力ファイルの読み込みでエラーが発生しました（パレット情報異常）.\nファイル名：%1", pic);
    case kProduceLoadBadDepth: return translateWith(messages, "入力ファイルの内容が異常です（モノクロ，16色，256色，16M色以外）.\nファイル名：%1", pic);
    case kProduceLoadShortPixels: return translateWith(messages, "入力ファイルの読み込みでエラーが発生しました（サイズ不足）.\nファイル名：%1", pic);
    case kProduceLoadTempWriteFailed:
      return translateWith(messages, "一時ファイルの書き込みでエラーが発生しました（作業フォルダの空き容量不足など）.\nフォルダ名：%1",
                    withoutTrailingSeparator(job.tempFolder));
    case kProduceLoadNotAPicture:
      return translateWith(messages, "入力ファイルの内容が異常です（画像として読めません）.\nファイル名：%1", pic) + skipBadHint(messages);
    case kProduceLoadNoMemory: return translateWith(messages, "入力ファイルの読み込みでメモリが不足しました.\nファイル名：%1", pic);
    case kProduceVobCannotCreate: return translateWith(messages, "VOBファイルが作成できません.\nファイル名：%1", job.vobPath);
    case kProducePackMisaligned:
      return translateWith(messages, "VOBファイルの作成で整合性エラーが発生しました（≠2KBの整数倍）.\nファイル名：%1", job.vobPath);
    case kProduceVobWriteFailed: return translateWith(messages, "VOBファイルの書き込みでエラーが発生しました.\nファイル名：%1", job.vobPath);
    case kProduceIfoFailed: return translateWith(messages, "IFOファイルが作成できません.\nファイル名：%1", job.ifoPath);
    case kProducePointersFailed:
      return translateWith(messages, "VOBファイルの作成に失敗しました（VOBUポインタ設定時）.\nファイル名：%1", job.pointerFailedPath);
    case kProduceImageTooLarge: return tr(messages, "DVDイメージのサイズが大き過ぎます（9GB超）.");
    case kProduceTooManyVobFiles: return tr(messages, "1VTS内のVOBファイルの個数が９個を越えました.");
    case kProduceAudioFailed: return tr(messages, "音声トラックの作成に失敗しました.");
    case kProduceVideoFailed: return tr(messages, "トランジションの動画の作成に失敗しました.");
    case kProduceCancelled: return tr(messages, "処理を中止しました.");
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

std::string vmgResultMessage(VmgResult result, const ConversionJob& job, const platform::MessageCatalog& messages) {
  switch (result) {
    case kVmgCannotReadVts: return translateWith(messages, "IFOファイルが参照できません（VMG作成時）.\nファイル名：%1", job.ifoPath);
    case kVmgCannotWrite: return translateWith(messages, "IFOファイルが作成できません（VMG作成時）.\nファイル名：%1", job.vmgPath);
    // productionResultMessage has no case for this code, so the user sees the unknown-error text.
    case kVmgBufferTooSmall: return productionResultMessage(kProduceBufferGuard, job, messages);
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

// The path is inserted as given, without removing a final separator; the code decides whether it
// is labelled as a file or a folder.
std::string musicResultMessage(int32_t result, const std::string& path, const platform::MessageCatalog& messages) {
  switch (result) {
    case kMusicNotFound: return translateWith(messages, "音楽ファイル（フォルダ）が見つかりません.\nファイル名：%1", path);
    case kMusicFolderEmpty: return translateWith(messages, "音楽フォルダに音楽ファイルがありません.\nフォルダ名：%1", path);
    case kMusicCannotOpen: return translateWith(messages, "音楽ファイルが開けません（形式が不明です）.\nファイル名：%1", path);
    case kMusicNoAudio: return translateWith(messages, "音楽ファイルに音声がありません.\nファイル名：%1", path);
    case kMusicCannotDecode: return translateWith(messages, "音楽ファイルの内容が異常です（デコードできません）.\nファイル名：%1", path);
    case kMusicNoSound: return translateWith(messages, "音楽ファイルの長さが０です.\nファイル名：%1", path);
    case kMusicNotRegular: return translateWith(messages, "音楽ファイルが通常のファイルではありません（パイプやデバイスなど）.\nファイル名：%1", path);
    case kMusicFolderUnreadable: return translateWith(messages, "音楽フォルダが読み込めません（アクセス権など）.\nフォルダ名：%1", path);
    default: return tr(messages, "不明のエラーが発生しました.");
  }
}

std::string fittedTitleTimesLine(const std::vector<int32_t>& titleUnits, const platform::MessageCatalog& messages) {
  std::string list;
  for (const int32_t u : titleUnits) {
    // Titles without a fitted time are left out, so positions in the list need not match title
    // numbers: units 10, 0, 7 give "5.0, 3.5".
    if (u <= 0) continue;
    char seconds[16];
    // A unit is half a second: 7 gives 7 / 2 = 3 and 7 % 2 * 5 = 5, hence "3.5". Integer
    // arithmetic keeps the decimal point a '.' in every locale.
    std::snprintf(seconds, sizeof seconds, "%d.%d", u / 2, u % 2 * 5);
    list += (list.empty() ? "" : ", ") + std::string(seconds);
  }
  return platform::fillArguments(tr(messages, "〔表示時間=%1秒（音楽に合わせました）〕"), {list});
}

// Uses the same half-second units and the same text as fittedTitleTimesLine, for one time shared
// by all titles: 12 gives "6.0".
std::string fittedDisplayTimeLine(int32_t displayUnits, const platform::MessageCatalog& messages) {
  char seconds[16];
  std::snprintf(seconds, sizeof seconds, "%d.%d", displayUnits / 2, displayUnits % 2 * 5);
  return platform::fillArguments(tr(messages, "〔表示時間=%1秒（音楽に合わせました）〕"), {seconds});
}

int64_t sizeInMilliGigabytes(int64_t sectors) {
  // Decimal gigabytes, as disc capacities (4.7 GB, 8.5 GB) are given.
  return (sectors * 2048 + 500000) / 1000000;
}

}  // namespace smx
