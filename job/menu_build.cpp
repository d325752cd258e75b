/*
 * Makes the DVD menus and writes them into the disc folder. While titles are produced,
 * startMenusAhead and addPictureToMenus draw chapter pages and have them coded, on a second thread
 * when one starts. buildChapterMenus uses those pages, draws the missing ones, and writes a VOB
 * and tables for each title set. buildTitleMenu must follow it, as it needs the changed IFOs, the
 * thumbnails and the encoder set up there. The steps share MenuWorkspace, whose es buffer holds
 * one coded page at a time. Button and end commands rely on the order in which PGCs are added.
 */
#include "job/menu_build.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dvd/ifo_records.h"
#include "dvd/menu_vob.h"
#include "job/music_plan.h"
#include "job/stage_params.h"
#include "platform/messages.h"

namespace smx {

namespace {

constexpr int32_t kQualityHigh = 2;

// The last folder name of a picture's path ("/a/b/c.jpg" gives "b").
std::string parentFolderName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // Without a folder part, or with only the root slash, there is no name; the test for 0 also
  // keeps slash - 1 below from wrapping round. "b/c.jpg" has no earlier slash, so the name starts
  // at 0 and gives "b".
  if (slash == std::string::npos || slash == 0) return std::string();
  const std::size_t before = path.rfind('/', slash - 1);
  const std::size_t start = before == std::string::npos ? 0 : before + 1;
  return path.substr(start, slash - start);
}

// Titles follow one another in the picture list, so the sizes before a title add up to its first
// index: sizes 3, 5 and 2 put title 2 at index 8.
int32_t firstPictureOf(const TitlePlan& plan, int title) {
  int32_t k = 0;
  for (int t = 0; t < title; ++t) k += plan.titleSizes[t];
  return k;
}

// A title's name where the job named its titles, else titleLabelOf's.
std::string namedTitleLabel(const std::vector<std::string>& names, const JobSettings& settings, const TitlePlan& plan,
                            const std::vector<std::string>& pictures, bool japanese, int title) {
  if (title >= 0 && static_cast<std::size_t>(title) < names.size() && !names[static_cast<std::size_t>(title)].empty()) {
    return names[static_cast<std::size_t>(title)];
  }
  return titleLabelOf(settings, plan, pictures, japanese, title);
}

// Loads a picture fitted into the whole frame (no overscan margin: the
// thumbnail shows all of it) into ws.image.
LoadResult loadFrame(const MenuJob& job, MenuWorkspace& ws, const std::string& path) {
  FitParams fit = fitParams(job.settings, job.disc);
  fit.overscanLines = 0;
  fit.overscanPixels = 0;
  return loadPicture(path, fit, job.converter, job.tempBmpPath, ws.image);
}

}  // namespace

bool codeMenuPicture(const JobSettings& settings, const DiscProfile& disc, SourceImage& page, FrameStore& frame,
                     EncoderState& encoder, EsBuffer& es) {
  // Pages are drawn at 480 lines and brought to the disc's frame height only here, in the caller's
  // own buffer, which afterwards may no longer be the page as drawn. The EsBuffer is restarted as
  // well, so a caller must multiplex or keep one page before it codes another.
  stretchMenuPage(page, disc.tv.frameHeight);
  convertToYCbCr(page, colourParams(settings, disc), frame);
  startStill(encoder, kQualityHigh);
  es.restart();
  // Pages multiplexed without paced packs have no padding packs to meet
  // the least bits: the encoder keeps its own rule there.
  EncodeParams params = encodeParams(settings, disc);
  if (!disc.pacedPacks) params.leastBitsByPadding = 0;
  return encodeGop(es, encoder, frame, params) == kGopDone;
}

bool codeMenuPicture(const JobSettings& settings, const DiscProfile& disc, MenuWorkspace& ws) {
  return codeMenuPicture(settings, disc, ws.page, ws.frame, ws.encoder, ws.es);
}

namespace {

// Keeps the group of pictures coded in es.
void keepCodedPage(const EsBuffer& es, CodedMenuPage& p) {
  // loadCodedAhead puts these same four items back into an EsBuffer. The picture count doubles as
  // the mark of a coded page: codedAhead takes 0 as not coded.
  p.bytes.assign(es.data(), es.data() + es.byteLength());
  p.bitPosition = es.bitPosition();
  std::memcpy(p.pictureStart, es.pictureStart, sizeof p.pictureStart);
  p.pictures = es.pictures;
}

// Each waiting task owns a whole uncompressed page, so the queue is kept short: with four waiting,
// code() blocks until the thread takes one. The page being coded has already left the queue and is
// not counted.
constexpr std::size_t kPagesWaitingMax = 4;

}  // namespace

bool MenuPageCoder::start(const JobSettings& settings, const DiscProfile& disc) {
  // Joining an earlier thread first lets the members below be written without the lock. The
  // buffers are allocated once and reused by later starts. After a false result no thread runs,
  // and startMenusAhead goes on without a coder.
  finish();
  settings_ = settings;
  disc_ = disc;
  closing_ = false;
  try {
    if (!buffers_) buffers_ = std::make_unique<PageCodingBuffers>();
    initEncoder(buffers_->encoder);
    thread_ = std::thread([this] { run(); });
  } catch (const std::exception&) {  // no memory, or no thread
    return false;
  }
  return true;
}

// The thread writes to out later, so the page it points to must keep its address, and must not be
// read, until finish() has returned.
void MenuPageCoder::code(std::vector<uint8_t> rgb, CodedMenuPage* out) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return tasks_.size() < kPagesWaitingMax; });
  tasks_.push_back(Task{std::move(rgb), out});
  changed_.notify_all();
}

