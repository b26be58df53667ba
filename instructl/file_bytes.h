#pragma once
// Whole files as bytes: read without getting in the way of a log that is
// writing them, and written only where nothing was.
#include "platform/win32.h"

#include <string>

namespace instructl {

// The file's bytes, read shared for reading, writing and deleting. 0, or the
// system error of the step that failed.
[[nodiscard]] DWORD ReadSharedFile(const std::wstring& path, std::string& bytes);

// Creates `path` (never replacing a file) holding `bytes`. 0, or the system
// error; a file that could not be written whole is deleted again.
[[nodiscard]] DWORD WriteNewFile(const std::wstring& path, const std::string& bytes);

}  // namespace instructl
