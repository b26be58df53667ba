#pragma once
// The fixture of whole-run tests: the loopback SOAP service reset and its CA
// trusted, the suite's usual registry world posting to the trusted service,
// the installed layout and the program's file logs, all undone afterwards;
// and one run of the installed program with what it left read back.
#include "tests/runs/fixed_records.h"
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/support/launch_record.h"
#include "tests/support/service_url.h"
#include "tests/wsclient/soap_service_test.h"
#include "tests/wsclient/soap_test_service.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nvrun {

// The GUID key most whole runs put their events below, and the licence
// agreement's event of the launch route.
inline const std::wstring kGuid = L"{139852FD-073E-49bb-AD50-8F4BD63DF491}";
inline const std::wstring kLicence = L"EVENT_V3_LUMOINSTRU";
// How the program writes a GUID key in its records: the suite's literal with
// its doubled backslash.
inline std::wstring ProgramGuidKey(const std::wstring& guid) {
    return L"SOFTWARE\\Norvane\\OemInfo\\Instru\\\\EventCodes\\" + guid;
}
inline const std::wstring kProgramGuidKey = ProgramGuidKey(kGuid);
// The fixed records that name kGuid's key, and a send the library failed
// without a code of its own.
inline const std::wstring kGuidNotDeleted = records::kGuidNotDeletedBeginning + kProgramGuidKey;
inline const std::wstring kUnderGuid = records::kUnderGuidBeginning + kProgramGuidKey;
inline const std::wstring kFailed = records::kFailedBeginning + std::wstring(L"0");

// What one run waits for besides the program.
struct RunOptions {
    Loader loader = Loader::kCurrent;
    DWORD timeoutMs = kRunTimeoutMs;  // the program is terminated after it
    size_t launches = 0;              // the container starts waited for,
    DWORD launchWaitMs = 0;           // at most this long
};

class WholeRunTest : public nvtest::SoapServiceTest {
protected:
    void SetUp() override {
        nvtest::SoapServiceTest::SetUp();
        if (HasFatalFailure()) return;
        registry_ = std::make_unique<SuiteRegistry>(ServiceUrl());
        suite_ = std::make_unique<InstalledSuite>();
        logs_ = std::make_unique<ProgramLogs>();
    }

    void TearDown() override {
        logs_.reset();
        suite_.reset();
        registry_.reset();
    }

    // The service's endpoint on `host` and `port`.
    static std::wstring ServiceUrl(const std::wstring& host, unsigned short port) {
        return nvtest::ServiceEndpointUrl(host, port);
    }
    // The trusted listener, by the name its certificate carries.
    static std::wstring ServiceUrl() { return ServiceUrl(L"localhost", ports_.trusted); }

    // One run of the installed program as the task scheduler starts it, with
    // fresh logs and launch records; its records (their fixed levels checked)
    // and the container's starts (`launches` expected) are read afterwards.
    // Answers the program's exit code.
    DWORD Run(size_t launches = 0, Loader loader = Loader::kCurrent) {
        RunOptions options;
        options.loader = loader;
        options.launches = launches;
        options.launchWaitMs = launches == 0 ? 0 : kLaunchWaitMs;
        return Run(options);
    }
    DWORD Run(const RunOptions& options) {
        const ULONGLONG start = ::GetTickCount64();
        const RunOutcome outcome = Start(options.loader)->Wait(options.timeoutMs);
        elapsedMs_ = ::GetTickCount64() - start;
        EXPECT_TRUE(outcome.finished) << "still running after " << elapsedMs_ << " ms";
        Finished(options.launches, options.launchWaitMs);
        return outcome.exitCode;
    }

    // A started copy of the installed program, as the task scheduler starts
    // it, with fresh logs and launch records; for tests that act while it
    // runs.
    std::unique_ptr<ProgramProcess> Start(Loader loader = Loader::kCurrent) {
        logs_->Clear();
        nvtest::ClearLaunchRecords(SuitePaths::PlatformFolder());
        auto program = std::make_unique<ProgramProcess>(SuitePaths::Program(), std::wstring(), loader);
        EXPECT_TRUE(program->Started());
        return program;
    }

