#pragma once
// The text Windows gives for a failure code, on one line, for records that a
// support engineer reads without a code table at hand.
#include "platform/win32.h"

#include <string>
#include <string_view>

namespace Plinth {

// The system's text for `hr`: WinINet's codes (HRESULTs of Win32 codes
// 12000-12999) from wininet.dll's message table, everything else from the
// system's. Line breaks become blanks, trailing blanks and a final full stop
// go; empty when neither knows the code.
[[nodiscard]] std::wstring SystemMessageText(HRESULT hr);

// The system table's text for the Win32 `code` as a sentence of its own: as
// MessageLine makes it, its full stop kept; empty when the table has none.
[[nodiscard]] std::wstring SystemMessageLine(DWORD code);

// `text` on one line: each line break becomes a blank (never two in a row),
// trailing blanks go.
[[nodiscard]] std::wstring MessageLine(std::wstring_view text);

// "0x" and eight upper-case hexadecimal digits.
[[nodiscard]] std::wstring HexHresult(HRESULT hr);

}  // namespace Plinth
