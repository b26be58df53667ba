/*
 * Tests the binding that loads system libraries and fills a table of their function addresses. A
 * fresh binding holds nothing. Bind loads kernel32, advapi32, wtsapi32, user32 and psapi by full
 * system-folder path, only once across repeated calls, and looks each name up in its own library;
 * the libraries go when the binding is destroyed. FakeSystemCalls swaps the binding's version,
 * system-folder and load calls for recording ones while it lives. Tests use it to refuse one
 * library, hide the system folder, or script the version query behind the base class's NT flag.
 */
#include "platform/win32_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for the binding's system calls while it lives; the fakes see
// what the binding asks for and pass on to the system unless told otherwise.
class FakeSystemCalls {
public:
    // The fake calls are static functions, so they reach the live fake through this pointer; only
    // one FakeSystemCalls should be alive at a time.
    FakeSystemCalls() { current_ = this; }
    ~FakeSystemCalls() { current_ = nullptr; }
    FakeSystemCalls(const FakeSystemCalls&) = delete;
    FakeSystemCalls& operator=(const FakeSystemCalls&) = delete;

    // GetVersionExW: the structure sizes asked with, and what to answer.
    std::vector<DWORD> versionSizes;
    // With {FALSE, TRUE}, the first query fails and the second succeeds with platformId filled in.
    std::vector<BOOL> versionAnswers;  // per call; missing ones succeed
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    // GetSystemDirectoryW: false makes it fail.
    bool systemDirectoryKnown = true;
    // LoadLibraryW: every path asked for; a path ending in `refusedName` fails.
    std::vector<std::wstring> loadedPaths;
    std::wstring refusedName;

private:
    // The call number is the count of sizes recorded before this call, so versionAnswers[0]
    // answers the first query. On success only dwPlatformId is filled in.
    static BOOL WINAPI GetVersionEx(OSVERSIONINFOW* info) {
        FakeSystemCalls& self = *current_;
        const size_t call = self.versionSizes.size();
        self.versionSizes.push_back(info->dwOSVersionInfoSize);
        if (call < self.versionAnswers.size() && !self.versionAnswers[call]) return FALSE;
        info->dwPlatformId = self.platformId;
        return TRUE;
    }
    // Otherwise the call passes through to the real system folder, so loads reach the real
    // libraries.
    static UINT WINAPI GetSystemDirectory(wchar_t* buffer, UINT size) {
        if (!current_->systemDirectoryKnown) return 0;
        return ::GetSystemDirectoryW(buffer, size);
    }
    // The path is recorded before anything is decided, so refused loads still appear in
    // loadedPaths. The match is on the end of the path: "\wtsapi32.dll" refuses
    // "<system>\wtsapi32.dll" but leaves "<system>\psapi.dll" alone. A refusal sets
    // ERROR_MOD_NOT_FOUND, as a failed load would.
    static HMODULE WINAPI LoadLibrary(const wchar_t* path) {
        FakeSystemCalls& self = *current_;
        self.loadedPaths.push_back(path);
        const std::wstring text = path;
        if (!self.refusedName.empty() && text.size() >= self.refusedName.size() &&
            text.compare(text.size() - self.refusedName.size(), std::wstring::npos, self.refusedName) == 0) {
            ::SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        return ::LoadLibraryW(path);
    }

    static inline FakeSystemCalls* current_ = nullptr;
    // The order must follow the fields of Win32ApiSystemCalls: version query, system folder,
    // library load.
    static constexpr Win32ApiSystemCalls kCalls = {&GetVersionEx, &GetSystemDirectory, &LoadLibrary};
    // Installs kCalls when the fake is built and hands back the table that came before it when the
    // fake is destroyed.
    Plinth::SwappableCalls<Win32ApiSystemCalls>::ScopedReplacement replacement_{SwappableWin32ApiSystemCalls(), kCalls};
};

// Calls the system directly, not through the binding's table, so it gives the real folder even
// while a fake hides it from the binding.
std::wstring SystemDirectory() {
    wchar_t buffer[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    EXPECT_GT(length, 0u);
    return std::wstring(buffer, length);
}

// One entry of the table: its name, its stored address, and the library expected to export it.
struct Entry {
    const char* name;
    const void* address;
    HMODULE library;  // where the name is looked up
};

// Turns function pointers of different types into one comparable type, so table entries can be
// checked against GetProcAddress results.
template <typename Function>
const void* Address(Function function) {
    return reinterpret_cast<const void*>(function);
}

// WTSGetActiveConsoleSessionId is paired with kernel32, not wtsapi32, and the refused-library test
// relies on that.
std::vector<Entry> EntriesOf(const CNvWin32API& api) {
    const CNvWin32API::FunctionTable& t = api.Functions();
    return {
        {"StartServiceCtrlDispatcherW", Address(t.pfnStartServiceCtrlDispatcherW), api.Advapi32()},
        {"RegisterServiceCtrlHandlerExW", Address(t.pfnRegisterServiceCtrlHandlerExW), api.Advapi32()},
        {"SetServiceStatus", Address(t.pfnSetServiceStatus), api.Advapi32()},
        {"OpenSCManagerW", Address(t.pfnOpenSCManagerW), api.Advapi32()},
        {"CloseServiceHandle", Address(t.pfnCloseServiceHandle), api.Advapi32()},
        {"CreateServiceW", Address(t.pfnCreateServiceW), api.Advapi32()},
        {"OpenServiceW", Address(t.pfnOpenServiceW), api.Advapi32()},
        {"ControlService", Address(t.pfnControlService), api.Advapi32()},
        {"DeleteService", Address(t.pfnDeleteService), api.Advapi32()},
        {"ChangeServiceConfigW", Address(t.pfnChangeServiceConfigW), api.Advapi32()},
        {"CreateProcessAsUserW", Address(t.pfnCreateProcessAsUserW), api.Advapi32()},
        {"OpenProcessToken", Address(t.pfnOpenProcessToken), api.Advapi32()},
        {"LookupPrivilegeValueW", Address(t.pfnLookupPrivilegeValueW), api.Advapi32()},
        {"AdjustTokenPrivileges", Address(t.pfnAdjustTokenPrivileges), api.Advapi32()},
        {"WTSQueryUserToken", Address(t.pfnWTSQueryUserToken), api.Wtsapi32()},
        {"WTSQuerySessionInformation", Address(t.pfnWTSQuerySessionInformation), api.Wtsapi32()},
        {"WTSEnumerateSessionsW", Address(t.pfnWTSEnumerateSessionsW), api.Wtsapi32()},
        {"WTSGetActiveConsoleSessionId", Address(t.pfnWTSGetActiveConsoleSessionId), api.Kernel32()},
        {"WTSFreeMemory", Address(t.pfnWTSFreeMemory), api.Wtsapi32()},
        {"WTSEnumerateProcessesW", Address(t.pfnWTSEnumerateProcessesW), api.Wtsapi32()},
        {"ProcessIdToSessionId", Address(t.pfnProcessIdToSessionId), api.Kernel32()},
        {"RegisterServiceProcess", Address(t.pfnRegisterServiceProcess), api.Kernel32()},
        {"OpenDesktopW", Address(t.pfnOpenDesktopW), api.User32()},
        {"GetUserObjectInformationW", Address(t.pfnGetUserObjectInformationW), api.User32()},
        {"GetProcessWindowStation", Address(t.pfnGetProcessWindowStation), api.User32()},
        {"SetProcessWindowStation", Address(t.pfnSetProcessWindowStation), api.User32()},
        {"CloseWindowStation", Address(t.pfnCloseWindowStation), api.User32()},
        {"OpenWindowStationW", Address(t.pfnOpenWindowStationW), api.User32()},
        {"EnumProcesses", Address(t.pfnEnumProcesses), api.Psapi()},
        {"EnumProcessModules", Address(t.pfnEnumProcessModules), api.Psapi()},
        {"GetModuleBaseNameW", Address(t.pfnGetModuleBaseNameW), api.Psapi()},
        {"QueryServiceStatus", Address(t.pfnQueryServiceStatus), api.Advapi32()},
        {"StartServiceW", Address(t.pfnStartServiceW), api.Advapi32()},
    };
}

// The NT flag is already set at construction, before any Bind; the kernel32 handle and every table
// entry start empty.
TEST(CNvWin32API, StartsUnboundAndEmpty) {
    const CNvWin32API api;
    EXPECT_EQ(api.IsNTPlatform(), 1u);
    EXPECT_EQ(api.IsBound(), 0u);
    EXPECT_EQ(api.Kernel32(), nullptr);
    for (const Entry& entry : EntriesOf(api)) EXPECT_EQ(entry.address, nullptr) << entry.name;
}

// Comparing each entry with GetProcAddress on the same library catches a name bound from the wrong
// library or into the wrong slot.
TEST(CNvWin32API, BindsEveryExportedNameFromItsLibrary) {
    CNvWin32API api;
    EXPECT_EQ(api.Bind(), 1u);
    EXPECT_EQ(api.IsBound(), 1u);
    // Each entry is its own library's export of exactly that name. Two names
    // have no export on current Windows (Wine keeps a stub of the second).
    for (const Entry& entry : EntriesOf(api)) {
        ASSERT_NE(entry.library, nullptr) << entry.name;
        EXPECT_EQ(entry.address, Address(::GetProcAddress(entry.library, entry.name))) << entry.name;
        const std::string name = entry.name;
        if (name != "WTSQuerySessionInformation" && name != "RegisterServiceProcess") {
            EXPECT_NE(entry.address, nullptr) << entry.name;
        }
    }
    EXPECT_EQ(api.Functions().pfnWTSQuerySessionInformation, nullptr);
}

// Bind runs twice, yet each of the five libraries is asked for only once, in this order, and by
// full system-folder path rather than by bare name.
TEST(CNvWin32API, LoadsByFullSystemPathOnceAcrossBindings) {
    FakeSystemCalls fake;
    const std::wstring system = SystemDirectory();
    {
        CNvWin32API api;
        EXPECT_EQ(api.Bind(), 1u);
        EXPECT_EQ(api.Bind(), 1u);
        const std::vector<std::wstring> expected = {system + L"\\kernel32.dll", system + L"\\advapi32.dll",
                                                    system + L"\\wtsapi32.dll", system + L"\\user32.dll",
                                                    system + L"\\psapi.dll"};
        EXPECT_EQ(fake.loadedPaths, expected);
        EXPECT_EQ(api.Psapi(), ::GetModuleHandleW(expected.back().c_str()));
    }
}

// Bind still returns 1 when one library fails to load; only the entries looked up in that library
// stay null.
TEST(CNvWin32API, ALibraryThatDoesNotLoadLeavesOnlyItsEntriesEmpty) {
    FakeSystemCalls fake;
    fake.refusedName = L"\\wtsapi32.dll";
    CNvWin32API api;
    EXPECT_EQ(api.Bind(), 1u);
    EXPECT_EQ(api.Wtsapi32(), nullptr);
    const auto& table = api.Functions();
    EXPECT_EQ(table.pfnWTSQueryUserToken, nullptr);
    EXPECT_EQ(table.pfnWTSEnumerateSessionsW, nullptr);
    EXPECT_EQ(table.pfnWTSFreeMemory, nullptr);
    EXPECT_EQ(table.pfnWTSEnumerateProcessesW, nullptr);
    // kernel32's WTS entry does not depend on wtsapi32.
    EXPECT_NE(table.pfnWTSGetActiveConsoleSessionId, nullptr);
    EXPECT_NE(table.pfnEnumProcesses, nullptr);
}

// Without the system folder, nothing is loaded by bare name instead; Bind still returns 1, with
// every entry empty.
TEST(CNvWin32API, AnUnknownSystemFolderLoadsNothing) {
    FakeSystemCalls fake;
    fake.systemDirectoryKnown = false;
    CNvWin32API api;
    EXPECT_EQ(api.Bind(), 1u);
    EXPECT_TRUE(fake.loadedPaths.empty());
    for (const Entry& entry : EntriesOf(api)) EXPECT_EQ(entry.address, nullptr) << entry.name;
}

TEST(CNvWin32API, FreesItsLibrariesOnDestruction) {
    // psapi is not part of a test program's own imports: once the binding's
    // reference goes, the library goes.
    const std::wstring psapi = SystemDirectory() + L"\\psapi.dll";
    // If psapi were already loaded, it would stay after the binding freed its reference, and the
    // check at the end would prove nothing.
    ASSERT_EQ(::GetModuleHandleW(psapi.c_str()), nullptr) << "psapi already loaded; the test cannot tell";
    {
        CNvWin32API api;
        EXPECT_EQ(api.Bind(), 1u);
        // A second Bind must take no extra reference, or the library would outlive the binding and
        // fail the last check.
        EXPECT_EQ(api.Bind(), 1u);
        EXPECT_NE(::GetModuleHandleW(psapi.c_str()), nullptr);
    }
    EXPECT_EQ(::GetModuleHandleW(psapi.c_str()), nullptr);
}

// 284 and 276 are the byte sizes of OSVERSIONINFOEXW and OSVERSIONINFOW. The extended structure is
// tried first and the plain one only after it fails. The flag is 0 when both fail or when the
// platform is not NT.
TEST(CNvWin32APIBase, NtFlagFromTheExtendedOrThePlainVersionStructure) {
    constexpr DWORD kExtended = 284;
    constexpr DWORD kPlain = 276;
    const struct {
        const char* description;
        std::vector<BOOL> answers;
        DWORD platformId;
        std::vector<DWORD> sizes;
        DWORD flag;
    } cases[] = {
        {"extended structure answers NT", {TRUE}, VER_PLATFORM_WIN32_NT, {kExtended}, 1},
        {"plain structure after the extended one failed", {FALSE, TRUE}, VER_PLATFORM_WIN32_NT, {kExtended, kPlain}, 1},
        {"both refused", {FALSE, FALSE}, VER_PLATFORM_WIN32_NT, {kExtended, kPlain}, 0},
        {"not the NT family", {TRUE}, VER_PLATFORM_WIN32_WINDOWS, {kExtended}, 0},
    };
    for (const auto& c : cases) {
        FakeSystemCalls fake;
        fake.versionAnswers = c.answers;
        fake.platformId = c.platformId;
        // The base is built after the fake, so every version query it makes goes through the
        // fake's answers.
        const CNvWin32APIBase base;
        EXPECT_EQ(base.IsNTPlatform(), c.flag) << c.description;
        EXPECT_EQ(fake.versionSizes, c.sizes) << c.description;
    }
}

}  // namespace
