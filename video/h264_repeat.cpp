#include "video/h264_repeat.h"

namespace smx {

namespace {

// The payload of a NAL unit without its emulation prevention bytes.
std::vector<uint8_t> unescape(const uint8_t* p, std::size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  int zeros = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = p[i] == 0 ? zeros + 1 : 0;
    out.push_back(p[i]);
  }
  return out;
}

// Exp-Golomb and fixed-width fields of an RBSP; reading past the end sets
// failed and gives zeros.
struct BitReader {
  const std::vector<uint8_t>& data;
  std::size_t bit = 0;
  bool failed = false;
  uint32_t u(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (bit >= 8 * data.size()) {
        failed = true;
        return 0;
      }
      v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1u);
      ++bit;
    }
    return v;
  }
  uint32_t ue() {
    int zeros = 0;
    while (u(1) == 0) {
      if (failed || ++zeros > 31) {
        failed = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + u(zeros);
  }
  int32_t se() {
    const uint32_t k = ue();
    return k & 1 ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
};

struct BitWriter {
  std::vector<uint8_t> bytes;
  int used = 8;  // bits used of the last byte
  void u(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      bytes.back() = static_cast<uint8_t>(bytes.back() | (((v >> i) & 1u) << (7 - used)));
      ++used;
    }
  }
  void ue(uint32_t v) {
    const uint32_t x = v + 1;
    int bits = 0;
    while ((x >> bits) > 1) ++bits;
    u(0, bits);
    u(x, bits + 1);
  }
  void trailing() {
    u(1, 1);
    used = 8;  // the rest of the byte stays zero
  }
};

void skipScalingList(BitReader& r, int size) {
  int32_t last = 8, next = 8;
  for (int j = 0; j < size && !r.failed; ++j) {
    if (next != 0) next = (last + r.se() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

// The profiles whose sequence parameter set carries the chroma format,
// bit depths and scaling matrices.
constexpr uint32_t kHighProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};

bool readSps(const std::vector<uint8_t>& rbsp, H264RepeatShape& s) {
  BitReader r{rbsp};
  const uint32_t profile = r.u(8);
  r.u(16);  // constraint flags, level
  r.ue();   // seq_parameter_set_id
  bool high = false;
  for (const uint32_t p : kHighProfiles) high = high || p == profile;
  if (high) {
    const uint32_t chroma = r.ue();
    if (chroma == 3) r.u(1);
    r.ue();
    r.ue();
    r.u(1);
    if (r.u(1)) {
      for (int i = 0; i < (chroma != 3 ? 8 : 12); ++i) {
        if (r.u(1)) skipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  s.log2MaxFrameNum = static_cast<int32_t>(r.ue()) + 4;
  s.pocType = static_cast<int32_t>(r.ue());
  if (s.pocType == 0) s.log2MaxPocLsb = static_cast<int32_t>(r.ue()) + 4;
  if (s.pocType != 0 && s.pocType != 2) return false;
  r.ue();  // max_num_ref_frames
  if (r.u(1)) return false;  // gaps in frame_num allowed: not needed, not followed
  const uint32_t width = r.ue() + 1;
  const uint32_t heightUnits = r.ue() + 1;
  if (!r.u(1)) return false;  // field or MBAFF coding
  s.macroblocks = static_cast<int32_t>(width * heightUnits);
  return !r.failed && s.log2MaxFrameNum <= 16 && s.log2MaxPocLsb <= 16 && s.macroblocks > 0;
}

bool readPps(const std::vector<uint8_t>& rbsp, H264RepeatShape& s) {
  BitReader r{rbsp};
  s.ppsId = static_cast<int32_t>(r.ue());
  r.ue();                     // seq_parameter_set_id
  if (r.u(1)) return false;  // CABAC
  s.bottomFieldPocPresent = r.u(1) != 0;
  if (r.ue() != 0) return false;  // slice groups
  r.ue();
  r.ue();
  s.weightedPrediction = r.u(1) != 0;
  r.u(2);
  r.se();
  r.se();
  r.se();
  s.deblockingControl = r.u(1) != 0;
  r.u(1);
  s.redundantPictureCount = r.u(1) != 0;
  return !r.failed;
}

}  // namespace

bool readH264RepeatShape(const uint8_t* data, std::size_t size, H264RepeatShape& shape) {
  shape = H264RepeatShape{};
  // The NAL units: after start codes, or an avcC record's lists.
  std::vector<std::pair<const uint8_t*, std::size_t>> units;
  if (size > 6 && data[0] == 1) {
    std::size_t at = 5;
    for (int list = 0; list < 2; ++list) {
      if (at >= size) return false;
      const int count = list == 0 ? data[at] & 0x1f : data[at];
      ++at;
      for (int i = 0; i < count; ++i) {
        if (at + 2 > size) return false;
        const std::size_t n = std::size_t{data[at]} << 8 | data[at + 1];
        at += 2;
        if (at + n > size) return false;
        units.emplace_back(data + at, n);
        at += n;
      }
    }
  } else {
    std::size_t i = 0, start = 0;
    bool inUnit = false;
    while (i + 3 <= size) {
      if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
        if (inUnit) {
          std::size_t end = i;
          while (end > start && data[end - 1] == 0) --end;
          units.emplace_back(data + start, end - start);
        }
        i += 3;
        start = i;
        inUnit = true;
      } else {
        ++i;
      }
    }
    if (inUnit && start < size) units.emplace_back(data + start, size - start);
  }
  bool sps = false, pps = false;
  for (const auto& [p, n] : units) {
    if (n < 2) continue;
    const int type = p[0] & 0x1f;
    const std::vector<uint8_t> rbsp = unescape(p + 1, n - 1);
    if (type == 7 && !sps) {
      if (!readSps(rbsp, shape)) return false;
      sps = true;
    } else if (type == 8 && !pps) {
      if (!readPps(rbsp, shape)) return false;
      pps = true;
    }
  }
  return sps && pps;
}

void appendH264Repeat(const H264RepeatShape& s, int64_t n, bool annexB, std::vector<uint8_t>& out) {
  BitWriter w;
  w.ue(0);  // first_mb_in_slice
  w.ue(5);  // slice_type: P, and so are all slices of the picture
  w.ue(static_cast<uint32_t>(s.ppsId));
  w.u(static_cast<uint32_t>(n & ((int64_t{1} << s.log2MaxFrameNum) - 1)), s.log2MaxFrameNum);
  if (s.pocType == 0) {
    w.u(static_cast<uint32_t>((2 * n) & ((int64_t{1} << s.log2MaxPocLsb) - 1)), s.log2MaxPocLsb);
    if (s.bottomFieldPocPresent) w.ue(0);  // delta_pic_order_cnt_bottom 0
  }
  if (s.redundantPictureCount) w.ue(0);
  w.u(1, 1);  // num_ref_idx_active_override_flag: one reference, the frame before
  w.ue(0);
  w.u(0, 1);  // ref_pic_list_modification_flag_l0
  if (s.weightedPrediction) {
    w.ue(0);  // luma_log2_weight_denom
    w.ue(0);  // chroma_log2_weight_denom
    w.u(0, 1);  // no luma weight
    w.u(0, 1);  // no chroma weight
  }
  w.u(0, 1);  // adaptive_ref_pic_marking_mode_flag: the sliding window
  w.ue(0);    // slice_qp_delta (se 0)
  if (s.deblockingControl) w.ue(1);  // disable_deblocking_filter_idc: nothing to filter
  w.ue(static_cast<uint32_t>(s.macroblocks));  // mb_skip_run: every macroblock
  w.trailing();
  // The NAL unit: a reference picture's slice (nal_ref_idc 2, type 1), its
  // payload escaped against start codes.
  std::vector<uint8_t> nal;
  nal.reserve(w.bytes.size() + 8);
  nal.push_back(0x41);
  int zeros = 0;
  for (const uint8_t b : w.bytes) {
    if (zeros >= 2 && b <= 3) {
      nal.push_back(3);
      zeros = 0;
    }
    nal.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  const uint32_t length = static_cast<uint32_t>(nal.size());
  if (annexB) {
    out.insert(out.end(), {0, 0, 0, 1});
  } else {
    out.insert(out.end(), {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                           static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  }
  out.insert(out.end(), nal.begin(), nal.end());
}

}  // namespace smx
