/*
 * Turns the tool's argument list into one Command or a one-line refusal. ParseCommandLine takes
 * the first argument as the command name, matches it exactly against a table of parsers, and hands
 * each parser only the remaining arguments; the task and log-root commands are parsed elsewhere.
 * Every parser builds a local Command and returns it through Accept only after all its arguments
 * have passed, so a refusal never carries a half-filled command. The usage text lists the same
 * commands for the help output.
 */
#include "instructl/command_line.h"
#include "instructl/log_root_command.h"
#include "instructl/task_command.h"

namespace instructl {

namespace {

// Printed for help; each command's second line, where present, is indented to line up with the
// descriptions.
constexpr wchar_t kUsage[] =
    L"usage: NvInstruCtl <command> [arguments]\n"
    L"  status [--json]                   what the next run would do (changes nothing)\n"
    L"  logging file|etw                  the program's log: rotating files or ETW\n"
    L"  log-config <log> [Severity=N] [Enable=N] [MaxSize=N] [MaxEntries=N] [Options=N] [--json]\n"
    L"                                    write log.ini values; without any, print those in effect\n"
    L"                                    (<log>: a folder below the log root, or 'common')\n"
    L"  show-log [<log>] [--tail N] [--json]\n"
    L"                                    print a log's lines, oldest first\n"
    L"  connectivity assume on|off|clear  the AssumeConnected override of the Internet check\n"
    L"  service-url <url>|clear           the web service URL (ServiceUrl)\n"
    L"  add-event <GUID> <event> [name=value | name:dword=N]...\n"
    L"                                    write a pending event\n"
    L"  decode <key> <value>              print a registry value stored scrambled\n"
    L"  task install|remove|show [--xml|--json]\n"
    L"                                    the scheduled task that starts NvLMInstru.exe\n"
    L"  version                           file versions of the tool, the program and the libraries,\n"
    L"                                    and the installed product's version\n"
    L"  run                               run NvLMInstru.exe now as its task does, print the run's\n"
    L"                                    records and exit with its exit code\n"
    L"  collect <folder>                  write status, logs, log.ini files, the task and the versions\n"
    L"                                    into a new (or empty) folder\n"
    L"  log-root prepare                  make the log root writable for Users (the installer runs it)\n";

// A refusal holds no command and an acceptance an empty reason, so exactly one of the two is set.
ParsedCommandLine Refuse(std::wstring reason) { return ParsedCommandLine{std::nullopt, std::move(reason)}; }
ParsedCommandLine Accept(Command command) { return ParsedCommandLine{std::move(command), std::wstring()}; }

// Refusal for a command that did not get exactly the arguments it takes.
std::wstring CountRefusal(const wchar_t* name, size_t given, const wchar_t* form) {
    // No arguments reads as missing, any other wrong count as wrong; for example "logging a b"
    // gives "logging: wrong number of arguments (usage: logging file|etw)".
    return std::wstring(name) + (given == 0 ? L": missing argument" : L": wrong number of arguments") +
           L" (usage: " + name + L" " + form + L")";
}

ParsedCommandLine ParseStatus(const std::vector<std::wstring>& args) {
    Command command;
    command.kind = CommandKind::Status;
    for (const std::wstring& arg : args) {
        // Only --json is accepted, and only once; a second --json is refused as unexpected.
        if (arg != L"--json" || command.json)
            return Refuse(L"status: unexpected argument '" + arg + L"' (usage: status [--json])");
        command.json = true;
    }
    return Accept(std::move(command));
}

ParsedCommandLine ParseLogging(const std::vector<std::wstring>& args) {
    constexpr wchar_t kForm[] = L"file|etw";
    if (args.size() != 1) return Refuse(CountRefusal(L"logging", args.size(), kForm));
    Command command;
    command.kind = CommandKind::Logging;
    // etw sets nothing, so the command keeps the Command's fileLog default.
    if (args[0] == L"file") {
        command.fileLog = true;
    } else if (args[0] != L"etw") {
        return Refuse(L"logging: unknown mechanism '" + args[0] + L"' (usage: logging file|etw)");
    }
    return Accept(std::move(command));
}

ParsedCommandLine ParseLogConfig(const std::vector<std::wstring>& args) {
    if (args.empty()) return Refuse(CountRefusal(L"log-config", 0, L"<log> [Name=N]..."));
    Command command;
    command.kind = CommandKind::LogConfig;
    // The first argument is always taken as the log, before any option.
    const std::wstring folderRefusal = ParseLogFolder(args[0], command.log);
    if (!folderRefusal.empty()) return Refuse(L"log-config: " + folderRefusal);
    // Without settings the command only prints those in effect; each setting may appear once, in
    // any order with --json.
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == L"--json") {
            if (command.json) return Refuse(L"log-config: --json is given twice");
            command.json = true;
            continue;
        }
        const size_t equals = args[i].find(L'=');
        if (equals == std::wstring::npos) {
            return Refuse(L"log-config: '" + args[i] + L"' has no '=' (expected Name=N)");
        }
        // The name is everything before the first '=', so "MaxSize=0x400" looks up MaxSize and
        // parses 0x400 as 1024.
        const std::optional<LogSetting> setting = FindLogSetting(args[i].substr(0, equals));
        if (!setting) {
            return Refuse(L"log-config: unknown setting '" + args[i].substr(0, equals) +
                          L"' (known: Severity, Enable, MaxSize, MaxEntries, Options)");
        }
        for (const LogSettingChange& earlier : command.changes) {
            if (earlier.setting == *setting) {
                return Refuse(L"log-config: " + std::wstring(LogIniSettingName(*setting)) + L" is given twice");
            }
        }
        DWORD value = 0;
        std::wstring refusal = ParseDword(args[i].substr(equals + 1), value);
        // The range check depends on the log's kind, so it runs only after the number itself
        // parsed.
        if (refusal.empty()) refusal = CheckSettingValue(command.log.kind, *setting, value);
        if (!refusal.empty())
            return Refuse(L"log-config: " + std::wstring(LogIniSettingName(*setting)) + L": " + refusal);
        command.changes.push_back({*setting, value});
    }
    return Accept(std::move(command));
}

