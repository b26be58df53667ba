/*
 * Builds the "log-config" report as plain text or as JSON from two arrays of stored entries, both
 * in kLogIniSettings order. For a Program or Library log, ResolveSetting turns each pair of
 * entries into a value and its source. EntryNote then explains any entry that was passed over
 * because it is damaged or out of range. For the common log.ini, each held value is checked
 * against both logs' ranges instead. The two public functions only choose between the per-log and
 * common helpers and join their lines; they read nothing from disk.
 */
#include "instructl/log_config_report.h"

#include "instructl/status_report.h"

namespace instructl {

namespace {

// Adds spaces up to `width` so that columns line up. Longer text is returned whole, not cut, so a
// long name pushes the rest of its line right. For example, a 7-character name padded to 11 gains
// 4 spaces.
std::wstring Padded(std::wstring text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), L' ');
    return text;
}

// Why a file's entry is not the value in effect; empty when there is nothing to say.
std::wstring EntryNote(const wchar_t* file, LogKind kind, LogSetting setting, const StoredSetting& stored) {
    // A damaged entry always gets a note, whatever the log.
    if (stored.state == StoredSetting::State::Damaged) {
        return std::wstring(file) + L" holds a damaged value, which the log ignores";
    }
    // Only a held value that this log's range refuses gets a note. An absent entry, or an accepted
    // one, leaves the explanation to the source column.
    if (stored.state == StoredSetting::State::Held && !Accepts(kind, setting, stored.value)) {
        return std::wstring(file) + L" holds " + std::to_wstring(stored.value) +
               L", out of range: the log replaces it";
    }
    return std::wstring();
}

std::wstring LogLine(LogKind kind, LogSetting setting, const StoredSetting& logIni, const StoredSetting& commonIni) {
    const SettingInEffect effect = ResolveSetting(kind, setting, logIni, commonIni);
    // Column layout: the setting name padded to 11, then "= ", then the value padded to 10, then
    // the source.
    std::wstring line = Padded(LogIniSettingName(setting), 11) + L"= " + Padded(std::to_wstring(effect.value), 10);
    line += effect.source == SettingSource::LogIni      ? L"log.ini"
            : effect.source == SettingSource::CommonIni ? L"common log.ini"
                                                        : L"default";
    std::wstring notes;
    // The files are checked in a fixed order, log.ini first, and their notes are joined with "; ".
    for (const auto& [file, stored] : {std::make_pair(L"log.ini", &logIni), std::make_pair(L"common log.ini", &commonIni)}) {
        const std::wstring note = EntryNote(file, kind, setting, *stored);
        if (!note.empty()) notes += (notes.empty() ? L"" : L"; ") + note;
    }
    // The parentheses appear only when at least one file produced a note.
    if (!notes.empty()) line += L" (" + notes + L")";
    return line + L"\n";
}

std::wstring CommonLine(LogSetting setting, const StoredSetting& stored) {
    std::wstring line = Padded(LogIniSettingName(setting), 11);
    // Absent and Damaged entries return early without a value; only Held falls through to the
    // range check.
    switch (stored.state) {
        case StoredSetting::State::Absent: return line + L"not set\n";
        case StoredSetting::State::Damaged: return line + L"damaged: both logs ignore it\n";
        case StoredSetting::State::Held: break;
    }
    line += L"= " + std::to_wstring(stored.value);
    std::wstring refused;
    // Each log is judged separately, so a value may be refused by one log, both or neither. Two
    // refusals read "the program's log and the library's log".
    for (const auto& [kind, whose] : {std::make_pair(LogKind::Program, L"the program's log"),
                                      std::make_pair(LogKind::Library, L"the library's log")}) {
        if (!Accepts(kind, setting, stored.value)) refused += (refused.empty() ? L"" : L" and ") + std::wstring(whose);
    }
    if (!refused.empty()) line += L" (out of range for " + refused + L", which replaces it)";
    return line + L"\n";
}

