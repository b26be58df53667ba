#pragma once
// Wide text of ASCII content (value names, paths, wire text) as bytes, for
// test messages and for comparing with what went over the wire: each UTF-16
// unit is cut to its low byte.
#include <string>
#include <string_view>

namespace nvtest {

inline std::string Narrow(std::wstring_view text) {
    std::string narrow;
    narrow.reserve(text.size());
    for (const wchar_t c : text) narrow.push_back(static_cast<char>(c));
    return narrow;
}

}  // namespace nvtest
