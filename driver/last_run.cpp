/*
 * Turns a LastRun into name=value text and back, and writes and reads that text as UTF-8 in a file
 * below the log root. Writing goes to a temporary file named after this process and then moves it
 * over the old record, so a failure at any step leaves the earlier file as it was. Reading accepts
 * only text that ParseLastRun can rebuild completely. Every count must be present and numeric, the
 * per-reason kept lines must add up to the kept total, and both times must be valid.
 */
#include "driver/last_run.h"

#include "logging/file_log_layout.h"
#include "platform/directory.h"
#include "platform/system_message.h"
#include "platform/unique_resource.h"
#include "platform/utf8_text.h"

#include <cwchar>
#include <cwctype>
#include <iterator>
#include <map>
#include <vector>

namespace {

// Only this many bytes are read, so a longer file is parsed from its first 64 KiB only.
constexpr DWORD kLargestFile = 64 * 1024;  // a record is a few hundred bytes

// Accepts only the form FormatRunTime writes: swscanf must fill all seven fields and the seventh
// must be Z. For example, "2026-12-13T07:30:01Z" gives 2026, 12, 13, 7, 30, 1. A field out of
// range, such as month 13, fails in SystemTimeToFileTime.
bool ParseTime(const std::wstring& text, FILETIME& time) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    wchar_t zone = 0;
    if (std::swscanf(text.c_str(), L"%4u-%2u-%2uT%2u:%2u:%2u%lc", &year, &month, &day, &hour, &minute, &second,
                     &zone) != 7 ||
        zone != L'Z')
        return false;
    SYSTEMTIME parts{};
    parts.wYear = static_cast<WORD>(year);
    parts.wMonth = static_cast<WORD>(month);
    parts.wDay = static_cast<WORD>(day);
    parts.wHour = static_cast<WORD>(hour);
    parts.wMinute = static_cast<WORD>(minute);
    parts.wSecond = static_cast<WORD>(second);
    return ::SystemTimeToFileTime(&parts, &time) != FALSE;
}

// Nine digits at most, so the number stays below 10^9 and number * 10 cannot overflow unsigned. A
// sign, a space or empty text is refused, and `value` is untouched on failure.
bool ParseNumber(const std::wstring& text, unsigned& value) {
    if (text.empty() || text.size() > 9) return false;
    unsigned number = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') return false;
        number = number * 10 + static_cast<unsigned>(c - L'0');
    }
    value = number;
    return true;
}

std::wstring Line(const wchar_t* name, const std::wstring& value) {
    return std::wstring(name) + L"=" + value + L"\r\n";
}

// Empty when the log root is unknown; both callers turn that into ERROR_PATH_NOT_FOUND.
std::wstring FilePath() {
    std::wstring root;
    if (ETWLogging::GetLogRoot(root) != ERROR_SUCCESS) return std::wstring();
    return root + kLastRunRelativePath;
}

}  // namespace

