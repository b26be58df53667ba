/*
 * Parses and runs the task subcommand, which installs, removes or shows the scheduled task through
 * a TaskScheduler wrapper. RunTask first initialises COM for the thread, allows impersonation and
 * connects, and only then dispatches. Each action turns scheduler HRESULTs into an Outcome
 * carrying a message. Install looks for the program in the same folder as this executable and
 * registers a definition built from that path.
 */
#include "instructl/task_command.h"

#include "instructl/commands.h"
#include "instructl/scheduled_task.h"
#include "instructl/scheduled_task_definition.h"
#include "instructl/task_report.h"

#include <optional>

namespace instructl {

namespace {

// The usage form, quoted in every parse error.
constexpr wchar_t kForm[] = L"install|remove|show [--xml|--json]";

// REGDB_E_CLASSNOTREG means the scheduler's COM class is not registered on this machine, so it
// gets its own message; any other failure gets a generic one.
Outcome ConnectFailure(HRESULT hr) {
    return Outcome::HresultFailure(hr == REGDB_E_CLASSNOTREG ? L"the Task Scheduler is not available on this system"
                                                             : L"cannot reach the Task Scheduler",
                                   hr);
}

// NvLMInstru.exe in the tool's own folder, where the layout puts both.
[[nodiscard]] DWORD ProgramBesideTool(std::wstring& program) {
    // Starts at MAX_PATH and doubles the buffer while GetModuleFileNameW fills it completely,
    // since a full buffer may mean a truncated path; for example, a 300-character path fails at
    // 260 and then fits in 520.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return ::GetLastError();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // If there is no backslash, rfind returns npos and npos + 1 wraps to 0, leaving just the
    // program name.
    program = path.substr(0, path.rfind(L'\\') + 1) + kTaskProgramName;
    const DWORD attributes = ::GetFileAttributesW(program.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
    // A directory bearing the program's name counts as not found.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

Outcome Install(TaskScheduler& scheduler) {
    std::wstring program;
    const DWORD found = ProgramBesideTool(program);
    // When the file check fails, program already holds the path that was tried, so the message
    // names it.
    if (found != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot find " + program, found);
    const HRESULT hr = scheduler.Register(kTaskFolder, kTaskName, TaskDefinitionXml(program));
    if (FAILED(hr)) return Outcome::HresultFailure(std::wstring(L"cannot register the task ") + kTaskPath, hr);
    return Outcome::Success(std::wstring(L"registered the task ") + kTaskPath + L" starting " + program + L"\n");
}

Outcome Remove(TaskScheduler& scheduler) {
    bool existed = false;
    const HRESULT hr = scheduler.Remove(kTaskFolder, kTaskName, existed);
    if (FAILED(hr)) return Outcome::HresultFailure(std::wstring(L"cannot remove the task ") + kTaskPath, hr);
    return Outcome::Success(std::wstring(existed ? L"removed the task " : L"no task ") + kTaskPath + L"\n");
}

// --json is tested before --xml, although the parser never sets both. --xml prints the stored
// definition text and adds a final line break if it lacks one. An unreadable definition fails with
// that property's own HRESULT.
Outcome Show(TaskScheduler& scheduler, bool xml, bool json) {
    std::optional<RegisteredTaskView> view;
    const HRESULT hr = scheduler.Read(kTaskPath, view);
    if (FAILED(hr)) return Outcome::HresultFailure(std::wstring(L"cannot read the task ") + kTaskPath, hr);
    if (!view) return Outcome::Win32Failure(std::wstring(L"no task ") + kTaskPath, ERROR_FILE_NOT_FOUND);
    if (json) return Outcome::Success(FormatTaskJson(*view));
    if (!xml) return Outcome::Success(FormatTaskReport(*view));
    if (!view->xml.value)
        return Outcome::HresultFailure(std::wstring(L"cannot read the definition of ") + kTaskPath, view->xml.failure);
    std::wstring text = *view->xml.value;
    if (!text.empty() && text.back() != L'\n') text.push_back(L'\n');
    return Outcome::Success(std::move(text));
}

}  // namespace

// Each action takes a fixed argument count: install and remove take none, and show takes none or
// one of --xml and --json. The wrong-argument branch reads args[1] safely, because a single
// argument always matches an earlier branch.
ParsedCommandLine ParseTaskArguments(const std::vector<std::wstring>& args) {
    if (args.empty()) {
        return ParsedCommandLine{std::nullopt, std::wstring(L"task: missing argument (usage: task ") + kForm + L")"};
    }
    Command command;
    command.kind = CommandKind::Task;
    const std::wstring& action = args[0];
    const bool xml = args.size() == 2 && args[1] == L"--xml";
    const bool json = args.size() == 2 && args[1] == L"--json";
    if (action == L"install" && args.size() == 1) {
        command.task = TaskAction::Install;
    } else if (action == L"remove" && args.size() == 1) {
        command.task = TaskAction::Remove;
    } else if (action == L"show" && (args.size() == 1 || xml || json)) {
        command.task = TaskAction::Show;
        command.taskXml = xml;
        command.json = json;
    } else if (action == L"install" || action == L"remove" || action == L"show") {
        return ParsedCommandLine{std::nullopt, L"task " + action + L": unexpected argument '" + args[1] +
                                                   L"' (usage: task " + kForm + L")"};
    } else {
        return ParsedCommandLine{std::nullopt,
                                 L"task: unknown action '" + action + L"' (usage: task " + kForm + L")"};
    }
    return ParsedCommandLine{std::move(command), std::wstring()};
}

Outcome RunTask(const Command& command) {
    // The COM scope is declared before the scheduler, so the scheduler is destroyed first, while
    // COM is still initialised.
    Plinth::ComInitScope com(COINIT_MULTITHREADED);
    if (FAILED(com.Result())) return Outcome::HresultFailure(L"cannot initialise COM", com.Result());
    AllowTaskSchedulerImpersonation();
    TaskScheduler scheduler;
    const HRESULT connected = scheduler.Connect();
    if (FAILED(connected)) return ConnectFailure(connected);
    switch (command.task) {
        case TaskAction::Install: return Install(scheduler);
        case TaskAction::Remove: return Remove(scheduler);
        case TaskAction::Show: return Show(scheduler, command.taskXml, command.json);
    }
    // Reached only when command.task holds a value outside the switch's cases.
    return Outcome::BadInput(L"task: unknown action");
}

}  // namespace instructl
