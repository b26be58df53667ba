#include "driver/nv_lm_instrumentation.h"
#include "driver/startup_launch.h"

#include "tests/support/launch_record.h"
#include "tests/support/record_capture.h"
#include "tests/support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using nvtest::LaunchRecord;
using nvtest::LogEntry;
using testing::ElementsAre;

// Levels of the records this launcher writes: progress at 1, and process starts and refusals at 4.
constexpr DWORD kNormal = 1;
constexpr DWORD kError = 4;
constexpr DWORD kRecordTimeout = 30000;  // ms for a started stand-in to record itself
// The query formed for event 20 with affid 1234-99, lcid 1033 and wuiv 8.0, including its two
// blanks before /affid.
constexpr wchar_t kWorkedQuery[] = L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=8.0";

// Answers the Common Files lookup with `folder` (or with `result` and
// nothing) while it lives.
class CommonFilesAnswer {
public:
    // Kept in static members because GetFolderPath is installed as a plain function pointer.
    explicit CommonFilesAnswer(std::wstring folder, HRESULT result = S_OK) {
        folder_ = std::move(folder);
        result_ = result;
    }
    // Copying would create a second replacement of the same calls.
    CommonFilesAnswer(const CommonFilesAnswer&) = delete;
    CommonFilesAnswer& operator=(const CommonFilesAnswer&) = delete;

private:
    // Checks that the launcher asks for the common program files folder with no flags. It copies
    // at most MAX_PATH - 1 (259) characters and terminates them, so 259 is the longest folder it
    // can give. It answers result_ whatever the text, which the failure cases pair with an empty
    // folder.
    static HRESULT WINAPI GetFolderPath(HWND, int csidl, HANDLE, DWORD flags, wchar_t* path) {
        EXPECT_EQ(csidl, CSIDL_PROGRAM_FILES_COMMON);
        EXPECT_EQ(flags, 0u);
        const size_t length = std::min(folder_.size(), size_t{MAX_PATH - 1});
        folder_.copy(path, length);
        path[length] = L'\0';
        return result_;
    }
    static inline std::wstring folder_;
    static inline HRESULT result_ = S_OK;
    static constexpr startup_launch::SystemCalls kCalls = {&GetFolderPath};
    // Installs kCalls when the object is constructed and restores the previous calls when it is
    // destroyed.
    Plinth::SwappableCalls<startup_launch::SystemCalls>::ScopedReplacement replacement_{
        startup_launch::SwappableSystemCalls(), kCalls};
};

// A long Common Files folder of exactly `length` characters below C:\nvtests.
std::wstring FolderOfLength(size_t length) {
    // Appends a backslash and enough 'c's to reach the length, or cuts the folder when it is
    // already longer. For example, a 20-character scratch folder and a length of 228 get "\" plus
    // 207 'c's.
    std::wstring folder = nvtest::ScratchDirectory(L"long");
    if (folder.size() < length) folder += L"\\" + std::wstring(length - folder.size() - 1, L'c');
    folder.resize(length);
    return folder;
}

// The stand-ins at the place the program looks for them, an empty record
// before each test, and no stand-in left running after it.
class StartupLaunch : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(nvtest::InstallStartupStandins());
        nvtest::ClearLaunchRecords();
    }
    void TearDown() override {
        EXPECT_TRUE(nvtest::WaitForLaunchedProcesses(nvtest::ReadLaunchRecords(), 60000));
        nvtest::ClearLaunchRecords();
    }

    // A handle with SYNCHRONIZE and a wait of zero: WAIT_TIMEOUT means the process is not yet
    // signalled, so still running. A failed open counts as not running.
    static bool IsRunning(DWORD processId) {
        const Plinth::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
        return process && ::WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT;
    }

    CNvLMInstrumentation instrumentation_;
};

TEST_F(StartupLaunch, TheContainerReceivesTheWorkedCommandLineByteForByte) {
    // The expected paths are written out in full, so any other Common Files place would fail for
    // the wrong reason.
    ASSERT_EQ(nvtest::CommonFilesFolder(), L"C:\\Program Files\\Common Files") << "Common Files not at its default place";
    const std::wstring program = L"C:\\Program Files\\Common Files\\Norvane\\platform\\NvUICnt.exe";
    const std::wstring library = L"C:\\Program Files\\Common Files\\Norvane\\platform\\NvStartup.dll";
    // The command line starts with a space and the quoted library, then /dummy and the query
    // unchanged; the logged display puts the quoted program in front of it.
    const std::wstring commandLine = L" \"" + library + L"\" /dummy /context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=8.0";
    const std::wstring display = L"\"" + program + L"\" " + commandLine;

    const nvtest::RecordCapture capture;
    EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(kWorkedQuery), 0u);

    const std::vector<LaunchRecord> launches = nvtest::WaitForLaunchRecords(1, kRecordTimeout);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, commandLine);
    // Compared without regard to case, since the recorded path's letter case may differ.
    EXPECT_TRUE(_wcsicmp(launches[0].programPath.c_str(), program.c_str()) == 0) << "started from elsewhere";
    EXPECT_THAT(capture.Records(),
                ElementsAre(LogEntry{kNormal, L"InvokeNewInstruStartupDLL Started "},
                            LogEntry{kNormal, L"NvUICNT PAth " + program},
                            LogEntry{kNormal, L"Startup DLL Path " + library},
                            LogEntry{kNormal, L"Commandline " + commandLine},
                            LogEntry{kError, L"Start Create Process. Program : " + display},
                            LogEntry{kError, L"End Create Process. Program : " + display},
                            LogEntry{kError, L"Create Process Success. Error code = 0"}));
}

