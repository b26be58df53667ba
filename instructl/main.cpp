#include "instructl/commands.h"
#include "instructl/console_output.h"

#include <vector>

// Parses, runs one command, prints its answer. Everything else lives in the
// command files, so that tests reach it without a process.
int wmain(int argc, wchar_t* argv[]) {
    const std::vector<std::wstring> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const instructl::ParsedCommandLine parsed = instructl::ParseCommandLine(arguments);
    const instructl::Outcome outcome = parsed.command ? instructl::RunCommand(*parsed.command)
                                                      : instructl::Outcome::BadInput(parsed.refusal);
    instructl::WriteText(::GetStdHandle(STD_OUTPUT_HANDLE), outcome.out);
    instructl::WriteText(::GetStdHandle(STD_ERROR_HANDLE), outcome.error);
    return outcome.exitCode;
}
