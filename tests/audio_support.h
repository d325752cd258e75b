// Test signals made with the ffmpeg program, and the measures the tests
// judge sound by: RMS, and the strongest frequency by a short FFT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audio/pcm_source.h"
#include "tests/test_support.h"

namespace smx::test {

// True when the ffmpeg program can be run.
bool haveFfmpeg();

// Writes path with ffmpeg from the lavfi expression expr (a function of t in
// seconds, see aevalsrc), seconds long, at rate Hz with channels channels,
// encoded as codecArgs says (e.g. "-c:a libmp3lame -b:a 128k"; empty: what
// the file name's extension implies). False when ffmpeg failed.
bool makeSignal(const std::string& path, const std::string& expr, double seconds, int rate, int channels,
                const std::string& codecArgs = "");

// A tone in sequence: frequencies[i] sounds from i * stepSeconds to
// (i + 1) * stepSeconds, at amplitude 0.5. The aevalsrc expression.
std::string toneSequence(const std::vector<int>& frequencies, double stepSeconds);

// frames sample frames from a source.
std::vector<int16_t> readFrames(PcmSource& source, int64_t frames, int32_t chunk = 4096);

// RMS of one channel (0 left, 1 right) of interleaved stereo, over frames
// [from, from + count), as a fraction of full scale.
double rms(const std::vector<int16_t>& stereo, int64_t from, int64_t count, int channel = 0);

// The strongest frequency in Hz of one channel over [from, from + count)
// frames at rate Hz: a Hann-windowed FFT of the next power of two at least
// count samples long (zero-padded), peak refined by parabolic interpolation.
double strongestFrequency(const std::vector<int16_t>& stereo, int64_t from, int64_t count, int rate,
                          int channel = 0);

// The streams of a VOB file as libavformat's MPEG-PS demuxer sees them, and
// its audio decoded with libavcodec into 48 kHz stereo int16.
struct VobAudio {
  bool opened = false;
  int audioStreams = 0;
  std::string codec;          // of the first audio stream ("ac3")
  int sampleRate = 0, channels = 0;
  int64_t audioFirstPts = -1;  // 90 kHz
  int64_t videoFirstPts = -1;
  int errors = 0;             // demuxer and decoder errors
  std::vector<int16_t> pcm;   // interleaved stereo, the first audio stream
};
VobAudio readVobAudio(const std::string& vobPath);

}  // namespace smx::test
