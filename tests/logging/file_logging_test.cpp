/*
 * Tests the file back end, CLogging, and the library's CNvFileLog in a scratch
 * common-application-data folder that nvlogtest::FileLogTest provides. The tests cover folder and
 * file creation, line layout and byte-order mark, clamping of severity, size and entry count, ini
 * overrides, and rotation through numbered files recorded in LastLogIdx. Each test builds logs
 * with MakeLog and reads results back through ReadLogText, SplitLines and ReadIni. Cross-writer
 * coordination is checked by holding the log's named mutex from a thread, by swapping the
 * file-size query for a hook, and by running log_writer.exe processes.
 */
#include "logging/file_logging.h"
#include "logging/file_log_core.h"
#include "logging/ini_reader.h"
#include "logging/nv_file_log.h"
#include "tests/logging/log_test_env.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using ETWLogging::CLogging;
using nvlogtest::FileExists;
using nvlogtest::ReadLogText;
using nvlogtest::SplitLines;

class FileLoggingTest : public nvlogtest::FileLogTest {
protected:
    FileLoggingTest() : FileLogTest(L"filelogging", L"NvLumoAct") {}

    // Each call makes an independent CLogging on the same group. host, when given, is passed
    // through to Initialize and must succeed.
    std::unique_ptr<CLogging> MakeLog(const wchar_t* host = nullptr) {
        auto log = std::make_unique<CLogging>();
        EXPECT_EQ(log->Initialize(L"NvLumoAct", nullptr, host), 0u);
        return log;
    }
};

TEST_F(FileLoggingTest, FirstRecordMakesFolderAndFile) {
    auto log = MakeLog();
    // A level-6 record appears as "(Information)". The new file starts with a byte-order mark.
    EXPECT_EQ(log->LogText(L"src\\NvLMInstru", L"wmain", 52, 6, L"OOBE v3 Instrumentation - START"), 0u);
    bool bom = false;
    const auto lines = SplitLines(ReadLogText(File(0), &bom));
    EXPECT_TRUE(bom);
    ASSERT_EQ(lines.size(), 1u);
    // The executable name with ".exe" is right-aligned in 15 characters and cut to 15. For
    // example, a base of 5 characters gives 9 characters and 6 leading spaces, while a base of 17
    // characters gets no padding and loses its last 6 characters.
    const std::wstring expectedTail = L"$ -- (Information)$ [" + std::wstring(15 - std::min<size_t>(15, nvlogtest::ExeBaseName().size() + 4), L' ') +
                                      (nvlogtest::ExeBaseName() + L".exe").substr(0, 15) +
                                      L"]$ OOBE v3 Instrumentation - START";
    EXPECT_EQ(lines[0].substr(22), expectedTail);
    // Writing the first file does not store LastLogIdx; only a rotation does.
    EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::nullopt);
}

TEST_F(FileLoggingTest, ModuleNamesTheLogAndItsMutex) {
    CLogging log;
    // A module handle names both the folder and the mutex after that module; here the module is
    // kernel32.
    ASSERT_EQ(log.Initialize(L"NvLumoAct", ::GetModuleHandleW(L"kernel32.dll"), nullptr), 0u);
    EXPECT_EQ(log.GetFolder(), scope_.Root() + L"\\NvLumoAct\\kernel32");
    Plinth::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE, FALSE, L"kernel32_BEF7F93D59AC7993C4462A529A4460FB"));
    EXPECT_TRUE(mutex);
    EXPECT_EQ(log.LogText(L"f", L"fn", 1, 4, L"named after the module"), 0u);
    // The file is named after the module, followed by 000.log.
    const auto lines = SplitLines(ReadLogText(log.GetFolder() + L"\\kernel32000.log"));
    ASSERT_EQ(lines.size(), 1u);
    // The executable piece still shows the process's executable.
    EXPECT_NE(lines[0].find(nvlogtest::ExeBaseName().substr(0, 11)), std::wstring::npos) << lines[0];
}

