#pragma once
// The library's process-wide file log (group "NvInstru", named after the host
// executable), made at the first record and released when the library leaves
// the process; the library's entry point hands it every notification:
//
//   BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
//       NvInstruLog::OnLibraryEntryNotification(reason);
//       return TRUE;
//   }
#include "logging/nv_file_log.h"

namespace NvInstruLog {

constexpr wchar_t kLibraryLogGroup[] = L"NvInstru";

// The published log, made with kLibraryLogGroup on the first call; null when
// it could not be made (tried once per process) or after the detach.
[[nodiscard]] CNvFileLog* GetProcessFileLog() noexcept;

// DLL_PROCESS_DETACH drops the published reference (holders of their own,
// such as the log stream, keep the object alive until they let go) and no
// log is made after it; every other notification does nothing.
void OnLibraryEntryNotification(DWORD reason) noexcept;

// GetProcessFileLog, with the group and module of the first caller (the
// log stream's path).
CNvFileLog* EnsureProcessFileLog(const wchar_t* group, HMODULE module) noexcept;

}  // namespace NvInstruLog
