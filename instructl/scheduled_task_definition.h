#pragma once
// The scheduled task that starts NvLMInstru.exe, as Task Scheduler XML
// (schema 1.2, Windows 7 and later). Pure text building: registering it is
// scheduled_task.h's part.
//
//   account   LocalSystem (S-1-5-18), highest run level: the program deletes
//             keys below HKEY_LOCAL_MACHINE and writes the machine-wide log
//   triggers  daily at 12:00 local time, spread over one hour; and five
//             minutes after any user logs on
//   settings  a start missed while the machine was off or asleep is made up
//             as soon as it can be; a start while a copy still runs is
//             dropped (the program's own guard would end it anyway); a run
//             is stopped after one hour; on battery power too
#include <string>

namespace instructl {

inline constexpr wchar_t kTaskFolder[] = L"\\Norvane";
inline constexpr wchar_t kTaskName[] = L"NvLMInstru";
inline constexpr wchar_t kTaskPath[] = L"\\Norvane\\NvLMInstru";
inline constexpr wchar_t kTaskProgramName[] = L"NvLMInstru.exe";
inline constexpr wchar_t kTaskAccountSid[] = L"S-1-5-18";
inline constexpr wchar_t kDailyStartBoundary[] = L"2020-01-01T12:00:00";
inline constexpr wchar_t kDailyRandomDelay[] = L"PT1H";
inline constexpr wchar_t kLogonDelay[] = L"PT5M";
inline constexpr wchar_t kExecutionTimeLimit[] = L"PT1H";

// The task's XML text starting `programPath`. Characters XML reserves are
// escaped, so any path stays one Command element.
[[nodiscard]] std::wstring TaskDefinitionXml(const std::wstring& programPath);

// `text` with &, <, >, " and ' written as XML entities.
[[nodiscard]] std::wstring XmlEscaped(const std::wstring& text);

}  // namespace instructl
