#pragma once
// The text "log-config" prints: the log.ini values in effect for a log, or
// what the common log.ini holds. Pure.
#include "instructl/log_settings.h"

#include <array>
#include <string>

namespace instructl {

// What one log.ini holds, in kLogIniSettings order.
using StoredSettings = std::array<StoredSetting, kLogIniSettings.size()>;

// For a log (Program or Library): one line per setting with the value in
// effect and where it comes from, noting damaged or refused entries.
// For Common: what the file holds and whether each log accepts it.
[[nodiscard]] std::wstring FormatLogConfigReport(const LogFolder& log, const std::wstring& logIniPath,
                                                 const std::wstring& commonIniPath, const StoredSettings& logIni,
                                                 const StoredSettings& commonIni);

// The same as one JSON object in the forms of "status --json". For a log:
// each setting's value in effect, its source ("logIni", "commonIni",
// "default") and the notes of the text form. For Common: each setting's
// state ("absent", "damaged", "held"), value and the logs that refuse it.
[[nodiscard]] std::wstring FormatLogConfigJson(const LogFolder& log, const std::wstring& logIniPath,
                                               const std::wstring& commonIniPath, const StoredSettings& logIni,
                                               const StoredSettings& commonIni);

}  // namespace instructl
