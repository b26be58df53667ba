// Whole runs of the installed NvLMInstru.exe: pending events in the registry,
// NvInstru.dll posting to the loopback SOAP service, the UI container
// stand-in started for the launch route, records read back from the
// program's file log and the registry checked afterwards.
#include "tests/runs/fixed_records.h"
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/runs/whole_run_fixture.h"
#include "tests/support/launch_record.h"
#include "tests/wsclient/soap_test_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using nvrun::Critical;
using nvrun::Error;
using nvrun::LogLine;
using nvrun::Normal;
using nvrun::Warning;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using nvrun::kFailed;
using nvrun::kGuid;
using nvrun::kGuidNotDeleted;
using nvrun::kLicence;
using nvrun::kProgramGuidKey;
using nvrun::kUnderGuid;
using nvrun::records::kBeforeLaunch;
using nvrun::records::kCalling;
using nvrun::records::kEnd;
using nvrun::records::kNoData;
using nvrun::records::kNoInternet;
using nvrun::records::kReset;
using nvrun::records::kStart;
using nvrun::records::kSuccess;

const std::wstring kAttemptLoad = L"CInstrumentHelper:: Attempting to load the library : NvInstru.dll";

// The records that tell a pass's story, without the readers' own.
const std::vector<std::wstring> kStory = {kCalling, kNoData,       kSuccess,        kFailed,
                                          kReset,   kBeforeLaunch, kGuidNotDeleted, kNoInternet};

class InstrumentationRun : public nvrun::WholeRunTest {
protected:
    std::vector<LogLine> Story() const { return nvrun::Only(records_, kStory); }
};

TEST_F(InstrumentationRun, WithoutTheEventCodesKeyOnlyTheTwoPassRecordsAndNoLibrary) {
    EXPECT_EQ(0u, Run());
    // The pass's two records; the run summary follows the pass.
    EXPECT_THAT(nvrun::Span(records_, kCalling, kEnd),
                ElementsAre(Normal(kCalling), Normal(kNoData),
                            nvrun::Information(L"Run summary : reported 0, launched 0, skipped 0, kept 0, Guid keys "
                                               L"deleted 0, kept 0 ; service host localhost ; last failure none"),
                            Normal(kEnd)));
    EXPECT_EQ(nvrun::Information(kStart), records_.front());
    EXPECT_EQ(0u, nvrun::CountText(records_, kAttemptLoad));
    EXPECT_THAT(logs_->Library(), IsEmpty()) << "NvInstru.dll was loaded";
    EXPECT_EQ(0, service_->Count());
}

TEST_F(InstrumentationRun, ASecondCopyExitsWithOneAndTouchesNothing) {
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
    // The test holds the guard the running copy would hold.
    const Plinth::UniqueHandle guard(::CreateEventW(nullptr, FALSE, FALSE, L"739DDA01-D2F8-4c20-8EDE-07249FD9770E"));
    ASSERT_TRUE(guard);
    EXPECT_EQ(1u, Run());
    EXPECT_THAT(records_, ElementsAre(nvrun::Information(kStart), Normal(nvrun::records::kAnotherInstance)));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
    EXPECT_EQ(0, service_->Count());
}

// The worked run: InstruVersion 1, one GUID key G holding an ordinary event E
// {n = 5} and the licence-agreement key {LogAccept "1", LogDecline 0}; the
// Internet is there and every call succeeds.
TEST_F(InstrumentationRun, WorkedRunLaunchesOnceSendsOnceAndDeletesThreeKeysInOrder) {
    ASSERT_TRUE(WriteWorkedRun());

    EXPECT_EQ(0u, Run(1));

    // Every fixed record the worked run writes had its level checked: a
    // record that left the table of fixed records, or a text that no longer
    // matches it, shows here.
    EXPECT_EQ(21u, fixedRecords_);
    // E enumerates before EVENT_V3_LUMOINSTRU.
    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Normal(kBeforeLaunch),
                                     Normal(kReset), Normal(kReset)));
    EXPECT_EQ(1u, nvrun::CountText(records_, kAttemptLoad)) << "the library is bound once";
    EXPECT_EQ(2u, nvrun::CountText(records_, kUnderGuid));
    EXPECT_EQ(1u, nvrun::CountText(records_, L"vecEulaEvents.size()1"));
    ASSERT_EQ(1u, launches_.size());
    EXPECT_EQ(ContainerCommandLine(L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=8.0"),
              launches_[0].commandLine);
    EXPECT_TRUE(nvrun::SamePath(launches_[0].programPath, nvrun::SuitePaths::UiContainer()));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));

    ASSERT_EQ(1, service_->Count());
    const std::string request = service_->Request(0);
    EXPECT_THAT(request, HasSubstr("<Event_Code>E</Event_Code><Affid>1234-567</Affid><LCID>1033</LCID>"
                                   "<Params>n=5&amp;</Params>"));
}

