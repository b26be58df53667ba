#pragma once
// The connectivity module's settings below HKLM are 32-bit numbers in the
// suite's scrambled form; one reader for all of them.
#include "platform/win32.h"

// The scrambled DWORD `valueName` of HKLM\`keyPath` (the flat key's view):
// 0 and `value`; the read's failure; ERROR_INVALID_DATA for data that is not
// exactly four bytes (it would leave part of the number unwritten).
[[nodiscard]] DWORD ReadScrambledDword(const char* keyPath, const char* valueName, DWORD& value);
