// The disc image, judged by software that reads real discs: libdvdread and
// lsdvd, libdvdnav, udftools' udfinfo, genisoimage's isoinfo, 7-Zip's UDF
// and ISO 9660 readers, the kernel's UDF driver where the test may mount,
// and VLC run as an unprivileged user.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

extern "C" {
#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/dvd_udf.h>
#include <dvdread/ifo_read.h>
}

#include "dvd/disc_image.h"
#include "job/conversion.h"
#include "platform/byte_writer.h"
#include "platform/platform.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

namespace smx {
namespace {

// ---- helpers ----

// Runs a shell command (its own redirections apply); the exit status, with
// what it printed on stdout in *out.
int run(const std::string& command, std::string* out = nullptr) {
  return test::runShell(command + " </dev/null", out);
}

using test::haveTool;

std::string q(const std::string& s) { return "'" + s + "'"; }

// The DVD order of a three-title disc whose title sets have 3, 3 and 4 VOB
// files: what every image of it must hold, front to back.
const std::vector<std::string> kDiscOrder = {
    "VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_2.VOB", "VTS_01_3.VOB",
    "VTS_01_0.BUP", "VTS_02_0.IFO", "VTS_02_1.VOB", "VTS_02_2.VOB", "VTS_02_3.VOB", "VTS_02_0.BUP",
    "VTS_03_0.IFO", "VTS_03_1.VOB", "VTS_03_2.VOB", "VTS_03_3.VOB", "VTS_03_4.VOB", "VTS_03_0.BUP"};

// Three titles (one per sub-folder, 3, 4 and 5 pictures of one second)
// whose VOB files are split at a lowered file limit, and their image; made
// once for all tests of this file.
struct MultiTitleDisc {
  test::TempDir dir;
  std::string folder;  // the VIDEO_TS folder, ending with '/'
  std::string image;   // its image
  DiscImageLayout layout;
  bool ok = false;
  std::string message;

  MultiTitleDisc() {
    // One VOBU of these pictures takes k sectors; a VOB file limit of 2.5
    // VOBUs splits every title into several files with VOBUs across the cuts.
    const int32_t k = convert("probe", 1, 0);
    if (k <= 0 || convert("Trip 2024", 3, 5 * k / 2) <= 0) return;
    folder = dir / "out/VIDEO_TS/";
    image = dir / "disc.iso";
    layout.label = discImageLabel("Trip 2024");
    layout.recordingTime = 1700000000;
    std::string problem;
    ok = listVideoTsFiles(folder, layout.files, problem) == DiscImageResult::Ok &&
         layoutDiscImage(layout) == DiscImageResult::Ok &&
         writeDiscImage(layout, folder, image, nullptr, problem) == DiscImageResult::Ok;
    if (!ok) message = "image: " + problem;
  }

