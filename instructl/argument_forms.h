#pragma once
// The forms single arguments of the tool take, checked without touching the
// system. Each parser answers an empty string on success, or the reason the
// argument was refused (one line, for standard error).
#include "platform/win32.h"

#include <string>

namespace instructl {

// An unsigned 32-bit number: decimal digits, or "0x" and hexadecimal digits.
[[nodiscard]] std::wstring ParseDword(const std::wstring& text, DWORD& value);

// A GUID key name: 8-4-4-4-12 hexadecimal digits, with or without braces.
// `key` receives it in braces, letters as given.
[[nodiscard]] std::wstring ParseGuidKeyName(const std::wstring& text, std::wstring& key);

// An event key name: not empty, at most 255 characters, no backslash.
[[nodiscard]] std::wstring CheckEventKeyName(const std::wstring& name);

// A registry key for reading: "HKLM\\...", "HKEY_LOCAL_MACHINE\\...",
// "HKCU\\..." or "HKEY_CURRENT_USER\\..." (root letters in any case); a path
// without a root is below HKEY_LOCAL_MACHINE, where the suite keeps its
// scrambled values. A first level that starts with "HK" and names no root
// above is refused, as is an empty key. On refusal `root` and `path` are
// untouched.
[[nodiscard]] std::wstring ParseRegistryKeyPath(const std::wstring& text, HKEY& root, std::wstring& path);

// One named value of a pending event: "name=text" (REG_SZ), "name:sz=text"
// or "name:dword=N" (REG_DWORD). The name is not empty; the text may be, and
// may itself hold "=".
struct EventValue {
    std::wstring name;
    DWORD type = REG_SZ;
    std::wstring text;  // REG_SZ
    DWORD number = 0;   // REG_DWORD
};
[[nodiscard]] std::wstring ParseEventValue(const std::wstring& argument, EventValue& value);

}  // namespace instructl
