#pragma once
#include <cstdint>

namespace connectivity {

// The answer of the presence check and of each of its probes.
inline constexpr int32_t kConnected = 1;
inline constexpr int32_t kNotConnected = 0;
inline constexpr int32_t kConnectionUnknown = -1;

}  // namespace connectivity
