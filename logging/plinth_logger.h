#pragma once
// The platform library's logger: one handler slot per process. Platform code
// logs with
//
//   Plinth::CLogger::Log(Plinth::kPlinthError, L"Registry\\reg_key", L"Plinth::CRegKey::Open", __LINE__,
//                        L"Open failed: %u", error);
//
// and the program's front end registers a handler that forwards into the
// process logger. Registering and unregistering belong to start-up and exit.
#include "platform/win32.h"

#include <string>

namespace Plinth {

// Message types.
constexpr DWORD kPlinthSilent = 0;
constexpr DWORD kPlinthInformation = 1;
constexpr DWORD kPlinthError = 2;

class ILoggingHandler {
public:
    virtual void HandleLog(DWORD type, const wchar_t* file, const wchar_t* function, int line,
                           const wchar_t* text) = 0;

protected:
    ~ILoggingHandler() = default;
};

// The fallback handler: writes each message to the debugger output.
class CDefaultLoggingHandler : public ILoggingHandler {
public:
    void HandleLog(DWORD type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) override;

    // The process-wide instance.
    static CDefaultLoggingHandler& Instance() noexcept;
    // The line HandleLog sends; empty for type 0.
    static std::wstring FormatLine(DWORD type, const wchar_t* file, const wchar_t* function, int line,
                                   const wchar_t* text);
};

class CLogger {
public:
    // 0; ERROR_INVALID_PARAMETER (87) for a null handler; ERROR_INVALID_STATE (5023) when another (non-default) handler
    // is registered (kept).
    static DWORD RegisterHandler(ILoggingHandler* handler);
    // 0; ERROR_INVALID_PARAMETER (87) for a null handler; ERROR_INVALID_STATE (5023) when it is not the registered one.
    static DWORD UnregisterHandler(ILoggingHandler* handler);
    // printf-style (%s takes a wide string). 0, ERROR_INVALID_PARAMETER (87) without a format, or the
    // registration's error. A format the runtime refuses goes out unformatted.
    static DWORD Log(DWORD type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...);

    // The handler now registered, or null.
    static ILoggingHandler* RegisteredHandler() noexcept;
};

// The system's text for `code` (language neutral, at most 1024 characters).
std::wstring SystemMessageText(DWORD code);

}  // namespace Plinth
