#include "burn/disc_burner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "burn/burn_library.h"

namespace smx {

using namespace ::burn;  // libburn's types and constants

namespace {

// The media a DVD-Video disc goes onto. CDs and BDs are left out: DVD
// players do not play a DVD-Video volume from them.
constexpr DiscMedium kDiscMedia[] = {
    {0x11, "DVD-R", MediumWriting::WriteOnce},
    {0x15, "DVD-R DL", MediumWriting::WriteOnce},
    {0x1b, "DVD+R", MediumWriting::WriteOnce},
    {0x2b, "DVD+R DL", MediumWriting::WriteOnce},
    {0x14, "DVD-RW", MediumWriting::Sequential},
    {0x13, "DVD-RW", MediumWriting::Overwritable},
    {0x1a, "DVD+RW", MediumWriting::Overwritable},
    {0x12, "DVD-RAM", MediumWriting::Overwritable},
    {0xffff, "stdio", MediumWriting::Overwritable},
};

constexpr int64_t kSectorBytes = 2048;
// What a DVD-RW holds once blank (a single-layer DVD's room): its room
// before it is blanked, when it still tells none.
constexpr int64_t kDvdRwBytes = 4700372992;
// The read-back compares this many sectors at a time.
constexpr int kVerifySectors = 32;
// The burner's own buffer between the image and the drive: 8 MiB.
constexpr int kFifoChunk = 2048, kFifoChunks = 4096;
// How often a running job is looked at.
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// How often a refused write job is started again (once a poll interval).
constexpr int kWriteTries = 30;

// libburn, started on its first use and kept running until the program
// ends. A job's thread outlives the job: the drive reads idle while the
// thread still works on it and logs to the library's message queue, and no
// thread of the library can be joined (a write thread's end is waited for
// by its last message, see WriteThread; a blanking thread's is not told at
// all). Shutting the library down (burn_finish) destroys that queue and the
// drives under such a thread, which then crashes the program; so it is
// never shut down.
bool libraryStarted(const BurnLibrary& b) {
  static const bool started = [&b] {
    if (b.burn_initialize() == 0) return false;
    // Messages are queued, never printed: the report takes the serious
    // ones, the burner watches the rest for the end of a write thread.
    b.burn_msgs_set_severities(const_cast<char*>("DEBUG"), const_cast<char*>("NEVER"),
                               const_cast<char*>("libburn: "));
    return true;
  }();
  return started;
}

// One use of the library: every grabbed drive released at the end.
class Session {
 public:
  explicit Session(const BurnLibrary& b) : b_(b) {
    ok_ = libraryStarted(b_);
    // What an earlier use left in the queue is not this one's to report.
    if (ok_) forget();
  }
  ~Session() { release(ejectAtEnd); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool ok() const { return ok_; }
  bool ejectAtEnd = false;  // the drive grabbed last is ejected when the session ends

  // Grabs the drive of an address; false when it cannot be had.
  bool grab(const std::string& address) {
    release(false);
    std::string adr = address;
    adr.resize(std::max<std::size_t>(adr.size() + 1, 4096));
    if (b_.burn_drive_scan_and_grab(&info_, adr.data(), 1) != 1) {
      info_ = nullptr;
      return false;
    }
    return true;
  }
  void release(bool eject) {
    if (!info_) return;
    b_.burn_drive_release(info_[0].drive, eject ? 1 : 0);
    b_.burn_drive_info_free(info_);
    info_ = nullptr;
  }
  burn_drive* drive() const { return info_ ? info_[0].drive : nullptr; }
  const burn_drive_info* info() const { return info_; }

  // The last message libburn queued ("" when none); the queue is emptied.
  std::string lastMessage() {
    takeMessages();
    return std::exchange(last_, std::string());
  }

  // What the queue held since the last look (it is emptied; its last
  // serious message is kept for lastMessage).
  struct Seen {
    bool busy = false;         // a job refused: the drive's previous one has not ended
    bool serious = false;      // a message of severity SORRY or worse
    bool threadEnded = false;  // a write thread ended
  };
  Seen look() {
    takeMessages();
    return std::exchange(seen_, Seen{});
  }
  void forget() {
    look();
    last_.clear();
  }

 private:
  const BurnLibrary& b_;
  bool ok_ = false;
  burn_drive_info* info_ = nullptr;
  std::string last_;

  Seen seen_;

  // Moves the queued messages to last_ and seen_.
  void takeMessages() {
    constexpr int kDriveBusy = 0x00020102, kWriteThreadEnded = 0x00020178;
    int code = 0, osErrno = 0;
    char text[BURN_MSGS_MESSAGE_LEN], severity[80];
    while (b_.burn_msgs_obtain(const_cast<char*>("ALL"), &code, text, &osErrno, severity) == 1) {
      if (code == kDriveBusy) seen_.busy = true;
      if (code == kWriteThreadEnded) seen_.threadEnded = true;
      const std::string sev = severity;
      if (sev == "SORRY" || sev == "MISHAP" || sev == "FAILURE" || sev == "FATAL" || sev == "ABORT") {
        seen_.serious = true;
        last_ = text;
        if (osErrno != 0) last_ += std::string(" (") + std::strerror(osErrno) + ")";
      }
    }
  }
};

std::string trimmed(const char* text, std::size_t size) {
  std::string s(text, strnlen(text, size));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What a grabbed drive holds.
DriveInfo describe(const BurnLibrary& b, const burn_drive_info& info, const std::string& address) {
  DriveInfo d;
  d.address = address;
  burn_drive* drive = info.drive;
  // A pseudo-drive's vendor and product are libburn's inventions: only
  // real drives name theirs.
  if (b.burn_drive_get_drive_role(drive) == 1) {
    d.vendor = trimmed(info.vendor, sizeof info.vendor);
    d.product = trimmed(info.product, sizeof info.product);
  }
  const burn_disc_status status = b.burn_disc_get_status(drive);
  char name[80] = {};
  if (b.burn_disc_get_profile(drive, &d.profile, name) != 1) d.profile = 0;
  d.profileName = name;
  switch (status) {
    case BURN_DISC_EMPTY: d.state = MediumState::None; break;
    case BURN_DISC_BLANK: d.state = MediumState::Blank; break;
    case BURN_DISC_APPENDABLE:
    case BURN_DISC_FULL: d.state = MediumState::Written; break;
    default: d.state = MediumState::Unusable; break;
  }
  if (d.state == MediumState::None) d.profile = 0;
  const DiscMedium* m = d.medium();
  d.freeBytes = static_cast<int64_t>(b.burn_disc_available_space(drive, nullptr));
  if (m && m->writing == MediumWriting::Sequential) {
    d.erasable = d.state == MediumState::Written && b.burn_disc_erasable(drive) != 0;
  } else if (m && m->writing == MediumWriting::Overwritable) {
    // Overwritable media always say "blank"; whether they hold anything
    // cannot be told, so writing over them counts as erasing. A
    // pseudo-drive's file holds something when it is not empty.
    d.erasable = true;
    if (d.profile == 0xffff) {
      struct stat st;
      const std::string path = address.rfind("stdio:", 0) == 0 ? address.substr(6) : address;
      d.erasable = stat(path.c_str(), &st) == 0 && st.st_size > 0;
    }
  }
  return d;
}

// Waits for the drive's job to end, reporting progress; stops it when the
// report asks to (when stoppable). Returns false when a stop was asked for.
bool waitForJob(const BurnLibrary& b, burn_drive* drive, BurnProgress& p, const BurnCallbacks& callbacks,
                bool stoppable, burn_source* fifo) {
  bool stopped = false;
  const auto start = std::chrono::steady_clock::now();
  while (b.burn_drive_get_status(drive, nullptr) == BURN_DRIVE_SPAWNING) std::this_thread::sleep_for(kPollInterval);
  // Reported once as it starts, however short it is, and once at its end.
  for (bool first = true;; first = false) {
    burn_progress bp{};
    const burn_drive_status status = b.burn_drive_get_status(drive, &bp);
    if (status == BURN_DRIVE_IDLE && !first) break;
    if (p.phase == BurnPhase::Writing) {
      if (bp.sectors > 0 && bp.sector >= 0) {
        p.doneBytes = std::min<int64_t>(static_cast<int64_t>(bp.sector) * kSectorBytes, p.totalBytes);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (seconds > 0.5 && p.doneBytes > 0) {
        p.bytesPerSecond = static_cast<double>(p.doneBytes) / seconds;
        p.secondsLeft = static_cast<int>(static_cast<double>(p.totalBytes - p.doneBytes) / p.bytesPerSecond + 0.999);
      }
      if (bp.buffer_capacity > 0) {
        p.bufferPercent = static_cast<int>(100 - static_cast<int64_t>(bp.buffer_available) * 100 / bp.buffer_capacity);
      } else if (fifo) {
        int size = 0, freeBytes = 0;
        char* text = nullptr;
        if (b.burn_fifo_inquire_status(fifo, &size, &freeBytes, &text) >= 0 && size > 0) {
          p.bufferPercent = static_cast<int>(100 - static_cast<int64_t>(freeBytes) * 100 / size);
        }
      }
    } else if (bp.sectors > 0 && bp.sector >= 0) {  // blanking: steps of 0x10000
      p.doneBytes = static_cast<int64_t>(bp.sector) * p.totalBytes / bp.sectors;
    }
    if (callbacks.progress && !callbacks.progress(p) && !stopped) {
      stopped = true;
      if (stoppable) b.burn_drive_cancel(drive);
    }
    if (status == BURN_DRIVE_IDLE) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  if (!stopped && b.burn_drive_wrote_well(drive) == 1) {
    p.doneBytes = p.totalBytes;
    p.secondsLeft = 0;
    if (callbacks.progress && !callbacks.progress(p)) stopped = !stoppable;
  }
  return !stopped;
}

// Reads the image back from the drive and compares it sector by sector.
BurnResult verify(const BurnLibrary& b, burn_drive* drive, int fd, BurnProgress& p, const BurnCallbacks& callbacks,
                  BurnReport& report) {
  const int64_t bytes = report.imageBytes;
  std::vector<char> image(kVerifySectors * kSectorBytes), disc(image.size());
  for (int64_t at = 0; at < bytes; at += static_cast<int64_t>(image.size())) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(image.size()), bytes - at);
    if (pread(fd, image.data(), static_cast<std::size_t>(n), at) != n) return BurnResult::ImageUnreadable;
    off_t got = 0;
    if (b.burn_read_data(drive, at, disc.data(), n, &got, 0) != 1 || got != n) {
      report.firstBadSector = (at + std::max<int64_t>(got, 0)) / kSectorBytes;
      return BurnResult::ReadBackFailed;
    }
    if (std::memcmp(image.data(), disc.data(), static_cast<std::size_t>(n)) != 0) {
      int64_t i = 0;
      while (image[static_cast<std::size_t>(i)] == disc[static_cast<std::size_t>(i)]) ++i;
      report.firstBadSector = (at + i) / kSectorBytes;
      return BurnResult::Mismatch;
    }
    p.doneBytes = at + n;
    if (callbacks.progress && !callbacks.progress(p)) return BurnResult::Cancelled;
  }
  return BurnResult::Ok;
}

// The address of the first drive holding a medium a burn could start on
// ("" when none).
std::string defaultDrive() {
  std::vector<DriveInfo> drives;
  if (listDrives(drives) != BurnResult::Ok) return "";
  for (const DriveInfo& d : drives) {
    if (d.writable()) return d.address;
  }
  return "";
}

// A DVD-RW in sequential mode that holds data is blanked before it is written.
bool needsBlanking(const DriveInfo& d) {
  const DiscMedium* m = d.medium();
  return m && m->writing == MediumWriting::Sequential && d.state == MediumState::Written && d.erasable;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// The disc object of one data track from the image's descriptor; it owns
// what it creates and frees it on destruction.
struct TrackDisc {
  const BurnLibrary& b;
  burn_disc* disc = nullptr;
  burn_session* session = nullptr;
  burn_track* track = nullptr;
  burn_source* fifo = nullptr;
  // fd: a descriptor of the image's own, which the track's source closes.
  TrackDisc(const BurnLibrary& lib, int fd, int64_t bytes) : b(lib) {
    disc = b.burn_disc_create();
    session = b.burn_session_create();
    track = b.burn_track_create();
    if (!disc || !session || !track) {
      if (fd >= 0) close(fd);
      return;
    }
    b.burn_disc_add_session(disc, session, BURN_POS_END);
    // No padding: the disc holds the image's sectors and nothing more.
    b.burn_track_define_data(track, 0, 0, 1, BURN_MODE1);
    burn_source* source = fd >= 0 ? b.burn_fd_source_new(fd, -1, static_cast<off_t>(bytes)) : nullptr;
    if (!source && fd >= 0) close(fd);
    if (source) fifo = b.burn_fifo_source_new(source, kFifoChunk, kFifoChunks, 0);
    if (source) b.burn_source_free(source);
    if (fifo && b.burn_track_set_source(track, fifo) == BURN_SOURCE_OK) {
      b.burn_session_add_track(session, track, BURN_POS_END);
    } else if (fifo) {
      b.burn_source_free(fifo);
      fifo = nullptr;
    }
  }
  bool ok() const { return fifo != nullptr; }
  ~TrackDisc() {
    if (fifo) b.burn_source_free(fifo);
    if (track) b.burn_track_free(track);
    if (session) b.burn_session_free(session);
    if (disc) b.burn_disc_free(disc);
  }
  TrackDisc(const TrackDisc&) = delete;
  TrackDisc& operator=(const TrackDisc&) = delete;
};

// The thread of a write job, waited for before the drive is given up: it
// still works on the drive (frees its buffers, logs the end of a failed or
// stopped run half a second later) after the drive reads idle. However the
// job ends, the thread logs that it ended just before it lets go of the
// drive (it only marks it idle once more).
class WriteThread {
 public:
  explicit WriteThread(Session& session) : session_(session) {}
  ~WriteThread() { waitForEnd(); }
  WriteThread(const WriteThread&) = delete;
  WriteThread& operator=(const WriteThread&) = delete;
  void started(bool ended = false) { running_ = !ended; }
  void waitForEnd() {
    while (running_) {
      const Session::Seen seen = session_.look();
      if (seen.threadEnded) break;
      std::this_thread::sleep_for(kPollInterval);
    }
    running_ = false;
  }

 private:
  Session& session_;
  bool running_ = false;
};

}  // namespace

const DiscMedium* discMediumOfProfile(int profile) {
  for (const DiscMedium& m : kDiscMedia) {
    if (m.profile == profile) return &m;
  }
  return nullptr;
}

bool DriveInfo::writable() const { return checkMedium(*this, 0) == BurnResult::Ok; }

BurnResult checkMedium(const DriveInfo& d, int64_t bytes) {
  if (d.state == MediumState::None) return BurnResult::NoMedium;
  if (!d.medium() || d.state == MediumState::Unusable) return BurnResult::MediumUnsuitable;
  if (d.state == MediumState::Written && !needsBlanking(d)) return BurnResult::MediumClosed;
  // A DVD-RW that holds data tells its room once it is blank.
  const int64_t room = needsBlanking(d) ? std::max<int64_t>(d.freeBytes, kDvdRwBytes) : d.freeBytes;
  return bytes > room ? BurnResult::TooSmall : BurnResult::Ok;
}

BurnResult listDrives(std::vector<DriveInfo>& drives) {
  drives.clear();
  const BurnLibrary* b = burnLibrary();
  if (!b) return BurnResult::LibraryMissing;
  Session session(*b);
  if (!session.ok()) return BurnResult::LibraryMissing;
  burn_drive_info* infos = nullptr;
  unsigned int count = 0;
  while (b->burn_drive_scan(&infos, &count) == 0) std::this_thread::sleep_for(kPollInterval);
  for (unsigned int i = 0; i < count; ++i) {
    char adr[BURN_DRIVE_ADR_LEN] = {};
    if (b->burn_drive_get_adr(&infos[i], adr) <= 0) continue;
    // A drive another program holds cannot be grabbed: it is listed
    // without its medium.
    if (b->burn_drive_grab(infos[i].drive, 1) == 1) {
      drives.push_back(describe(*b, infos[i], adr));
      b->burn_drive_release(infos[i].drive, 0);
    } else {
      DriveInfo d;
      d.address = adr;
      d.vendor = trimmed(infos[i].vendor, sizeof infos[i].vendor);
      d.product = trimmed(infos[i].product, sizeof infos[i].product);
      d.state = MediumState::Unusable;
      drives.push_back(d);
    }
  }
  if (infos) b->burn_drive_info_free(infos);
  return BurnResult::Ok;
}

BurnResult inspectDrive(const std::string& address, DriveInfo& drive) {
  const BurnLibrary* b = burnLibrary();
  if (!b) return BurnResult::LibraryMissing;
  Session session(*b);
  if (!session.ok()) return BurnResult::LibraryMissing;
  if (!session.grab(address)) return BurnResult::DriveNotFound;
  drive = describe(*b, *session.info(), address);
  return BurnResult::Ok;
}

BurnResult burnImage(const BurnRequest& request, const BurnCallbacks& callbacks, BurnReport& report) {
  report = BurnReport{};
  const BurnLibrary* lib = burnLibrary();
  if (!lib) return BurnResult::LibraryMissing;
  const BurnLibrary& b = *lib;

  FdCloser image{open(request.imagePath.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st;
  if (image.fd < 0 || fstat(image.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
      st.st_size % kSectorBytes != 0) {
    return BurnResult::ImageUnreadable;
  }
  report.imageBytes = st.st_size;

  std::string address = request.drive;
  if (address.empty()) {
    address = defaultDrive();
    if (address.empty()) return BurnResult::NoDrive;
  }
  Session session(b);
  if (!session.ok()) return BurnResult::LibraryMissing;
  session.ejectAtEnd = request.eject;
  if (!session.grab(address)) {
    report.detail = session.lastMessage();
    return BurnResult::DriveNotFound;
  }
  burn_drive* drive = session.drive();
  report.drive = describe(b, *session.info(), address);
  DriveInfo& d = report.drive;
  if (callbacks.capacityLimit >= 0) d.freeBytes = std::min(d.freeBytes, callbacks.capacityLimit);

  // The medium, before anything is asked or written.
  if (const BurnResult checked = checkMedium(d, report.imageBytes); checked != BurnResult::Ok) return checked;
  const bool blankFirst = needsBlanking(d);
  if (callbacks.confirm && !callbacks.confirm(d, d.erasable)) return BurnResult::Declined;

  BurnProgress p;
  p.totalBytes = report.imageBytes;
  if (blankFirst) {
    report.phase = p.phase = BurnPhase::Erasing;
    b.burn_disc_erase(drive, 1);
    const bool goOn = waitForJob(b, drive, p, callbacks, false, nullptr);
    if (b.burn_drive_wrote_well(drive) != 1 || b.burn_disc_get_status(drive) != BURN_DISC_BLANK) {
      report.detail = session.lastMessage();
      return BurnResult::EraseFailed;
    }
    report.erased = true;
    if (!goOn) return BurnResult::Cancelled;
    const int64_t free = static_cast<int64_t>(b.burn_disc_available_space(drive, nullptr));
    if (report.imageBytes > free) {
      d.freeBytes = free;
      return BurnResult::TooSmall;
    }
  }

  report.phase = p.phase = BurnPhase::Writing;
  p.doneBytes = 0;
  // The track reads the image through a descriptor of its own (its source
  // closes it); the read-back reads it through this one.
  TrackDisc disc(b, open(request.imagePath.c_str(), O_RDONLY | O_CLOEXEC), report.imageBytes);
  burn_write_opts* opts = disc.ok() ? b.burn_write_opts_new(drive) : nullptr;
  if (!opts) return BurnResult::WriteFailed;
  std::unique_ptr<burn_write_opts, void (*)(burn_write_opts*)> ownedOpts(opts, b.burn_write_opts_free);
  b.burn_write_opts_set_multi(opts, 0);  // closed: players read only closed discs
  b.burn_write_opts_set_simulate(opts, request.simulate ? 1 : 0);
  b.burn_write_opts_set_underrun_proof(opts, 1);
  b.burn_drive_set_speed(drive, 0, request.speed > 0 ? request.speed * kDvdSpeedUnit : 0);
  char reasons[BURN_REASONS_LEN] = {};
  if (b.burn_write_opts_auto_write_type(opts, disc.disc, reasons, 0) == BURN_WRITE_NONE) {
    report.detail = reasons;
    return BurnResult::WriteFailed;
  }
  // A job that was started is at least being spawned when the call
  // returns; one refused leaves the drive idle and says why at once. A
  // short job may have run already by the time the drive is looked at, so
  // an idle drive is taken for a refusal only with libburn's word for one:
  // starting the job twice would write the consumed track again. A drive
  // still busy (a stopped or earlier job's thread of this drive may take a
  // moment to end) is tried again for a while, then reported; any other
  // refusal is judged by how it wrote, never taken for a burn that went
  // well.
  WriteThread thread(session);
  session.forget();
  for (int tries = 0;; ++tries) {
    b.burn_disc_write(opts, disc.disc);
    if (b.burn_drive_get_status(drive, nullptr) != BURN_DRIVE_IDLE) {
      thread.started();
      break;
    }
    const Session::Seen seen = session.look();
    if (!seen.busy) {
      if (seen.threadEnded || !seen.serious) thread.started(seen.threadEnded);
      break;
    }
    if (tries == kWriteTries) {
      report.detail = session.lastMessage();
      return BurnResult::WriteFailed;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  const bool goOn = waitForJob(b, drive, p, callbacks, true, disc.fifo);
  // The drive reads idle before the job's thread is done with it.
  thread.waitForEnd();
  if (!goOn) return BurnResult::Cancelled;
  if (b.burn_drive_wrote_well(drive) != 1) {
    report.detail = session.lastMessage();
    return BurnResult::WriteFailed;
  }
  if (request.simulate) {
    report.phase = BurnPhase::Done;
    return BurnResult::Ok;
  }

  // The drive learns the medium's new state when it is grabbed again.
  session.release(false);
  if (callbacks.afterWrite) callbacks.afterWrite(address);
  if (!session.grab(address)) {
    report.detail = session.lastMessage();
    report.firstBadSector = 0;
    return BurnResult::ReadBackFailed;
  }
  report.phase = p.phase = BurnPhase::Verifying;
  p.doneBytes = 0;
  p.bufferPercent = -1;
  p.secondsLeft = -1;
  const BurnResult verified = verify(b, session.drive(), image.fd, p, callbacks, report);
  if (verified != BurnResult::Ok) report.detail = session.lastMessage();
  if (verified == BurnResult::Ok) report.phase = BurnPhase::Done;
  return verified;
}

}  // namespace smx