// Closing does not cancel: run() returns only once the queue is empty, so after the join each page
// handed in has been tried. The flag is set under the lock; otherwise the thread could test it,
// miss the notification and sleep on. Without a running thread the call does nothing.
void MenuPageCoder::finish() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void MenuPageCoder::run() {
  PageCodingBuffers& b = *buffers_;
  for (;;) {
    Task task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Wakes a code() call that waits for room; both directions share this one condition. The lock
    // is released by now, so further pages can be queued while this one is being coded.
    changed_.notify_all();
    // The size is set again for each task, as codeMenuPicture stretches this same page. The copy
    // takes its length from task.rgb, which has to be a page in exactly this layout.
    b.page.width = kFrameWidth;
    b.page.height = kFrameHeight;
    b.page.stride = stride24(kFrameWidth);
    std::memcpy(b.page.picture.get(), task.rgb.data(), task.rgb.size());
    // A page that cannot be coded stays empty: the menu step makes it.
    if (codeMenuPicture(settings_, disc_, b.page, b.frame, b.encoder, b.es)) keepCodedPage(b.es, *task.out);
  }
}

bool loadMenuBackground(MenuWorkspace& ws, const JobSettings& settings, const JpegConverter& converter,
                        const std::string& tempBmpPath) {
  // Cleared first, so that a failure leaves no earlier picture behind and drawPageBackground falls
  // back to the photo or the gradient.
  ws.background.clear();
  if (settings.menuBackground.empty()) return true;
  // Fitted as the pictures are, into the 480 lines a page is drawn at,
  // without a margin: the whole page is the background.
  FitParams fit = fitParams(settings, discProfileFor(settings));
  fit.overscanLines = 0;
  fit.overscanPixels = 0;
  fit.frameHeight = kFrameHeight;
  if (loadPicture(settings.menuBackground, fit, converter, tempBmpPath, ws.image) != kLoadOk) return false;
  const std::size_t bytes = static_cast<std::size_t>(stride24(kFrameWidth)) * kFrameHeight;
  // The picture must fill the drawing frame exactly, since the copy below and the size test in
  // drawPageBackground both count on this layout. A PAL disc keeps the 480 lines too, because its
  // pages are stretched when they are coded.
  if (ws.image.width != kFrameWidth || ws.image.height != kFrameHeight || ws.image.stride != stride24(kFrameWidth)) {
    return false;
  }
  ws.background.assign(ws.image.picture.get(), ws.image.picture.get() + bytes);
  return true;
}

void finishMenusAhead(MenuWorkspace& ws) {
  if (ws.ahead.coder) ws.ahead.coder->finish();
}

namespace {

// A page's cell: the mux state at its start.
void startPageCell(const MenuJob& job, MuxState& mux, uint16_t vobId) {
  // titleSector is left alone on purpose of continuity: it runs on from page to page, so each
  // cell's sectors follow those of the cell before it in the VOB.
  mux.vobId = vobId;
  mux.cellId = 1;
  mux.cellVobu = 0;
  mux.tv = job.disc.tv;
  // A paced disc's pages are paced as its titles are; each page is a cell
  // of its own that starts its clock at 0, its buffers empty.
  mux.pacedPacks = job.disc.pacedPacks;
  mux.startDelay = mux.pacedPacks ? kPacedStartDelay : 0;
  mux.exactNavTimes = job.disc.exactNavTimes;
  mux.pendingPictures = 0;
  mux.scrNotBefore27 = 0;
}

}  // namespace

int32_t menuLoopVobus(int64_t musicFrames, const TvSystem& tv) {
  // Starting at one VOBU, the loop grows until its audio covers the song or one more VOBU would
  // pass kMenuLoopMaxFrames. The result is the shortest loop that holds the song, or else the
  // longest one allowed.
  int32_t n = 1;
  while (audioFramesOfVobus(n, tv) < musicFrames && audioFramesOfVobus(n + 1, tv) <= kMenuLoopMaxFrames) ++n;
  return n;
}

