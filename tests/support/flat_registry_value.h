#pragma once
// Values as the flat registry key stores them below HKLM: written in its
// scrambled form, read back as the raw bytes the registry holds.
#include "platform/win32.h"

#include <string>

namespace nvtest {

// Writes `data` under HKLM\`keyPath` in the flat key's scrambled form, with
// the type given; a failure fails the running test.
void WriteScrambled(const wchar_t* keyPath, const char* name, DWORD type, const void* data, DWORD size);
void WriteScrambledDword(const wchar_t* keyPath, const char* name, DWORD value);

// The raw bytes and type stored for a value under HKLM\`keyPath` (64-bit
// view); empty when there is none. As StoredBytes of test_env.h, as text.
std::string StoredBytes(const wchar_t* keyPath, const wchar_t* name, DWORD* type = nullptr);

}  // namespace nvtest