// Mirrors LogLine, but each note becomes a JSON string in the "notes" array, and the source uses
// the camelCase names.
std::wstring JsonLogSetting(LogKind kind, LogSetting setting, const StoredSetting& logIni,
                            const StoredSetting& commonIni) {
    const SettingInEffect effect = ResolveSetting(kind, setting, logIni, commonIni);
    std::wstring notes;
    for (const auto& [file, stored] :
         {std::make_pair(L"log.ini", &logIni), std::make_pair(L"common log.ini", &commonIni)}) {
        const std::wstring note = EntryNote(file, kind, setting, *stored);
        if (!note.empty()) notes += (notes.empty() ? L"" : L",") + JsonString(note);
    }
    return L"{\"name\":" + JsonString(LogIniSettingName(setting)) + L",\"value\":" + std::to_wstring(effect.value) +
           L",\"source\":" +
           JsonString(effect.source == SettingSource::LogIni      ? L"logIni"
                      : effect.source == SettingSource::CommonIni ? L"commonIni"
                                                                  : L"default") +
           L",\"notes\":[" + notes + L"]}";
}

std::wstring JsonCommonSetting(LogSetting setting, const StoredSetting& stored) {
    std::wstring json = L"{\"name\":" + JsonString(LogIniSettingName(setting)) + L",\"state\":";
    switch (stored.state) {
        // Absent and damaged entries still carry "value":null and an empty "refusedBy", so every
        // common object has the same four keys.
        case StoredSetting::State::Absent: return json + L"\"absent\",\"value\":null,\"refusedBy\":[]}";
        case StoredSetting::State::Damaged: return json + L"\"damaged\",\"value\":null,\"refusedBy\":[]}";
        case StoredSetting::State::Held: break;
    }
    std::wstring refused;
    for (const auto& [kind, whose] :
         {std::make_pair(LogKind::Program, L"program"), std::make_pair(LogKind::Library, L"library")}) {
        if (!Accepts(kind, setting, stored.value)) refused += (refused.empty() ? L"" : L",") + JsonString(whose);
    }
    return json + L"\"held\",\"value\":" + std::to_wstring(stored.value) + L",\"refusedBy\":[" + refused + L"]}";
}

}  // namespace

std::wstring FormatLogConfigJson(const LogFolder& log, const std::wstring& logIniPath,
                                 const std::wstring& commonIniPath, const StoredSettings& logIni,
                                 const StoredSettings& commonIni) {
    const bool common = log.kind == LogKind::Common;
    // For the common log, "log" is the literal "common" and "logIni" is null, so `logIniPath` and
    // `logIni` go unused.
    std::wstring json = L"{\"log\":" + (common ? std::wstring(L"\"common\"") : JsonString(log.relative)) +
                        L",\"logIni\":" + (common ? std::wstring(L"null") : JsonString(logIniPath)) +
                        L",\"commonIni\":" + JsonString(commonIniPath) + L",\"settings\":[";
    // Index i pairs kLogIniSettings[i] with logIni[i] and commonIni[i]. Both arrays must therefore
    // be filled in that same order.
    for (size_t i = 0; i < kLogIniSettings.size(); ++i) {
        json +=
            (i == 0 ? L"" : L",") + (common ? JsonCommonSetting(kLogIniSettings[i], commonIni[i])
                                            : JsonLogSetting(log.kind, kLogIniSettings[i], logIni[i], commonIni[i]));
    }
    return json + L"]}\n";
}

std::wstring FormatLogConfigReport(const LogFolder& log, const std::wstring& logIniPath,
                                   const std::wstring& commonIniPath, const StoredSettings& logIni,
                                   const StoredSettings& commonIni) {
    std::wstring text;
    // The common form shows only the common file's path and one CommonLine per setting.
    if (log.kind == LogKind::Common) {
        text = L"common log.ini: " + commonIniPath + L"\n";
        for (size_t i = 0; i < kLogIniSettings.size(); ++i) text += CommonLine(kLogIniSettings[i], commonIni[i]);
        return text;
    }
    text = L"log.ini: " + logIniPath + L"\ncommon log.ini: " + commonIniPath + L"\n";
    for (size_t i = 0; i < kLogIniSettings.size(); ++i)
        text += LogLine(log.kind, kLogIniSettings[i], logIni[i], commonIni[i]);
    return text;
}

}  // namespace instructl
