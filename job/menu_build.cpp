#include "job/menu_build.h"

#include <cstdio>
#include <cstdlib>

#include "dvd/ifo_records.h"
#include "dvd/menu_vob.h"
#include "job/stage_params.h"
#include "platform/messages.h"

namespace smx {

namespace {

constexpr int32_t kQualityHigh = 2;

// The last folder name of a picture's path ("/a/b/c.jpg" gives "b").
std::string parentFolderName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return std::string();
  const std::size_t before = path.rfind('/', slash - 1);
  const std::size_t start = before == std::string::npos ? 0 : before + 1;
  return path.substr(start, slash - start);
}

int32_t firstPictureOf(const TitlePlan& plan, int title) {
  int32_t k = 0;
  for (int t = 0; t < title; ++t) k += plan.titleSizes[t];
  return k;
}

// Loads a picture fitted into the whole frame (no overscan margin: the
// thumbnail shows all of it) into ws.image.
LoadResult loadFrame(const MenuJob& job, MenuWorkspace& ws, const std::string& path) {
  FitParams fit = fitParams(job.settings, job.disc);
  fit.overscanLines = 0;
  fit.overscanPixels = 0;
  return loadPicture(path, fit, job.converter, job.tempBmpPath, ws.image);
}

// Codes ws.page, drawn at 480 lines, as one still in the TV system's frame
// and multiplexes it as the next menu cell; on a disc that always has an
// audio track the page has the silent one its titles have. Returns a MenuResult.
MenuResult encodePage(MenuJob& job, MenuWorkspace& ws, const MenuPageLayout& layout,
                      const std::vector<VmCommand>& commands, MuxState& mux, uint16_t vobId) {
  const TvSystem& tv = job.disc.tv;
  stretchMenuPage(ws.page, tv.frameHeight);
  convertToYCbCr(ws.page, colourParams(job.settings, job.disc), ws.frame);
  startStill(ws.encoder, kQualityHigh);
  ws.es.restart();
  // Menu pages are multiplexed without paced packs, so no padding packs
  // meet the least bits there: the encoder keeps its own rule.
  EncodeParams params = encodeParams(job.settings, job.disc);
  params.leastBitsByPadding = 0;
  if (encodeGop(ws.es, ws.encoder, ws.frame, params) != kGopDone) return kMenuVobFailed;
  mux.vobId = vobId;
  mux.cellId = 1;
  mux.cellVobu = 0;
  mux.tv = tv;
  VobuAudio audio;
  if (job.disc.audioTrackAlways) {
    // Each page is a cell of its own that starts its clock at 0.
    const bool encoded = startTitleAudio(ws.audio, silenceForEveryTitle(), 0) == kTitleAudioOk &&
                         encodeVobuAudio(ws.audio, 0, audio, tv) == kTitleAudioOk;
    if (!encoded) {
      endTitleAudio(ws.audio);
      return kMenuAudioFailed;
    }
  }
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
  std::snprintf(name, sizeof name, "VTS_%02d_0.%s", title + 1, ext);
  return folder + name;
}

MenuRect thumbnailRect(MenuKind kind) { return layoutMenuPage(kind, 1, 0, false).buttons[0].thumb; }

// A page cell's playback time: its one VOBU.
void setCellTime(MenuCell& cell, const TvSystem& tv) {
  encodeBcdFrames(cell.playbackTime, vobuFrames(tv, 0), tv);
}

// Codes the page drawn in ws as cell page + 1 of the menu VOB and adds its
// PGC: the first page is the menu's entry, each page's PGC records where the
// viewer came from, and a skipped still shows the page again. On a failure
// the VOB is closed and named in job.failedPath. Returns a MenuResult.
MenuResult addMenuPage(MenuJob& job, MenuWorkspace& ws, const MenuPageLayout& layout,
                       const std::vector<VmCommand>& commands, MuxState& mux, std::FILE* vob,
                       const std::string& vobPath, int32_t page, uint8_t entryCategory, uint16_t origin,
                       std::vector<MenuCell>& cells, std::vector<MenuPgc>& pgcs) {
  MenuCell cell;
  cell.firstSector = mux.titleSector;
  cell.vobId = static_cast<uint16_t>(page + 1);
  setCellTime(cell, job.disc.tv);
  const MenuResult r = encodePage(job, ws, layout, commands, mux, cell.vobId);
  const bool written = r == kMenuDone && writePacks(vob, ws.pack);
  ws.pack.clear();
  if (!written) {
    std::fclose(vob);
    job.failedPath = vobPath;
    return r == kMenuDone ? kMenuVobFailed : r;
  }
  cell.lastSector = mux.titleSector - 1;
  cells.push_back(cell);
  MenuPgc pgc;
  pgc.category = page == 0 ? entryCategory : 0;
  pgc.pre.push_back(vmSetGprm(kOriginRegister, origin));
  pgc.post.push_back(vmLinkPgcn(page + 1));
  pgc.hasCell = true;
  pgc.audio = job.disc.audioTrackAlways;
  pgc.cell = cell;
  pgcs.push_back(pgc);
  return kMenuDone;
}

}  // namespace

