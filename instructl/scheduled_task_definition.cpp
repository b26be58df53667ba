/*
 * Builds the task's XML definition as one wide string. The template is fixed, with the header's
 * schedule, principal and settings constants spliced in. The program path is passed through
 * XmlEscaped, so any path becomes the text of a single Command element.
 */
#include "instructl/scheduled_task_definition.h"

namespace instructl {

// Each of the five reserved characters becomes an entity, so the result fits both element text and
// quoted attribute values. The reserve is only a lower bound: for example, L"a&b" grows from 3
// characters to 7.
std::wstring XmlEscaped(const std::wstring& text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'&': escaped += L"&amp;"; break;
            case L'<': escaped += L"&lt;"; break;
            case L'>': escaped += L"&gt;"; break;
            case L'"': escaped += L"&quot;"; break;
            case L'\'': escaped += L"&apos;"; break;
            default: escaped.push_back(c);
        }
    }
    return escaped;
}

// Only programPath is escaped; the constants go in as they are, so they must hold no reserved
// characters. The first literal is wrapped in std::wstring so the + chain joins strings instead of
// adding pointers. kTaskPrincipalId appears twice because the Actions Context must name the
// Principal id for the action to run as that principal.
std::wstring TaskDefinitionXml(const std::wstring& programPath) {
    // The declaration names UTF-16 because the text travels as a BSTR.
    return std::wstring(
               L"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
               L"<Task version=\"1.2\" xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
               L"  <RegistrationInfo>\n"
               L"    <Author>Norvane</Author>\n"
               L"    <Description>Reports the pending instrumentation events of Norvane products.</Description>\n"
               L"  </RegistrationInfo>\n"
               L"  <Triggers>\n"
               L"    <CalendarTrigger>\n"
               L"      <StartBoundary>") +
           kDailyStartBoundary +
           L"</StartBoundary>\n"
           L"      <Enabled>true</Enabled>\n"
           L"      <RandomDelay>" +
           kDailyRandomDelay +
           L"</RandomDelay>\n"
           L"      <ScheduleByDay>\n"
           L"        <DaysInterval>1</DaysInterval>\n"
           L"      </ScheduleByDay>\n"
           L"    </CalendarTrigger>\n"
           L"    <LogonTrigger>\n"
           L"      <Enabled>true</Enabled>\n"
           L"      <Delay>" +
           kLogonDelay +
           L"</Delay>\n"
           L"    </LogonTrigger>\n"
           L"  </Triggers>\n"
           L"  <Principals>\n"
           L"    <Principal id=\"" +
           kTaskPrincipalId +
           L"\">\n"
           L"      <GroupId>" +
           kTaskGroupSid +
           L"</GroupId>\n"
           L"      <RunLevel>HighestAvailable</RunLevel>\n"
           L"    </Principal>\n"
           L"  </Principals>\n"
           L"  <Settings>\n"
           L"    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
           L"    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
           L"    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
           L"    <StartWhenAvailable>true</StartWhenAvailable>\n"
           L"    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
           L"    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
           L"    <Enabled>true</Enabled>\n"
           L"    <Hidden>false</Hidden>\n"
           L"    <ExecutionTimeLimit>" +
           kExecutionTimeLimit +
           L"</ExecutionTimeLimit>\n"
           L"  </Settings>\n"
           L"  <Actions Context=\"" +
           kTaskPrincipalId +
           L"\">\n"
           L"    <Exec>\n"
           L"      <Command>" +
           XmlEscaped(programPath) +
           L"</Command>\n"
           L"    </Exec>\n"
           L"  </Actions>\n"
           L"</Task>\n";
}

}  // namespace instructl