ParsedCommandLine ParseShowLog(const std::vector<std::wstring>& args) {
    Command command;
    command.kind = CommandKind::ShowLog;
    bool haveLog = false;
    // Options and the log may come in any order; the first argument not starting with "--" is the
    // log and a second one is refused.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == L"--tail") {
            // Giving --tail twice is refused even when both counts match.
            if (command.tail) return Refuse(L"show-log: --tail is given twice");
            if (i + 1 == args.size()) return Refuse(L"show-log: missing argument (usage: --tail N)");
            DWORD count = 0;
            // --tail consumes the next argument, which must be a number; "--tail --json" is
            // refused as not a number.
            const std::wstring refusal = ParseDword(args[++i], count);
            if (!refusal.empty()) return Refuse(L"show-log: --tail: " + refusal);
            command.tail = count;
        } else if (args[i] == L"--json") {
            if (command.json) return Refuse(L"show-log: --json is given twice");
            command.json = true;
        } else if (!haveLog && args[i].rfind(L"--", 0) != 0) {
            const std::wstring refusal = ParseLogFolder(args[i], command.log);
            if (!refusal.empty()) return Refuse(L"show-log: " + refusal);
            // ParseLogFolder accepts 'common' for log-config, but show-log needs an actual log
            // folder.
            if (command.log.kind == LogKind::Common) return Refuse(L"show-log: 'common' is not a log");
            haveLog = true;
        } else {
            return Refuse(L"show-log: unexpected argument '" + args[i] +
                          L"' (usage: show-log [<log>] [--tail N] [--json])");
        }
    }
    // Without a log argument the program's log folder is parsed into the command; that parse's
    // refusal text is not checked.
    if (!haveLog) (void)ParseLogFolder(kProgramLogFolder, command.log);
    return Accept(std::move(command));
}

ParsedCommandLine ParseConnectivity(const std::vector<std::wstring>& args) {
    constexpr wchar_t kForm[] = L"assume on|off|clear";
    if (args.empty()) return Refuse(CountRefusal(L"connectivity", 0, kForm));
    if (args[0] != L"assume") {
        return Refuse(L"connectivity: unknown subcommand '" + args[0] + L"' (usage: connectivity " + kForm + L")");
    }
    // Counts only the arguments after assume, so "connectivity assume" alone reads as missing.
    if (args.size() != 2) return Refuse(CountRefusal(L"connectivity assume", args.size() - 1, L"on|off|clear"));
    Command command;
    command.kind = CommandKind::AssumeConnected;
    if (args[1] == L"on") {
        command.assume = AssumeChoice::On;
    } else if (args[1] == L"off") {
        command.assume = AssumeChoice::Off;
    } else if (args[1] != L"clear") {
        return Refuse(L"connectivity assume: unknown choice '" + args[1] + L"' (usage: connectivity " + kForm + L")");
    }
    return Accept(std::move(command));
}

ParsedCommandLine ParseServiceUrl(const std::vector<std::wstring>& args) {
    if (args.size() != 1) return Refuse(CountRefusal(L"service-url", args.size(), L"<url>|clear"));
    Command command;
    command.kind = CommandKind::ServiceUrl;
    // Any other text is stored as the URL unchecked here; clear leaves serviceUrl unset.
    if (args[0] != L"clear") command.serviceUrl = args[0];
    return Accept(std::move(command));
}

