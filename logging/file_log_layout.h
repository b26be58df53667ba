#pragma once
// Where file logs live and which log.ini values each kind of file log takes.
// The program's log and the library's log accept different ranges; anything
// that writes a log.ini (the logs themselves, the support tool) takes them
// from here.
#include "platform/win32.h"

#include <optional>
#include <string>

namespace ETWLogging {

struct FileLogLimits {
    DWORD minSize, maxSize, defaultSize;
    DWORD minEntries, maxEntries, defaultEntries;
    DWORD maxIniSeverity;  // highest Severity accepted from log.ini
};

// The program's file log (CLogging).
inline constexpr FileLogLimits kProgramFileLogLimits = {262144, 10485760, 262144, 2, 100, 3, 6};
// The library's file log (CNvFileLog).
inline constexpr FileLogLimits kLibraryFileLogLimits = {25600, 512000, 153600, 2, 10, 3, 5};

inline constexpr wchar_t kLogIniName[] = L"log.ini";
inline constexpr wchar_t kLogIniSection[] = L"Config";

// The log root: CommonAppData + "\Norvane\NVLOGS\" (with the trailing
// backslash). Returns 0, or 87 when the system cannot name CommonAppData
// (`root` then untouched).
[[nodiscard]] DWORD GetLogRoot(std::wstring& root);

// LastLogIdx of `logIni` as the program's file log reads it (the scrambled
// or the plain form): the index of the file it writes next. Nothing when
// the file or the value is missing or refused.
[[nodiscard]] std::optional<DWORD> ReadProgramLastLogIdx(const std::wstring& logIni);

}  // namespace ETWLogging
