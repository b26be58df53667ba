// Whole runs of the installed NvLMInstru.exe against a service that fails in
// every way the network lets it, and runs that are killed, doubled or robbed
// of their registry keys or log. Each run is held to one invariant: an event
// key is gone afterwards if and only if the service accepted it, and a run
// always ends, in bounded time.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/run_faults.h"
#include "tests/runs/suite_registry.h"
#include "tests/runs/whole_run_fixture.h"
#include "tests/support/test_env.h"
#include "tests/wsclient/soap_test_service.h"
#include "wsclient/call_failure.h"
#include "wsclient/call_limits.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

using nvrun::PendingEvents;
using registration::HresultFromWin32;
using ::testing::HasSubstr;

const std::wstring kGuid = L"{6C0D1C1E-5A51-4D7B-9D0E-F0A17B0C0D15}";
using nvrun::kFailed;
using nvrun::records::kEnd;
using nvrun::records::kSuccess;

// The library's outcome record for `hr`, as it prints it.
std::wstring OutcomeRecord(HRESULT hr) {
    return L"callWSIntruAPI: hResult" + std::to_wstring(static_cast<long>(hr)) + L" bResult :0";
}

// A UTF-16 log file whose last line ends: nothing of a record was left cut.
void ExpectOnlyWholeLines(const std::string& bytes) {
    ASSERT_GE(bytes.size(), 4u) << "not even one record";
    EXPECT_EQ(0, bytes.size() % 2) << "half a UTF-16 unit";
    EXPECT_EQ(std::string("\n\0", 2), bytes.substr(bytes.size() - 2)) << "the last line is not whole";
}

class FaultRun : public nvrun::WholeRunTest {
protected:
    // One run to its end, under a bound that outlasts every limit of the
    // calls it makes.
    DWORD Run() {
        nvrun::RunOptions options;
        options.timeoutMs = kRunBoundMs;
        return WholeRunTest::Run(options);
    }

    static constexpr DWORD kRunBoundMs = 120000;
};

