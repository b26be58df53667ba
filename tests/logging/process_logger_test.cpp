// The process logger, its forwarding of Plinth messages and the program's
// log stream, in a process of their own: all of them are process-wide. The
// first test makes the holder (a forced file log); the others use it.
#include "logging/file_logging.h"
#include "logging/log_builder.h"
#include "logging/log_level.h"
#include "logging/log_stream.h"
#include "logging/process_logger.h"
#include "platform/registry/reg_key.h"
#include "tests/logging/allocation_counter.h"
#include "tests/logging/log_test_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using ETWLogging::CDefaultLogBuilder;
using ETWLogging::LogMechanism;
using nvlogtest::ReadLogText;
using nvlogtest::SplitLines;

// Made once for the suite and not deleted here, so the override stays in place for the whole
// process, including the holder made by the first test.
nvlogtest::LogRootScope* g_scope = nullptr;

class ProcessLoggerTest : public ::testing::Test {
protected:
    // Runs before any test, so the first GetProcessLogger call makes its log under the scratch
    // root.
    static void SetUpTestSuite() { g_scope = new nvlogtest::LogRootScope(L"processlogger"); }
    static std::wstring LogFile() {
        // <root>\NvLumoAct\<exe>\<exe>000.log, the first file of the forced file log.
        return g_scope->Root() + L"\\NvLumoAct\\" + nvlogtest::ExeBaseName() + L"\\" + nvlogtest::ExeBaseName() +
               L"000.log";
    }
    static std::vector<std::wstring> Lines() { return SplitLines(ReadLogText(LogFile())); }
    static std::wstring LastLine() {
        const auto lines = Lines();
        return lines.empty() ? std::wstring() : lines.back();
    }
    // The text of a line, after its last "]$ " piece.
    static std::wstring TextOf(const std::wstring& line) {
        const size_t at = line.find(L"]$ ");
        // Cuts after the first "]$ " in the line. A line without that piece gives an empty string,
        // which fails the comparisons instead of throwing.
        return at == std::wstring::npos ? std::wstring() : line.substr(at + 3);
    }
};

TEST_F(ProcessLoggerTest, RacingFirstCallersShareOneHolder) {
    std::atomic<bool> go{false};
    std::vector<ETWLogging::LogHolder*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            seen[i] = &ETWLogging::GetProcessLogger(nullptr, L"NvLumoAct", nullptr, nullptr, 1);
        });
    }
    go = true;
    for (auto& t : threads) t.join();
    // All eight threads see the same holder, so only one was made despite the race.
    for (auto* holder : seen) EXPECT_EQ(holder, seen[0]);
    ASSERT_NE(seen[0]->logger, nullptr);
    EXPECT_NE(dynamic_cast<ETWLogging::CLogging*>(seen[0]->logger), nullptr) << "forced file log";
    EXPECT_EQ(seen[0]->plinthHandler, &ETWLogging::CPlinthLogHandler::Instance());
    // Making the holder also puts CPlinthLogHandler into the Plinth handler slot.
    EXPECT_EQ(Plinth::CLogger::RegisteredHandler(), &ETWLogging::CPlinthLogHandler::Instance());

    // Later arguments change nothing.
    ETWLogging::LogHolder& again = ETWLogging::GetProcessLogger(L"X", L"Other", nullptr, L"host", 0);
    EXPECT_EQ(&again, seen[0]);
    EXPECT_EQ(ETWLogging::PeekProcessLogger(), seen[0]);
}

TEST_F(ProcessLoggerTest, LogRecordKeeps4160CharactersAndCuts4161To2080) {
    struct Case {
        size_t length;
        size_t expected;
    } cases[] = {{2081, 2081}, {4160, 4160}, {4161, 2080}, {6000, 2080}};
    for (const Case& c : cases) {
        const std::wstring text(c.length, L'c');
        EXPECT_EQ(ETWLogging::LogRecord(4, L"test", L"fn", 1, L"%s", text.c_str()), 0u) << c.length;
        EXPECT_EQ(TextOf(LastLine()), std::wstring(c.expected, L'c')) << c.length;
    }
    // "%%" in the format comes out as a single "%".
    EXPECT_EQ(ETWLogging::LogRecord(4, L"test", L"fn", 1, L"literal 100%% and %s", L"more"), 0u);
    EXPECT_EQ(TextOf(LastLine()), L"literal 100% and more");
}

TEST_F(ProcessLoggerTest, PlinthMessagesReachTheLoggerWithoutThreshold) {
    struct Case {
        DWORD type;
        const wchar_t* level;
    } cases[] = {{0, L"(Normal)"}, {1, L"(Normal)"}, {2, L"(Error)"}, {7, L"(Warning)"}};
    for (const Case& c : cases) {
        EXPECT_EQ(Plinth::CLogger::Log(c.type, L"Registry\\reg_key", L"Plinth::CRegKey::Open", 5, L"type %u",
                                       c.type),
                  0u);
        const std::wstring line = LastLine();
        EXPECT_NE(line.find(c.level), std::wstring::npos) << line;
        EXPECT_EQ(TextOf(line), L"type " + std::to_wstring(c.type)) << line;
    }
    EXPECT_EQ(ETWLogging::CPlinthLogHandler::MapType(3), 2u);
}