TEST_F(InstrumentationRun, TwoEventsWithTheSecondSendFailingKeepTheSecondAndTheGuid) {
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E1"), L"n", 1);
    nvrun::SetString(nvrun::EventKeyPath(kGuid, L"E2"), L"s", L"two");
    ASSERT_TRUE(service_->Script(ResponseAccepted()));
    ASSERT_TRUE(service_->Script(ResponseFault()));

    EXPECT_EQ(0u, Run());

    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Normal(kFailed),
                                     Normal(kGuidNotDeleted)));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E1")));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E2")));
    ASSERT_EQ(2, service_->Count());
    EXPECT_THAT(service_->Request(1), HasSubstr("<Event_Code>E2</Event_Code>"));
    EXPECT_THAT(service_->Request(1), HasSubstr("<Params>s=two&amp;</Params>"));
}

// A GUID key without events goes; an event key with a default value only is
// skipped and does not keep its GUID key.
TEST_F(InstrumentationRun, GuidKeysWithNothingToSendAreDeletedWithoutASend) {
    const std::wstring otherGuid = L"{00000000-0000-0000-0000-000000000002}";
    nvrun::CreateKey(nvrun::GuidKeyPath(kGuid));
    nvrun::SetString(nvrun::EventKeyPath(otherGuid, L"Unnamed"), L"", L"default only");

    EXPECT_EQ(0u, Run());

    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kReset), Normal(kReset)));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(otherGuid)));
    EXPECT_EQ(0, service_->Count());
}

// The fixed names take the launch route only with version 1, and only in
// their exact spelling.
TEST_F(InstrumentationRun, FixedNamesGoToTheWebServiceUnlessVersionOneAndExactSpelling) {
    const struct {
        const char* description;
        std::optional<std::wstring> version;
        std::wstring event;
    } cases[] = {
        {"version 2", L"2", kLicence},
        {"version missing", std::nullopt, kLicence},
        {"lower-case name with version 1", L"1", L"event_v3_lumoinstru"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        nvrun::SuiteRegistry registry(ServiceUrl());
        if (c.version) nvrun::SuiteRegistry::SetInstruVersion(*c.version);
        nvrun::SetString(nvrun::EventKeyPath(kGuid, c.event), L"LogAccept", L"1");
        nvrun::SetDword(nvrun::EventKeyPath(kGuid, c.event), L"LogDecline", 0);
        ASSERT_TRUE(service_->Reset());

        EXPECT_EQ(0u, Run());

        EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Normal(kReset)));
        ASSERT_EQ(1, service_->Count());
        const std::string code(c.event.begin(), c.event.end());
        EXPECT_THAT(service_->Request(0), HasSubstr("<Event_Code>" + code +
                                                    "</Event_Code><Affid>1234-567</Affid><LCID>1033</LCID>"
                                                    "<Params>LogAccept=1&amp;LogDecline=0&amp;</Params>"));
        EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
    }
}

TEST_F(InstrumentationRun, WithoutTheInternetLaunchRouteKeysStayAndOrdinaryEventsAreSent) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    nvrun::SuiteRegistry::SetAssumeConnected(0);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, kLicence), L"LogDecline", 2);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"EVENT_V4_DEREVUV_CALL_SENT"), L"IsRegistrationCallSent", 1);
    // A launch-route key without codes asks nothing.
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"EVENT_V4_DEREVUV_OOBE_TIME_INVALID"), L"IsOOBETimeInvalid", 0);

    EXPECT_EQ(0u, Run());

    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Error(kNoInternet),
                                     Error(kNoInternet), Normal(kGuidNotDeleted)));
    EXPECT_EQ(0u, nvrun::CountText(records_, kBeforeLaunch));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
    for (const wchar_t* kept :
         {L"EVENT_V3_LUMOINSTRU", L"EVENT_V4_DEREVUV_CALL_SENT", L"EVENT_V4_DEREVUV_OOBE_TIME_INVALID"})
        EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, kept))) << kept;
    EXPECT_EQ(1, service_->Count());
}