namespace {

// Encodes one loop of the menus' music into ws.music (nothing without
// music). The loop is as long as the page's VOBUs; a song longer than that
// fades out over its last 3 s, as a title's cut music does. Returns a
// MenuResult.
MenuResult encodeMenuMusic(MenuJob& job, MenuWorkspace& ws) {
  MenuMusicLoop& m = ws.music;
  // Zero tells addMenuPage and the table code that there is no music. The real count is stored
  // only at the very end, so a failed encode leaves no half-made loop in use.
  m.vobus = 0;
  m.frames.clear();
  m.vobu.clear();
  if (job.musicFiles.empty()) return kMenuDone;
  const TvSystem& tv = job.disc.tv;
  const int32_t vobus = menuLoopVobus(job.musicFrames, tv);
  const MusicPlay play{job.musicFiles, job.musicFrames, audioFramesOfVobus(vobus, tv), false, &job.musicFailure};
  job.musicFailure = MusicFailure{};
  // The factory holds a reference to the local play, so the sound must be ended before this
  // function returns; endTitleAudio below is called after success and failure alike.
  const PcmSourceFactory song = [&play](const TitleSoundRequest&) { return std::make_unique<MusicPcmSource>(play); };
  bool encoded = startTitleAudio(ws.audio, song, TitleSoundRequest{}) == kTitleAudioOk;
  ws.audio.startDelay = job.disc.pacedPacks ? kPacedStartDelay : 0;
  // Offsets are kept instead of pointers because m.frames may move as it grows; the addresses are
  // filled in after the last insert. If the first two VOBUs held 4000 and 3800 bytes, the offsets
  // would begin 0, 4000, 7800.
  std::vector<std::size_t> at;
  for (int32_t b = 0; encoded && b < vobus; ++b) {
    VobuAudio v;
    encoded = encodeVobuAudio(ws.audio, b, v, tv) == kTitleAudioOk;
    if (!encoded) break;
    at.push_back(m.frames.size());
    m.frames.insert(m.frames.end(), v.frames, v.frames + static_cast<std::size_t>(v.count) * static_cast<std::size_t>(v.frameBytes));
    v.frames = nullptr;
    m.vobu.push_back(v);
  }
  endTitleAudio(ws.audio);
  if (!encoded) {
    m.vobu.clear();
    return kMenuMusicFailed;
  }
  for (std::size_t b = 0; b < m.vobu.size(); ++b) m.vobu[b].frames = m.frames.data() + at[b];
  if (!m.layout) m.layout = std::make_unique<TitleLayout>();
  if (!m.ring) m.ring = std::make_unique<NavRing>();
  m.vobus = vobus;
  return kMenuDone;
}

// Multiplexes the page coded in ws.es as the next menu cell; a player-safe
// disc's page has the silent audio track its titles have. Returns a
// MenuResult.
MenuResult muxPage(MenuJob& job, MenuWorkspace& ws, const MenuPageLayout& layout,
                   const std::vector<VmCommand>& commands, MuxState& mux, uint16_t vobId) {
  const TvSystem& tv = job.disc.tv;
  startPageCell(job, mux, vobId);
  VobuAudio audio;
  if (job.disc.audioTrackAlways) {
    // A page without music is a single VOBU, so only VOBU 0 of the silence is encoded. The sound
    // is ended after muxMenuPage has been handed its frames.
    bool encoded = startTitleAudio(ws.audio, silenceForEveryTitle(), TitleSoundRequest{}) == kTitleAudioOk;
    ws.audio.startDelay = mux.startDelay;
    encoded = encoded && encodeVobuAudio(ws.audio, 0, audio, tv) == kTitleAudioOk;
    if (!encoded) {
      endTitleAudio(ws.audio);
      return kMenuAudioFailed;
    }
  }
  // Buttons are laid out for 480 lines and have to be scaled as the picture was, or the highlights
  // would miss the stretched buttons.
  const MenuPageResult r = muxMenuPage(ws.es, scaleMenuLayout(layout, tv.frameHeight), commands,
                                       aspectCode(job.settings.aspect), mux, ws.pack, job.disc.audioTrackAlways ? &audio : nullptr);
  endTitleAudio(ws.audio);
  return r == kMenuPageDone ? kMenuDone : kMenuVobFailed;
}

bool writePacks(std::FILE* f, const PackBuffer& pack) {
  const std::size_t n = static_cast<std::size_t>(pack.fill);
  return std::fwrite(pack.bytes.get(), 1, n, f) == n;
}

std::string titleSetFile(const std::string& folder, int title, const char* ext) {
  char name[32];
  // Titles count from 0 and files from 1: title 0 with "IFO" gives VTS_01_0.IFO. The name is
  // appended as it is, so folder must already end with its separator.
  std::snprintf(name, sizeof name, "VTS_%02d_0.%s", title + 1, ext);
  return folder + name;
}

// A page cell's playback time: its VOBUs.
void setCellTime(MenuCell& cell, const TvSystem& tv, int32_t vobus) {
  encodeBcdFrames(cell.playbackTime, framesBeforeVobu(tv, vobus), tv);
}

// Multiplexes the page coded in ws.es as the next menu cell of
// ws.music.vobus VOBUs, each with its part of the music loop, and writes
// them to vob, which holds the menu VOBS from its start; then fills the
// cell's search pointers in place. Returns a MenuResult.
MenuResult writeMusicPage(MenuJob& job, MenuWorkspace& ws, const MenuPageLayout& layout,
                          const std::vector<VmCommand>& commands, MuxState& mux, std::FILE* vob, MenuCell& cell) {
  MenuMusicLoop& m = ws.music;
  const TvSystem& tv = job.disc.tv;
  const MenuPageLayout scaled = scaleMenuLayout(layout, tv.frameHeight);
  startPageCell(job, mux, cell.vobId);
  TitleLayout& l = *m.layout;
  NavRing& ring = *m.ring;
  l.vobuCount = 0;
  // The same coded still is multiplexed once for each VOBU; only the audio part and the VOBU
  // number change. The first sector, the NAV pack, must be copied to the ring before the pack
  // buffer is cleared.
  for (int32_t b = 0; b < m.vobus; ++b) {
    const int32_t start = mux.titleSector;
    mux.cellVobu = b;
    const MenuPageResult r = muxMenuPage(ws.es, scaled, commands, aspectCode(job.settings.aspect), mux, ws.pack,
                                         &m.vobu[static_cast<std::size_t>(b)], b);
    const bool written = r == kMenuPageDone && writePacks(vob, ws.pack);
    if (written) std::memcpy(ring.slot(b), ws.pack.bytes.get(), kSectorSize);
    ws.pack.clear();
    if (!written) return kMenuVobFailed;
    if (b > 0) cell.laterVobus.push_back(start);
    l.vobuStart[b] = start;
    l.vobuCell[b] = 1;
    l.vobuCount = b + 1;
  }
  // The search pointers, from the NAV packs kept, written over those of
  // the file.
  ring.readSlot = m.vobus;
  ring.writeSlot = 0;
  // Search pointers refer to the sectors of other VOBUs, later ones included, so they can be
  // filled only when all starts are known. This second pass overwrites the first sector of each
  // VOBU: with 2048-byte sectors, start 10 lies at byte 20480. It relies on sector 0 being the
  // start of the file.
  for (int32_t b = 0; b < m.vobus; ++b) {
    fillSearchPointers(ring, l, b);
    if (std::fseek(vob, static_cast<long>(l.vobuStart[b]) * kSectorSize, SEEK_SET) != 0 ||
        std::fwrite(ring.slot(b), 1, kSectorSize, vob) != static_cast<std::size_t>(kSectorSize)) {
      return kMenuVobFailed;
    }
  }
  // The position must return to the end, or the next page would overwrite packs of this one.
  return std::fseek(vob, 0, SEEK_END) == 0 ? kMenuDone : kMenuVobFailed;
}

// Multiplexes the page coded in ws.es as cell page + 1 of the menu VOB and adds its
// PGC: each page's PGC keeps the highlight on one of its buttons, records
// where the viewer came from, and a skipped still shows the page again. On a failure
// the VOB is named in job.failedPath; it stays open, its caller's to close.
// Returns a MenuResult.
MenuResult addMenuPage(MenuJob& job, MenuWorkspace& ws, const MenuPageLayout& layout,
                       const std::vector<VmCommand>& commands, MuxState& mux, std::FILE* vob,
                       const std::string& vobPath, int32_t page, uint16_t origin,
                       std::vector<MenuCell>& cells, std::vector<MenuPgc>& pgcs) {
  MenuCell cell;
  // Read before multiplexing, which advances titleSector; lastSector is taken afterwards. A page
  // of 40 sectors that starts at 100 covers 100 to 139.
  cell.firstSector = mux.titleSector;
  cell.vobId = static_cast<uint16_t>(page + 1);
  const bool music = ws.music.vobus > 0;
  setCellTime(cell, job.disc.tv, music ? ws.music.vobus : 1);
  if (music) {
    // The cell plays, and its PGC's post command loops it.
    cell.still = false;
    if (writeMusicPage(job, ws, layout, commands, mux, vob, cell) != kMenuDone) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
  } else {
    const MenuResult r = muxPage(job, ws, layout, commands, mux, cell.vobId);
    const bool written = r == kMenuDone && writePacks(vob, ws.pack);
    ws.pack.clear();
    if (!written) {
      job.failedPath = vobPath;
      return r == kMenuDone ? kMenuVobFailed : r;
    }
  }
  cell.lastSector = mux.titleSector - 1;
  cells.push_back(cell);
  MenuPgc pgc;
  pgc.pre = menuPagePreCommands(static_cast<int32_t>(layout.buttons.size()), origin);
  // Links the page to itself. The number holds because callers add the page PGCs before all
  // others, so page 0 is PGC 1; a PGC put in front would shift the links.
  pgc.post.push_back(vmLinkPgcn(page + 1));
  pgc.hasCell = true;
  pgc.audio = job.disc.audioTrackAlways || music;
  pgc.letterbox = job.settings.aspect == Aspect::Wide;
  pgc.cell = cell;
  pgcs.push_back(pgc);
  return kMenuDone;
}

// The commands of a chapter menu page's buttons, in button order.
std::vector<VmCommand> chapterPageCommands(const MenuPageLayout& layout, int32_t q) {
  // Each button yields exactly one command, a no-op where the action has no use on this page, so
  // that commands and buttons keep the same index. Page q is PGC q + 1: from page 1 the previous
  // page is PGC 1 and the next is PGC 3.
  std::vector<VmCommand> commands;
  for (const MenuButton& b : layout.buttons) {
    switch (b.action) {
      case MenuAction::PlayItem: commands.push_back(vmJumpVtsPtt(1, b.item + 1)); break;
      case MenuAction::PreviousPage: commands.push_back(vmSetHlBtnLinkPgcn(1, q)); break;
      case MenuAction::NextPage: commands.push_back(vmSetHlBtnLinkPgcn(1, q + 2)); break;
      case MenuAction::TitleMenu: commands.push_back(vmJumpSsVmgmMenu(kMenuTitle)); break;
      case MenuAction::PlayAll:
      case MenuAction::ChapterMenu: commands.push_back(vmNop()); break;
    }
  }
  return commands;
}

// A page's background: the background picture, else the gradient, or with
// the photo style the first title's first picture (its title menu
// thumbnail) blurred and darkened.
void drawPageBackground(SourceImage& page, const JobSettings& s, const std::vector<std::vector<uint8_t>>& titleThumbnails,
                        const std::vector<uint8_t>& background) {
  if (background.size() == static_cast<std::size_t>(stride24(kFrameWidth)) * kFrameHeight) {
    page.width = kFrameWidth;
    page.height = kFrameHeight;
    page.stride = stride24(kFrameWidth);
    std::memcpy(page.picture.get(), background.data(), background.size());
    return;
  }
  const MenuRect r = menuThumbnailRect(MenuKind::Title);
  // Rectangle ends are inclusive, hence the + 1: 10 to 109 is 100 wide. The photo style needs the
  // first title's thumbnail in exactly this size; when it is empty the gradient is drawn.
  const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
  if (s.menuStyle == MenuStyle::Photo && !titleThumbnails.empty() &&
      titleThumbnails.front().size() == static_cast<std::size_t>(stride24(w)) * h) {
    drawMenuPhotoBackground(page, titleThumbnails.front().data(), w, h);
  } else {
    drawMenuBackground(page);
  }
}

// The numbers under a chapter menu page's thumbnails.
std::vector<std::string> chapterPageLabels(const MenuPageLayout& layout) {
  std::vector<std::string> labels;
  for (const MenuButton& b : layout.buttons) {
    if (b.action == MenuAction::PlayItem) labels.push_back(std::to_string(b.item + 1));
  }
  return labels;
}

// Page q of title t's chapter menu when it was coded ahead, else null.
const CodedMenuPage* codedAhead(const MenuPagesAhead& a, int t, int32_t q) {
  // The list is empty when nothing was prepared, and a page that could not be drawn or coded has
  // no pictures; either way null makes the caller draw the page itself. The coder must be finished
  // before this is asked.
  if (t >= static_cast<int>(a.pages.size())) return nullptr;
  const std::vector<CodedMenuPage>& pages = a.pages[static_cast<std::size_t>(t)];
  if (q >= static_cast<int32_t>(pages.size()) || pages[static_cast<std::size_t>(q)].pictures == 0) return nullptr;
  return &pages[static_cast<std::size_t>(q)];
}

}  // namespace

