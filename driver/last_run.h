#pragma once
// The record of the program's last run, kept beside its file log in the log
// root: the one place below ProgramData that the package opens to the users
// the task runs as, so that every account's run can replace it whatever
// account wrote it before. One small text file, replaced whole (written to a
// file of its own, then moved over the old one), so a reader never sees half
// of it; the support tool shows it first.
#include "driver/run_summary.h"
#include "platform/win32.h"

#include <optional>
#include <string>

struct LastRun {
    FILETIME start{};  // UTC
    FILETIME end{};
    DWORD exitCode = 0;
    RunCounts counts;
    std::wstring serviceHost;
    std::wstring lastFailureText;  // the system's text for counts.lastFailure
};

// "NvLumoAct\NvLMInstru\LastRun.txt" below the log root.
inline constexpr wchar_t kLastRunRelativePath[] = L"NvLumoAct\\NvLMInstru\\LastRun.txt";

// "2026-12-13T07:30:01Z" (UTC); "unknown" for a time the system cannot show.
[[nodiscard]] std::wstring FormatRunTime(const FILETIME& time);

// "name=value" lines (CR LF): start, end (UTC, "2026-12-13T07:30:01Z"),
// exitCode, reported, launched, skipped, kept, one "kept <reason>" line per
// reason that kept any, guidKeysDeleted, guidKeysKept, serviceHost,
// lastFailure ("none" or "0x80072EFD <text>"). Pure.
[[nodiscard]] std::wstring FormatLastRun(const LastRun& run);
// The lines of a file FormatLastRun wrote; empty when `text` is not one.
[[nodiscard]] std::optional<LastRun> ParseLastRun(const std::wstring& text);

// Replaces the file below the log root; 0 or the Win32 code of the step that
// failed (the old file then stays as it was).
[[nodiscard]] DWORD WriteLastRun(const LastRun& run);
// 0 and `run`, ERROR_FILE_NOT_FOUND when no run has left one, or the code
// of the failed read; ERROR_INVALID_DATA for a file that is not one.
[[nodiscard]] DWORD ReadLastRun(LastRun& run, std::wstring* path = nullptr);
