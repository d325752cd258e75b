/*
 * Puts the burner's drive data, results and progress into words and runs the two user-facing steps
 * of a burn. checkBurnBeforeRun picks a drive, checks its medium against the estimated size, asks
 * the question and leaves the drive in a BurnPlan. burnRunImage later takes that plan and hands
 * the image to burnImage, with callbacks that confirm the medium and feed the sink. Both steps
 * build their question with burnQuestion, and the second compares the two texts to decide whether
 * to ask again. The text functions keep no state, and what they return depends on their arguments
 * and the catalog.
 */
#include "job/disc_burn.h"

#include <cstdio>

#include "job/disc_output.h"

namespace smx {

using platform::translateWith;

namespace {

// Progress goes to the sink in sectors because byte counts of a DVD do not fit its 32-bit
// arguments.
constexpr int64_t kSectorBytes = 2048;
constexpr double kMegabyte = 1048576.0;

const char* tr(const platform::MessageCatalog& messages, const char* text) { return platform::translate(messages, text); }

// The medium's short name: the burner's own, else libburn's.
std::string mediumName(const DriveInfo& d) {
  // With neither a known medium nor a profile name the result is "?", so the messages have
  // something to put in their brackets.
  if (const DiscMedium* m = d.medium()) return m->name;
  return d.profileName.empty() ? "?" : d.profileName;
}

std::string clockText(int seconds) {
  char text[32];
  // A negative time means that the time left is not known.
  if (seconds < 0) return "-:--";
  if (seconds >= 3600) {
    // 3725 seconds give "1:02:05": 3725 / 60 is 62 minutes, of which 62 % 60 = 2 remain beside the
    // hour.
    std::snprintf(text, sizeof text, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(text, sizeof text, "%d:%02d", seconds / 60, seconds % 60);
  }
  return text;
}

// The fraction is cut off, not rounded: 1,572,864 bytes (1.5 MB) show as "1".
std::string megabytes(int64_t bytes) { return std::to_string(static_cast<int64_t>(static_cast<double>(bytes) / kMegabyte)); }

}  // namespace

// Erasing is tested before write-once, and a medium that is neither gives "". The drive line is
// part of the text, so the question differs as soon as the address, the model, the medium's state
// or its free bytes differ; burnRunImage depends on that.
std::string burnQuestion(const DriveInfo& d, const platform::MessageCatalog& messages) {
  const DiscMedium* m = d.medium();
  std::string question;
  if (d.erasable) {
    question = tr(messages, "ディスクの内容を消去して書き込みます。よろしいですか？");
  } else if (m && m->writing == MediumWriting::WriteOnce) {
    question = translateWith(messages, "%1に書き込みます。書き込みを途中で中止すると、このディスクは使えなくなります。よろしいですか？",
                      m->name);
  }
  // Must come before the drive line is put in front: callers take an empty string to mean that
  // nothing needs asking.
  if (question.empty()) return "";
  return translateWith(messages, "ドライブ：%1", driveLine(d, messages)) + "\n" + question;
}

std::string driveLine(const DriveInfo& d, const platform::MessageCatalog& messages) {
  std::string drive = d.address;
  // The space goes in only when both parts exist; with one missing the other stands alone, and
  // with both missing the name is empty and is left out of the line.
  const std::string name = d.vendor.empty() ? d.product : d.product.empty() ? d.vendor : d.vendor + " " + d.product;
  if (!name.empty()) drive += "  " + name;
  std::string medium;
  switch (d.state) {
    case MediumState::None: medium = tr(messages, "ディスクなし"); break;
    case MediumState::Unusable: medium = translateWith(messages, "使えないディスク（%1）", mediumName(d)); break;
    case MediumState::Blank:
    case MediumState::Written: {
      // A blank medium that is erasable is described as written but overwritable, and only a blank
      // one that cannot be erased as unused. The chosen text is still a source text, so it is
      // translated by itself before it goes into the translated pattern.
      const char* state = d.state == MediumState::Blank ? (d.erasable ? "書き込み済み（上書きできます）" : "未使用")
                          : d.erasable                  ? "書き込み済み（消去できます）"
                                                        : "書き込み済み";
      medium = platform::fillArguments(tr(messages, "%1・%2・空き容量 %3 バイト"),
                                       {mediumName(d), tr(messages, state), groupedBytes(d.freeBytes)});
      break;
    }
  }
  return drive + "  " + medium;
}

std::string driveListText(const std::vector<DriveInfo>& drives, const platform::MessageCatalog& messages) {
  if (drives.empty()) return tr(messages, "ドライブが見つかりません.");
  std::string text;
  for (const DriveInfo& d : drives) {
    // The separator goes before each line but the first, so the listing has no newline at its end.
    if (!text.empty()) text += '\n';
    text += driveLine(d, messages);
  }
  return text;
}

std::string burnResultMessage(BurnResult result, const BurnReport& report, const platform::MessageCatalog& messages) {
  const DriveInfo& d = report.drive;
  // The newline belongs to the detail, so the cases below can append it without a test and an
  // empty detail adds no blank line.
  const std::string detail = report.detail.empty() ? "" : "\n" + report.detail;
  switch (result) {
    case BurnResult::Ok: return tr(messages, "書き込みを確認しました");
    case BurnResult::LibraryMissing: return tr(messages, "libburnが見つかりません（またはロードできません）.");
    case BurnResult::NoDrive: return tr(messages, "書き込めるディスクの入ったドライブが見つかりません.");
    case BurnResult::DriveNotFound: return translateWith(messages, "ドライブが開けません：%1", d.address) + detail;
    case BurnResult::NoMedium: return translateWith(messages, "ドライブにディスクが入っていません：%1", d.address);
    case BurnResult::MediumUnsuitable:
      return translateWith(messages, "このディスクには書き込めません（%1）.\nDVD-R，DVD+R，DVD-RW，DVD+RW，DVD-RAMを入れてください.",
                    mediumName(d));
    case BurnResult::MediumClosed:
      return translateWith(messages, "ディスクは書き込み済みで、消去できません（%1）.\n未使用のディスクを入れてください.", mediumName(d));
    case BurnResult::TooSmall:
      return platform::fillArguments(tr(messages, "ディスクの空き容量（%1 バイト）がDVDイメージ（%2 バイト）より小さいです（%3）."),
                                     {groupedBytes(d.freeBytes), groupedBytes(report.imageBytes), mediumName(d)});
    // No text of its own here; burnRunImage puts in its own line for this result.
    case BurnResult::Declined: return "";
    case BurnResult::ImageUnreadable: return tr(messages, "書き込むDVDイメージが読めません.");
    case BurnResult::EraseFailed: return tr(messages, "ディスクの消去に失敗しました.") + detail;
    case BurnResult::WriteFailed: return tr(messages, "ディスクの書き込みでエラーが発生しました.") + detail;
    case BurnResult::ReadBackFailed:
      return translateWith(messages, "書き込んだディスクが読み出せません（セクタ %1）.", std::to_string(report.firstBadSector)) + detail;
    case BurnResult::Mismatch:
      return translateWith(messages, "書き込んだディスクの内容がDVDイメージと違います（最初に違うセクタ：%1）.",
                    std::to_string(report.firstBadSector));
    // What a stop costs depends on the phase. During the verification the disc is already written,
    // so that is tested first; during the writing a write-once disc is lost, while other media get
    // the text about erasing and writing again. A stop in another phase, such as the erasing, gets
    // the plain line at the end.
    case BurnResult::Cancelled: {
      if (report.phase == BurnPhase::Verifying) return tr(messages, "書き込みの確認を中止しました（ディスクは書き込み済みです）.");
      const DiscMedium* m = d.medium();
      if (report.phase == BurnPhase::Writing && m && m->writing == MediumWriting::WriteOnce) {
        return translateWith(messages, "書き込みを中止しました. このディスク（%1）は使えなくなりました.", m->name);
      }
      if (report.phase == BurnPhase::Writing) {
        return tr(messages, "書き込みを中止しました. ディスクの内容は不完全です（消去してもう一度書き込めます）.");
      }
      return tr(messages, "書き込みを中止しました.");
    }
  }
  // Reached only by a value that none of the cases names.
  return tr(messages, "不明のエラーが発生しました.");
}

// Only the writing phase leaves the switch and gets the full line with speed, buffer and time
// left; the others return a shorter caption at once.
std::string burnProgressCaption(const BurnProgress& p, const platform::MessageCatalog& messages) {
  switch (p.phase) {
    case BurnPhase::Preparing:
    case BurnPhase::Done: return tr(messages, "DVD書き込み中");
    case BurnPhase::Erasing: return tr(messages, "ディスク消去中");
    case BurnPhase::Verifying:
      return platform::fillArguments(tr(messages, "書き込み確認中  %1/%2 MB"), {megabytes(p.doneBytes), megabytes(p.totalBytes)});
    case BurnPhase::Writing: break;
  }
  char speed[32] = "-";
  // The speed is shown as a multiple of kDvdSpeedUnit, scaled by 1000 to match bytes a second; a
  // rate of four such units reads "4.0". Without a positive rate the "-" stays.
  if (p.bytesPerSecond > 0) std::snprintf(speed, sizeof speed, "%.1f", p.bytesPerSecond / (kDvdSpeedUnit * 1000.0));
  // Zero is a real fill level and is shown; only a negative value becomes "-".
  const std::string buffer = p.bufferPercent >= 0 ? std::to_string(p.bufferPercent) : "-";
  return platform::fillArguments(tr(messages, "DVD書き込み中  %1/%2 MB  %3倍速  ﾊﾞｯﾌｧ %4%%  残り %5"),
                                 {megabytes(p.doneBytes), megabytes(p.totalBytes), speed, buffer, clockText(p.secondsLeft)});
}

BurnCheck checkBurnBeforeRun(const BurnSettings& settings, int64_t estimateBytes, const AskYesNo& ask, BurnPlan& plan,
                             std::string& message, const BurnCallbacks& hooks,
                             const platform::MessageCatalog& messages) {
  // Clears what an earlier check left in the caller's plan, so eraseAgreed is false on each return
  // but Go.
  plan = BurnPlan{};
  BurnReport report;
  report.imageBytes = estimateBytes;
  BurnResult r = BurnResult::Ok;
  if (settings.drive.empty()) {
    // The first drive a burn could start on; else the first drive, whose
    // medium the message then names.
    std::vector<DriveInfo> drives;
    r = listDrives(drives);
    // A scan that succeeds but finds nothing must become a failure here, because drives.front()
    // below needs at least one entry.
    if (r == BurnResult::Ok && drives.empty()) r = BurnResult::NoDrive;
    if (r == BurnResult::Ok) {
      plan.drive = drives.front();
      for (const DriveInfo& d : drives) {
        // The first writable drive wins, so the order of the listing decides between several.
        if (d.writable()) {
          plan.drive = d;
          break;
        }
      }
    }
  } else {
    // The address is filled in before the inspection because the messages for a drive that does
    // not open or has no disc print it.
    plan.drive.address = settings.drive;
    r = inspectDrive(settings.drive, plan.drive);
  }
  // The limit can only lower the free space, and a negative one is off. It is applied before
  // checkMedium, so the check, the message and the question see the same number: with a limit of
  // 1,000,000, a medium with 4,700,372,992 bytes free counts as 1,000,000.
  if (hooks.capacityLimit >= 0 && plan.drive.freeBytes > hooks.capacityLimit) plan.drive.freeBytes = hooks.capacityLimit;
  if (r == BurnResult::Ok) r = checkMedium(plan.drive, estimateBytes);
  if (r != BurnResult::Ok) {
    report.drive = plan.drive;
    message = burnResultMessage(r, report, messages);
    return BurnCheck::Failed;
  }
  const std::string question = burnQuestion(plan.drive, messages);
  // ask is called only when there is a question. On No the message is left as it was, since
  // Declined sets none.
  if (!question.empty() && !ask(question)) return BurnCheck::Declined;
  plan.eraseAgreed = plan.drive.erasable;
  return BurnCheck::Go;
}

BurnOutcome burnRunImage(const BurnSettings& settings, const BurnPlan& plan, const std::string& imagePath,
                         ProgressSink& sink, const AskYesNo& ask, std::string& message, const BurnCallbacks& hooks,
                         const platform::MessageCatalog& messages) {
  BurnRequest request;
  request.imagePath = imagePath;
  request.drive = plan.drive.address;
  request.speed = settings.speed;
  request.simulate = settings.simulate;
  request.eject = settings.eject;
  // Only the limit and the afterWrite hook are taken over from the caller; confirm and progress
  // are set here.
  BurnCallbacks callbacks;
  callbacks.capacityLimit = hooks.capacityLimit;
  callbacks.afterWrite = hooks.afterWrite;
  // What was agreed to before the run is not asked again; a medium that
  // was changed since is.
  const std::string agreed = burnQuestion(plan.drive, messages);
  // True lets the burn go on. The comparison is on the whole text, so the same kind of disc with
  // other free bytes, or the same disc in another drive, is asked about again.
  callbacks.confirm = [&](const DriveInfo& d, bool) {
    const std::string question = burnQuestion(d, messages);
    return question.empty() || question == agreed || ask(question);
  };
  callbacks.progress = [&](const BurnProgress& p) {
    sink.setCaption(burnProgressCaption(p, messages));
    // 4,700,372,992 bytes become 2,295,104 sectors, well inside an int32_t.
    sink.drawProgress(static_cast<int32_t>(p.doneBytes / kSectorBytes), static_cast<int32_t>(p.totalBytes / kSectorBytes),
                      p.phase == BurnPhase::Verifying ? kProgressCyan : kProgressBurnOrange);
    // Messages are handled before the flag is read, so a cancel that arrives with them stops the
    // burn in this same call.
    sink.pumpMessages();
    return !sink.isCancelled();
  };
  sink.setCaption(tr(messages, "DVD書き込み中"));
  BurnReport report;
  const BurnResult r = burnImage(request, callbacks, report);
  // A simulated burn is handled first because the usual text for Ok says that the written disc was
  // verified.
  if (r == BurnResult::Ok && settings.simulate) {
    message = tr(messages, "書き込みのテスト（シミュレーション）が終わりました（ディスクには何も書き込んでいません）.");
    return BurnOutcome::Burned;
  }
  message = r == BurnResult::Declined ? tr(messages, "書き込みを中止しました.") : burnResultMessage(r, report, messages);
  if (r == BurnResult::Ok) return BurnOutcome::Burned;
  // A No to the question counts as the user's stop, not as an error.
  return r == BurnResult::Cancelled || r == BurnResult::Declined ? BurnOutcome::Cancelled : BurnOutcome::Failed;
}

}  // namespace smx
