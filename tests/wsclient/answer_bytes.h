#pragma once
// Byte strings for answer tests: repeated units and ASCII as UTF-16.
#include <cstddef>
#include <string>

namespace nvtest {

inline std::string Repeat(const std::string& unit, std::size_t count) {
    std::string out;
    out.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// `ascii` as UTF-16 code units, without a byte-order mark.
inline std::string AsciiToUtf16(const std::string& ascii, bool bigEndian) {
    std::string out;
    for (const char c : ascii) out += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    return out;
}

}  // namespace nvtest
