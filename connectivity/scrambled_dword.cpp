/*
 * Reads one DWORD from HKLM in the suite's scrambled form into a local first, so `value` changes
 * only after a successful read of exactly four bytes.
 */
#include "connectivity/scrambled_dword.h"

#include "platform/registry/flat_reg_key.h"

DWORD ReadScrambledDword(const char* keyPath, const char* valueName, DWORD& value) {
    Plinth::FlatRegKey key;
    // An open that fails leaves the query to report it.
    key.Open(HKEY_LOCAL_MACHINE, keyPath, KEY_READ);
    DWORD read = 0;
    DWORD size = sizeof(read);
    const DWORD result = key.QueryValue(valueName, nullptr, &read, &size, Plinth::FlatRegKey::kScrambled, false);
    if (result != ERROR_SUCCESS) return result;
    if (size != sizeof(read)) return ERROR_INVALID_DATA;
    value = read;
    return ERROR_SUCCESS;
}
