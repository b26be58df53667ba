/*
 * Parses log folder and setting names and answers which values each kind of log accepts and uses,
 * deferring to the ETWLogging rules. The program and library logs each have their own rules.
 * Common is the intersection of both ranges. ResolveSetting passes on only held values, so absent
 * and damaged entries count as unset.
 */
#include "instructl/log_settings.h"

#include "instructl/text_case.h"
#include "logging/library_log.h"

#include <algorithm>
#include <cwchar>

namespace instructl {

namespace {

constexpr wchar_t kCommonName[] = L"common";
// Characters that no folder name holds (besides the separators).
constexpr wchar_t kForbidden[] = L"<>:\"|?*";

// Every kind other than Library uses the program rules. AcceptedValues handles Common before it
// gets here.
const ETWLogging::FileLogRules& RulesOf(LogKind kind) noexcept {
    return kind == LogKind::Library ? ETWLogging::kLibraryFileLogRules : ETWLogging::kProgramFileLogRules;
}

std::optional<DWORD> HeldValue(const StoredSetting& stored) {
    if (stored.state != StoredSetting::State::Held) return std::nullopt;
    return stored.value;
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
    // An empty text, or a leading or trailing separator, is refused before splitting, so the first
    // and last levels are never empty.
    if (relative.empty() || relative.front() == L'\\' || relative.back() == L'\\') return refusal;
    std::wstring firstLevel, lastLevel;
    size_t start = 0;
    // The `<=` lets the level after the last separator be read; start = end + 1 then passes the
    // size and ends the loop.
    while (start <= relative.size()) {
        size_t end = relative.find(L'\\', start);
        if (end == std::wstring::npos) end = relative.size();
        const std::wstring level = relative.substr(start, end - start);
        // A doubled separator yields an empty level and is refused. "." and ".." are refused, so
        // no level can climb out of the folder.
        if (level.empty() || level == L"." || level == L"..") return refusal;
        for (wchar_t c : level) {
            // Control characters below space are refused along with kForbidden.
            if (c < L' ' || std::wcschr(kForbidden, c) != nullptr) return refusal;
        }
        if (firstLevel.empty()) firstLevel = level;
        lastLevel = level;
        start = end + 1;
    }
    // The kind comes from the first level alone. The last level (NvLMInstru in
    // NvLumoAct\NvLMInstru) is stored as well.
    const bool library = EqualsIgnoringCase(firstLevel, NvInstruLog::kLibraryLogGroup);
    folder = LogFolder{library ? LogKind::Library : LogKind::Program, relative, lastLevel};
    return std::wstring();
}

std::optional<LogSetting> FindLogSetting(const std::wstring& name) {
    for (LogSetting setting : kLogIniSettings) {
        if (EqualsIgnoringCase(name, LogIniSettingName(setting))) return setting;
    }
    return std::nullopt;
}

AcceptedRange AcceptedValues(LogKind kind, LogSetting setting) noexcept {
    if (kind != LogKind::Common) return ETWLogging::AcceptedValues(RulesOf(kind).limits, setting);
    const AcceptedRange program = AcceptedValues(LogKind::Program, setting);
    const AcceptedRange library = AcceptedValues(LogKind::Library, setting);
    // Common takes the overlap of both ranges. Program 1..100 and library 10..50 give 10..50.
    // Disjoint ranges give min > max, and Accepts then refuses every value.
    return {std::max(program.min, library.min), std::min(program.max, library.max)};
}

DWORD DefaultValue(LogKind kind, LogSetting setting) noexcept {
    return ETWLogging::DefaultValue(RulesOf(kind).limits, setting);
}

std::wstring CheckSettingValue(LogKind kind, LogSetting setting, DWORD value) {
    if (Accepts(kind, setting, value)) return std::wstring();
    const AcceptedRange range = AcceptedValues(kind, setting);
    // The message names whose range it quotes, so a Common refusal cites the shared range.
    const wchar_t* whose = kind == LogKind::Common ? L"both logs accept"
                           : kind == LogKind::Library ? L"the library's log accepts"
                                                      : L"the log accepts";
    return std::wstring(LogIniSettingName(setting)) + L"=" + std::to_wstring(value) + L" is out of range (" + whose +
           L" " + std::to_wstring(range.min) + L" to " + std::to_wstring(range.max) + L")";
}

SettingInEffect ResolveSetting(LogKind kind, LogSetting setting, const StoredSetting& logIni,
                               const StoredSetting& commonIni) {
    // Both logs start from their defaults.
    return ETWLogging::ResolveLogIniSetting(RulesOf(kind), setting, DefaultValue(kind, setting), HeldValue(logIni),
                                            HeldValue(commonIni));
}

}  // namespace instructl
