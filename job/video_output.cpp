#include "job/video_output.h"

#include <algorithm>
#include <memory>

#include "image/video_frame.h"
#include "job/run_messages.h"
#include "job/stage_params.h"
#include "platform/platform.h"

namespace smx {

VideoFormat videoFormatOf(const JobSettings& s) {
  VideoFormat f;
  f.height = s.videoLines == 720 ? 720 : 1080;
  f.width = s.aspect == Aspect::Wide ? f.height * 16 / 9 : f.height * 4 / 3;
  if (s.tvSystem == TvStandard::Pal) {
    f.rateNumerator = 25;
    f.rateDenominator = 1;
  }
  return f;
}

int64_t videoFramesOfTitle(const TvSystem& tv, int32_t displayUnits, int32_t n) {
  return framesBeforeVobu(tv, int64_t{n} * displayUnits);
}

int64_t videoFramesOfPicture(const TvSystem& tv, int32_t displayUnits, int32_t i) {
  return videoFramesOfTitle(tv, displayUnits, i + 1) - videoFramesOfTitle(tv, displayUnits, i);
}

std::string chapterNameOf(const std::string& picturePath) {
  const std::size_t slash = picturePath.find_last_of('/');
  std::string name = slash == std::string::npos ? picturePath : picturePath.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

std::string videoPathOf(const JobSettings& s) {
  return s.videoPath.empty() ? withoutTrailingSeparator(s.outputFolder) + ".mp4" : s.videoPath;
}

std::string videoPathProblem(const std::string& path, const platform::MessageCatalog& m) {
  if (path.empty() || path[0] != '/' || path.back() == '/') {
    return messageWith(m, "動画ﾌｧｲﾙのファイル名はフルパス（例：/home/user/show.mp4）で指定してください.\nファイル名：%1",
                       path);
  }
  if (platform::folderExists(path)) return messageWith(m, "%1 はフォルダです。動画ﾌｧｲﾙを作成できません.", path);
  for (const char* ext : {".VOB", ".IFO", ".BUP"}) {
    if (platform::hasExtension(path.c_str(), ext)) {
      return messageWith(m, "%1 はDVDのファイル名（*.VOB,*.IFO,*.BUP）です。動画ﾌｧｲﾙには使えません.", path);
    }
  }
  const std::string parent = path.substr(0, std::max<std::size_t>(path.rfind('/'), 1));
  if (!platform::folderExists(parent)) {
    return messageWith(m, "動画ﾌｧｲﾙの保存先フォルダが存在しません.\nファイル名：%1", path);
  }
  return "";
}

namespace {

// The sound of the whole show: each title's music from its start, faded
// and cut at the title's end as on the disc, the titles one after another.
class ShowSound final : public PcmSource {
 public:
  ShowSound(const VideoRequest& r, MusicFailure& failure) : r_(r), failure_(failure) {}

  int32_t read(int16_t* interleaved, int32_t frames) override {
    int32_t done = 0;
    while (done < frames) {
      if (left_ == 0 && !nextTitle()) {
        for (int32_t i = 2 * done; i < 2 * frames; ++i) interleaved[i] = 0;
        return frames;
      }
      const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames - done, left_));
      int16_t* out = interleaved + 2 * static_cast<std::ptrdiff_t>(done);
      if (source_) {
        const int32_t got = source_->read(out, n);
        if (got < 0) return got;
        for (int32_t i = 2 * got; i < 2 * n; ++i) out[i] = 0;
      } else {
        for (int32_t i = 0; i < 2 * n; ++i) out[i] = 0;
      }
      done += n;
      left_ -= n;
    }
    return frames;
  }

 private:
  bool nextTitle() {
    if (title_ >= r_.plan.titleCount) return false;
    // A title's music is found by its first picture, after its title card.
    const std::size_t first = static_cast<std::size_t>(firstPicture_) + (r_.settings.titleCards ? 1 : 0);
    firstPicture_ += r_.plan.titleSizes[title_];
    left_ = titleAudioFrames(r_.plan, title_, r_.settings.displayUnits, r_.disc.tv);
    source_.reset();
    if (first < r_.pictures.size()) {
      const TitleMusic& m = musicOfTitle(*r_.music, r_.pictures[first]);
      if (!m.files.empty()) {
        source_ = std::make_unique<MusicPcmSource>(MusicPlay{m.files, m.frames, left_, r_.settings.musicLoop, &failure_});
      }
    }
    ++title_;
    return true;
  }

  const VideoRequest& r_;
  MusicFailure& failure_;
  std::unique_ptr<PcmSource> source_;
  int32_t title_ = 0;
  int32_t firstPicture_ = 0;
  int64_t left_ = 0;
};

bool hasMusic(const VideoRequest& r) {
  if (!r.music) return false;
  if (!r.music->given.files.empty()) return true;
  for (const TitleMusic& t : r.music->titles) {
    if (!t.files.empty()) return true;
  }
  return false;
}

std::string videoFailureText(VideoResult v, const std::string& path, const platform::MessageCatalog& m) {
  switch (v) {
    case VideoResult::NoLibrary:
      return platform::translate(m, "動画ﾌｧｲﾙを作れません：FFmpegのライブラリ（libavcodec，libavformat）が見つかりません.");
    case VideoResult::NoH264Encoder:
      return platform::translate(m, "動画ﾌｧｲﾙを作れません：libavcodecにH.264のエンコーダー（libx264）がありません.");
    case VideoResult::NoAacEncoder:
      return platform::translate(m, "動画ﾌｧｲﾙを作れません：libavcodecにAACのエンコーダー（aac）がありません.");
    case VideoResult::CannotCreate: return messageWith(m, "動画ﾌｧｲﾙを作成できません：%1", path);
    case VideoResult::WriteFailed:
      return messageWith(m, "動画ﾌｧｲﾙを書き込めません（ディスクが一杯か，書き込めない場所です）：%1", path);
    case VideoResult::NoMemory: return platform::translate(m, "メモリが足りないため動画ﾌｧｲﾙを作れません.");
    case VideoResult::EncoderFailed:
    case VideoResult::SoundFailed:
    case VideoResult::Ok: break;
  }
  return messageWith(m, "動画ﾌｧｲﾙの符号化に失敗しました：%1", path);
}

}  // namespace

