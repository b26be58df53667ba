#pragma once
#include "platform/win32.h"

#include <cstdint>

// Whether one of the RAS connections is in the connected state: `state` 1
// and code 0 for the first that is; state 0 when none is (code: the result
// of the last status query, 0 when there was no connection). Any other
// enumeration result, including success of the size query, is returned with
// state -1; 10006 / 10007 when a RAS slot is unbound; 87 without `state`.
[[nodiscard]] DWORD CheckDialUpConnection(int32_t* state);