// Two events, and a service that fails both calls the same way: both keys
// and the GUID key stay, the run ends normally, and the library's record
// names the cause.
TEST_F(FaultRun, EveryFailedCallKeepsItsEventAndTheRunEndsNormally) {
    const std::string fault =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
        "<faultcode>soap:Server</faultcode><faultstring>down</faultstring></soap:Fault></soap:Body></soap:Envelope>";
    const std::string ok = ResponseAccepted();
    const size_t headEnd = ok.find("\r\n\r\n") + 4;
    // No length: the body runs until the connection closes, which it never does.
    const std::string endless = "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n\r\n"
                                "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">" +
                                std::string(64, ' ');
    struct Case {
        const char* description;
        std::wstring host;
        unsigned short port;
        std::string response;  // scripted for every call (none: the service never sees one)
        std::wstring options;
        int requests;     // what the service receives
        HRESULT outcome;  // in the library's record; 0: any failure
    };
    const Case cases[] = {
        {"nothing listening", L"localhost", 1, "", L"", 0, HresultFromWin32(ERROR_INTERNET_CANNOT_CONNECT)},
        {"reset before the answer", L"localhost", ports_.trusted, ok, L"cut=0&reset=1", 2, 0},
        {"connection cut in the body", L"localhost", ports_.trusted, ok, L"cut=" + std::to_wstring(headEnd + 20), 2, 0},
        {"500 with a SOAP fault", L"localhost", ports_.trusted, nvtest::HttpResponse(500, fault), L"", 2, E_FAIL},
        {"500 without a fault", L"localhost", ports_.trusted, nvtest::HttpResponse(500, "busy", "text/plain"), L"", 2,
         E_FAIL},
        {"404 HTML page", L"localhost", ports_.trusted,
         nvtest::HttpResponse(404, "<html><body><h1>Not Found</h1></body></html>", "text/html"), L"", 2, E_FAIL},
        {"an answer that is not XML", L"localhost", ports_.trusted, nvtest::HttpResponse(200, "OK then", "text/plain"),
         L"", 2, 0},
        // Its code differs by system (the library tests pin the refusal down).
        {"untrusted certificate", L"localhost", ports_.untrusted, "", L"", 0, 0},
        {"certificate for another host", L"127.0.0.1", ports_.trusted, "", L"", 0,
         HresultFromWin32(ERROR_INTERNET_SEC_CERT_CN_INVALID)},
        {"endless body", L"localhost", ports_.trusted, endless, L"endless=64", 2, registration::kHrAnswerTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        nvrun::SuiteRegistry registry(ServiceUrl(c.host, c.port));
        const PendingEvents events(kGuid, 2);
        ASSERT_TRUE(service_->Reset());
        if (!c.response.empty()) {
            ASSERT_TRUE(service_->Script(c.response, c.options));
            ASSERT_TRUE(service_->Script(c.response, c.options));
        }

        EXPECT_EQ(0u, Run());

        events.ExpectAllKept();
        EXPECT_EQ(2u, nvrun::CountText(records_, kFailed));
        EXPECT_EQ(1u, nvrun::CountText(records_, kEnd));
        EXPECT_EQ(c.requests, service_->Count());
        const std::vector<nvrun::LogLine> library = logs_->Library();
        if (c.outcome != 0) {
            EXPECT_EQ(2u, nvrun::CountText(library, OutcomeRecord(c.outcome)));
        }
        for (const nvrun::LogLine& line : library)
            if (line.text.rfind(L"callWSIntruAPI: hResult", 0) == 0)
                std::wcout << L"  " << c.description << L": " << line.text << std::endl;
    }
}

// A service that takes the request and then says nothing, or drips its
// answer one byte a second: each call ends at the library's deadline, the
// pass gives up after three such calls, and the run as a whole ends within
// three deadlines however many events wait.
TEST_F(FaultRun, SilentAndTricklingServicesCostThreeDeadlinesPerRun) {
    const struct {
        const char* description;
        unsigned short port;
        std::wstring options;
    } cases[] = {
        {"accepts and never answers", ports_.silent, L""},
        {"trickles one byte a second", ports_.trusted, L"trickle=1000"},
    };
    // Three calls, and the program's own start and end under a loaded Wine.
    const DWORD bound = 3 * registration::kCallDeadlineMs + 15000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        nvrun::SuiteRegistry registry(ServiceUrl(L"localhost", c.port));
        const PendingEvents events(kGuid, 20);
        ASSERT_TRUE(service_->Reset());
        ASSERT_TRUE(service_->Script(ResponseAccepted(), c.options + L"&repeat=3"));

        EXPECT_EQ(0u, Run());

        std::cout << "  " << c.description << ": run of 20 events took " << elapsedMs_ << " ms" << std::endl;
        EXPECT_LT(elapsedMs_, bound);
        events.ExpectAllKept();
        EXPECT_EQ(3u, nvrun::CountText(logs_->Library(), OutcomeRecord(registration::kHrCallTimedOut)));
        EXPECT_EQ(1u, nvrun::CountText(records_, L"Web service not answering, no more calls this run : 3 calls in a "
                                                 L"row without an HTTP answer, last hResult " +
                                                     std::to_wstring(static_cast<long>(registration::kHrCallTimedOut)) +
                                                     L" ; events kept for the next run : 17"));
    }
}

// A dead service and a backlog of 300 events: three calls, then the pass
// stops calling, says once why and how many it left, and keeps them all.
TEST_F(FaultRun, ABacklogAgainstADeadServiceEndsInSecondsWithNothingDeleted) {
    nvrun::SuiteRegistry registry(ServiceUrl(L"localhost", 1));
    const PendingEvents events(kGuid, 300);

    EXPECT_EQ(0u, Run());

    std::cout << "  300 events against a dead service: run took " << elapsedMs_ << " ms" << std::endl;
    EXPECT_LT(elapsedMs_, 30000u);
    events.ExpectAllKept();
    EXPECT_EQ(3u, nvrun::CountText(records_, kFailed));
    const std::wstring gaveUp =
        L"Web service not answering, no more calls this run : 3 calls in a row without an HTTP answer, last hResult " +
        std::to_wstring(static_cast<long>(HresultFromWin32(ERROR_INTERNET_CANNOT_CONNECT))) +
        L" ; events kept for the next run : 297";
    EXPECT_EQ(1u, nvrun::Count(records_, nvrun::Warning(gaveUp)));

    // Once the service is back, the next run reports everything.
    nvrun::SuiteRegistry::SetServiceUrl(ServiceUrl(L"localhost", ports_.trusted));
    EXPECT_EQ(0u, Run());
    events.ExpectAllGone();
    EXPECT_EQ(300, service_->Count());
}