// Clamping ranges: severity 1..6, MaxSize 262144..10485760, MaxEntries 2..100.
TEST_F(FileLoggingTest, SeverityClampingAndFiltering) {
    auto log = MakeLog();
    struct Case {
        DWORD set;
        DWORD expected;
    } cases[] = {{0, 1}, {1, 1}, {4, 4}, {6, 6}, {9, 6}};
    for (const Case& c : cases) {
        log->SetSeverity(c.set);
        EXPECT_EQ(log->GetSeverity(), c.expected) << c.set;
    }
    log->SetSeverity(3);
    // At threshold 3, levels 3 through 6 pass and levels 1 and 2 do not.
    for (DWORD level = 1; level <= 6; ++level) EXPECT_EQ(log->IsLevelEnabled(level), level >= 3) << level;
    log->SetMaxSize(1);
    EXPECT_EQ(log->GetMaxSize(), 262144u);
    log->SetMaxSize(0xFFFFFFFF);
    EXPECT_EQ(log->GetMaxSize(), 10485760u);
    log->SetMaxEntries(1);
    EXPECT_EQ(log->GetMaxEntries(), 2u);
    log->SetMaxEntries(101);
    EXPECT_EQ(log->GetMaxEntries(), 100u);
}

// Enable=0 in log.ini suppresses LogFormat only. LogError and LogText are still written.
TEST_F(FileLoggingTest, EnableZeroStopsLogFormatButNotLogText) {
    WriteIni(LogIni(), L"Enable", 0);
    auto log = MakeLog();
    EXPECT_FALSE(log->IsEnabled());
    EXPECT_EQ(log->LogFormat(5, L"f", L"fn", 1, L"%s", L"through LogFormat"), 0u);
    EXPECT_EQ(log->LogError(L"f", L"fn", 1, L"fixed level"), 0u);
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 1, L"direct"), 0u);
    const std::wstring text = ReadLogText(File(0));
    EXPECT_EQ(text.find(L"through LogFormat"), std::wstring::npos);
    EXPECT_NE(text.find(L"fixed level"), std::wstring::npos);
    EXPECT_NE(text.find(L"direct"), std::wstring::npos);
}

// Severity 0 from the ini is kept as 0, even though SetSeverity(0) would clamp it to 1, and it
// lets level 1 through.
TEST_F(FileLoggingTest, SeverityZeroFromIniLetsNormalThrough) {
    WriteIni(CommonIni(), L"Severity", 0);
    auto log = MakeLog();
    EXPECT_EQ(log->GetSeverity(), 0u);
    EXPECT_EQ(log->LogFormat(1, L"f", L"fn", 1, L"normal"), 0u);
    EXPECT_NE(ReadLogText(File(0)).find(L"normal"), std::wstring::npos);
}

TEST_F(FileLoggingTest, LogFormatKeeps4159Characters) {
    auto log = MakeLog();
    const std::wstring message(5000, L'm');
    EXPECT_EQ(log->LogFormat(3, L"f", L"fn", 1, L"%s", message.c_str()), 0u);
    const auto lines = SplitLines(ReadLogText(File(0)));
    ASSERT_EQ(lines.size(), 1u);
    // Counted from the first "mmmm" to the end of the line, 4159 characters of the 5000-character
    // argument remain.
    EXPECT_EQ(lines[0].size() - lines[0].find(L"mmmm"), 4159u);
}

TEST_F(FileLoggingTest, HostSuffixNamesTheFiles) {
    auto log = MakeLog(L"x");
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 3, L"hosted"), 0u);
    // The host suffix appears in the file name, which File(0, L"x") builds.
    EXPECT_TRUE(FileExists(File(0, L"x")));
}

