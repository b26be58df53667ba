#include "instructl/commands.h"
#include "instructl/console_output.h"
#include "logging/process_logger.h"
#include "platform/system_message.h"

#include <vector>

// Parses, runs one command, prints its answer. Everything else lives in the
// command files, so that tests reach it without a process.
int wmain(int argc, wchar_t* argv[]) {
    // The tool answers on its console and keeps no log: the program's readers
    // it runs (status) log as they do in a run, and those records must not
    // land in any log, the program's least of all. First, before any record.
    static_cast<void>(ETWLogging::UseNoProcessLogger());
    const std::vector<std::wstring> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const instructl::ParsedCommandLine parsed = instructl::ParseCommandLine(arguments);
    const instructl::Outcome outcome = parsed.command ? instructl::RunCommand(*parsed.command)
                                                      : instructl::Outcome::BadInput(parsed.refusal);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    // An answer that did not reach its reader must not pass for one that did.
    if (const DWORD result = instructl::WriteText(::GetStdHandle(STD_OUTPUT_HANDLE), outcome.out);
        result != ERROR_SUCCESS) {
        static_cast<void>(
            instructl::WriteText(error, instructl::FormatWin32Failure(L"cannot write to standard output", result,
                                                                      Plinth::SystemMessageLine(result)) +
                                            L"\n"));
        return instructl::kExitFailure;
    }
    if (instructl::WriteText(error, outcome.error) != ERROR_SUCCESS && outcome.exitCode == instructl::kExitSuccess) {
        return instructl::kExitFailure;
    }
    return outcome.exitCode;
}
