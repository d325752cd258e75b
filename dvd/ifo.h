// DVD-Video information files: a title set per title (VTS_nn_0.IFO / .BUP)
// and the video manager (VIDEO_TS.IFO / .BUP) that chains the titles.
#pragma once

#include <cstdint>
#include <string>

#include "dvd/mux.h"

namespace smx {

constexpr std::size_t kVtsIfoBufferSize = 524288;
constexpr std::size_t kVmgIfoBufferSize = 102400;

// Fills the BCD playback times of title t's cells and of the title.
void computeTitleTimes(TitleLayout& layout, int title);

// The palette entries of a title PGC with captions: 0 black, then the
// caption's white text and its dark grey outline.
constexpr uint8_t kCaptionTextColour = 1;
constexpr uint8_t kCaptionOutlineColour = 2;

struct TitleSetInput {
  int32_t titleCount;  // titles of the job
  int32_t aspectCode;
  int32_t endless;
  // A caption subpicture stream (stream 0) in the language of this ISO
  // 639-1 code; switched on as the title begins when captionsOn.
  bool captions = false;
  std::string captionLanguage{};
  bool captionsOn = false;
};

enum IfoResult : int {
  kIfoDone = 0,
  kIfoCannotWrite = 1,
  kIfoBufferTooSmall = 2,  // the tables do not fit the buffer: nothing is written
};
enum VmgResult : int {
  kVmgDone = 0,
  kVmgCannotReadVts = 1,
  kVmgCannotWrite = 2,
  kVmgBufferTooSmall = 3,
};

// Writes "VTS_%02d_0.IFO" and its backup for title t into outputFolder and
// stores the IFO size in sectors in the layout. kIfoCannotWrite when a file
// cannot be written completely; failedPath then names it.
IfoResult writeTitleSetIfo(TitleLayout& layout, int title, const TitleSetInput& input, const std::string& outputFolder,
                           uint8_t* buffer, std::size_t bufferSize, std::string& failedPath);

// VMG category region masks: a set bit forbids a region.
constexpr uint8_t kRegionMaskRegion2 = 0xFD;  // region 2 only
constexpr uint8_t kRegionMaskAll = 0x00;      // every region

// Writes "VIDEO_TS.IFO" and "VIDEO_TS.BUP". kVmgCannotReadVts when a title
// set's IFO cannot be read (ifoPath names it); kVmgCannotWrite when a
// VIDEO_TS file cannot be written (vmgPath names it).
VmgResult writeVideoManagerIfo(const TitleLayout& layout, int32_t titleCount, const std::string& outputFolder,
                               uint8_t* buffer, std::size_t bufferSize, std::string& ifoPath, std::string& vmgPath,
                               uint8_t regionMask = kRegionMaskRegion2);

// Table sizes in sectors, for tests and callers that lay files out.
int32_t titleSetIfoSectors(int32_t cells, int32_t vobus, int32_t timeMapEntries);
int32_t videoManagerIfoSectors(int32_t titleCount);

}  // namespace smx
