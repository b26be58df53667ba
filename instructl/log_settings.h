#pragma once
// The log folders the tool configures and the rules a log.ini of each kind
// follows: the logs' own, and for the common file what both logs accept.
// Pure: the files are read elsewhere.
#include "logging/log_ini_settings.h"

#include <optional>
#include <string>

namespace instructl {

// Whose rules a log folder follows. The common log.ini is read by both file
// logs, so it may hold only what both accept: a value one of them refuses
// would be replaced by that log's default, for the other log too.
enum class LogKind { Program, Library, Common };

struct LogFolder {
    LogKind kind = LogKind::Program;
    std::wstring relative;  // below the log root, backslashes; empty for the common log.ini
    std::wstring logName;   // last level of `relative`: the log's file and mutex name
};

// `text` is a folder below the log root ("NvLumoAct\NvLMInstru"; "/" counts as
// "\") or "common". Refused: empty, absolute, a drive, "." or ".." levels,
// empty levels, characters file names cannot hold. Logs of the library's
// group ("NvInstru\...") follow the library's rules, all others the program's.
[[nodiscard]] std::wstring ParseLogFolder(const std::wstring& text, LogFolder& folder);

using LogSetting = ETWLogging::LogIniSetting;
using ETWLogging::kLogIniSettings;
using ETWLogging::LogIniSettingName;
// The setting spelled `name` (any letter case).
[[nodiscard]] std::optional<LogSetting> FindLogSetting(const std::wstring& name);

using ETWLogging::AcceptedRange;
[[nodiscard]] AcceptedRange AcceptedValues(LogKind kind, LogSetting setting) noexcept;
// True when `value` lies in AcceptedValues(kind, setting).
[[nodiscard]] bool Accepts(LogKind kind, LogSetting setting, DWORD value) noexcept;
// The log's value when no file sets it (for Common: the program's).
[[nodiscard]] DWORD DefaultValue(LogKind kind, LogSetting setting) noexcept;

// Empty when `value` may be written for `setting` into a log.ini of `kind`,
// else why not.
[[nodiscard]] std::wstring CheckSettingValue(LogKind kind, LogSetting setting, DWORD value);

// What one log.ini holds for one setting.
struct StoredSetting {
    enum class State { Absent, Damaged, Held } state = State::Absent;
    DWORD value = 0;  // when Held
};

// The value in effect, and where it came from.
using SettingSource = ETWLogging::LogIniSource;
using SettingInEffect = ETWLogging::LogIniResolution;

// The value a log of `kind` (Program or Library) takes at its start from its
// own log.ini and the common one, by the log's own rules. A damaged entry
// counts as absent, as it does for the logs.
[[nodiscard]] SettingInEffect ResolveSetting(LogKind kind, LogSetting setting, const StoredSetting& logIni,
                                             const StoredSetting& commonIni);

}  // namespace instructl
