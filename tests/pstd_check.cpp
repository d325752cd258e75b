#include "tests/pstd_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "platform/byte_writer.h"

namespace smx::test {

namespace {

constexpr std::size_t kPackBytes = 2048;
constexpr double kClock = 27000000.0;       // system clock ticks per second
constexpr double kTicksPer90k = 300.0;      // 27 MHz ticks per 90 kHz tick
constexpr double kAc3FrameTicks = 2880 * kTicksPer90k;  // 1536 samples at 48 kHz
constexpr std::size_t kMaxProblems = 8;

// A run of one stream's payload bytes inside one pack.
struct Chunk {
  std::size_t esOffset;  // where the bytes go in the stream's concatenation
  std::size_t length;
  double firstArrival;   // when the first of them has entered the buffer
  double byteTime;       // ticks per byte at the pack's mux rate
  bool hasPts = false;
  double pts = 0, dts = 0;  // 27 MHz; dts = pts when the packet gives none
};

struct Stream {
  std::vector<uint8_t> es;
  std::vector<Chunk> chunks;
  int64_t bufferSize = 0;  // from a P-STD_buffer field, 0 while none was seen
};

// The 33-bit value of a 5-byte PTS or DTS field, in 27 MHz ticks.
double timeStamp(const uint8_t* p) {
  const uint64_t v = (static_cast<uint64_t>(p[0] >> 1) & 7) << 30 | static_cast<uint64_t>(p[1]) << 22 |
                     (static_cast<uint64_t>(p[2]) >> 1) << 15 | static_cast<uint64_t>(p[3]) << 7 | p[4] >> 1;
  return static_cast<double>(v) * kTicksPer90k;
}

void note(PstdReport& r, const std::string& text) {
  if (r.problems.size() < kMaxProblems) r.problems.push_back(text);
}

// Reads the optional fields of a PES header (after its flags bytes) for the
// time stamps and the P-STD buffer size. Returns false when they run past the
// header.
bool readPesHeader(const uint8_t* pes, std::size_t headerEnd, Chunk& c, int64_t& bufferSize) {
  const uint8_t flags = pes[7];
  std::size_t at = 9;
  auto room = [&](std::size_t n) { return at + n <= headerEnd; };
  const int ptsDts = flags >> 6;
  if (ptsDts & 2) {
    if (!room(5)) return false;
    c.hasPts = true;
    c.pts = c.dts = timeStamp(pes + at);
    at += 5;
    if (ptsDts == 3) {
      if (!room(5)) return false;
      c.dts = timeStamp(pes + at);
      at += 5;
    }
  }
  if (flags & 0x20) at += 6;  // ESCR
  if (flags & 0x10) at += 3;  // ES_rate
  if (flags & 0x08) at += 1;  // DSM_trick_mode
  if (flags & 0x04) at += 1;  // additional_copy_info
  if (flags & 0x02) at += 2;  // previous_PES_CRC
  if (flags & 0x01) {
    if (!room(1)) return false;
    const uint8_t ext = pes[at++];
    if (ext & 0x80) at += 16;  // PES_private_data
    if (ext & 0x40) {
      if (!room(1)) return false;
      at += 1 + pes[at];  // pack_header_field
    }
    if (ext & 0x20) at += 2;  // program_packet_sequence_counter
    if (ext & 0x10) {
      if (!room(2)) return false;
      const int scale = (pes[at] >> 5) & 1;
      const int size = (pes[at] & 0x1F) << 8 | pes[at + 1];
      bufferSize = static_cast<int64_t>(size) * (scale ? 1024 : 128);
    }
  }
  return at <= headerEnd;
}

// Reads one pack into the streams. Returns false with the reason on a pack
// that is not a well-formed program-stream pack.
bool readPack(const uint8_t* p, double& scr, double& byteTime, Stream& video, Stream& audio, Stream& subpicture,
              std::string& why) {
  if (loadBe32(p) != 0x000001BA || (p[4] & 0xC0) != 0x40) {
    why = "no MPEG-2 pack header";
    return false;
  }
  const uint64_t base = (static_cast<uint64_t>(p[4] >> 3) & 7) << 30 | (static_cast<uint64_t>(p[4]) & 3) << 28 |
                        static_cast<uint64_t>(p[5]) << 20 | (static_cast<uint64_t>(p[6]) >> 3) << 15 |
                        (static_cast<uint64_t>(p[6]) & 3) << 13 | static_cast<uint64_t>(p[7]) << 5 | p[8] >> 3;
  const uint32_t ext = (p[8] & 3u) << 7 | p[9] >> 1;
  scr = static_cast<double>(base) * kTicksPer90k + ext;
  const uint32_t muxRate = static_cast<uint32_t>(p[10]) << 14 | p[11] << 6 | p[12] >> 2;
  if (muxRate == 0) {
    why = "program_mux_rate 0";
    return false;
  }
  byteTime = kClock / (static_cast<double>(muxRate) * 50.0);
  std::size_t pos = 14 + (p[13] & 7);
  while (pos + 6 <= kPackBytes) {
    if (loadBe16(p + pos) != 0 || p[pos + 2] != 1) {
      // A pack may end with a few zero bytes too short for a padding packet.
      if (std::all_of(p + pos, p + kPackBytes, [](uint8_t b) { return b == 0; })) return true;
      why = "no start code at pack offset " + std::to_string(pos);
      return false;
    }
    const uint8_t id = p[pos + 3];
    const std::size_t end = pos + 6 + loadBe16(p + pos + 4);
    if (end > kPackBytes) {
      why = "a packet runs past its pack";
      return false;
    }
    if (id == 0xE0 || id == 0xBD) {
      Stream* s = id == 0xE0 ? &video : nullptr;
      const std::size_t headerEnd = pos + 9 + p[pos + 8];
      Chunk c{};
      int64_t bufferSize = 0;
      if (headerEnd > end || !readPesHeader(p + pos, headerEnd - pos, c, bufferSize)) {
        why = "a PES header runs past its packet";
        return false;
      }
      std::size_t payload = headerEnd;
      if (id == 0xBD) {
        // Private stream 1: a sub-stream byte; AC-3 (80..87) then has a
        // frame count and a first-access-unit pointer.
        if (payload + 4 <= end && (p[payload] & 0xF8) == 0x80) {
          s = &audio;
          payload += 4;
        } else if (payload < end && (p[payload] & 0xE0) == 0x20) {
          // A subpicture: the sub-stream byte, then the SPU's bytes.
          s = &subpicture;
          payload += 1;
        }
      }
      if (s) {
        if (bufferSize) s->bufferSize = bufferSize;
        c.esOffset = s->es.size();
        c.length = end - payload;
        c.byteTime = byteTime;
        c.firstArrival = scr + static_cast<double>(payload + 1) * byteTime;
        s->es.insert(s->es.end(), p + payload, p + end);
        if (c.length) s->chunks.push_back(c);
      }
    }
    pos = end;
  }
  return true;
}

struct Unit {
  std::size_t start, end;  // bytes of the stream's concatenation
  double decodeTime;       // 27 MHz
};

// The chunk holding byte i of the stream.
const Chunk& chunkOf(const Stream& s, std::size_t i) {
  auto it = std::upper_bound(s.chunks.begin(), s.chunks.end(), i,
                             [](std::size_t v, const Chunk& c) { return v < c.esOffset; });
  return *(it - 1);
}

double arrivalOf(const Stream& s, std::size_t i) {
  const Chunk& c = chunkOf(s, i);
  return c.firstArrival + static_cast<double>(i - c.esOffset) * c.byteTime;
}

// How many bytes of the stream have entered the buffer by time t.
std::size_t arrivedBy(const Stream& s, double t) {
  auto it = std::upper_bound(s.chunks.begin(), s.chunks.end(), t,
                             [](double v, const Chunk& c) { return v < c.firstArrival; });
  if (it == s.chunks.begin()) return 0;
  const Chunk& c = *(it - 1);
  const double n = std::floor((t - c.firstArrival) / c.byteTime) + 1;
  return c.esOffset + std::min(c.length, static_cast<std::size_t>(std::max(0.0, n)));
}

// The time stamps of the first unit that starts in each stamped chunk.
void stampUnits(const Stream& s, const std::vector<std::size_t>& starts, std::vector<double>& stamp,
                std::vector<bool>& stamped) {
  stamp.assign(starts.size(), 0);
  stamped.assign(starts.size(), false);
  std::size_t u = 0;
  for (const Chunk& c : s.chunks) {
    if (!c.hasPts) continue;
    while (u < starts.size() && starts[u] < c.esOffset) ++u;
    if (u < starts.size() && starts[u] < c.esOffset + c.length) {
      stamp[u] = c.dts;
      stamped[u] = true;
    }
  }
}

// Pictures of the video stream: a unit begins with the sequence or GOP
// header before its picture, else with the picture start code.
std::vector<Unit> videoUnits(const Stream& s) {
  const std::vector<uint8_t>& es = s.es;
  std::vector<std::size_t> starts, pictures;
  double period = 3003 * kTicksPer90k;
  std::size_t pendingHeader = SIZE_MAX;
  for (std::size_t i = 0; i + 3 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1) continue;
    const uint8_t code = es[i + 3];
    if (code == 0xB3 || code == 0xB8) {
      if (pendingHeader == SIZE_MAX) pendingHeader = i;
      if (code == 0xB3 && i + 7 < es.size()) {
        static constexpr int kPeriods[] = {0, 3754, 3750, 3600, 3003, 3000, 1800, 1502, 1500};
        const int rate = es[i + 7] & 0x0F;
        if (rate >= 1 && rate <= 8) period = kPeriods[rate] * kTicksPer90k;
      }
    } else if (code == 0x00) {
      starts.push_back(pendingHeader == SIZE_MAX ? i : pendingHeader);
      pictures.push_back(i);
      pendingHeader = SIZE_MAX;
    }
  }
  std::vector<double> stamp;
  std::vector<bool> stamped;
  stampUnits(s, pictures, stamp, stamped);
  std::vector<Unit> units;
  for (std::size_t u = 0; u < starts.size(); ++u) {
    const std::size_t end = u + 1 < starts.size() ? starts[u + 1] : es.size();
    const double t = stamped[u] ? stamp[u] : (units.empty() ? 0 : units.back().decodeTime + period);
    units.push_back({starts[u], end, t});
  }
  return units;
}

// AC-3 frames at 48 kHz: sync word 0B 77, size from frmsizecod.
std::vector<Unit> audioUnits(const Stream& s, PstdReport& r) {
  static constexpr int kKbps[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
  const std::vector<uint8_t>& es = s.es;
  std::vector<std::size_t> starts;
  std::size_t i = 0;
  while (i + 5 <= es.size()) {
    if (es[i] != 0x0B || es[i + 1] != 0x77) {
      note(r, "audio: no AC-3 sync word at byte " + std::to_string(i));
      r.parsed = false;
      break;
    }
    const int fscod = es[i + 4] >> 6;
    const int frmsizecod = es[i + 4] & 0x3F;
    if (fscod != 0 || frmsizecod / 2 >= 19) {
      note(r, "audio: an AC-3 frame not at 48 kHz");
      r.parsed = false;
      break;
    }
    starts.push_back(i);
    i += static_cast<std::size_t>(kKbps[frmsizecod / 2]) * 4;  // 2 * kbps 16-bit words
  }
  std::vector<double> stamp;
  std::vector<bool> stamped;
  stampUnits(s, starts, stamp, stamped);
  std::vector<Unit> units;
  for (std::size_t u = 0; u < starts.size(); ++u) {
    const std::size_t end = std::min(es.size(), u + 1 < starts.size() ? starts[u + 1] : es.size());
    const double t = stamped[u] ? stamp[u] : (units.empty() ? 0 : units.back().decodeTime + kAc3FrameTicks);
    units.push_back({starts[u], end, t});
  }
  return units;
}

// SPUs: each begins with its size (2 bytes) and is decoded at its PTS.
std::vector<Unit> subpictureUnits(const Stream& s, PstdReport& r) {
  const std::vector<uint8_t>& es = s.es;
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 2 <= es.size();) {
    const std::size_t size = loadBe16(es.data() + i);
    if (size < 4 || i + size > es.size()) {
      note(r, "subpicture: an SPU size of " + std::to_string(size) + " at byte " + std::to_string(i));
      r.parsed = false;
      break;
    }
    starts.push_back(i);
    i += size;
  }
  std::vector<double> stamp;
  std::vector<bool> stamped;
  stampUnits(s, starts, stamp, stamped);
  std::vector<Unit> units;
  for (std::size_t u = 0; u < starts.size(); ++u) {
    if (!stamped[u]) {
      note(r, "subpicture: SPU " + std::to_string(u) + " begins in a packet without a PTS");
      r.parsed = false;
    }
    units.push_back({starts[u], u + 1 < starts.size() ? starts[u + 1] : es.size(), stamp[u]});
  }
  return units;
}

void simulate(const char* name, const Stream& s, const std::vector<Unit>& units, int64_t fallback,
              PstdStreamReport& out, PstdReport& r) {
  out.bufferSize = s.bufferSize ? s.bufferSize : fallback;
  out.units = static_cast<int64_t>(units.size());
  for (std::size_t u = 0; u < units.size(); ++u) {
    const Unit& unit = units[u];
    if (unit.end <= unit.start) continue;
    const double last = arrivalOf(s, unit.end - 1);
    const double marginMs = (unit.decodeTime - last) / 27000.0;
    out.worstMarginMs = std::min(out.worstMarginMs, marginMs);
    if (marginMs < 0) {
      if (out.underflows++ == 0) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s: unit %zu due at %.3f s arrives %.1f ms late", name, u,
                      unit.decodeTime / kClock, -marginMs);
        note(r, buf);
      }
    }
    // Just before this unit leaves, the buffer holds everything that has
    // arrived from its first byte on.
    const std::size_t arrived = arrivedBy(s, unit.decodeTime);
    const int64_t fullness = arrived > unit.start ? static_cast<int64_t>(arrived - unit.start) : 0;
    out.peakFullness = std::max(out.peakFullness, fullness);
    if (fullness > out.bufferSize) {
      if (out.overflows++ == 0) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "%s: %lld bytes in a buffer of %lld at %.3f s", name,
                      static_cast<long long>(fullness), static_cast<long long>(out.bufferSize),
                      unit.decodeTime / kClock);
        note(r, buf);
      }
    }
  }
}

}  // namespace