ParsedCommandLine ParseAddEvent(const std::vector<std::wstring>& args) {
    if (args.size() < 2) {
        // Fewer than two arguments are always reported as missing, even when one was given.
        return Refuse(CountRefusal(L"add-event", 0, L"<GUID> <event> [name=value | name:dword=N]..."));
    }
    Command command;
    command.kind = CommandKind::AddEvent;
    // The GUID is checked first, so a bad GUID is reported even when the event name is also wrong;
    // the stored key always has braces.
    std::wstring refusal = ParseGuidKeyName(args[0], command.guidKey);
    if (refusal.empty()) refusal = CheckEventKeyName(args[1]);
    if (!refusal.empty()) return Refuse(L"add-event: " + refusal);
    command.eventName = args[1];
    for (size_t i = 2; i < args.size(); ++i) {
        EventValue value;
        refusal = ParseEventValue(args[i], value);
        if (!refusal.empty()) return Refuse(L"add-event: " + refusal);
        // Each new value is compared with all earlier ones, so "Count=1 count:dword=2" is refused
        // as given twice.
        for (const EventValue& earlier : command.values) {
            // Registry value names do not differ by letter case alone.
            if (::CompareStringOrdinal(earlier.name.c_str(), -1, value.name.c_str(), -1, TRUE) == CSTR_EQUAL) {
                return Refuse(L"add-event: the value " + value.name + L" is given twice");
            }
        }
        command.values.push_back(std::move(value));
    }
    return Accept(std::move(command));
}

ParsedCommandLine ParseDecode(const std::vector<std::wstring>& args) {
    if (args.size() != 2) return Refuse(CountRefusal(L"decode", args.size(), L"<key> <value>"));
    Command command;
    command.kind = CommandKind::Decode;
    const std::wstring refusal = ParseRegistryKeyPath(args[0], command.registryRoot, command.registryPath);
    if (!refusal.empty()) return Refuse(L"decode: " + refusal);
    // The key is also kept as typed, beside the root and path parsed from it.
    command.registryKey = args[0];
    command.valueName = args[1];
    return Accept(std::move(command));
}

// A command that takes no arguments.
template <CommandKind kind>
ParsedCommandLine ParseBare(const std::vector<std::wstring>& args) {
    Command command;
    command.kind = kind;
    if (!args.empty()) {
        // Only version and run are instantiated, so the name is chosen between those two for the
        // refusal.
        const wchar_t* name = kind == CommandKind::Version ? L"version" : L"run";
        return Refuse(std::wstring(name) + L": unexpected argument '" + args[0] + L"' (usage: " + name + L")");
    }
    return Accept(std::move(command));
}

ParsedCommandLine ParseCollect(const std::vector<std::wstring>& args) {
    if (args.size() != 1) return Refuse(CountRefusal(L"collect", args.size(), L"<folder>"));
    // An empty folder string is refused here, before any path resolution.
    if (args[0].empty()) return Refuse(L"collect: the folder is empty (usage: collect <folder>)");
    Command command;
    command.kind = CommandKind::Collect;
    command.folder = args[0];
    return Accept(std::move(command));
}

}  // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
    // An empty list has no command name to dispatch on.
    if (arguments.empty()) return Refuse(L"missing command (run 'NvInstruCtl help' for the commands)");
    const std::wstring& name = arguments[0];
    const std::vector<std::wstring> rest(arguments.begin() + 1, arguments.end());
    // Help and its usual spellings return a default Command, whatever follows them.
    if (name == L"help" || name == L"--help" || name == L"-h" || name == L"/?") {
        return Accept(Command{});
    }
    struct Entry {
        const wchar_t* name;
        ParsedCommandLine (*parse)(const std::vector<std::wstring>&);
    };
    // Each entry pairs a command name with its parser; every parser receives the same argument
    // list minus the name.
    static constexpr Entry kCommands[] = {
        {L"status", &ParseStatus},
        {L"logging", &ParseLogging},
        {L"log-config", &ParseLogConfig},
        {L"show-log", &ParseShowLog},
        {L"connectivity", &ParseConnectivity},
        {L"service-url", &ParseServiceUrl},
        {L"add-event", &ParseAddEvent},
        {L"decode", &ParseDecode},
        {L"task", &ParseTaskArguments},
        {L"log-root", &ParseLogRootArguments},
        {L"version", &ParseBare<CommandKind::Version>},
        {L"run", &ParseBare<CommandKind::Run>},
        {L"collect", &ParseCollect},
    };
    // Names are compared exactly, so "Status" is an unknown command.
    for (const Entry& entry : kCommands) {
        if (name == entry.name) return entry.parse(rest);
    }
    return Refuse(L"unknown command '" + name + L"' (run 'NvInstruCtl help' for the commands)");
}

// Returns the static usage text, valid for the program's whole run.
const wchar_t* UsageText() noexcept { return kUsage; }

}  // namespace instructl
