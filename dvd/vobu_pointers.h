// The VOBU pointer pass: once a title's VOB files are written, every NAV
// pack's search pointers (VOBU_SRI) are filled in place. Only a ring of 960
// NAV packs is held in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dvd/mux.h"
#include "platform/progress_sink.h"

namespace smx {

constexpr int kNavRingSlots = 960;
constexpr int kNavRingHalf = 480;

struct NavRing {
  std::unique_ptr<uint8_t[]> packs{new uint8_t[static_cast<std::size_t>(kNavRingSlots) * kSectorSize]()};
  int readSlot = 0;
  int writeSlot = 0;
  uint8_t* slot(int i) { return packs.get() + static_cast<std::size_t>(i) * kSectorSize; }
};

// The VOB files of a title set: VTS_tt_1.VOB up to VTS_tt_9.VOB.
constexpr int kMaxVobFiles = 9;
// The VOB file name of title t (from 0) and file number f (1..kMaxVobFiles).
std::string vobFilePath(const std::string& outputFolder, int title, int fileNumber);

// Fills the search pointers of VOBU j, whose NAV pack is in ring slot
// j mod 960, from the packs the ring holds and the VOBU table.
void fillSearchPointers(NavRing& ring, const TitleLayout& layout, int32_t j);

enum PointerPassResult : int {
  kPointersDone = 0,
  kPointersFileFailed = 1,  // a file cannot be opened, positioned, read or written
};

// Runs the pass over title t's VOB files in outputFolder. Every file is
// closed before it returns; a file that cannot be closed (its last writes
// are lost) is a failure too. On failure *failedPath (when given) names the
// file.
PointerPassResult updateVobuPointers(int title, const std::string& outputFolder, const TitleLayout& layout, NavRing& ring,
                       ProgressSink& sink, std::string* failedPath = nullptr);

}  // namespace smx
