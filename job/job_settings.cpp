#include "job/job_settings.h"

#include <cstdio>

namespace smx {

void setStartupDefaults(JobSettings& s, const std::string& programFolder) {
  s = JobSettings{};
  s.inputFolderText = programFolder + "INPUT/";
  s.outputFolderText = programFolder + "VIDEO_TS/";
}

void setDialogDefaults(JobSettings& s) {
  s.subFolders = 0;
  s.titlePerSubFolder = 0;
  s.quality = 2;
  s.tendency = 2;
  s.aspectCode = 2;
  s.displayUnits = 4;
  s.overscanLines = 20;
  s.strictMacroblockLimit = 0;
  s.endless = 0;
  s.brightness = 0;
  s.contrast = 0;
  s.saturation = 0;
  // The settings of stillmux.ini go back to off too; the music paths are a
  // folder field and stay.
  s.playerSafe = 0;
  s.tvSystem = kTvNtsc;
  s.musicLoop = 0;
  s.fitToMusic = 0;
  s.makeIso = 0;
  s.isoOnly = 0;
  s.allFormats = 0;
  s.skipBad = 0;
  s.menu = 0;
  s.transition = 0;
  s.transitionUnits = 2;
  s.motion = 0;
}

const char* const kTransitionNames[4] = {"none", "crossfade", "black", "wipe"};

int32_t transitionKindByName(const std::string& name) {
  for (int32_t k = 0; k < 4; ++k) {
    if (name == kTransitionNames[k]) return k;
  }
  return -1;
}

bool parseTransitionSeconds(const std::string& text, int32_t& units) {
  for (int32_t u = kMinTransitionUnits; u <= kMaxTransitionUnits; ++u) {
    if (text == transitionSecondsText(u)) {
      units = u;
      return true;
    }
  }
  return false;
}

std::string transitionTooLongText(int32_t displayUnits, int32_t transitionUnits) {
  return "display time " + transitionSecondsText(displayUnits) + " s is shorter than the transition's " +
         transitionSecondsText(transitionUnits) + " s + 0.5 s";
}

std::string transitionSecondsText(int32_t units) {
  return std::to_string(units / 2) + (units % 2 != 0 ? ".5" : "");
}

namespace {
void repair(int32_t& v, int32_t lo, int32_t hi, int32_t fallback) {
  if (v < lo || v > hi) v = fallback;
}
}  // namespace

void repairForDisplay(JobSettings& s) {
  repair(s.subFolders, 0, 1, 0);
  repair(s.titlePerSubFolder, 0, 1, 0);
  repair(s.quality, 0, 2, 2);
  repair(s.tendency, 0, 2, 2);
  repair(s.aspectCode, 2, 3, 2);
  repair(s.displayUnits, 1, 120, 4);
  repair(s.overscanLines, 0, 50, 20);
  repair(s.strictMacroblockLimit, 0, 1, 0);
  repair(s.endless, 0, 1, 0);
  repair(s.brightness, -32, 32, 0);
  repair(s.contrast, -32, 32, 0);
  repair(s.saturation, -32, 32, 0);
  repair(s.playerSafe, 0, 1, 0);
  repair(s.transition, 0, 3, 0);
  repair(s.transitionUnits, kMinTransitionUnits, kMaxTransitionUnits, 2);
  repair(s.motion, 0, 1, 0);
}

void setOverscan(JobSettings& s, int32_t lines) {
  s.overscanLines = lines;
  s.overscanPixels = (3 * lines) / 2;
}

std::string normalizeFolderPath(const std::string& text, TextRule rule) {
  if (text.empty()) return std::string(1, rule.separator);
  if (endsWithSeparator(text, rule)) return text;
  return text + rule.separator;
}

}  // namespace smx
