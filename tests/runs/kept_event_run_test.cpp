// Whole runs of the installed NvLMInstru.exe where what the registry holds
// changes under the run or the run is cut short part-way: an event key filled
// after the run skipped it as empty, a launch-route key whose codes did not
// all start, an Internet check that fails; and the levels of the records
// that support staff filter on.
#include "connectivity/internet_presence.h"
#include "platform/unique_resource.h"
#include "tests/instructl/tool_runner.h"
#include "tests/runs/fixed_records.h"
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/runs/whole_run_fixture.h"
#include "tests/support/launch_record.h"
#include "tests/wsclient/soap_test_service.h"

#include <winsock2.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using nvrun::Error;
using nvrun::LogLine;
using nvrun::Normal;
using nvrun::Warning;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

using nvrun::kGuid;
using nvrun::kGuidNotDeleted;
using nvrun::kLicence;
using nvrun::kProgramGuidKey;
using nvrun::records::kBeforeLaunch;
using nvrun::records::kCalling;
using nvrun::records::kNoInternet;
using nvrun::records::kReset;
using nvrun::records::kStart;
using nvrun::records::kSuccess;

const std::wstring kProgramLicenceKey = kProgramGuidKey + L"\\" + kLicence;
const std::wstring kStarted = L"Create Process Success. Error code = 0";
const std::vector<std::wstring> kStory = {kCalling, kSuccess, kReset, kBeforeLaunch, kGuidNotDeleted, kNoInternet};

// The program's file log mutex: its log name and the suite's fixed suffix.
constexpr wchar_t kProgramLogMutex[] = L"NvLMInstru_BEF7F93D59AC7993C4462A529A4460FB";

class KeptEventRun : public nvrun::WholeRunTest {
protected:
    std::vector<LogLine> Story() const { return nvrun::Only(records_, kStory); }
    size_t Count(const LogLine& record) const { return nvrun::Count(records_, record); }
};

// Holds the program's file log: the program writes its records one at a time
// while the test steps it, and waits at its next record once the test stops.
class RecordStepper {
public:
    RecordStepper() : mutex_(::CreateMutexW(nullptr, TRUE, kProgramLogMutex)) {
        EXPECT_TRUE(mutex_) << "log mutex not made, error " << ::GetLastError();
    }
    ~RecordStepper() { Release(); }
    RecordStepper(const RecordStepper&) = delete;
    RecordStepper& operator=(const RecordStepper&) = delete;

    // Lets `program` write one record after another until `reached` holds for
    // its records so far; it then waits at its next one. False when it ended
    // or took longer than `timeoutMs`.
    bool StepUntil(nvrun::ProgramProcess& program, const nvrun::ProgramLogs& logs,
                   const std::function<bool(const std::vector<LogLine>&)>& reached, DWORD timeoutMs) {
        const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
        while (::GetTickCount64() < deadline) {
            if (reached(logs.Program())) return true;
            if (::WaitForSingleObject(program.Handle(), 0) == WAIT_OBJECT_0) return false;
            // A program waiting for the mutex is ahead in its queue: it writes
            // one record and lets go before the test has the mutex again.
            ::ReleaseMutex(mutex_.Get());
            const DWORD wait = ::WaitForSingleObject(mutex_.Get(), timeoutMs);
            if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
                held_ = false;
                return false;
            }
        }
        return false;
    }

    void Release() {
        if (held_) ::ReleaseMutex(mutex_.Get());
        held_ = false;
    }

private:
    Plinth::UniqueHandle mutex_;
    bool held_ = true;
};

