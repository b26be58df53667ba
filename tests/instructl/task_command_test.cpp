// The "task" command: its command line, the task's definition read back by
// an XML parser, the report's text, a system without a Task Scheduler (a
// substituted COM creation), and install/show/remove against the prefix's
// own Task Scheduler.
#include "instructl/commands.h"
#include "instructl/scheduled_task.h"
#include "instructl/scheduled_task_definition.h"
#include "instructl/task_report.h"
#include "tests/support/narrow_text.h"

#include <msxml2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace instructl {
namespace {

using Plinth::ComPtr;
using Plinth::UniqueBstr;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using nvtest::Narrow;
using Replacement = Plinth::SwappableCalls<detail::TaskSchedulerCalls>::ScopedReplacement;

// MSXML 3's document, whose GUIDs no mingw-w64 import library carries.
constexpr CLSID kClsidDomDocument30 = {0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
constexpr IID kIidXmlDomDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// Only lowercase install, remove and show are actions. Only show takes a flag, --xml or --json,
// and a second flag, even a repeat, is refused.
TEST(TaskCommandLine, TakesTheThreeActionsAndRefusesEverythingElse) {
    const struct {
        std::vector<std::wstring> arguments;
        std::optional<TaskAction> action;  // none: refused
        bool xml;
        const wchar_t* refusal;  // part of it
    } cases[] = {
        {{L"task", L"install"}, TaskAction::Install, false, L""},
        {{L"task", L"remove"}, TaskAction::Remove, false, L""},
        {{L"task", L"show"}, TaskAction::Show, false, L""},
        {{L"task", L"show", L"--xml"}, TaskAction::Show, true, L""},
        {{L"task", L"show", L"--json"}, TaskAction::Show, false, L""},
        {{L"task"}, std::nullopt, false, L"task: missing argument (usage: task install|remove|show [--xml|--json])"},
        {{L"task", L"run"}, std::nullopt, false, L"task: unknown action 'run'"},
        {{L"task", L"Install"}, std::nullopt, false, L"task: unknown action 'Install'"},
        {{L"task", L"install", L"--xml"}, std::nullopt, false, L"task install: unexpected argument '--xml'"},
        {{L"task", L"show", L"--xml", L"--json"}, std::nullopt, false, L"task show: unexpected argument '--xml'"},
        {{L"task", L"show", L"--JSON"}, std::nullopt, false, L"task show: unexpected argument '--JSON'"},
        {{L"task", L"show", L"--xml", L"--xml"}, std::nullopt, false, L"task show: unexpected argument '--xml'"},
    };
    for (const auto& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        // The trace names the row by its last argument.
        SCOPED_TRACE(Narrow(c.arguments.back()));
        if (c.action) {
            ASSERT_TRUE(parsed.command) << Narrow(parsed.refusal);
            EXPECT_EQ(CommandKind::Task, parsed.command->kind);
            EXPECT_EQ(*c.action, parsed.command->task);
            EXPECT_EQ(c.xml, parsed.command->taskXml);
            // The table has no json column; json must be set exactly when --json is the last
            // argument.
            EXPECT_EQ(c.arguments.back() == L"--json", parsed.command->json);
        } else {
            EXPECT_FALSE(parsed.command);
            // Refusals are matched as a substring of the narrowed text.
            EXPECT_THAT(Narrow(parsed.refusal), HasSubstr(Narrow(c.refusal)));
        }
    }
}

// Initialises COM in a multithreaded apartment for as long as each test's fixture object lives.
class ComScope : public ::testing::Test {
protected:
    Plinth::ComInitScope com_{COINIT_MULTITHREADED};
};

using TaskDefinition = ComScope;

// The definition as the Task Scheduler's XML reader sees it: well formed,
// in the task schema's namespace, every choice in its element, and a program
// path with XML's reserved characters given back exactly.
TEST_F(TaskDefinition, ReadsBackAsTheTaskItDescribes) {
    // The path holds &, <, >, " and ', so the XML must escape them and the parser must give them
    // back unchanged.
    const std::wstring program = L"C:\\Program Files\\R&D <test>\\\"N'v\"\\NvLMInstru.exe";
    ComPtr<IXMLDOMDocument2> document;
    ASSERT_EQ(S_OK, ::CoCreateInstance(kClsidDomDocument30, nullptr, CLSCTX_INPROC_SERVER, kIidXmlDomDocument2,
                                       document.ReceiveVoid()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The definition is parsed by the system's XML DOM, so well-formedness is judged by a real
    // parser.
    const UniqueBstr xml(::SysAllocString(TaskDefinitionXml(program).c_str()));
    // Both the call's result and the loaded flag must hold before any query is made.
    ASSERT_EQ(S_OK, document->loadXML(xml.Get(), &loaded));
    ASSERT_EQ(VARIANT_TRUE, loaded);
    // The task elements live in the task schema's namespace, so XPath needs a prefix bound to it.
    // Unprefixed names would match nothing. The VARIANTs only borrow BSTRs that the UniqueBstr
    // objects own and free.
    VARIANT language, namespaces;
    language.vt = namespaces.vt = VT_BSTR;
    const UniqueBstr xpath(::SysAllocString(L"XPath"));
    const UniqueBstr prefix(::SysAllocString(L"xmlns:t='http://schemas.microsoft.com/windows/2004/02/mit/task'"));
    language.bstrVal = xpath.Get();
    namespaces.bstrVal = prefix.Get();
    const UniqueBstr languageName(::SysAllocString(L"SelectionLanguage"));
    const UniqueBstr namespacesName(::SysAllocString(L"SelectionNamespaces"));
    ASSERT_EQ(S_OK, document->setProperty(languageName.Get(), language));
    ASSERT_EQ(S_OK, document->setProperty(namespacesName.Get(), namespaces));

    // S-1-5-32-545 is the well-known SID of the built-in Users group.
    const struct {
        const wchar_t* path;
        std::wstring expected;
    } cases[] = {
        {L"/t:Task/@version", L"1.2"},
        {L"/t:Task/t:Actions/t:Exec/t:Command", program},
        {L"/t:Task/t:Principals/t:Principal/t:GroupId", L"S-1-5-32-545"},
        {L"/t:Task/t:Principals/t:Principal/t:RunLevel", L"HighestAvailable"},
        {L"/t:Task/t:Principals/t:Principal/@id", L"Users"},
        {L"/t:Task/t:Actions/@Context", L"Users"},
        {L"/t:Task/t:Triggers/t:CalendarTrigger/t:StartBoundary", L"2020-01-01T12:00:00"},
        {L"/t:Task/t:Triggers/t:CalendarTrigger/t:ScheduleByDay/t:DaysInterval", L"1"},
        {L"/t:Task/t:Triggers/t:CalendarTrigger/t:RandomDelay", L"PT1H"},
        {L"/t:Task/t:Triggers/t:LogonTrigger/t:Delay", L"PT5M"},
        {L"/t:Task/t:Settings/t:StartWhenAvailable", L"true"},
        {L"/t:Task/t:Settings/t:MultipleInstancesPolicy", L"IgnoreNew"},
        {L"/t:Task/t:Settings/t:DisallowStartIfOnBatteries", L"false"},
        {L"/t:Task/t:Settings/t:ExecutionTimeLimit", L"PT1H"},
        {L"/t:Task/t:Settings/t:Enabled", L"true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        const UniqueBstr query(::SysAllocString(c.path));
        ComPtr<IXMLDOMNode> node;
        // ASSERT rather than EXPECT, because a missing match would leave node null before
        // get_text.
        ASSERT_EQ(S_OK, document->selectSingleNode(query.Get(), node.Receive()));
        UniqueBstr text;
        ASSERT_EQ(S_OK, node->get_text(text.Receive()));
        // The returned length is used so the whole text is compared.
        EXPECT_EQ(c.expected, std::wstring(text.Get(), text.Length()));
    }    // A group principal names no user and no logon type of its own: the
    // group logon is given at registration.
    for (const wchar_t* absent : {L"/t:Task/t:Principals/t:Principal/t:UserId",
                                  L"/t:Task/t:Principals/t:Principal/t:LogonType",
                                  L"/t:Task/t:Principals/t:Principal[2]"}) {
        SCOPED_TRACE(Narrow(absent));
        const UniqueBstr query(::SysAllocString(absent));
        ComPtr<IXMLDOMNode> node;
        // S_FALSE means no node matched. Principal[2] checks that there is exactly one principal.
        EXPECT_EQ(S_FALSE, document->selectSingleNode(query.Get(), node.Receive()));
    }
}

// Each view property holds either a value or a failure code. A failure is printed as unknown with
// its HRESULT in hex, as lastResult shows.
TEST(TaskReport, NamesEveryPropertyOnItsOwnLineAndWhatTheServiceWouldNotTell) {
    RegisteredTaskView view;
    view.path = kTaskPath;
    view.state.value = TASK_STATE_READY;
    view.enabled.value = true;
    view.program.value = L"C:\\Program Files\\Norvane\\Instrumentation\\NvLMInstru.exe";
    // An empty argument string yields no arguments line in the report.
    view.arguments.value = L"";
    view.principal.value = TaskPrincipal{L"", L"S-1-5-32-545", TASK_LOGON_GROUP};
    view.runLevel.value = TASK_RUNLEVEL_HIGHEST;
    TaskTrigger daily;
    daily.type = TASK_TRIGGER_DAILY;
    daily.enabled = true;
    daily.startBoundary = L"2020-01-01T12:00:00";
    daily.daysInterval = 1;
    daily.randomDelay = L"PT1H";
    TaskTrigger logon;
    logon.type = TASK_TRIGGER_LOGON;
    logon.enabled = true;
    logon.delay = L"PT5M";
    view.triggers.value = std::vector<TaskTrigger>{daily, logon};
    view.startWhenAvailable.value = true;
    view.instances.value = TASK_INSTANCES_IGNORE_NEW;
    view.executionTimeLimit.value = L"PT1H";
    // A last run time of 0 is printed as "never".
    view.lastRunTime.value = 0;
    view.lastResult.failure = E_NOTIMPL;
    // Fields in order: year, month, day of week, day, hour, minute, second, millisecond.
    // Converting to a DATE matches the form the service reports times in.
    SYSTEMTIME next{2026, 12, 0, 14, 12, 34, 56, 0};
    DATE nextDate = 0;
    ASSERT_TRUE(::SystemTimeToVariantTime(&next, &nextDate));
    view.nextRunTime.value = nextDate;

    // The daily interval of 1 is printed as "1 day"; the next run prints date and time separated
    // by a space.
    EXPECT_EQ(L"task: \\Norvane\\NvLMInstru\n"
              L"state: ready\n"
              L"enabled: yes\n"
              L"program: C:\\Program Files\\Norvane\\Instrumentation\\NvLMInstru.exe\n"
              L"principal: group S-1-5-32-545, logon type group\n"
              L"run level: highest\n"
              L"trigger: daily from 2020-01-01T12:00:00, every 1 day, random delay PT1H\n"
              L"trigger: at logon, delay PT5M\n"
              L"missed runs made up: yes\n"
              L"second copy: not started while one runs\n"
              L"time limit: PT1H\n"
              L"last run: never\n"
              L"last result: unknown (error 0x80004001)\n"
              L"next run: 2026-12-14 12:34:56\n",
              FormatTaskReport(view));
}

// Fields: type, enabled, start, days interval, random delay, delay. A nullopt delay prints
// nothing, while an empty one prints "no delay". A disabled trigger is marked, the plural follows
// the interval, and an unlisted type is printed by its number.
TEST(TaskReport, DescribesEachKindOfTrigger) {
    const struct {
        TaskTrigger trigger;
        const wchar_t* expected;
    } cases[] = {
        {{TASK_TRIGGER_DAILY, true, L"2020-01-01T03:00:00", short{2}, L"", std::nullopt},
         L"daily from 2020-01-01T03:00:00, every 2 days"},
        {{TASK_TRIGGER_LOGON, false, L"", std::nullopt, L"", std::nullopt}, L"at logon (disabled)"},
        {{TASK_TRIGGER_LOGON, true, L"", std::nullopt, L"", std::wstring()}, L"at logon, no delay"},
        {{TASK_TRIGGER_TIME, true, L"2021-05-06T07:08:09", std::nullopt, L"", std::nullopt},
         L"once at 2021-05-06T07:08:09"},
        {{TASK_TRIGGER_IDLE, true, L"", std::nullopt, L"", std::nullopt}, L"trigger type 6"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, DescribeTrigger(c.trigger));
}

// Takes the place of the COM creation call: clears the out pointer and returns
// REGDB_E_CLASSNOTREG, whose code 0x80040154 the error line must show.
HRESULT WINAPI NoTaskScheduler(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* object) {
    *object = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// Windows without the Task Scheduler (a stripped-down image): every action
// fails with exit 1 and says so, nothing else is tried.
TEST(TaskCommand, SaysSoWhereThereIsNoTaskScheduler) {
    detail::TaskSchedulerCalls noScheduler;
    noScheduler.createInstance = &NoTaskScheduler;
    // The replacement lasts until the end of the test, so all three actions see the missing
    // scheduler.
    const Replacement replacement(detail::SwappableTaskSchedulerCalls(), noScheduler);
    for (TaskAction action : {TaskAction::Install, TaskAction::Remove, TaskAction::Show}) {
        Command command;
        command.kind = CommandKind::Task;
        command.task = action;
        const Outcome outcome = RunCommand(command);
        EXPECT_EQ(kExitFailure, outcome.exitCode);
        // A failed action writes nothing to standard output, only the one error line.
        EXPECT_TRUE(outcome.out.empty());
        EXPECT_THAT(Narrow(outcome.error),
                    StartsWith("NvInstruCtl: the Task Scheduler is not available on this system: error 0x80040154"));
    }
}

// Builds a task Command as ParseCommandLine would and runs it without going through argument
// parsing.
Outcome RunTaskAction(TaskAction action, bool xml = false, bool json = false) {
    Command command;
    command.kind = CommandKind::Task;
    command.task = action;
    command.taskXml = xml;
    command.json = json;
    return RunCommand(command);
}

// Against the prefix's Task Scheduler (Wine's): it keeps the settings of a
// definition but not its triggers, principal or program, and answers
// E_NOTIMPL when asked for them; those are checked above on the XML.
struct Registration {
    TASK_LOGON_TYPE logonType = TASK_LOGON_NONE;
    std::wstring xml;
};
// Written by RecordingRegister during the recorded install and read right after it.
Registration g_registration;
// Keeps a copy of what install hands the service, then calls the credential-free registration, so
// the task is still really registered.
HRESULT RecordingRegister(ITaskFolder* folder, BSTR name, BSTR xml, TASK_LOGON_TYPE logonType,
                          IRegisteredTask** task) {
    // SysStringLen gives the BSTR's own length, so the whole definition is copied.
    g_registration = Registration{logonType, std::wstring(xml, ::SysStringLen(xml))};
    return detail::RegisterWithoutCredentials(folder, name, xml, logonType, task);
}

// The steps run in order against the live scheduler: clear any leftover task, install, show in all
// three forms, remove twice, then show with nothing there.
TEST(TaskCommand, InstallsShowsAndRemovesTheTask) {
    (void)RunTaskAction(TaskAction::Remove);

    detail::TaskSchedulerCalls recording;
    recording.registerTask = &RecordingRegister;
    // The recording replacement is scoped inside the lambda, so only this first install is
    // recorded and later runs use the normal calls.
    const Outcome installed = [&] {
        const Replacement replacement(detail::SwappableTaskSchedulerCalls(), recording);
        return RunTaskAction(TaskAction::Install);
    }();
    // Wine drops the principal, so what the service is handed is checked:
    // the interactive users' group, with the group logon type.
    EXPECT_EQ(TASK_LOGON_GROUP, g_registration.logonType);
    EXPECT_THAT(Narrow(g_registration.xml), HasSubstr("<GroupId>S-1-5-32-545</GroupId>"));
    ASSERT_EQ(kExitSuccess, installed.exitCode) << Narrow(installed.error);
    EXPECT_THAT(Narrow(installed.out), StartsWith("registered the task \\Norvane\\NvLMInstru starting "));
    EXPECT_THAT(Narrow(installed.out), HasSubstr("\\NvLMInstru.exe\n"));
    // A second install over an existing task still succeeds.
    EXPECT_EQ(kExitSuccess, RunTaskAction(TaskAction::Install).exitCode) << "a second install replaces the task";

    const Outcome shown = RunTaskAction(TaskAction::Show);
    ASSERT_EQ(kExitSuccess, shown.exitCode) << Narrow(shown.error);
    EXPECT_THAT(Narrow(shown.out), StartsWith("task: \\Norvane\\NvLMInstru\n"));
    EXPECT_THAT(Narrow(shown.out), HasSubstr("\nmissed runs made up: yes\nsecond copy: not started while one runs\n"
                                             "time limit: PT1H\n"));
    // --xml prints the registered definition, whose settings the service keeps.
    const Outcome xml = RunTaskAction(TaskAction::Show, true);
    ASSERT_EQ(kExitSuccess, xml.exitCode) << Narrow(xml.error);
    EXPECT_THAT(Narrow(xml.out), HasSubstr("<StartWhenAvailable>true</StartWhenAvailable>"));
    // What the service would not tell is null, with its code under "unknown".
    const Outcome json = RunTaskAction(TaskAction::Show, false, true);
    ASSERT_EQ(kExitSuccess, json.exitCode) << Narrow(json.error);
    EXPECT_THAT(Narrow(json.out), StartsWith("{\"task\":\"\\\\Norvane\\\\NvLMInstru\",\"state\":"));
    EXPECT_THAT(Narrow(json.out), HasSubstr(",\"startWhenAvailable\":true,\"instances\":\"not started while one runs\","
                                            "\"executionTimeLimit\":\"PT1H\","));
    // A property the service would not give is null in place, and its code is listed under
    // "unknown" by the same name.
    EXPECT_THAT(Narrow(json.out), HasSubstr(",\"program\":null,"));
    EXPECT_THAT(Narrow(json.out), HasSubstr(",\"unknown\":{\"program\":\"0x80004001\""));
    // The closing "}}" ends the unknown object and then the whole report.
    EXPECT_THAT(Narrow(json.out), testing::EndsWith("}}\n"));

    const Outcome removed = RunTaskAction(TaskAction::Remove);
    EXPECT_EQ(kExitSuccess, removed.exitCode) << Narrow(removed.error);
    EXPECT_EQ(L"removed the task \\Norvane\\NvLMInstru\n", removed.out);
    // Removing a task that is not there reports "no task" yet exits with success.
    const Outcome again = RunTaskAction(TaskAction::Remove);
    EXPECT_EQ(kExitSuccess, again.exitCode) << "no task is no failure";
    EXPECT_EQ(L"no task \\Norvane\\NvLMInstru\n", again.out);

    const Outcome none = RunTaskAction(TaskAction::Show);
    EXPECT_EQ(kExitFailure, none.exitCode);
    // Show with no task fails with error 2, ERROR_FILE_NOT_FOUND, followed by the system's text.
    EXPECT_THAT(Narrow(none.error), StartsWith("NvInstruCtl: no task \\Norvane\\NvLMInstru: error 2: "));
}

}  // namespace
}  // namespace instructl
