// AC-3 packets of private_stream_1 (see audio_pack.h for the layout).
#include "dvd/audio_pack.h"

#include "platform/byte_writer.h"

namespace smx {

namespace {

constexpr std::size_t kPackBytes = 2048;
constexpr std::size_t kPackHeaderBytes = 14;

// PTS: prefix 0010, the 33-bit value in groups of 3, 15 and 15 bits, each
// followed by a marker bit.
void putPts(ByteWriter& w, uint64_t t) {
  w.put8(static_cast<uint32_t>(0x20 | ((t >> 29) & 0x0E) | 1));
  w.putBe16(static_cast<uint32_t>(((t >> 14) & 0xFFFE) | 1));
  w.putBe16(static_cast<uint32_t>(((t << 1) & 0xFFFE) | 1));
}

}  // namespace

int64_t firstAudioFrameOfVobu(int64_t b, int32_t frameTicks, const TvSystem& tv) {
  return (vobuStartTicks(tv, b) + frameTicks - 1) / frameTicks;
}

int32_t audioFramesOfVobu(int64_t b, int32_t frameTicks, const TvSystem& tv) {
  return static_cast<int32_t>(firstAudioFrameOfVobu(b + 1, frameTicks, tv) - firstAudioFrameOfVobu(b, frameTicks, tv));
}

bool writeAudioPacket(uint8_t* pack, const VobuAudio& audio, int32_t j) {
  const int32_t first = j * kAudioFramesPerPack;
  if (j < 0 || first >= audio.count) return false;
  const int32_t n = audio.count - first < kAudioFramesPerPack ? audio.count - first : kAudioFramesPerPack;
  const bool bufferField = j == 0;  // the VOBU's first audio packet: a player may start here
  const uint32_t headerData = bufferField ? 8 : 5;
  const std::size_t payload = 4 + static_cast<std::size_t>(n) * static_cast<std::size_t>(audio.frameBytes);
  const std::size_t pesLength = 3 + headerData + payload;
  // The rest of the pack must be empty or hold a padding packet (6 bytes or more).
  const std::size_t used = kPackHeaderBytes + 6 + pesLength;
  if (used > kPackBytes || (used < kPackBytes && kPackBytes - used < 6)) return false;

  ByteWriter w(pack, kPackBytes);
  w.seek(kPackHeaderBytes);
  w.putBe32(0x000001BD);                              // private_stream_1
  w.putBe16(static_cast<uint32_t>(pesLength));        // PES_packet_length
  w.put8(0x81);                                       // '10', original_or_copy 1
  w.put8(bufferField ? 0x81 : 0x80);                  // PTS_DTS_flags '10', PES_extension_flag
  w.put8(headerData);                                 // PES_header_data_length
  const int64_t pts = audio.startTicks + (audio.firstFrame + first) * audio.frameTicks;
  putPts(w, static_cast<uint64_t>(pts));
  if (bufferField) {
    w.put8(0x1E);    // P-STD_buffer_flag 1, reserved
    w.putBe16(0x603A);  // '01', P-STD_buffer_scale 1, P-STD_buffer_size 58 (59,392 bytes)
  }
  w.put8(0x80);                        // sub-stream: AC-3 stream 0
  w.put8(static_cast<uint32_t>(n));    // number_of_frame_headers
  w.putBe16(1);                        // first_access_unit_pointer: right after this field
  w.putBytes(audio.frames + static_cast<std::size_t>(first) * static_cast<std::size_t>(audio.frameBytes),
             static_cast<std::size_t>(n) * static_cast<std::size_t>(audio.frameBytes));
  if (w.position() < kPackBytes) {
    const std::size_t gap = kPackBytes - w.position();
    w.putBe32(0x000001BE);             // padding_stream
    w.putBe16(static_cast<uint32_t>(gap - 6));
    w.fill(0xFF, gap - 6);
  }
  return !w.overflow() && w.position() == kPackBytes;
}

int32_t audioPackAtTime(const VobuAudio& audio, int64_t vobuStartPtm) {
  if (audio.count <= 0 || audio.frameTicks <= 0) return -1;
  const int64_t firstPts = audio.startTicks + audio.firstFrame * audio.frameTicks;
  if (vobuStartPtm < firstPts) return -1;
  const int64_t frame = (vobuStartPtm - firstPts) / audio.frameTicks;
  if (frame >= audio.count) return -1;
  return static_cast<int32_t>(frame / kAudioFramesPerPack);
}

}  // namespace smx
