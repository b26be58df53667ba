#pragma once
// Writing the tool's text: to a console as UTF-16, so that every character
// shows; to a pipe or file as UTF-8, so that scripts read it as text.
#include "platform/win32.h"

#include <string>

namespace instructl {

// `handle` is STD_OUTPUT_HANDLE's or STD_ERROR_HANDLE's; nothing is written
// when it is missing. 0, or the system error of the write that failed (part
// of the text may have been written then).
[[nodiscard]] DWORD WriteText(HANDLE handle, const std::wstring& text);

// `text` as UTF-8. Registry names and log lines may hold a surrogate without
// its partner, which no UTF-8 conversion accepts: each such unit becomes
// U+FFFD, so that the rest of the text still shows.
[[nodiscard]] std::string ToUtf8Replacing(const std::wstring& text);

}  // namespace instructl
