/*
 * Tests CNvFileLog against a private log root. Each NvFileLogTest builds logs for one group and
 * checks the files, lines and Config numbers they leave behind. The cases cover when the folder
 * and first file appear, the line layout, the threshold and enabled flag, message length,
 * host-suffixed names, argument checks, rotation over numbered files, and settings read from the
 * log's own and the common log.ini and corrected there. Two cases use NvInstruLog's free
 * functions: composing a wininit rename entry, and making the process-wide log lazily at first
 * use.
 */
#include "logging/ini_reader.h"
#include "logging/ini_value_codec.h"
#include "tests/support/test_env.h"
#include "logging/library_log.h"
#include "logging/nv_file_log.h"
#include "tests/logging/log_test_env.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using nvlogtest::FileExists;
using nvlogtest::LogRootScope;
using nvlogtest::ReadLogText;
using nvlogtest::SplitLines;

// Lets MakeLog return owned logs that are deleted when the test or inner block ends.
// SeverityZeroAndEnableZeroFromIni relies on this to drop its first log before it makes the
// second.
struct LogDeleter {
    void operator()(CNvFileLog* log) const { delete log; }
};
using LogPtr = std::unique_ptr<CNvFileLog, LogDeleter>;

class NvFileLogTest : public nvlogtest::FileLogTest {
protected:
    NvFileLogTest() : FileLogTest(L"nvfilelog", L"NvInstru") {}

    LogPtr MakeLog(const wchar_t* host = nullptr) {
        LogPtr log(new CNvFileLog());
        // EXPECT rather than ASSERT, so the log is still returned and later checks also report.
        EXPECT_EQ(log->Initialize(L"NvInstru", nullptr, host), 0u);
        return log;
    }
};

TEST_F(NvFileLogTest, FirstRecordMakesFolderAndFileWithByteOrderMark) {
    LogPtr log = MakeLog();
    // Initialize alone makes no folder; the first record does.
    EXPECT_FALSE(FileExists(Folder()));
    EXPECT_EQ(log->LogError(L"NvInstru", L"SendInstrumentData", 12, L"failed: %s %d", L"x", 5), 0u);
    bool bom = false;
    const std::vector<std::wstring> lines = SplitLines(ReadLogText(File(0), &bom));
    EXPECT_TRUE(bom);
    ASSERT_EQ(lines.size(), 1u);
    const std::wstring exe = L" [" + nvlogtest::ExeBaseName() + L".exe";
    // An error line carries "(Error)" between $ separators, and the message follows the module
    // part's closing "]$ ".
    EXPECT_NE(lines[0].find(L"$ -- (Error)$"), std::wstring::npos) << lines[0];
    EXPECT_NE(lines[0].find(L"]$ failed: x 5"), std::wstring::npos) << lines[0];
    // Writing to file 000 for the first time stores no LastLogIdx; only a switch to another file
    // stores it, as the rotation test shows.
    EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::nullopt);
}

TEST_F(NvFileLogTest, ModuleOnlyChangesTheNameShownInTheLine) {
    CNvFileLog log;
    // The module handle changes only the name shown in the line; the folder is still named after
    // this test executable.
    ASSERT_EQ(log.Initialize(L"NvInstru", ::GetModuleHandleW(L"kernel32.dll"), nullptr), 0u);
    EXPECT_EQ(log.GetFolder(), Folder());
    EXPECT_EQ(log.LogError(L"f", L"fn", 1, L"shown as the module"), 0u);
    const std::vector<std::wstring> lines = SplitLines(ReadLogText(File(0)));
    ASSERT_EQ(lines.size(), 1u);
    // The name is right-aligned in the bracket: "kernel32.dll" has 12 characters and gets three
    // leading spaces, 15 in all.
    EXPECT_NE(lines[0].find(L"$ [   kernel32.dll]$ shown as the module"), std::wstring::npos) << lines[0];
}