// Another component of the suite creates an event key and then writes its
// values. When the run skipped the key while it was still empty and the
// values arrive while the run waits for the service, the GUID key must not go
// with that event in it.
TEST_F(KeptEventRun, AnEventFilledAfterItWasSkippedAsEmptyKeepsTheGuidKey) {
    nvrun::CreateKey(nvrun::EventKeyPath(kGuid, L"A"));  // enumerates before E
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
    ASSERT_TRUE(service_->Script(ResponseAccepted(), 3000));
    ASSERT_NO_FATAL_FAILURE(
        RunChangedDuringFirstSend([] { nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"A"), L"m", 7); }));

    EXPECT_THAT(service_->Request(0), HasSubstr("<Event_Code>E</Event_Code>"));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"A")));
    EXPECT_EQ(
        1u, Count(Warning(L"Events skipped without values have values now, Guid kept : " + kProgramGuidKey + L" : A")));
    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Normal(kGuidNotDeleted)));

    // The next run reports it and clears the GUID key.
    ASSERT_TRUE(service_->Script(ResponseAccepted()));
    EXPECT_EQ(0u, Run());
    ASSERT_EQ(2, service_->Count());
    EXPECT_THAT(service_->Request(1), HasSubstr("<Event_Code>A</Event_Code><Affid>1234-567</Affid><LCID>1033</LCID>"
                                                "<Params>m=7&amp;</Params>"));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
}

// The licence key's first code starts the container, the second does not
// (its program is taken away in between): the key stays, and the next run
// starts only the second. What it reported is not reported twice.
TEST_F(KeptEventRun, ALaunchThatStartedOnlyInPartStartsTheRestNextRun) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, kLicence), L"LogDecline", 2);
    const std::wstring container = nvrun::SuitePaths::UiContainer();
    const std::wstring aside = container + L".aside";
    const std::wstring identity = L"  /affid=1234-99 /lcid=1033 /wuiv=8.0";
    {
        RecordStepper stepper;
        const std::unique_ptr<nvrun::ProgramProcess> program = Start();
        ASSERT_TRUE(program->Started());
        const bool between = stepper.StepUntil(
            *program, *logs_, [](const std::vector<LogLine>& r) { return nvrun::CountText(r, kStarted) == 1; },
            nvrun::kRunTimeoutMs);
        // A running program's file may be renamed; the next start finds none.
        const bool moved = between && ::MoveFileExW(container.c_str(), aside.c_str(), 0);
        stepper.Release();
        const nvrun::RunOutcome outcome = program->Wait(nvrun::kRunTimeoutMs);
        if (moved) ::MoveFileExW(aside.c_str(), container.c_str(), 0);
        ASSERT_TRUE(between) << "the first start was never reached";
        ASSERT_TRUE(moved) << "error " << ::GetLastError();
        ASSERT_TRUE(outcome.finished);
    }
    Finished(1);

    ASSERT_EQ(1u, launches_.size());
    EXPECT_EQ(ContainerCommandLine(L"/context=10 /event=20" + identity), launches_[0].commandLine);
    EXPECT_EQ(1u, Count(Warning(L"Launch did not start, event kept : " + kProgramLicenceKey + L" Error code 2")));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, kLicence)));

    // What the support tool says the next run does, from the same rules.
    const instructltest::ToolRun status = instructltest::RunTool({L"status"});
    EXPECT_EQ(0u, status.exitCode);
    EXPECT_THAT(status.out, HasSubstr(L"      /context=10 /event=20" + identity +
                                      L" (started by an earlier run, not started again)\n"
                                      L"      /context=10 /event=21" +
                                      identity + L" /EULADeclineCount=2\n"));

    EXPECT_EQ(0u, Run(1));

    ASSERT_EQ(1u, launches_.size());
    EXPECT_EQ(ContainerCommandLine(L"/context=10 /event=21" + identity + L" /EULADeclineCount=2"),
              launches_[0].commandLine);
    EXPECT_EQ(
        1u, Count(Warning(L"Launch started by an earlier run, not started again : " + kProgramLicenceKey + L" : 20")));
    EXPECT_EQ(1u, nvrun::CountText(records_, L"vecEulaEvents.size()2"));
    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kBeforeLaunch), Normal(kReset), Normal(kReset)));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
}

