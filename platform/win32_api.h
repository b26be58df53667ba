#pragma once
// System functions for service control, terminal sessions, window stations
// and process enumeration, bound at run time from libraries loaded by full
// path out of the System folder. The process helper carries one table; the
// program binds it but starts its programs with the plain CreateProcessW.
#include "platform/swappable_calls.h"
#include "platform/unique_resource.h"

#include <psapi.h>
#include <winsvc.h>
#include <wtsapi32.h>

// Remembers whether the system is of the NT family.
class CNvWin32APIBase {
public:
    // GetVersionExW with the extended structure, then with the plain one; the
    // flag stays 0 when both fail.
    CNvWin32APIBase();
    virtual ~CNvWin32APIBase() = default;

    // 1 when the platform identifier is VER_PLATFORM_WIN32_NT, else 0.
    [[nodiscard]] DWORD IsNTPlatform() const noexcept { return m_ntPlatform; }

protected:
    DWORD m_ntPlatform = 0;
};

// Signature of the old "RegisterServiceProcess" of kernel32, which no
// current SDK declares (and no current kernel32 exports).
using RegisterServiceProcessFunction = DWORD(WINAPI*)(DWORD processId, DWORD type);

class CNvWin32API : public CNvWin32APIBase {
public:
    // The table, in the order the entries are looked up; an entry whose
    // library did not load, or whose name the library does not export,
    // stays null.
    struct FunctionTable {
        // advapi32
        decltype(&::StartServiceCtrlDispatcherW) pfnStartServiceCtrlDispatcherW = nullptr;
        decltype(&::RegisterServiceCtrlHandlerExW) pfnRegisterServiceCtrlHandlerExW = nullptr;
        decltype(&::SetServiceStatus) pfnSetServiceStatus = nullptr;
        decltype(&::OpenSCManagerW) pfnOpenSCManagerW = nullptr;
        decltype(&::CloseServiceHandle) pfnCloseServiceHandle = nullptr;
        decltype(&::CreateServiceW) pfnCreateServiceW = nullptr;
        decltype(&::OpenServiceW) pfnOpenServiceW = nullptr;
        decltype(&::ControlService) pfnControlService = nullptr;
        decltype(&::DeleteService) pfnDeleteService = nullptr;
        decltype(&::ChangeServiceConfigW) pfnChangeServiceConfigW = nullptr;
        decltype(&::CreateProcessAsUserW) pfnCreateProcessAsUserW = nullptr;
        decltype(&::OpenProcessToken) pfnOpenProcessToken = nullptr;
        decltype(&::LookupPrivilegeValueW) pfnLookupPrivilegeValueW = nullptr;
        decltype(&::AdjustTokenPrivileges) pfnAdjustTokenPrivileges = nullptr;
        // wtsapi32; looked up without its character-set suffix, as the suite
        // always has, so it stays null on current Windows
        decltype(&::WTSQueryUserToken) pfnWTSQueryUserToken = nullptr;
        decltype(&::WTSQuerySessionInformationW) pfnWTSQuerySessionInformation = nullptr;
        decltype(&::WTSEnumerateSessionsW) pfnWTSEnumerateSessionsW = nullptr;
        // kernel32
        decltype(&::WTSGetActiveConsoleSessionId) pfnWTSGetActiveConsoleSessionId = nullptr;
        // wtsapi32
        decltype(&::WTSFreeMemory) pfnWTSFreeMemory = nullptr;
        decltype(&::WTSEnumerateProcessesW) pfnWTSEnumerateProcessesW = nullptr;
        // kernel32; "RegisterServiceProcess" existed only before NT
        decltype(&::ProcessIdToSessionId) pfnProcessIdToSessionId = nullptr;
        RegisterServiceProcessFunction pfnRegisterServiceProcess = nullptr;
        // user32
        decltype(&::OpenDesktopW) pfnOpenDesktopW = nullptr;
        decltype(&::GetUserObjectInformationW) pfnGetUserObjectInformationW = nullptr;
        decltype(&::GetProcessWindowStation) pfnGetProcessWindowStation = nullptr;
        decltype(&::SetProcessWindowStation) pfnSetProcessWindowStation = nullptr;
        decltype(&::CloseWindowStation) pfnCloseWindowStation = nullptr;
        decltype(&::OpenWindowStationW) pfnOpenWindowStationW = nullptr;
        // psapi (the SDK maps these names to their K32 forms; the lookup
        // uses the plain names)
        decltype(&::EnumProcesses) pfnEnumProcesses = nullptr;
        decltype(&::EnumProcessModules) pfnEnumProcessModules = nullptr;
        decltype(&::GetModuleBaseNameW) pfnGetModuleBaseNameW = nullptr;
        // advapi32
        decltype(&::QueryServiceStatus) pfnQueryServiceStatus = nullptr;
        decltype(&::StartServiceW) pfnStartServiceW = nullptr;
    };

    CNvWin32API() = default;
    // Frees every library it loaded.
    ~CNvWin32API() override = default;
    CNvWin32API(const CNvWin32API&) = delete;
    CNvWin32API& operator=(const CNvWin32API&) = delete;

    // Loads kernel32, advapi32, wtsapi32, user32 and psapi by full System
    // folder path and looks up their entries, once: a bound table answers at
    // once. Always answers 1 (the bound flag); a library that does not load
    // (or an unknown System folder) only leaves its entries null.
    [[nodiscard]] DWORD Bind();

    [[nodiscard]] DWORD IsBound() const noexcept { return m_bound; }
    [[nodiscard]] const FunctionTable& Functions() const noexcept { return m_functions; }

    // Handles of the loaded libraries (null when not loaded).
    [[nodiscard]] HMODULE Advapi32() const noexcept { return m_advapi32.Get(); }
    [[nodiscard]] HMODULE Wtsapi32() const noexcept { return m_wtsapi32.Get(); }
    [[nodiscard]] HMODULE Kernel32() const noexcept { return m_kernel32.Get(); }
    [[nodiscard]] HMODULE User32() const noexcept { return m_user32.Get(); }
    [[nodiscard]] HMODULE Psapi() const noexcept { return m_psapi.Get(); }

private:
    Plinth::UniqueModule m_advapi32;
    Plinth::UniqueModule m_wtsapi32;
    Plinth::UniqueModule m_kernel32;
    Plinth::UniqueModule m_user32;
    Plinth::UniqueModule m_psapi;
    DWORD m_bound = 0;
    FunctionTable m_functions;
};

// The system calls the binding makes, in a table so that tests can stand in
// for failures Wine does not produce and count the loads.
struct Win32ApiSystemCalls {
    decltype(&::GetVersionExW) getVersionEx;
    decltype(&::GetSystemDirectoryW) getSystemDirectory;
    decltype(&::LoadLibraryW) loadLibrary;
};

// The table in force (Active()): the system's, unless a test replaced it.
[[nodiscard]] Plinth::SwappableCalls<Win32ApiSystemCalls>& SwappableWin32ApiSystemCalls() noexcept;
