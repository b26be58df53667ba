// Whole runs of the installed NvLMInstru.exe: pending events in the registry,
// NvInstru.dll posting to the loopback SOAP service, the UI container
// stand-in started for the launch route, records read back from the
// program's file log and the registry checked afterwards.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/wsclient/soap_test_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using nvrun::Critical;
using nvrun::Error;
using nvrun::LogLine;
using nvrun::Normal;
using nvrun::Warning;

const std::wstring kGuid = L"{139852FD-073E-49bb-AD50-8F4BD63DF491}";
const std::wstring kLicence = L"EVENT_V3_LUMOINSTRU";
// How the program writes the GUID key: the suite's literal with its doubled backslash.
const std::wstring kProgramGuidKey = L"SOFTWARE\\Norvane\\OemInfo\\Instru\\\\EventCodes\\" + kGuid;

const std::wstring kStart = L"OOBE v3 Instrumentation - START -------------------------------------";
const std::wstring kEnd = L"OOBE v3 Instrumentation - End  -------------------------------------";
const std::wstring kCalling = L"Calling Instrumentation WS API";
const std::wstring kNoData = L"Calling Instrumentation WS API - No Instrumentation data to be sent. Exiting";
const std::wstring kSuccess = L"Calling Instrumentation WS API - Success";
const std::wstring kFailed = L"Calling Instrumentation WS API - failed. Error code0";
const std::wstring kReset = L"Calling Registry reset after successful instrumentation";
const std::wstring kBeforeLaunch = L"before InvokeNewInstruStartupDLL";
const std::wstring kGuidNotDeleted = L"Guid not deleted " + kProgramGuidKey;
const std::wstring kUnderGuid = L"sEventCodesUnderGuid-- " + kProgramGuidKey;
const std::wstring kNoInternet =
    L"IsInetPresent: internet not available. Retry in the next attempt when run thru task scheduler.";
const std::wstring kAttemptLoad = L"CInstrumentHelper:: Attempting to load the library : NvInstru.dll";

// The records that tell a pass's story, without the readers' own.
const std::vector<std::wstring> kStory = {kCalling, kNoData, kSuccess, kFailed, kReset, kBeforeLaunch,
                                          kGuidNotDeleted, kNoInternet};


class InstrumentationRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ports_ = nvtest::ReadSoapServicePorts();
        trusted_ = nvtest::TrustSoapServiceCa();
    }

    void SetUp() override {
        ASSERT_NE(0, ports_.trusted) << "the loopback SOAP service is not running (fixture wsclient_service)";
        ASSERT_TRUE(trusted_) << "the test CA could not be added to the ROOT store";
        service_ = std::make_unique<nvtest::SoapServiceControl>(ports_.control);
        ASSERT_TRUE(service_->Reset());
        registry_ = std::make_unique<nvrun::SuiteRegistry>(
            L"https://localhost:" + std::to_wstring(ports_.trusted) + L"/activationwizard/registration.asmx");
        suite_ = std::make_unique<nvrun::InstalledSuite>();
        logs_ = std::make_unique<nvrun::ProgramLogs>();
    }

    void TearDown() override {
        logs_.reset();
        suite_.reset();
        registry_.reset();
    }

    // One run of the installed program; its records are read afterwards.
    DWORD Run() {
        logs_->Clear();
        const nvrun::RunOutcome outcome = nvrun::RunProgram(nvrun::SuitePaths::Program());
        EXPECT_TRUE(outcome.finished);
        records_ = logs_->Program();
        return outcome.exitCode;
    }

    std::vector<LogLine> Story() const { return nvrun::Only(records_, kStory); }

    static std::string ResponseOk() {
        return nvtest::HttpResponse(200,
                                    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                    "<soap:Body><RorurerurevorizODResponse "
                                    "xmlns=\"http://services.norvane.com/activationwizard/\"><RorurerurevorizODResult>"
                                    "true</RorurerurevorizODResult></RorurerurevorizODResponse></soap:Body>"
                                    "</soap:Envelope>");
    }
    static std::string ResponseFault() { return nvtest::HttpResponse(500, "x", "text/plain"); }

    static nvtest::SoapServicePorts ports_;
    static bool trusted_;
    std::unique_ptr<nvtest::SoapServiceControl> service_;
    std::unique_ptr<nvrun::SuiteRegistry> registry_;
    std::unique_ptr<nvrun::InstalledSuite> suite_;
    std::unique_ptr<nvrun::ProgramLogs> logs_;
    std::vector<LogLine> records_;
};
nvtest::SoapServicePorts InstrumentationRun::ports_;
bool InstrumentationRun::trusted_ = false;

TEST_F(InstrumentationRun, WithoutTheEventCodesKeyOnlyTheTwoPassRecordsAndNoLibrary) {
    EXPECT_EQ(0u, Run());
    EXPECT_THAT(nvrun::Span(records_, kCalling, kEnd), ElementsAre(Normal(kCalling), Normal(kNoData), Normal(kEnd)));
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
    EXPECT_THAT(records_, ElementsAre(nvrun::Information(kStart), Normal(L"Another instance running")));
    EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
    EXPECT_EQ(0, service_->Count());
}

}  // namespace
