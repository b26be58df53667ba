/*
 * Applies logging configuration to one attached logger. OnConfigurationChanged first sets the
 * switch and severity given by the trace session. It then reads three registry keys under the
 * provider key in turn, and each key it can read overrides the ones before it. The properties are
 * held as a copy, and only the provider key path and root key are used.
 */
#include "logging/etw_config_listener.h"

#include "platform/registry/reg_key.h"

namespace ETWLogging {

CETWConfigurationListener::CETWConfigurationListener(const internal::ETWAppProperties& properties)
    : properties_(properties) {}

// Attaches only once, and never to null, so the first logger stays attached for the listener's
// lifetime.
bool CETWConfigurationListener::Attach(CLoggingIf_ex* logger) {
    if (logger_ != nullptr || logger == nullptr) return false;
    logger_ = logger;
    return true;
}

void CETWConfigurationListener::GetConfigKey(HKEY& root, std::wstring& path) {
    root = properties_.rootKey;
    path = properties_.providerKeyPath;
}

void CETWConfigurationListener::ApplyRegistry(HKEY root, const std::wstring& path) {
    if (logger_ == nullptr) return;
    Plinth::CRegKey key;
    if (key.Open(root, path.c_str(), KEY_READ) != ERROR_SUCCESS) return;
    DWORD value = 0;
    // Any nonzero DWORD turns logging on; a missing value leaves the current state.
    if (key.QueryDWORDValue(L"Enable", value) == ERROR_SUCCESS) logger_->SetEnabled(value != 0);
    if (key.QueryDWORDValue(L"Severity", value) == ERROR_SUCCESS) logger_->SetSeverity(value);
}

void CETWConfigurationListener::OnConfigurationChanged(bool enabled, DWORD severity, DWORD /*flags*/) {
    if (logger_ == nullptr) return;
    logger_->SetEnabled(enabled);
    logger_->SetSeverity(severity);
    // The root and path are taken through the virtual GetConfigKey, so a subclass can point the
    // overrides elsewhere.
    HKEY root = nullptr;
    std::wstring providerPath;
    GetConfigKey(root, providerPath);
    std::wstring group, logName;
    logger_->GetGroup(group);
    logger_->GetLogName(logName);
    ApplyRegistry(root, providerPath);
    // The last key uses the logger's log name. For the ETW log that name is group\module, which
    // makes this key <provider>\<group>\<module>.
    ApplyRegistry(root, providerPath + L"\\" + group);
    ApplyRegistry(root, providerPath + L"\\" + logName);
}

}  // namespace ETWLogging
