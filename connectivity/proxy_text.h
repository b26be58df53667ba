#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace connectivity {

// The HTTP proxy named by a proxy setting, before its host is looked up.
struct ProxyTextParts {
    std::string host;
    // Host byte order; 0 when the text names none.
    uint16_t port = 0;
};

// Lower-cases `text`; takes the part after the first "http=" up to the next
// ";" when there is one, else the whole text; splits it at the first ":"
// and reads the port after it the way atoi does, kept in 16 bits.
[[nodiscard]] ProxyTextParts SplitProxyText(std::string_view text);

// The port atoi would read from `text`, cut to 16 bits: leading blanks and
// one sign allowed, reading stops at the first other character, no digits
// give 0, a number beyond int saturates at INT_MAX / INT_MIN first.
[[nodiscard]] uint16_t ReadPortNumber(std::string_view text) noexcept;

}  // namespace connectivity
