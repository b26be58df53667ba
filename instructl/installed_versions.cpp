/*
 * Gathers the versions of the tool, the task program beside it, the instrumentation library in the
 * system folder and the utility library found by LocateNvUtil. It adds every Windows Installer
 * product under the upgrade code and formats the result as text. Each file entry keeps its name
 * even when the file is missing, so the report always has four file lines. A failed installer
 * query is stored in productQuery rather than stopping the read, and the formatter reports it as
 * unknown.
 */
#include "instructl/installed_versions.h"

#include "driver/instrument_helper.h"
#include "instructl/next_run.h"
#include "instructl/scheduled_task_definition.h"
#include "platform/directory.h"
#include "platform/module_identity.h"

#include <msi.h>

namespace instructl {

namespace {

InstalledFile ReadInstalledFile(const std::wstring& name, const std::wstring& path) {
    InstalledFile file{name, std::wstring(), std::wstring()};
    // An empty path or a directory counts as not found, which leaves path and version empty.
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return file;
    file.path = path;
    file.version = Plinth::ReadFileVersionString(path);
    return file;
}

// The versions of every product registered under the upgrade code.
DWORD ReadProducts(std::vector<InstalledProduct>& products) {
    for (DWORD index = 0;; ++index) {
        // 39 characters hold a braced product-code GUID of 38 characters plus its terminator.
        wchar_t code[39] = {};
        const UINT result = ::MsiEnumRelatedProductsW(kProductUpgradeCode, 0, index, code);
        if (result == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (result != ERROR_SUCCESS) return result;
        wchar_t version[64] = {};
        DWORD length = 64;
        InstalledProduct product{code, std::wstring()};
        // A product whose version cannot be read is still listed; its empty version is printed as
        // "version unknown".
        if (::MsiGetProductInfoW(code, INSTALLPROPERTY_VERSIONSTRING, version, &length) == ERROR_SUCCESS)
            product.version.assign(version, length);
        products.push_back(std::move(product));
    }
}

std::wstring FileLine(const InstalledFile& file) {
    std::wstring line = L"  " + file.name;
    // Names are padded to column 21 so that the versions line up, and longer names are left as
    // they are. For example, "  NvUtil.dll" is 12 characters long and gets 9 spaces.
    if (line.size() < 21) line.append(21 - line.size(), L' ');
    if (file.path.empty()) return line + L"not found\n";
    return line + (file.version.empty() ? std::wstring(L"no version") : file.version) + L"  " + file.path + L"\n";
}

}  // namespace

InstalledVersions ReadInstalledVersions(const std::wstring& toolPath) {
    InstalledVersions versions;
    // When the path has no backslash, rfind returns npos and npos + 1 wraps to 0, so the folder is
    // empty.
    const std::wstring folder = toolPath.substr(0, toolPath.rfind(L'\\') + 1);
    versions.files.push_back(ReadInstalledFile(L"NvInstruCtl.exe", toolPath));
    versions.files.push_back(ReadInstalledFile(kTaskProgramName, folder + kTaskProgramName));
    // Where the program's run would take them from.
    versions.files.push_back(ReadInstalledFile(
        instrumentation::CInstrumentHelper::kLibraryName,
        Plinth::GetSystemDirectoryString() + L"\\" + instrumentation::CInstrumentHelper::kLibraryName));
    versions.files.push_back(ReadInstalledFile(L"NvUtil.dll", LocateNvUtil(folder).path));
    versions.productQuery = ReadProducts(versions.products);
    return versions;
}

std::wstring FormatVersionsText(const InstalledVersions& versions) {
    std::wstring text = L"Files:\n";
    for (const InstalledFile& file : versions.files) text += FileLine(file);
    text += L"Installed product (upgrade code " + std::wstring(kProductUpgradeCode) + L"):\n";
    if (versions.productQuery != ERROR_SUCCESS) {
        text += L"  unknown: Windows Installer could not be asked (error " + std::to_wstring(versions.productQuery) +
                L")\n";
    } else if (versions.products.empty()) {
        text += L"  not installed\n";
    }
    for (const InstalledProduct& product : versions.products) {
        text += L"  " + (product.version.empty() ? std::wstring(L"version unknown") : product.version) + L"  " +
                product.productCode + L"\n";
    }
    return text;
}

}  // namespace instructl
