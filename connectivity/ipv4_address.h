#pragma once
#include <cstdint>

namespace connectivity {

// An IPv4 address a.b.c.d as inet_addr and gethostbyname deliver it: in
// network byte order, read as a 32-bit number on this little-endian machine.
[[nodiscard]] constexpr uint32_t NetworkOrderAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) noexcept {
    return static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 8 | static_cast<uint32_t>(c) << 16 |
           static_cast<uint32_t>(d) << 24;
}

inline constexpr uint32_t kLoopbackAddress = NetworkOrderAddress(127, 0, 0, 1);

// The local address check, name resolution and the "PingIp" cache never take
// 0 or 127.0.0.1 for an address of this machine on a network.
[[nodiscard]] constexpr bool IsUsableAddress(uint32_t address) noexcept {
    return address != 0 && address != kLoopbackAddress;
}

}  // namespace connectivity
