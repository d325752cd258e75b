// AC-3 packets of private_stream_1 (see audio_pack.h for the layout).
#include "dvd/audio_pack.h"

#include "dvd/clock_fields.h"
#include "dvd/nav_records.h"
#include "platform/bit_writer.h"
#include "platform/byte_writer.h"

namespace smx {

namespace {

constexpr std::size_t kPackBytes = nav_pack::kSize;
constexpr std::size_t kPackHeaderBytes = pack_header::kSize;
constexpr std::size_t kPtsBytes = 5;
constexpr uint32_t kPtsAlonePrefix = 0x2;  // '0010'
constexpr uint32_t kOriginal = 0x81;        // '10', original_or_copy 1
constexpr uint32_t kPtsOnly = 0x80;         // PTS_DTS_flags '10'
constexpr uint32_t kPtsExtension = 0x81;    // PTS_DTS_flags '10', PES_extension_flag
constexpr uint32_t kPStdBufferFlag = 0x1E;  // P-STD_buffer_flag 1, reserved
// '01', P-STD_buffer_scale 1, P-STD_buffer_size 58 (59,392 bytes)
constexpr uint32_t kPStdBuffer = 0x4000 | 0x2000 | 58;
constexpr uint32_t kAc3SubStream0 = 0x80;

// PTS: prefix '0010' and the 33-bit clock.
void putPts(ByteWriter& w, uint64_t t) {
  uint8_t* p = w.span(w.position(), kPtsBytes);
  if (!p) return;
  BitWriter bits(p, kPtsBytes);
  bits.put(kPtsAlonePrefix, 4);
  putClock33(bits, t);
  bits.flush();
  w.seek(w.position() + kPtsBytes);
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
  w.putBytes(kStartCodePrefix, sizeof kStartCodePrefix);
  w.put8(kPrivateStream1Id);
  w.putBe16(static_cast<uint32_t>(pesLength));  // PES_packet_length
  w.put8(kOriginal);
  w.put8(bufferField ? kPtsExtension : kPtsOnly);
  w.put8(headerData);  // PES_header_data_length
  const int64_t pts = audio.startTicks + (audio.firstFrame + first) * audio.frameTicks;
  putPts(w, static_cast<uint64_t>(pts));
  if (bufferField) {
    w.put8(kPStdBufferFlag);
    w.putBe16(kPStdBuffer);
  }
  w.put8(kAc3SubStream0);              // sub-stream: AC-3 stream 0
  w.put8(static_cast<uint32_t>(n));    // number_of_frame_headers
  w.putBe16(1);                        // first_access_unit_pointer: right after this field
  w.putBytes(audio.frames + static_cast<std::size_t>(first) * static_cast<std::size_t>(audio.frameBytes),
             static_cast<std::size_t>(n) * static_cast<std::size_t>(audio.frameBytes));
  if (w.position() < kPackBytes) {
    const std::size_t gap = kPackBytes - w.position();
    w.putBytes(kStartCodePrefix, sizeof kStartCodePrefix);
    w.put8(kPaddingStreamId);
    w.putBe16(static_cast<uint32_t>(gap - pes::kLengthFieldEnd));
    w.fill(0xFF, gap - pes::kLengthFieldEnd);
  }
  return !w.overflow() && w.position() == kPackBytes;
}

int32_t audioPackAtTime(const VobuAudio& audio, int64_t vobuStartPtm) {
  if (audio.count <= 0 || audio.frameTicks <= 0) return -1;
  const int64_t firstPts = audio.startTicks + audio.firstFrame * audio.frameTicks;
  if (vobuStartPtm < firstPts) return 0;  // the frame presented then is the last VOBU's: the first after it
  const int64_t frame = (vobuStartPtm - firstPts) / audio.frameTicks;
  if (frame >= audio.count) return -1;
  return static_cast<int32_t>(frame / kAudioFramesPerPack);
}

}  // namespace smx