void startMenusAhead(MenuWorkspace& ws, const JobSettings& settings, const TitlePlan& plan,
                     const std::vector<std::string>& pictures, bool japanese,
                     const std::vector<std::string>& titleNames) {
  MenuPagesAhead& a = ws.ahead;
  // The old coder is taken out and finished before the reset, because its thread writes into
  // a.pages, which the reset discards. The same object is then started again with its buffers.
  std::unique_ptr<MenuPageCoder> coder = std::move(a.coder);
  if (coder) coder->finish();
  a = MenuPagesAhead{};
  if (!settings.menu || (!ws.text.face && openTextRenderer(ws.text) != 0)) return;  // the menu step reports it
  initEncoder(ws.encoder);
  if (!coder) coder = std::make_unique<MenuPageCoder>();
  // When the thread does not start, a.coder stays empty and addPictureToMenus codes each page
  // itself with ws.encoder, which therefore has to be initialised above.
  if (coder->start(settings, discProfileFor(settings))) a.coder = std::move(coder);
  a.active = true;
  a.settings = settings;
  a.disc = discProfileFor(settings);
  a.plan = plan;
  a.pictures = pictures;
  a.titleNames = titleNames;
  a.japanese = japanese;
  // The pages get their places before the first one is queued: the coder is handed pointers into
  // these vectors, so they must not be resized while it runs.
  a.pages.resize(static_cast<std::size_t>(plan.titleCount));
  for (int t = 0; t < plan.titleCount; ++t)
    a.pages[static_cast<std::size_t>(t)].resize(static_cast<std::size_t>(menuPageCount(MenuKind::Chapter, plan.titleSizes[t])));
  a.titleThumbnails.resize(static_cast<std::size_t>(plan.titleCount));
}

