/*
 * Captures a still at the moment it is ready for coding, then draws it for the screen.
 * previewFrame copies the samples inside a callback given to prepareStill, keeping the luma as it
 * is and converting the rest to RGB. previewPicture needs only the resulting PreviewFrame, so one
 * preparation can be drawn at several heights.
 */
#include "app/picture_preview.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <atomic>

#include "job/disc_profile.h"
#include "job/stage_params.h"
#include "job/still_pipeline.h"

namespace smx::app {

namespace {
uint8_t clamp8(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
}  // namespace

// If no frame arrives, the image stays null and luma empty, but the margins and aspect are still
// filled in. Calls that share tempBmpPath must not overlap.
PreviewFrame previewFrame(const std::string& path, const std::string& caption, const JobSettings& settings,
                          const JpegConverter& converter, const std::string& tempBmpPath) {
  PreviewFrame out;
  const DiscProfile disc = discProfileFor(settings);
  auto buffers = std::make_unique<WorkerBuffers>();
  buffers->caption = caption;
  PreparedStill still;
  std::atomic<bool> stop{false};
  const bool studio = colourParams(settings, disc).studioRange != 0;
  // The frame as the encoder would take it; the coding itself is skipped.
  prepareStill(path, settings, disc, converter, tempBmpPath, false, *buffers, still, nullptr, &stop,
               [&](const FrameStore& f) {
                 // prepareStill holds this same flag, so raising it here ends the work once the
                 // frame is copied.
                 stop = true;
                 out.width = kFrameWidth;
                 out.height = f.height;
                 out.luma.resize(static_cast<std::size_t>(out.width) * out.height);
                 out.frame = QImage(out.width, out.height, QImage::Format_RGB888);
                 for (int y = 0; y < out.height; ++y) {
                   const int16_t* row = f.row(y);
                   uint8_t* rgb = out.frame.scanLine(y);
                   for (int x = 0; x < out.width; ++x) {
                     // Samples lie interleaved as Y, Cb, Cr; chroma is centred on 128.
                     const int32_t ys = row[3 * x], cb = row[3 * x + 1] - 128, cr = row[3 * x + 2] - 128;
                     out.luma[static_cast<std::size_t>(y) * out.width + x] = clamp8(ys);
                     // The BT.601 matrix of the conversion, undone for the screen.
                     const double l = studio ? (ys - 16) * 255.0 / 219.0 : ys;
                     const double u = studio ? cb * 255.0 / 224.0 : cb, v = studio ? cr * 255.0 / 224.0 : cr;
                     // In studio range, Y 235 with neutral chroma gives 219 * 255 / 219 = 255, and
                     // Y 16 gives 0. Values beyond either end are clamped.
                     rgb[3 * x] = clamp8(static_cast<int32_t>(l + 1.402 * v + 0.5));
                     rgb[3 * x + 1] = clamp8(static_cast<int32_t>(l - 0.344136 * u - 0.714136 * v + 0.5));
                     rgb[3 * x + 2] = clamp8(static_cast<int32_t>(l + 1.772 * u + 0.5));
                   }
                 }
               });
  out.loadResult = still.loadResult;
  // Keeps kLoadOk from being reported without a frame.
  if (out.luma.empty() && out.loadResult == kLoadOk) out.loadResult = kLoadMissing;
  const FitParams fit = fitParams(settings, disc);
  out.marginLines = overscanMarginLines(fit, kFrameWidth, out.height > 0 ? out.height : disc.tv.frameHeight);
  out.marginPixels = settings.overscanPixels;
  out.wide = settings.aspect == Aspect::Wide;
  return out;
}

QImage previewPicture(const PreviewFrame& frame, int height) {
  // An unfilled frame has zero width and height, which the scale factors divide by.
  if (frame.frame.isNull() || height <= 0) return QImage();
  // The frame's 720 samples fill the TV's width: 4:3 or 16:9 of its height.
  const int width = frame.wide ? height * 16 / 9 : height * 4 / 3;
  // Samples are not square: 720 x 480 at height 480 becomes 640 x 480 for 4:3.
  QImage shown = frame.frame.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_RGB32);
  const double sx = static_cast<double>(width) / frame.width, sy = static_cast<double>(height) / frame.height;
  const QRectF safe(frame.marginPixels * sx, frame.marginLines * sy, width - 2 * frame.marginPixels * sx,
                    height - 2 * frame.marginLines * sy);
  QPainter p(&shown);
  QPainterPath outside;
  outside.addRect(QRectF(0, 0, width, height));
  QPainterPath inside;
  inside.addRect(safe);
  p.fillPath(outside.subtracted(inside), QColor(255, 0, 0, 48));
  p.setPen(QPen(QColor(255, 64, 64), 1, Qt::DashLine));
  // The one-pixel pen draws past the right and bottom edges, so with no margin the line would
  // otherwise leave the image.
  p.drawRect(safe.adjusted(0, 0, -1, -1));
  return shown;
}

}  // namespace smx::app
