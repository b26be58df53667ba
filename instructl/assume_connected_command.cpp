/*
 * Sets, clears or reports the AssumeConnected override that the Internet check reads, a scrambled
 * DWORD below HKLM. Every change is followed by reading the value back through the same
 * scrambling, so the message describes what the check will actually find rather than what was
 * asked for.
 */
#include "instructl/commands.h"

#include "connectivity/internet_presence.h"
#include "platform/registry/flat_reg_key.h"

namespace instructl {

namespace {

constexpr wchar_t kWhere[] = L"HKLM\\SOFTWARE\\NorvaneOnline\\Agent\\Update \"AssumeConnected\"";

// What the Internet check will find: the override as it reads it.
std::wstring DescribeOverride() {
    Plinth::FlatRegKey key;
    DWORD value = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof(value);
    // A missing key, a missing value or one not four bytes long all read as cleared.
    if (key.Open(HKEY_LOCAL_MACHINE, connectivity::kAssumeConnectedKey, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        key.QueryValue(connectivity::kAssumeConnectedValue, &type, &value, &size, Plinth::FlatRegKey::kScrambled, false) !=
            ERROR_SUCCESS ||
        size != sizeof(value)) {
        return L"AssumeConnected cleared: the launch route checks the Internet\n";
    }
    return value != 0 ? L"AssumeConnected = 1: the launch route takes the Internet as reachable\n"
                      : L"AssumeConnected = 0: the launch route takes the Internet as unreachable\n";
}

}  // namespace

Outcome RunAssumeConnected(const Command& command) {
    Plinth::FlatRegKey key;
    if (command.assume == AssumeChoice::Clear) {
        const DWORD opened = key.Open(HKEY_LOCAL_MACHINE, connectivity::kAssumeConnectedKey, KEY_SET_VALUE);
        // No key means no value, so clearing succeeds without creating anything.
        if (opened == ERROR_FILE_NOT_FOUND) return Outcome::Success(DescribeOverride());
        if (opened != ERROR_SUCCESS) return Outcome::Win32Failure(std::wstring(L"cannot open ") + kWhere, opened);
        // The ANSI call takes the value name in the narrow form the connectivity header gives it.
        const DWORD deleted = static_cast<DWORD>(::RegDeleteValueA(key.Handle(), connectivity::kAssumeConnectedValue));
        // A value already absent counts as cleared.
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
            return Outcome::Win32Failure(std::wstring(L"cannot delete ") + kWhere, deleted);
        }
        return Outcome::Success(DescribeOverride());
    }
    // Created with the access asked for and no change to the key's access list.
    const DWORD created = key.Create(connectivity::kAssumeConnectedKey, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (created != ERROR_SUCCESS) return Outcome::Win32Failure(std::wstring(L"cannot open ") + kWhere, created);
    // Off writes 0 rather than deleting, so the check takes the Internet as unreachable instead of
    // testing it.
    const DWORD value = command.assume == AssumeChoice::On ? 1 : 0;
    const DWORD written = key.SetValue(connectivity::kAssumeConnectedValue, REG_DWORD, &value, sizeof(value),
                                       Plinth::FlatRegKey::kScrambled, false);
    if (written != ERROR_SUCCESS) return Outcome::Win32Failure(std::wstring(L"cannot write ") + kWhere, written);
    return Outcome::Success(DescribeOverride());
}

}  // namespace instructl
