#include "job/production.h"

#include <cstring>

#include "job/still_pipeline.h"
#include "platform/platform.h"

namespace smx {

namespace {

void closeFile(std::FILE*& f) {
  if (f) std::fclose(f);
  f = nullptr;
}

bool createVob(ConversionJob& job) {
  job.vobPath = vobFilePath(job.settings.outputFolder, job.titleIndex, job.vobFileNumber);
  job.vob = std::fopen(job.vobPath.c_str(), "wb");
  return job.vob != nullptr;
}

bool writeAll(std::FILE* f, const uint8_t* data, std::size_t n) { return std::fwrite(data, 1, n, f) == n; }

// A list line that carries no picture: a first byte that is a space, a
// control character or from 0x80 up, a ';', or a "//" comment. A single '/'
// begins a full path.
bool isSkippedLine(const std::string& line) {
  if (line.empty()) return true;
  const unsigned char c = static_cast<unsigned char>(line[0]);
  if (c <= 0x20 || c >= 0x80 || c == ';') return true;
  return line.size() >= 2 && line[0] == '/' && line[1] == '/';
}

bool isEndLine(const std::string& line) { return compareFolded(line.c_str(), "END") == 0; }

}  // namespace

int32_t writePackBuffer(ConversionJob& job, Workspace& ws) {
  const std::size_t n = static_cast<std::size_t>(ws.pack.fill);
  const uint8_t* data = ws.pack.bytes.get();
  const int32_t limit = ws.layout.vobFileSectors;
  if (ws.mux.fileSector < limit) {
    return writeAll(job.vob, data, n) ? 0 : kProduceVobWriteFailed;
  }
  const std::size_t e = static_cast<std::size_t>(ws.mux.fileSector - limit) * kSectorSize;
  if (!writeAll(job.vob, data, n - e)) return kProduceVobWriteFailed;
  const bool closed = std::fclose(job.vob) == 0;
  job.vob = nullptr;
  if (!closed) return kProduceVobWriteFailed;
  if (++job.vobFileNumber > kMaxVobFiles) return kProduceTooManyVobFiles;
  if (!createVob(job)) return kProduceVobCannotCreate;
  if (!writeAll(job.vob, data + (n - e), e)) return kProduceVobWriteFailed;
  ws.mux.fileSector -= limit;
  return 0;
}

int32_t finishTitle(ConversionJob& job, Workspace& ws, int title, ProgressSink& sink) {
  endTitle(ws.mux, ws.layout, title);
  computeTitleTimes(ws.layout, title);
  const TitleSetInput input{job.plan.titleCount, job.settings.aspectCode, job.settings.endless};
  if (writeTitleSetIfo(ws.layout, title, input, job.settings.outputFolder, ws.ifoBuffer.get(), job.ifoPath) != 0) {
    return kProduceIfoFailed;
  }
  sink.setCaption("VOBUﾎﾟｲﾝﾀ更新中");
  int r;
  {
    StageTimer t(job.profile, Stage::PointerPass);
    r = updateVobuPointers(title, job.settings.outputFolder, ws.layout, ws.ring, sink);
  }
  sink.setCaption("DVDｲﾒｰｼﾞ作成中");
  return r != 0 ? kProducePointersFailed : 0;
}

int32_t produceTitles(ConversionJob& job, Workspace& ws, const std::string& listPath, ProgressSink& sink) {
  const JobSettings& s = job.settings;
  const int32_t units = s.displayUnits < 1 ? 1 : s.displayUnits;
  job.titleIndex = 0;
  job.vobFileNumber = 1;
  job.picturesRead = 0;
  startJob(ws.mux);
  startTitle(ws.mux, ws.layout, 0);
  std::memset(ws.es.bytes.get(), 0, kEsBufferSize);
  ws.es.bitPosition = 0;
  ws.es.overrun = false;
  std::memset(ws.pack.bytes.get(), 0, kPackBufferSize);
  ws.pack.fill = 0;
  ws.pack.overrun = false;
  DebugLog* log = ws.log.isOpen() ? &ws.log : nullptr;

  job.list = std::fopen(listPath.c_str(), "r");
  if (!job.list) return kProduceListCannotOpen;
  // The pictures of the list up to its end or an "END" line; the workers
  // prepare them ahead of the VOBUs this thread writes.
  std::vector<std::string> pictures;
  std::string line;
  bool endLine = false;
  while (platform::readTextLine(job.list, line)) {
    if (isSkippedLine(line)) continue;
    if ((endLine = isEndLine(line))) break;
    pictures.push_back(line);
  }
  if (s.menu) job.pictures = pictures;
  if (!createVob(job)) {
    closeFile(job.list);
    return kProduceVobCannotCreate;
  }
  StillPipeline pipeline(pictures, s, job.converter, job.tempFolder, log != nullptr,
                         job.workers > 0 ? job.workers : defaultWorkerCount(), job.profile);
  auto stop = [&](int32_t result) {
    pipeline.stop();
    closeFile(job.vob);
    closeFile(job.list);
    return result;
  };

  PreparedStill still;
  std::size_t gop = 0;      // the record of the current VOBU
  int32_t repeatsLeft = 0;  // VOBUs that record still serves
  for (;;) {
    sink.pumpMessages();
    if (sink.isCancelled()) return stop(kProduceCancelled);
    TitleLayout& layout = ws.layout;
    const bool newPicture = layout.vobuCount % units == 0;
    if (newPicture) {
      if (job.picturesRead == static_cast<int32_t>(pictures.size())) {
        return stop(!endLine && layout.vobuCount == 0 ? kProduceListEmpty : kProduceDone);
      }
      job.picturePath = pictures[static_cast<std::size_t>(job.picturesRead)];
      ws.log.print("%03d: %s Read.\n", job.picturesRead + 1, job.picturePath.c_str());
      // The windows stay alive while a worker is still on this picture.
      while (!pipeline.waitFor(job.picturesRead, 20)) sink.pumpMessages();
      still = pipeline.take(job.picturesRead);
      if (still.loadResult != kLoadOk) return stop(kProduceLoadBase + still.loadResult);
      ++job.picturesRead;
      gop = 0;
      repeatsLeft = 0;
    }
    // This VOBU's group of pictures: the next record, or the last one again.
    if (repeatsLeft == 0) {
      if (gop >= still.gops.size()) return stop(kProduceBufferGuard);
      const GopRecord& g = still.gops[gop++];
      ws.es.clear();
      std::memcpy(ws.es.bytes.get(), g.bytes.data(), g.bytes.size());
      ws.es.bitPosition = g.bitPosition;
      std::memcpy(ws.es.pictureStart, g.pictureStart, sizeof g.pictureStart);
      repeatsLeft = g.repeats;
    }
    ws.log.print("%s", still.gops[gop - 1].log.c_str());
    --repeatsLeft;

    if (newPicture) {
      if (ws.mux.cellId == job.plan.titleSizes[job.titleIndex]) {
        // The title is full: this picture begins the next one.
        closeFile(job.vob);
        if (const int32_t r = finishTitle(job, ws, job.titleIndex, sink); r != 0) return stop(r);
        if (job.titleIndex + 1 >= kMaxTitles) return stop(kProduceBufferGuard);
        ++job.titleIndex;
        job.vobFileNumber = 1;
        startTitle(ws.mux, layout, job.titleIndex);
        if (!createVob(job)) return stop(kProduceVobCannotCreate);
      }
      if (layout.titles[job.titleIndex].cellCount >= kCellSlots - 2) return stop(kProduceBufferGuard);
      startCell(ws.mux, layout, job.titleIndex);
    } else {
      continueCell(ws.mux);
    }
    if (layout.vobuCount >= kMaxTitleVobus) return stop(kProduceBufferGuard);
    const int32_t vobuStart = beforeVobu(ws.mux, layout, job.vobFileNumber);
    int muxed;
    {
      StageTimer t(job.profile, Stage::Mux);
      muxed = muxVobu(layout.vobuCount, ws.es, ws.mux, ws.pack, log);
    }
    if (muxed != 0) return stop(kProduceBufferGuard);
    if (ws.mux.jobSector > kMaxJobSectors) return stop(kProduceImageTooLarge);
    if (ws.pack.fill % kSectorSize != 0) return stop(kProducePackMisaligned);
    int32_t written;
    {
      StageTimer t(job.profile, Stage::Write);
      written = writePackBuffer(job, ws);
    }
    if (written != 0) return stop(written);
    afterVobu(ws.mux, layout, job.titleIndex, vobuStart);
    ws.pack.clear();
    sink.drawProgress(job.unitsDone, job.totalUnits, kProgressBlue);
    if (job.unitsDone < job.totalUnits) ++job.unitsDone;
  }
}

}  // namespace smx