TEST_F(FileLoggingTest, RotatesThroughTheFilesAndBackToTheFirst) {
    const DWORD maxSize = 262144;
    auto log = MakeLog();
    struct Step {
        const char* description;
        DWORD fillIndex;
        DWORD expectedFile;
        DWORD expectedLastLogIdx;
    } steps[] = {
        {"000 full: 001 started", 0, 1, 1},
        {"001 full: 002 started", 1, 2, 2},
        {"002 full: 000 truncated", 2, 0, 0},
    };
    // Each step fills the named file to maxSize. The next record then starts the following index
    // with a fresh byte-order mark and stores that index as LastLogIdx. After 002 the log wraps to
    // 000 and truncates it.
    for (const Step& s : steps) {
        nvlogtest::MakeFullLog(File(s.fillIndex), maxSize);
        EXPECT_EQ(log->LogText(L"f", L"fn", 1, 4, L"rotated record"), 0u) << s.description;
        bool bom = false;
        const auto lines = SplitLines(ReadLogText(File(s.expectedFile), &bom));
        EXPECT_TRUE(bom) << s.description;
        ASSERT_EQ(lines.size(), 1u) << s.description;
        EXPECT_NE(lines[0].find(L"rotated record"), std::wstring::npos) << s.description;
        EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::optional<DWORD>(s.expectedLastLogIdx)) << s.description;
    }
}

// A file left without its byte-order mark (the mark's write failed on a
// full disk) is started afresh, mark first.
TEST_F(FileLoggingTest, AFileShorterThanItsByteOrderMarkIsStartedAfresh) {
    // Two stored contents are tried: empty, and one byte, both shorter than the two-byte UTF-16
    // mark. No rotation happens, so LastLogIdx stays unwritten.
    for (const std::string& stored : {std::string(), std::string("\xFF")}) {
        nvtest::EnsureDirectory(Folder());
        nvtest::InstallFile(File(0), stored);
        auto log = MakeLog();
        EXPECT_EQ(log->LogText(L"f", L"fn", 1, 4, L"after the mark"), 0u) << stored.size();
        bool bom = false;
        const auto lines = SplitLines(ReadLogText(File(0), &bom));
        EXPECT_TRUE(bom) << stored.size();
        ASSERT_EQ(lines.size(), 1u) << stored.size();
        EXPECT_NE(lines[0].find(L"after the mark"), std::wstring::npos) << stored.size();
        EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::nullopt) << stored.size();
    }
}

// A writer stuck while holding the mutex: each record waiting for it is
// dropped with ERROR_TIMEOUT (1460) and nothing is written without the
// mutex; only the first record waits the whole time.
TEST_F(FileLoggingTest, RecordsWhileAnotherHoldsTheMutexAreDroppedAndWaitOnlyOnce) {
    auto log = MakeLog();
    // Manual-reset events: held tells the test the thread owns the mutex, and release lets the
    // thread give it up.
    const Plinth::UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const Plinth::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // The same name the log opens for this executable's mutex.
    const std::wstring mutexName = nvlogtest::ExeBaseName() + ETWLogging::detail::kMutexSuffix;
    std::thread holder([&] {
        const Plinth::UniqueHandle mutex(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, mutexName.c_str()));
        if (!mutex || ::WaitForSingleObject(mutex.Get(), 10000) != WAIT_OBJECT_0) return;
        ::SetEvent(held.Get());
        ::WaitForSingleObject(release.Get(), 60000);
        ::ReleaseMutex(mutex.Get());
    });
    // If the thread never got the mutex, the loop is skipped. The thread is joined before
    // ASSERT_TRUE, because destroying a joinable std::thread terminates the program.
    const bool holding = ::WaitForSingleObject(held.Get(), 10000) == WAIT_OBJECT_0;
    ULONGLONG waited[3] = {};
    DWORD results[3] = {};
    for (int i = 0; holding && i < 3; ++i) {
        const ULONGLONG start = ::GetTickCount64();
        results[i] = log->LogText(L"f", L"fn", 1, 4, L"while held");
        waited[i] = ::GetTickCount64() - start;
    }
    ::SetEvent(release.Get());
    holder.join();
    ASSERT_TRUE(holding);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(results[i], static_cast<DWORD>(ERROR_TIMEOUT)) << i;
    // Only the first record waits at least 6.5 s. The next two return in under 2 s, still with
    // ERROR_TIMEOUT.
    EXPECT_GE(waited[0], 6500u);
    EXPECT_LT(waited[1], 2000u);
    EXPECT_LT(waited[2], 2000u);
    // Nothing was written without the mutex, so file 000 was never created.
    EXPECT_FALSE(FileExists(File(0)));

    // Once the mutex is free, records are written again.
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 4, L"released"), 0u);
    const auto lines = SplitLines(ReadLogText(File(0)));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(L"released"), std::wstring::npos);
}

