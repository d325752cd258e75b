/*
 * Fills the search pointers in the NAV packs of a title's VOB files, rewriting the packs in place
 * in a single pass. updateVobuPointers reads the first sector of each VOBU into a ring, has
 * fillSearchPointers work out the sector distances to its neighbours, and writes the sector back
 * about half a ring later. A VOBU's slot follows from its number, so VOBUs must be read and
 * written strictly in order from 0. Pointers stay within the cell, and the timed steps also end
 * where the ring's loaded VOBUs end.
 */
#include "dvd/vobu_pointers.h"

#include <cstdio>

#include "platform/byte_writer.h"
#include "platform/file.h"

namespace smx {

namespace {

// 0.5 s times 1..15, 20, 60, 120 and 240, in 90 kHz ticks.
constexpr int64_t kSearchSteps[vobu_sri::kSteps] = {45000,  90000,  135000, 180000, 225000, 270000,  315000,
                                      360000, 405000, 450000, 495000, 540000, 585000,  630000,
                                      675000, 900000, 2700000, 5400000, 10800000};
constexpr int kStepCount = vobu_sri::kSteps;
// NAV-pack byte offsets of the VOBU_SRI entries.
constexpr std::size_t kNextVideoVobu = kNavVobuSri + vobu_sri::kNextVideo;
constexpr std::size_t kNextVobu = kNavVobuSri + vobu_sri::kNextVobu;
constexpr std::size_t kPreviousVobu = kNavVobuSri + vobu_sri::kPrevVobu;
constexpr std::size_t kPreviousVideoVobu = kNavVobuSri + vobu_sri::kPrevVideo;
constexpr std::size_t forwardEntry(int step) { return kNavVobuSri + vobu_sri::forward(step); }
constexpr std::size_t backwardEntry(int step) { return kNavVobuSri + vobu_sri::backward(step); }
// Pins the table layout: 1265 + 4 + 4 * 18 = 1341 for the shortest forward step, which is stored
// last in its table.
static_assert(forwardEntry(0) == 1341 && backwardEntry(0) == 1353 && kPreviousVideoVobu == 1429);

// An entry holds a sector distance in its low 30 bits and two flags above them; a distance of all
// ones means there is no target.
constexpr uint32_t kTargetExists = 0x80000000u;
constexpr uint32_t kPassedVobus = 0x40000000u;
constexpr uint32_t kNoTarget = 0x3FFFFFFFu;
constexpr uint32_t kNoTargetPassed = 0x7FFFFFFFu;
constexpr uint32_t kNoVideoVobu = 0xBFFFFFFFu;

// One direction of the search: dir +1 forward, -1 backward.
void searchDirection(NavRing& ring, const TitleLayout& layout, int32_t j, int dir) {
  // Slot s holds VOBU j because updateVobuPointers loads VOBUs in order from slot 0.
  const int s = j % kNavRingSlots;
  uint8_t* nav = ring.slot(s);
  const int32_t c = layout.vobuCell[j];
  const int64_t scr = readScrBase(nav);
  // i is the step being settled and u counts VOBUs found within it since the previous step was
  // settled. d and m are the slot and number of the same VOBU and must move together.
  int i = 0, u = 0, d = s;
  int32_t m = j;
  for (;;) {
    if (dir > 0) {
      d = (d + 1) % kNavRingSlots;
      // readSlot is the first slot past the loaded VOBUs, so it is tested after moving. writeSlot
      // still holds the oldest unwritten VOBU, so the backward branch tests before moving and lets
      // that one be used.
      if (d == ring.readSlot) break;
    } else {
      if (d == ring.writeSlot) break;
      d = (d + kNavRingSlots - 1) % kNavRingSlots;
    }
    m += dir;
    if (layout.vobuCell[m] != c) break;
    const int64_t other = readScrBase(ring.slot(d));
    const int64_t delta = dir > 0 ? other - scr : scr - other;
    if (delta > kSearchSteps[i]) {
      // One distant VOBU can settle several steps, all with the same target. With VOBUs 36000
      // ticks apart, j+2 (72000) passes step 0 (45000), so the target is j+1. Step 3 (180000) is
      // passed by j+6 (216000): its target is j+5, flagged because j+4 lies between it and step
      // 2's target j+3.
      while (delta > kSearchSteps[i]) {
        const int32_t last = m - dir;  // the last VOBU still within step i
        uint32_t v = static_cast<uint32_t>(dir > 0 ? layout.vobuStart[last] - layout.vobuStart[j]
                                                   : layout.vobuStart[j] - layout.vobuStart[last]);
        // For step 0 the count includes the target itself, so it is taken off; for later steps the
        // VOBU that ended the previous step was not counted, which balances it.
        if (i == 0) --u;
        if (u > 0) v |= kPassedVobus;
        v |= kTargetExists;
        storeBe32(nav + (dir > 0 ? forwardEntry(i) : backwardEntry(i)), v);
        if (++i == kStepCount) return;
        u = 0;
      }
    } else {
      ++u;
    }
  }
  // The cell or the ring ended before these steps were exceeded. The next line must follow this
  // loop, as it replaces entry i when VOBUs were found within that step.
  for (int k = i; k < kStepCount; ++k) storeBe32(nav + (dir > 0 ? forwardEntry(k) : backwardEntry(k)), kNoTarget);
  if (u > 0) storeBe32(nav + (dir > 0 ? forwardEntry(i) : backwardEntry(i)), kNoTargetPassed);
}

struct VobFiles {
  platform::File file[kMaxVobFiles + 1];  // by file number; [0] stays empty
};



}  // namespace

// title counts from 0 and the file name from 1: title 0, file 1 gives VTS_01_1.VOB. The folder
// must end with its separator, since the name is appended directly.
std::string vobFilePath(const std::string& outputFolder, int title, int fileNumber) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02d_%1d.VOB", title + 1, fileNumber);
  return outputFolder + name;
}

