#pragma once
#include "platform/win32.h"

#include <string>
#include <string_view>

namespace Plinth {

// The process's current directory; empty on failure.
[[nodiscard]] std::wstring GetCurrentDirectoryString();

// The System folder (System32 for a 64-bit process); empty on failure.
[[nodiscard]] std::wstring GetSystemDirectoryString();

// Creates `path` and every missing parent ("\\?\" paths keep the prefix on
// every level). True when the directory exists afterwards. `error` (optional)
// receives 0 when created, ERROR_ALREADY_EXISTS (183) when it already existed, ERROR_INVALID_PARAMETER (87) for a
// missing or empty path, or the system error of the creation that failed (183 as well when a file, not a directory,
// stands in the way).
[[nodiscard]] bool CreateDirectoryTree(const wchar_t* path, DWORD* error = nullptr);

namespace detail {

// Absolute form of `path` as CreateDirectoryTree builds it from the current
// directory `current`: "\\?\", server ("\\server\share") and drive paths
// as they are, a rooted path ("\x") on the drive of `current`, any other
// relative path below `current`.
// Forward slashes of a path without the "\\?\" prefix count as backslashes.
[[nodiscard]] std::wstring MakeAbsoluteDirectoryPath(std::wstring_view path, std::wstring_view current);

}  // namespace detail

}  // namespace Plinth
