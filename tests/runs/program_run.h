#pragma once
// Starting the installed program the way the task scheduler starts it (no
// arguments, the System folder as working directory), with a bound on how
// long it may take.
#include "platform/unique_resource.h"

#include <string>

namespace nvrun {

struct RunOutcome {
    bool started = false;   // the process could be created
    bool finished = false;  // it ended within the time bound (else it was terminated)
    DWORD exitCode = 0;     // valid when finished
};

// The system the program is started on.
enum class Loader {
    kCurrent,
    // A loader without the secure search order (KB2533623 missing):
    // SetDefaultDllDirectories answers FALSE in the started process, so the
    // program cannot limit the search for bare names to the System folder.
    kWithoutSecureSearch,
};

// One started copy of a program; terminated if it is still running when the
// object goes.
class ProgramProcess {
public:
    // `arguments` follow the quoted program path on the command line.
    explicit ProgramProcess(const std::wstring& program, const std::wstring& arguments = std::wstring(),
                            Loader loader = Loader::kCurrent);
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    [[nodiscard]] bool Started() const { return process_.IsValid(); }
    // The process, for tests that stop or inspect it while it runs.
    [[nodiscard]] HANDLE Handle() const { return process_.Get(); }
    // Waits at most `timeoutMs`; a copy still running then is terminated.
    RunOutcome Wait(DWORD timeoutMs);

private:
    Plinth::UniqueHandle process_;
};

constexpr DWORD kRunTimeoutMs = 60000;

// Starts the program and waits for it.
RunOutcome RunProgram(const std::wstring& program, DWORD timeoutMs = kRunTimeoutMs);
RunOutcome RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = kRunTimeoutMs);
RunOutcome RunProgram(const std::wstring& program, Loader loader, DWORD timeoutMs = kRunTimeoutMs);

}  // namespace nvrun
