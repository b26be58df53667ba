#pragma once
#include "platform/win32.h"

#include <cstdint>

// Resolves `name` through the gethostbyname slot into the first address that
// is neither 0 nor 127.0.0.1 (network byte order). 87 for a missing or empty
// name or a missing output, 10001 before initialisation, a missing-slot
// code; otherwise 0, with `address` 0 when the name has no usable address
// (an unknown name is not an error).
[[nodiscard]] DWORD ResolveHostAddress(const char* name, uint32_t* address);