// NvInstru.dll in the System folder that the trust check refuses (not an
// image), that does not load, or that lacks the export: every send fails
// with the preset, and every key stays.
TEST_F(InstrumentationRun, AWebServiceLibraryThatCannotBeUsedKeepsEveryKey) {
    const std::wstring refused = L"NvValidateModule failed for : NvInstru.dll";
    const std::wstring noExport = L"CInstrumentHelper:: GetProcAddress failed! Error: 127";
    const struct {
        const char* description;
        std::string bytes;    // put in place of the library, or
        std::wstring binary;  // the build file put in its place
        std::wstring record;  // written at the start and once for each event
        DWORD level;
        size_t loads;  // attempts to load it
    } cases[] = {
        {"refused by the trust check", "not a PE image", L"", refused, 4, 0},
        {"without the export", "", L"NvStartup.dll", noExport, 2, 3},
        {"refusing to load", "", L"NvInstru_refuses_to_load.dll",
         L"CInstrumentHelper:: Failed to load the library NvInstru.dllError: 1114", 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        nvrun::SuiteRegistry registry(ServiceUrl());
        if (c.binary.empty())
            suite_->PutBytes(c.bytes, nvrun::SuitePaths::NvInstru());
        else
            suite_->Put(c.binary, nvrun::SuitePaths::NvInstru());
        nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E1"), L"n", 1);
        nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E2"), L"n", 2);
        ASSERT_TRUE(service_->Reset());

        EXPECT_EQ(0u, Run());

        EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kFailed), Normal(kFailed), Normal(kGuidNotDeleted)));
        EXPECT_EQ(3u, nvrun::CountText(records_, c.record));
        EXPECT_EQ(c.loads, nvrun::CountText(records_, kAttemptLoad));
        const LogLine expected{c.level == 4 ? L"Error" : L"Warning", c.record};
        EXPECT_EQ(3u, nvrun::Count(records_, expected));
        EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E1")));
        EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E2")));
        EXPECT_EQ(0, service_->Count());
    }
}

TEST_F(InstrumentationRun, WithoutNvUtilEveryDeletionFailsWith120AndEveryKeyStays) {
    suite_->Remove(nvrun::SuitePaths::NvUtilBesideProgram());
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);

    EXPECT_EQ(0u, Run());

    EXPECT_EQ(1u, nvrun::CountText(records_, L"NvUtil Loading failed 126"));
    const std::wstring failed = L"Calling Registry delete failed. Error code 120";
    EXPECT_EQ(2u, nvrun::CountText(records_, failed));
    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Normal(kReset)));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
    EXPECT_EQ(1, service_->Count());
}

// NvUtil.dll not beside the program: the newest versioned folder below the
// platform folder's "nvutil" is taken (numbers, not text, compared), and the
// process runs as an administrator, so the folder is cached.
TEST_F(InstrumentationRun, NvUtilFromTheNewestVersionedFolderIsLoadedAndCached) {
    const std::wstring base = nvrun::SuitePaths::CommonFilesFolder() + L"\\Norvane\\Platform\\nvutil";
    const struct {
        const char* description;
        std::vector<std::wstring> folders;  // each holding NvUtil.dll
        std::wstring hidden;                // a higher version, attributes not exactly a folder's
        std::wstring chosen;
    } cases[] = {
        {"numeric order", {L"1,2,3,4", L"1,10,0,0"}, L"", L"1,10,0,0"},
        {"three numbers ignored, trailing text counts", {L"9,9,9", L"1,2,3,4x"}, L"", L"1,2,3,4x"},
        // Wine keeps no read-only flag on folders; a hidden one is as much
        // "not exactly FILE_ATTRIBUTE_DIRECTORY".
        {"hidden folder ignored", {L"1,2,3,4"}, L"9,9,9,9", L"1,2,3,4"},
    };
    suite_->Remove(nvrun::SuitePaths::NvUtilBesideProgram());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        nvrun::SuiteRegistry registry(ServiceUrl());
        nvrun::InstalledSuite folders(nvrun::InstalledSuite::Layout::kEmpty);
        for (const std::wstring& folder : c.folders)
            folders.Put(L"NvUtil.dll", base + L"\\" + folder + L"\\NvUtil.dll");
        if (!c.hidden.empty()) {
            folders.Put(L"NvUtil.dll", base + L"\\" + c.hidden + L"\\NvUtil.dll");
            folders.MakeFolder(base + L"\\" + c.hidden, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
        }
        nvrun::CreateKey(nvrun::GuidKeyPath(kGuid));

        EXPECT_EQ(0u, Run());

        EXPECT_EQ(0u, nvrun::CountText(records_, L"NvUtil Loading failed 126"));
        EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid))) << "deleted through the library found";
        const std::wstring cached = nvrun::ReadString(L"SOFTWARE\\Norvane\\Platform", L"nvutil64_install_dir");
        EXPECT_TRUE(nvrun::SamePath(cached, base + L"\\" + c.chosen)) << testing::PrintToString(cached);
    }
}

