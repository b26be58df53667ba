/*
 * Implements the log.ini rules declared in the header: the key names, the accepted ranges, the
 * defaults and how one setting is settled. ResolveLogIniSetting combines the rest: it tests values
 * with Accepts, which reads its range from AcceptedValues. For the program's log it starts from
 * DefaultValue. It uses AnyFileLogAccepts to decide whether a refused common value is left in
 * place for the other log.
 */
#include "logging/log_ini_settings.h"

#include "logging/log_level.h"
#include "logging/log_line.h"

namespace ETWLogging {

namespace {

// MaxSize 1000000 is outside the library's 25600..512000 but inside the program's
// 262144..10485760, so this returns true.
bool AnyFileLogAccepts(LogIniSetting setting, DWORD value) noexcept {
    return Accepts(kProgramFileLogRules.limits, setting, value) || Accepts(kLibraryFileLogRules.limits, setting, value);
}

}  // namespace

const wchar_t* LogIniSettingName(LogIniSetting setting) noexcept {
    switch (setting) {
        case LogIniSetting::Enable: return L"Enable";
        case LogIniSetting::MaxSize: return L"MaxSize";
        case LogIniSetting::MaxEntries: return L"MaxEntries";
        case LogIniSetting::Severity: return L"Severity";
        case LogIniSetting::Options: return L"Options";
    }
    return L"";
}

AcceptedRange AcceptedValues(const FileLogLimits& limits, LogIniSetting setting) noexcept {
    switch (setting) {
        case LogIniSetting::MaxSize: return {limits.minSize, limits.maxSize};
        case LogIniSetting::MaxEntries: return {limits.minEntries, limits.maxEntries};
        case LogIniSetting::Severity: return {0, limits.maxIniSeverity};
        // Enable and Options accept any DWORD.
        case LogIniSetting::Enable:
        case LogIniSetting::Options: break;
    }
    return {0, 0xFFFFFFFFu};
}

bool Accepts(const FileLogLimits& limits, LogIniSetting setting, DWORD value) noexcept {
    const AcceptedRange range = AcceptedValues(limits, setting);
    return value >= range.min && value <= range.max;
}

DWORD DefaultValue(const FileLogLimits& limits, LogIniSetting setting) noexcept {
    switch (setting) {
        case LogIniSetting::Enable: return 1;
        case LogIniSetting::MaxSize: return limits.defaultSize;
        case LogIniSetting::MaxEntries: return limits.defaultEntries;
        case LogIniSetting::Severity: return kDefaultSeverity;
        case LogIniSetting::Options: return kDefaultOptions;
    }
    return 0;
}

LogIniResolution ResolveLogIniSetting(const FileLogRules& rules, LogIniSetting setting, DWORD held,
                                      std::optional<DWORD> logIni, std::optional<DWORD> commonIni) noexcept {
    // The library's log (CommonThenOwn) starts from the value it already holds; the program's log
    // starts from the default.
    const DWORD start = rules.order == LogIniOrder::CommonThenOwn ? held : DefaultValue(rules.limits, setting);
    LogIniResolution result{start, LogIniSource::Default, std::nullopt, std::nullopt};
    const auto accepted = [&](DWORD value) { return Accepts(rules.limits, setting, value); };
    const auto takeCommon = [&] {
        if (accepted(*commonIni)) {
            result.value = *commonIni;
            result.source = LogIniSource::CommonIni;
        } else if (!AnyFileLogAccepts(setting, *commonIni)) {
            result.rewriteCommonIni = result.value;
        }
    };
    const auto takeOwn = [&] {
        if (accepted(*logIni)) {
            result.value = *logIni;
            result.source = LogIniSource::LogIni;
        } else {
            // A refused own value is overwritten with the value current at that moment, which for
            // the library's log may have just come from the common file.
            result.rewriteLogIni = result.value;
        }
    };
    if (rules.order == LogIniOrder::CommonThenOwn) {
        if (commonIni) takeCommon();
        if (logIni) takeOwn();
    } else if (logIni) {
        takeOwn();
    } else if (commonIni) {
        takeCommon();
    }
    return result;
}

}  // namespace ETWLogging
