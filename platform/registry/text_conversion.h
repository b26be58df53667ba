#pragma once
#include "platform/win32.h"

#include <string>
#include <string_view>

namespace Plinth::detail {

// Exact conversions between UTF-16 and an 8-bit code page, embedded zeros
// included. A character the code page cannot hold is refused with ERROR_NO_UNICODE_TRANSLATION (1113)
// (ERROR_NO_UNICODE_TRANSLATION) rather than replaced, so that a value name
// never silently turns into another one and text is never stored altered.
// On failure the output is left empty.
[[nodiscard]] DWORD ToNarrow(std::wstring_view text, UINT codePage, std::string& narrow);
[[nodiscard]] DWORD ToWide(std::string_view text, UINT codePage, std::wstring& wide);

// ToNarrow of a registry value's UTF-16 data of `size` bytes; an odd size
// (half a character, which cannot be converted) is refused with 87.
[[nodiscard]] DWORD ToNarrowValueText(const void* data, DWORD size, UINT codePage, std::string& narrow);

// The value types whose data the scrambled and narrow keys convert as text.
// Expandable text is not among them: its bytes are stored as handed in.
[[nodiscard]] constexpr bool IsConvertedTextType(DWORD type) noexcept {
    return type == REG_SZ || type == REG_MULTI_SZ;
}

}  // namespace Plinth::detail