// The path the size hook appends to. It is a global because the hook is a plain function pointer
// with no context argument.
std::wstring g_foreignLogFile;

// Measures, then lets a writer of another logon session (whose mutex is
// another object) append a line before the record is written.
BOOL WINAPI MeasureThenAppendForeignLine(HANDLE file, PLARGE_INTEGER size) {
    // Measures the size first and appends afterwards, so the size the log receives is already
    // stale when it writes.
    const BOOL measured = ::GetFileSizeEx(file, size);
    const Plinth::UniqueFile other(::CreateFileW(g_foreignLogFile.c_str(), FILE_APPEND_DATA,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    static const wchar_t kLine[] = L"foreign line\r\n";
    DWORD written = 0;
    // Subtracting one wchar_t drops the terminating zero: kLine holds 15 wide characters, 30
    // bytes, so 28 bytes are written for the 14 visible characters.
    if (other) ::WriteFile(other.Get(), kLine, sizeof kLine - sizeof(wchar_t), &written, nullptr);
    return measured;
}

TEST_F(FileLoggingTest, ARecordLandsAfterWhatAnotherSessionAppendedMeanwhile) {
    auto log = MakeLog();
    ASSERT_EQ(log->LogText(L"f", L"fn", 1, 4, L"first"), 0u);
    g_foreignLogFile = File(0);
    // A reference to the log's size-query pointer. It is saved, replaced for exactly one record,
    // then restored.
    auto& sizeQuery = ETWLogging::detail::LogFileSizeQuery();
    const auto saved = sizeQuery;
    sizeQuery = &MeasureThenAppendForeignLine;
    // The foreign line must come between "first" and "second"; an overwritten or torn line would
    // fail the checks below.
    const DWORD result = log->LogText(L"f", L"fn", 1, 4, L"second");
    sizeQuery = saved;
    EXPECT_EQ(result, 0u);
    const auto lines = SplitLines(ReadLogText(File(0)));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(L"first"), std::wstring::npos);
    EXPECT_EQ(lines[1], L"foreign line");
    EXPECT_NE(lines[2].find(L"second"), std::wstring::npos);
}

// A writer that remembers the index it used must follow another writer's
// rotation, not start (and truncate) the next file a second time.
TEST_F(FileLoggingTest, FollowsRotationByAnotherWriter) {
    // Both logs share a folder. second rotates to 001 after 000 is filled, and first, which last
    // used 000, must then write into 001 without truncating it.
    auto first = MakeLog();
    auto second = MakeLog();
    EXPECT_EQ(first->LogText(L"f", L"fn", 1, 4, L"first before"), 0u);
    nvlogtest::MakeFullLog(File(0), 262144);
    EXPECT_EQ(second->LogText(L"f", L"fn", 1, 4, L"second rotates"), 0u);
    EXPECT_EQ(first->LogText(L"f", L"fn", 1, 4, L"first after"), 0u);
    const auto lines = SplitLines(ReadLogText(File(1)));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(L"second rotates"), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"first after"), std::wstring::npos);
    EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::optional<DWORD>(1));
}

