// A show of still pictures as an MP4 file: H.264 High through libavcodec's
// libx264 encoder, AAC 48 kHz stereo through its own aac encoder, and
// libavformat's MP4 muxer with the index in front ("+faststart", so a file
// plays while it is still being copied) and a chapter per picture.
//
// A picture is handed over once with the number of frames it lasts: its
// first frame is coded as a keyframe (IDR, so that a chapter's start is an
// exact seek point) and the frames after it repeat it, which the encoder
// codes as skipped blocks; groups are long, so a still stretch costs almost
// nothing after its first frame. The sound is read from a PcmSource as the
// pictures go, interleaved with them.
//
// The file is written under a temporary name beside the path and renamed
// only once it is whole and its maker commits it; a failure or a stop
// removes it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/pcm_source.h"

namespace smx {

struct VideoFormat {
  int32_t width = 1920;
  int32_t height = 1080;
  int32_t rateNumerator = 30000;  // frames per second: numerator / denominator
  int32_t rateDenominator = 1001;
};

struct VideoChapter {
  int64_t startFrame = 0;
  std::string title;
  std::string subtitle;  // the text shown for the chapter's length on the subtitle track ("" : none)
};

enum class VideoResult {
  Ok,
  NoLibrary,      // FFmpeg's libraries or one of their functions cannot be loaded
  NoH264Encoder,  // libavcodec has no libx264 encoder
  NoAacEncoder,   // libavcodec has no aac encoder
  CannotCreate,   // the file cannot be created
  WriteFailed,    // writing failed (the disk is full, the medium went away)
  EncoderFailed,  // an encoder refused its settings or a picture
  SoundFailed,    // the sound source failed
  NoMemory,
};

// The writer's FFmpeg state; one file at a time.
class Mp4Writer {
 public:
  Mp4Writer();
  ~Mp4Writer();  // an unfinished file is removed
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Opens path (under its temporary name) with the chapters given (in
  // order of their start frames; the last lasts to the end). sound: the
  // show's sound, read as the pictures go, or null for a file without audio.
  // subtitles: a timed-text (mov_text) track of the chapters' subtitles,
  // shown from the start (the default track, enabled) when subtitlesShown,
  // else there for a player to switch on.
  VideoResult open(const std::string& path, const VideoFormat& format, const std::vector<VideoChapter>& chapters,
                   int64_t totalFrames, PcmSource* sound, bool subtitles = false, bool subtitlesShown = false);
  // The picture to fill before the next writePicture: 8-bit Y, Cb and Cr
  // planes, 4:2:0, studio range, BT.709.
  uint8_t* plane(int index, int32_t& stride);
  // Codes the picture in the planes for frames frames: a still, its first
  // frame a keyframe.
  VideoResult writePicture(int64_t frames);
  // Codes the picture in the planes as one frame of a moving stretch (a
  // transition, pan and zoom), predicted from the frame before; the first
  // frame after a still is a keyframe, and so is one asked for as one (a
  // chapter's first frame).
  VideoResult writeMovingFrame(bool keyframe = false);
  // Flushes the encoders and writes the index. The file's frames must add
  // up to totalFrames.
  VideoResult finish();
  // Renames the finished file to its path.
  VideoResult commit();
  // Closes and removes the unfinished file.
  void abandon();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The H.264 encoder's settings: a constant rate factor with a cap on the
// rate for the rare busy picture, and keyframes no further apart than this
// many seconds within one still stretch.
constexpr int32_t kVideoRateFactor = 20;
constexpr int32_t kVideoMaxKilobits = 12000;
constexpr int32_t kVideoKeyframeSeconds = 10;
constexpr int32_t kVideoAudioKilobits = 192;

// Clears the enabled flag in the header of track trackId (from 1) of a
// whole MP4 file; false when the file cannot be changed or has no such
// track.
bool disableMp4Track(const std::string& path, uint32_t trackId);

}  // namespace smx
