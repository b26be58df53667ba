#pragma once
// Runs the real NvInstruCtl.exe (built beside the tests, or the one installed
// in the suite's layout) in the test prefix and hands back what it did.
#include "platform/win32.h"

#include <string>
#include <vector>

namespace instructltest {

struct ToolRun {
    DWORD exitCode = 0xFFFFFFFF;  // stays so when the tool could not be run
    std::wstring out;             // standard output, decoded from UTF-8
    std::wstring error;           // standard error, likewise
};

struct ToolRunOptions {
    // Standard output is a file opened for reading only, so that every
    // write to it fails (ERROR_ACCESS_DENIED); `out` stays empty.
    bool unwritableOutput = false;
    // The tool started; empty: the one built beside the tests.
    std::wstring tool;
    // Its current folder; empty: this process's.
    std::wstring currentFolder;
};

// Starts the tool with `arguments` (quoted as the C runtime splits them),
// waits at most 60 s and collects its output. A failure to start or to
// finish is reported as a test failure.
ToolRun RunTool(const std::vector<std::wstring>& arguments, const ToolRunOptions& options = {});

// One command-line argument quoted so that CommandLineToArgvW and the C
// runtime give it back unchanged.
std::wstring QuoteArgument(const std::wstring& argument);

}  // namespace instructltest
