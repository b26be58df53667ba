#pragma once
// The system calls of the startup program launch
// (CNvLMInstrumentation::InvokeNewInstruStartupDLL), in a table so that tests
// can stand in for a Common Files folder that Wine does not produce.
#include "platform/swappable_calls.h"
#include "platform/win32.h"

#include <shlobj.h>

namespace startup_launch {

struct SystemCalls {
    decltype(&::SHGetFolderPathW) getFolderPath;
};

// The table in force (Active()): the system's, unless a test replaced it.
[[nodiscard]] Plinth::SwappableCalls<SystemCalls>& SwappableSystemCalls() noexcept;

}  // namespace startup_launch