TEST_F(NvFileLogTest, ThresholdEnabledStateAndLevelChecks) {
    LogPtr log = MakeLog();
    // With no ini files the threshold keeps Information and Critical and drops Normal and Warning,
    // yet every call returns 0.
    EXPECT_EQ(log->LogNormal(L"f", L"fn", 1, L"dropped normal"), 0u);
    EXPECT_EQ(log->LogWarning(L"f", L"fn", 1, L"dropped warning"), 0u);
    EXPECT_EQ(log->LogInformation(L"f", L"fn", 1, L"kept information"), 0u);
    EXPECT_EQ(log->LogCritical(L"f", L"fn", 1, L"kept critical"), 0u);
    log->SetEnabled(false);
    EXPECT_EQ(log->LogCritical(L"f", L"fn", 1, L"dropped while disabled"), 0u);
    // The level question is the threshold alone, as for the program's file log.
    EXPECT_TRUE(log->IsLevelEnabled(3));
    EXPECT_FALSE(log->IsLevelEnabled(2));
    // LogText at level 1 is written although the level is below the threshold and the log is
    // disabled.
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 1, L"direct text ignores both"), 0u);
    // Levels 7 and 0 and empty text are refused with 87 and write nothing.
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 7, L"level 7"), 87u);
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 0, L"level 0"), 87u);
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 3, L""), 87u);

    const std::wstring text = ReadLogText(File(0));
    for (const wchar_t* kept : {L"kept information", L"kept critical", L"direct text ignores both"}) {
        EXPECT_NE(text.find(kept), std::wstring::npos) << kept;
    }
    for (const wchar_t* dropped : {L"dropped", L"level 7", L"level 0"}) {
        EXPECT_EQ(text.find(dropped), std::wstring::npos) << dropped;
    }
    // Three lines: the two kept level calls and the direct text.
    EXPECT_EQ(SplitLines(text).size(), 3u);
}

TEST_F(NvFileLogTest, LongMessagesKeep4159Characters) {
    LogPtr log = MakeLog();
    const std::wstring message(5000, L'm');
    EXPECT_EQ(log->LogError(L"f", L"fn", 1, L"%s", message.c_str()), 0u);
    const std::vector<std::wstring> lines = SplitLines(ReadLogText(File(0)));
    ASSERT_EQ(lines.size(), 1u);
    const size_t firstM = lines[0].find(L"mmmm");
    // Split lines carry no CR LF, so the difference counts the message characters alone: 4159 of
    // the 5000.
    EXPECT_EQ(lines[0].size() - firstM, 4159u);
}

TEST_F(NvFileLogTest, HostSuffixNamesTheFiles) {
    LogPtr log = MakeLog(L"x");
    EXPECT_EQ(log->LogError(L"f", L"fn", 1, L"hosted"), 0u);
    // The host goes between the executable name and the index, as <exe>_x000.log, and the file
    // without a host is not made.
    EXPECT_TRUE(FileExists(File(0, L"x")));
    EXPECT_FALSE(FileExists(File(0)));
}

TEST_F(NvFileLogTest, EmptyGroupOrHostIsRefused) {
    CNvFileLog log;
    // An empty group or empty host gives 87, while a null host is accepted. A refused Initialize
    // leaves the log uninitialized, so the next Uninitialize gives 20002.
    EXPECT_EQ(log.Initialize(L"", nullptr, nullptr), 87u);
    EXPECT_EQ(log.Initialize(L"NvInstru", nullptr, L""), 87u);
    EXPECT_EQ(log.Uninitialize(), 20002u);
    EXPECT_EQ(log.Initialize(L"NvInstru", nullptr, nullptr), 0u);
    // A second Initialize gives 20001; after one Uninitialize, a second one gives 20002 again.
    EXPECT_EQ(log.Initialize(L"NvInstru", nullptr, nullptr), 20001u);
    EXPECT_EQ(log.Uninitialize(), 0u);
    EXPECT_EQ(log.Uninitialize(), 20002u);
}

TEST_F(NvFileLogTest, RotatesThroughTheFilesAndBackToTheFirst) {
    const DWORD maxSize = 25600;
    // Written before MakeLog, because the log reads its settings in Initialize.
    WriteIni(LogIni(), L"MaxSize", maxSize);
    LogPtr log = MakeLog();
    ASSERT_EQ(log->GetMaxSize(), maxSize);
    struct Step {
        const char* description;
        DWORD fillIndex;  // this file is made full before the record
        DWORD expectedFile;
        DWORD expectedLastLogIdx;
    } steps[] = {
        {"000 full: 001 started", 0, 1, 1},
        {"001 full: 002 started", 1, 2, 2},
        {"002 full: 000 truncated", 2, 0, 0},
    };
    // Three files are in use by default, so after 002 the index wraps to 000, which is emptied and
    // then holds only the new record.
    for (const Step& s : steps) {
        // Filling a file to exactly MaxSize makes the next record move on to the next file.
        nvlogtest::MakeFullLog(File(s.fillIndex), maxSize);
        EXPECT_EQ(log->LogError(L"f", L"fn", 1, L"record after %S", s.description), 0u) << s.description;
        const std::vector<std::wstring> lines = SplitLines(ReadLogText(File(s.expectedFile)));
        ASSERT_EQ(lines.size(), 1u) << s.description;
        EXPECT_NE(lines[0].find(L"record after"), std::wstring::npos) << s.description;
        // LastLogIdx follows every switch, including the wrap back to 0.
        EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::optional<DWORD>(s.expectedLastLogIdx)) << s.description;
    }
}

