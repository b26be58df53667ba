#pragma once
#include "platform/win32.h"

#include <cstdint>

// Connection states of the presence check and its probes.
inline constexpr int32_t kConnected = 1;
inline constexpr int32_t kNotConnected = 0;
inline constexpr int32_t kConnectionUnknown = -1;

// Whether the Internet is reachable now: 1 present, 0 not present, -1 the
// check itself failed. A scrambled 4-byte "AssumeConnected" under
// HKLM\SOFTWARE\NorvaneOnline\Agent\Update answers at once (non-zero 1, zero
// 0) without any network activity; otherwise QueryConnectionState decides.
// Blocks on the caller's thread; keeps nothing between calls.
[[nodiscard]] int32_t QueryInternetPresence();

// The check without the override: dial-up connection, local IPv4 address,
// reachability probe. Returns 0 or an error code (87 without `state`, 10001
// when the network libraries could not be bound); `state` is 1, 0 or -1.
[[nodiscard]] DWORD QueryConnectionState(int32_t* state);