// An event whose values cannot be sent, or whose event keys could not all be
// listed, is not an event without values: it stays, and so does its GUID key.
TEST_F(InstrumentationRun, EventsThatCouldNotBeReadKeepTheirGuidKey) {
    const BYTE bytes[] = {1, 2, 3};
    const std::wstring longName(255, L'k');  // does not fit the enumeration buffer
    const struct {
        const char* description;
        std::wstring event;
        bool binary;
        bool readOnly;
        std::wstring record;
    } cases[] = {
        {"values of types that cannot be sent", L"Binary", true, false,
         L"Event values are of types that cannot be sent, event kept : " + kProgramGuidKey + L"\\Binary"},
        // Reading an event asks for write access too, as the suite always has.
        {"an event key that cannot be opened", L"Locked", false, true,
         L"Event values could not be read, event kept : " + kProgramGuidKey + L"\\Locked Error code 5"},
        {"an event key that cannot be listed", longName, false, false,
         L"Event keys could not all be listed, Guid kept : " + kProgramGuidKey + L" Error code 234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        nvrun::SuiteRegistry registry(ServiceUrl());
        nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
        if (c.binary)
            nvrun::SetValue(nvrun::EventKeyPath(kGuid, c.event), L"b", REG_BINARY, bytes, sizeof bytes);
        else
            nvrun::SetDword(nvrun::EventKeyPath(kGuid, c.event), L"n", 6);
        if (c.readOnly) nvrun::AllowReadingOnly(nvrun::EventKeyPath(kGuid, c.event));
        ASSERT_TRUE(service_->Reset());

        EXPECT_EQ(0u, Run());

        EXPECT_EQ(1u, nvrun::Count(records_, Warning(c.record)));
        EXPECT_EQ(1u, nvrun::CountText(records_, kGuidNotDeleted));
        EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E"))) << "the readable event is still sent";
        EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, c.event)));
        EXPECT_EQ(1, service_->Count());
    }
}

// Another component adds an event below the GUID key while the run is
// sending: the GUID key stays with the new event in it.
TEST_F(InstrumentationRun, AnEventAddedDuringTheRunKeepsTheGuidKey) {
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
    ASSERT_TRUE(service_->Script(ResponseAccepted(), 3000));
    ASSERT_NO_FATAL_FAILURE(
        RunChangedDuringFirstSend([] { nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"Late"), L"m", 7); }));

    EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"Late")));
    EXPECT_EQ(1u, nvrun::Count(records_, Warning(L"Event keys not handled by this run, Guid kept : " + kProgramGuidKey +
                                                 L" : Late")));
    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Normal(kGuidNotDeleted)));

    // The next run reports it and clears the GUID key.
    EXPECT_EQ(0u, Run());
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
    ASSERT_EQ(2, service_->Count());
    EXPECT_THAT(service_->Request(1), HasSubstr("<Event_Code>Late</Event_Code>"));
}

