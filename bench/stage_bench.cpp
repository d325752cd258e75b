// Speed of the conversion's stages. Run: build/bin/stillmux_bench
// (--benchmark_repetitions=5 --benchmark_report_aggregates_only=true for medians).
#include <benchmark/benchmark.h>

#include <cstring>

#include "dvd/vobu_pointers.h"
#include "image/image.h"
#include "mpeg2/encoder.h"
#include "platform/platform.h"
#include "tests/test_support.h"

namespace smx {
namespace {


// One group of pictures of a still already at its settled quantiser, as
// every group after a still's first is encoded.
void encodeGopBench(benchmark::State& state, const test::Rgb24& pic) {
  const FrameStore frame = test::frameOf(pic);
  EncoderState enc;
  initEncoder(enc);
  enc.quantiserScaleCode = 2;
  EsBuffer es;
  encodeGop(es, enc, frame, EncodeParams{});
  for (auto _ : state) {
    enc.intraCache.clear();  // a group coded afresh, not one repeated
    encodeGop(es, enc, frame, EncodeParams{});
    benchmark::DoNotOptimize(es.bitPosition());
  }
  state.counters["qscale"] = enc.quantiserScaleCode;
  state.counters["kbytes"] = es.byteLength() / 1024.0;
}
void BM_EncodeGopNatural(benchmark::State& s) { encodeGopBench(s, test::makeNaturalPicture(720, 480)); }
void BM_EncodeGopNoise(benchmark::State& s) { encodeGopBench(s, test::makeNoisePicture(720, 480)); }
BENCHMARK(BM_EncodeGopNatural)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeGopNoise)->Unit(benchmark::kMillisecond);

// The first group of a noisy still, retries included.
void BM_EncodeGopNoiseFromHighQuality(benchmark::State& state) {
  const FrameStore frame = test::frameOf(test::makeNoisePicture(720, 480));
  EncoderState enc;
  initEncoder(enc);
  EsBuffer es;
  for (auto _ : state) {
    startStill(enc, 2);
    encodeGop(es, enc, frame, EncodeParams{});
  }
  state.counters["qscale"] = enc.quantiserScaleCode;
}
BENCHMARK(BM_EncodeGopNoiseFromHighQuality)->Unit(benchmark::kMillisecond);

// Load + fit + convert of one picture file, the JPEG through the real library.
struct PictureFiles {
  test::TempDir dir;
  JpegConverter conv;
  platform::SharedLibrary lib;
  PictureFiles() {
    test::writeJpeg(dir / "3000.jpg", test::makeNaturalPicture(3000, 2000), 90);
    test::writeJpeg(dir / "6000.jpg", test::makeNaturalPicture(6000, 4000), 90);
    test::writeFile(dir / "1920.bmp", test::bmp24(test::makeNaturalPicture(1920, 1080)));
    lib.open("libsmx_ext.so");
    loadConverterEntryPoints(lib, streamed);
    memory = streamed;
    memory.pictureBytesToRows = nullptr;
    direct = memory;
    direct.pictureBytesToBuffer = nullptr;
    conv = direct;
    conv.pictureToBuffer = nullptr;
  }
  JpegConverter direct;    // decodes straight into the picture buffer
  JpegConverter memory;    // the same from the file's bytes read into memory kept between pictures
  JpegConverter streamed;  // pre-shrinks the rows as they are decoded where the fit takes them
};
PictureFiles& files() {
  static PictureFiles f;
  return f;
}
enum class Way { ThroughBmp, IntoBuffer, FromMemory, Streamed };
void loadBench(benchmark::State& state, const char* name, Way way = Way::ThroughBmp) {
  PictureFiles& f = files();
  const JpegConverter& conv = way == Way::ThroughBmp   ? f.conv
                              : way == Way::IntoBuffer ? f.direct
                              : way == Way::FromMemory ? f.memory
                                                       : f.streamed;
  SourceImage img;
  FrameStore frame;
  for (auto _ : state) {
    if (loadPicture(f.dir / name, FitParams{}, conv, f.dir / "TMP_0001.bmp", img) != 0) {
      state.SkipWithError("load failed");
    }
    convertToYCbCr(img, ColourParams{}, frame);
  }
}
void BM_Load3000x2000Jpeg(benchmark::State& s) { loadBench(s, "3000.jpg"); }
void BM_Load6000x4000Jpeg(benchmark::State& s) { loadBench(s, "6000.jpg"); }
void BM_Load1920x1080Bmp(benchmark::State& s) { loadBench(s, "1920.bmp"); }
void BM_Load3000x2000JpegIntoBuffer(benchmark::State& s) { loadBench(s, "3000.jpg", Way::IntoBuffer); }
void BM_Load3000x2000JpegFromMemory(benchmark::State& s) { loadBench(s, "3000.jpg", Way::FromMemory); }
void BM_Load3000x2000JpegStreamed(benchmark::State& s) { loadBench(s, "3000.jpg", Way::Streamed); }
void BM_Load6000x4000JpegIntoBuffer(benchmark::State& s) { loadBench(s, "6000.jpg", Way::IntoBuffer); }
BENCHMARK(BM_Load3000x2000Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load3000x2000JpegIntoBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load3000x2000JpegFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load3000x2000JpegStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load6000x4000JpegIntoBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load6000x4000Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load1920x1080Bmp)->Unit(benchmark::kMillisecond);

// The fit alone (pad, pre-shrink, bicubic) of a decoded 3000 x 2000 photo
// and of a 1920 x 1080 picture, the fast routine and the plain one.
void fitBench(benchmark::State& state, int w, int h, bool reference) {
  const test::Rgb24 pic = test::makeNaturalPicture(w, h);
  const std::vector<uint8_t> file = test::bmp24(pic);
  const std::size_t bytes = file.size() - 54;
  SourceImage img;
  const FitParams s;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(img.picture.get(), file.data() + 54, bytes);
    img.width = w;
    img.height = h;
    img.stride = stride24(w);
    state.ResumeTiming();
    if (reference) {
      fitPictureReference(img, s);
    } else {
      fitPicture(img, s);
    }
    benchmark::DoNotOptimize(img.picture[1000]);
  }
}
void BM_Fit3000x2000(benchmark::State& s) { fitBench(s, 3000, 2000, false); }
void BM_Fit3000x2000Plain(benchmark::State& s) { fitBench(s, 3000, 2000, true); }
void BM_Fit1920x1080(benchmark::State& s) { fitBench(s, 1920, 1080, false); }
void BM_Fit1920x1080Plain(benchmark::State& s) { fitBench(s, 1920, 1080, true); }
BENCHMARK(BM_Fit3000x2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fit3000x2000Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fit1920x1080)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fit1920x1080Plain)->Unit(benchmark::kMillisecond);