std::string PstdReport::summary() const {
  char buf[768];
  std::snprintf(buf, sizeof buf,
                "%lld packs%s, SCR overlaps %lld; video: %lld units, %lld late, %lld overflows, worst margin "
                "%.1f ms, peak %lld of %lld bytes; audio: %lld units, %lld late, %lld overflows, worst margin "
                "%.1f ms, peak %lld of %lld bytes; subpicture: %lld units, %lld late, %lld overflows",
                static_cast<long long>(packs), parsed ? "" : (" (unreadable: " + parseError + ")").c_str(),
                static_cast<long long>(scrOverlaps), static_cast<long long>(video.units),
                static_cast<long long>(video.underflows), static_cast<long long>(video.overflows),
                video.worstMarginMs, static_cast<long long>(video.peakFullness),
                static_cast<long long>(video.bufferSize), static_cast<long long>(audio.units),
                static_cast<long long>(audio.underflows), static_cast<long long>(audio.overflows),
                audio.worstMarginMs, static_cast<long long>(audio.peakFullness),
                static_cast<long long>(audio.bufferSize), static_cast<long long>(subpicture.units),
                static_cast<long long>(subpicture.underflows), static_cast<long long>(subpicture.overflows));
  std::string s = buf;
  for (const std::string& p : problems) s += "\n  " + p;
  return s;
}