bool japaneseMessages() { return platform::messageLanguageOfEnvironment() == platform::Language::Japanese; }

std::string titleLabel(const MenuJob& job, int title) {
  if (titlePerFolder(job.settings)) {
    const int32_t k = firstPictureOf(job.plan, title);
    if (k < static_cast<int32_t>(job.pictures.size())) {
      const std::string name = parentFolderName(job.pictures[static_cast<std::size_t>(k)]);
      if (!name.empty()) return name;
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, job.japanese ? "タイトル %d" : "Title %d", title + 1);
  return text;
}

int32_t titleMenuPages(int32_t titles) { return titles > 1 ? menuPageCount(MenuKind::Title, titles) : 0; }

VmCommand titleEndCommand(int32_t titles, int title) {
  const int32_t pages = titleMenuPages(titles);
  const int32_t pgc = titles > 1 ? pages + 2 + title : 1;
  return vmCallSsVmgmPgc(pgc, 1);
}

MenuPgc titleEndPgc(int32_t titles, int title, bool endless) {
  MenuPgc p;
  if (endless) {
    p.pre.push_back(vmJumpTT((title + 1) % titles + 1));
    return p;
  }
  const VmCommand chapterMenu = vmJumpSsVtsm(title + 1, 1, kMenuRoot);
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
  if (b.item == 0) {
    // The title menu's thumbnail, kept at its final size.
    const MenuRect titleThumb = thumbnailRect(MenuKind::Title);
    const int32_t tw = titleThumb.x1 - titleThumb.x0 + 1, th = titleThumb.y1 - titleThumb.y0 + 1;
    std::vector<uint8_t>& keep = job.titleThumbnails[static_cast<std::size_t>(t)];
    keep.resize(static_cast<std::size_t>(stride24(tw)) * th);
    scalePicture(ws.image.picture.get(), keep.data(), ws.image.width, ws.image.height, tw, th);
  }
  return kMenuDone;
}

}  // namespace

MenuResult buildChapterMenus(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink) {
  if (!ws.text.face && openTextRenderer(ws.text) != 0) return kMenuNoFont;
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
    std::FILE* vob = std::fopen(vobPath.c_str(), "wb");
    if (!vob) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
    MuxState mux;
    TitleSetMenu menu;
    menu.language = menuLanguageCode(job.settings);
    for (int32_t q = 0; q < pages; ++q) {
      const MenuPageLayout layout = layoutMenuPage(MenuKind::Chapter, chapters, q, titles > 1);
      drawMenuBackground(ws.page);
      std::vector<std::string> labels;
      std::vector<VmCommand> commands;
      for (const MenuButton& b : layout.buttons) {
        switch (b.action) {
          case MenuAction::PlayItem: {
            sink.pumpMessages();
            const MenuResult r = sink.isCancelled()
                                     ? kMenuCancelled
                                     : drawChapterThumbnail(job, ws, t, b, job.pictures[static_cast<std::size_t>(picture + b.item)]);
            if (r != kMenuDone) {
              std::fclose(vob);
              return r;
            }
            labels.push_back(std::to_string(b.item + 1));
            commands.push_back(vmJumpVtsPtt(1, b.item + 1));
            sink.drawProgress(done, total, kProgressCyan);
            if (done < total) ++done;
            break;
          }
          case MenuAction::PreviousPage: commands.push_back(vmSetHlBtnLinkPgcn(1, q)); break;
          case MenuAction::NextPage: commands.push_back(vmSetHlBtnLinkPgcn(1, q + 2)); break;
          case MenuAction::TitleMenu: commands.push_back(vmJumpSsVmgmMenu(kMenuTitle)); break;
          case MenuAction::PlayAll: commands.push_back(vmNop()); break;
        }
      }
      drawMenuLabels(ws.page, ws.text, layout, labels, texts, wide);
      if (const MenuResult r = addMenuPage(job, ws, layout, commands, mux, vob, vobPath, q, kPgcEntryRootMenu, kOriginChapterMenu,
                                           menu.cells, menu.pgcs);
          r != kMenuDone) {
        return r;
      }
    }
    if (std::fclose(vob) != 0) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
    picture += chapters;
    menu.vobSectors = mux.titleSector;
    job.menuSectors += mux.titleSector;
    menu.titlePostCommand = titleEndCommand(titles, t);
    menu.audio = job.disc.audioTrackAlways;
    if (addTitleSetMenu(titleSetFile(job.settings.outputFolder, t, "IFO"),
                        titleSetFile(job.settings.outputFolder, t, "BUP"), menu, job.failedPath) != kMenuTablesDone) {
      return kMenuIfoFailed;
    }
  }
  return kMenuDone;
}