std::wstring FormatRunTime(const FILETIME& time) {
    SYSTEMTIME parts{};
    if (!::FileTimeToSystemTime(&time, &parts)) return L"unknown";
    // The formatted time takes 20 units plus its terminator, well inside 32.
    wchar_t text[32];
    std::swprintf(text, std::size(text), L"%04u-%02u-%02uT%02u:%02u:%02uZ", parts.wYear, parts.wMonth, parts.wDay,
                  parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

std::wstring FormatLastRun(const LastRun& run) {
    const RunCounts& c = run.counts;
    std::wstring text = Line(L"start", FormatRunTime(run.start)) + Line(L"end", FormatRunTime(run.end)) +
                        Line(L"exitCode", std::to_wstring(run.exitCode)) +
                        Line(L"reported", std::to_wstring(c.reported)) +
                        Line(L"launched", std::to_wstring(c.launched)) + Line(L"skipped", std::to_wstring(c.skipped)) +
                        Line(L"kept", std::to_wstring(c.KeptTotal()));
    // Only reasons with a non-zero count get a line, named through KeptReasonText from the
    // reason's index in kept.
    for (size_t i = 0; i < c.kept.size(); ++i) {
        if (c.kept[i] == 0) continue;
        text += Line((std::wstring(L"kept ") + KeptReasonText(static_cast<KeptReason>(i))).c_str(),
                     std::to_wstring(c.kept[i]));
    }
    text += Line(L"guidKeysDeleted", std::to_wstring(c.guidsDeleted)) +
            Line(L"guidKeysKept", std::to_wstring(c.guidsKept)) + Line(L"serviceHost", run.serviceHost);
    return text + Line(L"lastFailure", DescribeFailure(c.lastFailure, run.lastFailureText));
}

std::optional<LastRun> ParseLastRun(const std::wstring& text) {
    std::map<std::wstring, std::wstring> fields;
    size_t start = 0;
    // Splits on LF, drops a trailing CR, skips empty lines and refuses any line without '='. The
    // split is at the first '=', so a value may contain '='. A repeated name keeps its last value.
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        start = end + 1;
        if (line.empty()) continue;
        const size_t equals = line.find(L'=');
        if (equals == std::wstring::npos) return std::nullopt;
        fields[line.substr(0, equals)] = line.substr(equals + 1);
    }
    LastRun run;
    RunCounts& c = run.counts;
    unsigned exitCode = 0, kept = 0;
    // All seven lines must be present and numeric. The kept total has no field of its own and is
    // used only to check the per-reason lines.
    const struct {
        const wchar_t* name;
        unsigned* value;
    } numbers[] = {{L"exitCode", &exitCode},       {L"reported", &c.reported}, {L"launched", &c.launched},
                   {L"skipped", &c.skipped},       {L"kept", &kept},           {L"guidKeysDeleted", &c.guidsDeleted},
                   {L"guidKeysKept", &c.guidsKept}};
    for (const auto& number : numbers) {
        const auto found = fields.find(number.name);
        if (found == fields.end() || !ParseNumber(found->second, *number.value)) return std::nullopt;
    }
    run.exitCode = exitCode;
    // Per-reason lines are optional, since a missing line means zero as FormatLastRun writes it,
    // but a line that is present must parse.
    for (size_t i = 0; i < c.kept.size(); ++i) {
        const auto found = fields.find(std::wstring(L"kept ") + KeptReasonText(static_cast<KeptReason>(i)));
        if (found != fields.end() && !ParseNumber(found->second, c.kept[i])) return std::nullopt;
    }
    // For example, "kept=3" with reason lines of 1 and 2 passes, while reason lines of 1 and 1
    // refuse the file.
    if (c.KeptTotal() != kept) return std::nullopt;
    // fields[] inserts an empty value for a missing name. ParseTime refuses that, so a missing
    // time fails, while a missing serviceHost reads as empty.
    if (!ParseTime(fields[L"start"], run.start) || !ParseTime(fields[L"end"], run.end)) return std::nullopt;
    run.serviceHost = fields[L"serviceHost"];
    const std::wstring failure = fields[L"lastFailure"];
    // Anything but "none" must be "0x" and exactly eight hex digits, as in "0x80072EFD". A missing
    // line reads as empty and fails here. A space after the digits starts the message text, which
    // is kept as it stands.
    if (failure != L"none") {
        unsigned long code = 0;
        wchar_t* rest = nullptr;
        if (failure.rfind(L"0x", 0) != 0) return std::nullopt;
        code = std::wcstoul(failure.c_str() + 2, &rest, 16);
        if (rest != failure.c_str() + 10) return std::nullopt;
        c.lastFailure = static_cast<HRESULT>(code);
        if (*rest == L' ') run.lastFailureText = rest + 1;
    }
    return run;
}

DWORD WriteLastRun(const LastRun& run) {
    const std::wstring path = FilePath();
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    // A run without a file log has not made the log's folder.
    DWORD folderResult = ERROR_SUCCESS;
    // A failure to create the folder returns that step's own code.
    if (!Plinth::CreateDirectoryTree(path.substr(0, path.rfind(L'\\')).c_str(), &folderResult)) return folderResult;
    DWORD result = ERROR_SUCCESS;
    const std::wstring text = FormatLastRun(run);
    const std::string utf8 = Plinth::ToUtf8Replacing(text);
    // A name of this process's own: runs of several sessions may end together.
    const std::wstring temporary = path + L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";
    {
        Plinth::UniqueFile file(
            ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return ::GetLastError();
        DWORD written = 0;
        // A short write counts as a failure. It is reported as ERROR_WRITE_FAULT when no error
        // code is set, and the partial temporary file is removed.
        if (!::WriteFile(file.Get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr) ||
            written != utf8.size()) {
            result = ::GetLastError();
            file.Reset();
            ::DeleteFileW(temporary.c_str());
            return result != ERROR_SUCCESS ? result : ERROR_WRITE_FAULT;
        }
    }
    // Until this move succeeds the old record stays whole; on failure the temporary file is
    // removed and the move's code is returned.
    if (!::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        result = ::GetLastError();
        ::DeleteFileW(temporary.c_str());
        return result;
    }
    return ERROR_SUCCESS;
}

DWORD ReadLastRun(LastRun& run, std::wstring* where) {
    const std::wstring path = FilePath();
    // `where` gets the path even when it is empty or the open fails, so a caller can show where
    // the record was looked for.
    if (where) *where = path;
    if (path.empty()) return ERROR_PATH_NOT_FOUND;
    Plinth::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    std::vector<char> bytes(kLargestFile);
    DWORD read = 0;
    if (!::ReadFile(file.Get(), bytes.data(), kLargestFile, &read, nullptr)) return ::GetLastError();
    std::wstring text;
    // The first call gets the length and the second converts. When the length is 0 the text stays
    // empty, which ParseLastRun refuses because the required lines are missing, so the read ends
    // as ERROR_INVALID_DATA.
    if (read > 0) {
        const int units = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(read), nullptr, 0);
        text.resize(static_cast<size_t>(units > 0 ? units : 0));
        if (units > 0) ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(read), text.data(), units);
    }
    const std::optional<LastRun> parsed = ParseLastRun(text);
    if (!parsed) return ERROR_INVALID_DATA;
    run = *parsed;
    return ERROR_SUCCESS;
}