// An answer of any kind between calls without one starts the count again.
TEST_F(FaultRun, AFaultBetweenCallsWithoutAnswerKeepsThePassCalling) {
    const PendingEvents events(kGuid, 5);
    const std::string ok = ResponseAccepted();
    ASSERT_TRUE(service_->Script(ok, L"cut=0&reset=1&repeat=2"));
    ASSERT_TRUE(service_->Script(nvtest::HttpResponse(500, "busy", "text/plain")));
    ASSERT_TRUE(service_->Script(ok, L"cut=0&reset=1&repeat=2"));

    EXPECT_EQ(0u, Run());

    EXPECT_EQ(5, service_->Count());
    EXPECT_EQ(5u, nvrun::CountText(records_, kFailed));
    events.ExpectAllKept();
}

// Killed while the service holds its answer (the request has arrived): the
// event stays, and the next run sends it again.
TEST_F(FaultRun, KilledBeforeTheAnswerTheEventIsSentAgainByTheNextRun) {
    const PendingEvents events(kGuid, 1);
    ASSERT_TRUE(service_->Script(ResponseAccepted(), 60000));
    auto program = Start();
    ASSERT_TRUE(WaitForRequests(1)) << "the send never arrived";
    nvrun::Kill(*program);
    events.ExpectAllKept();

    ASSERT_TRUE(service_->Reset());
    EXPECT_EQ(0u, Run());
    events.ExpectGoneExactly({L"E000"});
    EXPECT_EQ(1, service_->Count());
}

// Killed after the service accepted the event and before its key was
// deleted: the key stays, and the next run reports the event a second time
// (delivery is at least once).
TEST_F(FaultRun, KilledBetweenAcceptanceAndDeletionTheEventIsReportedTwice) {
    const PendingEvents events(kGuid, 2);
    {
        const nvrun::HeldDeletions held(*suite_);
        auto program = Start();
        ASSERT_TRUE(held.WaitUntilEntered(60000)) << "no deletion began";
        nvrun::Kill(*program);
    }
    EXPECT_EQ(1, service_->Count());
    events.ExpectAllKept();
    const std::vector<nvrun::LogLine> killed = logs_->Program();
    EXPECT_EQ(1u, nvrun::CountText(killed, kSuccess));

    EXPECT_EQ(0u, Run());
    events.ExpectGoneExactly({L"E000", L"E001"});
    ASSERT_EQ(3, service_->Count());
    EXPECT_THAT(service_->Request(0), HasSubstr("<Event_Code>E000</Event_Code>"));
    EXPECT_THAT(service_->Request(1), HasSubstr("<Event_Code>E000</Event_Code>"));
}

// Killed while it writes a record to its file log (it owns the log's mutex):
// the log holds only whole lines, the abandoned mutex does not stop the next
// run's records, and the registry holds exactly what was not reported.
TEST_F(FaultRun, KilledInTheMiddleOfALogWriteLeavesOnlyWholeLines) {
    const PendingEvents events(kGuid, 200);
    // Keeps the mutex object alive past the killed owner, so the next run
    // finds it abandoned.
    const Plinth::UniqueHandle mutex(
        ::CreateMutexW(nullptr, FALSE, L"NvLMInstru_BEF7F93D59AC7993C4462A529A4460FB"));
    ASSERT_TRUE(mutex);
    auto program = Start();
    ASSERT_TRUE(WaitForRequests(5));
    ASSERT_TRUE(nvrun::SuspendWhileWritingLog(*program, 60000)) << "never caught inside a log write";
    nvrun::Kill(*program);

    ExpectOnlyWholeLines(nvtest::ReadFileBytes(nvrun::ProgramLogs::ProgramLogFolder() + L"\\NvLMInstru000.log"));
    const int sent = service_->Count();
    std::set<std::wstring> accepted;
    for (const std::wstring& name : events.Names())
        if (!nvrun::KeyExists(nvrun::EventKeyPath(kGuid, name))) accepted.insert(name);
    EXPECT_LE(accepted.size(), static_cast<size_t>(sent)) << "deleted without a send";
    std::cout << "  killed after " << sent << " sends, " << accepted.size() << " deletions" << std::endl;

    EXPECT_EQ(0u, Run());
    EXPECT_EQ(1u, nvrun::CountText(records_, kEnd));
    events.ExpectAllGone();
}

