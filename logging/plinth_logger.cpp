/*
 * Keeps one process-wide handler slot and sends every Plinth message through it. Log fills an
 * empty slot with the default handler, which writes to the debugger output, then formats the
 * arguments into a heap buffer and passes the text on. RegisterHandler may take the slot when it
 * is empty, already this handler, or held by the default instance. UnregisterHandler clears the
 * slot only for the registered handler and reports mismatches through Log itself. The slot is a
 * plain global pointer without synchronisation.
 */
#include "logging/plinth_logger.h"

#include <cstdarg>
#include <cwchar>
#include <new>
#include <vector>

namespace Plinth {

namespace {

// File and function names reported for the logger's own messages.
constexpr wchar_t kInternalFile[] = L"Logging\\internal_logging";
constexpr wchar_t kRegisterFunction[] = L"Plinth::CLogger::RegisterHandler";
constexpr wchar_t kUnregisterFunction[] = L"Plinth::CLogger::UnregisterHandler";

// Null until the first RegisterHandler or the first Log.
ILoggingHandler* g_handler = nullptr;

unsigned LowAddress(const void* pointer) {
    // %08X takes an unsigned value, so only the low 32 bits of a pointer are shown;
    // 0x00007FF612345678 prints as 12345678.
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFFFFFFu);
}

}  // namespace

std::wstring SystemMessageText(DWORD code) {
    wchar_t text[1024] = {};
    // On failure FormatMessageW returns 0, which gives an empty string.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                          MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL), text, 1024, nullptr);
    return std::wstring(text, length);
}

CDefaultLoggingHandler& CDefaultLoggingHandler::Instance() noexcept {
    static CDefaultLoggingHandler instance;
    return instance;
}

std::wstring CDefaultLoggingHandler::FormatLine(DWORD type, const wchar_t* file, const wchar_t* function, int line,
                                                const wchar_t* text) {
    // Type 0 yields an empty line, so HandleLog sends nothing.
    if (type == kPlinthSilent) return std::wstring();
    // Any type other than 0, 1 or 2 is labelled UNKNOWN.
    const wchar_t* format = type == kPlinthInformation ? L"%s(%d): [INFO]: [%s]: %s\n"
                            : type == kPlinthError     ? L"%s(%d): [ERROR]: [%s]: %s\n"
                                                       : L"%s(%d): [UNKNOWN]: [%s]: %s\n";
    const wchar_t* f = file ? file : L"";
    const wchar_t* fn = function ? function : L"";
    const wchar_t* t = text ? text : L"";
    // The count excludes the terminator. For "a", 7, "f", "x" at type 1, the line "a(7): [INFO]:
    // [f]: x\n" is 21 characters, so a 22-character buffer is made and then trimmed to 21.
    const int length = _scwprintf(format, f, line, fn, t);
    if (length <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(length) + 1, L'\0');
    _snwprintf(out.data(), out.size(), format, f, line, fn, t);
    out.resize(static_cast<size_t>(length));
    return out;
}

void CDefaultLoggingHandler::HandleLog(DWORD type, const wchar_t* file, const wchar_t* function, int line,
                                       const wchar_t* text) {
    const std::wstring out = FormatLine(type, file, function, line, text);
    if (!out.empty()) ::OutputDebugStringW(out.c_str());
}

ILoggingHandler* CLogger::RegisteredHandler() noexcept { return g_handler; }

DWORD CLogger::RegisterHandler(ILoggingHandler* handler) {
    if (handler == nullptr) {
        Log(kPlinthError, kInternalFile, kRegisterFunction, 62, L"%s: Cannot Register (NULL) handler",
            SystemMessageText(ERROR_INVALID_PARAMETER).c_str());
        return ERROR_INVALID_PARAMETER;
    }
    // The default instance never blocks a real handler, and registering the same handler again
    // succeeds.
    if (g_handler == nullptr || g_handler == handler || g_handler == &CDefaultLoggingHandler::Instance()) {
        g_handler = handler;
        return ERROR_SUCCESS;
    }
    // The existing handler is kept and receives this error itself; because the slot is not empty,
    // Log does not register the default.
    Log(kPlinthError, kInternalFile, kRegisterFunction, 72,
        L"%s: Registered Logging Handler 0x%08X cannot be replaced with 0x%08X",
        SystemMessageText(ERROR_INVALID_STATE).c_str(), LowAddress(g_handler), LowAddress(handler));
    return ERROR_INVALID_STATE;
}

