// Burning a finished disc image onto a DVD with libburn: finding a drive,
// looking at its medium, blanking a rewritable one when it holds data,
// writing the image, and reading every written sector back to compare it
// with the image.
//
// A drive is named by its address: a device ("/dev/sr0") or a libburn
// pseudo-drive, "stdio:" and a file that stands in for the disc (what the
// tests burn to). Scanning for drives (listDrives, and the default drive of
// burnImage) opens every optical drive of the machine and may take seconds;
// a named address opens that drive only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace smx {

// 1x DVD in libburn's speed unit (1000 bytes a second).
constexpr int kDvdSpeedUnit = 1385;

// How a kind of medium is written.
enum class MediumWriting {
  WriteOnce,     // DVD±R: written once, closed; a stopped burn leaves it unusable
  Sequential,    // DVD-RW in sequential mode: blanked first when it holds data
  Overwritable,  // DVD+RW, DVD-RW (restricted overwrite), DVD-RAM, a pseudo-drive: written over
};

// The media a DVD-Video disc is burnt to, by their MMC profile number.
struct DiscMedium {
  int profile;
  const char* name;
  MediumWriting writing;
};
const DiscMedium* discMediumOfProfile(int profile);  // null: a medium the burner does not write

enum class MediumState { None, Blank, Written, Unusable };

// A drive and what it holds.
struct DriveInfo {
  std::string address;  // what burnImage's request names it by
  std::string vendor, product;
  int profile = 0;            // MMC profile of the medium (0: none; 0xffff: a pseudo-drive)
  std::string profileName;    // libburn's name of it ("DVD-R sequential recording")
  MediumState state = MediumState::None;
  bool erasable = false;      // holds data that would be erased (blanked or written over)
  int64_t freeBytes = 0;      // what can be written
  // The medium's kind, null when the burner does not write it.
  const DiscMedium* medium() const { return discMediumOfProfile(profile); }
  bool writable() const;      // a burn could start on it (after blanking, maybe)
};

enum class BurnResult : int32_t {
  Ok = 0,
  LibraryMissing = 1,    // libburn cannot be loaded
  NoDrive = 2,           // no drive holds a writable medium (default drive only)
  DriveNotFound = 3,     // the named drive cannot be opened (detail: libburn's reason)
  NoMedium = 4,
  MediumUnsuitable = 5,  // a CD, a DVD-ROM, a BD, a medium the drive cannot read
  MediumClosed = 6,      // written and neither rewritable nor blank
  TooSmall = 7,          // the image is larger than the medium's free capacity
  Declined = 8,          // the user did not agree to the burn
  ImageUnreadable = 9,   // the image file cannot be opened or is no whole number of sectors
  EraseFailed = 10,
  WriteFailed = 11,      // detail: libburn's reason
  ReadBackFailed = 12,   // a written sector cannot be read back (firstBadSector)
  Mismatch = 13,         // a sector read back differs from the image (firstBadSector)
  Cancelled = 14,        // phase says when
};

enum class BurnPhase { Preparing, Erasing, Writing, Verifying, Done };

struct BurnProgress {
  BurnPhase phase = BurnPhase::Preparing;
  int64_t doneBytes = 0, totalBytes = 0;
  double bytesPerSecond = 0;  // the write speed so far (0: not known yet)
  int bufferPercent = -1;     // fill of the drive's buffer, else of the burner's own (-1: not known)
  int secondsLeft = -1;       // -1: not known yet
};

struct BurnRequest {
  std::string imagePath;
  std::string drive;      // an address; empty: the first drive with a writable medium
  int speed = 0;          // DVD speed factor (1 = 1,385,000 bytes/s); 0: the drive's fastest
  bool simulate = false;  // the drive's dummy write: nothing is written, nothing verified
  bool eject = false;     // eject the medium at the end (whatever the outcome)
};

struct BurnCallbacks {
  // Once the medium was checked and before anything is written: whether to
  // go on. erase: the medium's data will be erased (it is written over or
  // blanked first).
  std::function<bool(const DriveInfo&, bool erase)> confirm;
  // While erasing, writing and verifying; false asks to stop. A blanking
  // cannot be stopped: the stop then comes before the writing.
  std::function<bool(const BurnProgress&)> progress;
  // For tests: called between the writing and the read-back, with the drive
  // released (a test changes its pseudo-drive's file here).
  std::function<void(const std::string& address)> afterWrite;
  // For tests: the medium holds at most this many bytes (-1: what the drive says).
  int64_t capacityLimit = -1;
};

struct BurnReport {
  DriveInfo drive;         // as found before the burn
  int64_t imageBytes = 0;
  int64_t firstBadSector = -1;  // of ReadBackFailed and Mismatch
  BurnPhase phase = BurnPhase::Preparing;  // where it ended
  bool erased = false;     // the medium was blanked
  std::string detail;      // libburn's own words on a failure, when it gave any
};

// Whether the drive's medium can take an image of `bytes`: Ok, NoMedium,
// MediumUnsuitable, MediumClosed or TooSmall. A DVD-RW that holds data
// counts as a single-layer disc until it is blanked.
BurnResult checkMedium(const DriveInfo& drive, int64_t bytes);

// Burns request.imagePath. Returns Ok when it was written and read back the
// same (or, simulated, written without error).
BurnResult burnImage(const BurnRequest& request, const BurnCallbacks& callbacks, BurnReport& report);

// Every drive of the machine with its medium (scans; Ok with an empty list
// when there is none).
BurnResult listDrives(std::vector<DriveInfo>& drives);

// Looks at the drive of one address without writing: what listDrives says of it.
BurnResult inspectDrive(const std::string& address, DriveInfo& drive);

}  // namespace smx
