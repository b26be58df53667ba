#pragma once
#include "platform/win32.h"

#include <vector>

namespace Plinth::detail {

// Reads a value whole through the narrow registry call, however large it is,
// into `data` (resized to what was read). A value that keeps growing while
// it is read is given up with 234 after a few rounds.
[[nodiscard]] DWORD ReadWholeValue(HKEY key, const char* name, DWORD& type, std::vector<BYTE>& data);

}  // namespace Plinth::detail