// The colour conversion of a fitted 720 x 480 frame: the default settings
// (no tables), the player-safe disc's studio range (through the tables), and
// the plain twin of each.
void colourBench(benchmark::State& state, int32_t studioRange, bool reference) {
  const test::Rgb24 pic = test::makeNaturalPicture(720, 480);
  const std::vector<uint8_t> file = test::bmp24(pic);
  SourceImage img;
  std::memcpy(img.picture.get(), file.data() + 54, file.size() - 54);
  img.width = 720;
  img.height = 480;
  img.stride = stride24(720);
  ColourParams colour;
  colour.studioRange = studioRange;
  FrameStore frame;
  for (auto _ : state) {
    if (reference) {
      convertToYCbCrReference(img, colour, frame);
    } else {
      convertToYCbCr(img, colour, frame);
    }
    benchmark::DoNotOptimize(frame.row(100)[7]);
  }
}
void BM_Colour(benchmark::State& s) { colourBench(s, 0, false); }
void BM_ColourPlain(benchmark::State& s) { colourBench(s, 0, true); }
void BM_ColourStudio(benchmark::State& s) { colourBench(s, 1, false); }
void BM_ColourStudioPlain(benchmark::State& s) { colourBench(s, 1, true); }
BENCHMARK(BM_Colour)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourStudio)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColourStudioPlain)->Unit(benchmark::kMicrosecond);

// The VOBU pointer pass over a title of 10,000 VOBUs (NAV packs only, one
// cell per 20 VOBUs) in files on disk.
void BM_PointerPass10000(benchmark::State& state) {
  test::TempDir dir;
  TitleLayout layout;
  const int n = 10000;
  PackBuffer one;
  std::FILE* f = std::fopen(vobFilePath(dir.path(), 0, 1).c_str(), "wb");
  for (int v = 0; v < n; ++v) {
    layout.vobuStart[v] = v;
    layout.vobuFile[v] = 1;
    layout.vobuCell[v] = 1 + v / 20;
    std::memset(one.bytes.get(), 0, 2048);
    one.bytes[2] = 1;
    one.bytes[3] = 0xBA;
    stampScr(one, 0, 1, v, kNtscSystem);
    std::fwrite(one.bytes.get(), 1, 2048, f);
  }
  std::fclose(f);
  layout.vobuCount = n;
  NavRing ring;
  NullProgressSink sink;
  for (auto _ : state) {
    if (updateVobuPointers(0, dir.path(), layout, ring, sink) != 0) state.SkipWithError("pass failed");
  }
}
BENCHMARK(BM_PointerPass10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace smx

BENCHMARK_MAIN();