// A counter that grew since the first start makes a report of its own: the
// code is started again with its new query string.
TEST_F(KeptEventRun, ACodeWhoseQueryStringChangedIsStartedAgain) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, kLicence), L"LogDecline", 3);
    const std::wstring identity = L"  /affid=1234-99 /lcid=1033 /wuiv=8.0";
    // As an earlier run left it: both started, 21 with a decline count of 2,
    // and the key's deletion failed.
    const std::wstring record = nvrun::EventKeyPath(kGuid, kLicence) + L"\\LaunchesStarted";
    nvrun::SetString(record, L"20", L"/context=10 /event=20" + identity);
    nvrun::SetString(record, L"21", L"/context=10 /event=21" + identity + L" /EULADeclineCount=2");

    EXPECT_EQ(0u, Run(1));

    ASSERT_EQ(1u, launches_.size());
    EXPECT_EQ(ContainerCommandLine(L"/context=10 /event=21" + identity + L" /EULADeclineCount=3"),
              launches_[0].commandLine);
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
}

// The record lies below the key, not among its values: when the key goes to
// the web service (another instrumentation version), it is sent as the
// other components wrote it, and deleted with the record.
TEST_F(KeptEventRun, TheRecordOfStartedLaunchesIsNoValueOfTheEvent) {
    nvrun::SuiteRegistry::SetInstruVersion(L"2");
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, kLicence), L"LogDecline", 2);
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence) + L"\\LaunchesStarted", L"20",
                     L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=8.0");
    ASSERT_TRUE(service_->Script(ResponseAccepted()));

    EXPECT_EQ(0u, Run());

    ASSERT_EQ(1, service_->Count());
    EXPECT_THAT(service_->Request(0), HasSubstr("<Event_Code>EVENT_V3_LUMOINSTRU</Event_Code><Affid>1234-567</Affid>"
                                                "<LCID>1033</LCID><Params>LogAccept=1&amp;LogDecline=2&amp;</Params>"));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
}

// An Internet check that fails (-1) is no answer of "connected": nothing is
// launched and the key stays. The check fails without any network activity:
// an object of another kind holds the name of its shared event, so its
// network module cannot start.
TEST_F(KeptEventRun, AFailedInternetCheckLaunchesNothing) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NorvaneOnline\\Agent\\Update", L"AssumeConnected"));
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, kLicence), L"LogDecline", 0);
    ASSERT_TRUE(service_->Script(ResponseAccepted()));
    const Plinth::UniqueHandle squatter(::CreateMutexA(nullptr, FALSE, "NvPlatformNetLingerEvent"));
    ASSERT_TRUE(squatter);
    {
        // The name is taken: the check must fail before it reaches the network.
        const Plinth::UniqueHandle event(::CreateEventA(nullptr, TRUE, FALSE, "NvPlatformNetLingerEvent"));
        ASSERT_FALSE(event);
        ASSERT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), ::GetLastError());
    }
    {
        // The module's failed start cleans up a Winsock start it never made;
        // one of this process's own keeps its sockets (the service's) going.
        WSADATA winsock = {};
        ASSERT_EQ(0, ::WSAStartup(MAKEWORD(2, 2), &winsock));
        EXPECT_EQ(-1, QueryInternetPresence()) << "the check in this world";
    }
    // Events after the launch-route key are still sent.
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"F"), L"n", 6);
    ASSERT_TRUE(service_->Script(ResponseAccepted()));

    EXPECT_EQ(0u, Run());

    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Error(kNoInternet),
                                     Normal(kSuccess), Normal(kReset), Normal(kGuidNotDeleted)));
    EXPECT_TRUE(launches_.empty());
    EXPECT_EQ(2, service_->Count());
    EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"F")));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, kLicence)));
}

// START is the one record at level 6: a threshold of 6 lets it alone
// through, however many records of lower levels the run writes (a no-data
// run would not tell a Normal End from a missing one).
TEST_F(KeptEventRun, AtSeveritySixOnlyTheStartRecordIsWritten) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    nvrun::SuiteRegistry::SetAssumeConnected(0);
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");  // no LogDecline: an Error
    ASSERT_EQ(0u, logs_->UseSeverity(6));

    EXPECT_EQ(0u, Run());

    EXPECT_THAT(records_, ElementsAre(nvrun::Information(kStart)));
}

}  // namespace
