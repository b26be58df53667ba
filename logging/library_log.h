#pragma once
// The library's process-wide file log. The library's entry point hands every
// notification to OnLibraryEntryNotification, which creates and publishes the
// log (group "NvInstru", named after the host executable) and releases it
// when the library leaves the process:
//
//   BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
//       NvInstruLog::OnLibraryEntryNotification(reason);
//       return TRUE;
//   }
#include "logging/nv_file_log.h"

namespace NvInstruLog {

constexpr wchar_t kLibraryLogGroup[] = L"NvInstru";

// The published log, or null when none could be made.
[[nodiscard]] CNvFileLog* GetProcessFileLog() noexcept;

// Creates the log on the first notification and publishes it with one
// reference; later thread notifications keep it; DLL_PROCESS_DETACH drops
// the published reference (holders of their own, such as the log stream,
// keep the object alive until they let go).
void OnLibraryEntryNotification(DWORD reason) noexcept;

// Publishes a log made with `group` and `module` when none is published yet
// (the log stream's path). Returns the published log or null.
CNvFileLog* EnsureProcessFileLog(const wchar_t* group, HMODULE module) noexcept;

}  // namespace NvInstruLog
