#pragma once
// The severity scale shared by every back end and both deliverables.
// A record passes a logger when its level is at least the logger's threshold.
#include "platform/win32.h"

namespace ETWLogging {

constexpr DWORD kLevelNormal = 1;
constexpr DWORD kLevelWarning = 2;
constexpr DWORD kLevelInformation = 3;
constexpr DWORD kLevelError = 4;
constexpr DWORD kLevelCritical = 5;
constexpr DWORD kLevelInformationHigh = 6;  // printed as "Information", filtered as 6

constexpr DWORD kDefaultSeverity = 3;

// Result codes of the logging subsystem beyond the system ones.
constexpr DWORD kErrorLogAlreadyInitialized = 20001;
constexpr DWORD kErrorLogNotInitialized = 20002;
constexpr DWORD kErrorNoLogger = ERROR_INSTALL_FAILURE;  // 1627: no back end

// Name a file log writes for `level`; null outside 1..6.
[[nodiscard]] const wchar_t* LevelName(DWORD level) noexcept;

// Clamps a threshold into 1..6, as SetSeverity does.
[[nodiscard]] constexpr DWORD ClampSeverity(DWORD level) noexcept {
    return level < 1 ? 1 : (level > 6 ? 6 : level);
}

}  // namespace ETWLogging
