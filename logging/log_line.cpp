/*
 * Builds one file-log line from LogLineFields and formats a record's text into a fixed buffer.
 * ComposeLogLine appends the date piece and the level first. It then adds the executable,
 * process/thread, source and function pieces, each only when its Options bit is set and any text
 * it needs is present. The record text and a line end come last. The helpers append straight into
 * the caller's string.
 */
#include "logging/log_line.h"

#include "logging/log_level.h"

#include <cstdio>
#include <cwchar>

namespace ETWLogging {

namespace {

constexpr size_t kExecutableWidth = 15;
constexpr size_t kSourceWidth = 20;
constexpr size_t kFunctionWidth = 40;

// Digits are gathered least significant first, then padded up to minDigits and written out
// reversed. 7 at width 2 with '0' gives "07"; 123456 at width 5 keeps all six digits.
void AppendNumber(unsigned long value, size_t minDigits, wchar_t pad, std::wstring& out) {
    wchar_t digits[24];
    size_t count = 0;
    do {
        digits[count++] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = count; i < minDigits; ++i) out.push_back(pad);
    while (count > 0) out.push_back(digits[--count]);
}

void AppendSigned(long value, size_t minWidth, std::wstring& out) {
    if (value >= 0) {
        AppendNumber(static_cast<unsigned long>(value), minWidth, L' ', out);
        return;
    }
    // Negative values use swprintf's width field, so -3 at width 5 gives "   -3".
    wchar_t text[24];
    const int length = std::swprintf(text, 24, L"%*ld", static_cast<int>(minWidth), value);
    if (length > 0) out.append(text, static_cast<size_t>(length));
}

const wchar_t* AfterLastBackslash(const wchar_t* path) {
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

bool HasText(const wchar_t* text) { return text != nullptr && *text != L'\0'; }

}  // namespace

void AppendRightAligned(const wchar_t* text, size_t width, std::wstring& out) {
    // A null text counts as empty and yields `width` spaces.
    size_t length = text ? std::wcslen(text) : 0;
    if (length > width) length = width;
    out.append(width - length, L' ');
    out.append(text ? text : L"", length);
}

void AppendDatePiece(const SYSTEMTIME& time, std::wstring& out) {
    // 12-hour scale: 0 -> 12 AM, 1..11 AM, 12 -> 12 PM, 13..23 -> 1..11 PM.
    const unsigned hour = time.wHour;
    const unsigned shownHour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
    AppendNumber(time.wMonth, 2, L'0', out);
    out.push_back(L'/');
    AppendNumber(time.wDay, 2, L'0', out);
    out.push_back(L'/');
    AppendNumber(time.wYear, 1, L'0', out);
    out.push_back(L' ');
    AppendNumber(shownHour, 2, L'0', out);
    out.push_back(L':');
    AppendNumber(time.wMinute, 2, L'0', out);
    out.push_back(L':');
    AppendNumber(time.wSecond, 2, L'0', out);
    out.append(hour < 12 ? L" AM$" : L" PM$");
}

DWORD ComposeLogLine(const LogLineFields& f, std::wstring& out) {
    out.clear();
    const wchar_t* levelName = LevelName(f.level);
    // The level is checked before anything is appended, so after the clear above `out` stays empty
    // on this error.
    if (levelName == nullptr) return ERROR_INVALID_PARAMETER;

    AppendDatePiece(f.time, out);
    out.append(L" -- (");
    out.append(levelName);
    out.append(L")$");

    if ((f.options & kOptionExecutable) && HasText(f.exeName)) {
        out.append(L" [");
        AppendRightAligned(f.exeName, kExecutableWidth, out);
        out.append(L"]$");
    }
    if (f.options & kOptionProcessThread) {
        out.append(L" [PID:");
        AppendNumber(f.processId, 5, L' ', out);
        out.append(L" TID:");
        AppendNumber(f.threadId, 5, L' ', out);
        out.append(L"]$");
    }
    if ((f.options & kOptionSourceLine) && HasText(f.file)) {
        out.append(L" [");
        AppendRightAligned(AfterLastBackslash(f.file), kSourceWidth, out);
        out.push_back(L':');
        // The line is signed, so a negative number is printed with its sign instead of as a huge
        // unsigned value.
        AppendSigned(f.line, 5, out);
        out.append(L"]$");
    }
    if ((f.options & kOptionFunction) && HasText(f.function)) {
        out.append(L" [");
        const size_t length = std::wcslen(f.function);
        // A function name longer than 40 characters keeps its first 40; a shorter one is
        // right-aligned in 40 columns.
        const size_t kept = length > kFunctionWidth ? kFunctionWidth : length;
        out.append(kFunctionWidth - kept, L' ');
        out.append(f.function, kept);
        out.append(L"()]$");
    }
    out.push_back(L' ');
    const wchar_t* text = f.text ? f.text : L"";
    const size_t textLength = std::wcslen(text);
    out.append(text, textLength);
    // A text already ending in a newline gets no second line end, while an empty text still gets
    // "\r\n".
    if (textLength == 0 || text[textLength - 1] != L'\n') out.append(L"\r\n");
    return ERROR_SUCCESS;
}

void FormatRecordText(wchar_t (&buffer)[kRecordTextChars], const wchar_t* format, va_list arguments) {
    va_list measure;
    // _vsnwprintf consumes `arguments`, so a copy is kept for _vscwprintf to measure the full
    // length afterwards.
    va_copy(measure, arguments);
    // At most 4159 characters are written, leaving room for the terminator. A negative result
    // means either the text did not fit or the format was refused.
    const int length = format ? _vsnwprintf(buffer, kRecordTextChars - 1, format, arguments) : -1;
    if (length >= 0) {
        buffer[length] = L'\0';
    } else if (format != nullptr && _vscwprintf(format, measure) >= 0) {
        buffer[kRecordTextChars - 1] = L'\0';  // cut to fit
    } else {
        // A format the runtime refuses leaves the buffer in no known state:
        // the record says what was asked for instead.
        const size_t kept = format ? wcsnlen(format, kRecordTextChars - 1) : 0;
        if (kept > 0) wmemcpy(buffer, format, kept);
        buffer[kept] = L'\0';
    }
    va_end(measure);
}

}  // namespace ETWLogging
