// Our NvUtil.dll: the suite's utility library reduced to the one export the
// program calls. It deletes registry trees below HKEY_LOCAL_MACHINE, so it
// refuses every path that could reach further than the caller meant.
#include "platform/nvutil_exports.h"
#include "platform/unique_resource.h"
#include "tests/standins/nvutil/nt_delete_key.h"
#include "tests/standins/nvutil/registry_link_key.h"
#ifdef NVUTIL_TEST_HOOKS
#include "tests/standins/module_path.h"
#include "tests/standins/nvuicnt/launch_record_format.h"
#include "tests/standins/nvutil/nvutil_hold.h"
#include "tests/standins/nvutil/nvutil_record.h"
#endif

#include <cwchar>
#include <string>

namespace {

constexpr wchar_t kMachinePrefix[] = L"HKLM\\";
constexpr size_t kMachinePrefixLength = sizeof(kMachinePrefix) / sizeof(wchar_t) - 1;
// Rights to tell a link, empty a key (its values go with it) and delete it,
// and to pass through a key on the way to the one named. A key whose values
// may not be changed is not deleted either (Wine grants DELETE whatever the
// key's access list says, but enforces KEY_SET_VALUE).
constexpr REGSAM kDeleteAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;
constexpr REGSAM kPassAccess = KEY_QUERY_VALUE;
// Registry key names are at most 255 characters.
constexpr DWORD kKeyNameCapacity = 256;

// Names the registry's roots go by, short and long ("HKEY_..." covers the
// long ones). A first path element of this kind names a root, not a key
// below HKEY_LOCAL_MACHINE.
constexpr const wchar_t* kRootNames[] = {L"HKLM", L"HKCU", L"HKCR", L"HKU", L"HKCC", L"HKPD"};
constexpr wchar_t kLongRootPrefix[] = L"HKEY_";
constexpr size_t kLongRootPrefixLength = sizeof(kLongRootPrefix) / sizeof(wchar_t) - 1;

bool NamesRoot(const wchar_t* path) {
    const size_t first = std::wcscspn(path, L"\\");
    if (first >= kLongRootPrefixLength && _wcsnicmp(path, kLongRootPrefix, kLongRootPrefixLength) == 0) return true;
    for (const wchar_t* root : kRootNames)
        if (std::wcslen(root) == first && _wcsnicmp(path, root, first) == 0) return true;
    return false;
}

using nvstandin::IsLink;
using nvstandin::OpenItself;

// Opens HKEY_LOCAL_MACHINE\`subKey` one path element at a time, each as
// itself, and refuses (ERROR_ACCESS_DENIED) to go on below a link: the
// registry would resolve the rest of the path in the link's target, even
// from a handle of the link itself (Wine 8 does). Empty elements (a doubled
// or trailing backslash) are passed over, as the registry passes over them.
// Nothing is allocated: nothing may throw out of the export.
LSTATUS OpenNamedKey(const wchar_t* subKey, Plinth::UniqueKey& key) {
    Plinth::UniqueKey parent;
    const wchar_t* p = subKey + std::wcsspn(subKey, L"\\");
    while (*p != L'\0') {
        const size_t length = std::wcscspn(p, L"\\");
        // No key has a longer name.
        if (length >= kKeyNameCapacity) return ERROR_FILE_NOT_FOUND;
        wchar_t name[kKeyNameCapacity];
        std::wmemcpy(name, p, length);
        name[length] = L'\0';
        p += length;
        p += std::wcsspn(p, L"\\");
        const bool last = *p == L'\0';

        Plinth::UniqueKey next;
        const LSTATUS result =
            OpenItself(parent ? parent.Get() : HKEY_LOCAL_MACHINE, name, last ? kDeleteAccess : kPassAccess, next);
        if (result != ERROR_SUCCESS) return result;
        if (!last && IsLink(next.Get())) return ERROR_ACCESS_DENIED;
        parent = std::move(next);
    }
    key = std::move(parent);
    return ERROR_SUCCESS;
}

// Deletes `key` with everything below it. Every subkey is opened as itself
// and deleted through its own handle (every Reg* deletion opens the key again
// by name, following a link), and a link is deleted without looking below
// it, so a link anywhere in the tree goes as a link and the tree it points at
// stays.
LSTATUS DeleteTree(HKEY key) {
    for (bool empty = IsLink(key); !empty;) {
        wchar_t name[kKeyNameCapacity];
        DWORD length = kKeyNameCapacity;
        LSTATUS result = ::RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS) {
            empty = true;
            continue;
        }
        if (result != ERROR_SUCCESS) return result;
        Plinth::UniqueKey child;
        result = OpenItself(key, name, kDeleteAccess, child);
        if (result == ERROR_SUCCESS) result = DeleteTree(child.Get());
        if (result != ERROR_SUCCESS) return result;
    }
    return static_cast<LSTATUS>(::RtlNtStatusToDosError(::NtDeleteKey(key)));
}

}  // namespace

