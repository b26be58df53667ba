/*
 * Runs the program once, through its registered scheduled task where there is one and directly
 * otherwise, and reports what that run did. When the program logs to files, RunProgramNow
 * snapshots the rotation files before the run, reads them again afterwards and hands both
 * snapshots and LastLogIdx to LinesWritten to find this run's records. When it logs to ETW, only
 * the provider and a capture command are printed. A non-zero exit code of the program becomes the
 * tool's own exit code.
 */
#include "instructl/commands.h"

#include "instructl/file_bytes.h"
#include "instructl/log_files.h"
#include "instructl/next_run.h"
#include "instructl/run_records.h"
#include "instructl/scheduled_task.h"
#include "instructl/scheduled_task_definition.h"
#include "instructl/task_report.h"
#include "logging/file_log_core.h"
#include "logging/file_log_layout.h"
#include "logging/ini_reader.h"
#include "logging/log_builder.h"
#include "platform/directory.h"
#include "platform/last_error.h"
#include "platform/module_identity.h"
#include "platform/unique_resource.h"

namespace instructl {

namespace {

constexpr wchar_t kProgramLogName[] = L"NvLMInstru";
// The task's time limit (one hour), and a little for the service to end it.
constexpr DWORD kRunWaitMs = 61 * 60 * 1000;

// The program's rotation files as they are now.
std::vector<LogFileAfter> ReadLogFiles(const std::wstring& folder) {
    std::vector<LogFileAfter> files;
    std::vector<FoundLogFile> found;
    // A failed listing yields no files, so every line found after the run then counts as new.
    if (FindRotationFiles(folder, kProgramLogName, found) != ERROR_SUCCESS) return files;
    for (const FoundLogFile& file : found) {
        std::string bytes;
        // Folders are skipped, and files that cannot be read are left out without an error.
        if (!file.isFolder && ReadSharedFile(folder + L"\\" + file.name, bytes) == ERROR_SUCCESS)
            files.push_back({file.index, file.lastWrite, std::move(bytes)});
    }
    return files;
}

struct ProgramRun {
    bool throughTask = false;
    DWORD exitCode = 0;
};

// Starts the program directly as the task would: no arguments, the System
// folder as its current folder (the task names none).
DWORD RunDirectly(const std::wstring& program, DWORD& exitCode) {
    // Quoted so that a path with spaces stays one argument; the buffer is not const because
    // CreateProcessW may write into it.
    std::wstring commandLine = L"\"" + program + L"\"";
    // An empty System folder path passes nullptr, so the child inherits the tool's current folder.
    const std::wstring folder = Plinth::GetSystemDirectoryString();
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        return Plinth::LastErrorOr(ERROR_INVALID_FUNCTION);
    }
    // From here both handles are owned, so every return below closes them.
    const Plinth::UniqueHandle process(info.hProcess);
    const Plinth::UniqueHandle thread(info.hThread);
    const DWORD waited = ::WaitForSingleObject(process.Get(), kRunWaitMs);
    // On timeout it returns ERROR_TIMEOUT without ending the process.
    if (waited == WAIT_TIMEOUT) return ERROR_TIMEOUT;
    if (waited != WAIT_OBJECT_0) return Plinth::LastErrorOr(ERROR_INVALID_FUNCTION);
    if (!::GetExitCodeProcess(process.Get(), &exitCode)) return Plinth::LastErrorOr(ERROR_INVALID_FUNCTION);
    return ERROR_SUCCESS;
}

// Through the registered task where there is one, else directly.
Outcome Run(const std::wstring& program, ProgramRun& run) {
    {
        // The COM scope closes at the end of this block, before the direct fallback runs.
        Plinth::ComInitScope com(COINIT_MULTITHREADED);
        if (SUCCEEDED(com.Result())) {
            AllowTaskSchedulerImpersonation();
            TaskScheduler scheduler;
            // No Task Scheduler at all: the program can still be run directly.
            if (SUCCEEDED(scheduler.Connect())) {
                bool found = false;
                LONG result = 0;
                // found stays false when no task is registered, and the code falls through to the
                // direct run.
                const HRESULT hr = scheduler.RunAndWait(kTaskPath, kRunWaitMs, found, result);
                // A failed scheduler call ends the command without a direct run; only a scheduler
                // that cannot be connected to leads to the fallback.
                if (FAILED(hr)) return Outcome::HresultFailure(std::wstring(L"cannot run the task ") + kTaskPath, hr);
                if (found) {
                    // The LONG result is cast to DWORD, so a negative exit code keeps its bit
                    // pattern.
                    run = {true, static_cast<DWORD>(result)};
                    return Outcome::Success(std::wstring());
                }
            }
        }
    }
    // Checked first so that a missing program is reported as ERROR_FILE_NOT_FOUND with its path.
    const DWORD attributes = ::GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Outcome::Win32Failure(L"cannot find " + program, ERROR_FILE_NOT_FOUND);
    run.throughTask = false;
    if (const DWORD result = RunDirectly(program, run.exitCode); result != ERROR_SUCCESS)
        return Outcome::Win32Failure(L"cannot run " + program, result);
    return Outcome::Success(std::wstring());
}

}  // namespace

