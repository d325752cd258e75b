// The decoding memory budget: reservations that wait for room and never for
// each other, the converter's count of a decode's memory from the header,
// and a run of large pictures in a memory cgroup that the decodes would
// overflow if they all ran at once.
#include <gif_lib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "image/image.h"
#include "job/still_pipeline.h"
#include "platform/memory_budget.h"
#include "platform/platform.h"
#include "platform/shared_library.h"
#include "tests/test_support.h"

namespace smx {
namespace {

TEST(MemoryBudget, ReservationsWaitForRoomAndALargeOneRunsAlone) {
  struct Case {
    const char* what;
    uint64_t capacity;
    std::vector<uint64_t> sizes;  // one thread each, reserving its size a few times
  };
  const Case cases[] = {
      {"fits together", 100, {10, 20, 30}},
      {"two at a time at most", 100, {60, 60, 60, 60}},
      {"each larger than the whole", 100, {150, 300, 120}},
      {"large and small mixed", 100, {10, 250, 40, 90, 10}},
  };
  for (const Case& c : cases) {
    platform::MemoryBudget budget(c.capacity);
    std::atomic<uint64_t> held{0};
    std::atomic<bool> overRun{false};
    std::vector<std::thread> threads;
    for (uint64_t size : c.sizes) {
      threads.emplace_back([&, size] {
        for (int i = 0; i < 50; ++i) {
          platform::Reservation r;
          r.hold(&budget, size);
          const uint64_t now = held += size;
          // Beyond the capacity only a reservation that holds alone.
          if (now > c.capacity && now != size) overRun = true;
          std::this_thread::yield();
          held -= size;
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(overRun) << c.what;
    EXPECT_LE(budget.peak(), std::max(c.capacity, *std::max_element(c.sizes.begin(), c.sizes.end()))) << c.what;
  }
}

TEST(MemoryBudget, TheDecodeBudgetLeavesTheWorkersBuffersOut) {
  struct Case {
    const char* what;
    int workers;
    uint64_t available;
    uint64_t budget;
  };
  const uint64_t w = kWorkerMemoryBytes;
  const Case cases[] = {
      {"unknown memory: no bound", 4, 0, 0},
      {"half the memory less the buffers", 2, 2 * (2 * w + 500), 500},
      {"buffers take all: a large picture decodes alone", 4, 2 * w, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeBudgetBytes(c.workers, c.available), c.budget) << c.what;
}

// The converter's count of a decode's memory, told from the header.
class DecodeMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.open("libsmx_ext.so"));
    ASSERT_TRUE(loadConverterEntryPoints(lib, conv));
    ASSERT_NE(conv.pictureBytesDecodeMemory, nullptr);
  }
  platform::SharedLibrary lib;
  JpegConverter conv;
};

std::vector<uint8_t> gifHeader(int width, int height) {
  std::vector<uint8_t> b = {'G', 'I', 'F', '8', '9', 'a'};
  for (int v : {width, height}) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
  }
  b.insert(b.end(), {0xF0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3B});
  return b;
}

std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height, uint8_t colourType, bool interlaced) {
  std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (uint32_t v : {width, height}) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  }
  b.insert(b.end(), {8, colourType, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0), 0, 0, 0, 0});
  return b;
}

TEST_F(DecodeMemory, ThePicturesADecoderHoldsWholeAreCountedAndStreamedOnesAreNot) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int format;
    int code;
    uint64_t atLeast, atMost;
  };
  const uint64_t mb = 1u << 20;
  const Case cases[] = {
      {"GIF: its canvas", gifHeader(8000, 8000), SMX_FORMAT_GIF, SMX_DECODE_OK, 192000000, 192000000 + 4 * mb},
      {"GIF beyond the limits even at 1/8", gifHeader(30000, 30000), SMX_FORMAT_GIF, SMX_DECODE_TOO_LARGE, 0, 0},
      {"PNG streamed row by row", pngHeader(8000, 8000, 2, false), SMX_FORMAT_PNG, SMX_DECODE_OK, 0, 2 * mb},
      {"interlaced PNG put together whole", pngHeader(8000, 8000, 6, true), SMX_FORMAT_PNG, SMX_DECODE_OK,
       256000000, 256000000 + 2 * mb},
      {"a JPEG header named as PNG", gifHeader(100, 100), SMX_FORMAT_PNG, SMX_DECODE_DAMAGED, 0, 0},
  };
  for (const Case& c : cases) {
    unsigned long long bytes = 1;
    EXPECT_EQ(conv.pictureBytesDecodeMemory(c.bytes.data(), c.bytes.size(), c.format, 3200, 2400, &bytes), c.code)
        << c.what;
    EXPECT_GE(bytes, c.atLeast) << c.what;
    EXPECT_LE(bytes, c.atMost) << c.what;
  }
}

