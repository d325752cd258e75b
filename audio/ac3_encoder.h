// The AC-3 encoder of a title's audio track: libavcodec's "ac3" encoder at
// 48 kHz, 2 channels, 192 kbit/s, fed from a PcmSource.
//
// Every frame holds 1536 sample frames, 32 ms or 2880 ticks of the 90 kHz
// clock, and is exactly 768 bytes at this bit rate (192000 / 8 * 0.032). The
// encoder owns its libavcodec contexts and one PCM buffer, all allocated by
// openAc3Encoder and freed by closeAc3Encoder (or the destructor) on every
// path, whatever the result.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/pcm_source.h"
#include "platform/content_digest.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace smx {

class Ac3FrameCache;

constexpr int32_t kAc3FrameSamples = 1536;  // sample frames per AC-3 frame
constexpr int32_t kAc3FrameTicks = 2880;    // 1536 / 48000 s in 90 kHz ticks
constexpr int32_t kAc3BitRate = 192000;
constexpr int32_t kAc3FrameBytes = 768;     // kAc3BitRate / 8 * 1536 / 48000

enum Ac3Result : int32_t {
  kAc3Ok = 0,
  kAc3End = 1,            // the source has ended and every frame has been given
  kAc3NoEncoder = 2,      // this libavcodec has no "ac3" encoder
  kAc3OpenFailed = 3,     // the encoder refused the parameters, or no memory
  kAc3SourceFailed = 4,   // the PcmSource reported a failure
  kAc3EncodeFailed = 5,   // libavcodec reported an error while encoding
  kAc3BadFrame = 6,       // a frame of another size than kAc3FrameBytes came out
  kAc3NotOpen = 7,
  kAc3CacheLost = 8,      // after frames taken from the cache, the encoder could not be brought to
                          // the state it would be in: this source must be encoded again without it
};

// Frames of the title's own samples kept for bringing the encoder up to
// date after frames taken from a cache.
constexpr int32_t kAc3WarmFrames = 8;

struct Ac3Encoder {
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  std::unique_ptr<int16_t[]> pcm;  // one frame of interleaved samples
  PcmSource* source = nullptr;     // not owned
  bool sourceEnded = false;        // the source gave fewer samples than asked
  bool flushing = false;           // the end of input has been sent to the encoder
  int64_t samplesIn = 0;           // sample frames read from the source
  int64_t framesOut = 0;           // AC-3 frames given
  // The encoder's priming: its decoded output begins this many sample
  // frames before the first input sample (libavcodec's initial_padding).
  int32_t delaySamples = 0;

  // Digital silence after digital silence always encodes to the same frame
  // (a frame depends on its own samples and the overlap with the last
  // frame's): once one such frame has come out of the encoder, later ones
  // are copies of it. The bytes are the same as without it.
  bool reuseSilence = true;
  bool lastInputSilent = false;    // the last frame's samples were all zero
  int32_t silentFrameState = 0;    // 0 none, 1 the next packet is one, 2 held
  int64_t framesReused = 0;
  uint8_t silentFrame[kAc3FrameBytes] = {};

  // Frames shared with other encoders (not owned; set before opening; null:
  // every frame is coded here). A frame found there is taken instead of
  // coded; the first frame not found is coded after libavcodec's encoder
  // has been brought to the state it would be in had it coded every frame:
  // a fresh encoder codes the frames before it again, as few as make the
  // last of them come out as it did (kAc3WarmFrames at most). The bytes are
  // those of coding every frame; when no warm-up gives the last frame back
  // the encoder stops with kAc3CacheLost.
  Ac3FrameCache* cache = nullptr;
  int32_t warmFramesMost = kAc3WarmFrames;  // the most frames a warm-up codes again (at most kAc3WarmFrames)
  int64_t framesTaken = 0;         // frames taken from the cache
  int64_t warmUps = 0;             // frames coded again to bring the encoder up to date
  bool contextBehind = false;      // frames were taken since the encoder last coded one
  std::unique_ptr<ContentDigester> digester;
  std::unique_ptr<int16_t[]> history;  // the last kAc3WarmFrames frames' samples, frame i at i % kAc3WarmFrames
  uint8_t lastFrame[kAc3FrameBytes] = {};
  uint8_t lastFrameDigest[32] = {};  // of lastFrame; all zero before the first frame
  ContentDigest lastKey;             // the cache's key of the last frame
  bool hasLastKey = false;           // the last frame was looked up by lastKey
  uint64_t cacheName = 0;            // this encoder's name in the cache

  Ac3Encoder() = default;
  ~Ac3Encoder();
  Ac3Encoder(const Ac3Encoder&) = delete;
  Ac3Encoder& operator=(const Ac3Encoder&) = delete;
};

// Opens the encoder on source (which must outlive it). Returns kAc3Ok,
// kAc3NoEncoder or kAc3OpenFailed; on failure nothing stays allocated.
int32_t openAc3Encoder(Ac3Encoder& enc, PcmSource& source);
// Encodes the next frame into out (kAc3FrameBytes bytes). The last frame of
// a source that ends is completed with silence; after it the encoder is
// flushed and the call returns kAc3End. Any other code than kAc3Ok is final.
int32_t encodeAc3Frame(Ac3Encoder& enc, uint8_t* out);
// Frees every context; safe to call more than once and on a closed encoder.
void closeAc3Encoder(Ac3Encoder& enc);

}  // namespace smx