// Nothing holds on to the started program: once it has ended its process
// object is gone, and its id no longer opens. A handle kept by the starter
// would keep the ended process open for the starter's whole life.
TEST_F(StartupLaunch, AnEndedContainerIsHeldByNobody) {
    EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(kWorkedQuery), 0u);
    const std::vector<LaunchRecord> launches = nvtest::WaitForLaunchRecords(1, kRecordTimeout);
    ASSERT_EQ(launches.size(), 1u);
    const DWORD id = launches[0].processId;
    {
        // Seen still running (or already gone): wait for its end with a
        // handle of our own, then give that up too.
        const Plinth::UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, id));
        // A failed open means the process is already gone, and there is nothing to wait for.
        if (process) {
            ASSERT_EQ(::WaitForSingleObject(process.Get(), kRecordTimeout), WAIT_OBJECT_0);
        }
    }
    // The system lets go of an ended process's object shortly after its end,
    // not at once.
    const ULONGLONG deadline = ::GetTickCount64() + kRecordTimeout;
    bool held = true;
    while (held && ::GetTickCount64() < deadline) {
        held = Plinth::UniqueHandle(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id)).IsValid();
        if (held) ::Sleep(100);
    }
    EXPECT_FALSE(held) << "process " << id << " is still held open after it ended";
}

TEST_F(StartupLaunch, TwoCodesStartTwoProcessesAndTheSecondDoesNotWaitForTheFirst) {
    constexpr DWORD kStay = 8000;  // ms each stand-in stays alive after recording its start
    const nvtest::StandinStayAlive stay(kStay);
    const ULONGLONG started = ::GetTickCount64();
    EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(L"/context=10 /event=20"), 0u);
    EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(L"/context=10 /event=21"), 0u);
    const ULONGLONG bothReturned = ::GetTickCount64() - started;

    const std::vector<LaunchRecord> launches = nvtest::WaitForLaunchRecords(2, kRecordTimeout);
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_NE(launches[0].processId, launches[1].processId);
    // Both are still running once both have recorded their start: the
    // second was started while the first lived, and nobody waited for either.
    EXPECT_TRUE(IsRunning(launches[0].processId));
    EXPECT_TRUE(IsRunning(launches[1].processId));
    EXPECT_LT(bothReturned, ULONGLONG{kStay});
    std::vector<std::wstring> commandLines = {launches[0].commandLine, launches[1].commandLine};
    std::sort(commandLines.begin(), commandLines.end());
    const std::wstring library = L" \"" + nvtest::StandinFolder() + L"\\NvStartup.dll\" /dummy ";
    EXPECT_THAT(commandLines, ElementsAre(library + L"/context=10 /event=20", library + L"/context=10 /event=21"));
}

TEST_F(StartupLaunch, EveryStartOfARunIsRecordedWhole) {
    // Starts in quick succession: their stand-ins write the record at the
    // same time, and each start must still come back as one whole line.
    constexpr int kStarts = 12;
    for (int i = 0; i < kStarts; ++i)
        EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(L"/event=" + std::to_wstring(i)), 0u) << i;
    const std::vector<LaunchRecord> launches = nvtest::WaitForLaunchRecords(kStarts, kRecordTimeout);
    ASSERT_EQ(launches.size(), size_t{kStarts});
    std::vector<std::wstring> queries;
    const std::wstring prefix = L" \"" + nvtest::StandinFolder() + L"\\NvStartup.dll\" /dummy /event=";
    for (const LaunchRecord& launch : launches) {
        ASSERT_EQ(launch.commandLine.compare(0, prefix.size(), prefix), 0) << "unexpected command line";
        queries.push_back(launch.commandLine.substr(prefix.size()));
    }
    // Sorted as numbers, because as text "10" would come before "2".
    std::sort(queries.begin(), queries.end(), [](const std::wstring& a, const std::wstring& b) {
        return std::stoi(a) < std::stoi(b);
    });
    for (int i = 0; i < kStarts; ++i) EXPECT_EQ(queries[static_cast<size_t>(i)], std::to_wstring(i));
}

TEST_F(StartupLaunch, AMissingContainerAnswers2AndIsLogged) {
    const std::wstring commonFiles = nvtest::ScratchDirectory(L"common");
    // Only the library is put in the scratch Common Files. CreateProcess then fails with 2 (file
    // not found), and the launcher answers that code.
    nvtest::InstallCopy(nvtest::BinDir() + L"NvStartup.dll", commonFiles + L"\\Norvane\\platform\\NvStartup.dll");
    const CommonFilesAnswer answer(commonFiles);
    const nvtest::RecordCapture capture;
    EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(kWorkedQuery), 2u);
    EXPECT_EQ(capture.Texts(kError).back(), L"Create Process failed. Error code = 2");
}

