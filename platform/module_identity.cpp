#include "platform/module_identity.h"

#include <cstdio>
#include <cwchar>
#include <vector>

namespace Plinth {

namespace {
constexpr DWORD kPathGrowStep = 255;
}

std::wstring GetModuleFileNameString(HMODULE module) {
    std::vector<wchar_t> buffer(kPathGrowStep);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD written = ::GetModuleFileNameW(module, buffer.data(), size);
        if (written == 0) return {};
        // A result equal to the buffer size means the path may have been cut
        // (GetModuleFileNameW then neither fails reliably nor terminates
        // reliably across systems), so ask again with more room.
        if (written < size) break;
        buffer.resize(buffer.size() + kPathGrowStep);
    }
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

bool SplitModulePath(HMODULE module, std::wstring& directory, std::wstring& fileName) {
    const std::wstring path = GetModuleFileNameString(module);
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) return false;
    directory = path.substr(0, slash);
    fileName = path.substr(slash + 1);
    return true;
}

std::wstring NormalizeFileVersion(const std::wstring& stored) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::swscanf(stored.c_str(), L"%u,%u,%u,%u", &a, &b, &c, &d) != 4) return stored;
    wchar_t dotted[4 * 11];
    std::swprintf(dotted, sizeof dotted / sizeof dotted[0], L"%u.%u.%u.%u", a, b, c, d);
    return dotted;
}

std::wstring ReadFileVersionString(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};

    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* translations = nullptr;
    UINT translationsSize = 0;
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translations,
                          &translationsSize) ||
        translationsSize < sizeof(Translation)) {
        return {};
    }
    const auto* first = static_cast<const Translation*>(translations);

    wchar_t query[64];
    std::swprintf(query, sizeof query / sizeof query[0], L"\\StringFileInfo\\%04x%04x\\FileVersion",
                  first->language, first->codePage);
    void* value = nullptr;
    UINT valueChars = 0;
    if (!::VerQueryValueW(block.data(), query, &value, &valueChars) || value == nullptr) return {};
    // valueChars counts the terminator when there is one; stop at the first zero.
    const auto* text = static_cast<const wchar_t*>(value);
    return NormalizeFileVersion(std::wstring(text, wcsnlen(text, valueChars)));
}

ModuleIdentity ComputeModuleIdentity(HMODULE module) {
    ModuleIdentity identity;
    identity.path = GetModuleFileNameString(module);
    if (identity.path.empty()) return identity;
    const size_t slash = identity.path.rfind(L'\\');
    if (slash != std::wstring::npos && slash != 0) identity.directory = identity.path.substr(0, slash + 1);
    identity.version = ReadFileVersionString(identity.path);
    return identity;
}

namespace {

ModuleIdentity ComputeOwnModuleIdentity() {
    // The allocation base of our own code is the handle of the module that
    // holds it, whether that is the program or a library linking this file.
    MEMORY_BASIC_INFORMATION info{};
    if (::VirtualQuery(reinterpret_cast<const void*>(&ComputeOwnModuleIdentity), &info,
                       sizeof(info)) != sizeof(info)) {
        return {};
    }
    return ComputeModuleIdentity(static_cast<HMODULE>(info.AllocationBase));
}

}  // namespace

const ModuleIdentity& GetOwnModuleIdentity() {
    static const ModuleIdentity identity = ComputeOwnModuleIdentity();
    return identity;
}

}  // namespace Plinth