TEST_F(NvFileLogTest, LastLogIdxBeyondMaxEntriesRestartsAtZero) {
    // 7 lies beyond the three files, so the log starts again at index 0 and the record lands in
    // 000.
    WriteIni(LogIni(), L"LastLogIdx", 7);
    nvlogtest::MakeFullLog(File(0), 1000);
    LogPtr log = MakeLog();
    ASSERT_EQ(log->GetMaxEntries(), 3u);
    EXPECT_EQ(log->LogError(L"f", L"fn", 1, L"fresh"), 0u);
    EXPECT_EQ(SplitLines(ReadLogText(File(0))).size(), 1u);
    EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::optional<DWORD>(0));
}

TEST_F(NvFileLogTest, OutOfRangeValuesAreRewrittenInTheirOwnFile) {
    // MaxSize 1000 and MaxEntries 101 are out of range, so the defaults 153600 and 3 apply. The
    // own file's Severity 6 is out of range too, so the common file's 2 applies.
    WriteIni(LogIni(), L"MaxSize", 1000);
    WriteIni(CommonIni(), L"MaxEntries", 101);
    WriteIni(CommonIni(), L"Severity", 2);
    WriteIni(LogIni(), L"Severity", 6);  // above the library's 0..5
    LogPtr log = MakeLog();
    EXPECT_EQ(log->GetMaxSize(), 153600u);
    EXPECT_EQ(log->GetMaxEntries(), 3u);
    EXPECT_EQ(log->GetSeverity(), 2u);
    // Each corrected value is written back to the file it came from: MaxEntries to the common ini
    // only, never to the log's own one.
    EXPECT_EQ(ReadIni(LogIni(), L"MaxSize"), std::optional<DWORD>(153600));
    EXPECT_EQ(ReadIni(CommonIni(), L"MaxEntries"), std::optional<DWORD>(3));
    EXPECT_EQ(ReadIni(LogIni(), L"MaxEntries"), std::nullopt);
    // The log's own file gets the value current then: the common file's 2.
    EXPECT_EQ(ReadIni(LogIni(), L"Severity"), std::optional<DWORD>(2));
}

TEST_F(NvFileLogTest, OwnIniOverridesCommonIni) {
    // For a key present in both files the log's own ini wins, and a key found only in the common
    // ini (Options) still applies.
    WriteIni(CommonIni(), L"MaxSize", 30000);
    WriteIni(LogIni(), L"MaxSize", 40000);
    WriteIni(CommonIni(), L"Options", 0x3C);
    LogPtr log = MakeLog();
    EXPECT_EQ(log->GetMaxSize(), 40000u);
    EXPECT_EQ(log->GetOptions(), 0x3Cu);
}

TEST_F(NvFileLogTest, SeverityZeroAndEnableZeroFromIni) {
    WriteIni(LogIni(), L"Severity", 0);
    {
        LogPtr log = MakeLog();
        // Severity 0 lets level 1 through, so even LogNormal is written.
        EXPECT_TRUE(log->IsLevelEnabled(1));
        EXPECT_EQ(log->LogNormal(L"f", L"fn", 1, L"normal passes"), 0u);
    }
    // The inner block has ended, so the first log is already deleted before its file is read and
    // before the next log is made.
    EXPECT_NE(ReadLogText(File(0)).find(L"normal passes"), std::wstring::npos);
    WriteIni(LogIni(), L"Enable", 0);
    LogPtr off = MakeLog();
    // Enable 0 switches the log off but leaves the threshold, so IsLevelEnabled still answers by
    // threshold alone.
    EXPECT_FALSE(off->IsEnabled());
    EXPECT_TRUE(off->IsLevelEnabled(5)) << "the threshold alone";
    EXPECT_EQ(off->LogCritical(L"f", L"fn", 1, L"dropped while off"), 0u);
    EXPECT_EQ(ReadLogText(File(0)).find(L"dropped while off"), std::wstring::npos);
}

TEST_F(NvFileLogTest, PlainDecimalValueWithPlainHeaderIsAccepted) {
    Plinth::IniValueHeader header;
    header.size = 4;
    header.type = 4;
    // The common ini sits directly in the root, which the Win32 profile functions do not create.
    nvtest::EnsureDirectory(scope_.Root());
    const auto bytes = Plinth::SerializeIniHeader(header);
    ASSERT_TRUE(::WritePrivateProfileStructW(L"Config", L"_MaxEntries", const_cast<BYTE*>(bytes.data()), 36,
                                             CommonIni().c_str()));
    // _MaxEntries holds the serialized header and MaxEntries the plain decimal text "5", and the
    // log accepts this pair as 5.
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Config", L"MaxEntries", L"5", CommonIni().c_str()));
    LogPtr log = MakeLog();
    EXPECT_EQ(log->GetMaxEntries(), 5u);
}

