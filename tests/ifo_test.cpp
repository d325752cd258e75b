// Information-file layouts that do not need a whole conversion.
#include <gtest/gtest.h>

#include <cstring>

#include "dvd/ifo.h"
#include "platform/platform.h"
#include "platform/byte_writer.h"
#include "tests/test_support.h"

namespace smx {
namespace {

uint32_t be32(const uint8_t* p) { return loadBe32(p); }
int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

TEST(Ifo, TableSizes) {
  EXPECT_EQ(titleSetIfoSectors(1, 4, 1), 6);
  // 99 cells: VTS_PGCIT of 268 + 100 + 2772 = 3140 bytes, two sectors.
  EXPECT_EQ(titleSetIfoSectors(99, 99, 17), 7);
  EXPECT_EQ(videoManagerIfoSectors(1), 4);
  EXPECT_EQ(videoManagerIfoSectors(3), 5);
  EXPECT_EQ(videoManagerIfoSectors(99), 41);
}

TEST(Ifo, TitleTimes) {
  TitleLayout layout;
  TitleInfo& t = layout.titles[0];
  t.cellCount = 3;
  for (int c = 1; c <= 3; ++c) {
    t.cells[c].seconds = 2;
    t.cells[c].milliseconds = 500;
  }
  computeTitleTimes(layout, 0);
  EXPECT_EQ(be32(t.cells[1].bcdTime), 0x000002D6u);
  EXPECT_EQ(be32(t.bcdTime), 0x000007D8u);
  t.cells[1].milliseconds = 0;
  computeTitleTimes(layout, 0);
  EXPECT_EQ(be32(t.cells[1].bcdTime), 0x000002C0u);
}

struct Vmg {
  test::TempDir dir;
  TitleLayout layout;
  std::vector<uint8_t> buf = std::vector<uint8_t>(kVmgIfoBufferSize);
  std::string ifoPath, vmgPath;
  explicit Vmg(int n) {
    for (int t = 0; t < n; ++t) {
      layout.titles[t].cellCount = t + 2;
      layout.titles[t].ifoSectors = 6;
      layout.titles[t].vobsSize = 100 * (t + 1);
      std::vector<uint8_t> ifo(6 * 2048, 0);
      for (int i = 256; i < 1024; ++i) ifo[i] = static_cast<uint8_t>(i + t);
      char name[32];
      std::snprintf(name, sizeof name, "VTS_%02d_0.IFO", t + 1);
      test::writeFile(dir / name, ifo);
    }
  }
  int write(int n) { return writeVideoManagerIfo(layout, n, dir.path(), buf.data(), buf.size(), ifoPath, vmgPath); }
};

TEST(Ifo, VideoManagerOfThreeTitles) {
  Vmg v(3);
  ASSERT_EQ(v.write(3), 0);
  const std::vector<uint8_t> f = test::readFile(v.dir / "VIDEO_TS.IFO");
  ASSERT_EQ(f.size(), 5u * 2048);
  EXPECT_EQ(test::readFile(v.dir / "VIDEO_TS.BUP"), f);
  EXPECT_EQ(std::string(f.begin(), f.begin() + 12), "DVDVIDEO-VMG");
  EXPECT_EQ(be32(&f[12]), 9u);
  EXPECT_EQ(be32(&f[28]), 4u);
  const uint8_t* tt = &f[2048];
  EXPECT_EQ(be16(tt), 3);
  EXPECT_EQ(be32(tt + 8 + 8), 10u);
  EXPECT_EQ(be32(tt + 20 + 8), 122u);
  EXPECT_EQ(be32(tt + 32 + 8), 334u);
  EXPECT_EQ(be16(tt + 20 + 2), 3);  // chapters of title 2
  const uint8_t* ut = &f[4096];
  EXPECT_EQ(be32(ut + 4), 16u * 3 + 275);
  EXPECT_EQ(ut[11], 0x00);  // not flagged as a title menu
  EXPECT_EQ(ut[24], 0x00);
  const uint8_t* pgc = ut + 32;
  EXPECT_EQ(be16(pgc + 236), 6);
  const uint8_t expected[6][8] = {
      {0x61, 0, 0, 0, 0, 0x84, 0, 0}, {0x71, 0, 0, 1, 0, 1, 0, 0}, {0x30, 0x22, 0, 0, 0, 2, 0, 1},
      {0x71, 0, 0, 1, 0, 2, 0, 0},    {0x30, 0x22, 0, 0, 0, 3, 0, 1}, {0x30, 0x02, 0, 0, 0, 1, 0, 0},
  };
  for (int i = 0; i < 6; ++i) EXPECT_EQ(std::memcmp(pgc + 244 + 8 * i, expected[i], 8), 0) << i;
  const uint8_t* at = &f[6144];
  EXPECT_EQ(be32(at + 4), 780u * 3 + 7);
  const uint32_t rec2 = be32(at + 8 + 8);
  EXPECT_EQ(rec2, 8u + 12 + 776 * 2);
  EXPECT_EQ(at[rec2 + 8], static_cast<uint8_t>(256 + 2));
  EXPECT_EQ(at[rec2 + 8 + 767], static_cast<uint8_t>(1023 + 2));
}

TEST(Ifo, VideoManagerFailures) {
  Vmg v(2);
  std::remove((v.dir / "VTS_02_0.IFO").c_str());
  EXPECT_EQ(v.write(2), 1);
  EXPECT_EQ(v.ifoPath, v.dir / "VTS_02_0.IFO");
  EXPECT_FALSE(platform::pathExists(v.dir / "VIDEO_TS.IFO"));
  Vmg w(1);
  test::makeFolders(w.dir / "VIDEO_TS.BUP");  // cannot be created as a file
  EXPECT_EQ(w.write(1), 2);
  EXPECT_EQ(w.vmgPath, w.dir / "VIDEO_TS.BUP");
  Vmg big(99);
  ASSERT_EQ(big.write(99), 0);
  EXPECT_EQ(test::readFile(big.dir / "VIDEO_TS.IFO").size(), 41u * 2048);
}

}  // namespace
}  // namespace smx
