#pragma once
// The log.ini settings the tool reads and writes, which values each kind of
// file log accepts, and which value a log takes from its two log.ini files.
// Pure: the files are read elsewhere.
#include "platform/win32.h"

#include <array>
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

enum class LogSetting { Enable, MaxSize, MaxEntries, Severity, Options };
// In the order the logs read them.
inline constexpr std::array<LogSetting, 5> kLogSettings = {LogSetting::Enable, LogSetting::MaxSize,
                                                           LogSetting::MaxEntries, LogSetting::Severity,
                                                           LogSetting::Options};

[[nodiscard]] const wchar_t* LogSettingName(LogSetting setting) noexcept;
// The setting spelled `name` (any letter case).
[[nodiscard]] std::optional<LogSetting> FindLogSetting(const std::wstring& name);

struct AcceptedRange {
    DWORD min;
    DWORD max;
};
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

// Where the value in effect came from.
enum class SettingSource { Default, LogIni, CommonIni };

struct SettingInEffect {
    DWORD value;
    SettingSource source;
};

// The value a log of `kind` (Program or Library) takes at its start from its
// own log.ini and the common one. A damaged entry counts as absent; a value
// out of range is not taken (the log writes a replacement into that file).
// The program's log: the first file holding the key decides (its own first),
// falling back to the default for a refused value. The library's log: the
// common file first, then its own, each valid value replacing the last.
[[nodiscard]] SettingInEffect ResolveSetting(LogKind kind, LogSetting setting, const StoredSetting& logIni,
                                             const StoredSetting& commonIni);

}  // namespace instructl
