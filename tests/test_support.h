// Shared fixtures of the tests: temporary folders, small picture files made
// by the tests themselves, and FFmpeg's decoder as the judge of our video.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/image.h"
#include "job/job_settings.h"

typedef struct dvdnav_s dvdnav_t;

namespace smx::test {

// A fresh folder under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The folder with a trailing '/'.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// The index of the first byte where a and b differ; n when none does.
inline std::size_t firstDifferingByte(const uint8_t* a, const uint8_t* b, std::size_t n) {
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::string& path, const std::string& text);
std::vector<uint8_t> readFile(const std::string& path);
std::string readText(const std::string& path);
void makeFolders(const std::string& path);

// A picture in memory: top-down rows of B, G, R.
struct Rgb24 {
  int width = 0, height = 0;
  std::vector<uint8_t> bgr;
  uint8_t* at(int x, int y) { return &bgr[(static_cast<std::size_t>(y) * width + x) * 3]; }
  const uint8_t* at(int x, int y) const { return &bgr[(static_cast<std::size_t>(y) * width + x) * 3]; }
};
Rgb24 makeRgb(int width, int height, uint8_t b, uint8_t g, uint8_t r);
// Smooth gradients with edges and some texture: a stand-in for a photo.
Rgb24 makeNaturalPicture(int width, int height, unsigned seed = 1);
// Uniform random noise: the hardest picture for the encoder.
Rgb24 makeNoisePicture(int width, int height, unsigned seed = 7);

// The frame of a 720 x 480 picture, converted with neutral corrections.
FrameStore frameOf(const Rgb24& picture);

// An uncompressed 24-bit BMP, bottom-up (or top-down with topDown).
std::vector<uint8_t> bmp24(const Rgb24& picture, bool topDown = false);
// A JPEG file through libjpeg-turbo, optionally with an EXIF Orientation tag.
void writeJpeg(const std::string& path, const Rgb24& picture, int quality = 92, int orientation = 0,
               bool progressive = false, bool greyscale = false);

// Decodes an MPEG-2 program stream or elementary stream with libavcodec.
struct DecodedVideo {
  int frames = 0;
  int errors = 0;  // decoder errors reported
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> luma;  // each frame's Y plane, width x height
};
DecodedVideo decodeMpeg2(const std::vector<uint8_t>& stream, bool programStream);

// Decodes the AC-3 audio of a raw AC-3 stream or of an MPEG-2 program stream
// (private stream 1) with libavcodec.
struct DecodedAudio {
  int frames = 0;                 // AC-3 frames decoded
  int errors = 0;                 // decoder or demuxer errors reported
  int sampleRate = 0, channels = 0;
  int64_t firstPts = -1;          // program stream: PTS of the first packet, 90 kHz
  std::vector<std::vector<float>> samples;  // per channel
};
DecodedAudio decodeAc3(const std::vector<uint8_t>& stream, bool programStream);

double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The folder of the built programs and the converter library.
std::string binDir();

// Picture k (0 to 127) of 720 x 480 as 7 vertical bars, most significant
// bit on the left, white for 1 and black for 0: no neighbour looks like
// another.
Rgb24 barsPicture(int k);
// The number of a bars picture read back from a decoded 720 x 480 Y plane
// (made without overscan margin).
int barsNumber(const uint8_t* luma);
// Plays the disc in folder with libdvdnav from its start, still frames and
// waits skipped, handing every event to seen (nav, event, the block read and
// its length) until the disc stops, seen returns false or steps blocks have
// been read. Returns kDiscNotOpened, kDiscStopped (the player's stop) or
// kDiscLeft (seen ended it, an error, or the steps ran out).
enum PlayedDisc { kDiscNotOpened = -1, kDiscLeft = 0, kDiscStopped = 1 };
PlayedDisc playDisc(const std::string& folder, int steps,
                    const std::function<bool(dvdnav_t* nav, int event, const uint8_t* block, int len)>& seen);

// Plays the disc in folder with libdvdnav: each cell of a title as
// (title, the number of the bars picture FFmpeg decodes from the cell's
// blocks; -1 when none), in playing order.
std::vector<std::pair<int, int>> playCellPictures(const std::string& folder);

// Plays the disc in folder with libdvdnav and lists the titles in the order
// it plays them, at most maxTitles.
std::vector<int> playTitles(const std::string& folder, int maxTitles);

// Runs a shell command as given (its own redirections apply); *out, when
// given, receives its standard output. Returns the exit status, or -1 when it
// could not start or did not exit normally.
int runShell(const std::string& command, std::string* out = nullptr);

// Single-quotes a text for the shell.
std::string shellQuote(const std::string& text);

// The standard output of a shell command (empty when it could not start).
std::string shellOutput(const std::string& command);

// Whether a program of that name is on PATH.
bool haveTool(const std::string& name);

// Runs a shell command; its standard output and error go to output when
// given. Returns the exit status, or -1 when it did not exit normally.
int runCommand(const std::string& command, std::string* output = nullptr);

// Runs stillmux-cli with the arguments (stdin from /dev/null, stderr into the
// output); returns its exit status, or -1 when it did not exit.
// With LANG=lang and no LC_ALL or LC_MESSAGES: "C" gives the Japanese
// source texts whatever the caller's locale.
int runCli(const std::string& args, std::string* out = nullptr, const std::string& lang = "C");

}  // namespace smx::test
