#pragma once
// How a registry symbolic link is told and opened as itself, shared by our
// NvUtil.dll (which must never follow one) and the tests that make links.
#include "platform/unique_resource.h"

namespace nvstandin {

// What makes a key a symbolic link: this REG_LINK value naming its target.
inline constexpr wchar_t kLinkValue[] = L"SymbolicLinkValue";

// Opens `name` below `parent` (64-bit view) as the key it is: a symbolic link
// is opened as the link itself, never followed to the key it points at.
inline LSTATUS OpenItself(HKEY parent, const wchar_t* name, REGSAM access, Plinth::UniqueKey& key) {
    return ::RegOpenKeyExW(parent, name, REG_OPTION_OPEN_LINK, access | KEY_WOW64_64KEY, key.Receive());
}

// True when `key`, opened as itself with KEY_QUERY_VALUE, is a symbolic link.
inline bool IsLink(HKEY key) {
    DWORD type = REG_NONE;
    return ::RegQueryValueExW(key, kLinkValue, nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS && type == REG_LINK;
}

}  // namespace nvstandin