Outcome RunProgramNow(const Command&) {
    const std::wstring tool = Plinth::GetModuleFileNameString(nullptr);
    // The program sits beside the tool: rfind plus one keeps the trailing backslash, and with no
    // backslash npos + 1 wraps to 0, leaving the bare program name.
    const std::wstring program = tool.substr(0, tool.rfind(L'\\') + 1) + kTaskProgramName;
    const bool fileLog = ETWLogging::CDefaultLogBuilder::ChooseMechanism(0) == ETWLogging::LogMechanism::File;
    std::wstring folder;
    if (fileLog) {
        if (const DWORD result = ETWLogging::GetLogRoot(folder); result != ERROR_SUCCESS)
            return Outcome::Win32Failure(L"cannot find the log root", result);
        folder += kProgramLogFolder;
    }
    std::vector<LogFileBefore> before;
    if (fileLog) {
        // Only each file's size and head are kept from this snapshot.
        for (const LogFileAfter& file : ReadLogFiles(folder)) before.push_back(Remember(file.index, file.bytes));
    }

    ProgramRun run;
    Outcome started = Run(program, run);
    // A run that could not start returns its own failure, and nothing about the logs is printed.
    if (started.exitCode != kExitSuccess) return started;

    std::wstring out = std::wstring(kTaskProgramName) +
                       (run.throughTask ? std::wstring(L" ran through the task ") + kTaskPath
                                        : L" ran directly (no task " + std::wstring(kTaskPath) + L")") +
                       L"\n";
    if (fileLog) {
        // Read after the run, as LinesWritten expects.
        const std::optional<DWORD> lastLogIdx =
            ETWLogging::ReadProgramLastLogIdx(folder + L"\\" + ETWLogging::kLogIniName);
        const std::vector<std::wstring> lines = LinesWritten(before, ReadLogFiles(folder), lastLogIdx);
        out += L"records of this run (" + std::to_wstring(lines.size()) + L", from " + folder + L"):\n";
        for (const std::wstring& line : lines) out += L"  " + line + L"\n";
        const std::wstring summary = RunSummary(lines);
        out += L"summary: " +
               (summary.empty() ? std::wstring(L"none recorded (the log's Severity or Enable holds it back, or the "
                                               L"run ended before its pass)")
                                : summary) +
               L"\n";
    } else {
        const std::wstring provider = ReadEtwProvider();
        out += L"records of this run: sent to ETW (provider " +
               (provider.empty() ? std::wstring(L"unknown") : provider) +
               L"), not kept by the program; capture them with: " +
               (provider.empty() ? std::wstring(L"(no provider)") : EtwCaptureCommand(provider)) + L"\n";
    }
    out += L"exit code: " + std::to_wstring(run.exitCode) + L"\n";
    Outcome outcome = Outcome::Success(std::move(out));
    if (run.exitCode != 0) {
        // The program's code becomes the tool's, so a program that exits with 5 makes the tool
        // exit with 5; the report is still printed, and an extra line goes to standard error.
        outcome.exitCode = static_cast<int>(run.exitCode);
        outcome.error = L"NvInstruCtl: " + std::wstring(kTaskProgramName) + L" exited with code " +
                        std::to_wstring(run.exitCode) + L"\n";
    }
    return outcome;
}

}  // namespace instructl
