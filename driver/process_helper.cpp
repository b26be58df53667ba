/*
 * Starts a program on the interactive desktop without waiting for it, logging records before and
 * after CreateProcessW and one for the outcome. DisplayText builds the program text those records
 * show. The handles that CreateProcessW returns are wrapped at once and released straight after a
 * successful start.
 */
#include "driver/process_helper.h"

#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "platform/last_error.h"
#include "platform/unique_resource.h"

using ETWLogging::kLevelError;
using ETWLogging::LogStreamRecord;

namespace {

constexpr wchar_t kSourceFile[] = L"process_helper";
// Every record that _CreateProcessAndWaitEx writes carries this one function name.
constexpr wchar_t kFunction[] = L"CNvProcessHelper::_CreateProcessAndWaitEx";

// The start-up structure the suite has always handed CreateProcessW on x64.
static_assert(sizeof(STARTUPINFOW) == 104, "unexpected STARTUPINFOW layout");

}  // namespace

std::wstring CNvProcessHelper::DisplayText(const wchar_t* applicationName, const wchar_t* commandLine) {
    // For C:\p.exe and /q the text is "C:\p.exe" /q, quotes included; a longer result loses
    // whatever lies beyond 1039 characters.
    std::wstring text = L"\"";
    text += applicationName;
    text += L"\" ";
    text += commandLine;
    if (text.size() > kDisplayTextLimit) text.resize(kDisplayTextLimit);
    return text;
}

DWORD CNvProcessHelper::_CreateProcessAndWaitEx(const wchar_t* applicationName, wchar_t* commandLine) {
    // Checked before DisplayText, which would otherwise append a null pointer to a std::wstring.
    if (applicationName == nullptr || commandLine == nullptr) return ERROR_INVALID_PARAMETER;
    const std::wstring display = DisplayText(applicationName, commandLine);

    // CreateProcessW takes the desktop name as writable text.
    wchar_t desktop[] = L"winsta0\\default";
    // Zeroing leaves every other field at its default; cb must give the structure's size.
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.lpDesktop = desktop;
    // Zeroed so that after a failed start both handle fields are null when wrapped below.
    PROCESS_INFORMATION process = {};

    LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__) << L"Start Create Process. Program : " << display;
    const BOOL started = ::CreateProcessW(applicationName, commandLine, nullptr, nullptr, FALSE,
                                          NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process);
    // The error is taken straight after the call, before any log record could change the thread's
    // last error.
    const DWORD error = started ? ERROR_SUCCESS : Plinth::LastErrorOr(ERROR_FUNCTION_FAILED);
    // Wrapping both handles before the outcome is checked means they are released on the failure
    // path as well.
    Plinth::UniqueHandle thread(process.hThread);
    Plinth::UniqueHandle child(process.hProcess);
    LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__) << L"End Create Process. Program : " << display;
    if (!started) {
        LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__) << L"Create Process failed. Error code = "
                                                                       << error;
        return error;
    }
    // The program runs on its own: nothing waits for it or keeps a handle.
    thread.Reset();
    child.Reset();
    LogStreamRecord(kLevelError, kSourceFile, kFunction, __LINE__) << L"Create Process Success. Error code = "
                                                                   << ERROR_SUCCESS;
    return ERROR_SUCCESS;
}
