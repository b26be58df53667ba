#pragma once
// What describes the suite's ETW logging session for one application group:
// read from HKLM\SOFTWARE\Norvane.logging\<group> or, for the default group
// "KRV" only, built-in defaults.
#include "platform/win32.h"

#include <string>

namespace ETWLogging::internal {

class ETWAppProperties {
public:
    ETWAppProperties() = default;
    virtual ~ETWAppProperties() = default;
    ETWAppProperties(const ETWAppProperties&) = default;
    ETWAppProperties& operator=(const ETWAppProperties&) = default;

    // False when already initialised, when CommonAppData cannot be had, when
    // the group's registry configuration is incomplete, or when a group other
    // than "KRV" has none. Null or empty `appGroup` means "KRV".
    virtual bool Initialize(const wchar_t* appGroup);
    virtual bool GetCommonAppData(std::wstring& out);
    virtual bool ReadFromRegistry(const std::wstring& commonAppData, const std::wstring& groupKeyPath);
    virtual bool SetDefaults(const std::wstring& commonAppData);
    virtual const wchar_t* GetEtlFileName() const;   // "nvlogs.etl"
    virtual const wchar_t* GetRegistryRoot() const;  // "SOFTWARE\Norvane.logging"
    // Root + "\" + appGroup, then "\" + subKey when given.
    virtual std::wstring GetGroupKeyPath(const wchar_t* subKey) const;

    std::wstring appGroup;
    std::wstring commonAppData;
    GUID sessionIdGuid{};
    std::wstring sessionName;
    GUID providerGuid{};
    std::wstring ownerMutexName;
    std::wstring logPath;
    std::wstring etlPath;
    std::wstring etlFile;
    std::wstring controllerPath;
    HKEY rootKey = HKEY_LOCAL_MACHINE;
    std::wstring baseKeyPath;
    std::wstring controllerKeyPath;
    std::wstring providerKeyPath;
    std::wstring configKeyPath;

private:
    bool initialised_ = false;
};

constexpr wchar_t kDefaultAppGroup[] = L"KRV";

}  // namespace ETWLogging::internal
