/*
 * Turns failure codes into one-line text from a message table. SystemMessageText chooses the
 * system's table or, for WinINet's range, wininet.dll's; FormatLine fetches the text with inserts
 * ignored; and MessageLine folds line breaks into single blanks.
 */
#include "platform/system_message.h"

#include "platform/hresult_code.h"
#include "platform/library_loader.h"

#include <cwchar>
#include <iterator>

namespace Plinth {

namespace {

constexpr DWORD kFirstWinInetCode = 12000;
constexpr DWORD kLastWinInetCode = 12999;

// The message `source` (the system's table when null) holds for `code`, as
// MessageLine makes it.
std::wstring FormatLine(DWORD flags, HMODULE source, DWORD code) {
    // When FormatMessageW fails it answers length 0, which yields an empty line.
    wchar_t buffer[1024];
    const DWORD length =
        ::FormatMessageW(flags | FORMAT_MESSAGE_IGNORE_INSERTS, source, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                         buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
    return MessageLine(std::wstring_view(buffer, length));
}

}  // namespace

std::wstring SystemMessageText(HRESULT hr) {
    DWORD code = static_cast<DWORD>(hr);
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM;
    UniqueModule wininet;
    // A nonzero answer from Win32CodeOf is the code that is looked up; otherwise the HRESULT
    // itself is.
    if (const DWORD win32 = Win32CodeOf(hr); win32 != 0) {
        code = win32;
        if (code >= kFirstWinInetCode && code <= kLastWinInetCode) {
            // Only its message table is wanted: mapped as data, nothing runs.
            wininet = LoadSystemLibrary(L"wininet.dll", LOAD_LIBRARY_AS_DATAFILE);
            // If wininet.dll does not load, the code is looked up in the system's table instead; a
            // loaded library stays mapped until this function returns, after FormatLine has read
            // it.
            if (wininet) flags = FORMAT_MESSAGE_FROM_HMODULE;
        }
    }
    std::wstring line = FormatLine(flags, wininet.Get(), code);
    while (!line.empty() && (line.back() == L' ' || line.back() == L'.')) line.pop_back();
    return line;
}

std::wstring SystemMessageLine(DWORD code) { return FormatLine(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code); }

std::wstring MessageLine(std::wstring_view text) {
    std::wstring line;
    line.reserve(text.size());
    for (const wchar_t c : text) {
        if (c == L'\r' || c == L'\n') {
            // A break at the start gives no blank, and "\r\n" or several breaks in a row give one.
            if (!line.empty() && line.back() != L' ') line.push_back(L' ');
        } else {
            line.push_back(c);
        }
    }
    while (!line.empty() && line.back() == L' ') line.pop_back();
    return line;
}

std::wstring HexHresult(HRESULT hr) {
    wchar_t text[16];
    // The cast through ULONG prints a negative HRESULT as eight digits, e.g. E_ACCESSDENIED as
    // 0x80070005.
    std::swprintf(text, std::size(text), L"0x%08lX", static_cast<unsigned long>(static_cast<ULONG>(hr)));
    return text;
}

}  // namespace Plinth
