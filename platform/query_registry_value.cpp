#include "platform/query_registry_value.h"

#include "platform/registry/flat_reg_key.h"
#include "platform/registry/text_conversion.h"
#include "platform/unique_resource.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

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

// The flat key hands out REG_SZ as UTF-16 but REG_EXPAND_SZ as stored, in
// the narrow code page (UTF-8 in the scrambled form); our callers are
// promised UTF-16 for both. Reads the narrow text whole and hands it out
// converted and terminated, 234 with the needed size when it does not fit
// `capacity`.
DWORD ReadExpandableAsWide(const Plinth::FlatRegKey& key, const char* name, DWORD flags, void* data, DWORD* size,
                           DWORD capacity) {
    const DWORD scrambled = flags & kQueryScrambled;
    std::vector<char> narrow(capacity ? capacity : 1);
    DWORD length = 0, type = 0;
    DWORD answer = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < 4 && answer == ERROR_MORE_DATA; ++attempt) {
        if (attempt > 0) narrow.resize(length);
        length = static_cast<DWORD>(narrow.size());
        answer = key.QueryValue(name, &type, narrow.data(), &length, scrambled, false);
    }
    if (answer != ERROR_SUCCESS) return answer;
    std::wstring wide;
    answer = Plinth::detail::ToWide(std::string_view(narrow.data(), length), scrambled ? CP_UTF8 : CP_THREAD_ACP,
                                    wide);
    if (answer != ERROR_SUCCESS) return answer;
    if (wide.empty() || wide.back() != L'\0') wide.push_back(L'\0');
    const DWORD bytes = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    *size = bytes;
    if (data == nullptr) return ERROR_SUCCESS;
    if (capacity < bytes) return ERROR_MORE_DATA;
    std::memcpy(data, wide.data(), bytes);
    return ERROR_SUCCESS;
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
    // The type decides the read: expandable text is converted in a private
    // buffer, so that a caller answered 234 finds nothing of it in its own.
    DWORD storedType = REG_NONE;
    DWORD answer = key.QueryValue(name, &storedType, nullptr, nullptr, flags & kQueryScrambled, false);
    if (answer != ERROR_SUCCESS) return AsMoreData(answer);
    if (storedType == REG_EXPAND_SZ && size != nullptr) {
        try {
            answer = ReadExpandableAsWide(key, name, flags, data, size, *size);
        } catch (const std::bad_alloc&) {
            answer = ERROR_OUTOFMEMORY;
        }
    } else {
        answer = key.QueryValue(name, &storedType, data, size, flags & kQueryScrambled, true);
    }
    if ((answer == ERROR_SUCCESS || answer == ERROR_MORE_DATA) && type) *type = storedType;
    return AsMoreData(answer);
}
