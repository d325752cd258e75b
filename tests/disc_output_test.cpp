// The disc a run makes: its size estimated from the plan and measured from
// the folder, the disc it fits, and the image written beside or instead of
// the folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "job/conversion.h"
#include "job/disc_output.h"
#include "platform/platform.h"
#include "tests/silent_ui.h"
#include "tests/test_support.h"

namespace smx {
namespace {

class RecordingSink : public ProgressSink {
 public:
  std::string cancelDuring;  // the caption under which the user closes the window after one draw
  int drawsUnderCaption = 0;
  std::vector<std::string> captions;
  std::vector<Rgb> colours;
  void setCaption(const std::string& c) override {
    captions.push_back(c);
    drawsUnderCaption = 0;
  }
  void drawProgress(int32_t, int32_t, Rgb colour) override {
    ++drawsUnderCaption;
    if (colours.empty() || colours.back().g != colour.g) colours.push_back(colour);
  }
  void pumpMessages() override {}
  bool isCancelled() override {
    return !captions.empty() && captions.back() == cancelDuring && drawsUnderCaption >= 1;
  }
};

// A VIDEO_TS folder of fake files (the image does not look inside them).
void makeFakeFolder(const std::string& folder) {
  test::makeFolders(folder);
  const struct {
    const char* name;
    std::size_t size;
  } files[] = {{"VIDEO_TS.IFO", 6144}, {"VIDEO_TS.BUP", 6144}, {"VTS_01_0.IFO", 8192},
               {"VTS_01_1.VOB", 300000}, {"VTS_01_2.VOB", 4096}, {"VTS_01_0.BUP", 8192}};
  unsigned x = 1;
  for (const auto& f : files) {
    std::vector<uint8_t> bytes(f.size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
    test::writeFile(folder + f.name, bytes);
  }
}

TEST(DiscSize, BytesAndTheDiscTheyFit) {
  const DiscLimits limits;
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "ディスク容量：0 バイト（1層DVD 4.7GBに収まります）"},
      {999, "ディスク容量：999 バイト（1層DVD 4.7GBに収まります）"},
      {4700372992, "ディスク容量：4,700,372,992 バイト（1層DVD 4.7GBに収まります）"},
      {4700372993, "ディスク容量：4,700,372,993 バイト（2層DVD 8.5GBが必要です）"},
      {8543666176, "ディスク容量：8,543,666,176 バイト（2層DVD 8.5GBが必要です）"},
      {8543666177, "ディスク容量：8,543,666,177 バイト（2層DVD 8.5GBにも収まりません）"},
  };
  for (const auto& c : cases) EXPECT_EQ(discFitText(c.bytes, limits), c.text) << c.bytes;
  EXPECT_EQ(groupedBytes(1000), "1,000");
  EXPECT_EQ(groupedBytes(100000), "100,000");
}

TEST(DiscSize, ImagePathAndLabelOfTheFolders) {
  EXPECT_EQ(imagePathBesideFolder("/home/user/VIDEO_TS/"), "/home/user/VIDEO_TS.iso");
  EXPECT_EQ(imagePathBesideFolder("/home/user/My Disc//"), "/home/user/My Disc.iso");
  EXPECT_EQ(labelOfInputFolder("/home/user/Trip 2024/"), "TRIP_2024");
  EXPECT_EQ(labelOfInputFolder("/"), "DVD_VIDEO");
}

// A conversion of natural pictures; the image size of its folder.
int64_t convertedBytes(int pictures, int units, TitlePlan& plan) {
  test::TempDir dir;
  AppState app;
  app.programFolder = dir.path();
  app.ownFolder = dir.path();
  setStartupDefaults(app.settings, dir.path());
  test::SilentUi ui;
  setStartupDefaults(ui.controls, dir.path());
  ui.controls.displayUnits = units;
  ui.input = dir / "in";
  ui.output = dir / "out";
  test::makeFolders(dir / "in");
  for (int i = 0; i < pictures; ++i) {
    test::writeFile(dir / ("in/" + std::to_string(i) + ".bmp"),
                    test::bmp24(test::makeNaturalPicture(120, 90, static_cast<unsigned>(i + 1))));
  }
  auto ws = std::make_unique<Workspace>();
  if (createDvdImage(app, *ws, ui) != ConversionOutcome::Succeeded) return -1;
  plan.titleCount = 1;
  plan.titleSizes[0] = static_cast<uint8_t>(pictures);
  return discBytesOfFolder(dir / "out/");
}

TEST(DiscSize, TheEstimateOfAPlanIsAFloorForPhotos) {
  // Photos need more than the encoder's minimum of bits; the estimate stays
  // below what a run of natural pictures writes, and not far below.
  for (const auto& [pictures, units] : {std::pair{2, 1}, std::pair{3, 4}}) {
    TitlePlan plan;
    const int64_t actual = convertedBytes(pictures, units, plan);
    ASSERT_GT(actual, 0);
    const int64_t estimate = estimateDiscBytes(plan, units, false, kNtscSystem);
    EXPECT_LE(estimate, actual) << pictures << " x " << units;
    EXPECT_GE(estimate * 2, actual) << pictures << " x " << units;
  }
  // The job of 125 pictures shown 60 s each (15,000 VOBUs) is estimated
  // above a single layer's capacity, the largest job of 78,408 VOBUs above
  // a dual layer's.
  TitlePlan big;
  big.titleCount = 2;
  big.titleSizes[0] = 99;
  big.titleSizes[1] = 26;
  EXPECT_GT(estimateDiscBytes(big, 120, false, kNtscSystem), kSingleLayerDiscBytes);
  EXPECT_LT(estimateDiscBytes(big, 120, false, kNtscSystem), kDualLayerDiscBytes);
  TitlePlan most;
  most.titleCount = 99;
  for (uint8_t& n : most.titleSizes) n = 99;
  EXPECT_GT(estimateDiscBytes(most, 8, false, kNtscSystem), kDualLayerDiscBytes);
}

TEST(DiscImageStep, WritesVerifiesAndPutsTheImageInPlace) {
  test::TempDir dir;
  const std::string folder = dir / "VIDEO_TS/";
  makeFakeFolder(folder);
  // The user's own file of the temporary name is left alone.
  test::writeFile(dir / "VIDEO_TS.iso.part", std::string("not ours"));
  test::writeFile(dir / "VIDEO_TS.iso", std::string("an older image the user agreed to replace"));
  RecordingSink sink;
  std::string message;
  int64_t bytes = 0;
  const ImageRequest request{folder, dir / "VIDEO_TS.iso", "TEST", false, ""};
  ASSERT_EQ(writeImage(request, sink, message, bytes), ImageOutcome::Written) << message;
  EXPECT_EQ(bytes, platform::fileSize(dir / "VIDEO_TS.iso"));
  EXPECT_EQ(bytes, discBytesOfFolder(folder));
  EXPECT_EQ(test::readText(dir / "VIDEO_TS.iso.part"), "not ours");
  EXPECT_FALSE(platform::pathExists(dir / "VIDEO_TS.iso.part2"));
  EXPECT_TRUE(platform::fileExists(folder + "VTS_01_1.VOB"));
  std::string problem;
  EXPECT_EQ(verifyDiscImage(dir / "VIDEO_TS.iso", folder, nullptr, problem), DiscImageResult::Ok);
  EXPECT_EQ(sink.captions, (std::vector<std::string>{"ISOｲﾒｰｼﾞ作成中", "ISOｲﾒｰｼﾞ検証中"}));
  ASSERT_EQ(sink.colours.size(), 2u);
  EXPECT_EQ(sink.colours[0].g, 160);  // green while writing
  EXPECT_EQ(sink.colours[1].g, 255);  // cyan while verifying
}

TEST(DiscImageStep, TheFolderGoesOnlyOnceTheImageIsVerified) {
  for (bool otherFile : {false, true}) {
    test::TempDir dir;
    const std::string folder = dir / "VIDEO_TS/";
    makeFakeFolder(folder);
    if (otherFile) test::writeFile(folder + "notes.txt", std::string("mine"));
    RecordingSink sink;
    std::string message;
    int64_t bytes = 0;
    ASSERT_EQ(writeImage({folder, dir / "disc.iso", "TEST", true, ""}, sink, message, bytes), ImageOutcome::Written)
        << message;
    EXPECT_TRUE(platform::fileExists(dir / "disc.iso"));
    EXPECT_FALSE(platform::fileExists(folder + "VIDEO_TS.IFO"));
    EXPECT_FALSE(platform::fileExists(folder + "VTS_01_1.VOB"));
    // A file that is not part of the DVD keeps the folder.
    EXPECT_EQ(platform::folderExists(folder), otherFile);
    if (otherFile) {
      EXPECT_EQ(test::readText(folder + "notes.txt"), "mine");
    }
  }
}

TEST(DiscImageStep, CancelAndFailureKeepTheFolderAndLeaveNoImage) {
  struct Case {
    const char* what;
    const char* cancelDuring;
    std::string imageName;  // relative to the test folder
    ImageOutcome outcome;
    std::string message;  // "" : the image path's "cannot create" text
  };
  const Case cases[] = {
      {"cancelled while writing", "ISOｲﾒｰｼﾞ作成中", "disc.iso", ImageOutcome::Cancelled, "処理を中止しました."},
      {"cancelled while verifying", "ISOｲﾒｰｼﾞ検証中", "disc.iso", ImageOutcome::Cancelled, "処理を中止しました."},
      {"no such folder", "", "missing/disc.iso", ImageOutcome::Failed, ""},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    const std::string folder = dir / "VIDEO_TS/";
    makeFakeFolder(folder);
    test::writeFile(dir / "disc.iso", std::string("the user's older image"));
    RecordingSink sink;
    sink.cancelDuring = c.cancelDuring;
    std::string message;
    int64_t bytes = 0;
    const std::string image = dir / c.imageName;
    EXPECT_EQ(writeImage({folder, image, "TEST", true, ""}, sink, message, bytes), c.outcome) << c.what;
    EXPECT_EQ(message, c.message.empty() ? "ISOイメージが作成できません.\nファイル名：" + image : c.message) << c.what;
    EXPECT_EQ(test::readText(dir / "disc.iso"), "the user's older image") << c.what;
    EXPECT_FALSE(platform::pathExists(image + ".part")) << c.what;
    EXPECT_TRUE(platform::fileExists(folder + "VTS_01_1.VOB")) << c.what;
  }
}

}  // namespace
}  // namespace smx
