#include "logging/process_logger.h"

#include "logging/log_stream.h"

#include "logging/log_builder.h"
#include "logging/log_level.h"

#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ETWLogging {

namespace {

constexpr size_t kRecordLimit = 4160;
constexpr size_t kCutLength = 2080;

struct Identity {
    std::optional<std::wstring> etwGroup;
    std::optional<std::wstring> group = std::wstring(L"_no_group");
    HMODULE module = nullptr;
    std::optional<std::wstring> host = std::wstring(L"_no_host");
    int forceFileLog = 0;
};

Identity& ProcessIdentity() {
    static Identity identity;
    return identity;
}

const wchar_t* OrNull(const std::optional<std::wstring>& text) { return text ? text->c_str() : nullptr; }

std::optional<std::wstring> Copy(const wchar_t* text) {
    return text ? std::optional<std::wstring>(text) : std::nullopt;
}

std::atomic<LogHolder*> g_holder{nullptr};
// Set by UseNoProcessLogger before the holder is made: no back end is built.
std::atomic<bool> g_noBackEnd{false};
// Set when the exit routine has freed the holder: a record written later (from
// a static destructor) must not reach the freed holder or its logger.
std::atomic<bool> g_holderGone{false};

// Frees the holder at exit. Made before the forwarding handler's instance, so
// that instance is destroyed (and unregisters itself) first.
struct HolderCleanup {
    ~HolderCleanup() {
        g_holderGone.store(true);
        delete g_holder.exchange(nullptr);
    }
};

// What callers get after the exit routine: a holder without a logger. Never
// freed, so it stays valid for whatever runs after it.
LogHolder& HolderAfterExit() {
    static LogHolder* const empty = new LogHolder();
    return *empty;
}

void DestroyLogger(CLoggingIf* logger) {
    // The ETW log is deleted by its owner; the file log counts references.
    if (dynamic_cast<CLoggingIf_ex*>(logger) != nullptr) {
        delete logger;
    } else {
        logger->Release();
    }
}

LogHolder* CreateHolder(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                        int forceFileLog) {
    static HolderCleanup cleanup;
    auto holder = std::make_unique<LogHolder>();
    g_holder.store(holder.get());
    if (g_noBackEnd.load()) return holder.release();
    try {
        CLogBuilderIf_ex& builder = CDefaultLogBuilder::Instance();
        CLoggingIf* logger = nullptr;
        if (!builder.BuildEx(etwGroup, group, module, host, forceFileLog, logger) &&
            !builder.Build(group, module, host, forceFileLog, logger)) {
            return holder.release();
        }
        if (holder->logger != nullptr) DestroyLogger(holder->logger);
        holder->logger = logger;

        CPlinthLogHandler& forwarder = CPlinthLogHandler::Instance();
        if (Plinth::CLogger::RegisterHandler(&forwarder) == ERROR_SUCCESS) {
            if (holder->plinthHandler != nullptr && holder->plinthHandler != &forwarder) {
                (void)Plinth::CLogger::UnregisterHandler(holder->plinthHandler);
            }
            holder->plinthHandler = &forwarder;
        }
    } catch (...) {
        g_holder.store(nullptr);
        throw;
    }
    return holder.release();
}

}  // namespace

LogHolder::~LogHolder() {
    if (plinthHandler != nullptr) (void)Plinth::CLogger::UnregisterHandler(plinthHandler);
    plinthHandler = nullptr;
    if (logger != nullptr) DestroyLogger(logger);
    logger = nullptr;
}

void SetProcessLogIdentity(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                           int forceFileLog) {
    Identity& identity = ProcessIdentity();
    identity.etwGroup = Copy(etwGroup);
    identity.group = Copy(group);
    identity.module = module;
    identity.host = Copy(host);
    identity.forceFileLog = forceFileLog;
}

LogHolder& GetProcessLogger(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                            int forceFileLog) {
    // The runtime's guarded initialisation runs the creation once; racing
    // callers wait, and a creation that throws is tried again next time.
    static LogHolder* const holder = CreateHolder(etwGroup, group, module, host, forceFileLog);
    if (g_holderGone.load()) return HolderAfterExit();
    return *holder;
}

LogHolder& GetProcessLogger() {
    const Identity& identity = ProcessIdentity();
    return GetProcessLogger(OrNull(identity.etwGroup), OrNull(identity.group), identity.module,
                            OrNull(identity.host), identity.forceFileLog);
}

bool UseNoProcessLogger() {
    g_noBackEnd.store(true);
    return GetProcessLogger().logger == nullptr;
}

LogHolder* PeekProcessLogger() noexcept { return g_holder.load(); }

DWORD LogRecord(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) {
    if (g_holderGone.load()) return ERROR_SUCCESS;  // no holder any more: nothing to do
    LogHolder& holder = GetProcessLogger();
    CLoggingIf* logger = holder.logger;
    if (logger == nullptr) return kErrorNoLogger;
    const DWORD started = logger->EnsureStarted(level, file, function);
    if (started != ERROR_SUCCESS) return started;
    if (format == nullptr) return ERROR_INVALID_PARAMETER;

    va_list arguments;
    va_start(arguments, format);
    if (auto* extended = dynamic_cast<CLoggingIf_ex*>(logger)) {
        if (extended->IsLevelEnabled(level)) (void)extended->LogFormatV(level, file, function, line, format, arguments);
        va_end(arguments);
        return ERROR_SUCCESS;
    }
    // One byte more than the limit tells a text of exactly 4160 characters
    // (kept whole) from a longer one (cut to 2080).
    wchar_t text[kRecordLimit + 2];
    va_list measure;
    va_copy(measure, arguments);
    const int length = _vsnwprintf(text, kRecordLimit + 1, format, arguments);
    if (length < 0 && _vscwprintf(format, measure) < 0) {
        va_end(measure);
        va_end(arguments);
        return static_cast<DWORD>(E_FAIL);
    }
    text[length < 0 || static_cast<size_t>(length) > kRecordLimit ? kCutLength : static_cast<size_t>(length)] = L'\0';
    va_end(measure);
    va_end(arguments);
    return logger->LogText(file, function, line, level, text);
}

CPlinthLogHandler& CPlinthLogHandler::Instance() {
    static CPlinthLogHandler instance;
    return instance;
}

CPlinthLogHandler::~CPlinthLogHandler() {
    if (LogHolder* holder = g_holder.load()) {
        if (holder->plinthHandler != nullptr) (void)Plinth::CLogger::UnregisterHandler(holder->plinthHandler);
        holder->plinthHandler = nullptr;
    }
}

DWORD CPlinthLogHandler::MapType(DWORD type) noexcept {
    if (type == Plinth::kPlinthSilent || type == Plinth::kPlinthInformation) return 1;
    return type == Plinth::kPlinthError ? 4 : 2;
}

void CPlinthLogHandler::HandleLog(DWORD type, const wchar_t* file, const wchar_t* function, int line,
                                  const wchar_t* text) {
    const DWORD level = MapType(type);
    LogHolder* holder = g_holder.load();
    if (holder == nullptr || holder->logger == nullptr) return;
    CLoggingIf* logger = holder->logger;
    if (logger->EnsureStarted(level, file, function) != ERROR_SUCCESS) return;
    if (auto* extended = dynamic_cast<CLoggingIf_ex*>(logger)) {
        (void)extended->LogTextEx(level, file, function, line, text);
    } else {
        (void)logger->LogText(file, function, line, level, text);
    }
}

}  // namespace ETWLogging
