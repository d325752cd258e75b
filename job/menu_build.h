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
// Every way into a menu lands on a button of the page it shows. The entry
// of each menu is a command PGC that picks the page and the button: the
// title menu's the page holding the title last played or shown (SPRM 4),
// a chapter menu's the page holding the chapter being played (SPRM 7), or
// the chapter GPRM 5 names when the title menu's chapters button opened
// it. Each page also resets a highlighted button it does not have to its
// first one.
//
//   VMGM PGCs: 1..P the title menu pages, P + 1 the play-all PGC, P + 1 + t
//   the end of title t, P + T + 2 the entry title menu, P + T + 2 + t the
//   opening of title t's chapter menu. A disc of one title has no title
//   menu: PGC 1 is the end of its title.
//   VTSM PGCs: 1..Q the chapter menu pages, Q + 1 the entry root menu.
//
// With music under the menus every page is a cell of as many VOBUs of its
// picture as one loop of the music takes (up to 30 s), its buttons usable
// throughout; at the cell's end the page's PGC starts it again, the
// highlighted button kept.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/music_source.h"
#include "dvd/menu_ifo.h"
#include "dvd/mux.h"
#include "dvd/vobu_pointers.h"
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
constexpr int kPageRegister = 4;           // GPRM 4: an entry's page, from 0
constexpr int kChapterToShowRegister = 5;  // GPRM 5: the chapter a chapter menu opens at (0: the one playing)
constexpr int kButtonRegister = 6;         // GPRM 6: an entry's button x 1024

enum MenuResult : int32_t {
  kMenuDone = 0,
  kMenuNoFont = 401,         // fontconfig found no font FreeType can open
  kMenuPictureFailed = 402,  // a picture could not be loaded again (failedPath)
  kMenuVobFailed = 403,      // a menu VOB could not be written (failedPath)
  kMenuIfoFailed = 404,      // an IFO could not be read or written (failedPath)
  kMenuAudioFailed = 405,    // the silent audio of a player-safe menu could not be encoded
  kMenuMusicFailed = 406,    // the menus' music could not be played or encoded (MenuJob::musicFailure)
  kMenuCancelled = 300,
};

// A chapter menu page drawn and coded ahead, while the titles are produced.
struct CodedMenuPage {
  std::vector<uint8_t> bytes;
  int32_t bitPosition = 0;
  int32_t pictureStart[kGopPictures] = {};
  int32_t pictures = 0;  // 0: not coded ahead (the menu step makes it)
};

// What a thread that codes menu pages needs, allocated once.
struct PageCodingBuffers {
  SourceImage page;
  FrameStore frame;
  EncoderState encoder;
  EsBuffer es;
};

// A thread of its own that codes the drawn pages handed to it, beside the
// workers and the thread that writes the titles.
class MenuPageCoder {
 public:
  ~MenuPageCoder() { finish(); }
  // Starts the thread; false when it cannot (the caller codes the pages).
  bool start(const JobSettings& settings, const DiscProfile& disc);
  // Codes the 720 x 480 picture rgb (bottom-up, stride24(720)) into out;
  // waits while a few pages are already waiting.
  void code(std::vector<uint8_t> rgb, CodedMenuPage* out);
  // Codes what is left and ends the thread.
  void finish();

 private:
  struct Task {
    std::vector<uint8_t> rgb;
    CodedMenuPage* out;
  };
  void run();
  JobSettings settings_;
  DiscProfile disc_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> tasks_;
  bool closing_ = false;
  std::unique_ptr<PageCodingBuffers> buffers_;
};

// The chapter menus made while the titles are produced: the still of each
// picture brings its thumbnails from its worker; each page is drawn as its
// pictures come and coded once its last one is in, on a thread of its own.
struct MenuPagesAhead {
  bool active = false;
  JobSettings settings;
  DiscProfile disc;
  TitlePlan plan;
  std::vector<std::string> pictures;  // in list order, for the headings' names
  std::vector<std::string> titleNames;  // each title's name for its heading (none: from the pictures)
  bool japanese = true;
  int32_t title = 0, chapter = 0;  // the next picture's place
  bool pageMissing = false;        // a thumbnail of the page being drawn did not come
  std::vector<std::vector<CodedMenuPage>> pages;   // [title][page]
  std::vector<std::vector<uint8_t>> titleThumbnails;  // each title's first picture at the title menu's size
  std::unique_ptr<MenuPageCoder> coder;               // null: the pages are coded on the drawing thread
};

// The longest loop of the menus' music: 30 s of 48 kHz sample frames.
constexpr int64_t kMenuLoopMaxFrames = 30 * int64_t{kAudioSampleRate};

// The VOBUs of a page that plays music of musicFrames: enough to hold it,
// but no more than kMenuLoopMaxFrames last (NTSC 59 VOBUs, 29.53 s; PAL 60,
// 30 s); at least 1.
int32_t menuLoopVobus(int64_t musicFrames, const TvSystem& tv);