// The checks behind the cases: 228 + 31 = 259 fits, 229 + 31 = 260 is over, and 230 gives a
// program path of exactly 259 but a library path of 261. At 231 and 259 both paths are over, yet
// only the program path is reported. That shows the program path is checked first and checking
// stops at the first path that does not fit.
TEST_F(StartupLaunch, PathsThatDoNotFitAreNeverStarted) {
    // NvUICnt.exe and NvStartup.dll add 29 and 31 characters to the folder;
    // a path fits in 259.
    const struct {
        const char* description;
        size_t folderLength;
        const wchar_t* skipRecord;  // null: the launch goes ahead
    } cases[] = {
        {"both fit, the library path exactly", 228, nullptr},
        {"library path one over", 229, L"Startup DLL path"},
        {"program path exactly, library path over", 230, L"Startup DLL path"},
        {"program path one over", 231, L"NvUICNT path"},
        {"longest folder the lookup can give", 259, L"NvUICNT path"},
    };
    for (const auto& c : cases) {
        const std::wstring folder = FolderOfLength(c.folderLength);
        const std::wstring platform = folder + L"\\Norvane\\platform";
        if (c.skipRecord == nullptr) {
            ASSERT_NO_FATAL_FAILURE(nvtest::InstallStartupStandins(platform)) << c.description;
        }
        const CommonFilesAnswer answer(folder);
        const nvtest::RecordCapture capture;
        const DWORD result = instrumentation_.InvokeNewInstruStartupDLL(kWorkedQuery);
        if (c.skipRecord == nullptr) {
            EXPECT_EQ(result, 0u) << c.description;
            const std::vector<LaunchRecord> launches = nvtest::WaitForLaunchRecords(1, kRecordTimeout, platform);
            ASSERT_EQ(launches.size(), 1u) << c.description;
            EXPECT_EQ(launches[0].commandLine, L" \"" + platform + L"\\NvStartup.dll\" /dummy " + kWorkedQuery);
            EXPECT_TRUE(nvtest::WaitForLaunchedProcesses(launches, 60000));
            continue;
        }
        // Every refused path answers ERROR_FILENAME_EXCED_RANGE and writes a single error record.
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << c.description;
        const std::wstring path =
            platform + (std::wstring(c.skipRecord) == L"NvUICNT path" ? L"\\NvUICnt.exe" : L"\\NvStartup.dll");
        EXPECT_THAT(capture.Texts(kError), ElementsAre(L"Launch skipped. " + std::wstring(c.skipRecord) +
                                                       L" longer than 259 characters : " + path))
            << c.description;
    }
}

TEST_F(StartupLaunch, ACommandLineOverTheFormattersLimitIsNeverStarted) {
    const std::wstring library = nvtest::StandinFolder() + L"\\NvStartup.dll";
    // " \"<library>\" /dummy " takes 11 characters besides the library path.
    const size_t roomForQuery = 1023 - library.size() - 11;
    // The prefix "/context=10 /event=20  /wuiv=" is 29 characters long, so padding with '9's makes
    // the whole command line exactly 1023 characters.
    const std::wstring fits = L"/context=10 /event=20  /wuiv=" + std::wstring(roomForQuery - 29, L'9');
    ASSERT_EQ(fits.size(), roomForQuery);
    {
        const nvtest::RecordCapture capture;
        // One more character makes 1024 and is refused; exactly 1023 is started below.
        EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(fits + L"9"), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
        EXPECT_THAT(capture.Texts(kError),
                    ElementsAre(L"Launch skipped. Commandline of 1024 characters is longer than 1023"));
    }
    EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(fits), 0u);
    const std::vector<LaunchRecord> launches = nvtest::WaitForLaunchRecords(1, kRecordTimeout);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].commandLine, L" \"" + library + L"\" /dummy " + fits);
}

// A failed lookup carrying a Win32 code answers that code. Any other failure, or a success with an
// empty folder, answers ERROR_PATH_NOT_FOUND. Only the start record and the refusal are written.
TEST_F(StartupLaunch, AnUnknownCommonFilesFolderStartsNothing) {
    const struct {
        const char* description;
        HRESULT result;
        DWORD expected;
    } cases[] = {
        {"lookup failed with a Win32 code", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), ERROR_ACCESS_DENIED},
        {"lookup failed without one", E_FAIL, ERROR_PATH_NOT_FOUND},
        {"lookup succeeded with nothing", S_OK, ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        const CommonFilesAnswer answer(L"", c.result);
        const nvtest::RecordCapture capture;
        EXPECT_EQ(instrumentation_.InvokeNewInstruStartupDLL(kWorkedQuery), c.expected) << c.description;
        EXPECT_THAT(capture.Records(),
                    ElementsAre(LogEntry{kNormal, L"InvokeNewInstruStartupDLL Started "},
                                LogEntry{kError, L"Launch skipped. Common Files folder not found. Error code = " +
                                                     std::to_wstring(c.expected)}))
            << c.description;
    }
}

}  // namespace
