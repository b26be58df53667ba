/*
 * The ETW-backed log. InitializeEx reads the group's properties, names the log, attaches a
 * configuration listener and applies the starting settings. EnsureStarted registers the provider
 * on first use, and ETW's control callback then delivers the session handle and level. Each
 * LogFormat call filters by the enabled switch and severity, formats the text, converts it to
 * UTF-8, serializes a record and sends one event through SwappableTraceApi. The switch, severity
 * and session handle are accessed with load and store. The critical section guards only
 * registration and unregistration.
 */
#include "logging/etw_logging.h"

#include "logging/etw_config_listener.h"
#include "logging/log_level.h"
#include "logging/log_line.h"
#include "platform/critical_section_lock.h"
#include "platform/last_error.h"
#include "platform/module_identity.h"

#include <cwchar>
#include <memory>

namespace ETWLogging {

namespace {

using Plinth::LastErrorOr;

// 2080 wide characters, or 4160 bytes; the same bytes hold the formatted text and, after it, its
// UTF-8 form.
constexpr size_t kFormatChars = 2080;
constexpr size_t kFormatBytes = kFormatChars * sizeof(wchar_t);
constexpr DWORD kSpinCount = 4000;

// Returns the file part only, or an empty string when the path cannot be split.
std::wstring FileNameOf(HMODULE module) {
    std::wstring directory, file;
    return Plinth::SplitModulePath(module, directory, file) ? file : std::wstring();
}

}  // namespace

// {CD1DAAD0-54CC-11E0-B8AF-0800200C9A66}
const GUID CETWLogging::kEventClassGuid = {0xCD1DAAD0, 0x54CC, 0x11E0,
                                           {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};

CETWLogging::CETWLogging() : eventClassGuid_(kEventClassGuid) {
    ::InitializeCriticalSectionAndSpinCount(&lock_, kSpinCount);
}

// Unregistering before the listener is released ends ETW's calls into ControlCallback, which uses
// listener_.
CETWLogging::~CETWLogging() {
    if (registered_) (void)Stop();
    registration_.Reset();
    listener_.reset();
    ::DeleteCriticalSection(&lock_);
}

DWORD CETWLogging::Initialize(const wchar_t* group, HMODULE module, const wchar_t* host) {
    return InitializeEx(nullptr, group, module, host, nullptr);
}

DWORD CETWLogging::InitializeEx(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                                LoggingConfigListenerIf* listener) {
    // A refused call leaves `listener` with the caller: it is taken only once
    // the properties are complete.
    if (registered_) return kErrorLogAlreadyInitialized;
    // Null group or host is allowed and becomes an empty string; an empty string passed in is
    // refused.
    if ((group != nullptr && *group == L'\0') || (host != nullptr && *host == L'\0')) {
        return ERROR_INVALID_PARAMETER;
    }
    group_ = group ? group : L"";
    host_ = host ? host : L"";

    // Properties are read once per object: a second call is refused. A call
    // that failed here left them unread, so the front end's fallback to the
    // default group can still read them.
    if (!appProperties_.Initialize(etwGroup)) return ERROR_INVALID_PARAMETER;
    std::unique_ptr<LoggingConfigListenerIf> given(listener);

    // A null module gives the process's executable.
    exeName_ = FileNameOf(nullptr);
    // The extension is stripped, so "tool.dll" gives "tool".
    moduleBase_ = GetModuleName(module, true);
    // Group "App" with module "tool" gives "App\tool"; with no module name the log name is just
    // the group.
    ComposeLogName();

    listener_.reset();
    if (given) {
        listener_ = std::move(given);
    } else {
        listener_ = std::make_unique<CETWConfigurationListener>(appProperties_);
    }
    // Attaching first lets the listener reach this log. The call after it applies the default
    // severity and then the registry overrides, before any trace session has enabled the provider.
    listener_->Attach(this);
    listener_->OnConfigurationChanged(true, kDefaultSeverity, 0);

    processId_ = ::GetCurrentProcessId();
    const Plinth::ModuleIdentity& identity = Plinth::GetOwnModuleIdentity();
    // Pointers into the module identity are kept rather than copies; FillRecord reads them for
    // each record and uses an empty string when they are unset.
    moduleFolder_ = &identity.directory;
    fileVersion_ = &identity.version;
    SetEventClassGuid(kEventClassGuid);
    return ERROR_SUCCESS;
}

std::wstring CETWLogging::GetModuleName(HMODULE module, bool stripExtension) {
    std::wstring name = FileNameOf(module);
    if (stripExtension) {
        // Only the last dot counts: "a.b.dll" gives "a.b", and a name with no dot is unchanged.
        const size_t dot = name.rfind(L'.');
        if (dot != std::wstring::npos) name.erase(dot);
    }
    return name;
}

void CETWLogging::ComposeLogName() { logName_ = moduleBase_.empty() ? group_ : group_ + L"\\" + moduleBase_; }

void CETWLogging::SetEventClassGuid(const GUID& guid) { eventClassGuid_ = guid; }

// `context` is the `this` passed to registerTraceGuids, so each callback reaches its own object.
ULONG WINAPI CETWLogging::ControlThunk(WMIDPREQUESTCODE requestCode, PVOID context, ULONG* /*bufferSize*/,
                                       PVOID buffer) {
    return static_cast<CETWLogging*>(context)->ControlCallback(static_cast<ULONG>(requestCode), buffer);
}

// The check and the registration happen under the lock, so threads that race through EnsureStarted
// register at most once.
ULONG CETWLogging::RegisterProvider() {
    Plinth::CriticalSectionLock guard(lock_);
    if (registered_) return ERROR_SUCCESS;
    TRACE_GUID_REGISTRATION traceGuid{&eventClassGuid_, nullptr};
    TRACEHANDLE handle = 0;
    const ULONG result = SwappableTraceApi().Active().registerTraceGuids(
        &CETWLogging::ControlThunk, this, &appProperties_.providerGuid, 1, &traceGuid, nullptr, nullptr, &handle);
    // A failed registration keeps handle 0. registered_ is set in either case, so later
    // EnsureStarted calls return at once, and UnregisterProvider makes no system call for handle
    // 0.
    registration_.Reset(result == ERROR_SUCCESS ? handle : 0);
    registered_ = 1;
    return result;
}

// The arguments are ignored. The check without the lock is only a fast path; RegisterProvider
// checks again under the lock.
DWORD CETWLogging::EnsureStarted(DWORD, const wchar_t*, const wchar_t*) {
    if (registered_) return ERROR_SUCCESS;
    return RegisterProvider();
}

ULONG CETWLogging::UnregisterProvider() {
    Plinth::CriticalSectionLock guard(lock_);
    // Release hands over the handle and leaves 0 behind, so a second call unregisters nothing.
    const TRACEHANDLE handle = registration_.Release();
    const ULONG result = handle != 0 ? SwappableTraceApi().Active().unregisterTraceGuids(handle) : ERROR_SUCCESS;
    registered_ = 0;
    return result;
}

ULONG CETWLogging::Stop() {
    // The log is switched off before unregistering, so other threads stop sending events before
    // the handle goes.
    SetEnabled(false);
    return UnregisterProvider();
}

DWORD CETWLogging::Uninitialize() { return registered_ ? Stop() : ERROR_SUCCESS; }

// Runs on ETW's thread when a session enables or disables the provider.
ULONG CETWLogging::ControlCallback(ULONG requestCode, void* buffer) {
    const TraceApi& api = SwappableTraceApi().Active();
    switch (requestCode) {
        case WMI_ENABLE_EVENTS: {
            ::SetLastError(ERROR_SUCCESS);
            // The last error is cleared before each query, so LastErrorOr sees only an error set
            // by that query.
            const TRACEHANDLE session = api.getTraceLoggerHandle(buffer);
            if (session == static_cast<TRACEHANDLE>(reinterpret_cast<ULONG_PTR>(INVALID_HANDLE_VALUE))) {
                return LastErrorOr(ERROR_INVALID_HANDLE);
            }
            sessionHandle_.store(session);
            if (listener_) {
                ::SetLastError(ERROR_SUCCESS);
                const UCHAR level = api.getTraceEnableLevel(session);
                // Level 0 is treated as a failed query and leaves the listener untouched, though
                // the session handle is already stored.
                if (level == 0) return LastErrorOr(ERROR_INVALID_PARAMETER);
                const ULONG flags = api.getTraceEnableFlags(session);
                listener_->OnConfigurationChanged(true, level, flags);
            }
            return ERROR_SUCCESS;
        }
        case WMI_DISABLE_EVENTS:
            // Disabling passes the current severity, so only the switch changes before the
            // listener applies its registry overrides.
            if (listener_) listener_->OnConfigurationChanged(false, severity_.load(), 0);
            // With handle 0 stored, later events are sent with no session.
            sessionHandle_.store(0);
            return ERROR_SUCCESS;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

void CETWLogging::GetLogName(std::wstring& out) { out = logName_; }
void CETWLogging::GetGroup(std::wstring& out) { out = group_; }
void CETWLogging::SetEnabled(bool enabled) { enabled_.store(enabled ? 1 : 0); }
bool CETWLogging::IsEnabled() { return enabled_.load() != 0; }
// Information records always pass. With severity 3, level 2 is dropped and level 4 is sent.
bool CETWLogging::IsLevelEnabled(DWORD level) { return level >= severity_.load() || level == kLevelInformation; }
// Entry and size limits do not apply to ETW, so these setters do nothing and the getters report 0.
void CETWLogging::SetMaxEntries(DWORD) {}
DWORD CETWLogging::GetMaxEntries() { return 0; }
void CETWLogging::SetMaxSize(DWORD) {}
DWORD CETWLogging::GetMaxSize() { return 0; }
void CETWLogging::SetSeverity(DWORD level) { severity_.store(ClampSeverity(level)); }
DWORD CETWLogging::GetSeverity() { return severity_.load(); }
// No reference counting: the object's lifetime is managed by its owner, not by these calls.
ULONG CETWLogging::AddRef() { return 0; }
ULONG CETWLogging::Release() { return 0; }
UCHAR CETWLogging::MapLevel(DWORD level) { return EtwLevelFor(level); }

// The string fields point into members of this object, so a record is valid only while the object
// lives. The module folder is filled only when the caller left it null.
void CETWLogging::FillRecord(const wchar_t* file, const wchar_t* function, int line, EtwRecordFields& record) {
    record.processId = processId_;
    record.threadId = ::GetCurrentThreadId();
    record.file = file;
    record.function = function;
    record.line = line;
    record.group = group_.c_str();
    if (record.moduleFolder == nullptr) record.moduleFolder = moduleFolder_ ? moduleFolder_->c_str() : L"";
    record.fileVersion = fileVersion_ ? fileVersion_->c_str() : L"";
    record.exeName = exeName_.c_str();
}

DWORD CETWLogging::LogFormatV(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                              const wchar_t* format, va_list arguments) {
    // A null format is an error, while a disabled log or filtered level returns success without
    // formatting.
    if (format == nullptr) return ERROR_INVALID_PARAMETER;
    if (!IsEnabled() || !IsLevelEnabled(level)) return ERROR_SUCCESS;

    // One stack buffer serves the text and, in its unused tail, its UTF-8 form.
    alignas(wchar_t) BYTE storage[kFormatBytes];
    wchar_t* text = reinterpret_cast<wchar_t*>(storage);
    va_list measure;
    // The copy is needed because _vsnwprintf consumes `arguments`, and measuring needs its own
    // pass over the arguments.
    va_copy(measure, arguments);
    // This call returns a negative value when the text does not fit. Measuring the copy then tells
    // a cut from a format error, which leaves chars at 0.
    const int formatted = _vsnwprintf(text, kFormatChars - 1, format, arguments);
    size_t chars = 0;
    if (formatted > 0) {
        chars = static_cast<size_t>(formatted);
    } else if (formatted < 0 && _vscwprintf(format, measure) >= 0) {
        // Cut: the whole buffer goes, its last character the terminating zero.
        text[kFormatChars - 1] = L'\0';
        chars = kFormatChars;
    }
    va_end(measure);

    // For 10 characters the UTF-8 starts at byte 20 and may use the other 4140 bytes. After a cut,
    // chars is 2080 and the tail is 0, so conversion goes straight to the heap.
    char* utf8 = reinterpret_cast<char*>(storage) + chars * sizeof(wchar_t);
    const size_t tail = kFormatBytes - chars * sizeof(wchar_t);
    std::unique_ptr<char[]> spill;
    int bytes = 0;
    if (chars > 0) {
        bytes = tail > 0 ? ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), utf8,
                                                 static_cast<int>(tail), nullptr, nullptr)
                         : 0;
        // 0 means the tail was too small, or no tail was free; the needed size is measured and the
        // text is converted again into a heap block.
        if (bytes == 0) {
            const int needed =
                ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), nullptr, 0, nullptr, nullptr);
            if (needed > 0) {
                spill = std::make_unique<char[]>(static_cast<size_t>(needed));
                bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(chars), spill.get(), needed,
                                              nullptr, nullptr);
                utf8 = spill.get();
            }
        }
    }
    // A failed conversion sends the event with an empty message rather than failing the call.
    if (bytes < 0) bytes = 0;

    EtwRecordFields fields;
    // Null file or function names are written as empty strings.
    FillRecord(file ? file : L"", function ? function : L"", line, fields);
    EtwByteBuffer record;
    SerializeEtwRecord(fields, static_cast<std::uint64_t>(bytes), record);
    EtwEvent event;
    BuildEtwEvent(eventClassGuid_, level, record, utf8, static_cast<size_t>(bytes), event);
    (void)SwappableTraceApi().Active().traceEvent(sessionHandle_.load(), &event.header);
    return ERROR_SUCCESS;
}