DWORD CLogger::UnregisterHandler(ILoggingHandler* handler) {
    if (handler == nullptr) {
        Log(kPlinthError, kInternalFile, kUnregisterFunction, 97, L"%s: Cannot Unregister (NULL) handler",
            SystemMessageText(ERROR_INVALID_PARAMETER).c_str());
        return ERROR_INVALID_PARAMETER;
    }
    if (handler == g_handler) {
        g_handler = nullptr;
        return ERROR_SUCCESS;
    }
    const std::wstring invalidState = SystemMessageText(ERROR_INVALID_STATE);
    if (g_handler == nullptr) {
        // Said through the handler that asked, as nobody else is listening.
        g_handler = handler;
        Log(kPlinthError, kInternalFile, kUnregisterFunction, 107,
            L"%s: Request to Unregister Logging handler 0x%08X, but none are registered", invalidState.c_str(),
            LowAddress(handler));
        g_handler = nullptr;
        return ERROR_INVALID_STATE;
    }
    ILoggingHandler* const registered = g_handler;
    const wchar_t* const format =
        L"%s: Failed to Unregister Logging handler (requested handler 0x%08X != registered handler 0x%08X)";
    Log(kPlinthError, kInternalFile, kUnregisterFunction, 115, format, invalidState.c_str(), LowAddress(handler),
        LowAddress(registered));
    // The mismatch message goes first to the registered handler and then, after the swap, to the
    // requester. The slot is then restored.
    g_handler = handler;
    Log(kPlinthError, kInternalFile, kUnregisterFunction, 120, format, invalidState.c_str(), LowAddress(handler),
        LowAddress(registered));
    g_handler = registered;
    return ERROR_INVALID_STATE;
}

DWORD CLogger::Log(DWORD type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format, ...) {
    if (g_handler == nullptr) {
        const DWORD result = RegisterHandler(&CDefaultLoggingHandler::Instance());
        // The result is returned only when the slot is still empty after the attempt.
        if (g_handler == nullptr) return result;
    }
    // The default handler stays registered even when the format is null.
    if (format == nullptr) return ERROR_INVALID_PARAMETER;
    va_list arguments;
    va_start(arguments, format);
    va_list measure;
    // _vscwprintf uses up its va_list, so the measurement runs on a copy and the original is kept
    // for _vsnwprintf.
    va_copy(measure, arguments);
    const int length = _vscwprintf(format, measure);
    va_end(measure);
    if (length < 0) {
        // Not an allocation failure: the runtime refused the format. The
        // message is not lost; it goes out unformatted.
        va_end(arguments);
        g_handler->HandleLog(type, file, function, line, format);
        return ERROR_SUCCESS;
    }
    // A failed nothrow allocation returns null instead of throwing, and the failure is reported as
    // a fixed error text.
    wchar_t* message = new (std::nothrow) wchar_t[static_cast<size_t>(length) + 1];
    if (message == nullptr) {
        va_end(arguments);
        g_handler->HandleLog(kPlinthError, file, function, line,
                             L"General memory-allocation failure in Plinth logger.");
        return ERROR_SUCCESS;
    }
    _vsnwprintf(message, static_cast<size_t>(length) + 1, format, arguments);
    message[length] = L'\0';
    va_end(arguments);
    // The handler gets a pointer that is valid only during the call; the buffer is freed right
    // after.
    g_handler->HandleLog(type, file, function, line, message);
    delete[] message;
    return ERROR_SUCCESS;
}

}  // namespace Plinth
