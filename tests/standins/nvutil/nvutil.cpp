// Our NvUtil.dll: the suite's utility library reduced to the one export the
// program calls. It deletes registry trees below HKEY_LOCAL_MACHINE, so it
// refuses every path that could reach further than the caller meant.
#include "platform/nvutil_exports.h"
#include "platform/unique_resource.h"
#ifdef NVUTIL_TEST_HOLD
#include "tests/standins/nvutil/nvutil_hold.h"
#endif

#include <cwchar>

namespace {

constexpr wchar_t kMachinePrefix[] = L"HKLM\\";
constexpr size_t kMachinePrefixLength = sizeof(kMachinePrefix) / sizeof(wchar_t) - 1;
// Rights to empty a key and then delete it, in the 64-bit view.
constexpr REGSAM kDeleteAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY;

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

}  // namespace

#ifdef NVUTIL_TEST_HOLD
// Never returns while a test holds deletions (see nvutil_hold.h).
static void HoldIfATestAsks() {
    const Plinth::UniqueHandle hold(::OpenEventW(SYNCHRONIZE, FALSE, kNvUtilHoldEvent));
    if (!hold) return;
    const Plinth::UniqueHandle entered(::OpenEventW(EVENT_MODIFY_STATE, FALSE, kNvUtilEnteredEvent));
    if (entered) ::SetEvent(entered.Get());
    ::WaitForSingleObject(hold.Get(), INFINITE);  // never set: the test kills the process
}
#else
static void HoldIfATestAsks() {}
#endif

extern "C" __declspec(dllexport) DWORD WINAPI NvRegDeleteKeyW(const wchar_t* keyPath) {
    HoldIfATestAsks();
    if (keyPath == nullptr) return ERROR_INVALID_PARAMETER;
    const wchar_t* subKey = keyPath;
    if (_wcsnicmp(subKey, kMachinePrefix, kMachinePrefixLength) == 0) subKey += kMachinePrefixLength;
    // An empty subkey would name HKEY_LOCAL_MACHINE itself, and so would one
    // of backslashes only: deleting "its tree" would wipe the machine's hive.
    if (subKey[std::wcsspn(subKey, L"\\")] == L'\0') return ERROR_INVALID_PARAMETER;
    if (NamesRoot(subKey)) return ERROR_INVALID_PARAMETER;

    // The path goes to the registry as it stands, so a doubled backslash
    // reaches whatever the registry reaches with it; the key is emptied and
    // deleted through one handle, so the key emptied is the key deleted.
    HKEY key = nullptr;
    LSTATUS result = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, kDeleteAccess, &key);
    if (result != ERROR_SUCCESS) return static_cast<DWORD>(result);
    result = ::RegDeleteTreeW(key, nullptr);
    if (result == ERROR_SUCCESS) result = ::RegDeleteKeyExW(key, L"", KEY_WOW64_64KEY, 0);
    ::RegCloseKey(key);
    return static_cast<DWORD>(result);
}