// A GIF of one colour, width x height, written row by row (a few MB).
bool writeFlatGif(const std::string& path, int width, int height, uint8_t shade) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  GifColorType colours[2] = {{shade, static_cast<GifByteType>(255 - shade), 90}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  bool ok = map && EGifPutScreenDesc(gif, width, height, 1, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(static_cast<std::size_t>(width), 0);
  for (int y = 0; ok && y < height; ++y) ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

// A memory cgroup of its own under this process's, with a limit, or a
// reason why none can be made here.
struct MemoryCgroup {
  std::string folder;
  std::string procs;
  std::string why;
  ~MemoryCgroup() {
    if (!folder.empty()) rmdir(folder.c_str());
  }
};

bool writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path);
  f << text;
  f.close();
  return static_cast<bool>(f);
}

void makeCgroup(MemoryCgroup& g, uint64_t limit) {
  std::ifstream self("/proc/self/cgroup");
  std::string line, v1, v2;
  while (std::getline(self, line)) {
    if (line.rfind("0::", 0) == 0) v2 = line.substr(3);
    const std::size_t at = line.find(":memory:");
    if (at != std::string::npos) v1 = line.substr(at + 8);
  }
  const std::string name = "/stillmux-test-" + std::to_string(getpid());
  std::string limitFile;
  if (!v1.empty() && platform::folderExists("/sys/fs/cgroup/memory" + v1)) {
    g.folder = "/sys/fs/cgroup/memory" + (v1 == "/" ? std::string() : v1) + name;
    limitFile = "memory.limit_in_bytes";
  } else if (!v2.empty() && platform::fileExists("/sys/fs/cgroup/cgroup.controllers")) {
    g.folder = "/sys/fs/cgroup" + (v2 == "/" ? std::string() : v2) + name;
    limitFile = "memory.max";
  } else {
    g.why = "no memory cgroup is mounted";
    return;
  }
  if (mkdir(g.folder.c_str(), 0755) != 0) {
    g.why = "cannot make " + g.folder + " (" + std::strerror(errno) + ")";
    g.folder.clear();
    return;
  }
  if (!writeText(g.folder + "/" + limitFile, std::to_string(limit))) {
    g.why = "cannot set " + limitFile + " in " + g.folder;
    return;
  }
  if (limitFile == "memory.max") writeText(g.folder + "/memory.swap.max", "0");
  g.procs = g.folder + "/cgroup.procs";
}

TEST(MemoryBudget, LargePicturesAreDecodedWithinAMemoryLimit) {
  // Four 8000 x 8000 GIFs: each decode holds a 192 MB canvas. At once on
  // four workers (about 85 MB of buffers each) they take 1.1 GB; within
  // the budget of a 700 MB limit they are decoded one after the other.
  MemoryCgroup g;
  makeCgroup(g, 700ull << 20);
  if (g.procs.empty()) GTEST_SKIP() << "no memory limit can be set here: " << g.why;
  test::TempDir dir;
  const std::string in = dir / "in";
  ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
  for (int k = 0; k < 4; ++k) {
    ASSERT_TRUE(writeFlatGif(in + "/" + std::to_string(k) + ".gif", 8000, 8000, static_cast<uint8_t>(40 * k)));
  }
  const std::string out = dir / "out/VIDEO_TS";
  const std::string command = "echo $$ > " + test::shellQuote(g.procs) + " && exec " + test::binDir() +
                              "/stillmux-cli --quiet --yes --all-formats --workers 4 --seconds 1 " +
                              test::shellQuote(in) + " " + test::shellQuote(out);
  std::string output;
  const int status = test::runCommand("sh -c " + test::shellQuote(command) + " 2>&1", &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_TRUE(platform::fileExists(out + "/VTS_01_1.VOB")) << output;
  // The discs' pictures are the GIFs': one title of four chapters.
  std::string listing;
  if (test::haveTool("lsdvd")) {
    ASSERT_EQ(test::runCommand("lsdvd -c " + test::shellQuote(dir / "out") + " 2>/dev/null", &listing), 0);
    EXPECT_NE(listing.find("Chapters: 04"), std::string::npos) << listing;
  }
}

}  // namespace
}  // namespace smx
