#pragma once
// Applies the trace session's switch and level to the ETW log, then the
// registry overrides under the provider key (each later key wins):
//   <provider>, <provider>\<group>, <provider>\<group>\<module>
// with the DWORD values "Enable" (0 off, else on) and "Severity".
#include "logging/etw_app_properties.h"
#include "logging/logging_if.h"

namespace ETWLogging {

class CETWConfigurationListener : public LoggingConfigListenerIf {
public:
    explicit CETWConfigurationListener(const internal::ETWAppProperties& properties);
    void OnConfigurationChanged(bool enabled, DWORD severity, DWORD flags) override;
    bool Attach(CLoggingIf_ex* logger) override;
    void GetConfigKey(HKEY& root, std::wstring& path) override;
    // Reads "Enable" and "Severity" of one key; a value or key that cannot be
    // read changes nothing.
    void ApplyRegistry(HKEY root, const std::wstring& path) override;

private:
    internal::ETWAppProperties properties_;
    CLoggingIf_ex* logger_ = nullptr;  // not owned
};

}  // namespace ETWLogging
