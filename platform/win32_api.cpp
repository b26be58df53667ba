/*
 * Binds service, session, window-station and process-enumeration functions at run time. Version
 * queries, the System folder lookup and library loads go through the swappable table g_calls,
 * which a test's ScopedReplacement can stand in for. Bind loads each library by full System folder
 * path into its UniqueModule slot, then looks up each entry by name, leaving it null when its
 * library or export is missing. The base constructor separately records whether GetVersionExW
 * reports the NT platform.
 */
#include "platform/win32_api.h"

#include "platform/library_loader.h"

#include <string>

namespace {

// The member order is getVersionEx, getSystemDirectory, loadLibrary, as Win32ApiSystemCalls
// declares them.
const Win32ApiSystemCalls kSystemCalls = {&::GetVersionExW, &::GetSystemDirectoryW, &::LoadLibraryW};

// Each use reads Active() at the moment of the call, so a replacement made before construction or
// Bind takes effect there.
Plinth::SwappableCalls<Win32ApiSystemCalls> g_calls{kSystemCalls};

constexpr UINT kSystemDirectoryCapacity = MAX_PATH;

// Loads `name` (a bare file name with its leading backslash) from
// `systemDirectory` into `slot` unless the slot holds a library already.
void LoadFromSystemDirectory(const std::wstring& systemDirectory, const wchar_t* name, Plinth::UniqueModule& slot) {
    // A filled slot is kept, so no slot ever loads twice.
    if (slot) return;
    const std::wstring path = systemDirectory + name;
    // A null answer from loadLibrary leaves the slot empty and its entries null.
    slot.Reset(SwappableWin32ApiSystemCalls().Active().loadLibrary(path.c_str()));
}

template <typename Function>
void Look(HMODULE module, Function& entry, const char* name) {
    // Function is deduced from the table slot, so each export is looked up as that slot's own
    // pointer type.
    entry = Plinth::GetEntryPoint<Function>(module, name);
}

void LookUpAdvapi32(HMODULE module, CNvWin32API::FunctionTable& table) {
    Look(module, table.pfnStartServiceCtrlDispatcherW, "StartServiceCtrlDispatcherW");
    Look(module, table.pfnRegisterServiceCtrlHandlerExW, "RegisterServiceCtrlHandlerExW");
    Look(module, table.pfnSetServiceStatus, "SetServiceStatus");
    Look(module, table.pfnOpenSCManagerW, "OpenSCManagerW");
    Look(module, table.pfnCloseServiceHandle, "CloseServiceHandle");
    Look(module, table.pfnCreateServiceW, "CreateServiceW");
    Look(module, table.pfnOpenServiceW, "OpenServiceW");
    Look(module, table.pfnControlService, "ControlService");
    Look(module, table.pfnDeleteService, "DeleteService");
    Look(module, table.pfnChangeServiceConfigW, "ChangeServiceConfigW");
    Look(module, table.pfnCreateProcessAsUserW, "CreateProcessAsUserW");
    Look(module, table.pfnOpenProcessToken, "OpenProcessToken");
    Look(module, table.pfnLookupPrivilegeValueW, "LookupPrivilegeValueW");
    Look(module, table.pfnAdjustTokenPrivileges, "AdjustTokenPrivileges");
    Look(module, table.pfnQueryServiceStatus, "QueryServiceStatus");
    Look(module, table.pfnStartServiceW, "StartServiceW");
}

void LookUpWtsapi32(HMODULE module, CNvWin32API::FunctionTable& table) {
    Look(module, table.pfnWTSQueryUserToken, "WTSQueryUserToken");
    Look(module, table.pfnWTSQuerySessionInformation, "WTSQuerySessionInformation");
    Look(module, table.pfnWTSEnumerateSessionsW, "WTSEnumerateSessionsW");
    Look(module, table.pfnWTSFreeMemory, "WTSFreeMemory");
    Look(module, table.pfnWTSEnumerateProcessesW, "WTSEnumerateProcessesW");
}

void LookUpKernel32(HMODULE module, CNvWin32API::FunctionTable& table) {
    // Despite its name, this entry comes from kernel32.
    Look(module, table.pfnWTSGetActiveConsoleSessionId, "WTSGetActiveConsoleSessionId");
    Look(module, table.pfnProcessIdToSessionId, "ProcessIdToSessionId");
    Look(module, table.pfnRegisterServiceProcess, "RegisterServiceProcess");
}

void LookUpUser32(HMODULE module, CNvWin32API::FunctionTable& table) {
    Look(module, table.pfnOpenDesktopW, "OpenDesktopW");
    Look(module, table.pfnGetUserObjectInformationW, "GetUserObjectInformationW");
    Look(module, table.pfnGetProcessWindowStation, "GetProcessWindowStation");
    Look(module, table.pfnSetProcessWindowStation, "SetProcessWindowStation");
    Look(module, table.pfnCloseWindowStation, "CloseWindowStation");
    Look(module, table.pfnOpenWindowStationW, "OpenWindowStationW");
}

void LookUpPsapi(HMODULE module, CNvWin32API::FunctionTable& table) {
    Look(module, table.pfnEnumProcesses, "EnumProcesses");
    Look(module, table.pfnEnumProcessModules, "EnumProcessModules");
    Look(module, table.pfnGetModuleBaseNameW, "GetModuleBaseNameW");
}

}  // namespace

