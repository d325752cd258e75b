// Burning a disc image with libburn onto its "stdio:" pseudo-drive, a file
// that stands in for the disc: the burnt file judged by lsdvd and libdvdnav,
// the read-back check, the checks before writing and a stopped burn.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glob.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "burn/burn_library.h"
#include "burn/disc_burner.h"
#include "dvd/disc_image.h"
#include "job/conversion.h"
#include "job/disc_burn.h"
#include "job/image_place.h"
#include "job/disc_output.h"
#include "platform/platform.h"
#include "tests/job_fixture.h"
#include "tests/test_support.h"

namespace smx {
namespace {

using test::runCli;

// One small disc (one title of three pictures) and its image, made once for
// every test of this file.
struct Disc {
  // Holds the conversion that made the disc. The folder and image paths below lie inside its
  // directory, so it is kept for as long as they are used.
  std::unique_ptr<test::JobRun> run;
  std::string folder, image;
  // Empty when the conversion failed. REQUIRE_BURNER tests this, so a broken conversion shows up
  // as one clear failure in each test that needs the disc.
  std::vector<uint8_t> bytes;
};

// The lambda runs at the first call and its result lives until the program ends, so the conversion
// is paid for once. All callers share the same image file and bytes: a test may change the
// pseudo-drive's file, but must leave these alone.
const Disc& disc() {
  static const Disc d = [] {
    Disc x;
    x.run = std::make_unique<test::JobRun>("out/VIDEO_TS", "Burn me");
    test::JobRun& r = *x.run;
    r.ui.controls.displayUnits = 2;
    r.ui.controls.makeIso = 1;
    // Three different pictures, since the seed changes with i. The burn test looks for "Chapters:
    // 03, Cells: 03" in lsdvd's output, so another count here needs another text there.
    for (int i = 0; i < 3; ++i) {
      test::writeFile(r.ui.input + "/" + std::to_string(i) + ".bmp",
                      test::bmp24(test::makeNaturalPicture(96, 64, static_cast<unsigned>(i + 11))));
    }
    // Returns with folder, image and bytes still empty. No assertion can stand here, because the
    // gtest ASSERT macros return nothing and this lambda returns a Disc.
    if (r.go() != ConversionOutcome::Succeeded) return x;
    x.folder = r.dir / "out/VIDEO_TS/";
    x.image = r.dir / "out/VIDEO_TS.iso";
    x.bytes = test::readFile(x.image);
    return x;
  }();
  return d;
}

// A macro and not a function, because GTEST_SKIP and ASSERT_FALSE return from the function they
// stand in, which must be the test body. The library is asked for first, so without libburn the
// disc is not converted at all. The last semicolon is left to the place of use.
#define REQUIRE_BURNER()                                                                        \
  if (!burnLibrary()) GTEST_SKIP() << "libburn is not installed (tools/install-deps installs it)"; \
  ASSERT_FALSE(disc().bytes.empty()) << "the disc image could not be made"

// What a burn reported, in order.
struct Recorder {
  std::vector<BurnProgress> progress;
  // The second member is the erase flag: true when the burn would erase what the medium holds.
  std::vector<std::pair<DriveInfo, bool>> confirmations;
  // What confirm returns; set it to false before the burn to play a user who declines.
  bool answer = true;
  // The callbacks capture this, so the Recorder has to stay in place until the burn that uses them
  // has returned. Progress is always answered with true, which lets the burn go on; a test that
  // wants to stop one sets its own function.
  BurnCallbacks callbacks() {
    BurnCallbacks c;
    c.confirm = [this](const DriveInfo& d, bool erase) {
      confirmations.emplace_back(d, erase);
      return answer;
    };
    c.progress = [this](const BurnProgress& p) {
      progress.push_back(p);
      return true;
    };
    return c;
  }
  bool saw(BurnPhase phase) const {
    for (const BurnProgress& p : progress) {
      if (p.phase == phase) return true;
    }
    return false;
  }
};

// Takes a plain path and adds the "stdio:" prefix that makes libburn treat a file as a drive:
// "/dev/full" becomes "stdio:/dev/full". The image is the shared disc's; a test that needs another
// one, or a simulated burn, changes the returned request.
BurnRequest requestFor(const std::string& drive) {
  BurnRequest r;
  r.imagePath = disc().image;
  r.drive = "stdio:" + drive;
  return r;
}

TEST(Burn, ThePseudoDriveHoldsTheImageByteForByteAndPlays) {
  REQUIRE_BURNER();
  test::TempDir dir;
  const std::string drive = dir / "disc";
  Recorder rec;
  BurnReport report;
  ASSERT_EQ(burnImage(requestFor(drive), rec.callbacks(), report), BurnResult::Ok) << report.detail;
  EXPECT_EQ(report.phase, BurnPhase::Done);
  EXPECT_EQ(report.imageBytes, static_cast<int64_t>(disc().bytes.size()));
  // Comparing whole files also checks the length, so padding after the image's last byte would
  // fail here.
  EXPECT_EQ(test::readFile(drive), disc().bytes);

  // A new file held nothing: nothing was erased, and the burn was confirmed once.
  ASSERT_EQ(rec.confirmations.size(), 1u);
  EXPECT_FALSE(rec.confirmations[0].second);
  // The same profile number as "a new pseudo-drive file" in the table of media further down.
  EXPECT_EQ(rec.confirmations[0].first.profile, 0xffff);
  EXPECT_EQ(rec.confirmations[0].first.address, "stdio:" + drive);

  // Writing and then the read-back were reported, the read-back up to the
  // image's last byte; the written bytes never pass the image's size.
  EXPECT_TRUE(rec.saw(BurnPhase::Writing));
  ASSERT_FALSE(rec.progress.empty());
  EXPECT_EQ(rec.progress.back().phase, BurnPhase::Verifying);
  EXPECT_EQ(rec.progress.back().doneBytes, report.imageBytes);
  for (const BurnProgress& p : rec.progress) {
    EXPECT_LE(p.doneBytes, p.totalBytes);
    EXPECT_EQ(p.totalBytes, report.imageBytes);
  }

  // DVD software reads the burnt disc as it reads the folder.
  EXPECT_EQ(test::playTitles(drive, 3), (std::vector<int>{1}));
  // lsdvd is optional, so its absence drops just this part; the playing test above has already
  // run. The two outputs are compared whole, after two texts are looked for in one of them, so
  // that two equally empty listings could not pass.
  if (test::haveTool("lsdvd")) {
    std::string burnt, image;
    ASSERT_EQ(test::runShell("lsdvd -c " + test::shellQuote(drive) + " 2>/dev/null", &burnt), 0) << burnt;
    ASSERT_EQ(test::runShell("lsdvd -c " + test::shellQuote(disc().image) + " 2>/dev/null", &image), 0);
    // The title given to the conversion was "Burn me"; on the disc it is in capitals with an
    // underscore for the space.
    EXPECT_NE(burnt.find("Disc Title: BURN_ME\n"), std::string::npos) << burnt;
    EXPECT_NE(burnt.find("Chapters: 03, Cells: 03"), std::string::npos) << burnt;
    EXPECT_EQ(burnt, image);
  }
}

TEST(Burn, AMediumHoldingDataIsErasedOnlyWhenTheUserAgrees) {
  REQUIRE_BURNER();
  for (const bool answer : {false, true}) {
    test::TempDir dir;
    // A sparse file of a single-layer DVD's size, its last sector written.
    const std::string drive = dir / "dvd";
    // 4,700,372,992 bytes are 2,295,104 sectors of 2048 bytes.
    const int64_t dvdBytes = 4700372992;
    {
      const int fd = open(drive.c_str(), O_CREAT | O_WRONLY, 0644);
      ASSERT_GE(fd, 0);
      // The array's closing zero is written too, 18 bytes in all. The check after a declined burn
      // relies on it: the string built from the bytes read back ends at that zero.
      const char mark[] = "the previous disc";
      ASSERT_EQ(pwrite(fd, mark, sizeof mark, dvdBytes - 2048), static_cast<ssize_t>(sizeof mark));
      ASSERT_EQ(pwrite(fd, mark, sizeof mark, 0), static_cast<ssize_t>(sizeof mark));
      // The mark fills 18 bytes of the last sector, so the file is still 2030 bytes short of a
      // whole disc; this brings it to its full size. The stretch between the two marks is never
      // written, which keeps the file small on a file system with sparse files.
      ASSERT_EQ(ftruncate(fd, dvdBytes), 0);
      close(fd);
    }
    Recorder rec;
    rec.answer = answer;
    BurnReport report;
    const BurnResult r = burnImage(requestFor(drive), rec.callbacks(), report);
    ASSERT_EQ(rec.confirmations.size(), 1u) << answer;
    EXPECT_TRUE(rec.confirmations[0].second) << "the file holds data: the burn erases it";
    EXPECT_GE(rec.confirmations[0].first.freeBytes, disc().bytes.size());
    // Holds for both answers: the image is written over the start of the file, and the file is
    // neither cut to the image's length nor made longer.
    EXPECT_EQ(platform::fileSize(drive), dvdBytes);
    // Just the image's length is read back, since the file is 4.7 GB long and the rest says
    // nothing about the burn.
    std::vector<uint8_t> head(disc().bytes.size());
    const int fd = open(drive.c_str(), O_RDONLY);
    ASSERT_EQ(pread(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    close(fd);
    if (!answer) {
      EXPECT_EQ(r, BurnResult::Declined);
      EXPECT_TRUE(rec.progress.empty()) << "nothing is written before the answer";
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(head.data())), "the previous disc");
    } else {
      EXPECT_EQ(r, BurnResult::Ok) << report.detail;
      EXPECT_EQ(head, disc().bytes);
    }
  }
}

TEST(Burn, TheReadBackNamesTheFirstSectorThatDiffers) {
  REQUIRE_BURNER();
  const int64_t sectors = static_cast<int64_t>(disc().bytes.size()) / 2048;
  // The first sector, one in the middle of a read-back step, the last.
  for (const int64_t sector : {int64_t{0}, int64_t{45}, sectors - 1}) {
    test::TempDir dir;
    const std::string drive = dir / "disc";
    Recorder rec;
    BurnCallbacks c = rec.callbacks();
    std::string hookAddress;
    // Runs after the writing and before the read-back, the one moment when a change to the file
    // looks like a bad sector. For sector 45 the byte changed is 45 * 2048 + 1000 = 93160. A
    // failed ASSERT leaves the lambda alone, and the checks after the burn still run.
    c.afterWrite = [&](const std::string& address) {
      hookAddress = address;
      const int fd = open(drive.c_str(), O_RDWR);
      ASSERT_GE(fd, 0);
      uint8_t byte = 0;
      ASSERT_EQ(pread(fd, &byte, 1, sector * 2048 + 1000), 1);
      // Flipping a bit gives a different byte whatever the image holds there; writing a fixed
      // value could happen to match it.
      byte ^= 0x20;
      ASSERT_EQ(pwrite(fd, &byte, 1, sector * 2048 + 1000), 1);
      close(fd);
    };
    BurnReport report;
    EXPECT_EQ(burnImage(requestFor(drive), c, report), BurnResult::Mismatch) << sector;
    EXPECT_EQ(report.firstBadSector, sector);
    EXPECT_EQ(report.phase, BurnPhase::Verifying);
    EXPECT_EQ(hookAddress, "stdio:" + drive);
  }
}

TEST(Burn, WhatCannotBeBurntIsRefusedBeforeAnythingIsWritten) {
  REQUIRE_BURNER();
  const int64_t image = static_cast<int64_t>(disc().bytes.size());
  struct Case {
    const char* what;
    int64_t capacity;  // -1: the drive's own
    const char* drive;  // under the test's folder; "" the image itself
    const char* imageText;  // written as the image when set
    BurnResult result;
  };
  // The first case is short by exactly one sector, the smallest lack there can be. In the second
  // the image is the 10 bytes of "not a disc", which is no multiple of 2048.
  const Case cases[] = {
      {"a medium one sector smaller than the image", image - 2048, "disc", nullptr, BurnResult::TooSmall},
      {"an image that is no whole number of sectors", -1, "disc", "not a disc", BurnResult::ImageUnreadable},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    BurnRequest request = requestFor(dir / c.drive);
    if (c.imageText) {
      request.imagePath = dir / "odd.iso";
      test::writeFile(request.imagePath, std::string(c.imageText));
    }
    Recorder rec;
    BurnCallbacks callbacks = rec.callbacks();
    callbacks.capacityLimit = c.capacity;
    BurnReport report;
    EXPECT_EQ(burnImage(request, callbacks, report), c.result) << c.what;
    EXPECT_TRUE(rec.confirmations.empty()) << c.what << ": refused before the question";
    EXPECT_TRUE(rec.progress.empty()) << c.what;
    EXPECT_FALSE(platform::pathExists(dir / c.drive)) << c.what << ": the drive's file was written";
    // The capacity limit takes the place of the drive's own room, so the report gives the limit as
    // the free bytes, next to the size of the image that did not fit.
    if (c.result == BurnResult::TooSmall) {
      EXPECT_EQ(report.imageBytes, image);
      EXPECT_EQ(report.drive.freeBytes, image - 2048);
    }
  }
}

TEST(Burn, ADriveThatCannotBeOpenedOrWrittenIsReported) {
  REQUIRE_BURNER();
  test::TempDir dir;
  struct Case {
    std::string drive;
    BurnResult result;
    BurnPhase phase;
  };
  // /dev/full is a Linux device that opens normally and fails each write with "no space left", so
  // the burn gets past its preparation and breaks in the writing phase. The missing folder fails
  // earlier, while the drive is being opened.
  const Case cases[] = {
      // A pseudo-drive in a folder that does not exist cannot be opened.
      {dir / "missing/disc", BurnResult::DriveNotFound, BurnPhase::Preparing},
      // One that refuses every byte fails while writing, with libburn's reason.
      {"/dev/full", BurnResult::WriteFailed, BurnPhase::Writing},
  };
  for (const Case& c : cases) {
    Recorder rec;
    BurnReport report;
    EXPECT_EQ(burnImage(requestFor(c.drive), rec.callbacks(), report), c.result) << c.drive;
    EXPECT_EQ(report.phase, c.phase) << c.drive;
    if (c.result == BurnResult::WriteFailed) {
      EXPECT_FALSE(report.detail.empty());
    }
  }
}

TEST(Burn, AStoppedBurnEndsCleanlyAndKeepsTheImage) {
  REQUIRE_BURNER();
  test::TempDir dir;
  const std::string drive = dir / "disc";
  BurnCallbacks c;
  int calls = 0;
  // Returning false asks the burn to stop. It does so at the first report of the writing phase and
  // lets earlier phases pass, so the stop falls after writing has begun. No confirm function is
  // set: on a new file the burn goes ahead without one.
  c.progress = [&](const BurnProgress& p) {
    ++calls;
    return p.phase != BurnPhase::Writing;
  };
  BurnReport report;
  EXPECT_EQ(burnImage(requestFor(drive), c, report), BurnResult::Cancelled);
  EXPECT_EQ(report.phase, BurnPhase::Writing);
  EXPECT_GE(calls, 1);
  EXPECT_EQ(test::readFile(disc().image), disc().bytes);
  // The library is left as it was found: the next burn goes through.
  BurnReport again;
  EXPECT_EQ(burnImage(requestFor(dir / "second"), BurnCallbacks{}, again), BurnResult::Ok) << again.detail;
}

TEST(Burn, ASimulatedBurnWritesNothing) {
  REQUIRE_BURNER();
  test::TempDir dir;
  const std::string drive = dir / "disc";
  BurnRequest request = requestFor(drive);
  request.simulate = true;
  Recorder rec;
  BurnReport report;
  EXPECT_EQ(burnImage(request, rec.callbacks(), report), BurnResult::Ok) << report.detail;
  EXPECT_FALSE(rec.saw(BurnPhase::Verifying));
  // At most zero rather than equal to it, so a negative size from fileSize passes as well as an
  // empty file.
  EXPECT_LE(platform::fileSize(drive), 0);
}

// Whether the machine has an optical drive the kernel knows of.
bool machineHasOpticalDrive() {
  // glob returns 0 when it has a match, and a non-zero code when there is none. The structure
  // starts zeroed, so globfree can be called after either result.
  glob_t g{};
  const bool any = glob("/dev/sr*", 0, nullptr, &g) == 0 && g.gl_pathc > 0;
  globfree(&g);
  return any;
}

TEST(Burn, ListingTheDrivesOfAMachineWithoutOneFindsNone) {
  // REQUIRE_BURNER is not used here, because listing drives needs the library but not the
  // converted disc.
  if (!burnLibrary()) GTEST_SKIP() << "libburn is not installed";
  if (machineHasOpticalDrive()) GTEST_SKIP() << "this machine has an optical drive";
  std::vector<DriveInfo> drives;
  EXPECT_EQ(listDrives(drives), BurnResult::Ok);
  EXPECT_TRUE(drives.empty());
}

// ---- the media, the questions and the messages ----

DriveInfo medium(int profile, MediumState state, bool erasable, int64_t freeBytes) {
  DriveInfo d;
  // The address, vendor and product come back in the first line of burnQuestion, which the media
  // test compares literally; change them in both places.
  d.address = "/dev/sr0";
  d.vendor = "HL-DT-ST";
  d.product = "DVDRAM GH24NSD1";
  d.profile = profile;
  d.state = state;
  d.erasable = erasable;
  d.freeBytes = freeBytes;
  return d;
}

// The sizes of a single-layer and a dual-layer disc: 2,295,104 and 4,171,712 sectors of 2048
// bytes.
constexpr int64_t kDvd5 = 4700372992, kDvd9 = 8543666176;

TEST(BurnMedia, EachMediumIsCheckedAgainstTheImageAndAsksItsQuestion) {
  struct Case {
    const char* what;
    DriveInfo drive;
    int64_t image;
    BurnResult check;
    // "erase" stands for the erase sentence below; another text is the medium's name, which is put
    // before the write-once sentence.
    const char* question;  // its last line ("" none)
  };
  const std::string writeOnce = "に書き込みます。書き込みを途中で中止すると、このディスクは使えなくなります。よろしいですか？";
  const std::string erase = "ディスクの内容を消去して書き込みます。よろしいですか？";
  // The written DVD-RW reports no free bytes, yet an image of kDvd5 passes and one sector more is
  // too small: such a disc is measured by the room it has once erased. The written DVD-R cannot be
  // erased and counts as closed, whatever the image's size. Keep the third case in its place, as
  // the message check after the loop takes cases[2].
  const Case cases[] = {
      {"a blank DVD-R", medium(0x11, MediumState::Blank, false, kDvd5), kDvd5, BurnResult::Ok, "DVD-R"},
      {"a blank DVD+R DL", medium(0x2b, MediumState::Blank, false, kDvd9), kDvd9, BurnResult::Ok, "DVD+R DL"},
      {"a single-layer blank for a dual-layer image", medium(0x1b, MediumState::Blank, false, kDvd5), kDvd5 + 2048,
       BurnResult::TooSmall, "DVD+R"},
      {"a written DVD-R", medium(0x11, MediumState::Written, false, 0), 2048, BurnResult::MediumClosed, ""},
      {"a DVD-RW holding data", medium(0x14, MediumState::Written, true, 0), kDvd5, BurnResult::Ok, "erase"},
      {"a DVD-RW holding data, larger than a DVD-5", medium(0x14, MediumState::Written, true, 0), kDvd5 + 2048,
       BurnResult::TooSmall, "erase"},
      {"a blank DVD-RW", medium(0x14, MediumState::Blank, false, kDvd5), kDvd5, BurnResult::Ok, ""},
      {"a DVD+RW", medium(0x1a, MediumState::Blank, true, kDvd5), kDvd5, BurnResult::Ok, "erase"},
      {"a DVD-RAM", medium(0x12, MediumState::Blank, true, 4700000256), 2048, BurnResult::Ok, "erase"},
      {"a blank CD-R", medium(0x09, MediumState::Blank, false, 737280000), 2048, BurnResult::MediumUnsuitable, ""},
      {"a BD-R", medium(0x41, MediumState::Blank, false, 25025314816), 2048, BurnResult::MediumUnsuitable, ""},
      {"a pressed DVD", medium(0x10, MediumState::Written, false, 0), 2048, BurnResult::MediumUnsuitable, ""},
      {"an empty tray", medium(0, MediumState::None, false, 0), 2048, BurnResult::NoMedium, ""},
      {"a new pseudo-drive file", medium(0xffff, MediumState::Blank, false, kDvd9), kDvd5, BurnResult::Ok, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkMedium(c.drive, c.image), c.check) << c.what;
    // TooSmall counts as writable because the fault lies with the image's size and not with the
    // medium: the same blank would take a smaller image.
    EXPECT_EQ(c.drive.writable(), c.check == BurnResult::Ok || c.check == BurnResult::TooSmall) << c.what;
    const std::string q = burnQuestion(c.drive);
    const std::string expected = std::string(c.question) == "erase" ? erase
                                 : *c.question                     ? std::string(c.question) + writeOnce
                                                                   : "";
    // A refused medium without an expected question is not checked for its text, so burnQuestion
    // may return anything for it. An accepted medium with "" must give no question at all.
    if (expected.empty() && c.check == BurnResult::Ok) {
      EXPECT_EQ(q, "") << c.what;
    } else if (!expected.empty()) {
      // The first line describes the drive and the question follows the line break. If there were
      // no break, npos + 1 wraps to 0 and the whole text would be compared.
      EXPECT_EQ(q.substr(q.find('\n') + 1), expected) << c.what;
      EXPECT_EQ(q.rfind("ドライブ：/dev/sr0  HL-DT-ST DVDRAM GH24NSD1  ", 0), 0u) << c.what << ": " << q;
    }
  }
  // A single-layer blank for a dual-layer image: both sizes, in both languages.
  BurnReport report;
  report.drive = cases[2].drive;
  report.imageBytes = kDvd5 + 2048;
  EXPECT_EQ(burnResultMessage(BurnResult::TooSmall, report),
            "ディスクの空き容量（4,700,372,992 バイト）がDVDイメージ（4,700,375,040 バイト）より小さいです（DVD+R）.");
}

TEST(BurnMedia, AStoppedBurnSaysWhatIsLeftOfTheDisc) {
  struct Case {
    int profile;
    BurnPhase phase;
    const char* message;
  };
  // The sentence depends on phase and medium together. Stopping while writing spoils profiles 0x11
  // and 0x2b, while 0x1a can be erased and written again. During the read-back even a 0x11 disc is
  // already complete, and a stop while erasing gets the short message.
  const Case cases[] = {
      {0x11, BurnPhase::Writing, "書き込みを中止しました. このディスク（DVD-R）は使えなくなりました."},
      {0x2b, BurnPhase::Writing, "書き込みを中止しました. このディスク（DVD+R DL）は使えなくなりました."},
      {0x1a, BurnPhase::Writing, "書き込みを中止しました. ディスクの内容は不完全です（消去してもう一度書き込めます）."},
      {0x14, BurnPhase::Erasing, "書き込みを中止しました."},
      {0x11, BurnPhase::Verifying, "書き込みの確認を中止しました（ディスクは書き込み済みです）."},
  };
  for (const Case& c : cases) {
    BurnReport report;
    // State, erasable flag and free bytes are the same for all cases, so the different messages
    // can come from the profile and the phase alone.
    report.drive = medium(c.profile, MediumState::Blank, false, kDvd5);
    report.phase = c.phase;
    EXPECT_EQ(burnResultMessage(BurnResult::Cancelled, report), c.message) << c.profile;
  }
}

TEST(BurnMedia, TheProgressLineShowsMegabytesSpeedBufferAndTimeLeft) {
  platform::MessageCatalog english;
  ASSERT_TRUE(platform::loadCatalog(english, platform::catalogPathFor(test::binDir() + "/", platform::Language::English)));
  struct Case {
    BurnProgress p;
    const char* japanese;
    const char* inEnglish;
  };
  // The numbers are phase, bytes done, bytes in all, bytes per second, buffer percent and seconds
  // left. 100 << 20 bytes show as 100 MB, 8.0 * 1385000 as 8.0x, 125 seconds as 2:05 and 3725 as
  // 1:02:05. A speed of 0 and a buffer or time of -1 show as dashes. The larger sizes need LL,
  // since 4000 << 20 does not fit in an int.
  const Case cases[] = {
      {{BurnPhase::Writing, 100 << 20, 4000LL << 20, 8.0 * 1385000, 97, 125},
       "DVD書き込み中  100/4000 MB  8.0倍速  ﾊﾞｯﾌｧ 97%  残り 2:05",
       "Burning the DVD  100/4000 MB  8.0x  buffer 97%  2:05 left"},
      {{BurnPhase::Writing, 0, 8000LL << 20, 0, -1, -1}, "DVD書き込み中  0/8000 MB  -倍速  ﾊﾞｯﾌｧ -%  残り -:--",
       "Burning the DVD  0/8000 MB  -x  buffer -%  -:-- left"},
      {{BurnPhase::Writing, 1 << 20, 8000LL << 20, 1385000, 100, 3725}, "DVD書き込み中  1/8000 MB  1.0倍速  ﾊﾞｯﾌｧ 100%  残り 1:02:05",
       "Burning the DVD  1/8000 MB  1.0x  buffer 100%  1:02:05 left"},
      {{BurnPhase::Verifying, 3000LL << 20, 4000LL << 20, 0, -1, -1}, "書き込み確認中  3000/4000 MB",
       "Verifying the disc  3000/4000 MB"},
      {{BurnPhase::Erasing, 0, 100, 0, -1, -1}, "ディスク消去中", "Erasing the disc"},
  };
  for (const Case& c : cases) {
    // Without a catalogue the caption is Japanese; the English one comes from the loaded file.
    EXPECT_EQ(burnProgressCaption(c.p), c.japanese);
    EXPECT_EQ(burnProgressCaption(c.p, english), c.inEnglish);
  }
}

// ---- a run that burns its disc ----

struct BurnRun : test::JobRun {
  std::string drive;  // the pseudo-drive's file
  // The base class is built first, so dir and ui.input are ready here. The controls are only set;
  // nothing is converted until go(), so a test can still change them or add hooks.
  BurnRun() : JobRun("out/VIDEO_TS", "Trip") {
    drive = dir / "drive";
    ui.controls.displayUnits = 2;
    ui.controls.burn = 1;
    ui.controls.burnDrive = "stdio:" + drive;
    for (int i = 0; i < 2; ++i) {
      test::writeFile(ui.input + "/" + std::to_string(i) + ".bmp",
                      test::bmp24(test::makeNaturalPicture(96, 64, static_cast<unsigned>(i + 21))));
    }
  }
  // out("") gives the folder with its closing slash, the form in which the tests pass it to
  // verifyDiscImage.
  std::string out(const std::string& name) const { return dir / ("out/VIDEO_TS/" + name); }
  bool captionBegins(const std::string& prefix) const {
    for (const std::string& c : ui.sink.captions) {
      if (c.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // The files beside the output folder.
  std::vector<std::string> besideOutput() const {
    std::vector<std::string> names;
    platform::forEachEntry(dir / "out", [&](const platform::FolderEntry& e) {
      names.push_back(e.name);
      return true;
    });
    // A folder's entries come in no fixed order; sorting lets the tests compare with a written
    // list. Names that begin with a dot sort before VIDEO_TS.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST(BurnRun, TheDiscIsBurntFromTheImageTheRunWrites) {
  REQUIRE_BURNER();
  for (const bool keepImage : {false, true}) {
    BurnRun r;
    r.ui.controls.makeIso = keepImage ? 1 : 0;
    ASSERT_EQ(r.go(), ConversionOutcome::Succeeded) << r.lastMessage();
    const std::string& m = r.lastMessage();
    EXPECT_NE(m.find("\n書き込みを確認しました"), std::string::npos) << m;
    EXPECT_TRUE(r.captionBegins("DVD書き込み中  ")) << keepImage;
    EXPECT_TRUE(r.captionBegins("書き込み確認中  ")) << keepImage;
    EXPECT_TRUE(platform::fileExists(r.out("VTS_01_1.VOB"))) << "the folder stays";
    // The burnt disc is the disc of the folder.
    EXPECT_EQ(test::playTitles(r.drive, 3), (std::vector<int>{1}));
    std::string problem;
    // The pseudo-drive's file has the form of an image, so the check for image files also compares
    // the burnt disc with the folder.
    EXPECT_EQ(verifyDiscImage(r.drive, r.out(""), nullptr, problem), DiscImageResult::Ok) << problem;
    if (keepImage) {
      EXPECT_EQ(r.besideOutput(), (std::vector<std::string>{"VIDEO_TS", "VIDEO_TS.iso"}));
      EXPECT_EQ(test::readFile(r.drive), test::readFile(r.dir / "out/VIDEO_TS.iso"));
      EXPECT_NE(m.find("ISOｲﾒｰｼﾞ："), std::string::npos) << m;
    } else {
      // The image the burn alone wrote is gone once the disc is verified.
      EXPECT_EQ(r.besideOutput(), (std::vector<std::string>{"VIDEO_TS"}));
      EXPECT_EQ(m.find("ISOｲﾒｰｼﾞ："), std::string::npos) << m;
    }
  }
}

TEST(BurnRun, TheBurnsOwnImageIsHeldUnderTheImageLock) {
  REQUIRE_BURNER();
  struct Case {
    const char* what;
    bool otherRunHolds;  // else a killed burn left VIDEO_TS.burn.iso.part and .part2
    const char* image;   // the image the burn wrote
    std::vector<std::string> beside;
  };
  const Case cases[] = {
      {"a killed burn's part files are removed, its name taken again", false, "VIDEO_TS.burn.iso",
       {"VIDEO_TS", "VIDEO_TS.burn.iso"}},
      {"a name another run holds is left to it", true, "VIDEO_TS.burn2.iso",
       {".VIDEO_TS.burn.iso.stillmux.lock", "VIDEO_TS", "VIDEO_TS.burn2.iso"}},
  };
  for (const Case& c : cases) {
    BurnRun r;
    // The run would make this folder itself, but the lock or the part files have to be in it
    // before the run starts.
    ASSERT_EQ(mkdir((r.dir / "out").c_str(), 0755), 0);
    const std::string first = r.dir / "out/VIDEO_TS.burn.iso";
    // Declared outside the branch so that the lock is still held while r.go() looks for a free
    // name.
    platform::PathLock other;
    if (c.otherRunHolds) {
      // The other run has just started: no file of its image exists yet.
      ASSERT_EQ(other.lockFile(imageLockPath(first)), platform::PathLock::kTaken);
    } else {
      test::writeFile(first + ".part", std::string(4096, 'p'));
      test::writeFile(first + ".part2", std::string(4096, 'q'));
    }
    // A sector changed on the disc: the burn fails and keeps its image, named.
    r.app.burnHooks.afterWrite = [&r](const std::string&) {
      std::vector<uint8_t> bytes = test::readFile(r.drive);
      bytes[20 * 2048 + 7] ^= 1;
      test::writeFile(r.drive, bytes);
    };
    // The failure is wanted: after a verified burn the image would be removed, and neither its
    // name nor its contents could be checked.
    EXPECT_EQ(r.go(), ConversionOutcome::Failed) << c.what;
    const std::string image = r.dir / ("out/" + std::string(c.image));
    EXPECT_NE(r.lastMessage().find("\nISOｲﾒｰｼﾞ：" + image), std::string::npos) << c.what << ": " << r.lastMessage();
    EXPECT_EQ(r.besideOutput(), c.beside) << c.what;
    std::string problem;
    // The hook changed the pseudo-drive's file alone, so the image that is kept still matches the
    // folder.
    EXPECT_EQ(verifyDiscImage(image, r.out(""), nullptr, problem), DiscImageResult::Ok) << c.what << problem;
  }
}

TEST(BurnRun, AFailedOrStoppedBurnKeepsTheImageAndTheFolder) {
  REQUIRE_BURNER();
  struct Case {
    const char* what;
    bool changeSector;  // the hook between writing and reading back changes sector 20
    bool stop;          // the progress window is closed as the writing starts
    ConversionOutcome outcome;
    const char* message;
  };
  const Case cases[] = {
      {"a sector differs", true, false, ConversionOutcome::Failed,
       "書き込んだディスクの内容がDVDイメージと違います（最初に違うセクタ：20）."},
      {"stopped while writing", false, true, ConversionOutcome::Cancelled,
       "書き込みを中止しました. ディスクの内容は不完全です（消去してもう一度書き込めます）."},
  };
  for (const Case& c : cases) {
    BurnRun r;
    if (c.changeSector) {
      r.app.burnHooks.afterWrite = [&r](const std::string&) {
        std::vector<uint8_t> bytes = test::readFile(r.drive);
        // Byte 20 * 2048 + 7 = 40967 lies in sector 20, counted from 0, the number the expected
        // message names.
        bytes[20 * 2048 + 7] ^= 1;
        test::writeFile(r.drive, bytes);
      };
    }
    if (c.stop) {
      // The stop is armed by the first caption of the writing phase. Set before go(), it would end
      // the conversion instead, and there would be no image to keep.
      r.ui.sink.onCaption = [&r](const std::string& caption) {
        if (caption.rfind("DVD書き込み中", 0) == 0) r.ui.sink.cancelAfter = 0;
      };
    }
    EXPECT_EQ(r.go(), c.outcome) << c.what;
    const std::string& m = r.lastMessage();
    EXPECT_EQ(m.rfind(c.message, 0), 0u) << c.what << ": " << m;
    // The image the burn wrote is kept and named, the folder too.
    const std::string image = r.dir / "out/VIDEO_TS.burn.iso";
    EXPECT_NE(m.find("\nISOｲﾒｰｼﾞ：" + image), std::string::npos) << m;
    std::string problem;
    EXPECT_EQ(verifyDiscImage(image, r.out(""), nullptr, problem), DiscImageResult::Ok) << c.what << problem;
  }
}

TEST(BurnRun, WhatCannotBeBurntStopsTheRunBeforeAnythingIsWritten) {
  REQUIRE_BURNER();
  struct Case {
    const char* what;
    int64_t capacity;      // the pseudo-drive's room (-1: the file system's)
    bool holdsData;        // the pseudo-drive's file holds a disc already
    bool answer;           // to the erase question
    int questions;
    const char* message;   // the error shown ("" none)
  };
  // 4096 bytes are two sectors, less than a disc needs, and the run ends before asking anything.
  // The expected message breaks off before the image's size, because that is an estimate. In the
  // second case the user has said No already, so no error text is expected.
  const Case cases[] = {
      {"a disc too small for the estimate", 4096, false, true, 0, "ディスクの空き容量（4,096 バイト）がDVDイメージ（"},
      {"erasing declined", -1, true, false, 1, ""},
  };
  for (const Case& c : cases) {
    BurnRun r;
    r.app.burnHooks.capacityLimit = c.capacity;
    if (c.holdsData) test::writeFile(r.drive, std::string(4096, 'x'));
    r.ui.answers = {c.answer};
    EXPECT_EQ(r.go(), ConversionOutcome::Failed) << c.what;
    EXPECT_EQ(r.ui.questions, c.questions) << c.what;
    if (c.questions > 0) {
      // The drive and its medium (the room is the file system's), then the question.
      const std::string& q = r.ui.asked[0].text;
      // The free bytes depend on the machine, so the text before the number and the text after it
      // are compared and the number is left out.
      EXPECT_EQ(q.rfind("ドライブ：stdio:" + r.drive + "  stdio・書き込み済み（上書きできます）・空き容量 ", 0), 0u) << q;
      const std::string end = " バイト\nディスクの内容を消去して書き込みます。よろしいですか？";
      // Without the min, a question shorter than the expected ending would make the subtraction
      // wrap and substr throw, instead of failing with the text shown.
      EXPECT_EQ(q.substr(q.size() - std::min(q.size(), end.size())), end) << q;
    }
    if (*c.message) {
      EXPECT_EQ(r.lastMessage().rfind(c.message, 0), 0u) << c.what << ": " << r.lastMessage();
    }
    // The conversion comes before the burn, so a missing VIDEO_TS.IFO shows that the drive was
    // checked before the long work began.
    EXPECT_FALSE(platform::pathExists(r.out("VIDEO_TS.IFO"))) << c.what;
    if (c.holdsData) {
      EXPECT_EQ(test::readText(r.drive), std::string(4096, 'x')) << c.what;
    }
  }
}

TEST(BurnCommandLine, BurnsListsAndRefusesOptionsWithoutBurn) {
  REQUIRE_BURNER();
  test::TempDir dir;
  test::makeFolders(dir / "Photos");
  test::writeJpeg(dir / "Photos/a.jpg", test::makeNaturalPicture(320, 240, 4));
  // In the commands below / binds tighter than +, so dir / "disc --iso " is the path of disc
  // followed by the next option's text. The spaces inside the quotes separate the arguments.
  std::string out;
  // The drive as the next argument; the image --iso names is what is burnt.
  ASSERT_EQ(runCli("--quiet --yes --burn stdio:" + dir / "disc --iso " + dir / "a.iso " + dir / "Photos " + dir / "dvd",
                   &out, "en_US.UTF-8"),
            0)
      << out;
  EXPECT_NE(out.find("\nThe disc was written and verified\n"), std::string::npos) << out;
  EXPECT_EQ(test::readFile(dir / "disc"), test::readFile(dir / "a.iso"));
  // The pseudo-drive holds a disc now: without a terminal the erase
  // question is answered No and nothing is written.
  EXPECT_EQ(runCli("--quiet --burn=stdio:" + dir / "disc " + dir / "Photos " + dir / "dvd2", &out, "en_US.UTF-8"), 1)
      << out;
  // The command has --quiet but not --yes; the question is printed all the same and ends the run
  // with code 1.
  EXPECT_NE(out.find("The disc will be erased and written. Continue?"), std::string::npos) << out;
  EXPECT_FALSE(platform::pathExists(dir / "dvd2/VIDEO_TS.IFO"));
  // Code 2 marks a command line that is refused, unlike the 1 of a declined burn. The first three
  // options need --burn beside them; the last two have it, but with a speed of 65 or an empty
  // drive name.
  for (const char* args : {"--eject", "--burn-simulate", "--burn-speed 4", "--burn --burn-speed 65", "--burn="}) {
    EXPECT_EQ(runCli(std::string(args) + " " + dir / "Photos " + dir / "dvd3", &out), 2) << args << ": " << out;
  }
}

TEST(BurnCommandLine, ListingDrivesOnAMachineWithoutOneSaysSo) {
  if (machineHasOpticalDrive()) GTEST_SKIP() << "this machine has an optical drive";
  std::string out;
  EXPECT_EQ(runCli("--list-drives", &out, "en_US.UTF-8"), 0) << out;
  // The whole output is compared, so one more line, such as a warning, would fail the test.
  // Finding no drive is a normal answer with code 0.
  EXPECT_EQ(out, "No drive was found.\n");
}

}  // namespace
}  // namespace smx
