#pragma once
// The text Windows gives for a failure code, on one line, for records that a
// support engineer reads without a code table at hand.
#include "platform/win32.h"

#include <string>

namespace Plinth {

// The system's text for `hr`: WinINet's codes (HRESULTs of Win32 codes
// 12000-12999) from wininet.dll's message table, everything else from the
// system's. Line breaks become blanks, trailing blanks and a final full stop
// go; empty when neither knows the code.
[[nodiscard]] std::wstring SystemMessageText(HRESULT hr);

// "0x" and eight upper-case hexadecimal digits.
[[nodiscard]] std::wstring HexHresult(HRESULT hr);

}  // namespace Plinth
