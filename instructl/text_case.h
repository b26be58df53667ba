#pragma once
// Names the tool takes from its user (log folders, settings, keywords) and
// names of files compare without regard to letter case, as the file system
// and the registry compare them.
#include <algorithm>
#include <cwctype>
#include <string_view>

namespace instructl {

[[nodiscard]] inline bool EqualsIgnoringCase(std::wstring_view a, std::wstring_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

}  // namespace instructl
