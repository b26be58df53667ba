#pragma once
// The machine-wide application-data folder under which file logs live.
#include "platform/win32.h"

#include <string>

namespace ETWLogging {

// The folder (created if missing), without a trailing backslash. Returns 0,
// or ERROR_INVALID_PARAMETER (87) when the system cannot name it (`folder` then untouched).
[[nodiscard]] DWORD GetCommonAppDataPath(std::wstring& folder);

// Lets a test process keep its logs apart from the machine's real ones; an
// empty folder restores the system's answer. Not for product code.
void SetCommonAppDataOverrideForTesting(const std::wstring& folder);

}  // namespace ETWLogging
