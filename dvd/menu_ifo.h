// The menu tables of the information files, and the step that adds them to
// a title set's or the video manager's IFO once its menu VOB exists.
//
//   VMGM_PGCI_UT / VTSM_PGCI_UT: one language unit (the menus' language) with the menu PGCs
//   VMGM_C_ADT / VTSM_C_ADT:     one cell per menu page (VOB id = page + 1)
//   VMGM_VOBU_ADMAP / VTSM_...:  one VOBU per page
// A title set's IFO keeps its tables; the menu tables follow them, the menu
// VOBS (VTS_nn_0.VOB) comes before the title VOBS. The video manager's IFO
// is laid out again: VMGI_MAT, TT_SRPT, VMGM_PGCI_UT, VMG_VTS_ATRT,
// VMGM_C_ADT, VMGM_VOBU_ADMAP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvd/vm_command.h"
#include "platform/byte_writer.h"

namespace smx {

// A menu page cell: its VOBUs' sectors within the menu VOBS. A still page is
// one VOBU shown for ever; a page with music plays its VOBUs, and its PGC
// starts it again.
struct MenuCell {
  int32_t firstSector = 0;
  int32_t lastSector = 0;
  std::vector<int32_t> laterVobus;  // the start sector of each VOBU after the first
  bool still = true;                // the cell ends in a still for ever; else none
  uint16_t vobId = 1;
  uint8_t cellId = 1;
  uint8_t playbackTime[4] = {0x00, 0x00, 0x00, 0xD5};  // BCD: the VOBU's 15 frames at 30 fps (PAL: 13 at 25)
};
// The VOBUs of the cells.
int32_t menuVobuCount(const std::vector<MenuCell>& cells);

// pgc_category of a menu PGC: entry flag and the menu it is.
constexpr uint8_t kPgcEntryTitleMenu = 0x82;
constexpr uint8_t kPgcEntryRootMenu = 0x83;
// pgci_lu_t exists: which menus the language unit has.
constexpr uint8_t kHasTitleMenu = 0x80;  // in the VMGM
constexpr uint8_t kHasRootMenu = 0x80;   // in a VTSM

struct MenuPgc {
  uint8_t category = 0;  // kPgcEntry..., or 0 for a further page or a command PGC
  bool audio = false;    // a page with an audio stream (the player-safe disc's silence)
  bool letterbox = false;  // a 16:9 page: the letterboxed picture takes subpicture stream 1
  std::vector<VmCommand> pre, post;
  bool hasCell = false;  // a page: one program of one still cell
  MenuCell cell;
};

// Bytes of a PGCI_UT with these PGCs.
int32_t pgciUtSize(const std::vector<MenuPgc>& pgcs);
// Writes it at the writer's position; page PGCs get the menu palette.
// language: the ISO 639-1 code of the language unit.
void writePgciUt(ByteWriter& w, const std::vector<MenuPgc>& pgcs, uint8_t exists, const std::string& language);
int32_t menuCAdtSize(int32_t cells);
void writeMenuCAdt(ByteWriter& w, const std::vector<MenuCell>& cells);
int32_t menuVobuAdmapSize(int32_t vobus);
void writeMenuVobuAdmap(ByteWriter& w, const std::vector<MenuCell>& cells);

struct TitleSetMenu {
  std::vector<MenuPgc> pgcs;
  std::vector<MenuCell> cells;
  int32_t vobSectors = 0;    // sectors of VTS_nn_0.VOB
  VmCommand titlePostCommand;  // replaces the title PGC's post command
  bool audio = false;          // the menu has one AC-3 stream (48 kHz, stereo)
  std::string language = "ja";  // ISO 639-1 code of the menu's language unit
};

enum MenuTablesResult : int {
  kMenuTablesDone = 0,
  kMenuTablesFailed = 1,  // an IFO cannot be read, is not one this program wrote, or cannot be written
};

// Adds the menu to the IFO in ifoPath and writes it there and to bupPath. On
// failure failedPath names the file.
MenuTablesResult addTitleSetMenu(const std::string& ifoPath, const std::string& bupPath, const TitleSetMenu& menu,
                    std::string& failedPath);

struct VideoManagerMenu {
  std::vector<MenuPgc> pgcs;     // replace the VMGM's PGCs
  std::vector<MenuCell> cells;   // empty: no VMGM VOBS
  int32_t vobSectors = 0;        // sectors of VIDEO_TS.VOB
  VmCommand firstPlay;           // the first-play PGC's command
  uint8_t menuVideoAttr = 0x43;  // the menu's video attributes
  bool audio = false;            // the menu has one AC-3 stream (48 kHz, stereo)
  std::string language = "ja";   // ISO 639-1 code of the menu's language unit
  std::vector<int32_t> titleSetSectors;  // size of each title set, IFO + menu + titles + BUP
};

// Lays VIDEO_TS.IFO out again with the menu and writes it and VIDEO_TS.BUP
// into folder. On failure failedPath names the file.
MenuTablesResult addVideoManagerMenu(const std::string& folder, const VideoManagerMenu& menu, std::string& failedPath);

// The sectors a title set occupies on the disc, from its IFO's VTSI_MAT
// (last sector + 1); 0 when it cannot be read.
int32_t titleSetSectors(const std::string& ifoPath);

}  // namespace smx
