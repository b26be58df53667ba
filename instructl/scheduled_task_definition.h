#pragma once
// The scheduled task that starts NvLMInstru.exe, as Task Scheduler XML
// (schema 1.2, Windows 7 and later). Pure text building: registering it is
// scheduled_task.h's part.
//
//   principal the group Users (S-1-5-32-545) with the group logon type: the
//             Task Scheduler starts it in the session of a signed-in member,
//             so the UI container it launches is on that user's desktop and
//             the single-instance guard and file log are that session's;
//             highest available run level (an administrator's run is
//             elevated, a standard user's is not)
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
inline constexpr wchar_t kTaskGroupSid[] = L"S-1-5-32-545";
inline constexpr wchar_t kTaskPrincipalId[] = L"Users";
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