  // Converts `titles` sub-folders of pictures; the sectors of title 1, or 0.
  int32_t convert(const std::string& name, int titles, int32_t vobFileSectors) {
    AppState app;
    app.programFolder = dir.path();
    app.ownFolder = dir.path();
    setStartupDefaults(app.settings, dir.path());
    test::SilentUi ui;
    setStartupDefaults(ui.controls, dir.path());
    ui.controls.subFolders = 1;
    ui.controls.titlePerSubFolder = 1;
    ui.controls.displayUnits = titles == 1 ? 1 : 2;
    ui.input = dir / name;
    ui.output = dir / (titles == 1 ? "probe-out" : "out/VIDEO_TS");
    const char* sub[] = {"a", "b", "c"};
    for (int t = 0; t < titles; ++t) {
      const std::string at = name + "/" + sub[t] + "/";
      test::makeFolders(dir / at);
      for (int i = 0; i < (titles == 1 ? 1 : t + 3); ++i) {
        test::writeFile(dir / (at + std::to_string(i) + ".bmp"),
                        test::bmp24(test::makeNaturalPicture(96, 64, static_cast<unsigned>(10 * t + i))));
      }
    }
    auto ws = std::make_unique<Workspace>();
    if (vobFileSectors > 0) ws->layout.vobFileSectors = vobFileSectors;
    const bool done = createDvdImage(app, *ws, ui) == ConversionOutcome::Succeeded;
    message = ui.messages.empty() ? "" : ui.messages.back().text;
    return done ? ws->layout.titles[0].vobsSize : 0;
  }
};

const MultiTitleDisc& disc() {
  static MultiTitleDisc d;
  return d;
}

#define REQUIRE_DISC(d)                         \
  const MultiTitleDisc& d = disc();             \
  ASSERT_TRUE(d.ok) << d.message;

// A folder of fake DVD files (bytes that differ from file to file).
void writeFakeFile(const std::string& path, std::size_t size, unsigned seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  test::writeFile(path, bytes);
}

// Every title of a disc as libdvdread sees it: title set, chapters, and per
// cell its sectors and playback time.
std::string describeTitles(dvd_reader_t* dvd) {
  std::string s;
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  if (!vmg) return "no VMG";
  char line[160];
  for (int t = 0; t < vmg->tt_srpt->nr_of_srpts; ++t) {
    const title_info_t& ti = vmg->tt_srpt->title[t];
    std::snprintf(line, sizeof line, "title %d: set %d, %d chapters, set sector %u\n", t + 1, ti.title_set_nr,
                  ti.nr_of_ptts, ti.title_set_sector);
    s += line;
    ifo_handle_t* vts = ifoOpen(dvd, ti.title_set_nr);
    if (!vts) {
      s += "  no VTS IFO\n";
      continue;
    }
    const pgc_t* pgc = vts->vts_pgcit->pgci_srp[0].pgc;
    for (int c = 0; c < pgc->nr_of_cells; ++c) {
      const cell_playback_t& cell = pgc->cell_playback[c];
      std::snprintf(line, sizeof line, "  cell %d: %u..%u, %02x:%02x.%02x\n", c + 1, cell.first_sector,
                    cell.last_sector, cell.playback_time.minute, cell.playback_time.second,
                    cell.playback_time.frame_u);
      s += line;
    }
    ifoClose(vts);
  }
  ifoClose(vmg);
  return s;
}

// Reads a title's VOB data block run by block run (libdvdread stops a read
// of a folder's VOB files at the end of each file).
ssize_t readBlocks(dvd_file_t* f, std::vector<uint8_t>& out) {
  const ssize_t blocks = static_cast<ssize_t>(out.size() / DVD_VIDEO_LB_LEN);
  ssize_t done = 0;
  while (done < blocks) {
    const ssize_t n = DVDReadBlocks(f, static_cast<int>(done), static_cast<size_t>(std::min<ssize_t>(64, blocks - done)),
                                    out.data() + done * DVD_VIDEO_LB_LEN);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

// Plays a disc with libdvdnav: the titles in the order played and the VOB
// sectors delivered.
struct Playback {
  std::vector<int> titles;
  long blocks = 0;
  bool stopped = false;
};
Playback playThrough(const std::string& path) {
  Playback p;
  const test::PlayedDisc played = test::playDisc(path, 200000, [&](dvdnav_t* nav, int event, const uint8_t*, int) {
    if (event == DVDNAV_BLOCK_OK) ++p.blocks;
    if (event == DVDNAV_VTS_CHANGE || event == DVDNAV_CELL_CHANGE) {
      int32_t title = 0, part = 0;
      if (dvdnav_current_title_info(nav, &title, &part) == DVDNAV_STATUS_OK && title > 0 &&
          (p.titles.empty() || p.titles.back() != title)) {
        p.titles.push_back(title);
      }
    }
    return true;
  });
  p.stopped = played == test::kDiscStopped;
  return p;
}

// "isoinfo -l" rows of a directory: name (without ";1"), size, start sector.
struct IsoRow {
  std::string name;
  long long size;
  long sector;
};
std::vector<IsoRow> isoinfoRows(const std::string& listing, const std::string& directory) {
  std::vector<IsoRow> rows;
  const std::size_t at = listing.find("Directory listing of " + directory + "\n");
  if (at == std::string::npos) return rows;
  const std::size_t end = listing.find("Directory listing of ", at + 1);
  const std::string part = listing.substr(at, end == std::string::npos ? std::string::npos : end - at);
  const std::regex row(R"(\s(\d+) \w{3} +\d+ \d{4} \[ *(\d+) \d+\]\s+(\S+))");
  for (std::sregex_iterator it(part.begin(), part.end(), row), e; it != e; ++it) {
    std::string name = (*it)[3];
    if (name == "." || name == "..") continue;
    name = name.substr(0, name.find(';'));
    rows.push_back({name, std::stoll((*it)[1]), std::stol((*it)[2])});
  }
  return rows;
}

// A folder an unprivileged user can read and write, removed at the end.
struct SharedDir {
  std::string path;
  SharedDir() {
    char tmpl[] = "/tmp/stillmux-shared-XXXXXX";
    if (mkdtemp(tmpl)) path = std::string(tmpl) + "/";
    if (!path.empty()) chmod(path.c_str(), 0777);
  }
  ~SharedDir() {
    if (!path.empty()) run("rm -rf " + q(path));
  }
};

// ---- the module's own rules ----

TEST(DiscImage, TagCrcFollowsTheStandardsExample) {
  // ECMA-167 1/7.2.6: the CRC of the bytes 70 6A 77 is 3299.
  const uint8_t bytes[] = {0x70, 0x6A, 0x77};
  EXPECT_EQ(udfCrc(bytes, sizeof bytes), 0x3299);
  EXPECT_EQ(udfCrc(bytes, 0), 0);
}

TEST(DiscImage, VolumeLabelFromTheInputFolderName) {
  const struct {
    const char* folder;
    const char* label;
  } cases[] = {
      {"Trip 2024", "TRIP_2024"},
      {"urlaub-2023.sommer", "URLAUB_2023_SOMMER"},
      {"  -- spaced out --  ", "SPACED_OUT"},
      {"A__B", "A_B"},
      {"家族 旅行 2024", "2024"},           // each multi-byte character is one gap
      {"写真", "DVD_VIDEO"},               // nothing legal is left
      {"", "DVD_VIDEO"},
      {"abcdefghijklmnopqrstuvwxyz0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
      {"abcdefghijklmnopqrstuvwxyz012 45", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012"},  // no '_' left at the cut
  };
  for (const auto& c : cases) EXPECT_EQ(discImageLabel(c.folder), c.label) << c.folder;
}

TEST(DiscImage, EveryDescriptorHasItsStandardSizeAndPlace) {
  REQUIRE_DISC(d);
  // Tag identifier and CRC length (the descriptor's size less its 16-byte
  // tag) of ECMA-167 at each sector the layout gives them.
  const uint32_t last = d.layout.totalSectors - 1, p = d.layout.partitionStart;
  const struct {
    uint32_t sector;
    uint16_t id;
    uint16_t crcLength;
    uint32_t location;  // the tag's own location field
  } cases[] = {
      {32, 1, 496, 32},  {33, 4, 496, 33},  {34, 5, 496, 34},  {35, 6, 430, 35},  {36, 7, 8, 36},
      {37, 8, 496, 37},  {48, 1, 496, 48},  {49, 4, 496, 49},  {50, 5, 496, 50},  {51, 6, 430, 51},
      {52, 7, 8, 52},    {53, 8, 496, 53},  {64, 9, 118, 64},  {65, 8, 496, 65},  {256, 2, 496, 256},
      {p, 256, 496, 0},  {p + 1, 8, 496, 1}, {last, 2, 496, last},
  };
  const std::vector<uint8_t> image = test::readFile(d.image);
  for (const auto& c : cases) {
    const uint8_t* t = image.data() + static_cast<std::size_t>(c.sector) * 2048;
    EXPECT_EQ(loadLe16(t), c.id) << c.sector;
    EXPECT_EQ(loadLe16(t + 10), c.crcLength) << c.sector;
    EXPECT_EQ(loadLe32(t + 12), c.location) << c.sector;
    uint8_t sum = 0;
    for (int i = 0; i < 16; ++i) sum = static_cast<uint8_t>(sum + (i == 4 ? 0 : t[i]));
    EXPECT_EQ(t[4], sum) << c.sector;
    EXPECT_EQ(loadLe16(t + 8), udfCrc(t + 16, c.crcLength)) << c.sector;
  }
  // The volume recognition sequence and the ISO 9660 descriptors.
  const struct {
    uint32_t sector;
    uint8_t type;
    const char* id;
  } vrs[] = {{16, 1, "CD001"}, {17, 255, "CD001"}, {18, 0, "BEA01"}, {19, 0, "NSR02"}, {20, 0, "TEA01"}};
  for (const auto& v : vrs) {
    const uint8_t* t = image.data() + static_cast<std::size_t>(v.sector) * 2048;
    EXPECT_EQ(t[0], v.type) << v.sector;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 1), 5), v.id) << v.sector;
    EXPECT_EQ(t[6], 1) << v.sector;
  }
  // Nothing but zeros in the system area.
  EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 16 * 2048, [](uint8_t b) { return b == 0; }));
}

TEST(DiscImage, FolderListingInDvdOrderOrTheFirstMissingFile) {
  struct Case {
    const char* what;
    std::vector<std::string> names;  // files created in this order
    DiscImageResult result;
    std::vector<std::string> order;  // or the missing file's name
  };
  const std::vector<std::string> one = {"VTS_01_0.BUP", "VTS_01_1.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO",
                                        "VIDEO_TS.IFO"};
  const Case cases[] = {
      {"one title", one, DiscImageResult::Ok,
       {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_0.BUP"}},
      {"menus and other files",
       {"vts_01_2.vob", "VTS_01_1.VOB", "VIDEO_TS.VOB", "VTS_01_0.VOB", "VTS_01_0.IFO", "VTS_01_0.BUP",
        "VIDEO_TS.IFO", "VIDEO_TS.BUP", "DEBUG.TXT", "VTS_01_0.VOB.part", "VTS_1_1.VOB", "VTS_00_0.IFO"},
       DiscImageResult::Ok,
       {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.VOB", "VTS_01_1.VOB",
        "VTS_01_2.VOB", "VTS_01_0.BUP"}},
      {"ten title sets sort by number",
       {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_10_0.IFO", "VTS_10_1.VOB", "VTS_10_0.BUP", "VTS_02_0.IFO",
        "VTS_02_1.VOB", "VTS_02_0.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_0.BUP"},
       DiscImageResult::MissingFile, {"VTS_03_0.IFO"}},
      {"no video manager", {"VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_0.BUP"}, DiscImageResult::MissingFile,
       {"VIDEO_TS.IFO"}},
      {"no video manager backup", {"VIDEO_TS.IFO", "VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_0.BUP"},
       DiscImageResult::MissingFile, {"VIDEO_TS.BUP"}},
      {"a gap in the VOB files",
       {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB", "VTS_01_3.VOB", "VTS_01_0.BUP"},
       DiscImageResult::MissingFile, {"VTS_01_2.VOB"}},
      {"no title VOB", {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_0.VOB", "VTS_01_0.BUP"},
       DiscImageResult::MissingFile, {"VTS_01_1.VOB"}},
      {"a title set without backup", {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB"},
       DiscImageResult::MissingFile, {"VTS_01_0.BUP"}},
      {"one name in two letter cases",
       {"VIDEO_TS.IFO", "VIDEO_TS.BUP", "VTS_01_0.IFO", "VTS_01_1.VOB", "vts_01_1.VOB", "VTS_01_0.BUP"},
       DiscImageResult::DuplicateName, {}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    unsigned seed = 0;
    for (const std::string& n : c.names) writeFakeFile(dir / n, 2048 + seed * 100, seed), ++seed;
    test::makeFolders(dir / "VTS_02_1.VOB.d");
    std::vector<DiscFile> files;
    std::string problem;
    ASSERT_EQ(listVideoTsFiles(dir.path(), files, problem), c.result) << c.what;
    if (c.result == DiscImageResult::MissingFile) {
      EXPECT_EQ(problem, dir / c.order[0]) << c.what;
      continue;
    }
    if (c.result != DiscImageResult::Ok) continue;
    std::vector<std::string> names;
    for (const DiscFile& f : files) {
      names.push_back(f.name);
      EXPECT_EQ(f.size, platform::fileSize(dir / f.sourceName)) << c.what << " " << f.name;
    }
    EXPECT_EQ(names, c.order) << c.what;
  }
  std::vector<DiscFile> files;
  std::string problem;
  EXPECT_EQ(listVideoTsFiles("/nonexistent/VIDEO_TS/", files, problem), DiscImageResult::FolderUnreadable);
}

// ---- the image judged by real software ----

TEST(DiscImage, LibdvdreadOpensTheImageAsTheFolder) {
  REQUIRE_DISC(d);
  // Every IFO and every title's VOB data, read through the image by file
  // name, equal the folder's.
  dvd_reader_t* image = DVDOpen(d.image.c_str());
  dvd_reader_t* folder = DVDOpen(d.folder.c_str());
  ASSERT_NE(image, nullptr);
  ASSERT_NE(folder, nullptr);
  const std::string titles = describeTitles(folder);
  EXPECT_EQ(describeTitles(image), titles);
  EXPECT_NE(titles.find("title 3: set 3, 5 chapters"), std::string::npos) << titles;
  for (int set = 0; set <= 3; ++set) {
    for (dvd_read_domain_t domain : {DVD_READ_INFO_FILE, DVD_READ_INFO_BACKUP_FILE, DVD_READ_TITLE_VOBS}) {
      if (set == 0 && domain == DVD_READ_TITLE_VOBS) continue;
      dvd_file_t* a = DVDOpenFile(image, set, domain);
      dvd_file_t* b = DVDOpenFile(folder, set, domain);
      ASSERT_NE(a, nullptr) << set << " " << domain;
      ASSERT_NE(b, nullptr) << set << " " << domain;
      const ssize_t blocks = DVDFileSize(b);
      EXPECT_EQ(DVDFileSize(a), blocks) << set << " " << domain;
      std::vector<uint8_t> x(static_cast<std::size_t>(blocks) * DVD_VIDEO_LB_LEN), y(x.size());
      if (domain == DVD_READ_TITLE_VOBS) {
        EXPECT_EQ(readBlocks(a, x), blocks) << set;
        EXPECT_EQ(readBlocks(b, y), blocks) << set;
      } else {
        EXPECT_EQ(DVDReadBytes(a, x.data(), x.size()), static_cast<ssize_t>(x.size()));
        EXPECT_EQ(DVDReadBytes(b, y.data(), y.size()), static_cast<ssize_t>(y.size()));
      }
      EXPECT_TRUE(x == y) << "set " << set << " domain " << domain;
      DVDCloseFile(a);
      DVDCloseFile(b);
    }
  }
  char label[33] = {};
  EXPECT_EQ(UDFGetVolumeIdentifier(image, label, sizeof label - 1), 10);  // the d-string's used length
  EXPECT_STREQ(label, "TRIP_2024");
  DVDClose(image);
  DVDClose(folder);
}

TEST(DiscImage, LsdvdReportsTheSameTitlesOnImageAndFolder) {
  REQUIRE_DISC(d);
  if (!haveTool("lsdvd")) GTEST_SKIP() << "lsdvd is not installed (tools/install-deps installs it)";
  std::string image, folder;
  ASSERT_EQ(run("lsdvd -c " + q(d.image) + " 2>/dev/null", &image), 0) << image;
  ASSERT_EQ(run("lsdvd -c " + q(d.folder) + " 2>/dev/null", &folder), 0) << folder;
  // Only the disc title differs: the folder has no volume label.
  EXPECT_NE(image.find("Disc Title: TRIP_2024\n"), std::string::npos) << image;
  const std::regex title("Disc Title: .*\n");
  EXPECT_EQ(std::regex_replace(image, title, ""), std::regex_replace(folder, title, ""));
  EXPECT_NE(image.find("Title: 03, Length: 00:00:05.000 Chapters: 05, Cells: 05"), std::string::npos) << image;
}

TEST(DiscImage, IsoinfoListsTheFilesContiguousInDvdOrder) {
  REQUIRE_DISC(d);
  if (!haveTool("isoinfo")) GTEST_SKIP() << "isoinfo is not installed (genisoimage; tools/install-deps installs it)";
  std::string listing, info;
  ASSERT_EQ(run("isoinfo -l -i " + q(d.image) + " 2>&1", &listing), 0) << listing;
  ASSERT_EQ(run("isoinfo -d -i " + q(d.image) + " 2>&1", &info), 0) << info;
  EXPECT_NE(info.find("Volume id: TRIP_2024\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Volume size is: " + std::to_string(d.layout.totalSectors) + "\n"), std::string::npos) << info;
  EXPECT_EQ(platform::fileSize(d.image), d.layout.imageBytes());

  const std::vector<IsoRow> root = isoinfoRows(listing, "/");
  ASSERT_EQ(root.size(), 2u) << listing;
  EXPECT_EQ(root[0].name, "AUDIO_TS");
  EXPECT_EQ(root[1].name, "VIDEO_TS");
  EXPECT_TRUE(isoinfoRows(listing, "/AUDIO_TS/").empty());
  std::vector<IsoRow> rows = isoinfoRows(listing, "/VIDEO_TS/");
  ASSERT_EQ(rows.size(), kDiscOrder.size()) << listing;
  // Each file with the folder's size; in the listing's name order.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].size, platform::fileSize(d.folder + rows[i].name)) << rows[i].name;
    if (i > 0) {
      EXPECT_LT(rows[i - 1].name, rows[i].name);
    }
  }
  // By start sector: the DVD order, each file beginning where the last ended.
  std::sort(rows.begin(), rows.end(), [](const IsoRow& a, const IsoRow& b) { return a.sector < b.sector; });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, kDiscOrder[i]);
    if (i > 0) {
      EXPECT_EQ(rows[i].sector, rows[i - 1].sector + (rows[i - 1].size + 2047) / 2048) << rows[i].name;
    }
  }
  // UDF names the same start sectors (libdvdread's own UDF lookup).
  dvd_reader_t* dvd = DVDOpen(d.image.c_str());
  ASSERT_NE(dvd, nullptr);
  for (const IsoRow& r : rows) {
    uint32_t size = 0;
    EXPECT_EQ(UDFFindFile(dvd, ("/VIDEO_TS/" + r.name).c_str(), &size), static_cast<uint32_t>(r.sector)) << r.name;
    EXPECT_EQ(size, static_cast<uint32_t>(r.size)) << r.name;
  }
  // The addresses inside the IFOs agree with where the files lie: a player
  // finds a title set at the sector the video manager gives, relative to
  // VIDEO_TS.IFO, and its title VOBs right after its IFO.
  ifo_handle_t* vmg = ifoOpen(dvd, 0);
  ASSERT_NE(vmg, nullptr);
  auto sectorOf = [&](const std::string& name) {
    for (const IsoRow& r : rows) {
      if (r.name == name) return r.sector;
    }
    return -1L;
  };
  const long vmgStart = sectorOf("VIDEO_TS.IFO");
  EXPECT_EQ(sectorOf("VTS_01_0.IFO") - vmgStart, static_cast<long>(vmg->vmgi_mat->vmg_last_sector) + 1);
  for (int t = 0; t < vmg->tt_srpt->nr_of_srpts; ++t) {
    char name[16];
    std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", t + 1);
    const long start = sectorOf(name);
    EXPECT_EQ(start - vmgStart, static_cast<long>(vmg->tt_srpt->title[t].title_set_sector)) << name;
    ifo_handle_t* vts = ifoOpen(dvd, t + 1);
    ASSERT_NE(vts, nullptr);
    std::snprintf(name, sizeof name, "VTS_%02d_1.VOB", t + 1);
    EXPECT_EQ(sectorOf(name) - start, static_cast<long>(vts->vtsi_mat->vtstt_vobs)) << name;
    std::snprintf(name, sizeof name, "VTS_%02d_0.BUP", t + 1);
    EXPECT_EQ(sectorOf(name) - start + static_cast<long>(vts->vtsi_mat->vtsi_last_sector),
              static_cast<long>(vts->vtsi_mat->vts_last_sector))
        << name;
    ifoClose(vts);
  }
  ifoClose(vmg);
  DVDClose(dvd);
}

TEST(DiscImage, UdfinfoReadsTheVolume) {
  REQUIRE_DISC(d);
  if (!haveTool("udfinfo")) GTEST_SKIP() << "udfinfo is not installed (udftools; tools/install-deps installs it)";
  std::string info;
  ASSERT_EQ(run("udfinfo " + q(d.image) + " 2>&1", &info), 0) << info;
  const std::vector<std::string> lines = {
      "label=TRIP_2024", "lvid=TRIP_2024", "fsid=TRIP_2024", "numfiles=18", "numdirs=3", "udfrev=1.02",
      "integrity=closed", "accesstype=readonly", "blocks=" + std::to_string(d.layout.totalSectors),
      "start=32, blocks=16, type=MVDS", "start=48, blocks=16, type=RVDS", "start=256, blocks=1, type=ANCHOR",
      "start=" + std::to_string(d.layout.totalSectors - 1) + ", blocks=1, type=ANCHOR"};
  for (const std::string& line : lines) {
    EXPECT_NE(info.find(line + "\n"), std::string::npos) << line << "\n" << info;
  }
}

// The UDF identifiers carry the input folder's name as it is spelt: 8-bit
// characters when every one is below U+0100, else 16-bit, cut at a whole
// character where a field is full; udfinfo reads them back. The primary
// volume identifier, which players read through libdvdread (low bytes only),
// keeps the ISO 9660 label when the name needs 16-bit characters.
TEST(DiscImage, UdfinfoReadsTheFolderNameAsTheVolumeIdentifier) {
  REQUIRE_DISC(d);
  if (!haveTool("udfinfo")) GTEST_SKIP() << "udfinfo is not installed (udftools; tools/install-deps installs it)";
  struct Case {
    const char* name;
    int compression;  // of the primary volume descriptor's identifier
    const char* vid;  // 30 8-bit characters
    const char* lvid;
    const char* fsid;  // 15 16-bit or 30 8-bit characters
  } cases[] = {
      {"お正月 2025", 8, "TRIP_2024", "お正月 2025", "お正月 2025"},
      {"Café au lait", 8, "Café au lait", "Café au lait", "Café au lait"},
      {"家族旅行の写真２０２５年夏の北海道と東北", 8, "TRIP_2024", "家族旅行の写真２０２５年夏の北海道と東北",
       "家族旅行の写真２０２５年夏の北"},
      {"\xF0\x9F\x8E\x8D お正月", 8, "TRIP_2024", "_ お正月", "_ お正月"},  // above U+FFFF
      {"\xFF\xFE broken", 8, "TRIP_2024", "TRIP_2024", "TRIP_2024"},  // no UTF-8: the label
      {"", 8, "TRIP_2024", "TRIP_2024", "TRIP_2024"},
  };
  test::TempDir dir;
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscImageLayout layout = d.layout;
    layout.volumeName = c.name;
    const std::string image = dir / ("named" + std::to_string(k++) + ".iso");
    std::string problem;
    ASSERT_EQ(writeDiscImage(layout, d.folder, image, nullptr, problem), DiscImageResult::Ok) << problem;
    EXPECT_EQ(verifyDiscImage(image, d.folder, nullptr, problem), DiscImageResult::Ok) << problem;
    const std::vector<uint8_t> bytes = test::readFile(image);
    ASSERT_GT(bytes.size(), 32u * 2048 + 24);
    EXPECT_EQ(bytes[32 * 2048 + 24], c.compression);
    std::string info;
    ASSERT_EQ(run("LC_ALL=C.UTF-8 udfinfo " + q(image) + " 2>&1", &info), 0) << info;
    for (const std::string& line : {std::string("vid=") + c.vid, std::string("label=") + c.lvid,
                                   std::string("lvid=") + c.lvid, std::string("fsid=") + c.fsid}) {
      EXPECT_NE(info.find("\n" + line + "\n"), std::string::npos) << line << "\n" << info;
    }
    std::string iso;
    ASSERT_EQ(run("isoinfo -d -i " + q(image) + " 2>&1", &iso), 0) << iso;
    EXPECT_NE(iso.find("Volume id: TRIP_2024\n"), std::string::npos) << iso;
  }
}

// Extracts the image with 7-Zip as UDF and as ISO 9660 and compares every
// file with the folder.
void expectSameFilesThrough7zip(const std::string& image, const std::string& folder, const std::string& work) {
  std::vector<DiscFile> files;
  std::string problem;
  ASSERT_EQ(listVideoTsFiles(folder, files, problem), DiscImageResult::Ok) << problem;
  for (const char* type : {"udf", "iso"}) {
    const std::string to = work + type;
    std::string out;
    ASSERT_EQ(run("7zz x -y -t" + std::string(type) + " -o" + q(to) + " " + q(image) + " 2>&1", &out), 0) << out;
    EXPECT_TRUE(platform::folderExists(to + "/AUDIO_TS")) << type;
    int extracted = 0;
    platform::forEachEntry(to + "/VIDEO_TS", [&](const platform::FolderEntry&) { return ++extracted, true; });
    EXPECT_EQ(extracted, static_cast<int>(files.size())) << type;
    for (const DiscFile& f : files) {
      std::string name = f.name;
      if (std::string(type) == "iso" && !platform::fileExists(to + "/VIDEO_TS/" + name)) name += ";1";
      EXPECT_TRUE(test::readFile(to + "/VIDEO_TS/" + name) == test::readFile(folder + f.sourceName))
          << type << " " << f.name;
    }
  }
}

TEST(DiscImage, EveryFileReadsBackThroughUdfAndIso9660) {
  REQUIRE_DISC(d);
  if (!haveTool("7zz")) GTEST_SKIP() << "7zz is not installed (7zip; tools/install-deps installs it)";
  test::TempDir work;
  expectSameFilesThrough7zip(d.image, d.folder, work.path());
}

TEST(DiscImage, TheKernelMountsTheImageAsUdf) {
  REQUIRE_DISC(d);
  if (geteuid() != 0) GTEST_SKIP() << "not root: the kernel's UDF driver is not tried";
  test::TempDir mnt;
  std::string out;
  if (run("mount -o loop,ro -t udf " + q(d.image) + " " + q(mnt.path()) + " 2>&1", &out) != 0) {
    GTEST_SKIP() << "the kernel cannot mount UDF here: " << out;
  }
  struct Unmount {
    std::string at;
    ~Unmount() { run("umount " + q(at) + " 2>&1"); }
  } unmount{mnt.path()};
  std::vector<DiscFile> files;
  std::string problem;
  listVideoTsFiles(d.folder, files, problem);
  for (const DiscFile& f : files) {
    EXPECT_TRUE(test::readFile(mnt / ("VIDEO_TS/" + f.name)) == test::readFile(d.folder + f.sourceName)) << f.name;
  }
  EXPECT_TRUE(platform::folderExists(mnt / "AUDIO_TS"));
}

TEST(DiscImage, LibdvdnavPlaysTheImageThrough) {
  REQUIRE_DISC(d);
  const Playback folder = playThrough(d.folder);
  const Playback image = playThrough(d.image);
  EXPECT_EQ(folder.titles, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(image.titles, folder.titles);
  EXPECT_TRUE(image.stopped);
  EXPECT_GT(image.blocks, 0);
  EXPECT_EQ(image.blocks, folder.blocks);
}

TEST(DiscImage, VlcPlaysTheImageAsAnUnprivilegedUser) {
  REQUIRE_DISC(d);
  if (!haveTool("cvlc")) GTEST_SKIP() << "VLC is not installed (vlc-bin; tools/install-deps installs it)";
  std::string prefix;
  if (geteuid() == 0) {
    // VLC refuses to run as root: a system user without a home plays it.
    const char* user = "stillmux-judge";
    if (run(std::string("id -u ") + user + " >/dev/null 2>&1") != 0 &&
        run(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + user + " 2>&1") != 0) {
      GTEST_SKIP() << "running as root and no unprivileged user could be created for VLC";
    }
    prefix = std::string("runuser -u ") + user + " -- ";
  }
  SharedDir shared;
  ASSERT_FALSE(shared.path.empty());
  const std::string image = shared.path + "disc.iso", played = shared.path + "played.mpg";
  ASSERT_EQ(run("cp " + q(d.image) + " " + q(image) + " && chmod 644 " + q(image)), 0);
  std::string log;
  // VLC plays the disc from its first-play program chain and writes what it
  // plays, unchanged, into a program stream.
  const int rc = run("HOME=" + shared.path + " timeout 300 " + prefix +
                         "cvlc -I dummy --no-interact --play-and-exit --sout " +
                         q("#std{access=file,mux=ps,dst=" + played + "}") + " " + q("dvd://" + image) + " 2>&1",
                     &log);
  ASSERT_EQ(rc, 0) << log;
  ASSERT_TRUE(platform::fileExists(played)) << log;
  EXPECT_NE(log.find("DVD Title: TRIP_2024"), std::string::npos) << log;
  // Three titles of 3, 4 and 5 pictures, each shown 1 s (two VOBUs of 15
  // frames): 360 frames. VLC's remuxing drops a few frames where titles
  // change (343 to 349 of them come through, from the folder as from the
  // image), so all of title 1 and 2 (210) and most of title 3 must be there.
  const test::DecodedVideo v = test::decodeMpeg2(test::readFile(played), true);
  EXPECT_EQ(v.errors, 0);
  EXPECT_GE(v.frames, (3 + 4 + 5) * 2 * 15 - 30);
  EXPECT_LE(v.frames, (3 + 4 + 5) * 2 * 15);
}

// ---- extents, verification, failures ----

TEST(DiscImage, LongFilesAreCutIntoExtentsThatReadAsOne) {
  // A VOB longer than the extent limit (lowered here to 8 KiB) takes several
  // short allocation descriptors, each but the last exactly at the limit.
  test::TempDir dir;
  const std::string folder = dir / "VIDEO_TS/";
  test::makeFolders(folder);
  const struct {
    const char* name;
    std::size_t size;
    std::size_t extents;
  } files[] = {
      {"VIDEO_TS.IFO", 8192, 1},      {"VIDEO_TS.BUP", 8192, 1},  {"VTS_01_0.IFO", 4096, 1},
      {"VTS_01_1.VOB", 8193, 2},      {"VTS_01_2.VOB", 16384, 2}, {"VTS_01_3.VOB", 40000, 5},
      {"VTS_01_4.VOB", 0, 0},         {"VTS_01_0.BUP", 4096, 1},
  };
  unsigned seed = 1;
  for (const auto& f : files) writeFakeFile(folder + f.name, f.size, seed++);
  DiscImageLayout layout;
  layout.label = "EXTENTS";
  layout.maxExtentBytes = 8192;
  std::string problem;
  ASSERT_EQ(listVideoTsFiles(folder, layout.files, problem), DiscImageResult::Ok) << problem;
  ASSERT_EQ(layoutDiscImage(layout), DiscImageResult::Ok);
  const std::string image = dir / "extents.iso";
  ASSERT_EQ(writeDiscImage(layout, folder, image, nullptr, problem), DiscImageResult::Ok) << problem;

  std::vector<DiscImageEntry> entries;
  ASSERT_EQ(readDiscImage(image, entries), DiscImageResult::Ok);
  for (const auto& f : files) {
    const auto e = std::find_if(entries.begin(), entries.end(), [&](const DiscImageEntry& x) { return x.name == f.name; });
    ASSERT_NE(e, entries.end()) << f.name;
    EXPECT_EQ(e->udfExtents.size(), f.extents) << f.name;
    for (std::size_t i = 0; i + 1 < e->udfExtents.size(); ++i) EXPECT_EQ(e->udfExtents[i].second, 8192u) << f.name;
    EXPECT_EQ(e->udfSize, static_cast<int64_t>(f.size));
    EXPECT_EQ(e->isoSize, static_cast<int64_t>(f.size));
  }
  EXPECT_EQ(verifyDiscImage(image, folder, nullptr, problem), DiscImageResult::Ok) << problem;
  if (haveTool("udfinfo")) {
    std::string info;
    EXPECT_EQ(run("udfinfo " + q(image) + " 2>&1", &info), 0) << info;
    EXPECT_NE(info.find("numfiles=8\n"), std::string::npos) << info;
  }
  if (!haveTool("7zz")) GTEST_SKIP() << "7zz is not installed (7zip; tools/install-deps installs it)";
  expectSameFilesThrough7zip(image, folder, dir / "x-");
}

TEST(DiscImage, LayoutRefusesWhatTheFormatsCannotHold) {
  const struct {
    const char* what;
    int64_t size;
    int64_t maxExtent;
    DiscImageResult result;
  } cases[] = {
      {"a full VOB file is one extent", 524287LL * 2048, kMaxShortAdBytes, DiscImageResult::Ok},
      {"4 GiB - 1 is the ISO 9660 limit", 0xFFFFFFFFLL, kMaxShortAdBytes, DiscImageResult::Ok},
      {"4 GiB does not fit ISO 9660 level 1", 0x100000000LL, kMaxShortAdBytes, DiscImageResult::FileTooLarge},
      {"234 extents fit a file entry", 234LL * 2048, 2048, DiscImageResult::Ok},
      {"235 do not", 235LL * 2048, 2048, DiscImageResult::TooManyExtents},
  };
  for (const auto& c : cases) {
    DiscImageLayout layout;
    layout.maxExtentBytes = c.maxExtent;
    layout.files.push_back({"VIDEO_TS.IFO", "VIDEO_TS.IFO", 4096});
    layout.files.push_back({"VTS_01_1.VOB", "VTS_01_1.VOB", c.size});
    EXPECT_EQ(layoutDiscImage(layout), c.result) << c.what;
    if (c.result != DiscImageResult::Ok) continue;
    // The files follow each other with no gap; the image ends with the anchor.
    EXPECT_EQ(layout.files[1].dataSector, layout.files[0].dataSector + 2) << c.what;
    EXPECT_EQ(layout.totalSectors, layout.files[1].dataSector + layout.files[1].sectors + 1) << c.what;
  }
}

TEST(DiscImage, VerificationFindsEveryDamage) {
  REQUIRE_DISC(d);
  test::TempDir dir;
  std::string problem;
  ASSERT_EQ(verifyDiscImage(d.image, d.folder, nullptr, problem), DiscImageResult::Ok) << problem;
  const std::vector<uint8_t> good = test::readFile(d.image);
  const DiscFile& vob = d.layout.files[4];  // VTS_01_2.VOB
  ASSERT_EQ(vob.name, "VTS_01_2.VOB");
  const std::size_t fileEntry = (static_cast<std::size_t>(d.layout.partitionStart) + vob.entryBlock) * 2048;
  const struct {
    const char* what;
    std::size_t at;  // the byte changed, or the image's new length
    bool truncate;
    DiscImageResult result;
  } cases[] = {
      {"a byte of a VOB's data", static_cast<std::size_t>(vob.dataSector) * 2048 + 5000, false,
       DiscImageResult::Mismatch},
      {"the last byte of a file's last sector",
       static_cast<std::size_t>(vob.dataSector) * 2048 + static_cast<std::size_t>(vob.size) - 1, false,
       DiscImageResult::Mismatch},
      {"a file entry's checksum", fileEntry + 4, false, DiscImageResult::NotReadable},
      {"a file entry's body (its CRC fails)", fileEntry + 100, false, DiscImageResult::NotReadable},
      {"the anchor", 256 * 2048 + 20, false, DiscImageResult::NotReadable},
      {"the ISO 9660 volume descriptor", 16 * 2048 + 1, false, DiscImageResult::NotReadable},
      {"an ISO 9660 directory record's extent", (static_cast<std::size_t>(d.layout.isoVideoDir) * 2048) + 68 + 2,
       false, DiscImageResult::NotReadable},
      {"the image cut short", good.size() - 2048, true, DiscImageResult::NotReadable},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.truncate) {
      bad.resize(c.at);
    } else {
      bad[c.at] ^= 0x5A;
    }
    test::writeFile(dir / "bad.iso", bad);
    EXPECT_EQ(verifyDiscImage(dir / "bad.iso", d.folder, nullptr, problem), c.result) << c.what;
    if (c.result == DiscImageResult::Mismatch) {
      EXPECT_EQ(problem, d.folder + "VTS_01_2.VOB") << c.what;
    }
  }
  // A folder that gained or lost a file since the image was written.
  const std::string copy = dir / "copy/";
  ASSERT_EQ(run("cp -r " + q(d.folder) + " " + q(copy)), 0);
  writeFakeFile(copy + "VIDEO_TS.VOB", 2048, 9);
  EXPECT_EQ(verifyDiscImage(d.image, copy, nullptr, problem), DiscImageResult::Mismatch);
  platform::removeFile(copy + "VIDEO_TS.VOB");
  EXPECT_EQ(verifyDiscImage(d.image, copy, nullptr, problem), DiscImageResult::Ok) << problem;
  platform::removeFile(copy + "VTS_03_4.VOB");
  EXPECT_EQ(verifyDiscImage(d.image, copy, nullptr, problem), DiscImageResult::Mismatch);
}

TEST(DiscImage, ProgressCancelAndFailuresLeaveNoImage) {
  REQUIRE_DISC(d);
  test::TempDir dir;
  std::string problem;
  {  // Progress rises to the total; cancelling at the third report stops the
     // run and removes what was written.
    std::vector<int64_t> done;
    int64_t total = 0;
    const std::string image = dir / "p.iso";
    ASSERT_EQ(writeDiscImage(d.layout, d.folder, image,
                             [&](int64_t n, int64_t t) {
                               done.push_back(n);
                               total = t;
                               return true;
                             },
                             problem),
              DiscImageResult::Ok);
    EXPECT_EQ(total, d.layout.totalSectors);
    ASSERT_GT(done.size(), 3u);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), total);
    EXPECT_TRUE(test::readFile(image) == test::readFile(d.image));  // the same bytes with or without progress
    platform::removeFile(image);
    int calls = 0;
    EXPECT_EQ(writeDiscImage(d.layout, d.folder, image, [&](int64_t, int64_t) { return ++calls < 3; }, problem),
              DiscImageResult::Cancelled);
    EXPECT_FALSE(platform::pathExists(image));
  }
  {  // A file shorter or longer than when it was listed.
    const std::string copy = dir / "copy/";
    ASSERT_EQ(run("cp -r " + q(d.folder) + " " + q(copy)), 0);
    for (int64_t change : {-2048, 2048}) {
      DiscImageLayout layout = d.layout;
      layout.files[3].size += change;  // VTS_01_1.VOB
      ASSERT_EQ(layoutDiscImage(layout), DiscImageResult::Ok);
      EXPECT_EQ(writeDiscImage(layout, copy, dir / "c.iso", nullptr, problem), DiscImageResult::FileChanged);
      EXPECT_EQ(problem, copy + "VTS_01_1.VOB");
      EXPECT_FALSE(platform::pathExists(dir / "c.iso"));
    }
    platform::removeFile(copy + "VTS_02_2.VOB");
    EXPECT_EQ(writeDiscImage(d.layout, copy, dir / "c.iso", nullptr, problem), DiscImageResult::ReadFailed);
    EXPECT_EQ(problem, copy + "VTS_02_2.VOB");
    EXPECT_FALSE(platform::pathExists(dir / "c.iso"));
  }
  EXPECT_EQ(writeDiscImage(d.layout, d.folder, dir / "no/such/folder/x.iso", nullptr, problem),
            DiscImageResult::CannotCreate);
  // An existing file is never written over, nor removed.
  test::writeFile(dir / "mine.iso", std::string("the user's own file"));
  EXPECT_EQ(writeDiscImage(d.layout, d.folder, dir / "mine.iso", nullptr, problem), DiscImageResult::CannotCreate);
  EXPECT_EQ(test::readText(dir / "mine.iso"), "the user's own file");
  {  // A full disk: writes past a file size limit of 1 MiB fail.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 1 << 20;
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const DiscImageResult r = writeDiscImage(d.layout, d.folder, dir / "full.iso", nullptr, problem);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(r, DiscImageResult::WriteFailed);
    EXPECT_FALSE(platform::pathExists(dir / "full.iso"));
  }
}

}  // namespace
}  // namespace smx


