#pragma once
// How our NvUICnt.exe stand-in records a start, shared by the stand-in that
// writes the record and the test support that reads it back.
//
// One UTF-16LE line per start, appended to kRecordFileName in the folder of
// the started program under the machine-wide mutex kRecordMutexName, in one
// write, so that starts from several processes never mix or lose a line:
//
//   pid=<decimal>\ttime=<decimal>\tpath=<own path>\tdesktop=<text>\t
//   startflags=<decimal>\tpriority=<decimal>\tcwd=<folder>\tcmd=<command line>\r\n
//
// (one line). time is the UTC start time in 100-ns units since 1601 (a
// FILETIME); desktop and startflags are lpDesktop and dwFlags of the
// startup information the stand-in got (GetStartupInfoW), priority its
// priority class (GetPriorityClass), cwd its current folder; cmd
// the command line exactly as GetCommandLineW gave it, with '%', CR and LF
// written as %25, %0D and %0A. cmd comes last, so a tab inside it needs no
// escape.
#include <string>

namespace nvstandin {

constexpr wchar_t kRecordFileName[] = L"NvUICnt.launches.txt";
constexpr wchar_t kRecordMutexName[] = L"NorvaneNvUICntStandinLaunchRecord";
// Milliseconds the stand-in stays alive after recording (read from its
// environment, at most kMaxStayMilliseconds); absent or 0: it exits at once.
constexpr wchar_t kStayVariable[] = L"NV_UICNT_STAY_MS";
constexpr unsigned long kMaxStayMilliseconds = 60000;

constexpr wchar_t kProcessIdField[] = L"pid=";
constexpr wchar_t kTimeField[] = L"time=";
constexpr wchar_t kPathField[] = L"path=";
constexpr wchar_t kDesktopField[] = L"desktop=";
constexpr wchar_t kStartupFlagsField[] = L"startflags=";
constexpr wchar_t kPriorityField[] = L"priority=";
constexpr wchar_t kCurrentFolderField[] = L"cwd=";
constexpr wchar_t kCommandLineField[] = L"cmd=";

inline std::wstring EscapeCommandLine(const std::wstring& text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (const wchar_t c : text) {
        if (c == L'%') escaped += L"%25";
        else if (c == L'\r') escaped += L"%0D";
        else if (c == L'\n') escaped += L"%0A";
        else escaped += c;
    }
    return escaped;
}

inline std::wstring UnescapeCommandLine(const std::wstring& text) {
    std::wstring plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const std::wstring code = text.substr(i, 3);
        if (code == L"%25") plain += L'%';
        else if (code == L"%0D") plain += L'\r';
        else if (code == L"%0A") plain += L'\n';
        else {
            plain += text[i];
            continue;
        }
        i += 2;
    }
    return plain;
}

}  // namespace nvstandin
