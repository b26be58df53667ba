#pragma once
// The program's process-wide logger and its function-style entry. The
// program sets its identity once, before its first record:
//
//   ETWLogging::SetProcessLogIdentity(nullptr, L"NvLumoAct", ownModule, nullptr, 0);
//
// and each call site asks before it formats anything, which LogIfEnabled
// does for it:
//
//   ETWLogging::LogIfEnabled(kLevelNormal, L"NvRegistryEnum", L"CNvRegistryEnum::GetSubKeys", __LINE__,
//                            L"GetSubKeys - %s", keyName);
#include "logging/logging_if.h"
#include "logging/plinth_logger.h"

namespace ETWLogging {

struct LogHolder {
    CLoggingIf* logger = nullptr;                    // owned; null when no back end could be made
    Plinth::ILoggingHandler* plinthHandler = nullptr;  // registered by this holder, or null
    ~LogHolder();
};

// The identity the function-style entry passes on its first request. Later
// calls (and calls after the holder exists) change nothing that was made.
void SetProcessLogIdentity(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                           int forceFileLog);

// The process's holder; the first call makes it (once, even when threads
// race) from these arguments, later calls ignore them. After the exit routine
// has freed it, callers get a holder without a logger.
LogHolder& GetProcessLogger(const wchar_t* etwGroup, const wchar_t* group, HMODULE module, const wchar_t* host,
                            int forceFileLog);
// Same, with the identity set by SetProcessLogIdentity (defaults: group
// "_no_group", host "_no_host", the executable, ETW chosen by the registry).
LogHolder& GetProcessLogger();

// Makes the process's holder without a back end, so that every record of
// this process is dropped: for a process that runs the program's own readers
// to show what a run would do and must leave no log behind (the support
// tool). True when the holder has no logger now; false when one with a
// logger was made before (its records still go there).
[[nodiscard]] bool UseNoProcessLogger();

// The holder if it exists already, else null (never makes one).
LogHolder* PeekProcessLogger() noexcept;

// Function-style entry (see the top of this file). 0 (also when the holder
// is gone at exit); ERROR_FUNCTION_FAILED (1627) when there is no logger; the back end's code otherwise; E_FAIL for a
// format that cannot be expanded. Texts longer than 4160 characters are cut to 2080.
DWORD LogRecord(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...);

// The call-site shape of the function-style entry: fetch the holder, ask
// the logger whether `level` passes, and only then format and log.
template <typename... Args>
void LogIfEnabled(DWORD level, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                  Args... args) {
    LogHolder& holder = GetProcessLogger();
    if (holder.logger != nullptr && holder.logger->IsLevelEnabled(level))
        static_cast<void>(LogRecord(level, file, function, line, format, args...));
}

// Forwards Plinth::CLogger messages into the process logger.
class CPlinthLogHandler : public Plinth::ILoggingHandler {
public:
    ~CPlinthLogHandler();
    void HandleLog(DWORD type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) override;
    // Level of a Plinth message type: 0, 1 -> 1; 2 -> 4; others -> 2.
    [[nodiscard]] static DWORD MapType(DWORD type) noexcept;
    static CPlinthLogHandler& Instance();
};

}  // namespace ETWLogging
