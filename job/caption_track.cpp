#include "job/caption_track.h"

#include <algorithm>
#include <cstring>

#include "dvd/ifo.h"
#include "dvd/spu.h"
#include "job/production.h"
#include "job/stage_params.h"

namespace smx {

namespace {

// The four values of the caption's subpicture.
constexpr uint8_t kClear = 0, kText = 1, kOutline = 2, kEdge = 3;
// Coverage (0..255) below which a pixel of the drawn caption stays clear, and
// from which a dark one is the opaque outline rather than its soft edge.
constexpr int32_t kLeastCoverage = 80;
constexpr int32_t kOpaqueCoverage = 200;
// The soft edge's contrast (0 clear .. 15 opaque).
constexpr uint8_t kEdgeContrast = 8;

void fillCanvas(SourceImage& img, uint8_t value) {
  std::memset(img.picture.get(), value, static_cast<std::size_t>(img.stride) * static_cast<std::size_t>(img.height));
}

}  // namespace

CaptionPainter::~CaptionPainter() { closeTextRenderer(text); }

std::vector<CaptionSpan> captionSpans(const ConversionJob& job) {
  std::vector<CaptionSpan> spans;
  const TvSystem& tv = job.disc.tv;
  int32_t k = 0;
  int64_t showBefore = 0;  // ticks of the titles before
  for (int32_t t = 0; t < job.plan.titleCount && t < kMaxTitles; ++t) {
    int64_t vobu = 0;
    for (int32_t c = 0; c < job.plan.titleSizes[t]; ++c, ++k) {
      const int64_t n = pictureUnitsOf(job, k);
      CaptionSpan s;
      s.title = t;
      s.picture = k;
      const std::size_t i = static_cast<std::size_t>(k);
      s.text = i < job.pictureCaptions.size() ? job.pictureCaptions[i] : std::string();
      s.titleStart = vobuStartTicks(tv, vobu);
      s.titleEnd = vobuStartTicks(tv, vobu + n);
      s.showStart = showBefore + s.titleStart;
      s.showEnd = showBefore + s.titleEnd;
      spans.push_back(std::move(s));
      vobu += n;
    }
    showBefore += vobuStartTicks(tv, vobu);
  }
  return spans;
}

bool titleHasCaptions(const std::vector<CaptionSpan>& spans, int32_t title) {
  return std::any_of(spans.begin(), spans.end(),
                     [title](const CaptionSpan& s) { return s.title == title && !s.text.empty(); });
}

bool captionSubpicture(CaptionPainter& painter, const std::string& caption, const JobSettings& settings,
                       const DiscProfile& disc, int64_t durationTicks, std::vector<uint8_t>& spu) {
  spu.clear();
  if (caption.empty() || painter.noFont) return false;
  if (!painter.text.face && openTextRenderer(painter.text) != 0) {
    painter.noFont = true;
    return false;
  }
  painter.text.widthPercent = settings.aspect == Aspect::Wide ? 75 : 100;
  SourceImage& img = painter.canvas;
  img.width = kFrameWidth;
  img.height = disc.tv.frameHeight;
  img.stride = stride24(img.width);
  img.shrunk = PreShrunk{};
  const FitParams fit = fitParams(settings, disc);
  const int32_t marginLines = overscanMarginLines(fit, img.width, img.height);
  // Drawn over black and over white: where the two agree the caption covers
  // the pixel, and the difference gives how far it does.
  const std::size_t bytes = static_cast<std::size_t>(img.stride) * static_cast<std::size_t>(img.height);
  fillCanvas(img, 0);
  drawCaption(painter.text, img, caption, marginLines, settings.overscanPixels);
  painter.onBlack.assign(img.picture.get(), img.picture.get() + bytes);
  fillCanvas(img, 255);
  drawCaption(painter.text, img, caption, marginLines, settings.overscanPixels);

  SpuBitmap frame = makeSpuBitmap(img.width, img.height);
  int32_t top = img.height, bottom = -1;
  for (int32_t y = 0; y < img.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(img.height - 1 - y) * static_cast<std::size_t>(img.stride);
    for (int32_t x = 0; x < img.width; ++x) {
      const std::size_t at = row + 3 * static_cast<std::size_t>(x) + 1;  // green
      const int32_t dark = painter.onBlack[at], light = img.picture[at];
      const int32_t coverage = 255 - std::max(0, light - dark);
      if (coverage < kLeastCoverage) continue;
      const int32_t colour = dark * 255 / coverage;  // the caption's own brightness there
      const uint8_t v = colour >= 128 ? kText : (coverage >= kOpaqueCoverage ? kOutline : kEdge);
      frame.set(x, y, v);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (bottom < 0) return false;
  // The caption's rows, from an even line so each field keeps its lines.
  top -= top % 2;
  const int32_t height = std::min(img.height - top, (bottom - top + 2) / 2 * 2);
  SpuBitmap bitmap = makeSpuBitmap(img.width, height);
  std::copy_n(frame.pixels.begin() + static_cast<std::ptrdiff_t>(top) * img.width, bitmap.pixels.size(),
              bitmap.pixels.begin());
  SpuDisplay display;
  display.x = 0;
  display.y = top;
  display.colour[kClear] = 0;
  display.colour[kText] = kCaptionTextColour;
  display.colour[kOutline] = kCaptionOutlineColour;
  display.colour[kEdge] = kCaptionOutlineColour;
  display.alpha[kClear] = 0;
  display.alpha[kText] = 15;
  display.alpha[kOutline] = 15;
  display.alpha[kEdge] = kEdgeContrast;
  display.forced = false;  // shown only while the viewer has the stream on
  display.stopDelay = spuDelayOfTicks(durationTicks);
  return encodeSpu(bitmap, display, spu) == kSpuDone;
}

}  // namespace smx
