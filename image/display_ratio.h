// The display aspect ratios, as the sequence header's
// aspect_ratio_information codes that every stage passes on.
#pragma once

#include <cstdint>

namespace smx {

constexpr int32_t kAspect4x3 = 2;
constexpr int32_t kAspect16x9 = 3;

}  // namespace smx
