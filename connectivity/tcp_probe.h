#pragma once
#include "platform/win32.h"

#include <cstdint>

// Opens a TCP connection to `address`:`port` (both in network byte order) and
// closes it again: `state` 1 when it connected, 0 when `connect` failed or
// did not complete in time, each with code 0. 87 (state untouched) for a
// missing state, address 0 or port 0; 10001 before initialisation; a
// missing-slot code; 1460 (state -1) when the running check's time is
// already up; the Winsock error when no socket could be made, or made
// non-blocking, or select failed; 10022 when `connect` answers neither 0 nor
// SOCKET_ERROR. Waits at most the connect limit (CheckLimits), and no longer
// than the running check has left; only when the Winsock library lacks
// ioctlsocket or select does it block for the system's own time-out.
[[nodiscard]] DWORD ProbeTcpConnect(uint32_t address, uint16_t port, int32_t* state);
