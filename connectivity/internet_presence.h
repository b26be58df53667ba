#pragma once
#include "connectivity/connection_state.h"
#include "platform/win32.h"

#include <cstdint>

namespace connectivity {

// The administrator's override, read below HKEY_LOCAL_MACHINE through the
// flat key's scrambled form: a 4-byte number.
inline constexpr char kAssumeConnectedKey[] = "SOFTWARE\\NorvaneOnline\\Agent\\Update";
inline constexpr char kAssumeConnectedValue[] = "AssumeConnected";

}  // namespace connectivity

// The administrator's override alone, read as QueryInternetPresence reads it
// (no network activity): true with `presence` 1 or 0 when a well-formed one
// is stored; false, `presence` untouched, when there is none.
[[nodiscard]] bool ReadAssumeConnected(int32_t& presence);

// Whether the Internet is reachable now: 1 present, 0 not present, -1 the
// check itself failed. A scrambled 4-byte "AssumeConnected" under
// HKLM\SOFTWARE\NorvaneOnline\Agent\Update answers at once (non-zero 1, zero
// 0) without any network activity; otherwise QueryConnectionState decides.
// Blocks on the caller's thread, for at most about the check limit of
// CheckLimits; keeps nothing between calls.
[[nodiscard]] int32_t QueryInternetPresence();

// The check without the override: dial-up connection, local IPv4 address,
// reachability probe (declared in dial_up_check.h, local_address_check.h and
// reachability_probe.h). Returns 0 or an error code (87 without `state`,
// 10001 when the network libraries could not be bound, 1460 when the check
// limit passed before the chain decided); `state` is 1, 0 or -1 (-1 with
// every error). No step starts once the check limit has passed.
[[nodiscard]] DWORD QueryConnectionState(int32_t* state);
