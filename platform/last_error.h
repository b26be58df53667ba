#pragma once
#include "platform/win32.h"

namespace Plinth {

// The thread's last error, or `fallback` when the failed call left none:
// a caller must never be told that a failure was ERROR_SUCCESS.
[[nodiscard]] inline DWORD LastErrorOr(DWORD fallback) noexcept {
    const DWORD error = ::GetLastError();
    return error != ERROR_SUCCESS ? error : fallback;
}

}  // namespace Plinth
