#pragma once
// The one export of the suite's utility library NvUtil.dll that the program
// calls; our own NvUtil.dll and the binding share this declaration.
#include "platform/win32.h"

extern "C" {

// Deletes HKEY_LOCAL_MACHINE\`keyPath` (64-bit view) with everything below
// it. `keyPath` is "HKLM\" followed by a path below HKEY_LOCAL_MACHINE, or
// such a path without the prefix; the path is handed to the registry as it
// stands (a doubled backslash reaches what the registry reaches with it).
// 0 when deleted; ERROR_FILE_NOT_FOUND (2) when the key is not there;
// ERROR_INVALID_PARAMETER (87), touching nothing, for a null or empty path,
// "HKLM\" alone, a path of backslashes only, or one below another root;
// otherwise the registry's error.
DWORD WINAPI NvRegDeleteKeyW(const wchar_t* keyPath);

}
