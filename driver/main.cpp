// NvLMInstru: started unattended (by the task scheduler), reports every
// pending instrumentation event once, deletes what it reported, logs what it
// did and exits. One copy per logon session at a time.
#include "driver/last_run.h"
#include "driver/nv_lm_instrumentation.h"
#include "logging/log_level.h"
#include "logging/process_logger.h"
#include "platform/library_loader.h"
#include "platform/unique_resource.h"
#include "platform/win32.h"

#include <objbase.h>

namespace {

constexpr wchar_t kSourceFile[] = L"NvLMInstru";
constexpr wchar_t kLogGroup[] = L"NvLumoAct";
// No namespace prefix: the guard lives in the logon session's own namespace.
constexpr wchar_t kSingleInstanceEvent[] = L"739DDA01-D2F8-4c20-8EDE-07249FD9770E";

constexpr int kExitRan = 0;
constexpr int kExitAnotherInstance = 1;

// From here on, libraries named by a bare file name come from the System
// folder only. Needs KB2533623 on the oldest systems.
bool RestrictLibrarySearchToSystemFolder() {
    const HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel32 == nullptr) return false;
    const auto setDefaultDllDirectories =
        Plinth::GetEntryPoint<decltype(&::SetDefaultDllDirectories)>(kernel32, "SetDefaultDllDirectories");
    return setDefaultDllDirectories != nullptr && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) == 1;
}

// The program's own image, without taking a reference on it.
HMODULE OwnImage() {
    HMODULE module = nullptr;
    static_cast<void>(
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<const wchar_t*>(&RestrictLibrarySearchToSystemFolder), &module));
    return module;
}

// What the pass's summary said, for the last-run record written once the run
// ends; it stays empty when the pass threw.
LastRun g_passSummary;

void callInstrumentation() {
    // The program's one catch-all: whatever the pass throws ends the pass,
    // not the program. Keys already deleted stay deleted.
    try {
        CNvLMInstrumentation instrumentation;
        static_cast<void>(instrumentation.SendInstruData());
        g_passSummary = instrumentation.LogSummary();
    } catch (...) {
        ETWLogging::LogIfEnabled(ETWLogging::kLevelError, kSourceFile, L"callInstrumentation", __LINE__,
                                 L"Exception in Instrumentation");
    }
}

// The last-run record for support staff; a run that cannot write it goes on
// as it would have without it.
void RecordLastRun(const FILETIME& start) {
    LastRun run = g_passSummary;
    run.start = start;
    ::GetSystemTimeAsFileTime(&run.end);
    run.exitCode = kExitRan;
    const DWORD written = WriteLastRun(run);
    if (written != ERROR_SUCCESS)
        ETWLogging::LogIfEnabled(ETWLogging::kLevelError, kSourceFile, L"wmain", __LINE__,
                                 L"Last run record not written. Error code %lu", written);
}

}  // namespace

int wmain(int /*argc*/, wchar_t* /*argv*/[]) {
    FILETIME start{};
    ::GetSystemTimeAsFileTime(&start);
    const bool searchRestricted = RestrictLibrarySearchToSystemFolder();
    ETWLogging::SetProcessLogIdentity(nullptr, kLogGroup, OwnImage(), nullptr, 0);
    if (!searchRestricted)
        ETWLogging::LogIfEnabled(
            ETWLogging::kLevelCritical, kSourceFile, L"wmain", __LINE__,
            L"Failed to Initialize Secure DLL Loading, KB2533623 might not be installed, continue.");
    // Never uninitialised: the process ends right after the pass, and the
    // initialisation around each web-service call nests inside this one.
    static_cast<void>(::CoInitialize(nullptr));
    ETWLogging::LogIfEnabled(ETWLogging::kLevelInformationHigh, kSourceFile, L"wmain", __LINE__,
                             L"OOBE v3 Instrumentation - START -------------------------------------");

    Plinth::UniqueHandle guard(::CreateEventW(nullptr, FALSE, FALSE, kSingleInstanceEvent));
    if (guard && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        guard.Reset();
        ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"wmain", __LINE__,
                                 L"Another instance running");
        return kExitAnotherInstance;
    }
    // Without a guard (creation failed) the pass runs unguarded.
    callInstrumentation();
    ETWLogging::LogIfEnabled(ETWLogging::kLevelNormal, kSourceFile, L"wmain", __LINE__,
                             L"OOBE v3 Instrumentation - End  -------------------------------------");
    RecordLastRun(start);
    return kExitRan;
}
