/*
 * Parses "log-root prepare" and runs it. It finds the log root through GetLogRoot, then hands it
 * to PrepareLogRoot, turning either failure into a Win32 failure outcome.
 */
#include "instructl/log_root_command.h"

#include "instructl/commands.h"
#include "instructl/log_root_access.h"
#include "logging/file_log_layout.h"

namespace instructl {

ParsedCommandLine ParseLogRootArguments(const std::vector<std::wstring>& args) {
    if (args.empty()) return ParsedCommandLine{std::nullopt, L"log-root: missing argument (usage: log-root prepare)"};
    if (args.size() != 1 || args[0] != L"prepare") {
        // This branch is reached either with more than one argument or with a word other than
        // "prepare". If the first argument is "prepare", there must be a second, and that is the
        // one reported.
        const std::wstring& unexpected = args[0] == L"prepare" ? args[1] : args[0];
        return ParsedCommandLine{std::nullopt,
                                 L"log-root: unexpected argument '" + unexpected + L"' (usage: log-root prepare)"};
    }
    Command command;
    command.kind = CommandKind::LogRoot;
    return ParsedCommandLine{std::move(command), std::wstring()};
}

// The command carries nothing beyond its kind, so the argument is unused.
Outcome RunLogRoot(const Command&) {
    std::wstring root;
    if (const DWORD result = ETWLogging::GetLogRoot(root); result != ERROR_SUCCESS) {
        return Outcome::Win32Failure(L"cannot find the common application data folder", result);
    }
    std::wstring failedStep;
    // PrepareLogRoot sets `failedStep` before each step, so the message names the step that
    // failed.
    if (const DWORD result = PrepareLogRoot(root, failedStep); result != ERROR_SUCCESS) {
        return Outcome::Win32Failure(failedStep, result);
    }
    return Outcome::Success(L"prepared the log root " + root +
                            L": Users may create, write, rotate and delete the logs below it; the root and its "
                            L"log.ini stay read-only to them\n");
}

}  // namespace instructl
