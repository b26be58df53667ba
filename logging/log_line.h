#pragma once
// Composition of one file-log line, free of side effects so that the exact
// layout support staff rely on can be checked piece by piece:
//   "MM/DD/YYYY hh:mm:ss AM$ -- (Level)$ [exe]$ [PID TID]$ [file:line]$ [function()]$ text\r\n"
#include "platform/win32.h"

#include <cstdarg>
#include <string>

namespace ETWLogging {

// Bits of the file log's Options setting.
constexpr DWORD kOptionDebugOutput = 0x01;
constexpr DWORD kOptionProcessThread = 0x04;
constexpr DWORD kOptionSourceLine = 0x08;
constexpr DWORD kOptionExecutable = 0x10;
constexpr DWORD kOptionFunction = 0x20;
constexpr DWORD kDefaultOptions = kOptionExecutable;

struct LogLineFields {
    DWORD options = kDefaultOptions;
    const wchar_t* exeName = nullptr;   // shown in the executable piece
    DWORD processId = 0;
    DWORD threadId = 0;
    const wchar_t* file = nullptr;      // directory part is dropped
    const wchar_t* function = nullptr;
    int line = 0;
    DWORD level = 0;
    SYSTEMTIME time{};                  // local time of the record
    const wchar_t* text = nullptr;
};

// Replaces `out` with the line for `fields` (its capacity is reused, so a
// caller that keeps `out` allocates only when a line is longer than any
// before). Returns 0, or ERROR_INVALID_PARAMETER (87) for a level outside 1..6 (`out` then empty).
[[nodiscard]] DWORD ComposeLogLine(const LogLineFields& fields, std::wstring& out);

// "12/06/2026 02:41:07 PM$": the date piece on the 12-hour scale.
void AppendDatePiece(const SYSTEMTIME& time, std::wstring& out);

// `text` cut to `width` characters and right-aligned in `width` columns.
void AppendRightAligned(const wchar_t* text, size_t width, std::wstring& out);

// The text of a formatted record, cut to fit this buffer and always
// zero-terminated; a format the runtime refuses gives the format's own text
// (empty for none).
constexpr size_t kRecordTextChars = 4160;
void FormatRecordText(wchar_t (&buffer)[kRecordTextChars], const wchar_t* format, va_list arguments);

}  // namespace ETWLogging