DWORD CETWLogging::LogFormatEx(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                               const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const DWORD result = LogFormatV(level, file, function, line, format, arguments);
    va_end(arguments);
    return result;
}

DWORD CETWLogging::LogTextEx(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                             const wchar_t* text) {
    (void)LogFormatEx(level, file, function, line, L"%s", text ? text : L"");
    return ERROR_SUCCESS;
}

DWORD CETWLogging::LogText(const wchar_t* file, const wchar_t* function, int line, DWORD level,
                           const wchar_t* text) {
    return LogTextEx(level, file, function, line, text);
}

DWORD CETWLogging::LogFormat(DWORD level, const wchar_t* file, const wchar_t* function, int line,
                             const wchar_t* format, ...) {
    // An empty format returns quietly. Checking the switch and level first avoids formatting a
    // record that would be dropped; LogFormatV checks them again.
    if (!IsEnabled() || !IsLevelEnabled(level) || format == nullptr || *format == L'\0') return ERROR_SUCCESS;
    va_list arguments;
    va_start(arguments, format);
    wchar_t text[kRecordTextChars];
    FormatRecordText(text, format, arguments);
    va_end(arguments);
    return LogTextEx(level, file, function, line, text);
}

// Each fixed-level entry point treats a null format as an error, unlike LogFormat. It formats
// before any enabled check and leaves the filtering to LogFormatV.
#define NV_FIXED_LEVEL(name, level)                                                                          \
    DWORD CETWLogging::name(const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) { \
        if (format == nullptr) return ERROR_INVALID_PARAMETER;                                               \
        va_list arguments;                                                                                   \
        va_start(arguments, format);                                                                         \
        wchar_t text[kRecordTextChars];                                                                      \
        FormatRecordText(text, format, arguments);                                                           \
        va_end(arguments);                                                                                   \
        return LogText(file, function, line, level, text);                                                   \
    }
// Five fixed-level entry points, each passing its own level constant to LogText.
NV_FIXED_LEVEL(LogNormal, kLevelNormal)
NV_FIXED_LEVEL(LogError, kLevelError)
NV_FIXED_LEVEL(LogWarning, kLevelWarning)
NV_FIXED_LEVEL(LogCritical, kLevelCritical)
NV_FIXED_LEVEL(LogInformation, kLevelInformation)
#undef NV_FIXED_LEVEL

}  // namespace ETWLogging
