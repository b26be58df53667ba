#pragma once
// The system calls of the startup program launch
// (CNvLMInstrumentation::InvokeNewInstruStartupDLL), in a table so that tests
// can stand in for a Common Files folder that Wine does not produce.
#include "platform/win32.h"

#include <shlobj.h>

namespace startup_launch {

struct SystemCalls {
    decltype(&::SHGetFolderPathW) getFolderPath;
};

// The table in force: the system's, unless a test replaced it.
[[nodiscard]] const SystemCalls& GetSystemCalls() noexcept;
// Replaces the table (null restores the system's). For tests only.
void SetSystemCallsForTesting(const SystemCalls* calls) noexcept;

}  // namespace startup_launch
