#pragma once
#include "platform/win32.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Plinth::detail {
// The registry calls of the enumeration. Tests replace an entry to produce
// answers Wine cannot be made to give (a key deleted during the walk).
struct RegistryEnumCalls {
    decltype(&::RegEnumValueW) enumValue = &::RegEnumValueW;
};
[[nodiscard]] RegistryEnumCalls& ActiveRegistryEnumCalls();
}  // namespace Plinth::detail

// Value names mapped to their texts, in plain UTF-16 code-unit order
// (case-sensitive: "A" sorts before "b", "B" before "a").
using RegistryValueMap = std::map<std::wstring, std::wstring>;

// Reads the shapes the instrumentation driver needs from keys below
// HKEY_LOCAL_MACHINE (native view). Keeps no state: each call opens and
// closes its own key. Paths carry no root prefix.
class CNvRegistryEnum {
public:
    // Names of the key's subkeys in enumeration order, empty names left out.
    // Names of 255 units or more do not fit the enumeration buffer and are
    // skipped. Empty when the key cannot be opened or has none.
    [[nodiscard]] static std::vector<std::wstring> GetSubKeys(const std::wstring& path);

    // Every named REG_SZ and REG_DWORD value of the key with its text; values
    // of other types and the default value are left out. A value too large
    // for the usual buffers is read whole. Empty when the key cannot be opened
    // (opening asks for write access too) or cannot be walked to the end
    // (then with a Critical record): never a part of the values.
    [[nodiscard]] static RegistryValueMap GetRegistryEnum(const std::wstring& path);

    // GetSubKeys with an answer that tells a short list from a complete one:
    // 0 when every subkey counted at the start was read (also for none);
    // otherwise the code that stopped or shortened the walk (the open's
    // error, or 234 for a name that does not fit, or what RegEnumKeyExW
    // answered), `names` then holding the names that could be read. Same
    // records as GetSubKeys.
    [[nodiscard]] static DWORD ReadSubKeys(const std::wstring& path, std::vector<std::wstring>& names);

    // The same answer from a walk that writes no record and goes on to the
    // last subkey there is, however many were counted: for a check that
    // follows a listing of the same key.
    [[nodiscard]] static DWORD ReadSubKeysQuietly(const std::wstring& path, std::vector<std::wstring>& names);

    // Whether the key holds a named value of any type (the default value does
    // not count), read without a record: 0 with `hasNamed` set, else the
    // open's or the walk's error.
    [[nodiscard]] static DWORD ReadHasNamedValuesQuietly(const std::wstring& path, bool& hasNamed);

    // GetRegistryEnum with an answer: 0 when the key was opened and walked to
    // its end, else the open's or the walk's error (`values` then empty).
    // `leftOut` counts the named values left out for their type, so that a
    // key whose values cannot be sent is told from one that has none. Same
    // records as GetRegistryEnum.
    [[nodiscard]] static DWORD ReadRegistryEnum(const std::wstring& path, RegistryValueMap& values, DWORD& leftOut);

    // FormatValueList of GetRegistryEnum(path).
    [[nodiscard]] static std::wstring GetValueListString(const std::wstring& path);

    // name=text& for each entry in map order, nothing escaped; "" for none.
    [[nodiscard]] static std::wstring FormatValueList(const RegistryValueMap& values);

    // Text a value contributes to the map: REG_SZ up to its first zero
    // character (never beyond `size` bytes), REG_DWORD in unsigned decimal;
    // nothing for any other type.
    [[nodiscard]] static std::optional<std::wstring> ValueText(DWORD type, const BYTE* data, DWORD size);
};
