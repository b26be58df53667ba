#pragma once
// NtDeleteKey (ntdll), which the toolchain's user-mode headers do not
// declare. It deletes the key behind the handle itself: the handle of a
// symbolic link opened with REG_OPTION_OPEN_LINK deletes the link, whereas
// every Reg* deletion opens the key again by name and so follows the link.
#include "platform/win32.h"

#include <winternl.h>

extern "C" NTSYSAPI NTSTATUS NTAPI NtDeleteKey(HANDLE keyHandle);
