#pragma once
// The program's file log, chosen by the front end when "Logging Mechanism"
// is 1 or the file log is forced (see log_builder.h). Used through CLoggingIf.
#include "logging/file_log_core.h"
#include "logging/logging_if.h"

#include <atomic>

namespace ETWLogging {

class CLogging : public CLoggingIf {
public:
    CLogging() noexcept;
    ~CLogging() override;

    // 0; ERROR_INVALID_PARAMETER (87) (empty group or host, no CommonAppData), ERROR_OUTOFMEMORY (14),
    // kErrorLogAlreadyInitialized (20001), or the system error of the mutex (the object is reset on any failure).
    DWORD Initialize(const wchar_t* group, HMODULE module, const wchar_t* host) override;
    DWORD EnsureStarted(DWORD level, const wchar_t* file, const wchar_t* function) override;
    void GetLogName(std::wstring& out) override;
    void GetGroup(std::wstring& out) override;
    DWORD Uninitialize() override;  // kErrorLogNotInitialized (20002) when not initialised
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    DWORD LogFormat(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                    ...) override;
    // ERROR_INVALID_PARAMETER (87) for a missing or empty text, a level outside 1..6 or a folder that
    // could not be made; ERROR_TIMEOUT when another writer held the log's
    // mutex for 7 s (the record is dropped); else 0 or a file error.
    DWORD LogText(const wchar_t* file, const wchar_t* function, int line, DWORD level,
                  const wchar_t* text) override;
    bool IsLevelEnabled(DWORD level) override;
    void SetMaxEntries(DWORD count) override;  // 2..100
    DWORD GetMaxEntries() override;
    void SetMaxSize(DWORD bytes) override;  // 262144..10485760
    DWORD GetMaxSize() override;
    void SetSeverity(DWORD level) override;
    DWORD GetSeverity() override;
    ULONG AddRef() override;
    ULONG Release() override;  // deletes the object at zero
    DWORD LogNormal(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogError(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogWarning(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogCritical(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogInformation(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                         ...) override;

    // Copies the machine-wide application-data folder into `buffer`; 0, or ERROR_INVALID_PARAMETER (87)
    // when it cannot be obtained or the buffer is missing or too small.
    virtual DWORD GetCommonAppDataFolder(wchar_t* buffer, DWORD capacity);

    [[nodiscard]] DWORD GetOptions() const noexcept { return core_.options; }
    [[nodiscard]] const std::wstring& GetFolder() const noexcept { return core_.folder; }

private:
    DWORD FormatAndWrite(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                         const wchar_t* format, va_list arguments);
    void ReadConfiguration();

    detail::FileLogCore core_;
    std::atomic<ULONG> refCount_{0};
};

}  // namespace ETWLogging