// Changes VOBU j's slot alone and takes from the others just their SCR, so neighbours may be
// filled before or after it. Needs the surrounding VOBUs loaded in the ring.
void fillSearchPointers(NavRing& ring, const TitleLayout& layout, int32_t j) {
  searchDirection(ring, layout, j, +1);
  searchDirection(ring, layout, j, -1);
  uint8_t* nav = ring.slot(j % kNavRingSlots);
  const int32_t n = layout.vobuCount;
  const int32_t c = layout.vobuCell[j];
  // The index test comes first so that vobuCell is not read past the last VOBU. The video pointers
  // get the same distance as the plain ones, but a different value when there is no neighbour.
  if (j < n - 1 && layout.vobuCell[j + 1] == c) {
    const uint32_t v = static_cast<uint32_t>(layout.vobuStart[j + 1] - layout.vobuStart[j]) | kTargetExists;
    storeBe32(nav + kNextVobu, v);
    storeBe32(nav + kNextVideoVobu, v);
  } else {
    storeBe32(nav + kNextVobu, kNoTarget);
    storeBe32(nav + kNextVideoVobu, kNoVideoVobu);
  }
  if (j > 0 && layout.vobuCell[j - 1] == c) {
    const uint32_t v = static_cast<uint32_t>(layout.vobuStart[j] - layout.vobuStart[j - 1]) | kTargetExists;
    storeBe32(nav + kPreviousVobu, v);
    storeBe32(nav + kPreviousVideoVobu, v);
  } else {
    storeBe32(nav + kPreviousVobu, kNoTarget);
    storeBe32(nav + kPreviousVideoVobu, kNoVideoVobu);
  }
}

