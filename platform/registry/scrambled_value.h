#pragma once
#include "platform/win32.h"

#include <cstddef>
#include <vector>

namespace Plinth::detail {

// The two scrambled forms in which registry values are stored as binary
// data together with their real type: one for the key classes, one for the
// flat key. Both are obfuscation, not secrecy: they keep values from being
// read or edited casually with a registry editor, and anyone with this code
// can read them. Each form carries a checksum, so corrupted or truncated
// data is refused instead of being returned altered.

// A value's real type and data, as the caller wrote it.
struct PlainValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Scrambled form of the key classes. Empty only when `size` is too large
// for a registry value.
[[nodiscard]] std::vector<BYTE> ScrambleKeyValue(DWORD type, const BYTE* data, size_t size);
// 0 with the value, or 13 (ERROR_INVALID_DATA) when `stored` is not an
// intact value of that form; `value` is untouched then.
[[nodiscard]] DWORD UnscrambleKeyValue(const BYTE* stored, size_t size, PlainValue& value);

// Scrambled form of the flat key; same contract.
[[nodiscard]] std::vector<BYTE> ScrambleFlatValue(DWORD type, const BYTE* data, size_t size);
[[nodiscard]] DWORD UnscrambleFlatValue(const BYTE* stored, size_t size, PlainValue& value);

}  // namespace Plinth::detail
