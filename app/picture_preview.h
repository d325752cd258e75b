// The picture as the disc shows it: the run's own still preparation (fit
// into the TV frame with the aspect and the overscan margin, the caption,
// the colour corrections), taken just before the frame is coded, and drawn
// at the TV's display aspect with the overscan area marked.
#pragma once

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"
#include "job/job_settings.h"

namespace smx::app {

struct PreviewFrame {
  int32_t loadResult = kLoadMissing;  // kLoadOk when the picture was read
  int32_t width = 0, height = 0;      // the coded frame: 720 x 480 or 576
  std::vector<uint8_t> luma;          // its Y samples, as the encoder takes them
  QImage frame;                       // the same frame in RGB, one pixel a sample
  // The free lines at the top and bottom and the free pixels at the sides
  // that the fit left (the overscan margin).
  int32_t marginLines = 0, marginPixels = 0;
  bool wide = false;  // 16:9
};

// Prepares picture `path` with `caption` (may be "") as the run does.
// tempBmpPath: the converter's temporary BMP when it cannot decode into
// memory.
PreviewFrame previewFrame(const std::string& path, const std::string& caption, const JobSettings& settings,
                          const JpegConverter& converter, const std::string& tempBmpPath);

// The frame at the TV's display aspect, `height` rows high, with the part a
// TV may cut off (outside the margin) shaded and its edge drawn.
QImage previewPicture(const PreviewFrame& frame, int height);

}  // namespace smx::app