PointerPassResult updateVobuPointers(int title, const std::string& outputFolder, const TitleLayout& layout, NavRing& ring,
                       ProgressSink& sink, std::string* failedPath) {
  const int32_t n = layout.vobuCount;
  ring.readSlot = 0;
  ring.writeSlot = 0;
  VobFiles files;
  int readerFile = 0, writerFile = 0;
  int failedFile = 0;  // the file number of a failure

  auto readVobu = [&](int32_t i) {
    const int f = layout.vobuFile[i];
    failedFile = f;
    if (f < 1 || f > kMaxVobFiles) return false;
    if (f != readerFile) {
      readerFile = f;
      // Opened for update because writeVobu uses the same handle; reading runs ahead, so the file
      // is open by the time its VOBUs are written.
      if (!files.file[f]) files.file[f] = platform::File(vobFilePath(outputFolder, title, f), "rb+");
      if (!files.file[f]) return false;
    }
    std::FILE* fp = files.file[f].get();
    // vobuStart counts sectors through the whole title, so the full files before this one are
    // subtracted: with 1000 sectors per file, sector 2500 in file 3 is sector 500 there.
    const long offset = static_cast<long>(layout.vobuStart[i] - (f - 1) * layout.vobFileSectors) * kSectorSize;
    if (std::fseek(fp, offset, SEEK_SET) != 0 || std::fread(ring.slot(ring.readSlot), 1, kSectorSize, fp) != kSectorSize) {
      files.file[f].close();
      return false;
    }
    ring.readSlot = (ring.readSlot + 1) % kNavRingSlots;
    return true;
  };
  auto writeVobu = [&](int32_t i) {
    const int f = layout.vobuFile[i];
    failedFile = f;
    if (f < 1 || f > kMaxVobFiles) return false;
    if (f != writerFile) {
      // Closing here relies on VOBUs lying in rising file order: VOBU i was read before it is
      // written, so the reader has left the previous file.
      if (writerFile && files.file[writerFile]) {
        // Closing flushes the file's last writes.
        if (!files.file[writerFile].close()) {
          // The failure belongs to the file being closed, not to the one about to be written.
          failedFile = writerFile;
          return false;
        }
      }
      writerFile = f;
    }
    std::FILE* fp = files.file[f].get();
    if (!fp) return false;
    const long offset = static_cast<long>(layout.vobuStart[i] - (f - 1) * layout.vobFileSectors) * kSectorSize;
    // The seek is needed even for adjacent positions: C requires repositioning when an update
    // stream switches between reading and writing.
    if (std::fseek(fp, offset, SEEK_SET) != 0 ||
        std::fwrite(ring.slot(ring.writeSlot), 1, kSectorSize, fp) != kSectorSize) {
      files.file[f].close();
      return false;
    }
    ring.writeSlot = (ring.writeSlot + 1) % kNavRingSlots;
    return true;
  };
  auto fail = [&]() {
    if (failedPath) *failedPath = vobFilePath(outputFolder, title, failedFile);
    return kPointersFileFailed;
  };

  // Loads the look-ahead first, so VOBU 0 already sees its forward neighbours.
  for (int32_t i = 0; i < kNavRingHalf && i < n; ++i) {
    if (!readVobu(i)) return fail();
    sink.drawProgress(i + 1, n, kProgressCyan);
  }
  int32_t w = 0;
  for (int32_t j = 0; j < n; ++j) {
    sink.pumpMessages();
    fillSearchPointers(ring, layout, j);
    // VOBU w = j - kNavRingHalf has served as the farthest backward neighbour of j and can leave
    // the ring. Writing precedes the read below, which needs a free slot.
    if (j >= kNavRingHalf) {
      if (!writeVobu(w)) return fail();
      ++w;
    }
    if (j + kNavRingHalf < n) {
      if (!readVobu(j + kNavRingHalf)) return fail();
      sink.drawProgress(j + kNavRingHalf + 1, n, kProgressCyan);
    }
  }
  // The last VOBUs are still in the ring once all pointers are filled.
  for (; w < n; ++w) {
    if (!writeVobu(w)) return fail();
  }
  // Closing flushes the last writes; a failure there is a failed write.
  bool ok = true;
  // Goes on after a failure so that the remaining files are closed too; the first failure is the
  // one reported. Entry 0 is never opened, so success depends on close() returning true for an
  // empty File.
  for (int f = 0; f <= kMaxVobFiles; ++f) {
    if (!files.file[f].close() && ok) {
      ok = false;
      failedFile = f;
    }
  }
  if (!ok) return fail();
  return kPointersDone;
}

}  // namespace smx
