#pragma once
// The settings a file log takes from log.ini: which values each log accepts,
// what it uses when no file sets one, and how it settles the value from its
// own log.ini and the common one at the log root. The program's log, the
// library's log and the support tool all decide by these rules. Pure: the
// files are read and written by the callers.
#include "platform/win32.h"

#include <array>
#include <optional>

namespace ETWLogging {

struct FileLogLimits {
    DWORD minSize, maxSize, defaultSize;
    DWORD minEntries, maxEntries, defaultEntries;
    DWORD maxIniSeverity;  // highest Severity accepted from log.ini
};

// How a log combines its two files.
enum class LogIniOrder {
    // The first file holding the key decides, the log's own first; a value
    // it refuses, or no file holding the key, gives the default. (The
    // program's log.)
    OwnFileDecides,
    // Starting from the value the log holds, the common file, then the log's
    // own, each accepted value replacing the one before. (The library's log.)
    CommonThenOwn,
};

struct FileLogRules {
    FileLogLimits limits;
    LogIniOrder order;
};

// The program's file log (CLogging).
inline constexpr FileLogRules kProgramFileLogRules = {{262144, 10485760, 262144, 2, 100, 3, 6},
                                                      LogIniOrder::OwnFileDecides};
// The library's file log (CNvFileLog).
inline constexpr FileLogRules kLibraryFileLogRules = {{25600, 512000, 153600, 2, 10, 3, 5}, LogIniOrder::CommonThenOwn};

enum class LogIniSetting { Enable, MaxSize, MaxEntries, Severity, Options };
// In the order the logs read them.
inline constexpr std::array<LogIniSetting, 5> kLogIniSettings = {LogIniSetting::Enable, LogIniSetting::MaxSize,
                                                                 LogIniSetting::MaxEntries, LogIniSetting::Severity,
                                                                 LogIniSetting::Options};

// The key in section "Config".
[[nodiscard]] const wchar_t* LogIniSettingName(LogIniSetting setting) noexcept;

struct AcceptedRange {
    DWORD min;
    DWORD max;
};
[[nodiscard]] AcceptedRange AcceptedValues(const FileLogLimits& limits, LogIniSetting setting) noexcept;
[[nodiscard]] bool Accepts(const FileLogLimits& limits, LogIniSetting setting, DWORD value) noexcept;
// The log's value when no file sets it, or a file sets one it refuses.
[[nodiscard]] DWORD DefaultValue(const FileLogLimits& limits, LogIniSetting setting) noexcept;

enum class LogIniSource { Default, LogIni, CommonIni };

struct LogIniResolution {
    DWORD value;
    LogIniSource source;
    // What the log writes over a value it refused, file by file; nothing
    // where it leaves the file as it is.
    std::optional<DWORD> rewriteLogIni;
    std::optional<DWORD> rewriteCommonIni;
};

// The value a log following `rules` takes for `setting` at its start, from
// what its own log.ini and the common one hold (nothing: absent or
// unreadable); `held` is the value the log holds before it reads them. A
// refused value is replaced in its file by the value current then (the
// default, or for the library's log the value it holds or has taken from
// the common file). A refused value in the common file that the other log
// accepts is left there for it.
[[nodiscard]] LogIniResolution ResolveLogIniSetting(const FileLogRules& rules, LogIniSetting setting, DWORD held,
                                                    std::optional<DWORD> logIni,
                                                    std::optional<DWORD> commonIni) noexcept;

}  // namespace ETWLogging
