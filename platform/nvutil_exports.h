#pragma once
// The one export of the suite's utility library NvUtil.dll that the program
// calls; our own NvUtil.dll and the binding share this declaration.
#include "platform/win32.h"

extern "C" {

// Deletes HKEY_LOCAL_MACHINE\`keyPath` (64-bit view) with everything below
// it. `keyPath` is "HKLM\" followed by a path below HKEY_LOCAL_MACHINE, or
// such a path without the prefix; empty path elements (a doubled or trailing
// backslash) are passed over, as the registry passes over them. Registry
// links are never followed: a link named, or anywhere below the key named,
// is deleted as a link and what it points at stays.
// 0 when deleted; ERROR_FILE_NOT_FOUND (2) when the key is not there;
// ERROR_ACCESS_DENIED (5), touching nothing, for a path through a link;
// ERROR_INVALID_PARAMETER (87), touching nothing, for a null or empty path,
// "HKLM\" alone, a path of backslashes only, or one below another root;
// otherwise the registry's error.
DWORD WINAPI NvRegDeleteKeyW(const wchar_t* keyPath);

}
