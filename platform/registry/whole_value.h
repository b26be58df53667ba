#pragma once
#include "platform/win32.h"

#include <vector>

namespace Plinth::detail {

// The narrow value read that every flat read goes through. Tests replace it
// to produce stored forms Wine's own read never hands out (text stored
// without its terminator, as Windows keeps it).
using NarrowQueryValueFn = decltype(&::RegQueryValueExA);
[[nodiscard]] NarrowQueryValueFn& NarrowQueryValue() noexcept;

// Reads a value whole through the narrow registry call, however large it is,
// into `data` (resized to what was read). A value that keeps growing while
// it is read is given up with ERROR_MORE_DATA (234) after a few rounds.
[[nodiscard]] DWORD ReadWholeValue(HKEY key, const char* name, DWORD& type, std::vector<BYTE>& data);

}  // namespace Plinth::detail
