#include "instructl/log_settings.h"

#include "logging/file_log_layout.h"
#include "logging/library_log.h"
#include "logging/log_level.h"
#include "logging/log_line.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

namespace instructl {

namespace {

constexpr wchar_t kCommonName[] = L"common";
constexpr DWORD kAnyMin = 0;
constexpr DWORD kAnyMax = 0xFFFFFFFFu;
// Characters that no folder name holds (besides the separators).
constexpr wchar_t kForbidden[] = L"<>:\"|?*";

bool EqualsIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

AcceptedRange RangeOf(const ETWLogging::FileLogLimits& limits, LogSetting setting) {
    switch (setting) {
        case LogSetting::MaxSize: return {limits.minSize, limits.maxSize};
        case LogSetting::MaxEntries: return {limits.minEntries, limits.maxEntries};
        case LogSetting::Severity: return {0, limits.maxIniSeverity};
        case LogSetting::Enable:
        case LogSetting::Options: break;
    }
    return {kAnyMin, kAnyMax};
}

}  // namespace

bool Accepts(LogKind kind, LogSetting setting, DWORD value) noexcept {
    const AcceptedRange range = AcceptedValues(kind, setting);
    return value >= range.min && value <= range.max;
}

std::wstring ParseLogFolder(const std::wstring& text, LogFolder& folder) {
    if (EqualsIgnoringCase(text, kCommonName)) {
        folder = LogFolder{LogKind::Common, std::wstring(), std::wstring()};
        return std::wstring();
    }
    const std::wstring refusal = L"'" + text + L"' is not a log folder below the log root (for example " +
                                 L"NvLumoAct\\NvLMInstru) nor 'common'";
    std::wstring relative = text;
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    if (relative.empty() || relative.front() == L'\\' || relative.back() == L'\\') return refusal;
    std::wstring firstLevel, lastLevel;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos) end = relative.size();
        const std::wstring level = relative.substr(start, end - start);
        if (level.empty() || level == L"." || level == L"..") return refusal;
        for (wchar_t c : level) {
            if (c < L' ' || std::wcschr(kForbidden, c) != nullptr) return refusal;
        }
        if (firstLevel.empty()) firstLevel = level;
        lastLevel = level;
        start = end + 1;
    }
    const bool library = EqualsIgnoringCase(firstLevel, NvInstruLog::kLibraryLogGroup);
    folder = LogFolder{library ? LogKind::Library : LogKind::Program, relative, lastLevel};
    return std::wstring();
}

const wchar_t* LogSettingName(LogSetting setting) noexcept {
    switch (setting) {
        case LogSetting::Enable: return L"Enable";
        case LogSetting::MaxSize: return L"MaxSize";
        case LogSetting::MaxEntries: return L"MaxEntries";
        case LogSetting::Severity: return L"Severity";
        case LogSetting::Options: return L"Options";
    }
    return L"";
}

std::optional<LogSetting> FindLogSetting(const std::wstring& name) {
    for (LogSetting setting : kLogSettings) {
        if (EqualsIgnoringCase(name, LogSettingName(setting))) return setting;
    }
    return std::nullopt;
}

AcceptedRange AcceptedValues(LogKind kind, LogSetting setting) noexcept {
    const AcceptedRange program = RangeOf(ETWLogging::kProgramFileLogLimits, setting);
    const AcceptedRange library = RangeOf(ETWLogging::kLibraryFileLogLimits, setting);
    switch (kind) {
        case LogKind::Program: return program;
        case LogKind::Library: return library;
        case LogKind::Common: break;
    }
    return {std::max(program.min, library.min), std::min(program.max, library.max)};
}

DWORD DefaultValue(LogKind kind, LogSetting setting) noexcept {
    const ETWLogging::FileLogLimits& limits =
        kind == LogKind::Library ? ETWLogging::kLibraryFileLogLimits : ETWLogging::kProgramFileLogLimits;
    switch (setting) {
        case LogSetting::Enable: return 1;
        case LogSetting::MaxSize: return limits.defaultSize;
        case LogSetting::MaxEntries: return limits.defaultEntries;
        case LogSetting::Severity: return ETWLogging::kDefaultSeverity;
        case LogSetting::Options: return ETWLogging::kDefaultOptions;
    }
    return 0;
}

std::wstring CheckSettingValue(LogKind kind, LogSetting setting, DWORD value) {
    if (Accepts(kind, setting, value)) return std::wstring();
    const AcceptedRange range = AcceptedValues(kind, setting);
    const wchar_t* whose = kind == LogKind::Common ? L"both logs accept"
                           : kind == LogKind::Library ? L"the library's log accepts"
                                                      : L"the log accepts";
    return std::wstring(LogSettingName(setting)) + L"=" + std::to_wstring(value) + L" is out of range (" + whose +
           L" " + std::to_wstring(range.min) + L" to " + std::to_wstring(range.max) + L")";
}

SettingInEffect ResolveSetting(LogKind kind, LogSetting setting, const StoredSetting& logIni,
                               const StoredSetting& commonIni) {
    const DWORD fallback = DefaultValue(kind, setting);
    const auto held = [](const StoredSetting& s) { return s.state == StoredSetting::State::Held; };
    if (kind == LogKind::Library) {
        SettingInEffect result{fallback, SettingSource::Default};
        if (held(commonIni) && Accepts(kind, setting, commonIni.value)) result = {commonIni.value, SettingSource::CommonIni};
        if (held(logIni) && Accepts(kind, setting, logIni.value)) result = {logIni.value, SettingSource::LogIni};
        return result;
    }
    for (const auto& [stored, source] : {std::make_pair(&logIni, SettingSource::LogIni),
                                         std::make_pair(&commonIni, SettingSource::CommonIni)}) {
        if (!held(*stored)) continue;
        if (Accepts(kind, setting, stored->value)) return {stored->value, source};
        return {fallback, SettingSource::Default};
    }
    return {fallback, SettingSource::Default};
}

}  // namespace instructl
