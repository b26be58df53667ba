/*
 * Tests how `ComposeLogLine` builds one log line from `LogLineFields`. The line starts with a
 * 12-hour date piece and a level name, then adds the executable, PID/TID, file:line and function
 * pieces chosen by option bits, and ends with a line end. `AppendDatePiece` is tested on its own
 * for the hour scale. Levels outside the scale are refused and leave an empty line.
 * `FormatRecordText` is checked to hand on only what it formatted, cut to its buffer.
 */
#include "logging/log_line.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cwchar>
#include <string>

namespace {

using ETWLogging::ComposeLogLine;
using ETWLogging::LogLineFields;

// Only the date and time fields are set. The others stay zero, as `AppendDatePiece` reads none of
// them here.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    return time;
}

// Level 6 shows as "(Information)", the same name level 3 gets.
LogLineFields StartRecord() {
    LogLineFields f;
    f.exeName = L"NvLMInstru.exe";
    f.processId = 4321;
    f.threadId = 8765;
    f.file = L"NvLMInstru";
    f.function = L"wmain";
    f.line = 52;
    f.level = 6;
    f.time = At(2026, 12, 6, 14, 41, 7);
    f.text = L"OOBE v3 Instrumentation - START -------------------------------------";
    return f;
}

std::wstring Compose(const LogLineFields& fields) {
    std::wstring line;
    // Every compose through this helper must report 0.
    EXPECT_EQ(ComposeLogLine(fields, line), 0u);
    return line;
}

TEST(LogLine, WorkedExampleWithDefaultOptions) {
    // With options left at their default, the line has the date, the level and the executable
    // piece only.
    EXPECT_EQ(Compose(StartRecord()),
              L"12/06/2026 02:41:07 PM$ -- (Information)$ [ NvLMInstru.exe]$ "
              L"OOBE v3 Instrumentation - START -------------------------------------\r\n");
}

TEST(LogLine, WorkedExampleWithAllPieces) {
    LogLineFields f = StartRecord();
    // 0x3C is 0x04 | 0x08 | 0x10 | 0x20: PID/TID, file:line, executable and function. The file
    // name is right-aligned in 20 characters, so "NvLMInstru" gets 10 blanks. The line number
    // takes 4 ("  52"). "wmain" is right-aligned in 40 characters before "()".
    f.options = 0x3C;
    EXPECT_EQ(Compose(f),
              L"12/06/2026 02:41:07 PM$ -- (Information)$ [ NvLMInstru.exe]$ [PID: 4321 TID: 8765]$ "
              L"[          NvLMInstru:   52]$ [                                   wmain()]$ "
              L"OOBE v3 Instrumentation - START -------------------------------------\r\n");
}

// Hour 0 shows as 12 AM and hour 12 as 12 PM. Hour 13 becomes 01 PM.
TEST(LogLine, TwelveHourScale) {
    struct Case {
        const char* description;
        WORD hour;
        const wchar_t* expected;
    } cases[] = {
        {"midnight", 0, L"01/02/2027 12:05:09 AM$"},
        {"morning", 1, L"01/02/2027 01:05:09 AM$"},
        {"before noon", 11, L"01/02/2027 11:05:09 AM$"},
        {"noon", 12, L"01/02/2027 12:05:09 PM$"},
        {"afternoon", 13, L"01/02/2027 01:05:09 PM$"},
        {"last hour", 23, L"01/02/2027 11:05:09 PM$"},
    };
    for (const Case& c : cases) {
        std::wstring date;
        ETWLogging::AppendDatePiece(At(2027, 1, 2, c.hour, 5, 9), date);
        EXPECT_EQ(date, c.expected) << c.description;
    }
}

// CR LF is added unless the text already ends in LF. A lone trailing CR does not count, so "abc\r"
// ends as "\r\r\n".
TEST(LogLine, LineEndAndLevelNames) {
    struct Case {
        const char* description;
        DWORD level;
        const wchar_t* text;
        const wchar_t* expectedTail;
    } cases[] = {
        {"plain text gets CR LF", 1, L"abc", L"(Normal)$ abc\r\n"},
        {"text ending in LF gets nothing", 2, L"abc\n", L"(Warning)$ abc\n"},
        {"text ending in CR LF gets nothing", 3, L"abc\r\n", L"(Information)$ abc\r\n"},
        {"text ending in CR still gets CR LF", 4, L"abc\r", L"(Error)$ abc\r\r\n"},
        {"critical", 5, L"x", L"(Critical)$ x\r\n"},
    };
    for (const Case& c : cases) {
        LogLineFields f = StartRecord();
        f.options = 0;
        f.level = c.level;
        f.text = c.text;
        const std::wstring line = Compose(f);
        const std::wstring tail = c.expectedTail;
        ASSERT_GE(line.size(), tail.size()) << c.description;
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << c.description;
    }
}