namespace smx {
namespace {

// VOB files at the real size limit (524,287 sectors, the longest extent a
// short allocation descriptor can record before a file's last): each stays
// one extent, so libdvdread, which reads a file as its first extent, finds
// the whole file. Long: writes an image of 2 GiB.
TEST(LongDiscImage, FullSizeVobFilesAreOneExtentEach) {
  if (std::getenv("STILLMUX_SKIP_LONG")) GTEST_SKIP() << "STILLMUX_SKIP_LONG is set";
  test::TempDir dir;
  struct statvfs fs;
  ASSERT_EQ(statvfs(dir.path().c_str(), &fs), 0);
  const double freeBytes = static_cast<double>(fs.f_bavail) * fs.f_frsize;
  if (freeBytes < 3e9) GTEST_SKIP() << "needs 3 GB free in " << dir.path() << ", has " << freeBytes / 1e9 << " GB";
  const std::string folder = dir / "VIDEO_TS/";
  test::makeFolders(folder);
  const long long full = 524287LL * 2048;
  const struct {
    const char* name;
    long long size;
  } files[] = {{"VIDEO_TS.IFO", 8192}, {"VIDEO_TS.BUP", 8192}, {"VTS_01_0.IFO", 8192},
               {"VTS_01_1.VOB", full},  {"VTS_01_2.VOB", full},  {"VTS_01_3.VOB", 2048},
               {"VTS_01_0.BUP", 8192}};
  for (const auto& f : files) {
    // Sparse files: reading them costs no disk; a marker at each end shows
    // the bytes land where they belong.
    std::FILE* out = std::fopen((folder + f.name).c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs(f.name, out);
    ASSERT_EQ(fseeko(out, f.size - 4, SEEK_SET), 0);
    std::fputs("END!", out);
    std::fclose(out);
  }
  DiscImageLayout layout;
  layout.label = "FULL";
  std::string problem;
  ASSERT_EQ(listVideoTsFiles(folder, layout.files, problem), DiscImageResult::Ok);
  ASSERT_EQ(layoutDiscImage(layout), DiscImageResult::Ok);
  const std::string image = dir / "full.iso";
  ASSERT_EQ(writeDiscImage(layout, folder, image, nullptr, problem), DiscImageResult::Ok) << problem;
  std::vector<DiscImageEntry> entries;
  ASSERT_EQ(readDiscImage(image, entries), DiscImageResult::Ok);
  for (const DiscImageEntry& e : entries) EXPECT_EQ(e.udfExtents.size(), 1u) << e.name;
  dvd_reader_t* dvd = DVDOpen(image.c_str());
  ASSERT_NE(dvd, nullptr);
  for (const auto& f : files) {
    uint32_t size = 0;
    EXPECT_NE(UDFFindFile(dvd, (std::string("/VIDEO_TS/") + f.name).c_str(), &size), 0u) << f.name;
    EXPECT_EQ(size, static_cast<uint32_t>(f.size)) << f.name;
  }
  // The title's VOB data through libdvdread: the second file's marker sits
  // right after the first file's end.
  dvd_file_t* vobs = DVDOpenFile(dvd, 1, DVD_READ_TITLE_VOBS);
  ASSERT_NE(vobs, nullptr);
  EXPECT_EQ(DVDFileSize(vobs), 2 * 524287 + 1);
  std::vector<uint8_t> block(2 * DVD_VIDEO_LB_LEN);
  ASSERT_EQ(DVDReadBlocks(vobs, 524286, 2, block.data()), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()) + 2044, 4), "END!");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data()) + 2048, 12), "VTS_01_2.VOB");
  DVDCloseFile(vobs);
  DVDClose(dvd);
  EXPECT_EQ(verifyDiscImage(image, folder, nullptr, problem), DiscImageResult::Ok) << problem;
}

}  // namespace
}  // namespace smx
