#pragma once
// The library's file log. The library's entry point creates and publishes
// one per process (see library_log.h); call sites use its fixed-level
// operations:
//
//   if (CNvFileLog* log = NvInstruLog::GetProcessFileLog())
//       log->LogError(L"NvInstru", L"SendInstrumentData", __LINE__, L"Call failed: 0x%08X", hr);
#include "logging/file_log_core.h"
#include "logging/nv_log.h"

#include <atomic>
#include <string>
#include <cstdarg>

class CNvFileLog : public CNvLog<CNvFileLog> {
public:
    CNvFileLog() noexcept;
    ~CNvFileLog() override;

    // Log folder, files and mutex are named after the process executable;
    // `module` only changes the name shown in each line. 0, 87 (empty group
    // or host, no paths), ERROR_OUTOFMEMORY (14), kErrorLogAlreadyInitialized (20001), or a system error (object reset
    // then).
    DWORD Initialize(const wchar_t* group, HMODULE module, const wchar_t* host) override;
    DWORD Uninitialize() override;  // kErrorLogNotInitialized (20002) when not initialised
    DWORD LogText(const wchar_t* file, const wchar_t* function, int line, DWORD level,
                  const wchar_t* text) override;
    DWORD LogNormal(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogError(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogWarning(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogCritical(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogInformation(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                         ...) override;
    bool IsLevelEnabled(DWORD level) override;  // level >= severity (the enabled state is not asked)
    ULONG AddRef() override;
    ULONG Release() override;  // deletes the object at zero

    // Fixed-level entry with an argument list, shared by the five operations.
    DWORD LogLevelV(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                    va_list arguments);

    void SetEnabled(bool enabled) noexcept { core_.enabled = enabled; }
    [[nodiscard]] bool IsEnabled() const noexcept { return core_.enabled; }
    void SetSeverity(DWORD level) noexcept;
    [[nodiscard]] DWORD GetSeverity() const noexcept { return core_.severity; }
    [[nodiscard]] DWORD GetMaxSize() const noexcept { return core_.maxSize; }
    [[nodiscard]] DWORD GetMaxEntries() const noexcept { return core_.maxEntries; }
    [[nodiscard]] DWORD GetOptions() const noexcept { return core_.options; }
    [[nodiscard]] const std::wstring& GetFolder() const noexcept { return core_.folder; }
    [[nodiscard]] const std::wstring& GetLogName() const noexcept { return core_.logName; }

private:
    void ReadConfiguration();

    ETWLogging::detail::FileLogCore core_;
    std::atomic<ULONG> refCount_{0};
};

namespace NvInstruLog {

// Makes the library's folders: every missing level of `folder` is created,
// and a file standing where a level should be is deleted first (or, when it
// cannot be, scheduled for deletion at the next restart).
[[nodiscard]] bool MakeLibraryLogFolder(const std::wstring& folder);

// What to append to WinInit.Ini (current content `existing`) so that the
// file `shortPath` is deleted at the next start of a system outside the NT
// family: a "NUL=<path>" line, under a new "[rename]" section unless the file
// has one already.
[[nodiscard]] std::string ComposeWinInitDeleteEntry(const std::string& existing, const std::string& shortPath);

}  // namespace NvInstruLog