    // True once the service has received `count` requests (at most 60 s).
    [[nodiscard]] bool WaitForRequests(int count) const {
        for (int wait = 0; wait < 600; ++wait) {
            if (service_->Count() >= count) return true;
            ::Sleep(100);
        }
        return false;
    }

    // Reads what a run that has ended left: its records (their fixed levels
    // checked) and the container's starts, waiting at most `launchWaitMs` for
    // `launches` of them, and then for the started containers to end. The
    // starts are read once more after that, so that a start beyond
    // `launches` counts too.
    void Finished(size_t launches, DWORD launchWaitMs) {
        records_ = logs_->Program();
        fixedRecords_ = ExpectFixedLevels(records_);
        launches_ = nvtest::WaitForLaunchRecords(launches, launchWaitMs, SuitePaths::PlatformFolder());
        EXPECT_TRUE(nvtest::WaitForLaunchedProcesses(launches_, kLaunchWaitMs));
        launches_ = nvtest::ReadLaunchRecords(SuitePaths::PlatformFolder());
    }
    void Finished(size_t launches) { Finished(launches, launches == 0 ? 0 : kLaunchWaitMs); }

    // A run whose first send the service holds (scripted to answer late)
    // while `change` alters the registry under it; it must end with 0. What
    // it left is read as after Run.
    void RunChangedDuringFirstSend(const std::function<void()>& change) {
        const std::unique_ptr<ProgramProcess> program = Start();
        ASSERT_TRUE(program->Started());
        ASSERT_TRUE(WaitForRequests(1)) << "the send never arrived";
        ASSERT_EQ(1, service_->Count());
        change();
        const RunOutcome outcome = program->Wait(kRunTimeoutMs);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(0u, outcome.exitCode);
        Finished(0);
    }

    // The worked run's world: InstruVersion 1, kGuid holding an ordinary
    // event E {n = 5} and the licence agreement's key {LogAccept "1",
    // LogDecline 0}; the service accepts the one send. False when the service
    // could not be scripted.
    [[nodiscard]] bool WriteWorkedRun() {
        SuiteRegistry::SetInstruVersion(L"1");
        SetDword(EventKeyPath(kGuid, L"E"), L"n", 5);
        SetString(EventKeyPath(kGuid, kLicence), L"LogAccept", L"1");
        SetDword(EventKeyPath(kGuid, kLicence), L"LogDecline", 0);
        return service_->Script(ResponseAccepted());
    }

    // The command line the UI container receives for `query`.
    static std::wstring ContainerCommandLine(const std::wstring& query) {
        return L" \"" + SuitePaths::StartupLibrary() + L"\" /dummy " + query;
    }

    // The service's answer that reports an event as accepted.
    static std::string ResponseAccepted() {
        return nvtest::HttpResponse(200,
                                    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                    "<soap:Body><RorurerurevorizODResponse "
                                    "xmlns=\"http://services.norvane.com/activationwizard/\"><RorurerurevorizODResult>"
                                    "true</RorurerurevorizODResult></RorurerurevorizODResponse></soap:Body>"
                                    "</soap:Envelope>");
    }
    // An answer that is no SOAP answer at all: the send fails.
    static std::string ResponseFault() { return nvtest::HttpResponse(500, "x", "text/plain"); }

    static constexpr DWORD kLaunchWaitMs = 10000;

    std::unique_ptr<SuiteRegistry> registry_;
    std::unique_ptr<InstalledSuite> suite_;
    std::unique_ptr<ProgramLogs> logs_;
    // What the last run left, and how long it took.
    std::vector<LogLine> records_;
    std::vector<nvtest::LaunchRecord> launches_;
    size_t fixedRecords_ = 0;  // how many of records_ are fixed ones
    ULONGLONG elapsedMs_ = 0;
};

}  // namespace nvrun
