#pragma once
// Which launches of one launch-route event earlier runs started. A key whose
// launches did not all start stays for the next run; the record below it
// keeps that run from starting again what already reported its code. It lies
// in a subkey of its own, so the readers of the key's values (the counters,
// or every named value when the key goes to the web service) never see it,
// and it goes with the key.
#include "platform/win32.h"

#include <map>
#include <string>

// Event code mapped to the query string its container was started with.
using StartedLaunches = std::map<std::wstring, std::wstring>;

// Name of the subkey below the event key that holds the record.
inline constexpr wchar_t kStartedLaunchesKey[] = L"LaunchesStarted";

// The record below `eventKey` (HKEY_LOCAL_MACHINE, no root prefix); empty
// when there is none or it cannot be read, so that a launch is then started
// again rather than lost. Writes no log record.
[[nodiscard]] StartedLaunches ReadStartedLaunches(const std::wstring& eventKey);

// Adds `code`, started with `queryString`, to the record below `eventKey`.
// 0, or the registry's error; an event key that is gone is not made again
// (ERROR_FILE_NOT_FOUND).
[[nodiscard]] DWORD RecordStartedLaunch(const std::wstring& eventKey, const std::wstring& code,
                                        const std::wstring& queryString);
