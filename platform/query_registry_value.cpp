#include "platform/query_registry_value.h"

#include "platform/registry/flat_reg_key.h"
#include "platform/registry/text_conversion.h"
#include "platform/unique_resource.h"

#include <new>
#include <string>

namespace {

// Callers know "too small" only as ERROR_MORE_DATA.
DWORD AsMoreData(DWORD code) { return code == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : code; }

// Narrow form of a path or name in the thread's ANSI code page; an absent
// or empty text stays empty.
DWORD ToThreadAnsi(const wchar_t* text, std::string& narrow) {
    narrow.clear();
    if (text == nullptr || *text == L'\0') return ERROR_SUCCESS;
    try {
        return AsMoreData(Plinth::detail::ToNarrow(text, CP_THREAD_ACP, narrow));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

}  // namespace

REGSAM QueryRegistryAccess(DWORD flags) {
    if (flags & kQueryView32) return KEY_READ | KEY_WOW64_32KEY;
    if (flags & kQueryView64) return KEY_READ | KEY_WOW64_64KEY;
    return KEY_READ;
}

DWORD QueryRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD* type, void* data,
                         DWORD* size, DWORD flags) {
    std::string narrowPath, narrowName;
    if (const DWORD converted = ToThreadAnsi(keyPath, narrowPath)) return converted;
    if (const DWORD converted = ToThreadAnsi(valueName, narrowName)) return converted;

    Plinth::FlatRegKey key;
    const DWORD opened = key.Open(root, narrowPath.empty() ? nullptr : narrowPath.c_str(), QueryRegistryAccess(flags));
    if (opened != ERROR_SUCCESS) return AsMoreData(opened);
    const char* name = narrowName.empty() ? nullptr : narrowName.c_str();
    // The flat key converts in a buffer of its own, so that a caller answered
    // 234 finds nothing of the value in its own.
    const DWORD valueFlags =
        ((flags & kQueryScrambled) != 0 ? Plinth::FlatRegKey::kScrambled : 0) | Plinth::FlatRegKey::kExpandableAsText;
    DWORD storedType = REG_NONE;
    DWORD answer = ERROR_SUCCESS;
    try {
        answer = key.QueryValue(name, &storedType, data, size, valueFlags, true);
    } catch (const std::bad_alloc&) {
        answer = ERROR_OUTOFMEMORY;
    }
    if ((answer == ERROR_SUCCESS || answer == ERROR_MORE_DATA) && type) *type = storedType;
    return AsMoreData(answer);
}