MenuResult buildTitleMenu(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink) {
  const int32_t titles = job.plan.titleCount;
  const std::string& folder = job.settings.outputFolder;
  VideoManagerMenu menu;
  menu.language = menuLanguageCode(job.settings);
  menu.firstPlay = firstPlayCommand(titles);
  menu.menuVideoAttr = videoAttributes(aspectCode(job.settings.aspect), job.disc.tv);
  menu.audio = titles > 1 && job.disc.audioTrackAlways;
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
    std::FILE* vob = std::fopen(vobPath.c_str(), "wb");
    if (!vob) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
    const MenuRect thumb = thumbnailRect(MenuKind::Title);
    const int32_t tw = thumb.x1 - thumb.x0 + 1, th = thumb.y1 - thumb.y0 + 1;
    MuxState mux;
    for (int32_t p = 0; p < pages; ++p) {
      sink.pumpMessages();
      if (sink.isCancelled()) {
        std::fclose(vob);
        return kMenuCancelled;
      }
      sink.drawProgress(p, pages, kProgressCyan);
      const MenuPageLayout layout = layoutMenuPage(MenuKind::Title, titles, p, false);
      drawMenuBackground(ws.page);
      std::vector<std::string> labels;
      std::vector<VmCommand> commands;
      for (const MenuButton& b : layout.buttons) {
        switch (b.action) {
          case MenuAction::PlayItem: {
            const std::vector<uint8_t>& t = job.titleThumbnails[static_cast<std::size_t>(b.item)];
            if (t.size() == static_cast<std::size_t>(stride24(tw)) * th) {
              drawMenuThumbnail(ws.page, b.thumb, t.data(), tw, th, ws.scratch.data());
            }
            labels.push_back(titleLabel(job, b.item));
            commands.push_back(vmJumpTT(b.item + 1));
            break;
          }
          case MenuAction::PlayAll: commands.push_back(vmLinkPgcn(pages + 1)); break;
          case MenuAction::PreviousPage: commands.push_back(vmSetHlBtnLinkPgcn(1, p)); break;
          case MenuAction::NextPage: commands.push_back(vmSetHlBtnLinkPgcn(1, p + 2)); break;
          case MenuAction::TitleMenu: commands.push_back(vmNop()); break;
        }
      }
      drawMenuLabels(ws.page, ws.text, layout, labels, texts, wide);
      if (const MenuResult r = addMenuPage(job, ws, layout, commands, mux, vob, vobPath, p, kPgcEntryTitleMenu, kOriginTitleMenu,
                                           menu.cells, menu.pgcs);
          r != kMenuDone) {
        return r;
      }
    }
    if (std::fclose(vob) != 0) {
      job.failedPath = vobPath;
      return kMenuVobFailed;
    }
    menu.vobSectors = mux.titleSector;
    job.menuSectors += mux.titleSector;
    MenuPgc playAll;
    playAll.pre.push_back(vmSetGprm(kOriginRegister, kOriginPlayAll));
    playAll.pre.push_back(vmJumpTT(1));
    menu.pgcs.push_back(playAll);
  }
  for (int t = 0; t < titles; ++t) menu.pgcs.push_back(titleEndPgc(titles, t, job.settings.endless));
  if (addVideoManagerMenu(folder, menu, job.failedPath) != kMenuTablesDone) return kMenuIfoFailed;
  return kMenuDone;
}

}  // namespace smx
