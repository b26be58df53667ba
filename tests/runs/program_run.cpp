/*
 * Starts the installed program as a child process for whole-run tests and waits for it within a
 * time limit. ProgramProcess creates it without a window, in the suite's system folder, and owns
 * its handle; its destructor ends a child still running. With any loader but kCurrent the child
 * starts under debugging, and with kWithoutSecureSearch ChangeBeforeItRuns stops it at the
 * loader's first breakpoint, DisableSecureSearch overwrites the SetDefaultDllDirectories entry in
 * its memory, and the debugger detaches so the child runs on. Each RunProgram overload builds a
 * ProgramProcess and answers its Wait outcome.
 */
#include "tests/runs/program_run.h"

#include "platform/module_identity.h"
#include "tests/runs/installed_suite.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <vector>

namespace nvrun {

namespace {

// Makes SetDefaultDllDirectories of the started process answer FALSE
// ("xor eax, eax; ret"), as on a system that cannot restrict the search. The
// program looks the entry up where this process does: the same module file
// of the prefix, at the same offset, wherever the module lies in that process.
bool DisableSecureSearch(HANDLE process) {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    const auto* entry = reinterpret_cast<const BYTE*>(::GetProcAddress(kernel32, "SetDefaultDllDirectories"));
    HMODULE holder = nullptr;
    // The entry can lie in a module other than kernel32.dll, so its module is found from the
    // address; UNCHANGED_REFCOUNT means no release is needed.
    if (entry == nullptr ||
        !::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<const wchar_t*>(entry), &holder))
        return false;
    const std::wstring holderPath = Plinth::GetModuleFileNameString(holder);
    // E.g. an entry at base + 0x1A230 gives offset 0x1A230, which is then added to that module's
    // base in the child.
    const size_t offset = static_cast<size_t>(entry - reinterpret_cast<const BYTE*>(holder));

    // At the first breakpoint only the image and the modules loaded with it are present.
    HMODULE modules[512] = {};
    DWORD size = 0;
    if (!::K32EnumProcessModules(process, modules, sizeof modules, &size)) return false;
    for (DWORD i = 0; i < size / sizeof(HMODULE); ++i) {
        wchar_t path[MAX_PATH] = {};
        if (::K32GetModuleFileNameExW(process, modules[i], path, MAX_PATH) == 0 ||
            ::lstrcmpiW(path, holderPath.c_str()) != 0)
            continue;
        // The same file is mapped in both processes, so the entry lies at the same offset from the
        // module's base.
        BYTE* target = reinterpret_cast<BYTE*>(modules[i]) + offset;
        const BYTE answerFalse[] = {0x31, 0xC0, 0xC3};
        DWORD previous = 0;
        SIZE_T written = 0;
        // Code pages are not writable, so protection is raised for the write and put back after
        // it; if raising fails nothing is written.
        if (!::VirtualProtectEx(process, target, sizeof answerFalse, PAGE_EXECUTE_READWRITE, &previous)) return false;
        const bool ok = ::WriteProcessMemory(process, target, answerFalse, sizeof answerFalse, &written) &&
                        written == sizeof answerFalse;
        ::VirtualProtectEx(process, target, sizeof answerFalse, previous, &previous);
        ::FlushInstructionCache(process, target, sizeof answerFalse);
        // Answers on the first module whose path matches; no match answers false.
        return ok;
    }
    return false;
}

// Debugs the just created process up to the loader's first breakpoint (its
// imports are loaded, its own code has not run), changes it there and lets
// it go on undebugged. False when the change could not be made.
bool ChangeBeforeItRuns(DWORD processId, HANDLE process) {
    bool changed = false;
    for (bool atStart = false; !atStart;) {
        DEBUG_EVENT event = {};
        // Thirty seconds without an event ends the wait; the process is still detached and the
        // answer is false.
        if (!::WaitForDebugEvent(&event, 30000)) break;
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            case CREATE_PROCESS_DEBUG_EVENT:
                // The debugger receives these file handles and must close them, or the files stay
                // open.
                if (event.u.CreateProcessInfo.hFile != nullptr) ::CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile != nullptr) ::CloseHandle(event.u.LoadDll.hFile);
                break;
            case EXCEPTION_DEBUG_EVENT:
                if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                    changed = DisableSecureSearch(process);
                    atStart = true;
                } else {
                    // Other exceptions go back to the child unhandled, so its own handling runs as
                    // it would undebugged.
                    status = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            // The child ended before its first breakpoint: the loop stops and nothing was changed.
            case EXIT_PROCESS_DEBUG_EVENT: atStart = true; break;
            default: break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    ::DebugSetProcessKillOnExit(FALSE);
    ::DebugActiveProcessStop(processId);
    return changed;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::wstring& program, const std::wstring& arguments, Loader loader) {
    std::vector<wchar_t> commandLine;
    // The program path is quoted so a path with spaces stays one argument; the text is copied into
    // a writable buffer, as CreateProcessW may modify it.
    const std::wstring quoted = L"\"" + program + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
    commandLine.assign(quoted.begin(), quoted.end());
    commandLine.push_back(L'\0');
    const std::wstring workingFolder = SuitePaths::SystemFolder();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const DWORD flags = CREATE_NO_WINDOW | (loader == Loader::kCurrent ? 0 : DEBUG_ONLY_THIS_PROCESS);
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          workingFolder.c_str(), &startup, &info)) {
        // process_ stays empty, so Wait answers an outcome with started false.
        ADD_FAILURE() << "program not started, error " << ::GetLastError();
        return;
    }
    ::CloseHandle(info.hThread);
    process_.Reset(info.hProcess);
    if (loader == Loader::kWithoutSecureSearch && !ChangeBeforeItRuns(info.dwProcessId, info.hProcess))
        ADD_FAILURE() << "SetDefaultDllDirectories could not be disabled in the started program";
}

ProgramProcess::~ProgramProcess() {
    // A zero wait that times out means the child still runs; one that has exited is left alone.
    if (process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) ::TerminateProcess(process_.Get(), 1);
}

RunOutcome ProgramProcess::Wait(DWORD timeoutMs) {
    RunOutcome outcome;
    if (!process_) return outcome;
    outcome.started = true;
    // On a time-out or failed wait the child is ended and waited for; the outcome says started but
    // not finished.
    if (::WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "program still running after " << timeoutMs << " ms; terminated";
        ::TerminateProcess(process_.Get(), 1);
        ::WaitForSingleObject(process_.Get(), INFINITE);
        return outcome;
    }
    // finished only when the exit code could be read.
    outcome.finished = ::GetExitCodeProcess(process_.Get(), &outcome.exitCode) != FALSE;
    return outcome;
}

RunOutcome RunProgram(const std::wstring& program, DWORD timeoutMs) { return RunProgram(program, L"", timeoutMs); }

RunOutcome RunProgram(const std::wstring& program, Loader loader, DWORD timeoutMs) {
    ProgramProcess process(program, std::wstring(), loader);
    return process.Wait(timeoutMs);
}

RunOutcome RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs) {
    ProgramProcess process(program, arguments);
    return process.Wait(timeoutMs);
}

}  // namespace nvrun
