#pragma once
#include "platform/win32.h"

#include <cstdint>

// Opens a TCP connection to `address`:`port` (both in network byte order) in
// blocking mode and closes it again: `state` 1 when it connected, 0 when
// `connect` failed, each with code 0. 87 (state untouched) for a missing
// state, address 0 or port 0; 10001 before initialisation; a missing-slot
// code; the Winsock error when no socket could be made; 10022 when
// `connect` answers neither 0 nor SOCKET_ERROR. Waits as long as the
// system's own connect time-out.
[[nodiscard]] DWORD ProbeTcpConnect(uint32_t address, uint16_t port, int32_t* state);
