// The library's log stream, in a process of its own: the stream and the
// library's file log are process-wide.
#include "logging/library_log.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "tests/logging/allocation_counter.h"
#include "tests/logging/log_test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

namespace {

using ETWLogging::GetProcessLogStream;
using ETWLogging::LogStreamRecord;
using nvlogtest::ReadLogText;
using nvlogtest::SplitLines;

// The insertion writes part of its text before throwing. The tests use it to check what a throwing
// insertion leaves behind.
struct Throws {};
std::wostream& operator<<(std::wostream& out, const Throws&) {
    out << L"partial";
    throw std::runtime_error("insertion failed");
}

class LibraryLogStreamTest : public ::testing::Test {
protected:
    // One root scope serves the whole suite, because the stream and the file log are process-wide
    // and outlive single tests.
    static void SetUpTestSuite() { scope_ = new nvlogtest::LogRootScope(L"libstream"); }
    static void TearDownTestSuite() {
        delete scope_;
        scope_ = nullptr;
    }
    // The log path is <root>\NvInstru\<exe>\<exe>000.log, with the executable's base name used
    // twice.
    static std::wstring LogFile() {
        return scope_->Root() + L"\\NvInstru\\" + nvlogtest::ExeBaseName() + L"\\" + nvlogtest::ExeBaseName() +
               L"000.log";
    }
    static std::vector<std::wstring> Lines() { return SplitLines(ReadLogText(LogFile())); }
    // Gives an empty string when the file has no lines yet, so the find checks fail instead of
    // indexing an empty vector.
    static std::wstring LastLine() {
        const auto lines = Lines();
        return lines.empty() ? std::wstring() : lines.back();
    }
    static nvlogtest::LogRootScope* scope_;
};
nvlogtest::LogRootScope* LibraryLogStreamTest::scope_ = nullptr;

TEST_F(LibraryLogStreamTest, RecordsGoToTheLibraryFileLogByLevel) {
    // Passing true asks for the stream to be made if it does not exist yet.
    ASSERT_NE(GetProcessLogStream(true), nullptr);
    LogStreamRecord(ETWLogging::kLevelError, L"NvInstru", L"SendInstrumentData", 77)
        << L"wide " << "narrow " << 42 << L" " << -7;
    EXPECT_NE(LastLine().find(L"(Error)$"), std::wstring::npos) << LastLine();
    EXPECT_NE(LastLine().find(L"]$ wide narrow 42 -7"), std::wstring::npos) << LastLine();

    // None of the three records below may add a line. Level six is dropped, Normal is under the
    // file log's threshold, and a record with no text is refused.
    const size_t before = Lines().size();
    LogStreamRecord(ETWLogging::kLevelInformationHigh, L"f", L"fn", 1) << L"level six is dropped";
    LogStreamRecord(ETWLogging::kLevelNormal, L"f", L"fn", 1) << L"below the threshold";
    LogStreamRecord(ETWLogging::kLevelCritical, L"f", L"fn", 1);  // empty text: refused by the file log
    EXPECT_EQ(Lines().size(), before);
}

TEST_F(LibraryLogStreamTest, EveryLevelKeepsItsName) {
    CNvFileLog* log = NvInstruLog::GetProcessFileLog();
    ASSERT_NE(log, nullptr);
    const DWORD severity = log->GetSeverity();
    // The threshold is lowered so every level is written. The saved severity is put back at the
    // end, and the later tests depend on it.
    log->SetSeverity(ETWLogging::kLevelNormal);
    const struct {
        DWORD level;
        const wchar_t* name;
    } cases[] = {
        {ETWLogging::kLevelNormal, L"(Normal)$"},     {ETWLogging::kLevelWarning, L"(Warning)$"},
        {ETWLogging::kLevelInformation, L"(Information)$"}, {ETWLogging::kLevelError, L"(Error)$"},
        {ETWLogging::kLevelCritical, L"(Critical)$"},
    };
    for (const auto& c : cases) {
        LogStreamRecord(c.level, L"f", L"fn", 1) << L"level " << c.level;
        EXPECT_NE(LastLine().find(c.name), std::wstring::npos) << LastLine();
        EXPECT_NE(LastLine().find(L"]$ level " + std::to_wstring(c.level)), std::wstring::npos) << LastLine();
    }
    log->SetSeverity(severity);
}

TEST_F(LibraryLogStreamTest, ThrowingInsertionStillFlushesAndUnlocks) {
    // The text inserted before the throw, including the "partial" written by `Throws`, must still
    // reach the file as one record.
    EXPECT_THROW(LogStreamRecord(ETWLogging::kLevelError, L"f", L"fn", 1) << L"before " << Throws(),
                 std::runtime_error);
    EXPECT_NE(LastLine().find(L"]$ before partial"), std::wstring::npos) << LastLine();
    // The lock was left: another thread can write a record.
    std::thread other([] { LogStreamRecord(ETWLogging::kLevelError, L"f", L"fn", 2) << L"from another thread"; });
    other.join();
    EXPECT_NE(LastLine().find(L"from another thread"), std::wstring::npos);
}

TEST_F(LibraryLogStreamTest, FailedInsertionDoesNotLeakIntoTheNextRecord) {
    const wchar_t* missing = nullptr;
    // Inserting a null text fails that insertion only. The text before it is still written.
    LogStreamRecord(ETWLogging::kLevelError, L"f", L"fn", 1) << L"before a null text" << missing;
    EXPECT_NE(LastLine().find(L"]$ before a null text"), std::wstring::npos) << LastLine();
    LogStreamRecord(ETWLogging::kLevelError, L"f", L"fn", 2) << L"next record";
    EXPECT_NE(LastLine().find(L"]$ next record"), std::wstring::npos) << LastLine();
    // The failed record's text must not carry over into the next record.
    EXPECT_EQ(LastLine().find(L"null text"), std::wstring::npos) << LastLine();
}

TEST_F(LibraryLogStreamTest, BufferIsReusedWithoutAllocation) {
    const std::wstring text(300, L'r');
    // The record is formatted though under the threshold, so the stream's buffer grows to hold 300
    // characters before counting starts.
    LogStreamRecord(ETWLogging::kLevelWarning, L"f", L"fn", 1) << text;  // below threshold, still formatted
    ETWLogging::logstream* stream = GetProcessLogStream(true);
    size_t before = nvlogtest::AllocationCount();
    {
        // 201 characters exceed the small-string capacity. The counter must therefore register a
        // heap allocation, which proves it is live.
        std::wstring probe(200, L'p');
        probe.push_back(L'q');
    }
    ASSERT_GE(nvlogtest::AllocationCount() - before, 1u) << "the counter must see allocations";
    before = nvlogtest::AllocationCount();
    // Each pass repeats by hand what a record does: take the stream lock, set the level, insert,
    // flush and release. After the warm-up record none of the 20 passes may allocate.
    for (int i = 0; i < 20; ++i) {
        ::EnterCriticalSection(&stream->lock);
        stream->level = ETWLogging::kLevelWarning;
        *stream << text << i;
        stream->flush();
        ::LeaveCriticalSection(&stream->lock);
    }
    EXPECT_EQ(nvlogtest::AllocationCount() - before, 0u);
}

TEST_F(LibraryLogStreamTest, ConcurrentWritersProduceWholeRecords) {
    const size_t before = Lines().size();
    // Each record ends in 81 characters: 40 copies of one letter, a '|', then 40 more. Two writers
    // of 50 records each give 100 lines.
    auto writer = [](wchar_t letter) {
        for (int i = 0; i < 50; ++i) {
            LogStreamRecord(ETWLogging::kLevelError, L"f", L"fn", i) << std::wstring(40, letter) << L"|"
                                                                     << std::wstring(40, letter);
        }
    };
    std::thread a(writer, L'a'), b(writer, L'b');
    a.join();
    b.join();
    const auto lines = Lines();
    ASSERT_EQ(lines.size() - before, 100u);
    for (size_t i = before; i < lines.size(); ++i) {
        const std::wstring& line = lines[i];
        // The last character names the writer. A line whose text got interleaved would show the
        // other letter somewhere in its last 81 characters.
        const wchar_t letter = line[line.size() - 1];
        EXPECT_EQ(line.substr(line.size() - 81), std::wstring(40, letter) + L"|" + std::wstring(40, letter)) << line;
    }
}

// After the exit routine has taken the stream down, a late record (from a
// static destructor) finds no stream; it must not make a new one.
TEST(LogStreamSlot, NoStreamIsMadeAfterTheExitRoutine) {
    struct QuietBuf : ETWLogging::logstreambuf {
        void EmitRecord(const ETWLogging::logstream&, const wchar_t*) override {}
    };
    static int made = 0;
    // The factory counts its calls, so the test can show that `Get` after `Destroy` does not call
    // it again.
    const ETWLogging::detail::StreamSlot::Factory factory = [] {
        ++made;
        return new ETWLogging::logstream(new QuietBuf());
    };
    ETWLogging::detail::StreamSlot slot;
    ASSERT_NE(slot.Get(true, factory), nullptr);
    EXPECT_EQ(made, 1);
    // After `Destroy`, `Get(true, ...)` returns null and `made` stays at 1.
    slot.Destroy();
    EXPECT_EQ(slot.Get(true, factory), nullptr);
    EXPECT_EQ(made, 1);
}

}  // namespace