// A level outside 1..6 is refused without a trace: no file is made, and a
// full file does not make it start the next one.
TEST_F(FileLoggingTest, RefusedLevelTouchesNoFile) {
    auto log = MakeLog();
    // Levels 0 and 7 return 87 and create no file. Even with 000 full, they start no 001 and store
    // no LastLogIdx.
    for (DWORD level : {0u, 7u}) {
        EXPECT_EQ(log->LogText(L"f", L"fn", 1, level, L"refused"), 87u) << level;
        EXPECT_FALSE(FileExists(File(0))) << level;
    }
    nvlogtest::MakeFullLog(File(0), 262144);
    for (DWORD level : {0u, 7u}) {
        EXPECT_EQ(log->LogText(L"f", L"fn", 1, level, L"refused"), 87u) << level;
        EXPECT_FALSE(FileExists(File(1))) << level;
        EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::nullopt) << level;
    }
}

TEST_F(FileLoggingTest, LastLogIdxBeyondMaxEntriesRestartsAtZero) {
    // A LastLogIdx of 7 is beyond the default three entries, so writing restarts at 000. The new
    // record is the only line there, and LastLogIdx is rewritten as 0.
    WriteIni(LogIni(), L"LastLogIdx", 7);
    nvlogtest::MakeFullLog(File(0), 1000);
    auto log = MakeLog();
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 4, L"fresh"), 0u);
    EXPECT_EQ(SplitLines(ReadLogText(File(0))).size(), 1u);
    EXPECT_EQ(ReadIni(LogIni(), L"LastLogIdx"), std::optional<DWORD>(0));
}

TEST_F(FileLoggingTest, OutOfRangeValuesAreRewrittenInTheirOwnFile) {
    // Each out-of-range value is rewritten in the file it came from. log.ini's MaxSize 1000
    // becomes 262144 there; common MaxEntries 101 becomes 3 in the common file; log.ini's Severity
    // 7 becomes 3. The common MaxSize is shadowed and left as it was.
    WriteIni(LogIni(), L"MaxSize", 1000);
    WriteIni(CommonIni(), L"MaxSize", 500000);  // shadowed by the log's own value
    WriteIni(CommonIni(), L"MaxEntries", 101);
    WriteIni(LogIni(), L"Severity", 7);
    auto log = MakeLog();
    EXPECT_EQ(log->GetMaxSize(), 262144u);
    EXPECT_EQ(log->GetMaxEntries(), 3u);
    EXPECT_EQ(log->GetSeverity(), 3u);
    EXPECT_EQ(ReadIni(LogIni(), L"MaxSize"), std::optional<DWORD>(262144));
    EXPECT_EQ(ReadIni(CommonIni(), L"MaxSize"), std::optional<DWORD>(500000));
    EXPECT_EQ(ReadIni(CommonIni(), L"MaxEntries"), std::optional<DWORD>(3));
    EXPECT_EQ(ReadIni(LogIni(), L"MaxEntries"), std::nullopt);
    EXPECT_EQ(ReadIni(LogIni(), L"Severity"), std::optional<DWORD>(3));
}

template <typename Log>
DWORD SettingOf(Log& log, const std::wstring& key) {
    // Picks the getter by key name; any other key reads the severity.
    return key == L"MaxSize" ? log.GetMaxSize() : key == L"MaxEntries" ? log.GetMaxEntries() : log.GetSeverity();
}

