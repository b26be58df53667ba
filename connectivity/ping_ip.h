#pragma once
#include "platform/win32.h"

#include <cstdint>

// The last address the keep-alive host resolved to: "PingIp" under
// HKLM\SOFTWARE\NorvaneOnline, a 4-byte number (network byte order) in the
// flat key's scrambled form.

// Reads the cached address into `address` (0 on any failure): 87 without an
// output, the open or read error (13 for a plain value, 234 for one longer
// than 4 bytes), 13 for one shorter than 4 bytes and for 0 or 127.0.0.1,
// which are never written either.
[[nodiscard]] DWORD ReadPingIp(uint32_t* address);

// Creates or opens the key with full access (its access list unchanged) and
// writes `address`: 87 for 0 or 127.0.0.1, else the registry's code.
[[nodiscard]] DWORD WritePingIp(uint32_t address);
