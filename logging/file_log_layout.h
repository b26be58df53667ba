#pragma once
// Where file logs live: the log root, log.ini's name and section, and the
// index of the file a log writes next.
#include "platform/win32.h"

#include <optional>
#include <string>

namespace ETWLogging {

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
