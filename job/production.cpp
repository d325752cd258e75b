#include "job/production.h"

#include <cstring>

#include "job/still_pipeline.h"
#include "job/title_sound_ahead.h"
#include "platform/platform.h"

namespace smx {

static_assert(kMaxTitles == kMaxLayoutTitles, "the plan and the layout hold the same titles");

namespace {

bool createVob(ConversionJob& job) {
  job.vobPath = vobFilePath(job.settings.outputFolder, job.titleIndex, job.vobFileNumber);
  job.vob = platform::File(job.vobPath, "wb");
  return static_cast<bool>(job.vob);
}

bool writeAll(const platform::File& f, const uint8_t* data, std::size_t n) {
  return std::fwrite(data, 1, n, f.get()) == n;
}

// A list line that carries no picture: a first byte that is a space, a
// control character or from 0x80 up, a ';', or a "//" comment. A single '/'
// begins a full path.
bool isSkippedLine(const std::string& line) {
  if (line.empty()) return true;
  const unsigned char c = static_cast<unsigned char>(line[0]);
  if (c <= 0x20 || c >= 0x80 || c == ';') return true;
  return line.size() >= 2 && line[0] == '/' && line[1] == '/';
}

// The whole line is "END" in any letter case (a NUL byte after it does not
// end the text early).
bool isEndLine(const std::string& line) { return line.size() == 3 && compareFolded(line.c_str(), "END") == 0; }

}  // namespace

std::vector<std::string> readPictureList(std::FILE* list, bool& endLine) {
  std::vector<std::string> pictures;
  std::string line;
  endLine = false;
  while (platform::readTextLine(list, line)) {
    if (isSkippedLine(line)) continue;
    if ((endLine = isEndLine(line))) break;
    pictures.push_back(line);
  }
  return pictures;
}

std::vector<std::string> readPictureListFile(const std::string& path) {
  const platform::File list(path, "r");
  if (!list) return {};
  bool endLine = false;
  return readPictureList(list.get(), endLine);
}

ProductionResult writePackBuffer(ConversionJob& job, Workspace& ws) {
  const std::size_t n = static_cast<std::size_t>(ws.pack.fill);
  const uint8_t* data = ws.pack.bytes.get();
  const int32_t limit = ws.layout.vobFileSectors;
  if (ws.mux.fileSector < limit) {
    return writeAll(job.vob, data, n) ? kProduceDone : kProduceVobWriteFailed;
  }
  const std::size_t e = static_cast<std::size_t>(ws.mux.fileSector - limit) * kSectorSize;
  if (!writeAll(job.vob, data, n - e)) return kProduceVobWriteFailed;
  // Closing flushes what stdio still holds.
  if (!job.vob.close()) return kProduceVobWriteFailed;
  if (++job.vobFileNumber > kMaxVobFiles) return kProduceTooManyVobFiles;
  if (!createVob(job)) return kProduceVobCannotCreate;
  if (!writeAll(job.vob, data + (n - e), e)) return kProduceVobWriteFailed;
  ws.mux.fileSector -= limit;
  return kProduceDone;
}

int32_t pictureUnitsOf(const ConversionJob& job, int32_t k) {
  const std::size_t i = static_cast<std::size_t>(k);
  const int32_t own = k >= 0 && i < job.pictureUnits.size() ? job.pictureUnits[i] : 0;
  const int32_t units = own > 0 ? own : job.settings.displayUnits;
  return units < 1 ? 1 : units;
}

std::vector<int64_t> titleVobuCounts(const ConversionJob& job) {
  std::vector<int64_t> vobus;
  int32_t k = 0;
  for (int32_t t = 0; t < job.plan.titleCount && t < kMaxTitles; ++t) {
    int64_t n = 0;
    for (int32_t c = 0; c < job.plan.titleSizes[t]; ++c) n += pictureUnitsOf(job, k++);
    vobus.push_back(n);
  }
  return vobus;
}

int64_t jobVobuCount(const ConversionJob& job) {
  int64_t n = 0;
  for (const int64_t v : titleVobuCounts(job)) n += v;
  return n;
}

PcmSourceFactory titleSound(const ConversionJob& job) {
  if (job.sound) return job.sound;
  if (job.disc.audioTrackAlways) return silenceForEveryTitle();
  return PcmSourceFactory{};
}

ProductionResult finishTitle(ConversionJob& job, Workspace& ws, int title, ProgressSink& sink) {
  endTitleAudio(ws.audio);
  endTitle(ws.mux, ws.layout, title);
  computeTitleTimes(ws.layout, title);
  TitleSetInput input{job.plan.titleCount, aspectCode(job.settings.aspect), job.settings.endless};
  if (job.settings.captions == CaptionMode::Subtitles) {
    input.captions = titleHasCaptions(captionSpans(job), title);
    input.captionLanguage = ws.layout.menuLanguage;
    input.captionsOn = job.settings.captionsOn;
  }
  switch (writeTitleSetIfo(ws.layout, title, input, job.settings.outputFolder, ws.ifoBuffer.get(), kVtsIfoBufferSize,
                           job.ifoPath)) {
    case kIfoDone: break;
    case kIfoCannotWrite: return kProduceIfoFailed;
    case kIfoBufferTooSmall: return kProduceBufferGuard;
  }
  sink.setCaption("VOBUﾎﾟｲﾝﾀ更新中");
  PointerPassResult r;
  {
    StageTimer t(job.profile, Stage::PointerPass);
    r = updateVobuPointers(title, job.settings.outputFolder, ws.layout, ws.ring, sink, &job.pointerFailedPath);
  }
  sink.setCaption("DVDｲﾒｰｼﾞ作成中");
  return r != kPointersDone ? kProducePointersFailed : kProduceDone;
}

namespace {

// Every buffer of the production in its starting state.
void resetWorkspace(ConversionJob& job, Workspace& ws) {
  job.titleIndex = 0;
  job.vobFileNumber = 1;
  job.picturesRead = 0;
  job.soundFailure = MusicFailure{};
  startJob(ws.mux);
  ws.mux.tv = job.disc.tv;
  ws.layout.tv = job.disc.tv;
  ws.layout.menuLanguage = menuLanguageCode(job.settings);
  ws.mux.pacedPacks = job.disc.pacedPacks;
  ws.mux.startDelay = ws.mux.pacedPacks ? kPacedStartDelay : 0;
  ws.mux.exactNavTimes = job.disc.exactNavTimes;
  startTitle(ws.mux, ws.layout, 0);
  ws.es.restart();
  std::memset(ws.pack.bytes.get(), 0, kPackBufferSize);
  ws.pack.fill = 0;
  ws.pack.overrun = false;
}

// Where the production is within the current still's coded groups.
struct StillCursor {
  PreparedStill still;
  std::size_t gop = 0;      // the record of the current VOBU
  int32_t repeatsLeft = 0;  // VOBUs that record still serves
  int32_t vobus = 0;        // the picture's VOBUs (its display time)
  std::string caption;      // shown by the subpicture stream ("": none)
};

// Puts this VOBU's group of pictures into the workspace's EsBuffer: the
// still's next record, or the last one again.
ProductionResult loadVobuGroup(Workspace& ws, StillCursor& c) {
  if (c.repeatsLeft == 0) {
    if (c.gop >= c.still.gops.size()) return kProduceBufferGuard;
    const GopRecord& g = c.still.gops[c.gop++];
    ws.es.load(g.bytes.data(), g.bytes.size(), g.bitPosition);
    std::memcpy(ws.es.pictureStart, g.pictureStart, sizeof g.pictureStart);
    ws.es.pictures = g.pictures;
    c.repeatsLeft = g.repeats;
  }
  ws.log.print("%s", c.still.gops[c.gop - 1].log.c_str());
  --c.repeatsLeft;
  return kProduceDone;
}

// A new picture begins a cell; when its title is full it begins the next
// title first. A title's first picture opens the title's sound, if any.
ProductionResult beginPicture(ConversionJob& job, Workspace& ws, ProgressSink& sink, TitleSoundAhead* sound) {
  TitleLayout& layout = ws.layout;
  if (ws.mux.cellId == job.plan.titleSizes[job.titleIndex]) {
    if (!job.vob.close()) return kProduceVobWriteFailed;
    if (const ProductionResult r = finishTitle(job, ws, job.titleIndex, sink); r != kProduceDone) return r;
    if (sound) sound->release(job.titleIndex);
    if (job.titleIndex + 1 >= kMaxTitles) return kProduceBufferGuard;
    ++job.titleIndex;
    job.vobFileNumber = 1;
    startTitle(ws.mux, layout, job.titleIndex);
    if (!createVob(job)) return kProduceVobCannotCreate;
  }
  if (layout.titles[job.titleIndex].cellCount >= kCellSlots - 2) return kProduceBufferGuard;
  startCell(ws.mux, layout, job.titleIndex);
  return kProduceDone;
}

// Takes the sound of the title's VOBU b from the titles' sound encoded
// ahead, waiting for it with the windows alive; a title whose sound failed
// keeps why in the job.
ProductionResult takeVobuAudio(ConversionJob& job, Workspace& ws, ProgressSink& sink, TitleSoundAhead& sound,
                               int32_t b, VobuAudio& out) {
  StageTimer timer(job.profile, Stage::Audio);
  const int t = job.titleIndex;
  const int64_t first = firstAudioFrameOfVobu(b, kAc3FrameTicks, ws.mux.tv);
  const int32_t count = audioFramesOfVobu(b, kAc3FrameTicks, ws.mux.tv);
  if (count > kMaxVobuAudioFrames) return kProduceAudioFailed;
  SoundWait w;
  while ((w = sound.wait(t, first + count, 20)) == SoundWait::Waiting) {
    sink.pumpMessages();
    if (sink.isCancelled()) return kProduceCancelled;
  }
  if (w == SoundWait::Failed) {
    job.soundFailure = sound.failure(t);
    return kProduceAudioFailed;
  }
  describeVobuAudio(out, sound.frame(t, first), first, count, sound.delaySamples(t), ws.mux.startDelay, ws.mux.tv);
  return kProduceDone;
}

// Multiplexes the group in the EsBuffer as the title's next VOBU, with the
// title's sound when it has one, and writes its packs.
ProductionResult muxAndWriteVobu(ConversionJob& job, Workspace& ws, ProgressSink& sink, DebugLog* log,
                                 TitleSoundAhead* sound, const std::vector<uint8_t>* subpicture) {
  TitleLayout& layout = ws.layout;
  if (layout.vobuCount >= kMaxTitleVobus) return kProduceBufferGuard;
  VobuAudio audio;
  const bool withAudio = sound != nullptr;
  if (withAudio) {
    if (const ProductionResult r = takeVobuAudio(job, ws, sink, *sound, layout.vobuCount, audio); r != kProduceDone) {
      return r;
    }
  }
  const int32_t vobuStart = beforeVobu(ws.mux, layout, job.vobFileNumber);
  MuxResult muxed;
  {
    StageTimer t(job.profile, Stage::Mux);
    muxed = muxVobu(layout.vobuCount, ws.es, ws.mux, ws.pack, log, withAudio ? &audio : nullptr, subpicture);
  }
  if (muxed != kMuxDone) return kProduceBufferGuard;
  if (ws.mux.jobSector > kMaxJobSectors) return kProduceImageTooLarge;
  if (ws.pack.fill % kSectorSize != 0) return kProducePackMisaligned;
  ProductionResult written;
  {
    StageTimer t(job.profile, Stage::Write);
    written = writePackBuffer(job, ws);
  }
  if (written != kProduceDone) return written;
  afterVobu(ws.mux, layout, job.titleIndex, vobuStart);
  ws.pack.clear();
  return kProduceDone;
}

// The menus are given the list's pictures, and the chapter menus are drawn
// and coded as their pictures come; without menus none are made ahead.
void startMenus(ConversionJob& job, Workspace& ws, const std::vector<std::string>& pictures) {
  if (job.settings.menu) job.pictures = pictures;
  if (job.settings.menu) {
    if (!ws.menu) ws.menu = std::make_unique<MenuWorkspace>();
    startMenusAhead(*ws.menu, job.settings, job.plan, job.pictures, job.japaneseMenus, job.titleNames);
  } else if (ws.menu) {
    ws.menu->ahead = MenuPagesAhead{};
  }
}

// The titles' sound encoded ahead of the multiplexer and not yet written:
// about 40 minutes of AC-3 besides the title being written.
constexpr int64_t kSoundBytesAhead = int64_t{64} << 20;
// The AC-3 frames the titles share: about 20 minutes of sound.
constexpr int64_t kSoundCacheBytes = int64_t{32} << 20;

// What each title's sound is made of: its frames and its first picture.
std::vector<TitleSoundPlan> titleSoundPlans(const ConversionJob& job, const std::vector<std::string>& pictures) {
  std::vector<TitleSoundPlan> plans;
  std::size_t first = 0;
  const std::vector<int64_t> vobus = titleVobuCounts(job);
  for (std::size_t t = 0; t < vobus.size(); ++t) {
    TitleSoundPlan plan;
    plan.frames = titleAc3Frames(vobus[t], job.disc.tv);
    if (first < pictures.size()) plan.firstPicture = pictures[first];
    first += static_cast<std::size_t>(job.plan.titleSizes[t]);
    plans.push_back(std::move(plan));
  }
  return plans;
}

// The workers that prepare the stills: as many as asked for, or one a
// usable core, and no more than the memory holds.
int pipelineWorkers(const ConversionJob& job) {
  return boundWorkersByMemory(job.workers > 0 ? job.workers : defaultWorkerCount(),
                              memoryForWorkers(job.settings, platform::availableMemoryBytes()),
                              movingWorkerBytes(job.settings, job.pictureTransitions));
}

// Every picture's display time, in VOBUs.
std::vector<int32_t> pictureUnitList(const ConversionJob& job, std::size_t pictures) {
  std::vector<int32_t> units;
  for (std::size_t k = 0; k < pictures; ++k) units.push_back(pictureUnitsOf(job, static_cast<int32_t>(k)));
  return units;
}

// Writes the current still's next VOBU; the first VOBU of a picture begins
// its cell (and, when the title is full, the next title), any other one
// continues the cell.
ProductionResult writeStillVobu(ConversionJob& job, Workspace& ws, ProgressSink& sink, TitleSoundAhead* sound,
                                DebugLog* log, StillCursor& cursor, bool newPicture) {
  if (const ProductionResult r = loadVobuGroup(ws, cursor); r != kProduceDone) return r;
  const std::vector<uint8_t>* subpicture = nullptr;
  if (newPicture) {
    if (const ProductionResult r = beginPicture(job, ws, sink, sound); r != kProduceDone) return r;
    // The caption is shown from the cell's first picture to its end.
    if (!cursor.caption.empty()) {
      if (!ws.captions) ws.captions = std::make_unique<CaptionPainter>();
      const int64_t b = ws.layout.vobuCount;
      const int64_t ticks = vobuStartTicks(ws.mux.tv, b + cursor.vobus) - vobuStartTicks(ws.mux.tv, b);
      if (captionSubpicture(*ws.captions, cursor.caption, job.settings, job.disc, ticks, ws.spu)) subpicture = &ws.spu;
    }
  } else {
    continueCell(ws.mux);
  }
  return muxAndWriteVobu(job, ws, sink, log, sound, subpicture);
}

// Waits for still k (the windows stay alive, a cancel is seen at once)
// and takes it; a failure is reported with its picture's name.
ProductionResult takeStill(StillPipeline& pipeline, ConversionJob& job, ProgressSink& sink,
                           const std::vector<std::string>& pictures, int32_t k, PreparedStill& out) {
  while (!pipeline.waitFor(k, 20)) {
    sink.pumpMessages();
    if (sink.isCancelled()) return kProduceCancelled;
  }
  out = pipeline.take(k);
  job.picturePath = pictures[static_cast<std::size_t>(k)];
  if (out.status == StillStatus::kNoMemory) return kProduceBufferGuard;
  if (out.status == StillStatus::kStopped) return kProduceCancelled;
  if (out.loadResult != kLoadOk) return loadFailure(out.loadResult);
  if (out.status == StillStatus::kVideoEncoderFailed) return kProduceVideoFailed;
  return kProduceDone;
}

// Takes the next picture early, for the transition into it that ends the
// current picture's display time, and puts the transition's groups after
// the current still's.
ProductionResult takeTransitionInto(StillPipeline& pipeline, ConversionJob& job, ProgressSink& sink,
                                    const std::vector<std::string>& pictures, const std::vector<int32_t>& units,
                                    int32_t transitionUnits, StillCursor& cursor, PreparedStill& next) {
  if (const ProductionResult r = takeStill(pipeline, job, sink, pictures, job.picturesRead, next); r != kProduceDone) {
    return r;
  }
  job.picturePath = pictures[static_cast<std::size_t>(job.picturesRead - 1)];
  // The still part fills the VOBUs before the transition exactly.
  int32_t stillVobus = 0;
  for (const GopRecord& g : cursor.still.gops) stillVobus += g.repeats;
  const int32_t own = units[static_cast<std::size_t>(job.picturesRead - 1)];
  if (stillVobus != own - transitionUnits || static_cast<int32_t>(next.incoming.size()) != transitionUnits) {
    return kProduceBufferGuard;
  }
  for (GopRecord& g : next.incoming) cursor.still.gops.push_back(std::move(g));
  return kProduceDone;
}

}  // namespace

ProductionResult produceTitles(ConversionJob& job, Workspace& ws, const std::string& listPath, ProgressSink& sink) {
  resetWorkspace(job, ws);
  DebugLog* log = ws.log.isOpen() ? &ws.log : nullptr;
  const PcmSourceFactory soundFactory = titleSound(job);
  job.list = platform::File(listPath, "r");
  if (!job.list) return kProduceListCannotOpen;
  // The workers prepare the pictures ahead of the VOBUs this thread writes.
  bool endLine = false;
  const std::vector<std::string> pictures = readPictureList(job.list.get(), endLine);
  startMenus(job, ws, pictures);

  if (!createVob(job)) {
    job.list.close();
    return kProduceVobCannotCreate;
  }
  const int workers = pipelineWorkers(job);
  const std::vector<int32_t> units = pictureUnitList(job, pictures.size());
  const std::vector<PicturePlace> places = picturePlaces(job.plan.titleSizes, job.plan.titleCount, pictures.size());
  // Captions go into the pictures, or into the titles' subpicture streams.
  const bool subtitles = job.settings.captions == CaptionMode::Subtitles;
  StillPipeline pipeline(pictures, job.settings, job.disc, job.converter, job.tempFolder, log != nullptr, workers,
                         job.profile, places, units, subtitles ? std::vector<std::string>() : job.pictureCaptions,
                         job.videoFrames, job.keptPictures, job.pictureTransitions);
  std::unique_ptr<TitleSoundAhead> ahead;
  if (soundFactory) {
    ahead = std::make_unique<TitleSoundAhead>(soundFactory, titleSoundPlans(job, pictures), workers, kSoundBytesAhead,
                                             kSoundCacheBytes);
  }
  TitleSoundAhead* sound = ahead.get();
  auto stop = [&](ProductionResult result) {
    if (ahead) {
      ahead->stop();
      if (job.profile) {
        const Ac3CacheCounts counts = ahead->cacheCounts();
        job.profile->audioFramesTaken = counts.taken;
        job.profile->audioFramesMade = counts.filled;
        job.profile->audioWarmUpFrames = ahead->warmUpFrames();
      }
    }
    pipeline.stop();
    // The last packs may still be in stdio's buffer: a run that is done
    // only when they reach the file.
    const bool closed = job.vob.close();
    job.list.close();
    return result == kProduceDone && !closed ? kProduceVobWriteFailed : result;
  };

  StillCursor cursor;
  int32_t vobusLeft = 0;  // of the picture being written
  // The next picture, taken early for the transition into it that ends
  // this one's display time.
  PreparedStill next;
  bool haveNext = false;
  for (;;) {
    sink.pumpMessages();
    if (sink.isCancelled()) return stop(kProduceCancelled);
    const bool newPicture = vobusLeft == 0;
    if (newPicture) {
      if (job.picturesRead == static_cast<int32_t>(pictures.size())) {
        return stop(!endLine && ws.layout.vobuCount == 0 ? kProduceListEmpty : kProduceDone);
      }
      job.picturePath = pictures[static_cast<std::size_t>(job.picturesRead)];
      ws.log.print("%03d: %s Read.\n", job.picturesRead + 1, job.picturePath.c_str());
      cursor = StillCursor{};
      if (haveNext) {
        cursor.still = std::move(next);
        job.picturePath = pictures[static_cast<std::size_t>(job.picturesRead)];
        haveNext = false;
      } else if (const ProductionResult r = takeStill(pipeline, job, sink, pictures, job.picturesRead, cursor.still);
                 r != kProduceDone) {
        return stop(r);
      }
      cursor.still.incoming.clear();  // placed at the end of the picture before
      if (ws.menu && ws.menu->ahead.active) {
        addPictureToMenus(*ws.menu, cursor.still.chapterThumbnail, cursor.still.titleThumbnail);
      }
      vobusLeft = units[static_cast<std::size_t>(job.picturesRead)];
      cursor.vobus = vobusLeft;
      if (subtitles && static_cast<std::size_t>(job.picturesRead) < job.pictureCaptions.size()) {
        cursor.caption = job.pictureCaptions[static_cast<std::size_t>(job.picturesRead)];
      }
      ++job.picturesRead;
      // A transition into the next picture of the title takes this one's
      // last VOBUs.
      const std::size_t taken = static_cast<std::size_t>(job.picturesRead - 1);
      if (const int32_t transitionUnits = transitionVobusOutOf(job.settings, job.pictureTransitions, taken);
          transitionUnits > 0 && !places[taken].last) {
        const ProductionResult r =
            takeTransitionInto(pipeline, job, sink, pictures, units, transitionUnits, cursor, next);
        if (r != kProduceDone) return stop(r);
        haveNext = true;
      }
    }
    --vobusLeft;
    if (const ProductionResult r = writeStillVobu(job, ws, sink, sound, log, cursor, newPicture); r != kProduceDone) {
      return stop(r);
    }
    sink.drawProgress(job.unitsDone, job.totalUnits, kProgressBlue);
    if (job.unitsDone < job.totalUnits) ++job.unitsDone;
  }
}

}  // namespace smx