// A launch that did not start reported nothing: its event and GUID keys stay
// for the next run, which starts it.
TEST_F(InstrumentationRun, ALaunchThatDidNotStartKeepsItsEventForTheNextRun) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, kLicence), L"LogDecline", 0);
    suite_->Remove(nvrun::SuitePaths::UiContainer());

    EXPECT_EQ(0u, Run());

    EXPECT_EQ(1u, nvrun::Count(records_, Warning(L"Launch did not start, event kept : " + kProgramGuidKey + L"\\" +
                                                 kLicence + L" Error code 2")));
    EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kBeforeLaunch), Normal(kGuidNotDeleted)));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, kLicence)));

    suite_->Put(L"NvUICnt.exe", nvrun::SuitePaths::UiContainer());
    EXPECT_EQ(0u, Run(1));
    EXPECT_EQ(1u, launches_.size());
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
}

// Each code of a launch-route key starts the container once, the decline
// count going with code 21 only.
TEST_F(InstrumentationRun, EveryCodeOfTheLaunchRouteStartsTheContainer) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"3");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, kLicence), L"LogDecline", 2);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"EVENT_V4_DEREVUV_CALL_SENT"), L"IsOOBETimeInvalid", 1);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"EVENT_V4_DEREVUV_CALL_SENT"), L"IsRegistrationCallSent", 1);

    EXPECT_EQ(0u, Run(4));

    std::vector<std::wstring> commandLines;
    for (const nvtest::LaunchRecord& launch : launches_) commandLines.push_back(launch.commandLine);
    std::sort(commandLines.begin(), commandLines.end());
    const std::wstring identity = L"  /affid=1234-99 /lcid=1033 /wuiv=8.0";
    EXPECT_THAT(commandLines,
                ElementsAre(ContainerCommandLine(L"/context=10 /event=20" + identity),
                            ContainerCommandLine(L"/context=10 /event=21" + identity + L" /EULADeclineCount=2"),
                            ContainerCommandLine(L"/context=10 /event=26" + identity),
                            ContainerCommandLine(L"/context=10 /event=27" + identity)));
    EXPECT_EQ(2u, nvrun::CountText(records_, L"vecEulaEvents.size()2"));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
    EXPECT_EQ(0, service_->Count());
}

// A standard user's run is refused the delete of a key the suite did not
// grant to everyone: the event stays, is told in the log, and the next run
// that may delete it reports it again (delivery is at least once).
TEST_F(InstrumentationRun, ADeleteTheRunIsRefusedKeepsTheEventForALaterRun) {
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E1"), L"n", 1);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E2"), L"n", 2);
    // Everything the program opens a key for, but no delete: the GUID key and
    // E1 without the suite's grant, E2 with it.
    for (const std::wstring& path : {nvrun::GuidKeyPath(kGuid), nvrun::EventKeyPath(kGuid, L"E1")})
        nvrun::SetKeyAccess(path, L"D:P(D;;SD;;;WD)(A;;KA;;;WD)");
    ASSERT_TRUE(service_->Script(ResponseAccepted()));
    ASSERT_TRUE(service_->Script(ResponseAccepted()));

    EXPECT_EQ(0u, Run());

    EXPECT_EQ(2, service_->Count());
    EXPECT_LE(1u, nvrun::CountText(records_, L"Calling Registry delete failed. Error code 5"));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E1")));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E2")));
    EXPECT_THAT(service_->Request(0) + service_->Request(1), HasSubstr("<Event_Code>E1</Event_Code>"));
}

// The container may run elevated, while the identity keys may be writable by
// any account: a value that would add a switch of its own goes as a blank.
TEST_F(InstrumentationRun, AValueCarryingASwitchIsKeptOffTheContainersCommandLine) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    nvrun::SetString(L"SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute\\QueryParams", L"wuiv",
                     L"8.0 /install=\"C:\\x.exe\"");
    nvrun::SetString(nvrun::EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, kLicence), L"LogDecline", 0);

    EXPECT_EQ(0u, Run(1));

    ASSERT_EQ(1u, launches_.size());
    EXPECT_EQ(launches_[0].commandLine,
              ContainerCommandLine(L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv= "));
    EXPECT_EQ(
        1u, nvrun::Count(records_, Warning(L"Value could add switches to the UI container's command line, a blank sent "
                                           L"in its place : wuiv")));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
}

// Whatever the pass throws ends the pass, not the program.
TEST_F(InstrumentationRun, AnExceptionInThePassIsLoggedAndTheRunStillEndsWithZero) {
    suite_->Put(L"NvInstru_throws.dll", nvrun::SuitePaths::NvInstru());
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);

    EXPECT_EQ(0u, Run());

    const std::wstring exception = nvrun::records::kException;
    EXPECT_THAT(nvrun::Only(records_, {kCalling, kUnderGuid, kSuccess, kFailed, exception, kEnd}),
                ElementsAre(Normal(kCalling), Normal(kUnderGuid), Error(exception), Normal(kEnd)));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
}

}  // namespace

