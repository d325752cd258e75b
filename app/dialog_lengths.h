// The music row's length line: how long the music given plays against how
// long the show runs with the settings as they stand. Measured off the GUI
// thread: the music is decoded whole, as the run's check decodes it.
#pragma once

#include <cstdint>
#include <string>

#include "job/job_settings.h"

namespace smx::app {

struct ShowLengths {
  bool hasMusic = false;
  int32_t musicResult = 0;   // the music check's MusicResult
  int64_t musicFrames = 0;   // the music given, in 48 kHz sample frames
  int64_t showUnits = -1;    // the show's length in half seconds; -1: no picture found
};

// Measures the music (collectMusicFiles, checkMusicFiles) and the show: the
// pictures the run would take (the run's input scan, its lists written in
// workFolder, ending with '/'), each for the display time, or for the time
// fitted to the music when the pictures follow the music.
ShowLengths measureShow(const JobSettings& settings, const std::string& workFolder, bool japanese);

// "3:12", "1:02:05": whole seconds, rounded up.
std::string lengthText(int64_t milliseconds);

}  // namespace smx::app
