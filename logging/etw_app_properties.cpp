/*
 * Fills ETWAppProperties for one application group. Initialize picks the group, gets the common
 * application-data folder, and probes for the group's registry key. When that key opens, the
 * paths, GUIDs and names are read from it and its Session, Provider and Controller subkeys. When
 * it does not open, the built-in defaults are used, and only for the default group. The object
 * counts as initialised only after one of these succeeds.
 */
#include "logging/etw_app_properties.h"

#include "logging/common_app_data.h"
#include "platform/registry/reg_key.h"

namespace ETWLogging::internal {

namespace {

// {491FB070-54CC-11E0-B8AF-0800200C9A66}
constexpr GUID kDefaultSessionId = {0x491FB070, 0x54CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
// {E16CA450-55CC-11E0-B8AF-0800200C9A66}
constexpr GUID kDefaultProvider = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
constexpr wchar_t kDefaultLogPath[] = L"\\Norvane\\NVLOGS";
constexpr wchar_t kDefaultEtlPath[] = L"\\Norvane\\NVLOGS\\ETW";
constexpr wchar_t kDefaultOwnerMutex[] = L"Global\\Norvane.{0696D115-BE52-46c3-BFEE-D73A305B6581}";
constexpr wchar_t kDefaultSessionName[] = L"Norvane.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}";
constexpr wchar_t kDefaultBaseKey[] = L"SOFTWARE\\Norvane\\Logging";

// True only when the value is read; any failure leaves the caller to choose a default or to fail.
bool ReadString(Plinth::CRegKey& key, const wchar_t* name, std::wstring& out) {
    return key.QueryStringValue(name, out) == ERROR_SUCCESS;
}

}  // namespace

const wchar_t* ETWAppProperties::GetEtlFileName() const { return L"nvlogs.etl"; }

const wchar_t* ETWAppProperties::GetRegistryRoot() const { return L"SOFTWARE\\Norvane.logging"; }

// For group "KRV" and subKey "Provider" this gives <root>\KRV\Provider; a null subKey stops at
// <root>\KRV.
std::wstring ETWAppProperties::GetGroupKeyPath(const wchar_t* subKey) const {
    std::wstring path = std::wstring(GetRegistryRoot()) + L"\\" + appGroup;
    if (subKey != nullptr) path += std::wstring(L"\\") + subKey;
    return path;
}

bool ETWAppProperties::GetCommonAppData(std::wstring& out) { return GetCommonAppDataPath(out) == ERROR_SUCCESS; }

bool ETWAppProperties::Initialize(const wchar_t* group) {
    // A second call after a success is refused. A failed call leaves initialised_ false, so a
    // caller may try again, for example with another group.
    if (initialised_) return false;
    // The group is set before anything can fail, so GetGroupKeyPath and SetDefaults both see the
    // chosen group.
    appGroup = group != nullptr && *group != L'\0' ? group : kDefaultAppGroup;
    if (!GetCommonAppData(commonAppData)) return false;
    const std::wstring groupKey = GetGroupKeyPath(nullptr);
    Plinth::CRegKey probe;
    // The probe only decides which path to take: an existing group key must then be complete,
    // because defaults are never used to fill in its gaps.
    const bool ok = probe.Open(rootKey, groupKey.c_str(), KEY_READ) == ERROR_SUCCESS
                        ? ReadFromRegistry(commonAppData, groupKey)
                        : SetDefaults(commonAppData);
    initialised_ = ok;
    return ok;
}

bool ETWAppProperties::ReadFromRegistry(const std::wstring& appData, const std::wstring& groupKeyPath) {
    Plinth::CObfuscatedRegKey group, session, provider, controller;
    const std::wstring sessionPath = groupKeyPath + L"\\Session";
    const std::wstring providerPath = groupKeyPath + L"\\Provider";
    const std::wstring controllerPath_ = groupKeyPath + L"\\Controller";
    // All four keys must open before any member is changed, so a missing subkey leaves the object
    // as it was.
    if (group.Open(rootKey, groupKeyPath.c_str(), KEY_READ) != ERROR_SUCCESS ||
        session.Open(rootKey, sessionPath.c_str(), KEY_READ) != ERROR_SUCCESS ||
        provider.Open(rootKey, providerPath.c_str(), KEY_READ) != ERROR_SUCCESS ||
        controller.Open(rootKey, controllerPath_.c_str(), KEY_READ) != ERROR_SUCCESS) {
        return false;
    }
    baseKeyPath = groupKeyPath;
    controllerKeyPath = controllerPath_;
    providerKeyPath = providerPath;
    configKeyPath = baseKeyPath;

    std::wstring relative;
    // The registry holds paths relative to the application-data folder. A "Log Path" of "\X\Logs"
    // gives commonAppData + "\X\Logs", and a missing value falls back to the built-in relative
    // path.
    logPath = appData + (ReadString(group, L"Log Path", relative) ? relative : std::wstring(kDefaultLogPath));
    etlPath = appData + (ReadString(group, L"ETL Path", relative) ? relative : std::wstring(kDefaultEtlPath));
    etlFile = etlPath + L"\\" + GetEtlFileName();

    // Each of these five values is required; the chain stops at the first one that cannot be read.
    // Members already assigned above keep their new values even when this returns false.
    return ReadString(controller, L"Controller Path", controllerPath) &&
           ReadString(controller, L"Owner Mutex Name", ownerMutexName) &&
           session.QueryGUIDValue(L"Session ID Guid", sessionIdGuid) == ERROR_SUCCESS &&
           ReadString(session, L"Session Name", sessionName) &&
           provider.QueryGUIDValue(L"Provider Guid", providerGuid) == ERROR_SUCCESS;
}

bool ETWAppProperties::SetDefaults(const std::wstring& appData) {
    // The comparison ignores case, so "krv" also gets the defaults; any other group without
    // registry configuration fails here.
    if (::CompareStringOrdinal(appGroup.c_str(), -1, kDefaultAppGroup, -1, TRUE) != CSTR_EQUAL) return false;
    logPath = appData + kDefaultLogPath;
    etlPath = appData + kDefaultEtlPath;
    etlFile = etlPath + L"\\" + GetEtlFileName();
    // No controller path is set in the default configuration.
    controllerPath.clear();
    ownerMutexName = kDefaultOwnerMutex;
    sessionIdGuid = kDefaultSessionId;
    sessionName = kDefaultSessionName;
    providerGuid = kDefaultProvider;
    // In this case the base key is a fixed path outside the group key, and the controller and
    // provider keys hang off it.
    baseKeyPath = kDefaultBaseKey;
    controllerKeyPath = baseKeyPath + L"\\Controller";
    providerKeyPath = baseKeyPath + L"\\Provider";
    configKeyPath = baseKeyPath;
    return true;
}

}  // namespace ETWLogging::internal