// The deliverables accept different ranges: a common value one of them
// accepts stays in the file for it, the other uses its default in memory.
TEST_F(FileLoggingTest, CommonIniValueOneDeliverableAcceptsIsKeptForIt) {
    // Cases pair the program's value and the library's value with what the common ini holds
    // afterwards. For example, MaxEntries 50 stays stored for the program while the library uses 3
    // in memory.
    const struct {
        const char* description;
        const wchar_t* key;
        DWORD stored, program, library, storedAfter;
    } cases[] = {
        {"entries only the program accepts", L"MaxEntries", 50, 50, 3, 50},
        {"severity only the program accepts", L"Severity", 6, 6, 3, 6},
        {"size only the library accepts", L"MaxSize", 30000, 262144, 30000, 30000},
        // Rewritten with the program's default, which suits the library too.
        {"size neither accepts", L"MaxSize", 20000000, 262144, 262144, 262144},
    };
    for (const auto& c : cases) {
        WriteIni(CommonIni(), c.key, c.stored);
        EXPECT_EQ(SettingOf(*MakeLog(), c.key), c.program) << c.description;
        // The library log uses a different group but reads the same common ini.
        CNvFileLog library;
        ASSERT_EQ(library.Initialize(L"NvInstru", nullptr, nullptr), 0u) << c.description;
        EXPECT_EQ(SettingOf(library, c.key), c.library) << c.description;
        EXPECT_EQ(ReadIni(CommonIni(), c.key), std::optional<DWORD>(c.storedAfter)) << c.description;
    }
}

TEST_F(FileLoggingTest, FolderThatCannotBeMadeSwitchesTheLogOffForGood) {
    // A file sits where the group folder should be made, so creating the folder fails. The record
    // returns 87 and the log switches itself off.
    nvtest::InstallFile(scope_.Root() + L"\\NvLumoAct", "a file where the group folder belongs");
    auto log = MakeLog();
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 5, L"lost"), 87u);
    EXPECT_FALSE(log->IsEnabled());
    EXPECT_FALSE(log->IsLevelEnabled(6));
    ::DeleteFileW((scope_.Root() + L"\\NvLumoAct").c_str());
    // Even after the blocking file is deleted, the log stays off and never makes the folder.
    EXPECT_EQ(log->LogText(L"f", L"fn", 1, 5, L"still lost"), 87u);
    EXPECT_FALSE(FileExists(Folder()));
}

TEST_F(FileLoggingTest, InitializeAndUninitializeCodes) {
    CLogging log;
    // An empty group or empty host returns 87. Uninitialize before Initialize returns 20002, and a
    // second Initialize returns 20001. Uninitialize restores severity 3, and a null buffer for the
    // folder returns 87.
    EXPECT_EQ(log.Initialize(L"", nullptr, nullptr), 87u);
    EXPECT_EQ(log.Initialize(L"NvLumoAct", nullptr, L""), 87u);
    EXPECT_EQ(log.Uninitialize(), 20002u);
    EXPECT_EQ(log.Initialize(L"NvLumoAct", nullptr, nullptr), 0u);
    EXPECT_EQ(log.Initialize(L"NvLumoAct", nullptr, nullptr), 20001u);
    log.SetSeverity(6);
    EXPECT_EQ(log.Uninitialize(), 0u);
    EXPECT_EQ(log.GetSeverity(), 3u);
    wchar_t buffer[MAX_PATH];
    EXPECT_EQ(log.GetCommonAppDataFolder(buffer, MAX_PATH), 0u);
    EXPECT_EQ(std::wstring(buffer), scope_.CommonAppData());
    EXPECT_EQ(log.GetCommonAppDataFolder(nullptr, MAX_PATH), 87u);
}

