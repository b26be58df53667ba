#include "platform/directory.h"

#include "platform/last_error.h"

#include <algorithm>
#include <vector>

namespace Plinth {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";

bool HasLongPrefix(std::wstring_view path) noexcept {
    return path.substr(0, kLongPrefix.size()) == kLongPrefix;
}

bool IsExistingDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Creates the parents first, outermost to innermost; each level is tried
// even when its parent already existed, so a missing level in the middle
// is found by the system call, not guessed.
DWORD CreateRecursive(const std::wstring& path) {
    if (IsExistingDirectory(path)) return ERROR_SUCCESS;
    const bool longForm = HasLongPrefix(path);
    const std::wstring_view bare = std::wstring_view(path).substr(longForm ? kLongPrefix.size() : 0);
    // Without any backslash ("C:name") there is no parent to make, but the
    // directory itself still has to be created: skipping it would report
    // success for a directory that does not exist.
    const size_t first = bare.find(L'\\');
    const size_t last = bare.rfind(L'\\');
    if (first != std::wstring_view::npos && last != first) {
        std::wstring parent(longForm ? kLongPrefix : std::wstring_view());
        parent += bare.substr(0, last);
        const DWORD result = CreateRecursive(parent);
        if (result != ERROR_SUCCESS) return result;
    }
    if (::CreateDirectoryW(path.c_str(), nullptr)) return ERROR_SUCCESS;
    const DWORD error = LastErrorOr(ERROR_CANNOT_MAKE);
    // 183 from CreateDirectoryW also means a file of that name is in the
    // way; only an actual directory counts as success.
    if (error == ERROR_ALREADY_EXISTS && IsExistingDirectory(path)) return ERROR_SUCCESS;
    return error;
}

}  // namespace

std::wstring GetSystemDirectoryString() {
    wchar_t buffer[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return std::wstring(buffer, length);
}

std::wstring GetCurrentDirectoryString() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        // Fits: length excludes the terminator. Otherwise length is the size
        // needed, terminator included; the directory may change in between,
        // hence the loop.
        if (length < buffer.size()) return std::wstring(buffer.data(), length);
        buffer.resize(length);
    }
}

namespace detail {

std::wstring MakeAbsoluteDirectoryPath(std::wstring_view path, std::wstring_view current) {
    std::wstring text(path);
    if (HasLongPrefix(text)) return text;
    std::replace(text.begin(), text.end(), L'/', L'\\');
    if (text.size() >= 2 && text[1] == L':') return text;
    // A server path ("\\server\share\...") is already absolute; putting the
    // current drive in front would create it as local folders on that drive.
    if (text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\') return text;
    // A rooted path lies on the current directory's drive. Every other
    // relative path, with or without backslashes, lies below the current
    // directory: resolving "logs\\sub" against the drive root instead would
    // create the tree somewhere the caller never asked for.
    if (text[0] == L'\\') return std::wstring(current.substr(0, 2)) + text;
    return std::wstring(current) + L"\\" + text;
}

}  // namespace detail

bool CreateDirectoryTree(const wchar_t* path, DWORD* error) {
    DWORD result = ERROR_SUCCESS;
    bool created = false;
    if (path == nullptr || *path == L'\0') {
        result = ERROR_INVALID_PARAMETER;
    } else if (IsExistingDirectory(path)) {
        result = ERROR_ALREADY_EXISTS;
        created = true;
    } else {
        result = CreateRecursive(detail::MakeAbsoluteDirectoryPath(path, GetCurrentDirectoryString()));
        created = result == ERROR_SUCCESS;
    }
    if (error) *error = result;
    return created;
}

}  // namespace Plinth
