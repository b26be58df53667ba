#pragma once
#include "platform/unique_resource.h"

#include <string_view>

namespace Plinth {

// Loads `name` (a bare file name) from the Windows System folder only, with
// `flags` for LoadLibraryExW minus LOAD_WITH_ALTERED_SEARCH_PATH. Empty owner
// when the name is missing, the folder is unknown or the load fails; the
// thread's last error then holds the cause (87 for a missing name or one
// holding a path separator or a colon).
[[nodiscard]] UniqueModule LoadSystemLibrary(const wchar_t* name, DWORD flags = 0);

// Loads `path` only when it is absolute (see IsAbsolutePath); never searches.
// Empty owner when the path is missing or not absolute (last error ERROR_INVALID_PARAMETER, 87) or
// when the load fails (last error from LoadLibraryExW).
[[nodiscard]] UniqueModule LoadLibraryAbsolute(const wchar_t* path, DWORD flags = 0);

// Entry point `name` of `module` typed as `Function` (use decltype of the
// SDK declaration); null when missing. The cast goes through void* because
// FARPROC's empty parameter list matches no real entry point.
template <typename Function>
[[nodiscard]] Function GetEntryPoint(HMODULE module, const char* name) noexcept {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// True when `path` has a root name (a drive letter and colon, or a server
// root such as "\\server" or "\\?") followed by a root directory.
[[nodiscard]] bool IsAbsolutePath(std::wstring_view path) noexcept;

}  // namespace Plinth
