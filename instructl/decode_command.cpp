/*
 * Decodes one registry value kept in a scrambled form, trying the key-class form first and the
 * flat form only when the first read reports ERROR_INVALID_DATA. Both readers use the same two
 * calls: one asks for the size, and the other reads into a buffer of that size, which is then
 * trimmed to the size the read returned. The value is printed with the name of the form that
 * decoded it. A value that matches neither form is reported as not scrambled.
 */
#include "instructl/commands.h"

#include "instructl/value_text.h"
#include "platform/registry/flat_reg_key.h"
#include "platform/registry/reg_key.h"
#include "platform/registry/text_conversion.h"

#include <vector>

namespace instructl {

namespace {

struct RootedPath {
    HKEY root;
    std::wstring path;
};

// Reads through the key classes' scrambled form. 0 with type and data, or the code.
DWORD ReadKeyClassForm(const RootedPath& where, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
    Plinth::CObfuscatedRegKey key;
    DWORD result = key.Open(where.root, where.path.c_str(), KEY_QUERY_VALUE);
    if (result != ERROR_SUCCESS) return result;
    DWORD size = 0;
    result = key.QueryValue(name.c_str(), &type, nullptr, &size);
    // The size query may answer ERROR_MORE_DATA and still set `size`; any other error ends the
    // read.
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
    data.assign(size, 0);
    result = key.QueryValue(name.c_str(), &type, data.data(), &size);
    data.resize(size);
    return result;
}

// Reads through the flat key's scrambled form, text handed out as UTF-16.
DWORD ReadFlatForm(const RootedPath& where, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
    std::string path, narrowName;
    // The flat key takes narrow names, so the path and the value name are converted with the
    // thread's ANSI code page. A failed conversion returns before the key is opened.
    DWORD result = Plinth::detail::ToNarrow(where.path, CP_THREAD_ACP, path);
    if (result == ERROR_SUCCESS) result = Plinth::detail::ToNarrow(name, CP_THREAD_ACP, narrowName);
    if (result != ERROR_SUCCESS) return result;
    Plinth::FlatRegKey key;
    result = key.Open(where.root, path.c_str(), KEY_QUERY_VALUE);
    if (result != ERROR_SUCCESS) return result;
    DWORD size = 0;
    result = key.QueryValue(narrowName.c_str(), &type, nullptr, &size, Plinth::FlatRegKey::kScrambled, true);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) return result;
    data.assign(size, 0);
    result = key.QueryValue(narrowName.c_str(), &type, data.data(), &size, Plinth::FlatRegKey::kScrambled, true);
    data.resize(size);
    return result;
}

}  // namespace

Outcome RunDecode(const Command& command) {
    const RootedPath where{command.registryRoot, command.registryPath};
    const std::wstring what = command.registryKey + L" \"" + command.valueName + L"\"";
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    DWORD result = ReadKeyClassForm(where, command.valueName, type, data);
    const wchar_t* form = L"key-class form";
    // Only ERROR_INVALID_DATA triggers the second attempt. A missing key or value fails at once
    // with the first form's code.
    if (result == ERROR_INVALID_DATA) {
        // Not the key classes' form: maybe the flat key's.
        result = ReadFlatForm(where, command.valueName, type, data);
        form = L"flat form";
    }
    if (result == ERROR_INVALID_DATA) {
        return Outcome::Win32Failure(L"cannot decode " + what + L" (not stored in a scrambled form)", result);
    }
    if (result != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot read " + what, result);
    return Outcome::Success(FormatRegistryValue(type, data.data(), data.size()) + L"    (scrambled, " + form + L")\n");
}

}  // namespace instructl