// Two copies started together: one reports, the other exits with 1 and
// touches nothing, so every event is sent exactly once.
TEST_F(FaultRun, TwoRunsStartedTogetherReportEachEventOnce) {
    const PendingEvents events(kGuid, 3);
    ASSERT_TRUE(service_->Script(ResponseAccepted(), 2000));  // keeps the first copy inside its run
    logs_->Clear();
    nvrun::ProgramProcess first(nvrun::SuitePaths::Program());
    nvrun::ProgramProcess second(nvrun::SuitePaths::Program());
    const nvrun::RunOutcome a = first.Wait(kRunBoundMs);
    const nvrun::RunOutcome b = second.Wait(kRunBoundMs);
    ASSERT_TRUE(a.finished && b.finished);
    EXPECT_EQ(1u, a.exitCode + b.exitCode) << a.exitCode << " and " << b.exitCode;
    EXPECT_EQ(1u, nvrun::CountText(logs_->Program(), L"Another instance running"));
    EXPECT_EQ(3, service_->Count());
    events.ExpectGoneExactly({L"E000", L"E001", L"E002"});
}

// Another process removes the GUID key, or takes every right on it away,
// while the run waits for an answer: the run ends normally, deletes nothing
// it did not report, and says what it could not delete.
TEST_F(FaultRun, KeysRemovedOrLockedDuringTheRunEndItNormally) {
    {
        SCOPED_TRACE("removed");
        const PendingEvents events(kGuid, 2);
        ASSERT_TRUE(service_->Script(ResponseAccepted(), 2000));
        auto program = Start();
        ASSERT_TRUE(WaitForRequests(1));
        ASSERT_EQ(ERROR_SUCCESS, ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, nvrun::GuidKeyPath(kGuid).c_str()));
        const nvrun::RunOutcome outcome = program->Wait(kRunBoundMs);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(0u, outcome.exitCode);
        records_ = logs_->Program();
        EXPECT_EQ(1u, nvrun::CountText(records_, L"Calling Registry delete failed. Error code 2"));
        EXPECT_EQ(1u, nvrun::CountText(records_, kEnd));
        EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
    }
    {
        SCOPED_TRACE("locked");
        ASSERT_TRUE(service_->Reset());
        const PendingEvents events(kGuid, 2);
        ASSERT_TRUE(service_->Script(ResponseAccepted(), 2000));
        auto program = Start();
        ASSERT_TRUE(WaitForRequests(1));
        nvrun::AllowReadingOnly(nvrun::GuidKeyPath(kGuid));
        nvrun::AllowReadingOnly(nvrun::EventKeyPath(kGuid, L"E000"));
        nvrun::AllowReadingOnly(nvrun::EventKeyPath(kGuid, L"E001"));
        const nvrun::RunOutcome outcome = program->Wait(kRunBoundMs);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(0u, outcome.exitCode);
        records_ = logs_->Program();
        EXPECT_EQ(1u, nvrun::CountText(records_, kEnd));
        // E000 was accepted but could not be deleted; E001 could not be read.
        EXPECT_EQ(1, service_->Count());
        events.ExpectAllKept();
    }
}