// The program's own folder is not where the web-service library is looked
// for: an NvInstru.dll put beside the program (one that would fail every
// send) is never loaded, the one in the System folder is; also on a system
// where the program cannot restrict the default search (it says so and goes
// on), because the checked file is loaded by its full path.
TEST_F(InstrumentationRun, AnNvInstruDllBesideTheProgramIsNeverLoaded) {
    const std::wstring insecure = nvrun::records::kInsecureLoading;
    suite_->Put(L"NvInstru_refuses_to_load.dll", nvrun::SuitePaths::ProgramFolder() + L"\\NvInstru.dll");
    for (const nvrun::Loader loader : {nvrun::Loader::kCurrent, nvrun::Loader::kWithoutSecureSearch}) {
        const bool secure = loader == nvrun::Loader::kCurrent;
        SCOPED_TRACE(secure ? "secure search order" : "without the secure search order");
        nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
        ASSERT_TRUE(service_->Reset());

        EXPECT_EQ(0u, Run(0, loader));

        std::vector<LogLine> opening;
        if (!secure) opening.push_back(Critical(insecure));
        opening.push_back(nvrun::Information(kStart));
        EXPECT_EQ(nvrun::Only(records_, {insecure, kStart}), opening);
        EXPECT_THAT(Story(), ElementsAre(Normal(kCalling), Normal(kSuccess), Normal(kReset), Normal(kReset)));
        EXPECT_EQ(1, service_->Count());
        EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
    }
}

// What support staff set with the installed NvInstruCtl.exe is what the next
// run of the program does: its scrambled switches, log.ini, ServiceUrl and
// events, each read by the real program rather than by the tool's own code.
TEST_F(InstrumentationRun, SupportToolSettingsAreWhatTheNextRunDoes) {
    const auto tool = [](const std::wstring& arguments) {
        SCOPED_TRACE(std::string(arguments.begin(), arguments.end()));
        const nvrun::RunOutcome outcome = nvrun::RunProgram(nvrun::SuitePaths::SupportTool(), arguments);
        EXPECT_TRUE(outcome.finished);
        EXPECT_EQ(0u, outcome.exitCode);
    };
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    // Only the tool's value reaches the service.
    nvrun::SuiteRegistry::SetServiceUrl(ServiceUrl(L"localhost", 1));
    tool(L"service-url " + ServiceUrl());
    tool(L"connectivity assume off");
    tool(L"logging etw");
    tool(L"add-event " + kGuid + L" E n:dword=5");
    tool(L"add-event " + kGuid + L" " + kLicence + L" LogAccept=1 LogDecline:dword=0");

    EXPECT_EQ(0u, Run());

    EXPECT_THAT(records_, IsEmpty()) << "the file log was written while ETW was chosen";
    ASSERT_EQ(1, service_->Count());
    EXPECT_THAT(service_->Request(0), HasSubstr("<Event_Code>E</Event_Code><Affid>1234-567</Affid><LCID>1033</LCID>"
                                                "<Params>n=5&amp;</Params>"));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, kLicence))) << "launched although assumed offline";

    tool(L"logging file");
    tool(L"log-config NvLumoAct\\NvLMInstru Severity=4");
    tool(L"connectivity assume on");

    EXPECT_EQ(0u, Run(1));

    ASSERT_EQ(1u, launches_.size());
    EXPECT_EQ(ContainerCommandLine(L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=8.0"),
              launches_[0].commandLine);
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
    // Severity 4 lets through the START record (level 6) and the launch's
    // records, which are errors by their level; the pass's Normal records,
    // End among them, stay out.
    ASSERT_GT(records_.size(), 1u);
    EXPECT_EQ(nvrun::Information(kStart), records_.front());
    EXPECT_EQ(0u, nvrun::CountText(records_, kEnd));
    for (size_t i = 1; i < records_.size(); ++i)
        EXPECT_TRUE(records_[i].level == L"Error" || records_[i].level == L"Critical")
            << ::testing::PrintToString(records_[i]);
}