PstdReport checkPstd(const std::vector<std::string>& vobFiles, int64_t videoBufferFallback,
                     int64_t audioBufferFallback, int64_t subpictureBufferFallback) {
  PstdReport r;
  r.parsed = true;
  Stream video, audio, subpicture;
  double lastScr = -1, lastByteTime = 0;
  std::vector<uint8_t> pack(kPackBytes);
  for (const std::string& path : vobFiles) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      r.parsed = false;
      r.parseError = "cannot open " + path;
      return r;
    }
    while (f.read(reinterpret_cast<char*>(pack.data()), kPackBytes)) {
      double scr = 0, byteTime = 0;
      std::string why;
      if (!readPack(pack.data(), scr, byteTime, video, audio, subpicture, why)) {
        r.parsed = false;
        r.parseError = path + " pack " + std::to_string(r.packs) + ": " + why;
        return r;
      }
      if (lastScr >= 0 && scr < lastScr + static_cast<double>(kPackBytes) * lastByteTime - 1e-6) {
        if (r.scrOverlaps++ == 0) note(r, "pack " + std::to_string(r.packs) + " starts before the previous has arrived");
      }
      lastScr = scr;
      lastByteTime = byteTime;
      ++r.packs;
    }
    if (f.gcount() != 0) {
      r.parsed = false;
      r.parseError = path + " does not end on a whole pack";
      return r;
    }
  }
  simulate("video", video, videoUnits(video), videoBufferFallback, r.video, r);
  if (!audio.es.empty()) simulate("audio", audio, audioUnits(audio, r), audioBufferFallback, r.audio, r);
  if (!subpicture.es.empty()) {
    simulate("subpicture", subpicture, subpictureUnits(subpicture, r), subpictureBufferFallback, r.subpicture, r);
  }
  if (!r.parsed && r.parseError.empty()) r.parseError = "an audio or subpicture stream unreadable";
  return r;
}

}  // namespace smx::test
