#pragma once
#include "platform/win32.h"

#include <cstdint>

namespace connectivity {

// Coarse operating-system classes; only class 0 (the first 9x release)
// changes behaviour: no IP Helper library, local address by host name.
inline constexpr int32_t kOsClassUnknown = -1;
inline constexpr int32_t kOsClassWin95 = 0;

// The class of platform id / major / minor version: 0, 1, 2 for the 9x
// family (minor 0, 1-89, 90 and above), 3, 4, 5 for the NT family (major 4
// or lower, 5, 6 and above). 10024 for any other platform id, with
// `osClass` -1.
[[nodiscard]] DWORD OsClassOfVersion(DWORD platformId, DWORD major, DWORD minor, int32_t& osClass) noexcept;

// Asks `getVersionEx` for the running system's version and classifies it:
// 0, the system code of a failed call, or 10024; `osClass` -1 on failure.
[[nodiscard]] DWORD DetermineOsClass(decltype(&::GetVersionExA) getVersionEx, int32_t& osClass);

}  // namespace connectivity
