// Background music: audio files decoded with FFmpeg's libraries (any format
// libavformat reads: MP3, AAC/M4A, FLAC, Ogg Vorbis, Opus, WAV, ...) and
// resampled with libswresample to the 48 kHz stereo of a title's audio track.
//
// A title plays its music files in order, one after another, from its first
// picture. When the title's length is known, music still playing at the end
// of the title fades out over the title's last 3 s; music that ends before
// the title is followed by silence, or starts again when it loops.
//
// Every file is checked before a run changes anything (checkMusicFiles):
// it must open, hold an audio stream and decode to at least one sample
// without a decoder error. The check decodes each file completely, so the
// length it reports is the exact number of 48 kHz sample frames the run
// will play.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/pcm_source.h"

namespace smx {

// Results of the music functions; the source's read returns them negated.
enum MusicResult : int32_t {
  kMusicOk = 0,
  kMusicNotFound = 1,      // a music path is neither a file nor a folder
  kMusicFolderEmpty = 2,   // a music folder holds no audio file
  kMusicCannotOpen = 3,    // the file cannot be opened or its format is unknown
  kMusicNoAudio = 4,       // the file holds no audio stream
  kMusicCannotDecode = 5,  // no decoder for it, or its audio data is damaged
  kMusicNoSound = 6,       // it decodes to no sample at all
  kMusicNotRegular = 7,    // the path is there but is no regular file or folder (a FIFO, a device)
  kMusicFolderUnreadable = 8,  // a music folder that cannot be read
};

// The fade at the end of a title whose music is cut: 3 s.
constexpr int64_t kMusicFadeFrames = 3 * static_cast<int64_t>(kAudioSampleRate);

// FFmpeg's own diagnostics (a damaged frame, a guessed format) go to
// standard error unless a front end turns them off; the run's messages say
// what matters. This is FFmpeg's process-wide log level.
void quietDecoderDiagnostics();

// True for the names of audio files (by extension, any letter case): such
// files are music, never pictures.
bool isAudioFileName(const char* name);

// The audio files of one folder (folder ends with '/' or not), as full
// paths, sorted by name in the order of the picture lists. Names a list line
// cannot carry (control characters) are left out. False when the folder
// cannot be read.
bool listFolderMusic(const std::string& folder, std::vector<std::string>& files);

// The music files of a list of paths, in order: a file stands for itself, a
// folder for its audio files (listFolderMusic). A path that is neither
// (kMusicNotFound) or a folder without audio files (kMusicFolderEmpty) stops
// the collection; failedPath names it.
int32_t collectMusicFiles(const std::vector<std::string>& paths, std::vector<std::string>& files,
                          std::string& failedPath);

// Decodes one file completely; frames receives its length in 48 kHz sample
// frames. Returns a MusicResult.
int32_t probeMusicFile(const std::string& path, int64_t& frames);

// probeMusicFile for every file: totalFrames receives the sum. The first
// file that fails stops the check, and failedPath names it.
int32_t checkMusicFiles(const std::vector<std::string>& files, int64_t& totalFrames, std::string& failedPath);

// 48 kHz sample frames of a duration in 90 kHz ticks (rounded down).
constexpr int64_t audioFramesOfTicks(int64_t ticks) { return ticks * kAudioSampleRate / 90000; }

// Where a source reports the file that failed while it played, for the
// message of a run that had to stop.
struct MusicFailure {
  int32_t result = kMusicOk;
  std::string path;
};

// What one title plays.
struct MusicPlay {
  std::vector<std::string> files;  // in order
  int64_t musicFrames = -1;        // the files' total length (checkMusicFiles); -1 unknown
  int64_t titleFrames = -1;        // the title's length; -1 unknown (no fade, no end)
  bool loop = false;               // start again after the last file
  MusicFailure* failure = nullptr; // not owned; set on failure when given
};

// One file being decoded (FFmpeg's contexts), owned by the source.
struct MusicDecoder;

// The sound of one title: its music, then silence without end. Past the
// title's length (when known) it gives silence.
class MusicPcmSource final : public PcmSource {
 public:
  explicit MusicPcmSource(MusicPlay play);
  ~MusicPcmSource() override;
  MusicPcmSource(const MusicPcmSource&) = delete;
  MusicPcmSource& operator=(const MusicPcmSource&) = delete;

  // Always gives every frame asked for; a negative value is -MusicResult of
  // a file that failed (error() and errorPath() say which). Once failed it
  // keeps failing.
  int32_t read(int16_t* interleaved, int32_t frames) override;

  int32_t error() const { return error_; }
  const std::string& errorPath() const { return errorPath_; }
  // Whether the title's last kMusicFadeFrames fade (the music is cut).
  bool fades() const { return fadeFrames_ > 0; }

 private:
  int32_t readMusic(int16_t* out, int32_t frames);
  int32_t fail(int32_t result);
  void applyFade(int16_t* out, int32_t frames) const;

  MusicPlay play_;
  std::unique_ptr<MusicDecoder> decoder_;
  std::size_t fileIndex_ = 0;
  bool fileOpen_ = false;
  bool musicOver_ = false;
  int64_t cycleFrames_ = 0;  // frames given since the first file (re)started
  int64_t position_ = 0;     // frames given so far
  int64_t fadeFrames_ = 0;   // 0: no fade
  int32_t error_ = kMusicOk;
  std::string errorPath_;
};

}  // namespace smx
