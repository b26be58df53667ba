#pragma once
// Writing the tool's text: to a console as UTF-16, so that every character
// shows; to a pipe or file as UTF-8, so that scripts read it as text.
#include "platform/utf8_text.h"
#include "platform/win32.h"

#include <string>

namespace instructl {

// `handle` is STD_OUTPUT_HANDLE's or STD_ERROR_HANDLE's; nothing is written
// when it is missing. 0, or the system error of the write that failed (part
// of the text may have been written then).
[[nodiscard]] DWORD WriteText(HANDLE handle, const std::wstring& text);

using Plinth::ToUtf8Replacing;

}  // namespace instructl
