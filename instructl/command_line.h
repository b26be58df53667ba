#pragma once
// The tool's command line, parsed without touching the system:
//
//   status [--json]
//   logging file|etw
//   log-config <log> [Severity=N] [Enable=N] [MaxSize=N] [MaxEntries=N] [Options=N] [--json]
//   show-log [<log>] [--tail N] [--json]
//   connectivity assume on|off|clear
//   service-url <url>|clear
//   add-event <GUID> <event> [name=value | name:dword=N]...
//   decode <key> <value>
//   task install|remove|show [--xml|--json]
//   version
//   run
//   collect <folder>
//   log-root prepare
#include "instructl/argument_forms.h"
#include "instructl/log_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace instructl {

enum class CommandKind {
    Help,
    Status,
    Logging,
    LogConfig,
    ShowLog,
    AssumeConnected,
    ServiceUrl,
    AddEvent,
    Decode,
    Task,
    Version,
    Run,
    Collect,
    LogRoot
};

enum class AssumeChoice { On, Off, Clear };

enum class TaskAction { Install, Remove, Show };

struct LogSettingChange {
    LogSetting setting;
    DWORD value;
};

// One parsed command; only the fields of its kind are set.
struct Command {
    CommandKind kind = CommandKind::Help;
    bool json = false;                         // status, log-config, show-log, task show
    bool fileLog = false;                      // logging
    LogFolder log;                             // log-config, show-log
    std::vector<LogSettingChange> changes;     // log-config; empty: print the values in effect
    std::optional<size_t> tail;                // show-log
    AssumeChoice assume = AssumeChoice::Clear; // connectivity assume
    std::optional<std::wstring> serviceUrl;    // service-url; none: clear
    std::wstring guidKey;                      // add-event, in braces
    std::wstring eventName;                    // add-event
    std::vector<EventValue> values;            // add-event
    std::wstring registryKey;                  // decode, as given
    HKEY registryRoot = HKEY_LOCAL_MACHINE;    // decode
    std::wstring registryPath;                 // decode, below the root
    std::wstring valueName;                    // decode
    TaskAction task = TaskAction::Show;        // task
    bool taskXml = false;                      // task show --xml
    std::wstring folder;                       // collect, as given
};

struct ParsedCommandLine {
    std::optional<Command> command;
    std::wstring refusal;  // when there is no command: one line, without the tool's name
};

// `arguments` without the program name.
[[nodiscard]] ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments);

// The usage text printed by "help".
[[nodiscard]] const wchar_t* UsageText() noexcept;

// The program's own file log, shown by "show-log" without a log.
inline constexpr wchar_t kProgramLogFolder[] = L"NvLumoAct\\NvLMInstru";

}  // namespace instructl
