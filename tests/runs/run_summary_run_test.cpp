// Whole runs at the default log threshold: what a support engineer finds in
// the program's log of a machine nobody configured. The pass's own records
// are below the threshold; the run summary and the reasons for kept events
// are not.
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/runs/whole_run_fixture.h"
#include "tests/support/test_env.h"
#include "tests/wsclient/soap_test_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using nvrun::Error;
using nvrun::Information;
using nvrun::LogLine;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The same GUID is used by every case in this file.
const std::wstring kGuid = L"{5B0E7C3A-8F21-4E6D-A1B2-C3D4E5F60718}";
// This is the event key path as the program names it in its records, for the event "E".
const std::wstring kEventKey = nvrun::ProgramGuidKey(kGuid) + L"\\E";
const LogLine kStart = Information(nvrun::records::kStart);

class RunSummary : public nvrun::WholeRunTest {
protected:
    // A run at the default threshold; answers its records.
    std::vector<LogLine> Run() {
        // The default threshold hides the pass's own records, so records_ holds only what an
        // unconfigured machine would log. Each run must also exit with 0.
        logs_->UseDefaultSeverity();
        EXPECT_EQ(0u, WholeRunTest::Run());
        return records_;
    }
};

TEST_F(RunSummary, ACleanRunAndOneWithNothingToDoSayWhatTheyDidAsInformation) {
    const std::wstring lastRunPath = nvrun::ProgramLogs::ProgramLogFolder() + L"\\LastRun.txt";
    ::DeleteFileW(lastRunPath.c_str());
    // With no GUID keys at all, the run logs only three records: the start, the Critical record
    // from GetSubKeys, and an all-zero summary.
    EXPECT_THAT(Run(), ElementsAre(kStart, nvrun::Critical(L"Enter GetSubKeys - No sub keys, returning"),
                                   Information(L"Run summary : reported 0, launched 0, skipped 0, kept 0, "
                                               L"Guid keys deleted 0, kept 0 ; service host localhost ; "
                                               L"last failure none")));
    const std::string nothingToDo = nvtest::ReadFileBytes(lastRunPath);
    // Only the prefix of the start line is checked, because its value changes from run to run.
    EXPECT_THAT(nothingToDo, StartsWith("start=20"));
    EXPECT_THAT(nothingToDo, HasSubstr("\r\nexitCode=0\r\nreported=0\r\nlaunched=0\r\nskipped=0\r\nkept=0\r\n"
                                       "guidKeysDeleted=0\r\nguidKeysKept=0\r\nserviceHost=localhost\r\n"
                                       "lastFailure=none\r\n"));

    // In the second run, E has a named value and is sent. Empty has only an unnamed default value
    // and is counted as skipped. One accepted answer covers the single post.
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"Empty"), L"", 1);
    ASSERT_TRUE(service_->Script(ResponseAccepted()));
    // Here the GUID key existed and was deleted, so GetSubKeys logs nothing above the threshold,
    // and the summary shows reported 1, skipped 1 and one GUID key deleted.
    EXPECT_THAT(Run(), ElementsAre(kStart, Information(L"Run summary : reported 1, launched 0, skipped 1, kept 0, "
                                                       L"Guid keys deleted 1, kept 0 ; service host localhost ; "
                                                       L"last failure none")));
}

// A failure is told at the default threshold with its code and the system's
// text: WinINet's codes from wininet.dll.
TEST_F(RunSummary, AServiceThatCannotBeReachedOrTrustedIsAnErrorWithItsCause) {
    struct Case {
        const char* description;
        std::wstring host;
        unsigned short port;
        std::wstring failure;  // hex code and text; empty: any refusal of the certificate
    };
    // Windows' and Wine's wininet.dll word 12029 differently.
    const std::wstring cannotConnect = L"0x80072EFD";
    const std::vector<std::wstring> cannotConnectTexts = {L" A connection with the server could not be established",
                                                          L" The attempt to connect to the server failed"};
    // The first case points at port 1 on localhost, where it expects no service. The second uses
    // the test service's port that presents an untrusted certificate.
    const Case cases[] = {
        {"dead service", L"localhost", 1, cannotConnect},
        {"untrusted certificate", L"localhost", ports_.untrusted, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        // The registry is scoped to each case and points the suite at that case's host and port.
        nvrun::SuiteRegistry registry(ServiceUrl(c.host, c.port));
        nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E"), L"n", 5);
        const std::vector<LogLine> records = Run();
        // Exactly three records are expected: the start, the Error for the kept event, and the
        // Error summary.
        ASSERT_EQ(3u, records.size());
        EXPECT_EQ(kStart, records[0]);
        const std::wstring kept = L"Event kept for the next run : web service : " + kEventKey + L" : send failed : ";
        const std::wstring summary =
            L"Run summary : reported 0, launched 0, skipped 0, kept 1 (send failed 1), "
            L"Guid keys deleted 0, kept 1 ; service host localhost ; last failure ";
        EXPECT_EQ(L"Error", records[1].level);
        EXPECT_EQ(L"Error", records[2].level);
        if (!c.failure.empty()) {
            // Both wordings of 12029 are built for each expected prefix, and the record must match
            // one of them.
            const auto withText = [&](const std::wstring& prefix) {
                std::vector<std::wstring> texts;
                for (const std::wstring& text : cannotConnectTexts) texts.push_back(prefix + c.failure + text);
                return texts;
            };
            EXPECT_THAT(withText(kept), Contains(records[1].text));
            EXPECT_THAT(withText(summary), Contains(records[2].text));
        } else {
            // A refused certificate may surface as any 0x8007 code, so only the prefix is checked.
            EXPECT_THAT(records[1].text, StartsWith(kept + L"0x8007"));
            EXPECT_THAT(records[2].text, StartsWith(summary + L"0x8007"));
        }
        // A failed send must leave its event key in place for the next run.
        EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(kGuid, L"E")));
        // The last run's record says the same, where every account's run
        // can replace it.
        const std::string lastRun = nvtest::ReadFileBytes(nvrun::ProgramLogs::ProgramLogFolder() + L"\\LastRun.txt");
        // Each field is enclosed in CRLF on both sides, so only a whole line matches. For example,
        // "kept=1" cannot match inside "guidKeysKept=1".
        for (const char* line :
             {"\r\nexitCode=0\r\n", "\r\nreported=0\r\n", "\r\nkept=1\r\n", "\r\nkept send failed=1\r\n",
              "\r\nguidKeysDeleted=0\r\n", "\r\nguidKeysKept=1\r\n", "\r\nserviceHost=localhost\r\n"})
            EXPECT_THAT(lastRun, HasSubstr(line));
        EXPECT_THAT(lastRun, HasSubstr("\r\nlastFailure=0x8007"));
    }
}

}  // namespace
