#pragma once
#include "platform/win32.h"

#include <string>

namespace Plinth {

// Path, directory (ending with a backslash) and dotted file version of a
// module. Each text is empty when it could not be determined.
struct ModuleIdentity {
    std::wstring path;
    std::wstring directory;
    std::wstring version;
};

// Full path of `module` (null: the program), however long; empty on failure.
[[nodiscard]] std::wstring GetModuleFileNameString(HMODULE module);

// Splits the path of `module` at its last backslash into directory and file
// name, neither holding that backslash. False, outputs untouched, when the
// path is empty or holds no backslash.
[[nodiscard]] bool SplitModulePath(HMODULE module, std::wstring& directory,
                                   std::wstring& fileName);

// Identity of the module that contains this code (the program, or the
// library it is linked into), computed on the first call and kept for the
// life of the process.
[[nodiscard]] const ModuleIdentity& GetOwnModuleIdentity();

// Identity of any loaded module; what GetOwnModuleIdentity computes once.
[[nodiscard]] ModuleIdentity ComputeModuleIdentity(HMODULE module);

// FileVersion string of the file's first translation, dotted; empty when the
// file has no version resource or no such string.
[[nodiscard]] std::wstring ReadFileVersionString(const std::wstring& path);

// "1, 2, 3, 4" style versions become "1.2.3.4"; anything that does not scan
// as four comma-separated unsigned numbers is returned as stored.
[[nodiscard]] std::wstring NormalizeFileVersion(const std::wstring& stored);

}  // namespace Plinth
