#pragma once
// The logger interface both back ends of the program implement: the file log
// (CLogging) and the ETW log (CETWLogging). Call sites do not use it
// directly but through LogRecord (process_logger.h) or the log stream
// (log_stream.h); callers that need the ETW operations ask with
// dynamic_cast<CLoggingIf_ex*>.
#include "platform/win32.h"

#include <cstdarg>
#include <string>

namespace ETWLogging {

class LoggingConfigListenerIf;
struct EtwRecordFields;

class CLoggingIf {
public:
    virtual ~CLoggingIf() = default;
    // 0, or a Windows error code.
    virtual DWORD Initialize(const wchar_t* group, HMODULE module, const wchar_t* host) = 0;
    // Called before every record; a non-zero result aborts the record.
    virtual DWORD EnsureStarted(DWORD level, const wchar_t* file, const wchar_t* function) = 0;
    // The ETW log's composed name and group; the file log leaves `out` as is.
    virtual void GetLogName(std::wstring& out) = 0;
    virtual void GetGroup(std::wstring& out) = 0;
    virtual DWORD Uninitialize() = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual bool IsEnabled() = 0;
    // printf-style (%s takes a wide string); filters by enabled state and
    // threshold, then writes.
    virtual DWORD LogFormat(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                            const wchar_t* format, ...) = 0;
    // One finished record, no threshold test.
    virtual DWORD LogText(const wchar_t* file, const wchar_t* function, int line, DWORD level,
                          const wchar_t* text) = 0;
    virtual bool IsLevelEnabled(DWORD level) = 0;
    virtual void SetMaxEntries(DWORD count) = 0;
    virtual DWORD GetMaxEntries() = 0;
    virtual void SetMaxSize(DWORD bytes) = 0;
    virtual DWORD GetMaxSize() = 0;
    virtual void SetSeverity(DWORD level) = 0;  // clamped to 1..6
    virtual DWORD GetSeverity() = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    // Fixed levels 1, 4, 2, 5, 3; at most 4159 characters; no threshold test.
    virtual DWORD LogNormal(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) = 0;
    virtual DWORD LogError(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) = 0;
    virtual DWORD LogWarning(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) = 0;
    virtual DWORD LogCritical(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) = 0;
    virtual DWORD LogInformation(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                                 ...) = 0;
};

class CLoggingIf_ex : public CLoggingIf {
public:
    virtual DWORD InitializeEx(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                               LoggingConfigListenerIf* listener) = 0;
    virtual DWORD LogTextEx(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                            const wchar_t* text) = 0;
    virtual DWORD LogFormatV(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                             const wchar_t* format, va_list arguments) = 0;
    virtual DWORD LogFormatEx(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                              const wchar_t* format, ...) = 0;
    // ETW control requests (4 enable, 5 disable) with the request's buffer.
    virtual ULONG ControlCallback(ULONG requestCode, void* buffer) = 0;
    virtual void SetEventClassGuid(const GUID& guid) = 0;
    virtual std::wstring GetModuleName(HMODULE module, bool stripExtension) = 0;
    virtual void ComposeLogName() = 0;
    virtual ULONG UnregisterProvider() = 0;
    virtual ULONG Stop() = 0;
    virtual UCHAR MapLevel(DWORD level) = 0;
    virtual void FillRecord(const wchar_t* file, const wchar_t* function, int line, EtwRecordFields& record) = 0;
};

// Receives the on/off switch and threshold from the trace session and the
// registry (ETW log only).
class LoggingConfigListenerIf {
public:
    virtual void OnConfigurationChanged(bool enabled, DWORD severity, DWORD flags) = 0;
    virtual ~LoggingConfigListenerIf() = default;
    // Refused (false) when already attached or `logger` is null.
    virtual bool Attach(CLoggingIf_ex* logger) = 0;
    virtual void GetConfigKey(HKEY& root, std::wstring& path) = 0;
    virtual void ApplyRegistry(HKEY root, const std::wstring& path) = 0;
};

}  // namespace ETWLogging