TEST_F(NvFileLogTest, FileStandingInForAFolderIsReplaced) {
    // A plain file standing where the group folder belongs gets replaced by the folder at the
    // first record.
    nvtest::InstallFile(scope_.Root() + L"\\NvInstru", "not a folder");
    LogPtr log = MakeLog();
    EXPECT_EQ(log->LogError(L"f", L"fn", 1, L"written anyway"), 0u);
    EXPECT_EQ(SplitLines(ReadLogText(File(0))).size(), 1u);
}

TEST_F(NvFileLogTest, FolderThatCannotBeMadeSwitchesTheLogOffForGood) {
    const std::wstring blocker = scope_.Root() + L"\\NvInstru";
    nvtest::InstallFile(blocker, "held open");
    // Share mode 0 keeps the file from being deleted or replaced while it is held, so the folder
    // cannot be made.
    Plinth::UniqueFile held(::CreateFileW(blocker.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    LogPtr log = MakeLog();
    // The failed folder gives 87 and switches the log off. Unlike Enable 0, this also makes
    // IsLevelEnabled false.
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 5, L"cannot be written"), 87u);
    EXPECT_FALSE(log->IsEnabled());
    EXPECT_FALSE(log->IsLevelEnabled(6));
    // Closing the handle clears the way, but the log does not try again.
    held.Reset();
    // Even with the way clear now, the log stays off.
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 5, L"still not written"), 87u);
    EXPECT_FALSE(FileExists(File(0)));
}

TEST(WinInitDeleteEntry, SectionAndLineEnds) {
    struct Case {
        const char* description;
        std::string existing;
        std::string expected;
    } cases[] = {
        {"empty file", "", "\r\n[rename]\r\nNUL=C:\\PROGRA~1\\X\r\n"},
        {"other sections only", "[boot]\r\na=b\r\n", "\r\n[rename]\r\nNUL=C:\\PROGRA~1\\X\r\n"},
        {"section present, ends in LF", "[Rename]\r\nNUL=C:\\A\r\n", "NUL=C:\\PROGRA~1\\X\r\n"},
        {"lower-case section, no final LF", "[rename]\r\nNUL=C:\\A", "\r\nNUL=C:\\PROGRA~1\\X\r\n"},
    };
    // The entry always ends in CR LF. A "[rename]" header is added only when no rename section
    // exists, matched regardless of case. A leading CR LF is added when the existing text is
    // empty, has no such section, or does not end in a line feed.
    for (const Case& c : cases) {
        EXPECT_EQ(NvInstruLog::ComposeWinInitDeleteEntry(c.existing, "C:\\PROGRA~1\\X"), c.expected) << c.description;
    }
}

// The entry point runs under the loader lock: the log is made at the first
// record instead, once, and no log is made after the detach.
TEST_F(NvFileLogTest, LogIsMadeAtTheFirstRecordAndReleasedAtDetach) {
    // The log's mutex is named after the executable, so being unable to open it shows that no log
    // was made.
    const std::wstring mutexName = nvlogtest::ExeBaseName() + ETWLogging::detail::kMutexSuffix;
    for (DWORD reason : {DWORD{DLL_PROCESS_ATTACH}, DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}})
        NvInstruLog::OnLibraryEntryNotification(reason);
    EXPECT_FALSE(Plinth::UniqueHandle(::OpenMutexW(SYNCHRONIZE, FALSE, mutexName.c_str())))
        << "nothing made under the loader lock";
    EXPECT_FALSE(FileExists(Folder()));

    CNvFileLog* first = NvInstruLog::GetProcessFileLog();
    ASSERT_NE(first, nullptr);
    // A second call returns the same pointer: the log is made once.
    EXPECT_EQ(NvInstruLog::GetProcessFileLog(), first);
    EXPECT_EQ(first->LogError(L"f", L"fn", 1, L"through the published log"), 0u);
    EXPECT_NE(ReadLogText(File(0)).find(L"through the published log"), std::wstring::npos);
    NvInstruLog::OnLibraryEntryNotification(DLL_PROCESS_DETACH);
    // After process detach the getter returns null instead of making a new log.
    EXPECT_EQ(NvInstruLog::GetProcessFileLog(), nullptr);
}

}  // namespace
