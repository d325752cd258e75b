// The menu step of a conversion with menus: once every title set is
// written, a chapter menu per title set (VTS_nn_0.VOB and the VTSM tables of
// its IFO), then, once the video manager is written, the title menu
// (VIDEO_TS.VOB and the VMGM tables) when the disc has more than one title.
//
// Playback. GPRM 3 says where a title was started from: 0 play all, 1 the
// title menu, 2 a chapter menu; each menu page sets it. Every title ends
// with CallSS to a command PGC of its own in the VMGM, which returns to the
// title menu page that holds the title (its button highlighted), to the
// title set's chapter menu, or plays the next title (play all), or exits
// after the last one. With endless playback titles follow each other in a
// loop whatever started them.
//
//   VMGM PGCs: 1..P the title menu pages (1 the entry title menu), P + 1 the
//   play-all PGC, P + 1 + t the end of title t. A disc of one title has no
//   title menu: PGC 1 is the end of its title.
//   VTSM PGCs: 1..Q the chapter menu pages (1 the entry root menu).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/menu_ifo.h"
#include "dvd/mux.h"
#include "image/image.h"
#include "image/menu_page.h"
#include "image/text_render.h"
#include "job/disc_profile.h"
#include "job/input_list.h"
#include "job/job_settings.h"
#include "platform/progress_sink.h"
#include "job/title_audio.h"
#include "mpeg2/encoder.h"

namespace smx {

constexpr int kOriginRegister = 3;  // GPRM 3
constexpr uint16_t kOriginPlayAll = 0;
constexpr uint16_t kOriginTitleMenu = 1;
constexpr uint16_t kOriginChapterMenu = 2;

enum MenuResult : int32_t {
  kMenuDone = 0,
  kMenuNoFont = 401,         // fontconfig found no font FreeType can open
  kMenuPictureFailed = 402,  // a picture could not be loaded again (failedPath)
  kMenuVobFailed = 403,      // a menu VOB could not be written (failedPath)
  kMenuIfoFailed = 404,      // an IFO could not be read or written (failedPath)
  kMenuAudioFailed = 405,    // the silent audio of a player-safe menu could not be encoded
  kMenuCancelled = 300,
};

// The buffers of the step, allocated once.
struct MenuWorkspace {
  SourceImage image;  // a picture being loaded
  SourceImage page;   // the page being drawn
  FrameStore frame;
  EncoderState encoder;
  EsBuffer es;
  PackBuffer pack;
  std::vector<uint8_t> scratch = std::vector<uint8_t>(static_cast<std::size_t>(stride24(kFrameWidth)) * kFrameHeight);
  TextRenderer text;
  TitleAudio audio;  // a page's silence on a player-safe disc
  ~MenuWorkspace() { closeTextRenderer(text); }
};

struct MenuJob {
  JobSettings settings;
  DiscProfile disc;  // discProfileFor(settings)
  TitlePlan plan;
  std::vector<std::string> pictures;  // the pictures in list order
  JpegConverter converter;
  std::string tempBmpPath;
  bool japanese = true;  // message language of the labels
  // Filled by the step.
  std::vector<std::vector<uint8_t>> titleThumbnails;  // each title's first picture, thumbnail size
  int64_t menuSectors = 0;  // sectors of the menu VOBs written
  std::string failedPath;
};

// The texts a title's label or number shows.
std::string titleLabel(const MenuJob& job, int title);
// Whether labels and buttons speak Japanese: the locale is ja*, C, C.UTF-8,
// POSIX or unset.
bool japaneseMessages();

// The commands (VMGM PGC numbers as above).
int32_t titleMenuPages(int32_t titles);
VmCommand titleEndCommand(int32_t titles, int title);  // title from 0
MenuPgc titleEndPgc(int32_t titles, int title, bool endless);
VmCommand firstPlayCommand(int32_t titles);

// Chapter menus of every title set; the IFOs get their VTSM tables. Returns
// a MenuResult.
MenuResult buildChapterMenus(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink);
// The title menu (when there is more than one title) and the video
// manager's menu tables; the video manager IFO must be written already.
MenuResult buildTitleMenu(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink);

}  // namespace smx