Plinth::SwappableCalls<Win32ApiSystemCalls>& SwappableWin32ApiSystemCalls() noexcept { return g_calls; }

CNvWin32APIBase::CNvWin32APIBase() {
    const auto getVersionEx = SwappableWin32ApiSystemCalls().Active().getVersionEx;
    OSVERSIONINFOEXW extended = {};
    extended.dwOSVersionInfoSize = sizeof extended;
    // OSVERSIONINFOEXW begins with the fields of OSVERSIONINFOW, so one storage serves both
    // attempts; only dwOSVersionInfoSize tells the call which structure it gets.
    OSVERSIONINFOW* info = reinterpret_cast<OSVERSIONINFOW*>(&extended);
    if (!getVersionEx(info)) {
        // Systems that predate the extended structure refuse its size.
        extended = {};
        extended.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        if (!getVersionEx(info)) return;
    }
    m_ntPlatform = info->dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
}

DWORD CNvWin32API::Bind() {
    // Binds once: the slots and the table are still empty here.
    if (m_bound) return m_bound;

    wchar_t directory[kSystemDirectoryCapacity] = {};
    // GetSystemDirectoryW answers the length without the terminator when the path fits, and the
    // size it needs when it does not, so length >= capacity means a cut path.
    const UINT length = SwappableWin32ApiSystemCalls().Active().getSystemDirectory(directory, kSystemDirectoryCapacity);
    // Without the System folder the names would resolve against the current
    // drive's root, where anyone may place a library: load nothing instead.
    if (length > 0 && length < kSystemDirectoryCapacity) {
        const std::wstring systemDirectory(directory, length);
        // Each name carries its leading backslash, so joining gives a path such as
        // C:\Windows\system32\kernel32.dll.
        LoadFromSystemDirectory(systemDirectory, L"\\kernel32.dll", m_kernel32);
        LoadFromSystemDirectory(systemDirectory, L"\\advapi32.dll", m_advapi32);
        LoadFromSystemDirectory(systemDirectory, L"\\wtsapi32.dll", m_wtsapi32);
        LoadFromSystemDirectory(systemDirectory, L"\\user32.dll", m_user32);
        LoadFromSystemDirectory(systemDirectory, L"\\psapi.dll", m_psapi);
    }
    // Lookups run only for the libraries that loaded.
    if (m_advapi32) LookUpAdvapi32(m_advapi32.Get(), m_functions);
    if (m_wtsapi32) LookUpWtsapi32(m_wtsapi32.Get(), m_functions);
    if (m_kernel32) LookUpKernel32(m_kernel32.Get(), m_functions);
    if (m_user32) LookUpUser32(m_user32.Get(), m_functions);
    if (m_psapi) LookUpPsapi(m_psapi.Get(), m_functions);
    // Set even when nothing loaded, so a later call does not retry the loads.
    m_bound = 1;
    return m_bound;
}
