#include "tests/runs/program_run.h"

#include "tests/runs/installed_suite.h"

#include <gtest/gtest.h>

#include <vector>

namespace nvrun {

ProgramProcess::ProgramProcess(const std::wstring& program, const std::wstring& arguments) {
    std::vector<wchar_t> commandLine;
    const std::wstring quoted = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    commandLine.assign(quoted.begin(), quoted.end());
    commandLine.push_back(L'\0');
    const std::wstring workingFolder = SuitePaths::SystemFolder();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          workingFolder.c_str(), &startup, &info)) {
        ADD_FAILURE() << "program not started, error " << ::GetLastError();
        return;
    }
    ::CloseHandle(info.hThread);
    process_.Reset(info.hProcess);
}

ProgramProcess::~ProgramProcess() {
    if (process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.Get(), 1);
}

RunOutcome ProgramProcess::Wait(DWORD timeoutMs) {
    RunOutcome outcome;
    if (!process_) return outcome;
    outcome.started = true;
    if (::WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "program still running after " << timeoutMs << " ms; terminated";
        ::TerminateProcess(process_.Get(), 1);
        ::WaitForSingleObject(process_.Get(), INFINITE);
        return outcome;
    }
    outcome.finished = ::GetExitCodeProcess(process_.Get(), &outcome.exitCode) != FALSE;
    return outcome;
}

RunOutcome RunProgram(const std::wstring& program, DWORD timeoutMs) { return RunProgram(program, L"", timeoutMs); }

RunOutcome RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs) {
    ProgramProcess process(program, arguments);
    return process.Wait(timeoutMs);
}

}  // namespace nvrun
