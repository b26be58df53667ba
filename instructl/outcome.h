#pragma once
// What one command hands back to the entry point: the exit code and the text
// for standard output and standard error. Commands print nothing themselves,
// so their answers can be checked as values.
#include "platform/win32.h"

#include <string>

namespace instructl {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;   // a system call failed
constexpr int kExitBadInput = 2;  // the command line was refused; nothing changed

struct Outcome {
    int exitCode = kExitSuccess;
    std::wstring out;    // standard output, whole lines
    std::wstring error;  // standard error: at most one line

    [[nodiscard]] static Outcome Success(std::wstring text);
    // "NvInstruCtl: <message>" on standard error, exit 2.
    [[nodiscard]] static Outcome BadInput(const std::wstring& message);
    // "NvInstruCtl: <message>" on standard error, exit 1: a failure that is
    // not one system call's.
    [[nodiscard]] static Outcome Failure(const std::wstring& message);
    // The failure line of FormatWin32Failure with the system's message for
    // `code`, exit 1.
    [[nodiscard]] static Outcome Win32Failure(const std::wstring& action, DWORD code);
    // A failed COM call: one carrying a Win32 code as Win32Failure; any other
    // "NvInstruCtl: <action>: error 0x8xxxxxxx: <system text>", exit 1.
    [[nodiscard]] static Outcome HresultFailure(const std::wstring& action, HRESULT hr);
};

// "NvInstruCtl: <action>: error <code>: <system text>" and, for access
// denied, that an administrator must run the tool. One line: the system text
// as Plinth::MessageLine makes it (Plinth::SystemMessageLine gives it so).
[[nodiscard]] std::wstring FormatWin32Failure(const std::wstring& action, DWORD code,
                                              const std::wstring& systemText);

}  // namespace instructl
