/*
 * Sets up and reads the two file logs of a whole run: the program's own and the one NvInstru.dll
 * writes. The ProgramLogs constructor sets the logging switch value in HKLM, writes each log
 * folder's log.ini and removes earlier log files; the destructor deletes only that value, so the
 * log.ini files stay. Program() and Library() read the first log file of a folder as UTF-16 after
 * its two-byte mark and split it with ParseLogRecords into level and text pairs. Only, Span,
 * CountText and Count then filter those records, and the level helpers build the expected records
 * they are compared with.
 */
#include "tests/runs/program_log.h"

#include "logging/ini_reader.h"
#include "platform/registry/reg_key.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <optional>

namespace nvrun {

namespace {

constexpr wchar_t kLoggingKey[] = L"SOFTWARE\\Norvane\\Logging";
constexpr wchar_t kMechanismValue[] = L"Logging Mechanism";
constexpr DWORD kFileLogMechanism = 1;
constexpr DWORD kEveryLevel = 1;
constexpr DWORD kLargestLogFile = 10485760;  // no rotation within a test
// Used both as the last folder name and as the file prefix, so the first log file is
// NvLMInstru000.log.
constexpr wchar_t kLogName[] = L"NvLMInstru";

std::wstring NvLogsRoot() { return nvtest::ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Norvane\\NVLOGS"; }

// Writes `folder`'s log.ini afresh: no rotation within a test, and the
// threshold `severity` (none: the logger's default). The error code of the
// write that failed, 0 when all went in.
DWORD WriteLogSettings(const std::wstring& folder, std::optional<DWORD> severity) {
    // The file is deleted first so it holds only the keys written now: a Severity left by
    // UseSeverity would otherwise survive UseDefaultSeverity.
    const std::wstring ini = folder + L"\\log.ini";
    ::DeleteFileW(ini.c_str());
    // Severity is written before MaxSize; a failed Severity write answers its code and MaxSize is
    // not written at all.
    if (severity) {
        const DWORD written = Plinth::CObfuscatedIniReader::WriteNumber(ini, L"Config", L"Severity", *severity);
        if (written != 0) return written;
    }
    return Plinth::CObfuscatedIniReader::WriteNumber(ini, L"Config", L"MaxSize", kLargestLogFile);
}

void PrepareLogFolder(const std::wstring& folder) {
    nvtest::EnsureDirectory(folder);
    // A failed write marks the test failed but does not stop the set-up.
    EXPECT_EQ(0u, WriteLogSettings(folder, kEveryLevel));
}

void RemoveLogFiles(const std::wstring& folder) {
    // Only the files numbered 000 to 002 are removed.
    for (const wchar_t* index : {L"000", L"001", L"002"})
        ::DeleteFileW((folder + L"\\" + kLogName + index + L".log").c_str());
}

std::vector<LogLine> ReadRecords(const std::wstring& folder) {
    const std::string bytes = nvtest::ReadFileBytes(folder + L"\\" + kLogName + L"000.log");
    // An empty or one-byte read (not even a full mark) gives no records.
    if (bytes.size() < 2) return {};
    // Skips the two-byte mark; integer division drops an odd last byte, e.g. 9 bytes give (9 - 2)
    // / 2 = 3 characters.
    std::wstring text((bytes.size() - 2) / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + 2, text.size() * sizeof(wchar_t));
    return ParseLogRecords(text);
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    // Characters from 0x80 up print as '?'; this narrowing only serves failure messages.
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

void PrintTo(const LogLine& line, std::ostream* out) { *out << "(" << Narrow(line.level) << ") " << Narrow(line.text); }

LogLine Normal(const std::wstring& text) { return {L"Normal", text}; }
LogLine Warning(const std::wstring& text) { return {L"Warning", text}; }
LogLine Information(const std::wstring& text) { return {L"Information", text}; }
LogLine Error(const std::wstring& text) { return {L"Error", text}; }
LogLine Critical(const std::wstring& text) { return {L"Critical", text}; }

// E.g. "d$ -- (Warning)$ [x]$ hi" then CR LF gives level "Warning" and text "hi": the offsets 6
// and 3 skip "$ -- (" and "]$ ".
std::vector<LogLine> ParseLogRecords(const std::wstring& text) {
    // A record is "<date>$ -- (<level>)$ [<exe>]$ <text>" followed by CR LF,
    // or by nothing more when its text ends in a line feed itself.
    std::vector<LogLine> records;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        // A line feed with no CR before it ends a record whose text itself ended in a line feed;
        // that line feed is put back at 299.
        const bool lineFeedOnly = end != std::wstring::npos && (end == start || text[end - 1] != L'\r');
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!lineFeedOnly && !line.empty() && line.back() == L'\r') line.pop_back();
        // With no further line feed the rest of the text is the last line and the loop ends.
        start = end == std::wstring::npos ? text.size() : end + 1;
        const size_t levelBegin = line.find(L"$ -- (");
        // Each search starts where the previous one matched; a search from npos answers npos, so
        // the one check below covers all three.
        const size_t levelEnd = line.find(L")$ ", levelBegin);
        const size_t textBegin = line.find(L"]$ ", levelEnd);
        if (levelBegin == std::wstring::npos || levelEnd == std::wstring::npos || textBegin == std::wstring::npos) {
            // A line not in record form fails the test, but the remaining lines are still parsed.
            ADD_FAILURE() << "not a log record: " << Narrow(line);
            continue;
        }
        LogLine record{line.substr(levelBegin + 6, levelEnd - levelBegin - 6), line.substr(textBegin + 3)};
        if (lineFeedOnly) record.text += L'\n';
        records.push_back(std::move(record));
    }
    return records;
}

ProgramLogs::ProgramLogs() {
    Plinth::CObfuscatedRegKey key;
    // KEY_WOW64_64KEY writes the 64-bit registry view whatever this process's bitness.
    EXPECT_EQ(0u, key.Create(HKEY_LOCAL_MACHINE, kLoggingKey, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS | KEY_WOW64_64KEY));
    EXPECT_EQ(0u, key.SetDWORDValue(kMechanismValue, kFileLogMechanism));
    PrepareLogFolder(ProgramLogFolder());
    PrepareLogFolder(LibraryLogFolder());
    // Clear runs last, so both logs start empty.
    Clear();
}

ProgramLogs::~ProgramLogs() {
    Plinth::CRegKey key;
    // When the key cannot be opened nothing is removed and no failure is reported.
    if (key.Open(HKEY_LOCAL_MACHINE, kLoggingKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY) == 0)
        (void)key.DeleteValue(kMechanismValue);
}

void ProgramLogs::UseDefaultSeverity() const { EXPECT_EQ(0u, WriteLogSettings(ProgramLogFolder(), std::nullopt)); }

// Unlike UseDefaultSeverity this reports no failure itself; the caller checks the code.
DWORD ProgramLogs::UseSeverity(DWORD severity) const { return WriteLogSettings(ProgramLogFolder(), severity); }

void ProgramLogs::Clear() const {
    RemoveLogFiles(ProgramLogFolder());
    RemoveLogFiles(LibraryLogFolder());
}

std::vector<LogLine> ProgramLogs::Program() const { return ReadRecords(ProgramLogFolder()); }
std::vector<LogLine> ProgramLogs::Library() const { return ReadRecords(LibraryLogFolder()); }

std::wstring ProgramLogs::ProgramLogFolder() { return NvLogsRoot() + L"\\NvLumoAct\\" + kLogName; }
std::wstring ProgramLogs::LibraryLogFolder() { return NvLogsRoot() + L"\\NvInstru\\" + kLogName; }

// Matches on text only, ignoring the level; repeated records are all kept, in order.
std::vector<LogLine> Only(const std::vector<LogLine>& records, const std::vector<std::wstring>& texts) {
    std::vector<LogLine> picked;
    for (const LogLine& record : records)
        if (std::find(texts.begin(), texts.end(), record.text) != texts.end()) picked.push_back(record);
    return picked;
}

std::vector<LogLine> Span(const std::vector<LogLine>& records, const std::wstring& first, const std::wstring& last) {
    auto begin = std::find_if(records.begin(), records.end(), [&](const LogLine& r) { return r.text == first; });
    if (begin == records.end()) return {};
    // The search for `last` starts after `begin`, so first == last spans to the next occurrence:
    // texts A, B, C, A, D with A and A give A, B, C, A.
    auto end = std::find_if(begin + 1, records.end(), [&](const LogLine& r) { return r.text == last; });
    return std::vector<LogLine>(begin, end == records.end() ? end : end + 1);
}

// Ignores the level, whereas Count needs level and text to match.
size_t CountText(const std::vector<LogLine>& records, const std::wstring& text) {
    return static_cast<size_t>(
        std::count_if(records.begin(), records.end(), [&](const LogLine& r) { return r.text == text; }));
}

size_t Count(const std::vector<LogLine>& records, const LogLine& record) {
    return static_cast<size_t>(std::count(records.begin(), records.end(), record));
}

}  // namespace nvrun
