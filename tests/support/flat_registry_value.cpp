/*
 * Writes test values below HKLM in the 64-bit view through Plinth::FlatRegKey in its kScrambled
 * form, and reads a value back as the raw bytes the registry holds, copied into a std::string.
 */
#include "tests/support/flat_registry_value.h"

#include "platform/registry/flat_reg_key.h"
#include "tests/support/narrow_text.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

namespace nvtest {

void WriteScrambled(const wchar_t* keyPath, const char* name, DWORD type, const void* data, DWORD size) {
    Plinth::FlatRegKey key;
    ASSERT_EQ(key.Create(Narrow(keyPath).c_str(), nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY), 0u);
    // A failed Create returns from this function at the assertion, so no write is tried.
    ASSERT_EQ(key.SetValue(name, type, data, size, Plinth::FlatRegKey::kScrambled, false), 0u);
}

void WriteScrambledDword(const wchar_t* keyPath, const char* name, DWORD value) {
    WriteScrambled(keyPath, name, REG_DWORD, &value, sizeof(value));
}

std::string StoredBytes(const wchar_t* keyPath, const wchar_t* name, DWORD* type) {
    const std::vector<BYTE> bytes = StoredBytes(HKEY_LOCAL_MACHINE, keyPath, name, type);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace nvtest
