// Captions as a subpicture stream: each picture's caption with the time it
// is shown, and the SPU that shows it, drawn as the burnt caption is (the
// menus' font, bottom centre inside the overscan margin) in four values:
// clear, white text, its dark outline and shadow, and their soft edge.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "image/text_render.h"
#include "job/disc_profile.h"
#include "job/job_settings.h"

namespace smx {

struct ConversionJob;

// A picture's caption and when it is shown, in 90 kHz ticks: from the start
// of its title (the title's first picture shown) and from the start of the
// whole show (its titles one after another).
struct CaptionSpan {
  int32_t title = 0;    // from 0
  int32_t picture = 0;  // in list order, from 0
  std::string text;     // "": the picture has none
  int64_t titleStart = 0, titleEnd = 0;
  int64_t showStart = 0, showEnd = 0;
};

// Every picture of the plan with its caption (job.pictureCaptions) and its
// display time (each picture's own, transitions included).
std::vector<CaptionSpan> captionSpans(const ConversionJob& job);

// Whether title t (from 0) has a picture with a caption.
bool titleHasCaptions(const std::vector<CaptionSpan>& spans, int32_t title);

// The font and the frame a caption is drawn into, made once a run.
struct CaptionPainter {
  TextRenderer text;
  bool noFont = false;  // the font could not be opened: captions are left out
  SourceImage canvas;
  std::vector<uint8_t> onBlack;  // the caption drawn over black, 24-bit rows
  ~CaptionPainter();
};

// The SPU of a caption shown for durationTicks (90 kHz) from its PTS, in a
// frame of the disc's TV system; false (spu empty) when there is nothing to
// show: no caption, no font, or an SPU no player takes.
bool captionSubpicture(CaptionPainter& painter, const std::string& caption, const JobSettings& settings,
                       const DiscProfile& disc, int64_t durationTicks, std::vector<uint8_t>& spu);

}  // namespace smx