VideoOutcome writeShowVideo(const VideoRequest& r, SourceImage& image, ProgressSink& sink, std::string& failure,
                            const platform::MessageCatalog& m) {
  const VideoFormat format = videoFormatOf(r.settings);
  const TvSystem& tv = r.disc.tv;
  const int32_t units = r.settings.displayUnits;
  // The chapters: a picture each, titles one after another.
  std::vector<VideoChapter> chapters;
  int64_t totalFrames = 0;
  {
    std::size_t k = 0;
    for (int32_t t = 0; t < r.plan.titleCount; ++t) {
      for (int32_t i = 0; i < r.plan.titleSizes[t] && k < r.pictures.size(); ++i, ++k) {
        chapters.push_back(VideoChapter{totalFrames, chapterNameOf(r.pictures[k])});
        totalFrames += videoFramesOfPicture(tv, units, i);
      }
    }
  }
  MusicFailure musicFailure;
  ShowSound sound(r, musicFailure);
  Mp4Writer writer;
  auto failed = [&](VideoResult v) {
    writer.abandon();
    failure = v == VideoResult::SoundFailed && musicFailure.result != kMusicOk
                  ? musicResultMessage(musicFailure.result, musicFailure.path, m)
                  : videoFailureText(v, r.path, m);
    return VideoOutcome::Failed;
  };
  if (const VideoResult v = writer.open(r.path, format, chapters, totalFrames, hasMusic(r) ? &sound : nullptr);
      v != VideoResult::Ok) {
    return failed(v);
  }
  const ColourParams colour = colourParams(r.settings, r.disc);
  const FitParams fit = fitParams(r.settings, r.disc);
  const int32_t total = static_cast<int32_t>(chapters.size());
  int32_t k = 0;
  for (int32_t t = 0; t < r.plan.titleCount; ++t) {
    for (int32_t i = 0; i < r.plan.titleSizes[t] && k < total; ++i, ++k) {
      sink.drawProgress(k, total, kProgressBlue);
      sink.pumpMessages();
      if (sink.isCancelled()) {
        writer.abandon();
        failure = platform::translate(m, "動画ﾌｧｲﾙの作成を中止しました.");
        return VideoOutcome::Cancelled;
      }
      const std::string& path = r.pictures[static_cast<std::size_t>(k)];
      const LoadResult load = readPicture(path, fit, r.converter, r.tempBmpPath, image);
      if (load != kLoadOk) {
        writer.abandon();
        failure = messageWith(m, "動画ﾌｧｲﾙの画像を読めません：%1", path);
        return VideoOutcome::Failed;
      }
      VideoPlanes planes;
      planes.y = writer.plane(0, planes.yStride);
      planes.cb = writer.plane(1, planes.cbStride);
      planes.cr = writer.plane(2, planes.crStride);
      if (!planes.y || !planes.cb || !planes.cr) return failed(VideoResult::NoMemory);
      fitPictureToVideo(image, colour, format.width, format.height, planes);
      if (const VideoResult v = writer.writePicture(videoFramesOfPicture(tv, units, i)); v != VideoResult::Ok) {
        return failed(v);
      }
    }
  }
  if (const VideoResult v = writer.finish(); v != VideoResult::Ok) return failed(v);
  sink.drawProgress(total, total, kProgressBlue);
  return VideoOutcome::Written;
}

}  // namespace smx