// Two processes write the same log at once: every line must be whole.
// Both writers start together, and the library's writers go through two
// rotations: a writer that skipped the mutex would tear lines or truncate a
// file the other has just started.
TEST_F(FileLoggingTest, TwoProcessesWriteWholeLinesOnly) {
    struct Mode {
        const wchar_t* mode;
        const wchar_t* group;
    } modes[] = {{L"program", L"NvLumoAct"}, {L"library", L"NvInstru"}};
    // Each of the two processes writes 350 lines, so 700 lines are expected per mode.
    const int count = 350;
    for (const Mode& m : modes) {
        // The event is created before either process and set only after both exist, so both
        // writers can be released at once.
        const Plinth::UniqueHandle start(::CreateEventW(nullptr, TRUE, FALSE, L"NvLogWriterStart"));
        ASSERT_TRUE(start);
        std::vector<Plinth::UniqueHandle> processes;
        for (const wchar_t* tag : {L"AAAA", L"BBBB"}) {
            // The command line passes the mode, the common application data folder, the line count
            // and the tag.
            std::wstring command = L"\"" + nvtest::BinDir() + L"log_writer.exe\" " + m.mode + L" \"" +
                                   scope_.CommonAppData() + L"\" " + std::to_wstring(count) + L" " + tag;
            STARTUPINFOW startup{};
            startup.cb = sizeof(startup);
            PROCESS_INFORMATION info{};
            ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                         &startup, &info))
                << ::GetLastError();
            ::CloseHandle(info.hThread);
            processes.emplace_back(info.hProcess);
        }
        ::SetEvent(start.Get());
        for (auto& process : processes) {
            ASSERT_EQ(::WaitForSingleObject(process.Get(), 120000), WAIT_OBJECT_0);
            DWORD code = 1;
            ::GetExitCodeProcess(process.Get(), &code);
            EXPECT_EQ(code, 0u) << m.mode;
        }
        // Both writers log under the group folder, in a log_writer subfolder.
        const std::wstring folder = scope_.Root() + L"\\" + m.group + L"\\log_writer";
        // The library's smaller files rotate during the run: gather them all.
        std::vector<std::wstring> lines;
        for (const wchar_t* file : {L"\\log_writer000.log", L"\\log_writer001.log", L"\\log_writer002.log"}) {
            for (std::wstring& line : SplitLines(ReadLogText(folder + file))) lines.push_back(std::move(line));
        }
        // All 700 lines must be found across the three files.
        ASSERT_EQ(lines.size(), 2u * count) << m.mode;
        int seen[2] = {0, 0};
        for (const std::wstring& line : lines) {
            // After "]$ ", each body must be the tag, 200 of its letter, and the tag again. Any
            // torn or interleaved line fails this check.
            const size_t body = line.find(L"]$ ");
            ASSERT_NE(body, std::wstring::npos) << line;
            const std::wstring text = line.substr(body + 3);
            const bool isA = text.rfind(L"AAAA", 0) == 0;
            const std::wstring tag = isA ? L"AAAA" : L"BBBB";
            EXPECT_EQ(text, tag + std::wstring(200, isA ? L'a' : L'b') + tag) << line;
            ++seen[isA ? 0 : 1];
        }
        EXPECT_EQ(seen[0], count) << m.mode;
        EXPECT_EQ(seen[1], count) << m.mode;
    }
}

// A record written after the exit routine freed the process logger (from a
// static destructor) finds no holder: it returns 0 and writes nothing,
// instead of reaching the freed logger.
TEST_F(FileLoggingTest, RecordAfterTheLoggerIsGoneAtExitIsDropped) {
    // In late mode the helper stores both LogRecord results in late.txt. "0 0" means both calls
    // returned 0, and the log holds only the 2 records written while the logger was present.
    EXPECT_EQ(nvlogtest::RunLogWriter(L"late \"" + scope_.CommonAppData() + L"\" 2 LATE-RECORD"),
              std::optional<DWORD>(0));
    EXPECT_EQ(nvtest::ReadFileBytes(scope_.CommonAppData() + L"\\late.txt"), "0 0")
        << "LogRecord's result, logger present";
    const std::wstring log = ReadLogText(scope_.Root() + L"\\NvLumoAct\\log_writer\\log_writer000.log");
    EXPECT_EQ(SplitLines(log).size(), 2u) << log;
    EXPECT_EQ(log.find(L"LATE-RECORD"), std::wstring::npos) << log;
}

}  // namespace
