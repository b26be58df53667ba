#pragma once
// What is installed where, and in which version: the tool, the program, the
// two libraries the program loads, and the Windows Installer product.
#include "platform/win32.h"

#include <optional>
#include <string>
#include <vector>

namespace instructl {

// The package's upgrade code: every version of the product shares it.
inline constexpr wchar_t kProductUpgradeCode[] = L"{DA7570F9-EC9C-4BDD-995E-019885A95D1D}";

struct InstalledFile {
    std::wstring name;     // "NvLMInstru.exe"
    std::wstring path;     // empty: not found
    std::wstring version;  // empty: the file has no FileVersion
};

struct InstalledProduct {
    std::wstring productCode;
    std::wstring version;
};

struct InstalledVersions {
    std::vector<InstalledFile> files;
    // Empty: no version of the package is installed. Windows Installer
    // keeps one per upgrade code unless an upgrade went wrong.
    std::vector<InstalledProduct> products;
    DWORD productQuery = ERROR_SUCCESS;  // not 0: Windows Installer could not be asked
};

// Reads them for the tool at `toolPath`; the program lies beside it.
[[nodiscard]] InstalledVersions ReadInstalledVersions(const std::wstring& toolPath);

[[nodiscard]] std::wstring FormatVersionsText(const InstalledVersions& versions);

}  // namespace instructl
