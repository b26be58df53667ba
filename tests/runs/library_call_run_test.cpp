// Whole runs of the installed NvLMInstru.exe about what crosses into the
// web-service library on each call: the text it puts on the wire, and the
// COM state the program gives the calling thread.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/program_run.h"
#include "tests/runs/suite_registry.h"
#include "tests/runs/whole_run_fixture.h"
#include "tests/support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::wstring kGuid = L"{5B0E8D34-61F2-4C7A-9E27-3D1A6C0B9F48}";

class LibraryCallRun : public nvrun::WholeRunTest {};

// Code units XML does not allow (controls, U+FFFE, a lone surrogate) in an
// event's values and value names: a conforming service refuses a request
// holding a reference to any of them, so the event would be refused on every
// run and never deleted. It goes with U+FFFD in their places, everything XML
// allows exactly as always, and one Warning in the library's log names it.
TEST_F(LibraryCallRun, CharactersXmlForbidsGoAsReplacementCharactersAndTheEventIsDeleted) {
    const std::wstring text = {L'a', 0x01, L'b', 0xD800, L'c', 0xFFFE, L'd', L'\t', 0x00E9, 0xD83D, 0xDE00};
    nvrun::SetString(nvrun::EventKeyPath(kGuid, L"EBad"), L"s", text);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"EBad"), L"v\x1F", 7);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"EGood"), L"n", 1);

    EXPECT_EQ(0u, Run());

    ASSERT_EQ(2, service_->Count());
    const std::string bad = service_->Request(0);
    EXPECT_THAT(bad, HasSubstr("<Event_Code>EBad</Event_Code>"));
    EXPECT_THAT(bad, HasSubstr("<Params>s=a&#xFFFD;b&#xFFFD;c&#xFFFD;d&#x0009;&#x00E9;&#x01F600;&amp;"
                               "v&#xFFFD;=7&amp;</Params>"));
    EXPECT_THAT(service_->Request(1), HasSubstr("<Params>n=1&amp;</Params>"));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid))) << "an event was kept";

    const std::vector<nvrun::LogLine> library = logs_->Library();
    const std::wstring warning = L"callWSIntruAPI: characters XML does not allow were sent as U+FFFD : Event code :";
    std::vector<nvrun::LogLine> warnings;
    for (const nvrun::LogLine& line : library)
        if (line.text.rfind(warning, 0) == 0) warnings.push_back(line);
    EXPECT_THAT(warnings, ElementsAre(nvrun::Warning(warning + L"EBad count :4")));
    EXPECT_EQ(2u, nvrun::CountText(library, L"callWSIntruAPI: hResult0 bResult :1"));
}

// What each call of the export finds: the program's own initialisation
// (made once at its start) and exactly one more around the call, so a
// nested initialisation answers S_FALSE and the depth is 2 at every call.
// A call whose CoUninitialize were skipped would leave the next one 3 deep;
// one without its CoInitialize would find 1.
TEST_F(LibraryCallRun, EachCallFindsComInitialisedExactlyOnceMoreThanOutsideIt) {
    suite_->Put(L"NvInstru_apartment.dll", nvrun::SuitePaths::NvInstru());
    const std::wstring record = nvrun::SuitePaths::SystemFolder() + L"\\NvInstru.apartment.txt";
    suite_->PutBytes("", record);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E1"), L"n", 1);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E2"), L"n", 2);
    nvrun::SetDword(nvrun::EventKeyPath(kGuid, L"E3"), L"n", 3);

    EXPECT_EQ(0u, Run());

    std::vector<std::string> calls;
    std::istringstream lines(nvtest::ReadFileBytes(record));
    for (std::string line; std::getline(lines, line);) calls.push_back(line);
    // APTTYPE_MAINSTA (3): the program's own thread, single-threaded.
    EXPECT_THAT(calls, ElementsAre("call=1 apartment=3 nested=0x00000001 depth=2\r",
                                   "call=2 apartment=3 nested=0x00000001 depth=2\r",
                                   "call=3 apartment=3 nested=0x00000001 depth=2\r"));
    EXPECT_FALSE(nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)));
    EXPECT_EQ(0, service_->Count());
}

}  // namespace