#ifdef NVUTIL_TEST_HOOKS
namespace {

// The folder this library was loaded from, with its final backslash; empty
// when it cannot be told.
std::wstring OwnFolder() {
    HMODULE self = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<const wchar_t*>(&OwnFolder), &self))
        return {};
    const std::wstring path = nvstandin::ModulePath(self);
    return path.substr(0, path.rfind(L'\\') + 1);
}

// Appends the path to the deletion record when a test made one (see
// nvutil_record.h); a failure to record is the test's to notice.
void RecordIfATestAsks(const wchar_t* keyPath) noexcept try {
    const std::wstring folder = OwnFolder();
    if (folder.empty()) return;
    const Plinth::UniqueFile record(::CreateFileW((folder + kDeletionRecordFileName).c_str(), FILE_APPEND_DATA,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!record) return;
    std::wstring line =
        keyPath == nullptr ? kDeletionNullLine : kDeletionPathField + nvstandin::EscapeCommandLine(keyPath);
    line += L"\r\n";
    DWORD written = 0;
    ::WriteFile(record.Get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
} catch (...) {
    // Out of memory: the record misses the line, which the test sees.
}

// Never returns while a test holds deletions (see nvutil_hold.h).
void HoldIfATestAsks() {
    const Plinth::UniqueHandle hold(::OpenEventW(SYNCHRONIZE, FALSE, kNvUtilHoldEvent));
    if (!hold) return;
    const Plinth::UniqueHandle entered(::OpenEventW(EVENT_MODIFY_STATE, FALSE, kNvUtilEnteredEvent));
    if (entered) ::SetEvent(entered.Get());
    ::WaitForSingleObject(hold.Get(), INFINITE);  // never set: the test kills the process
}

}  // namespace
#else
static void RecordIfATestAsks(const wchar_t*) {}
static void HoldIfATestAsks() {}
#endif

extern "C" __declspec(dllexport) DWORD WINAPI NvRegDeleteKeyW(const wchar_t* keyPath) {
    RecordIfATestAsks(keyPath);
    HoldIfATestAsks();
    if (keyPath == nullptr) return ERROR_INVALID_PARAMETER;
    const wchar_t* subKey = keyPath;
    if (_wcsnicmp(subKey, kMachinePrefix, kMachinePrefixLength) == 0) subKey += kMachinePrefixLength;
    // An empty subkey would name HKEY_LOCAL_MACHINE itself, and so would one
    // of backslashes only: deleting "its tree" would wipe the machine's hive.
    if (subKey[std::wcsspn(subKey, L"\\")] == L'\0') return ERROR_INVALID_PARAMETER;
    if (NamesRoot(subKey)) return ERROR_INVALID_PARAMETER;

    // The key is emptied and deleted through the handle it was opened with,
    // so the key emptied is the key deleted, and a link named is the link.
    Plinth::UniqueKey key;
    LSTATUS result = OpenNamedKey(subKey, key);
    if (result == ERROR_SUCCESS) result = DeleteTree(key.Get());
    return static_cast<DWORD>(result);
}
