#pragma once
// HRESULTs that carry a Win32 code, in both directions. One place, because
// the macros differ between SDKs (HRESULT_FROM_WIN32 is an inline function
// in some and no constant expression) and HRESULT_CODE alone does not say
// whether there was a Win32 code at all.
#include "platform/win32.h"

namespace Plinth {

// The failure HRESULT of Win32 code `code`; 0 stays S_OK.
[[nodiscard]] constexpr HRESULT HresultFromWin32(DWORD code) noexcept {
    return code == 0 ? S_OK
                     : static_cast<HRESULT>((code & 0x0000FFFFu) | (static_cast<unsigned long>(FACILITY_WIN32) << 16) |
                                            0x80000000u);
}

// The Win32 code a failed HRESULT of the Win32 facility carries; 0 for any
// other HRESULT (and for one that carries code 0).
[[nodiscard]] constexpr DWORD Win32CodeOf(HRESULT hr) noexcept {
    const auto value = static_cast<unsigned long>(hr);
    const bool failedWin32 = (value & 0x80000000u) != 0 && ((value >> 16) & 0x1FFFu) == FACILITY_WIN32;
    return failedWin32 ? static_cast<DWORD>(value & 0xFFFFu) : 0;
}

}  // namespace Plinth
