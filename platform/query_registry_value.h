#pragma once
#include "platform/win32.h"

// Flags of QueryRegistryValue.
constexpr DWORD kQueryScrambled = 0x1;   // the value is stored in the scrambled form
constexpr DWORD kQueryView32 = 0x8;      // open in the 32-bit view
constexpr DWORD kQueryView64 = 0x10;     // open in the 64-bit view (unless kQueryView32)

// Access mask QueryRegistryValue opens its key with for `flags`.
[[nodiscard]] REGSAM QueryRegistryAccess(DWORD flags);

// Reads one value of root\keyPath (null or empty path: the root itself; null
// or empty name: the default value). Key path and value name travel through
// the thread's ANSI code page. Text values (REG_SZ, REG_EXPAND_SZ) come back
// as terminated UTF-16, other types as stored. `size` holds the capacity of
// `data` in bytes on entry and the bytes delivered (or needed) on return.
// Answers a Win32 code: 0, ERROR_MORE_DATA (also for any "insufficient
// buffer" on the way), ERROR_OUTOFMEMORY (14) when a conversion buffer cannot be had, or the
// code of the failed open or read; `data` is then not to be used.
[[nodiscard]] DWORD QueryRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName,
                                       DWORD* type, void* data, DWORD* size, DWORD flags);
