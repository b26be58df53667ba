#pragma once
#include "platform/win32.h"

#include <string>
#include <string_view>

namespace Plinth::detail {

// Exact conversions between UTF-16 and an 8-bit code page, embedded zeros
// included. A character the code page cannot hold is refused with 1113
// (ERROR_NO_UNICODE_TRANSLATION) rather than replaced, so that a value name
// never silently turns into another one and text is never stored altered.
// On failure the output is left empty.
[[nodiscard]] DWORD ToNarrow(std::wstring_view text, UINT codePage, std::string& narrow);
[[nodiscard]] DWORD ToWide(std::string_view text, UINT codePage, std::wstring& wide);

}  // namespace Plinth::detail
