#pragma once
// The program's default back end: each record becomes one classic ETW event
// from the suite's trace provider (registered on the first EnsureStarted).
// Made by the front end (log_builder.h); used through CLoggingIf.
#include "logging/etw_app_properties.h"
#include "logging/etw_event.h"
#include "logging/logging_if.h"
#include "logging/trace_api.h"

#include <atomic>
#include <memory>

namespace ETWLogging {

class CETWLogging : public CLoggingIf_ex {
public:
    CETWLogging();
    ~CETWLogging() override;
    CETWLogging(const CETWLogging&) = delete;
    CETWLogging& operator=(const CETWLogging&) = delete;

    DWORD Initialize(const wchar_t* group, HMODULE module, const wchar_t* host) override;
    // Registers the provider on the first call and returns that result; 0 later.
    DWORD EnsureStarted(DWORD level, const wchar_t* file, const wchar_t* function) override;
    void GetLogName(std::wstring& out) override;
    void GetGroup(std::wstring& out) override;
    DWORD Uninitialize() override;
    void SetEnabled(bool enabled) override;
    bool IsEnabled() override;
    DWORD LogFormat(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                    ...) override;
    DWORD LogText(const wchar_t* file, const wchar_t* function, int line, DWORD level,
                  const wchar_t* text) override;
    bool IsLevelEnabled(DWORD level) override;  // level >= severity, or level 3
    void SetMaxEntries(DWORD count) override;
    DWORD GetMaxEntries() override;
    void SetMaxSize(DWORD bytes) override;
    DWORD GetMaxSize() override;
    void SetSeverity(DWORD level) override;  // clamped to 1..6
    DWORD GetSeverity() override;
    ULONG AddRef() override;   // 0: the owner deletes this log
    ULONG Release() override;  // 0
    DWORD LogNormal(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogError(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogWarning(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogCritical(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) override;
    DWORD LogInformation(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                         ...) override;

    // 0; kErrorLogAlreadyInitialized (20001) when the provider is registered already; ERROR_INVALID_PARAMETER (87) for
    // an empty group or host, incomplete application properties, or properties read by an earlier call. The object owns
    // `listener` once the call gets past those checks; a refused call leaves it with the caller.
    DWORD InitializeEx(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                       LoggingConfigListenerIf* listener) override;
    DWORD LogTextEx(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                    const wchar_t* text) override;
    // ERROR_INVALID_PARAMETER (87) for a null format; otherwise 0 (a failed event write is ignored).
    DWORD LogFormatV(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                     va_list arguments) override;
    DWORD LogFormatEx(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                      ...) override;
    ULONG ControlCallback(ULONG requestCode, void* buffer) override;
    void SetEventClassGuid(const GUID& guid) override;
    std::wstring GetModuleName(HMODULE module, bool stripExtension) override;
    void ComposeLogName() override;
    ULONG UnregisterProvider() override;
    ULONG Stop() override;
    UCHAR MapLevel(DWORD level) override;
    void FillRecord(const wchar_t* file, const wchar_t* function, int line, EtwRecordFields& record) override;

    [[nodiscard]] const internal::ETWAppProperties& AppProperties() const noexcept { return appProperties_; }
    [[nodiscard]] TRACEHANDLE SessionHandle() const noexcept { return sessionHandle_.load(); }
    [[nodiscard]] bool IsRegistered() const noexcept { return registered_ != 0; }

    // The event class every record carries.
    static const GUID kEventClassGuid;

private:
    static ULONG WINAPI ControlThunk(WMIDPREQUESTCODE requestCode, PVOID context, ULONG* bufferSize, PVOID buffer);
    ULONG RegisterProvider();

    LONG registered_ = 0;
    CRITICAL_SECTION lock_;
    DWORD processId_ = 0;
    GUID eventClassGuid_;
    std::unique_ptr<LoggingConfigListenerIf> listener_;
    std::atomic<DWORD> enabled_{1};
    std::atomic<DWORD> severity_{3};
    std::wstring group_;
    std::wstring host_;
    std::wstring exeName_;
    std::wstring moduleBase_;
    std::wstring logName_;
    const std::wstring* moduleFolder_ = nullptr;  // process-wide, read once
    const std::wstring* fileVersion_ = nullptr;
    std::atomic<TRACEHANDLE> sessionHandle_{0};
    UniqueTraceRegistration registration_;
    internal::ETWAppProperties appProperties_;
};

}  // namespace ETWLogging
