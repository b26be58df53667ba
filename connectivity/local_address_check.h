#pragma once
#include "platform/win32.h"

#include <cstdint>

// Whether this machine has an IPv4 address other than 0.0.0.0 and
// 127.0.0.1: `state` 1 or 0 with code 0. From the address table (10008
// without GetIpAddrTable), or on OS class 0 from the host's own name (10001,
// 10015, 10016, 10018 for a missing prerequisite). A failing system call
// returns its code with state -1; 14 when the table cannot be allocated; 87
// without `state`.
[[nodiscard]] DWORD CheckLocalAddress(int32_t* state);