// The menus' music: one loop's AC-3 frames, VOBU by VOBU, encoded once for
// every page (each page's clock starts at 0), and what a page of several
// VOBUs needs for its search pointers.
struct MenuMusicLoop {
  int32_t vobus = 0;            // 0: no music, the pages are stills
  std::vector<uint8_t> frames;  // the frames of every VOBU, in order
  std::vector<VobuAudio> vobu;  // each VOBU's, pointing into frames
  std::unique_ptr<TitleLayout> layout;  // the VOBUs of the page being made
  std::unique_ptr<NavRing> ring;        // their NAV packs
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
  TitleAudio audio;  // a page's silence on a player-safe disc, or the menus' music
  MenuMusicLoop music;
  MenuPagesAhead ahead;
  // The menu background picture fitted into 720 x 480 (bottom-up, 24-bit);
  // empty: none.
  std::vector<uint8_t> background;
  ~MenuWorkspace() { closeTextRenderer(text); }
};

struct MenuJob {
  JobSettings settings;
  DiscProfile disc;  // discProfileFor(settings)
  TitlePlan plan;
  std::vector<std::string> pictures;  // the pictures in list order
  std::vector<std::string> titleNames;  // each title's name for its labels (none: from the pictures)
  JpegConverter converter;
  std::string tempBmpPath;
  bool japanese = true;  // message language of the labels
  // The menus' music (the song, or the show's music) and its length in
  // 48 kHz sample frames; empty: the pages are silent stills.
  std::vector<std::string> musicFiles;
  int64_t musicFrames = 0;
  // Filled by the step.
  MusicFailure musicFailure;  // a music file that failed while it was encoded
  std::vector<std::vector<uint8_t>> titleThumbnails;  // each title's first picture, thumbnail size
  int64_t menuSectors = 0;  // sectors of the menu VOBs written
  std::string failedPath;
};

// The texts a title's label or number shows: its name where the job named
// its titles, else titleLabelOf.
std::string titleLabel(const MenuJob& job, int title);
std::string titleLabelOf(const JobSettings& settings, const TitlePlan& plan, const std::vector<std::string>& pictures,
                         bool japanese, int title);
// Whether labels and buttons speak Japanese: the locale is ja*, C, C.UTF-8,
// POSIX or unset.
bool japaneseMessages();

// The commands (VMGM PGC numbers as above).
int32_t titleMenuPages(int32_t titles);
VmCommand titleEndCommand(int32_t titles, int title);  // title from 0
MenuPgc titleEndPgc(int32_t titles, int title, bool endless);
VmCommand firstPlayCommand(int32_t titles);
int32_t titleMenuEntryPgcNumber(int32_t titles);
int32_t chapterMenuOpenerPgcNumber(int32_t titles, int title);  // title from 0
// The entry of the title menu: the page holding title SPRM 4, its button.
MenuPgc titleMenuEntryPgc(int32_t titles);
// The entry of a chapter menu of `chapters`: the page holding chapter GPRM 5
// (once, then 0) or else SPRM 7, its button.
MenuPgc chapterMenuEntryPgc(int32_t chapters);
// The title menu's way to title `title`'s chapter menu, at its first chapter.
MenuPgc chapterMenuOpenerPgc(int title);
// A page's own pre-commands: a highlighted button beyond its `buttons` goes
// back to button 1, and GPRM 3 records the origin.
std::vector<VmCommand> menuPagePreCommands(int32_t buttons, uint16_t origin);

// Starts making the chapter menus during the production of a job (nothing
// without menus, or without a font: the menu step then reports it).
void startMenusAhead(MenuWorkspace& ws, const JobSettings& settings, const TitlePlan& plan,
                     const std::vector<std::string>& pictures, bool japanese,
                     const std::vector<std::string>& titleNames = {});
// The next picture of the job, in list order: its thumbnails go into its
// chapter menu page, which is coded once complete. titleThumbnail is kept
// (moved) for a title's first picture.
void addPictureToMenus(MenuWorkspace& ws, const std::vector<uint8_t>& chapterThumbnail,
                       std::vector<uint8_t>& titleThumbnail);
// Loads the picture behind the menus into ws.background (none for an empty
// path); false when it cannot be read.
bool loadMenuBackground(MenuWorkspace& ws, const JobSettings& settings, const JpegConverter& converter,
                        const std::string& tempBmpPath);
// Codes page, drawn at 480 lines, as one still in the TV system's frame
// into es; false when the encoder fails.
bool codeMenuPicture(const JobSettings& settings, const DiscProfile& disc, SourceImage& page, FrameStore& frame,
                     EncoderState& encoder, EsBuffer& es);
bool codeMenuPicture(const JobSettings& settings, const DiscProfile& disc, MenuWorkspace& ws);
// Waits until every page coded ahead is done (before the menu step).
void finishMenusAhead(MenuWorkspace& ws);

// Chapter menus of every title set (the pages coded ahead, the others drawn
// from the pictures); the IFOs get their VTSM tables. Returns a MenuResult.
MenuResult buildChapterMenus(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink);
// The title menu (when there is more than one title) and the video
// manager's menu tables; the video manager IFO must be written already.
MenuResult buildTitleMenu(MenuJob& job, MenuWorkspace& ws, ProgressSink& sink);

}  // namespace smx