// The program's log cannot be written (every file of its rotation is taken
// by a folder): its records are dropped, the run itself is not affected.
TEST_F(FaultRun, AnUnwritableLogDoesNotAffectTheRun) {
    const PendingEvents events(kGuid, 2);
    logs_->Clear();
    for (const wchar_t* index : {L"000", L"001", L"002"})
        suite_->MakeFolder(nvrun::ProgramLogs::ProgramLogFolder() + L"\\NvLMInstru" + index + L".log");

    const nvrun::RunOutcome outcome = nvrun::RunProgram(nvrun::SuitePaths::Program(), kRunBoundMs);

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(0u, outcome.exitCode);
    EXPECT_EQ(2, service_->Count());
    events.ExpectGoneExactly({L"E000", L"E001"});
}

// Fills the volume that holds `path` with the file `path`, then gives one
// page back: the next file there gets that page and no more.
void FillAllButOnePage(const std::wstring& path) {
    constexpr DWORD kPage = 4096;
    const Plinth::UniqueFile filler(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(filler);
    const std::string chunk(kPage, 'x');
    LONGLONG size = 0;
    DWORD written = kPage;
    while (::WriteFile(filler.Get(), chunk.data(), kPage, &written, nullptr) && written == kPage) size += kPage;
    ASSERT_GE(size, static_cast<LONGLONG>(2 * kPage)) << "the volume took no filler, error " << ::GetLastError();
    LARGE_INTEGER end;
    end.QuadPart = size - kPage;
    ASSERT_TRUE(::SetFilePointerEx(filler.Get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(filler.Get()));
}

// Starts the log at `path` with one record line of its own, `padding` units
// longer than the bare line.
void StartLogWithALine(const std::wstring& path, size_t padding) {
    const std::wstring line = L"\xFEFF" L"12/13/2026 02:50:29 AM$ -- (Normal)$ [ NvLMInstru.exe]$ " +
                              std::wstring(padding, L'.') + L"\r\n";
    const Plinth::UniqueFile file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    const DWORD bytes = static_cast<DWORD>(line.size() * sizeof(wchar_t));
    ASSERT_TRUE(file && ::WriteFile(file.Get(), line.data(), bytes, &written, nullptr) && written == bytes);
}

// The program's log folder on a volume that is full but for one page
// (full-volume-run.sh mounts it; elsewhere the case is skipped): the records
// that do not fit are dropped, whole, the run itself is not affected, and the
// log goes on once there is room again.
TEST_F(FaultRun, AFullVolumeDropsRecordsWholeAndDoesNotAffectTheRun) {
    if (::GetEnvironmentVariableW(L"NV_FULL_VOLUME", nullptr, 0) == 0)
        GTEST_SKIP() << "needs the log folder on a small volume: run by the test full_volume_run";
    const std::wstring folder = nvrun::ProgramLogs::ProgramLogFolder();
    const std::wstring log = folder + L"\\NvLMInstru000.log";
    const std::wstring filler = folder + L"\\filler.bin";
    // Where the page runs out within a record depends on the lengths of the
    // records before it: a first line of another length moves the cut.
    for (const size_t padding : {size_t{1}, size_t{60}}) {
        SCOPED_TRACE(padding);
        const PendingEvents events(kGuid, 12);
        logs_->Clear();
        ASSERT_NO_FATAL_FAILURE(FillAllButOnePage(filler));
        ASSERT_NO_FATAL_FAILURE(StartLogWithALine(log, padding));

        const nvrun::RunOutcome outcome = nvrun::RunProgram(nvrun::SuitePaths::Program(), kRunBoundMs);

        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(0u, outcome.exitCode);
        events.ExpectAllGone();
        const std::string bytes = nvtest::ReadFileBytes(log);
        EXPECT_LE(bytes.size(), 4096u) << "the volume was not full but for a page (test set-up)";
        ExpectOnlyWholeLines(bytes);
        records_ = logs_->Program();
        EXPECT_EQ(0u, nvrun::CountText(records_, kEnd)) << "the volume had room for every record";
        std::cout << "  a full volume kept " << bytes.size() << " bytes of the log" << std::endl;
        ASSERT_TRUE(::DeleteFileW(filler.c_str()));
    }
    EXPECT_EQ(24, service_->Count());

    const PendingEvents more(kGuid, 2);
    EXPECT_EQ(0u, Run());
    EXPECT_EQ(1u, nvrun::CountText(records_, kEnd)) << "the log did not go on once there was room";
    more.ExpectAllGone();
}

}  // namespace
