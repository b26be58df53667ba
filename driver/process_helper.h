#pragma once
#include "platform/win32_api.h"

#include <string>

// Starts a program on the interactive desktop and reports the outcome in the
// log. Its system-function table is bound by the launch but not used to
// start the program.
class CNvProcessHelper {
public:
    CNvProcessHelper() = default;
    virtual ~CNvProcessHelper() = default;
    CNvProcessHelper(const CNvProcessHelper&) = delete;
    CNvProcessHelper& operator=(const CNvProcessHelper&) = delete;

    [[nodiscard]] CNvWin32API& Win32API() noexcept { return m_win32Api; }

    // Starts `applicationName` (a full path) with `commandLine` (writable:
    // CreateProcessW may change it), on "winsta0\default", with the caller's
    // environment and folder, and returns at once without waiting for the
    // program: 0 when it started, else CreateProcessW's error. Writes three
    // Error-level records: start, end and the outcome. A null argument
    // answers ERROR_INVALID_PARAMETER (87) and writes nothing.
    [[nodiscard]] DWORD _CreateProcessAndWaitEx(const wchar_t* applicationName, wchar_t* commandLine);

    // The program's display text for the log: the quoted application name, a
    // blank and the command line, cut to kDisplayTextLimit characters.
    [[nodiscard]] static std::wstring DisplayText(const wchar_t* applicationName, const wchar_t* commandLine);
    static constexpr size_t kDisplayTextLimit = 1039;  // a 1040-unit buffer and its terminator

private:
    CNvWin32API m_win32Api;
};