void addPictureToMenus(MenuWorkspace& ws, const std::vector<uint8_t>& chapterThumbnail,
                       std::vector<uint8_t>& titleThumbnail) {
  MenuPagesAhead& a = ws.ahead;
  if (!a.active || a.title >= a.plan.titleCount) return;
  const int t = a.title;
  const int32_t c = a.chapter, chapters = a.plan.titleSizes[t];
  const int32_t q = c / kChaptersPerMenuPage, k = c % kChaptersPerMenuPage;
  // Stored before the background is drawn, because the photo style uses the first title's
  // thumbnail on the very first page too. The caller's buffer is moved from at a title's first
  // chapter and left untouched at the others.
  if (c == 0) a.titleThumbnails[static_cast<std::size_t>(t)] = std::move(titleThumbnail);
  if (k == 0) {
    drawPageBackground(ws.page, a.settings, a.titleThumbnails, ws.background);
    a.pageMissing = false;
  }
  const MenuPageLayout layout = layoutMenuPage(MenuKind::Chapter, chapters, q, a.plan.titleCount > 1);
  const MenuRect r = menuThumbnailRect(MenuKind::Chapter);
  const int32_t w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
  if (chapterThumbnail.size() == static_cast<std::size_t>(stride24(w)) * static_cast<std::size_t>(h)) {
    drawMenuThumbnail(ws.page, layout.buttons[static_cast<std::size_t>(k)].thumb, chapterThumbnail.data(), w, h,
                      ws.scratch.data());
  } else {
    a.pageMissing = true;  // the menu step draws this page from the pictures
  }
  // One missing thumbnail rules out the whole page, as the flag is cleared only when the next page
  // begins. Otherwise the page is complete at its last place or at the title's last chapter,
  // whichever comes first.
  if (!a.pageMissing && (k == kChaptersPerMenuPage - 1 || c == chapters - 1)) {
    const bool wide = a.settings.aspect == Aspect::Wide;
    drawMenuLabels(ws.page, ws.text, layout, chapterPageLabels(layout), menuTexts(a.japanese), wide);
    if (!a.settings.menuTitle.empty()) {
      drawMenuHeading(ws.page, ws.text, MenuKind::Chapter, namedTitleLabel(a.titleNames, a.settings, a.plan, a.pictures, a.japanese, t), wide);
    }
    CodedMenuPage& p = a.pages[static_cast<std::size_t>(t)][static_cast<std::size_t>(q)];
    if (a.coder) {
      const std::size_t bytes = static_cast<std::size_t>(ws.page.stride) * static_cast<std::size_t>(ws.page.height);
      // The thread gets a copy, since the next page may be drawn over ws.page while this one is
      // still being coded.
      a.coder->code(std::vector<uint8_t>(ws.page.picture.get(), ws.page.picture.get() + bytes), &p);
    } else if (codeMenuPicture(a.settings, a.disc, ws)) {
      keepCodedPage(ws.es, p);
    }
  }
  if (++a.chapter == chapters) {
    a.chapter = 0;
    ++a.title;
  }
}

bool japaneseMessages() { return platform::messageLanguageOfEnvironment() == platform::Language::Japanese; }

