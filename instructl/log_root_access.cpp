#include "instructl/log_root_access.h"

#include "logging/file_log_layout.h"
#include "platform/directory.h"
#include "platform/last_error.h"
#include "platform/unique_resource.h"

#include <sddl.h>

namespace instructl {

namespace {

struct LocalMemoryTraits {
    using Type = HLOCAL;
    static Type None() noexcept { return nullptr; }
    static void Close(Type memory) noexcept { ::LocalFree(memory); }
};
using UniqueLocalMemory = Plinth::UniqueResource<LocalMemoryTraits>;

bool IsReparsePoint(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

Plinth::SwappableCalls<detail::LogRootSecurityCalls>& detail::SwappableLogRootSecurityCalls() noexcept {
    static const LogRootSecurityCalls system;
    static Plinth::SwappableCalls<LogRootSecurityCalls> calls{system};
    return calls;
}

DWORD ApplySecurity(const std::wstring& path, const wchar_t* sddl) {
    // Opened without following a reparse point: a junction or link that
    // someone put in the root's place must not carry this access list to
    // what it points at. The handle pins the object checked.
    const Plinth::UniqueFile file(::CreateFileW(
        path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) return Plinth::LastErrorOr(ERROR_OPEN_FAILED);
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file.Get(), &information)) return Plinth::LastErrorOr(ERROR_READ_FAULT);
    // A second name (a hard link) may lie anywhere on the volume.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        (!(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && information.nNumberOfLinks > 1)) {
        return ERROR_CANT_ACCESS_FILE;
    }
    UniqueLocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl, SDDL_REVISION_1, reinterpret_cast<PSECURITY_DESCRIPTOR*>(descriptor.Receive()), nullptr)) {
        return Plinth::LastErrorOr(ERROR_INVALID_PARAMETER);
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor.Get(), &owner, &defaulted) ||
        !::GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &defaulted) || !present) {
        return Plinth::LastErrorOr(ERROR_INVALID_SECURITY_DESCR);
    }
    // On a folder the system also carries the inheritable entries down to
    // what already lies below (logs of an earlier install).
    return detail::SwappableLogRootSecurityCalls().Active().setSecurityInfo(
        file.Get(), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, owner, nullptr,
        dacl, nullptr);
}

DWORD PrepareLogRoot(const std::wstring& root, std::wstring& failedStep) {
    const std::wstring folder = root.substr(0, root.size() - 1);
    const std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
    failedStep = L"cannot create " + folder;
    // The parent is shared with the rest of the suite; a link there would
    // carry the root elsewhere before the root's own handle is opened.
    if (IsReparsePoint(parent)) return ERROR_CANT_ACCESS_FILE;
    DWORD created = ERROR_SUCCESS;
    if (!Plinth::CreateDirectoryTree(folder.c_str(), &created)) return created;
    failedStep = L"cannot set the access list of " + folder;
    if (const DWORD result = ApplySecurity(folder, kLogRootSddl); result != ERROR_SUCCESS) return result;
    const std::wstring commonIni = root + ETWLogging::kLogIniName;
    if (::GetFileAttributesW(commonIni.c_str()) == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
        failedStep = L"cannot read " + commonIni;
        return Plinth::LastErrorOr(ERROR_READ_FAULT);
    }
    failedStep = L"cannot set the access list of " + commonIni;
    return ApplySecurity(commonIni, kCommonLogIniSddl);
}

}  // namespace instructl