TEST(LogLine, LevelOutsideScaleIsRefused) {
    for (DWORD level : {0u, 7u, 10000u}) {
        LogLineFields f = StartRecord();
        f.level = level;
        std::wstring line = L"stale";
        // The call fails with its error code and also empties a line that held earlier text.
        EXPECT_EQ(ComposeLogLine(f, line), 87u) << level;
        EXPECT_TRUE(line.empty());
    }
}

// The executable keeps its first 15 characters, so ".exe" can be cut off. The file keeps at most
// 20 characters after its last backslash. The function keeps at most 40, and a shorter one is
// padded to 40. An empty name adds no piece at all. 0xC2 lacks 0x10, so "a.exe" is not shown.
TEST(LogLine, PiecesAreCutAndPadded) {
    struct Case {
        const char* description;
        DWORD options;
        const wchar_t* exe;
        const wchar_t* file;
        const wchar_t* function;
        const wchar_t* expectedPieces;
    } cases[] = {
        {"long executable keeps its first 15", 0x10, L"ABCDEFGHIJKLMNOPQRS.exe", L"", L"",
         L" [ABCDEFGHIJKLMNO]$"},
        {"file after its last backslash, first 20 kept", 0x08, L"", L"src\\dir\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.cpp", L"",
         L" [ABCDEFGHIJKLMNOPQRST:   52]$"},
        {"30-character function gets 10 blanks", 0x20, L"", L"", L"F23456789012345678901234567890",
         L" [          F23456789012345678901234567890()]$"},
        {"function beyond 40 is cut", 0x20, L"", L"", L"G234567890123456789012345678901234567890XYZ",
         L" [G234567890123456789012345678901234567890()]$"},
        {"empty file and function add no piece", 0x28, L"", L"", L"", L""},
        {"empty executable adds no piece", 0x10, L"", L"", L"", L""},
        {"other option bits have no effect", 0xC2, L"a.exe", L"", L"", L""},
    };
    for (const Case& c : cases) {
        LogLineFields f = StartRecord();
        f.options = c.options;
        f.exeName = c.exe;
        f.file = c.file;
        f.function = c.function;
        f.text = L"T";
        EXPECT_EQ(Compose(f), std::wstring(L"12/06/2026 02:41:07 PM$ -- (Information)$") + c.expectedPieces + L" T\r\n")
            << c.description;
    }
}

TEST(LogLine, LargeIdsWidenThePiece) {
    LogLineFields f = StartRecord();
    f.options = 0x04;
    f.processId = 123456;
    f.threadId = 7;
    f.text = L"T";
    // 123456 is wider than the PID field and pushes it out with no leading blank. TID 7 is padded
    // to five characters.
    EXPECT_EQ(Compose(f), L"12/06/2026 02:41:07 PM$ -- (Information)$ [PID:123456 TID:    7]$ T\r\n");
}

// The buffer comes from the stack: whatever the runtime answers, the text
// handed on must be what was formatted, never what the buffer held before.
std::wstring Formatted(const wchar_t* format, ...) {
    // The buffer is filled with '#' first, so any character the formatter did not write would show
    // in the result.
    static wchar_t buffer[ETWLogging::kRecordTextChars];
    wmemset(buffer, L'#', ETWLogging::kRecordTextChars);
    va_list arguments;
    va_start(arguments, format);
    ETWLogging::FormatRecordText(buffer, format, arguments);
    va_end(arguments);
    return buffer;
}

TEST(FormatRecordText, KeepsWhatWasFormattedOnly) {
    EXPECT_EQ(Formatted(L"%s=%u", L"key", 42u), L"key=42");
    const std::wstring longText(5000, L'm');
    // 5000 characters are cut to the 4159 the buffer keeps.
    EXPECT_EQ(Formatted(L"%s", longText.c_str()), std::wstring(4159, L'm'));
    // A null format yields an empty text, not the '#' left in the buffer.
    EXPECT_EQ(Formatted(nullptr), L"");
}

}  // namespace