std::string titleLabelOf(const JobSettings& settings, const TitlePlan& plan, const std::vector<std::string>& pictures,
                         bool japanese, int title) {
  if (titlePerFolder(settings)) {
    const int32_t k = firstPictureOf(plan, title);
    if (k < static_cast<int32_t>(pictures.size())) {
      const std::string name = parentFolderName(pictures[static_cast<std::size_t>(k)]);
      if (!name.empty()) return name;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, japanese ? "タイトル %d" : "Title %d", title + 1);
  return text;
}

std::string titleLabel(const MenuJob& job, int title) {
  return namedTitleLabel(job.titleNames, job.settings, job.plan, job.pictures, job.japanese, title);
}

int32_t titleMenuPages(int32_t titles) { return titles > 1 ? menuPageCount(MenuKind::Title, titles) : 0; }

VmCommand titleEndCommand(int32_t titles, int title) {
  // The video manager's PGCs are numbered in the order buildTitleMenu adds them: title menu pages,
  // play-all, an end PGC for each title, the title menu entry, a chapter menu opener for each
  // title. Three titles on one page give 1, 2, 3 to 5, 6, and 7 to 9. A single title has only its
  // end PGC, number 1. The two number functions below follow the same scheme, so a change of order
  // has to be made in all these places.
  const int32_t pages = titleMenuPages(titles);
  const int32_t pgc = titles > 1 ? pages + 2 + title : 1;
  return vmCallSsVmgmPgc(pgc, 1);
}

MenuPgc titleEndPgc(int32_t titles, int title, bool endless) {
  MenuPgc p;
  if (endless) {
    // Leads to the next title and wraps round: with 3 titles, title 0 goes to number 2 and title 2
    // back to number 1.
    p.pre.push_back(vmJumpTT((title + 1) % titles + 1));
    return p;
  }
  const VmCommand chapterMenu = vmJumpSsVtsm(title + 1, 1, kMenuRoot);
  // The goto targets are command positions counted from 1. Command 3 returns to the title menu, or
  // to the chapter menu of a single title; 4 plays the next title or exits after the last; 5 opens
  // the chapter menu. An origin that matches neither test falls through to 3. A command inserted
  // here would shift both targets.
  p.pre.push_back(vmGotoIfGprmEquals(kOriginRegister, kOriginPlayAll, 4));
  p.pre.push_back(vmGotoIfGprmEquals(kOriginRegister, kOriginChapterMenu, 5));
  if (titles > 1) {
    // Back to the page that holds the title, its button highlighted.
    const int32_t page = title / kTitlesPerMenuPage;
    p.pre.push_back(vmSetHlBtnLinkPgcn(title % kTitlesPerMenuPage + 1, page + 1));
  } else {
    p.pre.push_back(chapterMenu);
  }
  p.pre.push_back(title + 1 < titles ? vmJumpTT(title + 2) : vmExit());
  p.pre.push_back(chapterMenu);
  return p;
}

int32_t titleMenuEntryPgcNumber(int32_t titles) { return titleMenuPages(titles) + titles + 2; }

int32_t chapterMenuOpenerPgcNumber(int32_t titles, int title) { return titleMenuEntryPgcNumber(titles) + 1 + title; }

namespace {

// The entry of a menu whose pages hold `perPage` items each: item GPRM 4
// (from 1; 0 counts as 1) lies on page (item - 1) / perPage, as button
// (item - 1) % perPage + 1. An item past the last page shows page 1.
void appendPageDispatch(std::vector<VmCommand>& pre, int32_t items, int32_t perPage) {
  // With 6 items a page and item 14, the page register becomes 13 and the button register 13 % 6 =
  // 1, then 2, then 2048, as the highlight register holds the button number times 1024. Dividing
  // 13 by 6 gives page 2, which is PGC 3. The button is worked out first because the division
  // destroys the value it needs.
  pre.push_back(vmSetGprmOp(kSetSub, kPageRegister, 1));
  pre.push_back(vmSetGprmFromGprm(kButtonRegister, kPageRegister));
  pre.push_back(vmSetGprmOp(kSetMod, kButtonRegister, static_cast<uint16_t>(perPage)));
  pre.push_back(vmSetGprmOp(kSetAdd, kButtonRegister, 1));
  pre.push_back(vmSetGprmOp(kSetMul, kButtonRegister, 1024));
  pre.push_back(vmSetHlBtnFromGprm(kButtonRegister));
  pre.push_back(vmSetGprmOp(kSetDiv, kPageRegister, static_cast<uint16_t>(perPage)));
  const int32_t pages = (items + perPage - 1) / perPage;
  // The PGC number is a constant within the link command, so each page needs a compare-and-link of
  // its own.
  for (int32_t p = 0; p < pages; ++p) pre.push_back(vmLinkPgcnIfGprmEquals(kPageRegister, static_cast<uint16_t>(p), p + 1));
  pre.push_back(vmSetHlBtnLinkPgcn(1, 1));
}

}  // namespace

MenuPgc titleMenuEntryPgc(int32_t titles) {
  MenuPgc p;
  p.category = kPgcEntryTitleMenu;
  p.pre.push_back(vmSetGprmFromSprm(kPageRegister, kSprmTitleNumber));
  appendPageDispatch(p.pre, titles, kTitlesPerMenuPage);
  return p;
}

MenuPgc chapterMenuEntryPgc(int32_t chapters) {
  MenuPgc p;
  p.category = kPgcEntryRootMenu;
  // The player's chapter number decides the page unless kChapterToShowRegister holds a request:
  // when that is zero, command 2 skips only command 3. Command 4 clears the request, so it counts
  // for one opening.
  p.pre.push_back(vmSetGprmFromSprm(kPageRegister, kSprmChapterNumber));
  p.pre.push_back(vmGotoIfGprmEquals(kChapterToShowRegister, 0, 4));
  p.pre.push_back(vmSetGprmFromGprm(kPageRegister, kChapterToShowRegister));
  p.pre.push_back(vmSetGprm(kChapterToShowRegister, 0));
  appendPageDispatch(p.pre, chapters, kChaptersPerMenuPage);
  return p;
}

MenuPgc chapterMenuOpenerPgc(int title) {
  MenuPgc p;
  // Without this request the entry PGC would go by whatever chapter number the player still holds;
  // 1 opens the menu at its first chapter. Title menu buttons link here because a button carries
  // one command and this takes two.
  p.pre.push_back(vmSetGprm(kChapterToShowRegister, 1));
  p.pre.push_back(vmJumpSsVtsm(title + 1, 1, kMenuRoot));
  return p;
}

std::vector<VmCommand> menuPagePreCommands(int32_t buttons, uint16_t origin) {
  // Command 3 selects button 1 and is reached when no button is highlighted or the number lies
  // past the page's last; a valid highlight skips to 4. With 5 buttons the limit is 5120: 3072
  // (button 3) stays, while 7168 (button 7) gives way to button 1. Command 4 records the origin
  // that titleEndPgc branches on.
  return {
      vmGotoIfSprm(kSprmHighlightedButton, kCompareEq, 0, 3),
      vmGotoIfSprm(kSprmHighlightedButton, kCompareLe, static_cast<uint16_t>(buttons * 1024), 4),
      vmSetHlBtn(1),
      vmSetGprm(kOriginRegister, origin),
  };
}

VmCommand firstPlayCommand(int32_t titles) {
  return titles > 1 ? vmJumpSsVmgmMenu(kMenuTitle) : vmJumpSsVtsm(1, 1, kMenuRoot);
}

namespace {

// The thumbnail of a chapter button's picture on the page; the first
// chapter of title t also keeps the title menu's thumbnail of it.
MenuResult drawChapterThumbnail(MenuJob& job, MenuWorkspace& ws, int t, const MenuButton& b, const std::string& path) {
  if (loadFrame(job, ws, path) != kLoadOk) {
    job.failedPath = path;
    return kMenuPictureFailed;
  }
  drawMenuThumbnail(ws.page, b.thumb, ws.image.picture.get(), ws.image.width, ws.image.height, ws.scratch.data());
  // A thumbnail taken over from the pages made ahead is kept. A missing one is scaled now, while
  // the full picture is loaded, because buildTitleMenu does not load the pictures again.
  if (b.item == 0 && job.titleThumbnails[static_cast<std::size_t>(t)].empty()) {
    // The title menu's thumbnail, kept at its final size.
    const MenuRect titleThumb = menuThumbnailRect(MenuKind::Title);
    const int32_t tw = titleThumb.x1 - titleThumb.x0 + 1, th = titleThumb.y1 - titleThumb.y0 + 1;
    std::vector<uint8_t>& keep = job.titleThumbnails[static_cast<std::size_t>(t)];
    keep.resize(static_cast<std::size_t>(stride24(tw)) * th);
    scalePicture(ws.image.picture.get(), keep.data(), ws.image.width, ws.image.height, tw, th);
  }
  return kMenuDone;
}

// Puts a page drawn and coded while the titles were produced into the
// workspace's EsBuffer.
void loadCodedAhead(MenuWorkspace& ws, const CodedMenuPage& ahead) {
  ws.es.load(ahead.bytes.data(), ahead.bytes.size(), ahead.bitPosition);
  std::memcpy(ws.es.pictureStart, ahead.pictureStart, sizeof ahead.pictureStart);
  ws.es.pictures = ahead.pictures;
}

// Draws a chapter menu page of title t, whose chapters are the list's
// pictures from picture on, and codes it; each thumbnail drawn counts as
// done.
MenuResult drawChapterPage(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink, int t, int32_t picture,
                           const MenuPageLayout& layout, const MenuTexts& texts, bool wide, const std::string& vobPath,
                           int32_t& done, int32_t total) {
  drawPageBackground(ws.page, job.settings, job.titleThumbnails, ws.background);
  for (const MenuButton& b : layout.buttons) {
    if (b.action != MenuAction::PlayItem) continue;
    sink.pumpMessages();
    if (sink.isCancelled()) return kMenuCancelled;
    if (const MenuResult r = drawChapterThumbnail(job, ws, t, b, job.pictures[static_cast<std::size_t>(picture + b.item)]);
        r != kMenuDone) {
      return r;
    }
    sink.drawProgress(done, total, kProgressCyan);
    if (done < total) ++done;
  }
  drawMenuLabels(ws.page, ws.text, layout, chapterPageLabels(layout), texts, wide);
  if (!job.settings.menuTitle.empty()) drawMenuHeading(ws.page, ws.text, MenuKind::Chapter, titleLabel(job, t), wide);
  if (!codeMenuPicture(job.settings, job.disc, ws)) {
    job.failedPath = vobPath;
    return kMenuVobFailed;
  }
  return kMenuDone;
}

// The title menu page p's buttons: each title's thumbnail drawn on the page
// (tw x th, when it was kept) with its label, and every button's command.
void titlePageButtons(MenuJob& job, MenuWorkspace& ws, const MenuPageLayout& layout, int32_t p, int32_t pages,
                      int32_t tw, int32_t th, std::vector<std::string>& labels, std::vector<VmCommand>& commands) {
  const int32_t titles = job.plan.titleCount;
  for (const MenuButton& b : layout.buttons) {
    switch (b.action) {
      case MenuAction::PlayItem: {
        const std::vector<uint8_t>& t = job.titleThumbnails[static_cast<std::size_t>(b.item)];
        // Without a thumbnail the background shows through, but the title still gets its label and
        // command, so both lists stay in step with the buttons.
        if (t.size() == static_cast<std::size_t>(stride24(tw)) * th) {
          drawMenuThumbnail(ws.page, b.thumb, t.data(), tw, th, ws.scratch.data());
        }
        labels.push_back(titleLabel(job, b.item));
        commands.push_back(vmJumpTT(b.item + 1));
        break;
      }
      case MenuAction::ChapterMenu: commands.push_back(vmLinkPgcn(chapterMenuOpenerPgcNumber(titles, b.item))); break;
      case MenuAction::PlayAll: commands.push_back(vmLinkPgcn(pages + 1)); break;
      case MenuAction::PreviousPage: commands.push_back(vmSetHlBtnLinkPgcn(1, p)); break;
      case MenuAction::NextPage: commands.push_back(vmSetHlBtnLinkPgcn(1, p + 2)); break;
      case MenuAction::TitleMenu: commands.push_back(vmNop()); break;
    }
  }
}

}  // namespace

MenuResult buildChapterMenus(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink) {
  // The coder's thread must be done before its pages are read below.
  finishMenusAhead(ws);
  if (!ws.text.face && openTextRenderer(ws.text) != 0) return kMenuNoFont;
  if (const MenuResult r = encodeMenuMusic(job, ws); r != kMenuDone) return r;
  initEncoder(ws.encoder);
  const int32_t titles = job.plan.titleCount;
  const bool wide = job.settings.aspect == Aspect::Wide;
  const MenuTexts texts = menuTexts(job.japanese);
  job.titleThumbnails.assign(static_cast<std::size_t>(titles), {});
  const int32_t total = static_cast<int32_t>(job.pictures.size());
  int32_t done = 0;
  int32_t picture = 0;
  for (int t = 0; t < titles; ++t) {
    const int32_t chapters = job.plan.titleSizes[t];
    // The plan and the list come from one scan; a list that ends before the
    // plan does has no picture to show.
    if (picture + chapters > total) {
      job.failedPath = picture < total ? job.pictures[static_cast<std::size_t>(picture)] : std::string();
      return kMenuPictureFailed;
    }
    const int32_t pages = menuPageCount(MenuKind::Chapter, chapters);
    const std::string vobPath = titleSetFile(job.settings.outputFolder, t, "VOB");
    platform::File vob(vobPath, "wb");
    if (!vob) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
    // Each title gets a fresh state, so its sector numbers start with its own VOB file;
    // writeMusicPage seeks by them.
    MuxState mux;
    TitleSetMenu menu;
    if (!ws.ahead.titleThumbnails.empty() && static_cast<int32_t>(ws.ahead.titleThumbnails.size()) == titles) {
      job.titleThumbnails[static_cast<std::size_t>(t)] = std::move(ws.ahead.titleThumbnails[static_cast<std::size_t>(t)]);
    }
    menu.language = menuLanguageCode(job.settings);
    for (int32_t q = 0; q < pages; ++q) {
      const MenuPageLayout layout = layoutMenuPage(MenuKind::Chapter, chapters, q, titles > 1);
      const std::vector<VmCommand> commands = chapterPageCommands(layout, q);
      const CodedMenuPage* ahead = codedAhead(ws.ahead, t, q);
      if (ahead) {
        loadCodedAhead(ws, *ahead);
        sink.pumpMessages();
        if (sink.isCancelled()) return kMenuCancelled;
        done = std::min(total, done + static_cast<int32_t>(commands.size()));
        sink.drawProgress(done, total, kProgressCyan);
      } else if (const MenuResult r =
                     drawChapterPage(job, ws, sink, t, picture, layout, texts, wide, vobPath, done, total);
                 r != kMenuDone) {
        return r;
      }
      if (const MenuResult r =
              addMenuPage(job, ws, layout, commands, mux, vob.get(), vobPath, q, kOriginChapterMenu, menu.cells, menu.pgcs);
          r != kMenuDone) {
        return r;
      }
    }
    // Added after the pages, whose PGC numbers must remain 1 to pages.
    menu.pgcs.push_back(chapterMenuEntryPgc(chapters));
    // Buffered bytes may fail to be written only at closing, so the result is checked before the
    // title set's tables are changed to include this VOB.
    if (!vob.close()) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
    picture += chapters;
    menu.vobSectors = mux.titleSector;
    job.menuSectors += mux.titleSector;
    // This calls a PGC that only buildTitleMenu writes, so the number must fit the order used
    // there.
    menu.titlePostCommand = titleEndCommand(titles, t);
    menu.audio = job.disc.audioTrackAlways || ws.music.vobus > 0;
    if (addTitleSetMenu(titleSetFile(job.settings.outputFolder, t, "IFO"),
                        titleSetFile(job.settings.outputFolder, t, "BUP"), menu, job.failedPath) != kMenuTablesDone) {
      return kMenuIfoFailed;
    }
  }
  finishMenusAhead(ws);
  ws.ahead.pages.clear();  // its pages are written
  ws.ahead.titleThumbnails.clear();
  // From here on addPictureToMenus does nothing until startMenusAhead has run again.
  ws.ahead.active = false;
  return kMenuDone;
}

MenuResult buildTitleMenu(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink) {
  const int32_t titles = job.plan.titleCount;
  const std::string& folder = job.settings.outputFolder;
  VideoManagerMenu menu;
  menu.language = menuLanguageCode(job.settings);
  menu.firstPlay = firstPlayCommand(titles);
  menu.menuVideoAttr = videoAttributes(aspectCode(job.settings.aspect), job.disc.tv);
  if (const MenuResult r = encodeMenuMusic(job, ws); r != kMenuDone) return r;
  menu.audio = titles > 1 && (job.disc.audioTrackAlways || ws.music.vobus > 0);
  // The sizes are read after buildChapterMenus has added the menus, since the title sets' tables
  // have changed by then. A size of 0 counts as failure.
  for (int t = 0; t < titles; ++t) {
    const int32_t sectors = titleSetSectors(titleSetFile(folder, t, "IFO"));
    if (sectors == 0) {
      job.failedPath = titleSetFile(folder, t, "IFO");
      return kMenuIfoFailed;
    }
    menu.titleSetSectors.push_back(sectors);
  }
  if (titles > 1) {
    if (!ws.text.face && openTextRenderer(ws.text) != 0) return kMenuNoFont;
    const bool wide = job.settings.aspect == Aspect::Wide;
    const MenuTexts texts = menuTexts(job.japanese);
    const int32_t pages = titleMenuPages(titles);
    const std::string vobPath = folder + "VIDEO_TS.VOB";
    platform::File vob(vobPath, "wb");
    if (!vob) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
    const MenuRect thumb = menuThumbnailRect(MenuKind::Title);
    const int32_t tw = thumb.x1 - thumb.x0 + 1, th = thumb.y1 - thumb.y0 + 1;
    MuxState mux;
    for (int32_t p = 0; p < pages; ++p) {
      sink.pumpMessages();
      if (sink.isCancelled()) return kMenuCancelled;
      sink.drawProgress(p, pages, kProgressCyan);
      const MenuPageLayout layout = layoutMenuPage(MenuKind::Title, titles, p, false);
      drawPageBackground(ws.page, job.settings, job.titleThumbnails, ws.background);
      std::vector<std::string> labels;
      std::vector<VmCommand> commands;
      titlePageButtons(job, ws, layout, p, pages, tw, th, labels, commands);
      drawMenuLabels(ws.page, ws.text, layout, labels, texts, wide);
      drawMenuHeading(ws.page, ws.text, MenuKind::Title, job.settings.menuTitle, wide);
      if (!codeMenuPicture(job.settings, job.disc, ws)) {
        job.failedPath = vobPath;
        return kMenuVobFailed;
      }
      if (const MenuResult r =
              addMenuPage(job, ws, layout, commands, mux, vob.get(), vobPath, p, kOriginTitleMenu, menu.cells, menu.pgcs);
          r != kMenuDone) {
        return r;
      }
    }
    if (!vob.close()) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
    menu.vobSectors = mux.titleSector;
    job.menuSectors += mux.titleSector;
    MenuPgc playAll;
    // With this origin set, each title's end PGC goes on to the next title instead of returning to
    // a menu.
    playAll.pre.push_back(vmSetGprm(kOriginRegister, kOriginPlayAll));
    playAll.pre.push_back(vmJumpTT(1));
    menu.pgcs.push_back(playAll);
  }
  // A single title needs its end PGC too, as its post command calls PGC 1. The order of the
  // additions from here on must agree with titleEndCommand, titleMenuEntryPgcNumber and
  // chapterMenuOpenerPgcNumber.
  for (int t = 0; t < titles; ++t) menu.pgcs.push_back(titleEndPgc(titles, t, job.settings.endless));
  if (titles > 1) {
    menu.pgcs.push_back(titleMenuEntryPgc(titles));
    for (int t = 0; t < titles; ++t) menu.pgcs.push_back(chapterMenuOpenerPgc(t));
  }
  if (addVideoManagerMenu(folder, menu, job.failedPath) != kMenuTablesDone) return kMenuIfoFailed;
  return kMenuDone;
}

}  // namespace smx
