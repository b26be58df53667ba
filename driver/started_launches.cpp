/*
 * Keeps a subkey below an event key whose values record each launch code already started: the
 * value name is the code, and the data is the query string it was started with.
 * RecordStartedLaunch writes one such value. ReadStartedLaunches reads them all back, and returns
 * nothing at all on any failure.
 */
#include "driver/started_launches.h"

#include "platform/unique_resource.h"

#include <vector>

namespace {

std::wstring RecordKeyPath(const std::wstring& eventKey) { return eventKey + L"\\" + kStartedLaunchesKey; }

}  // namespace

StartedLaunches ReadStartedLaunches(const std::wstring& eventKey) {
    StartedLaunches started;
    Plinth::UniqueKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordKeyPath(eventKey).c_str(), 0, KEY_QUERY_VALUE, key.Receive()) !=
        ERROR_SUCCESS)
        return started;
    DWORD longestName = 0, largestData = 0;
    if (::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                           &largestData, nullptr, nullptr) != ERROR_SUCCESS)
        return started;
    // Buffers are sized once from the key's longest name and largest data. A value that grows
    // after this makes RegEnumValueW fail, and the read gives up.
    std::vector<wchar_t> name(longestName + 1);
    // Room for a terminator the stored text may lack.
    std::vector<wchar_t> data(largestData / sizeof(wchar_t) + 1);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        // The last unit is never offered. With 10 bytes as the largest data, the buffer has 6
        // units, 10 bytes are offered, and the terminator goes at index 5.
        DWORD size = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
        const LSTATUS read = ::RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data.data()), &size);
        // A record changed while it is read is not trusted: start again.
        if (read == ERROR_NO_MORE_ITEMS) return started;
        // Any other error discards what was read, so a caller never sees part of the record.
        if (read != ERROR_SUCCESS) return StartedLaunches();
        if (type != REG_SZ) continue;
        data[size / sizeof(wchar_t)] = L'\0';
        started.emplace(std::wstring(name.data(), nameLength), std::wstring(data.data()));
    }
}

DWORD RecordStartedLaunch(const std::wstring& eventKey, const std::wstring& code, const std::wstring& queryString) {
    // Opened first, so that a record is never written into an event key
    // another component has deleted meanwhile (which would make it anew).
    Plinth::UniqueKey event;
    LSTATUS result = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, eventKey.c_str(), 0, KEY_CREATE_SUB_KEY, event.Receive());
    if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
    Plinth::UniqueKey record;
    result = ::RegCreateKeyExW(event.Get(), kStartedLaunchesKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                               nullptr, record.Receive(), nullptr);
    if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
    // The terminator is stored too: "ab" is 3 units, or 6 bytes. A value already there for the
    // same code is overwritten.
    const DWORD bytes = static_cast<DWORD>((queryString.size() + 1) * sizeof(wchar_t));
    return static_cast<DWORD>(::RegSetValueExW(record.Get(), code.c_str(), 0, REG_SZ,
                                               reinterpret_cast<const BYTE*>(queryString.c_str()), bytes));
}