TEST_F(ProcessLoggerTest, ConsoleStreamReachesTheProcessLogger) {
    ASSERT_NE(ETWLogging::GetProcessLogStream(true), nullptr);
    // The record is written when the temporary is destroyed at the end of the statement;
    // kLevelInformationHigh prints as "(Information)".
    ETWLogging::LogStreamRecord(ETWLogging::kLevelInformationHigh, L"NvLMInstru", L"wmain", 60)
        << L"level " << 6 << " prints as Information";
    EXPECT_NE(LastLine().find(L"(Information)$"), std::wstring::npos) << LastLine();
    EXPECT_EQ(TextOf(LastLine()), L"level 6 prints as Information");

    const size_t before = Lines().size();
    ETWLogging::LogStreamRecord(ETWLogging::kLevelError, L"f", L"fn", 1);  // empty: refused by the file log
    ETWLogging::LogStreamRecord(ETWLogging::kLevelNormal, L"f", L"fn", 1) << L"below the threshold";
    // Neither the empty Error record nor the Normal one adds a line.
    EXPECT_EQ(Lines().size(), before);
}

TEST_F(ProcessLoggerTest, ConsoleStreamReusesItsBuffer) {
    const std::wstring text(500, L'r');
    ETWLogging::LogStreamRecord(ETWLogging::kLevelWarning, L"f", L"fn", 1) << text << 1;
    // The first record sizes the stream's buffer. The probe then shows that the counter does see
    // allocations.
    size_t before = nvlogtest::AllocationCount();
    {
        std::wstring probe(300, L'p');
        probe.push_back(L'q');
    }
    ASSERT_GE(nvlogtest::AllocationCount() - before, 1u) << "the counter must see allocations";
    before = nvlogtest::AllocationCount();
    for (int i = 0; i < 10; ++i) {
        ETWLogging::LogStreamRecord(ETWLogging::kLevelWarning, L"f", L"fn", 1) << text << i;
    }
    // Ten more records of the same length allocate nothing, so the stream reuses its buffer.
    EXPECT_EQ(nvlogtest::AllocationCount() - before, 0u);
}

// The mechanism choice reads HKLM\SOFTWARE\Norvane\Logging; the value is
// written scrambled, as the suite stores it, and removed afterwards.
TEST(LogMechanismChoice, RegistryAndForce) {
    constexpr wchar_t kKey[] = L"SOFTWARE\\Norvane\\Logging";
    Plinth::CRegKey probe;
    // Records whether the key already existed, so that only a key made by this test is deleted at
    // the end.
    const bool keyExisted = probe.Open(HKEY_LOCAL_MACHINE, kKey, KEY_READ) == 0;
    (void)probe.Close();
    struct Case {
        const char* description;
        int value;  // -1: no value; -2: plain (unscrambled) 1
        int forceFileLog;
        LogMechanism expected;
    } cases[] = {
        {"no value: ETW", -1, 0, LogMechanism::Etw},
        {"1: file log", 1, 0, LogMechanism::File},
        {"2: ETW", 2, 0, LogMechanism::Etw},
        {"0: ETW", 0, 0, LogMechanism::Etw},
        {"plain 1 is not read: ETW", -2, 0, LogMechanism::Etw},
        {"forced without value", -1, 1, LogMechanism::File},
        {"forced over 2", 2, 1, LogMechanism::File},
        {"force other than 1 does not force", -1, 2, LogMechanism::Etw},
    };
    for (const Case& c : cases) {
        Plinth::CObfuscatedRegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, kKey), 0u);
        (void)key.DeleteValue(L"Logging Mechanism");
        if (c.value >= 0) {
            ASSERT_EQ(key.SetDWORDValue(L"Logging Mechanism", static_cast<DWORD>(c.value)), 0u);
        } else if (c.value == -2) {
            const DWORD one = 1;
            // -2 writes a raw REG_DWORD 1, which ChooseMechanism does not read as 1.
            ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"Logging Mechanism", REG_DWORD, &one, 4), 0);
        }
        // Only a stored 1, or forceFileLog equal to exactly 1, selects the file log. Stored 0 or
        // 2, no value, or the raw 1 select ETW.
        EXPECT_EQ(CDefaultLogBuilder::ChooseMechanism(c.forceFileLog), c.expected) << c.description;
        (void)key.DeleteValue(L"Logging Mechanism");
    }
    if (!keyExisted) ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kKey, KEY_WOW64_64KEY, 0);
    if (!keyExisted) {
        EXPECT_EQ(CDefaultLogBuilder::ChooseMechanism(0), LogMechanism::Etw) << "no key: ETW";
    }
}

TEST(LogBuilder, RefusesBadArgumentsAndCountsOneReference) {
    nvlogtest::LogRootScope scope(L"builder");
    CDefaultLogBuilder builder;
    ETWLogging::CLoggingIf* logger = nullptr;
    // An empty group or an empty host is refused and leaves `logger` null.
    EXPECT_FALSE(builder.BuildEx(nullptr, L"", nullptr, nullptr, 1, logger));
    EXPECT_FALSE(builder.BuildEx(nullptr, L"G", nullptr, L"", 1, logger));
    EXPECT_EQ(logger, nullptr);
    ASSERT_TRUE(builder.Build(L"G", nullptr, nullptr, 1, logger));
    ASSERT_NE(logger, nullptr);
    // Build refuses an output that is already non-null, so a held logger is never overwritten.
    EXPECT_FALSE(builder.Build(L"G", nullptr, nullptr, 1, logger)) << "the output already holds a logger";
    // The new logger starts with one reference: AddRef gives 2, and two Releases bring the count
    // back to 0.
    EXPECT_EQ(logger->AddRef(), 2u);
    EXPECT_EQ(logger->Release(), 1u);
    EXPECT_EQ(logger->Release(), 0u);  // deletes it
}

}  // namespace
