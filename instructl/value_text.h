#pragma once
// Registry values as text for the console. Pure.
#include "platform/win32.h"

#include <string>

namespace instructl {

// "REG_DWORD 1 (0x00000001)", "REG_SZ text", "REG_MULTI_SZ "a" "b"",
// "REG_BINARY 01 02 ff"; text types are UTF-16 data as the registry holds it.
[[nodiscard]] std::wstring FormatRegistryValue(DWORD type, const BYTE* data, size_t size);

}  // namespace instructl
