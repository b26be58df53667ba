#pragma once
// What the launch hands the suite's UI container: the program's path, the
// startup library's path and the command line that names the library and
// carries the query string. Pure text; the launch checks the limits.
#include <cstddef>
#include <string>

namespace startup_launch {

// Longest path that fits a MAX_PATH buffer with its terminator; a longer one
// is never started cut.
constexpr size_t kMaxPathLength = 259;
// Longest command line the suite's formatter (wsprintfW, 1024 units with the
// terminator) could pass whole; a longer one is never started cut.
constexpr size_t kMaxCommandLineLength = 1023;

// "<commonFiles>\Norvane\platform\NvUICnt.exe"
[[nodiscard]] std::wstring ProgramPath(const std::wstring& commonFiles);
// "<commonFiles>\Norvane\platform\NvStartup.dll"
[[nodiscard]] std::wstring LibraryPath(const std::wstring& commonFiles);
// " \"<libraryPath>\" /dummy <queryString>": one leading blank, the query
// string exactly as given (its double blank included).
[[nodiscard]] std::wstring CommandLine(const std::wstring& libraryPath, const std::wstring& queryString);

}  // namespace startup_launch
