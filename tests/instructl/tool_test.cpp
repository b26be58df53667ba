// Runs of the real NvInstruCtl.exe in the test prefix; every effect is
// checked through the readers of the program and the libraries themselves.
#include "tests/instructl/tool_runner.h"

#include "connectivity/internet_presence.h"
#include "driver/last_run.h"
#include "driver/nv_lm_instrumentation.h"
#include "driver/qsr_util.h"
#include "driver/registry_enum.h"
#include "instructl/command_line.h"
#include "instructl/commands.h"
#include "instructl/console_output.h"
#include "instructl/log_paths.h"
#include "instructl/log_root_access.h"
#include "instructl/status_report.h"
#include "logging/file_log_layout.h"
#include "logging/file_logging.h"
#include "logging/ini_reader.h"
#include "logging/library_log.h"
#include "logging/log_builder.h"
#include "logging/nv_file_log.h"
#include "platform/directory.h"
#include "platform/module_identity.h"
#include "platform/registry/flat_reg_key.h"
#include "platform/registry/reg_key.h"
#include "platform/rt_mui.h"
#include "platform/unique_resource.h"
#include "tests/support/file_security.h"
#include "tests/support/narrow_text.h"
#include "tests/support/test_env.h"
#include "wsclient/service_endpoint.h"

#include <tuple>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using instructltest::RunTool;
using instructltest::ToolRun;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

constexpr wchar_t kGuid[] = L"{139852FD-073E-49bb-AD50-8F4BD63DF491}";
constexpr wchar_t kInstruKey[] = L"SOFTWARE\\Norvane\\OemInfo\\Instru";
constexpr wchar_t kOnlineKey[] = L"SOFTWARE\\NorvaneOnline";
constexpr wchar_t kTestLogGroup[] = L"NvInstruCtlTests";

using nvtest::Narrow;

std::wstring LogRoot() {
    std::wstring root;
    EXPECT_EQ(ETWLogging::GetLogRoot(root), 0u);
    return root;
}

// The name the program's log takes in this process: the executable's.
std::wstring OwnLogName() {
    std::wstring name = Plinth::GetModuleFileNameString(nullptr);
    name = name.substr(name.rfind(L'\\') + 1);
    return name.substr(0, name.rfind(L'.'));
}

// Names of the entries in `folder` (not below it) that match `pattern`.
std::vector<std::wstring> FileNames(const std::wstring& folder, const wchar_t* pattern = L"*") {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const Plinth::UniqueFind find(::FindFirstFileW((folder + L"\\" + pattern).c_str(), &found));
    if (!find) return names;
    do {
        if (std::wstring(found.cFileName) != L"." && std::wstring(found.cFileName) != L"..")
            names.push_back(found.cFileName);
    } while (::FindNextFileW(find.Get(), &found));
    return names;
}

std::optional<DWORD> ScrambledFlatDword(const char* key, const char* name) {
    Plinth::FlatRegKey flat;
    DWORD value = 0, type = REG_NONE, size = sizeof(value);
    if (flat.Open(HKEY_LOCAL_MACHINE, key, KEY_QUERY_VALUE) != ERROR_SUCCESS ||
        flat.QueryValue(name, &type, &value, &size, Plinth::FlatRegKey::kScrambled, false) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, sizeof(value));
    return value;
}

std::optional<DWORD> LoggingMechanism() {
    Plinth::CObfuscatedRegKey key;
    DWORD value = 0;
    if (key.Open(HKEY_LOCAL_MACHINE, ETWLogging::kLoggingKey, KEY_READ) != ERROR_SUCCESS ||
        key.QueryDWORDValue(ETWLogging::kLoggingMechanismValue, value) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::wstring GuidKey() { return std::wstring(CNvLMInstrumentation::kEventCodesKey) + kGuid; }

// Fixed keys and log folders the tool writes, emptied before and after each
// test; the common log.ini is put back as it was.
class ToolTest : public testing::Test {
protected:
    ToolTest()
        : instru_(kInstruKey),
          logging_(ETWLogging::kLoggingKey),
          online_(kOnlineKey),
          testLogs_(LogRoot() + kTestLogGroup),
          commonIni_(LogRoot() + ETWLogging::kLogIniName),
          savedCommonIni_(nvtest::ReadFileBytes(commonIni_)),
          hadCommonIni_(::GetFileAttributesW(commonIni_.c_str()) != INVALID_FILE_ATTRIBUTES),
          programIni_(LogRoot() + instructl::kProgramLogFolder + L"\\" + ETWLogging::kLogIniName),
          savedProgramIni_(nvtest::ReadFileBytes(programIni_)),
          hadProgramIni_(::GetFileAttributesW(programIni_.c_str()) != INVALID_FILE_ATTRIBUTES) {
        nvtest::RemoveTree(testLogs_);
        nvtest::RemoveTree(LogRoot() + NvInstruLog::kLibraryLogGroup + L"\\" + OwnLogName());
    }
    ~ToolTest() override {
        nvtest::RemoveTree(testLogs_);
        nvtest::RemoveTree(LogRoot() + NvInstruLog::kLibraryLogGroup + L"\\" + OwnLogName());
        for (const auto& [path, bytes, had] : {std::make_tuple(commonIni_, savedCommonIni_, hadCommonIni_),
                                               std::make_tuple(programIni_, savedProgramIni_, hadProgramIni_)}) {
            if (had) {
                nvtest::InstallFile(path, bytes);
            } else {
                ::DeleteFileW(path.c_str());
            }
        }
    }

    // The test log as a log that has written: one record in its first file.
    void MakeTestLog() const {
        ETWLogging::CLogging log;
        ASSERT_EQ(log.Initialize(kTestLogGroup, nullptr, nullptr), 0u);
        ASSERT_EQ(log.LogText(L"file", L"function", 1, 4, L"the test log exists"), 0u);
    }

    std::wstring TestLog() const { return std::wstring(kTestLogGroup) + L"\\" + OwnLogName(); }
    std::wstring TestLogIni() const { return testLogs_ + L"\\" + OwnLogName() + L"\\" + ETWLogging::kLogIniName; }

    static ToolRun Succeeds(const std::vector<std::wstring>& arguments) {
        ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 0u) << Narrow(run.error);
        EXPECT_EQ(run.error, L"");
        return run;
    }

    nvtest::FixedKey instru_;
    nvtest::FixedKey logging_;
    nvtest::FixedKey online_;
    std::wstring testLogs_;
    std::wstring commonIni_;
    std::string savedCommonIni_;
    bool hadCommonIni_;
    std::wstring programIni_;
    std::string savedProgramIni_;
    bool hadProgramIni_;
};

// Everything the tool could change, as one comparable text.
std::wstring WorldState(const std::wstring& logIni, const std::wstring& commonIni) {
    std::wstring state;
    for (const std::wstring& guid : CNvRegistryEnum::GetSubKeys(CNvLMInstrumentation::kEventCodesKey)) {
        state += L"guid " + guid + L";";
        for (const std::wstring& event : CNvRegistryEnum::GetSubKeys(CNvLMInstrumentation::kEventCodesKey + guid)) {
            state += L"event " + event + L";";
        }
    }
    const registration::EndpointChoice endpoint = registration::ReadEndpoint();
    state += L"url " + endpoint.url + L";";
    state += L"mechanism " + std::to_wstring(LoggingMechanism().value_or(99)) + L";";
    state += L"assume " + std::to_wstring(ScrambledFlatDword(connectivity::kAssumeConnectedKey, connectivity::kAssumeConnectedValue).value_or(99)) + L";";
    state += L"log.ini " + std::to_wstring(nvtest::ReadFileBytes(logIni).size()) + L";";
    state += L"common " + std::to_wstring(nvtest::ReadFileBytes(commonIni).size()) + L";";
    return state;
}

TEST_F(ToolTest, BadInputExitsTwoWithOneLineAndChangesNothing) {
    // Some state to keep: an event, a log.ini and a URL that must survive.
    MakeTestLog();
    Succeeds({L"add-event", kGuid, L"KEPT", L"k=1"});
    Succeeds({L"log-config", TestLog(), L"Severity=2"});
    Succeeds({L"service-url", L"https://127.0.0.1:9/kept"});
    const std::wstring before = WorldState(TestLogIni(), commonIni_);

    const std::vector<std::vector<std::wstring>> cases = {
        {},
        {L"frobnicate", L"x"},
        {L"logging"},
        {L"logging", L"both"},
        {L"log-config"},
        {L"log-config", TestLog(), L"Severity"},
        {L"log-config", TestLog(), L"Severity=1", L"MaxSize"},
        {L"log-config", TestLog(), L"Severity=1", L"MaxEntries=4294967296"},
        {L"log-config", TestLog(), L"Severity=1", L"Severity=7"},
        {L"log-config", L"common", L"MaxEntries=11"},
        {L"log-config", L"..\\" + TestLog(), L"Severity=1"},
        {L"connectivity", L"assume"},
        {L"connectivity", L"assume", L"yes"},
        {L"service-url"},
        {L"service-url", L""},
        {L"service-url", L"not a url"},
        {L"service-url", L"https://:443/x"},
        {L"service-url", L"https://127.0.0.1:99999/x"},
        {L"service-url", L"http://127.0.0.1:8080/x"},
        {L"add-event"},
        {L"add-event", kGuid},
        {L"add-event", L"{139852FD-073E-49bb-AD50}", L"NEW", L"a=1"},
        {L"add-event", kGuid, L"NEW", L"a=1", L"novalue"},
        {L"add-event", kGuid, L"NEW", L"a=1", L"n:dword=4294967296"},
        {L"add-event", kGuid, L"KEPT", L"a=1"},
        {L"decode", L"HKLM\\SOFTWARE\\Norvane\\Logging"},
        {L"decode", L"HKXX\\SOFTWARE\\Norvane\\Logging", L"Logging Mechanism"},
        {L"decode", L"HKEY_USERS\\.DEFAULT\\Software", L"v"},
        {L"decode", L"", L"v"},
        {L"show-log", L"--tail"},
        {L"log-config", L"NvLumoAct\\NvLMInstro", L"Severity=1"},
        {L"log-config", std::wstring(kTestLogGroup) + L"\\none", L"Severity=1"},
        {L"service-url", L"https://127.0.0.1:9/a b"},
        {L"service-url", L"https://127.0.0.1:9/a\nb"},
        {L"service-url", L"https://user:secret@127.0.0.1:9/x"},
        {L"add-event", kGuid, L"NEW\nLINE", L"a=1", L"novalue\r\n"},
    };
    for (const auto& arguments : cases) {
        std::wstring line;
        for (const std::wstring& argument : arguments) line += L"[" + argument + L"]";
        SCOPED_TRACE(Narrow(line));
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_EQ(run.out, L"");
        EXPECT_EQ(run.error.rfind(L"NvInstruCtl: ", 0), 0u) << Narrow(run.error);
        ASSERT_FALSE(run.error.empty());
        EXPECT_EQ(run.error.find(L'\n'), run.error.size() - 1) << "one line";
        EXPECT_EQ(WorldState(TestLogIni(), commonIni_), before);
    }
}

TEST_F(ToolTest, LoggingSwitchIsWhatTheProgramChooses) {
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0), ETWLogging::LogMechanism::Etw);
    EXPECT_THAT(Succeeds({L"logging", L"file"}).out, HasSubstr(L"rotating files"));
    EXPECT_EQ(LoggingMechanism(), std::optional<DWORD>(1));
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0), ETWLogging::LogMechanism::File);

    EXPECT_EQ(Succeeds({L"decode", L"HKLM\\SOFTWARE\\Norvane\\Logging", L"Logging Mechanism"}).out,
              L"REG_DWORD 1 (0x00000001)    (scrambled, key-class form)\n");

    Succeeds({L"logging", L"etw"});
    EXPECT_EQ(ETWLogging::CDefaultLogBuilder::ChooseMechanism(0), ETWLogging::LogMechanism::Etw);
}

TEST_F(ToolTest, LogConfigValuesAreWhatTheProgramsLogReads) {
    MakeTestLog();
    Succeeds({L"log-config", TestLog(), L"Severity=1", L"MaxSize=524288", L"MaxEntries=5"});
    ETWLogging::CLogging log;
    ASSERT_EQ(log.Initialize(kTestLogGroup, nullptr, nullptr), 0u);
    EXPECT_EQ(log.GetSeverity(), 1u);
    EXPECT_TRUE(log.IsLevelEnabled(1));
    EXPECT_EQ(log.GetMaxSize(), 524288u);
    EXPECT_EQ(log.GetMaxEntries(), 5u);

    // A second write changes only what it names.
    Succeeds({L"log-config", TestLog(), L"Enable=0"});
    Plinth::CObfuscatedIniReader ini;
    ASSERT_EQ(ini.Load(TestLogIni()), 0u);
    EXPECT_EQ(ini.ReadNumber(L"Config", L"Enable"), std::optional<DWORD>(0));
    EXPECT_EQ(ini.ReadNumber(L"Config", L"Severity"), std::optional<DWORD>(1));

    EXPECT_EQ(Succeeds({L"log-config", TestLog()}).out,
              L"log.ini: " + TestLogIni() + L"\ncommon log.ini: " + commonIni_ + L"\n" +
                  L"Enable     = 0         log.ini\n"
                  L"MaxSize    = 524288    log.ini\n"
                  L"MaxEntries = 5         log.ini\n"
                  L"Severity   = 1         log.ini\n"
                  L"Options    = 16        default\n");
}

TEST_F(ToolTest, LogConfigOfTheLibrarysLogIsWhatTheLibraryReads) {
    const std::wstring libraryLog = std::wstring(NvInstruLog::kLibraryLogGroup) + L"\\" + OwnLogName();
    {
        // The library's log of this process, once it has written.
        CNvFileLog written;
        ASSERT_EQ(written.Initialize(NvInstruLog::kLibraryLogGroup, nullptr, nullptr), 0u);
        ASSERT_EQ(written.LogText(L"file", L"function", 1, 4, L"the library's log exists"), 0u);
    }
    Succeeds({L"log-config", libraryLog, L"Severity=1", L"MaxSize=25600"});
    CNvFileLog log;
    ASSERT_EQ(log.Initialize(NvInstruLog::kLibraryLogGroup, nullptr, nullptr), 0u);
    EXPECT_EQ(log.GetSeverity(), 1u);
    EXPECT_EQ(log.GetMaxSize(), 25600u);
}

TEST_F(ToolTest, CommonLogIniIsReadByALogWithoutItsOwn) {
    MakeTestLog();
    Succeeds({L"log-config", L"common", L"MaxEntries=7"});
    ETWLogging::CLogging log;
    ASSERT_EQ(log.Initialize(kTestLogGroup, nullptr, nullptr), 0u);
    EXPECT_EQ(log.GetMaxEntries(), 7u);
    EXPECT_THAT(Succeeds({L"log-config", TestLog()}).out, HasSubstr(L"MaxEntries = 7         common log.ini\n"));
}

TEST_F(ToolTest, HandDamagedLogIniValueIsReportedNeverTaken) {
    MakeTestLog();
    Succeeds({L"log-config", TestLog(), L"Severity=1", L"MaxEntries=4"});
    // The value entry's checksum no longer matches its bytes.
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Config", L"Severity", L"00000000FF", TestLogIni().c_str()));
    ASSERT_TRUE(::WritePrivateProfileStringW(L"Config", L"MaxEntries", L"7", TestLogIni().c_str()));

    const std::wstring report = Succeeds({L"log-config", TestLog()}).out;
    EXPECT_THAT(report, HasSubstr(L"Severity   = 3         default (log.ini holds a damaged value, which the log ignores)"));
    EXPECT_THAT(report, HasSubstr(L"MaxEntries = 3         default (log.ini holds a damaged value"));

    ETWLogging::CLogging log;
    ASSERT_EQ(log.Initialize(kTestLogGroup, nullptr, nullptr), 0u);
    EXPECT_EQ(log.GetSeverity(), 3u);
    EXPECT_EQ(log.GetMaxEntries(), 3u);
}

TEST_F(ToolTest, LogConfigThatFailsLeavesTheFileWhole) {
    MakeTestLog();
    Succeeds({L"log-config", TestLog(), L"Severity=2"});
    const std::string before = nvtest::ReadFileBytes(TestLogIni());
    ToolRun run;
    {
        // Held open without sharing, as an editor might hold it.
        Plinth::UniqueFile held(::CreateFileW(TestLogIni().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held);
        run = RunTool({L"log-config", TestLog(), L"Severity=1", L"MaxEntries=4"});
    }
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_THAT(run.error, HasSubstr(L"error 32: "));
    EXPECT_EQ(nvtest::ReadFileBytes(TestLogIni()), before);
    // No temporary copy is left beside it.
    EXPECT_THAT(FileNames(testLogs_ + L"\\" + OwnLogName()),
                testing::UnorderedElementsAre(L"log.ini", OwnLogName() + L"000.log"));
}

TEST_F(ToolTest, ShowLogPrintsTheLogsLinesOldestFirst) {
    ETWLogging::CLogging log;
    ASSERT_EQ(log.Initialize(kTestLogGroup, nullptr, nullptr), 0u);
    for (const wchar_t* text : {L"first record", L"second record", L"third record"}) {
        ASSERT_EQ(log.LogText(L"file", L"function", 1, 4, text), 0u);
    }
    const std::vector<std::wstring> lines = [&] {
        std::vector<std::wstring> result;
        const std::wstring out = Succeeds({L"show-log", TestLog()}).out;
        for (size_t start = 0, end; (end = out.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
            result.push_back(out.substr(start, end - start));
        }
        return result;
    }();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[0], testing::EndsWith(L"first record"));
    EXPECT_THAT(lines[0], HasSubstr(L"-- (Error)$"));
    EXPECT_THAT(lines[2], testing::EndsWith(L"third record"));
    EXPECT_THAT(Succeeds({L"show-log", TestLog(), L"--tail", L"1"}).out, testing::EndsWith(L"third record\n"));
    EXPECT_EQ(Succeeds({L"show-log", TestLog(), L"--tail", L"1"}).out.find(L"second"), std::wstring::npos);
}

TEST_F(ToolTest, ShowLogFollowsTheRotation) {
    const std::wstring folder = testLogs_ + L"\\rot";
    // Index 1 is the current file, so 2 holds the oldest lines.
    const struct {
        const wchar_t* name;
        const wchar_t* text;
    } files[] = {{L"rot000.log", L"c\r\n"}, {L"rot001.log", L"d\r\ne\r\n"}, {L"rot002.log", L"a\r\nb\r\n"}};
    FILETIME same{};
    ::GetSystemTimeAsFileTime(&same);
    for (const auto& file : files) {
        std::wstring text = std::wstring(1, L'\xFEFF') + file.text;
        nvtest::InstallFile(folder + L"\\" + file.name,
                            std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)));
        HANDLE handle = ::CreateFileW((folder + L"\\" + file.name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        ::SetFileTime(handle, nullptr, nullptr, &same);
        ::CloseHandle(handle);
    }
    nvtest::InstallFile(folder + L"\\rot_host000.log", "\xFF\xFEx\0\r\0\n\0");
    ASSERT_EQ(Plinth::CObfuscatedIniReader::WriteNumber(folder + L"\\log.ini", L"Config", L"LastLogIdx", 1), 0u);
    EXPECT_EQ(Succeeds({L"show-log", std::wstring(kTestLogGroup) + L"\\rot"}).out, L"a\nb\nc\nd\ne\n");
}

TEST_F(ToolTest, ShowLogOfAMissingLogIsAFailure) {
    const ToolRun run = RunTool({L"show-log", std::wstring(kTestLogGroup) + L"\\none"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_THAT(run.error, HasSubstr(L"error 3"));
}

// The presence check answers from the override alone, so these calls touch
// no network.
TEST_F(ToolTest, AssumeConnectedDecidesTheInternetCheck) {
    Succeeds({L"connectivity", L"assume", L"on"});
    EXPECT_EQ(QueryInternetPresence(), connectivity::kConnected);
    EXPECT_THAT(Succeeds({L"connectivity", L"assume", L"off"}).out, HasSubstr(L"AssumeConnected = 0"));
    EXPECT_EQ(QueryInternetPresence(), connectivity::kNotConnected);
    EXPECT_THAT(Succeeds({L"decode", L"HKLM\\SOFTWARE\\NorvaneOnline\\Agent\\Update", L"AssumeConnected"}).out,
                HasSubstr(L"REG_DWORD 0 (0x00000000)    (scrambled, flat form)"));
    Succeeds({L"connectivity", L"assume", L"clear"});
    EXPECT_EQ(ScrambledFlatDword(connectivity::kAssumeConnectedKey, connectivity::kAssumeConnectedValue), std::nullopt);
    // Clearing what is not there is not a failure.
    Succeeds({L"connectivity", L"assume", L"clear"});
}

TEST_F(ToolTest, ServiceUrlIsWhatTheLibraryPostsTo) {
    Succeeds({L"service-url", L"https://127.0.0.1:8443/activationwizard/registration.asmx"});
    registration::EndpointChoice choice = registration::ReadEndpoint();
    EXPECT_EQ(choice.source, registration::EndpointSource::Override);
    EXPECT_EQ(choice.url, L"https://127.0.0.1:8443/activationwizard/registration.asmx");

    const struct {
        const wchar_t* url;
        const wchar_t* reason;
    } refusals[] = {
        {L"http://127.0.0.1:8080/x", L"refused: the library posts over https only"},
        {L"https://127.0.0.1:0/x", L"refused: the library cannot split the URL"},
        {L"127.0.0.1/x", L"refused: the library cannot split the URL"},
        {L"https://127.0.0.1:8443/a b", L"refused: the URL holds a space"},
        {L"https://127.0.0.1:8443/a\tb", L"refused: the URL holds a control character"},
        {L"https://127.0.0.1:8443/a\x85", L"refused: the URL holds a control character"},
        {L"https://admin:pw@127.0.0.1:8443/x", L"refused: the URL holds user information"},
        {L"https://admin@127.0.0.1:8443/x", L"refused: the URL holds user information"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(Narrow(refusal.url));
        const ToolRun refused = RunTool({L"service-url", refusal.url});
        EXPECT_EQ(refused.exitCode, 2u);
        EXPECT_THAT(refused.error, HasSubstr(refusal.reason));
        EXPECT_EQ(registration::ReadEndpoint().url, L"https://127.0.0.1:8443/activationwizard/registration.asmx");
    }

    Succeeds({L"service-url", L"clear"});
    EXPECT_EQ(registration::ReadEndpoint().source, registration::EndpointSource::BuiltIn);
}

TEST_F(ToolTest, AddedEventIsWhatTheProgramReadsAndReports) {
    const ToolRun run = Succeeds({L"add-event", L"139852FD-073E-49bb-AD50-8F4BD63DF491", L"EVENT_DEMO",
                                  L"name=a b&c=d", L"count:dword=5"});
    EXPECT_THAT(run.out, HasSubstr(L"parameters: count=5&name=a b&c=d&\n"));
    EXPECT_THAT(CNvRegistryEnum::GetSubKeys(CNvLMInstrumentation::kEventCodesKey), ElementsAre(kGuid));
    EXPECT_THAT(CNvRegistryEnum::GetSubKeys(GuidKey()), ElementsAre(L"EVENT_DEMO"));
    EXPECT_EQ(CNvRegistryEnum::GetValueListString(GuidKey() + L"\\EVENT_DEMO"), L"count=5&name=a b&c=d&");

    // The launch-route readers see the licence-agreement counters.
    Succeeds({L"add-event", kGuid, CNvLMInstrumentation::kLicenceAgreementEvent, L"LogAccept=1",
              L"LogDecline:dword=2"});
    CNvLMInstrumentation instrumentation;
    std::vector<std::wstring> codes;
    instrumentation.GetLMEULAEvent(GuidKey() + L"\\" + CNvLMInstrumentation::kLicenceAgreementEvent, codes);
    EXPECT_THAT(codes, ElementsAre(L"20", L"21"));
    EXPECT_EQ(instrumentation.DeclineCount(), L"2");
}

// A write that fails half-way takes back the keys this command made, and
// only those.
TEST_F(ToolTest, AddEventThatFailsHalfWayLeavesNoEventBehind) {
    static int calls;
    const auto failSecond = [](HKEY key, const wchar_t* name, DWORD reserved, DWORD type, const BYTE* data,
                               DWORD size) -> LSTATUS {
        if (++calls == 2) return ERROR_ACCESS_DENIED;
        return ::RegSetValueExW(key, name, reserved, type, data, size);
    };
    instructl::detail::AddEventCalls& active = instructl::detail::ActiveAddEventCalls();
    const instructl::detail::AddEventCalls saved = active;
    active.setValue = failSecond;
    const auto run = [](const std::vector<std::wstring>& arguments) {
        calls = 0;
        const instructl::ParsedCommandLine parsed = instructl::ParseCommandLine(arguments);
        return instructl::RunCommand(parsed.command.value());
    };

    instructl::Outcome outcome = run({L"add-event", kGuid, L"NEW", L"a=1", L"b=2"});
    EXPECT_EQ(outcome.exitCode, instructl::kExitFailure);
    EXPECT_THAT(outcome.error, HasSubstr(L"error 5"));
    EXPECT_THAT(outcome.error, HasSubstr(L"an administrator must run NvInstruCtl.exe"));
    Plinth::UniqueKey key;
    EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstruKey, 0, KEY_READ, key.Receive()), ERROR_FILE_NOT_FOUND);

    active = saved;
    Succeeds({L"add-event", kGuid, L"OLD", L"o=1"});
    active.setValue = failSecond;
    outcome = run({L"add-event", kGuid, L"NEW", L"a=1", L"b=2"});
    active = saved;
    EXPECT_EQ(outcome.exitCode, instructl::kExitFailure);
    EXPECT_THAT(CNvRegistryEnum::GetSubKeys(GuidKey()), ElementsAre(L"OLD"));
    EXPECT_EQ(CNvRegistryEnum::GetValueListString(GuidKey() + L"\\OLD"), L"o=1&");
}

TEST_F(ToolTest, DecodeRefusesAPlainValue) {
    logging_.SetDword(ETWLogging::kLoggingMechanismValue, 1);
    const ToolRun plain = RunTool({L"decode", std::wstring(L"HKLM\\") + ETWLogging::kLoggingKey,
                                   ETWLogging::kLoggingMechanismValue});
    EXPECT_EQ(plain.exitCode, 1u);
    EXPECT_THAT(plain.error, HasSubstr(L"error 13"));
    const ToolRun missing = RunTool({L"decode", std::wstring(L"HKLM\\") + ETWLogging::kLoggingKey, L"Nothing"});
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_THAT(missing.error, HasSubstr(L"error 2"));
    // An unknown root is a mistyped command, not a missing key.
    const ToolRun unknownRoot =
        RunTool({L"decode", std::wstring(L"HKLN\\") + ETWLogging::kLoggingKey, ETWLogging::kLoggingMechanismValue});
    EXPECT_EQ(unknownRoot.exitCode, 2u);
    EXPECT_THAT(unknownRoot.error, HasSubstr(L"unknown root 'HKLN'"));
}

// Every file below `folder` with its size: a log written to would change it.
std::wstring LogRootListing(const std::wstring& folder) {
    std::wstring listing;
    WIN32_FIND_DATAW found{};
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return listing;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            listing += name + L"\\{" + LogRootListing(folder + L"\\" + name) + L"}";
        } else {
            listing += name + L"=" + std::to_wstring(found.nFileSizeLow) + L";";
        }
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return listing;
}

// The worked run's registry and the cases the run skips or keeps: status
// names each route and string exactly as the run will use them, in the
// registry's order, and changes nothing, the program's log included.
TEST_F(ToolTest, StatusShowsWhatTheNextRunDoesAndChangesNothing) {
    const nvtest::FixedKey identity(CQSRUtil::kSubstituteKey);
    const nvtest::FixedKey version(CNvLMInstrumentation::kInstruVersionKey);
    identity.SetString(L"affid", L"1234-99");
    identity.SetString(L"buildnum", L"567");
    const nvtest::FixedKey wuiv(CNvLMInstrumentation::kWuiVersionKey);
    wuiv.SetString(L"wuiv", L"8.0");
    version.SetString(L"InstruVersion", L"1");
    constexpr wchar_t kOther[] = L"{5E2A7C11-9D4B-4F3A-8B6E-2C1D0F9A7B35}";
    Succeeds({L"add-event", kGuid, L"E", L"n:dword=5"});
    Succeeds({L"add-event", kGuid, CNvLMInstrumentation::kLicenceAgreementEvent, L"LogAccept=1", L"LogDecline:dword=0"});
    Succeeds({L"add-event", kGuid, L"EMPTY"});
    Succeeds({L"add-event", kOther, CNvLMInstrumentation::kRegistrationCallSentEvent, L"IsOOBETimeInvalid:dword=0",
              L"IsRegistrationCallSent:dword=0"});
    Succeeds({L"add-event", kOther, L"BINARY"});
    {
        const BYTE bytes[] = {1, 2};
        nvtest::FixedKey binary(std::wstring(CNvLMInstrumentation::kEventCodesKey) + kOther + L"\\BINARY");
        binary.SetValue(L"blob", REG_BINARY, bytes, sizeof bytes);
        Succeeds({L"connectivity", L"assume", L"on"});
        // Every record would reach a file log, had the tool one.
        Succeeds({L"logging", L"file"});
        Succeeds({L"log-config", L"common", L"Severity=1"});
        const std::wstring world = WorldState(TestLogIni(), commonIni_);
        // The program's logs, and the tool's own, had it the default identity.
        const auto toolAndProgramLogs = [] {
            return LogRootListing(LogRoot() + L"NvLumoAct") + L"|" + LogRootListing(LogRoot() + L"_no_group\\NvInstruCtl");
        };
        nvtest::RemoveTree(LogRoot() + L"_no_group\\NvInstruCtl");
        const std::wstring logs = toolAndProgramLogs();

        const std::wstring text = Succeeds({L"status"}).out;
        const std::wstring lcid = std::to_wstring(GetMappedLocale());
        const std::wstring query = L"  /affid=1234-99 /lcid=" + lcid + L" /wuiv=8.0";
        EXPECT_THAT(text, HasSubstr(L"  instrumentation version  1 (licence and registration events are launched)\n"
                                    L"  affiliate/build id       1234-567\n"
                                    L"  locale identifier        " + lcid + L"\n"
                                    L"  logging                  file log, "));
        EXPECT_THAT(text, HasSubstr(L"  AssumeConnected          1: the Internet counts as reachable\n"));
        EXPECT_THAT(text, HasSubstr(L"NvUtil.dll, trust check: accepted\n"));
        EXPECT_THAT(text,
                    HasSubstr(std::wstring(L"Pending events:\n  ") + kGuid +
                              L": deleted after its events when every report succeeds\n"
                              L"    E: web service: n=5&\n"
                              L"    EMPTY: skipped: no named values, not reported; goes with its GUID key\n"
                              L"    EVENT_V3_LUMOINSTRU: launch, codes 20\n"
                              L"      /context=10 /event=20" +
                              query + L"\n  " + kOther +
                              L": kept, an event below it stays\n"
                              L"    BINARY: web service, kept: its values are of types that cannot be sent\n"
                              L"    EVENT_V4_DEREVUV_CALL_SENT: launch, kept: its counters yield no event code\n"));

        const std::wstring json = Succeeds({L"status", L"--json"}).out;
        EXPECT_THAT(json,
                    HasSubstr(L",\"instrumentationVersion\":1,\"affIdBuildId\":\"1234-567\",\"localeIdentifier\":\"" +
                              lcid + L"\",\"logging\":{\"mechanism\":\"file\",\"logFile\":\"C:\\\\"));
        EXPECT_THAT(json, HasSubstr(
            L",\"assumeConnected\":1,\"nvUtil\":{\"path\":"));
        EXPECT_THAT(json, HasSubstr(
            std::wstring(L"\"guids\":[{\"guid\":\"") + kGuid + L"\",\"listing\":0,\"deleted\":true,\"events\":["
            L"{\"event\":\"E\",\"route\":\"webService\",\"action\":\"send\",\"reason\":null,\"parameters\":\"n=5&\"},"
            L"{\"event\":\"EMPTY\",\"route\":\"webService\",\"action\":\"skip\",\"reason\":\"noNamedValues\",\"parameters\":\"\"},"
            L"{\"event\":\"EVENT_V3_LUMOINSTRU\",\"route\":\"launch\",\"action\":\"launch\",\"reason\":null,"
            L"\"codes\":[\"20\"],\"queryStrings\":[\"/context=10 /event=20" + query + L"\"],\"startedEarlier\":[]}]},"
            L"{\"guid\":\"" + kOther + L"\",\"listing\":0,\"deleted\":false,\"events\":["
            L"{\"event\":\"BINARY\",\"route\":\"webService\",\"action\":\"keep\",\"reason\":\"valuesUnsendable\",\"parameters\":\"\"},"
            L"{\"event\":\"EVENT_V4_DEREVUV_CALL_SENT\",\"route\":\"launch\",\"action\":\"keep\",\"reason\":\"noCode\",\"codes\":[],\"queryStrings\":[],\"startedEarlier\":[]}]}]}\n"));

        // Without the override the run would probe the network: status
        // does not, and says the launch depends on it. Off keeps the event.
        Succeeds({L"connectivity", L"assume", L"clear"});
        EXPECT_THAT(Succeeds({L"status"}).out,
                    HasSubstr(L"    EVENT_V3_LUMOINSTRU: launch, codes 20 (when the run's Internet check finds the "
                              L"Internet; kept otherwise)\n"));
        Succeeds({L"connectivity", L"assume", L"off"});
        EXPECT_THAT(Succeeds({L"status"}).out,
                    HasSubstr(L"    EVENT_V3_LUMOINSTRU: launch, kept: AssumeConnected says the Internet is "
                              L"unreachable (codes 20)\n"));
        Succeeds({L"connectivity", L"assume", L"on"});
        EXPECT_EQ(WorldState(TestLogIni(), commonIni_), world);
        EXPECT_EQ(toolAndProgramLogs(), logs) << "nothing logged";
    }
}

// The last run's record comes first, in both forms, read from where every
// account's run writes it.
TEST_F(ToolTest, StatusShowsTheLastRunFirst) {
    std::wstring path;
    LastRun saved;
    const DWORD hadOne = ReadLastRun(saved, &path);
    ::DeleteFileW(path.c_str());
    // The folder is there, as after any run: the file alone is missing.
    nvtest::EnsureDirectory(path.substr(0, path.rfind(L'\\')));
    EXPECT_THAT(Succeeds({L"status"}).out, StartsWith(L"Last run: none recorded (" + path + L")\n"));
    EXPECT_THAT(Succeeds({L"status", L"--json"}).out,
                StartsWith(L"{\"lastRun\":{\"path\":" + instructl::JsonString(path) + L",\"read\":2},"));

    LastRun run;
    SYSTEMTIME start{2026, 12, 0, 13, 7, 30, 1, 0}, end{2026, 12, 0, 13, 7, 30, 9, 0};
    ASSERT_TRUE(::SystemTimeToFileTime(&start, &run.start));
    ASSERT_TRUE(::SystemTimeToFileTime(&end, &run.end));
    run.counts.reported = 2;
    run.counts.skipped = 1;
    run.counts.kept[static_cast<size_t>(KeptReason::kSendFailed)] = 3;
    run.counts.guidsDeleted = 1;
    run.counts.guidsKept = 1;
    run.counts.lastFailure = static_cast<HRESULT>(0x80072EFD);
    run.serviceHost = L"localhost";
    run.lastFailureText = L"The attempt to connect to the server failed";
    ASSERT_EQ(ERROR_SUCCESS, WriteLastRun(run));
    EXPECT_THAT(Succeeds({L"status"}).out,
                StartsWith(L"Last run (" + path +
                           L"):\n"
                           L"  started                  2026-12-13T07:30:01Z\n"
                           L"  ended                    2026-12-13T07:30:09Z, exit code 0\n"
                           L"  events                   reported 2, launched 0, skipped 1, kept 3 (send failed 3)\n"
                           L"  GUID keys                deleted 1, kept 1\n"
                           L"  service host             localhost\n"
                           L"  last failure             0x80072EFD The attempt to connect to the server failed\n"
                           L"Next run of NvLMInstru.exe"));
    EXPECT_THAT(Succeeds({L"status", L"--json"}).out,
                StartsWith(L"{\"lastRun\":{\"path\":" + instructl::JsonString(path) +
                           L",\"read\":0,\"start\":\"2026-12-13T07:30:01Z\",\"end\":\"2026-12-13T07:30:09Z\","
                           L"\"exitCode\":0,\"reported\":2,\"launched\":0,\"skipped\":1,\"kept\":3,"
                           L"\"keptByReason\":{\"send failed\":3},\"guidKeysDeleted\":1,\"guidKeysKept\":1,"
                           L"\"serviceHost\":\"localhost\",\"lastFailure\":{\"hresult\":\"0x80072EFD\","
                           L"\"text\":\"The attempt to connect to the server failed\"}},"));

    // A file that is not a record is said to be so, never shown as one.
    nvtest::InstallFile(path, "start=yesterday\r\n");
    EXPECT_THAT(Succeeds({L"status"}).out, StartsWith(L"Last run: cannot be read (error 13, " + path + L")\n"));
    if (hadOne == ERROR_SUCCESS) {
        EXPECT_EQ(ERROR_SUCCESS, WriteLastRun(saved));
    } else {
        ::DeleteFileW(path.c_str());
    }
}

// The tool once wrote its temporary copy through a fixed MAX_PATH buffer:
// a long folder overran the stack, and a slightly shorter one left stray
// files in the working folder and an empty log.ini.
TEST_F(ToolTest, LogPathTheFileLogCannotUseIsRefusedAndNothingIsWritten) {
    wchar_t current[MAX_PATH];
    ASSERT_GT(::GetCurrentDirectoryW(MAX_PATH, current), 0u);
    const std::vector<std::wstring> workingFolder = FileNames(current);
    const std::wstring group = std::wstring(kTestLogGroup) + L"\\";

    // An existing log whose folder is too long for the log itself: made
    // through the long-path form, which the log does not use.
    const std::wstring longLog = group + std::wstring(260 - LogRoot().size() - group.size(), L'L');
    const std::wstring longFolder = L"\\\\?\\" + LogRoot() + longLog;
    ASSERT_TRUE(Plinth::CreateDirectoryTree(longFolder.c_str()));
    nvtest::InstallFile(longFolder + L"\\log.ini", "[Config]\r\nkept=1\r\n");

    const std::wstring cases[] = {
        group + std::wstring(300, L'A'),  // overran the buffer
        group + std::wstring(245, L'B'),  // left stray files and an empty log.ini
        // A folder the system could create, but the log's files would not fit.
        group + std::wstring(247 - LogRoot().size() - group.size(), L'E'),
        longLog,
    };
    for (const std::wstring& log : cases) {
        SCOPED_TRACE(log.size());
        const ToolRun run = RunTool({L"log-config", log, L"Severity=1"});
        EXPECT_EQ(run.exitCode, 2u);
        EXPECT_THAT(run.error, HasSubstr(L"is too long for the file log"));
        EXPECT_EQ(run.error.find(L'\n'), run.error.size() - 1) << "one line";
    }
    EXPECT_EQ(nvtest::ReadFileBytes(longFolder + L"\\log.ini"), "[Config]\r\nkept=1\r\n");
    EXPECT_THAT(FileNames(longFolder), ElementsAre(L"log.ini"));
    EXPECT_THAT(FileNames(testLogs_), ElementsAre(longLog.substr(group.size())));
    EXPECT_EQ(FileNames(current), workingFolder);
}

// A misspelt log would get a folder and a log.ini that nothing reads; the
// suite's own logs are written before they have ever run.
TEST_F(ToolTest, LogConfigTakesOnlyLogsThatExist) {
    const ToolRun misspelt = RunTool({L"log-config", L"NvLumoAct\\NvLMInstro", L"Severity=1"});
    EXPECT_EQ(misspelt.exitCode, 2u);
    EXPECT_THAT(misspelt.error, HasSubstr(L"no log 'NvLumoAct\\NvLMInstro'"));
    EXPECT_THAT(misspelt.error, HasSubstr(L"NvLumoAct\\NvLMInstru, NvInstru\\NvLMInstru, common"));
    EXPECT_EQ(::GetFileAttributesW((LogRoot() + L"NvLumoAct\\NvLMInstro").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(RunTool({L"log-config", TestLog()}).exitCode, 2u) << "not written yet";

    Succeeds({L"log-config", L"NvLumoAct\\NvLMInstru", L"Severity=2"});
    Plinth::CObfuscatedIniReader ini;
    ASSERT_EQ(ini.Load(programIni_), 0u);
    EXPECT_EQ(ini.ReadNumber(L"Config", L"Severity"), std::optional<DWORD>(2));
    MakeTestLog();
    Succeeds({L"log-config", TestLog(), L"Severity=2"});
}

// A surrogate without its partner once made the UTF-8 conversion refuse
// the whole text: nothing was printed and the exit code was 0.
TEST_F(ToolTest, UnpairedSurrogateIsPrintedAsTheReplacementCharacter) {
    const std::wstring broken =
        L"a\xD800"
        L"b";
    const std::wstring shown =
        L"a\xFFFD"
        L"b";
    EXPECT_THAT(Succeeds({L"add-event", kGuid, L"E", L"name=" + broken}).out,
                HasSubstr(L"parameters: name=" + shown + L"&\n"));
    EXPECT_THAT(Succeeds({L"status"}).out, HasSubstr(L"    E: web service: name=" + shown + L"&\n"));

    MakeTestLog();
    ETWLogging::CLogging log;
    ASSERT_EQ(log.Initialize(kTestLogGroup, nullptr, nullptr), 0u);
    ASSERT_EQ(log.LogText(L"file", L"function", 1, 4, L"low \xDC00 alone"), 0u);
    EXPECT_THAT(Succeeds({L"show-log", TestLog(), L"--tail", L"1"}).out, testing::EndsWith(L"low \xFFFD alone\n"));
}

TEST_F(ToolTest, OutputThatCannotBeWrittenExitsOneWithTheReason) {
    instructltest::ToolRunOptions options;
    options.unwritableOutput = true;
    const ToolRun run = RunTool({L"help"}, options);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_THAT(run.error, HasSubstr(L"NvInstruCtl: cannot write to standard output: error 5"));
}

// Each way a log can have nothing to show says which, with exit 1.
TEST_F(ToolTest, ShowLogSaysWhyThereIsNothingToShow) {
    const std::wstring folder = testLogs_ + L"\\gone";
    const std::string utf16Line("\xFF\xFEx\0\r\0\n\0", 8);
    const struct {
        const wchar_t* what;
        std::vector<std::pair<std::wstring, std::string>> files;  // empty name: a folder named gone000.log
        const wchar_t* says;
        const wchar_t* out;
    } cases[] = {
        {L"no log files", {{L"log.ini", ""}}, L"no log in ", L""},
        {L"empty",
         {{L"gone000.log", "\xFF\xFE"}, {L"gone001.log", ""}},
         L"is empty (its goneNNN.log files hold no lines)",
         L""},
        {L"not UTF-16", {{L"gone000.log", "plain text\r\n"}}, L"nothing to show of the log in ", L""},
        {L"a folder in place of the file", {{L"", ""}}, L"gone000.log is a folder, not a log file", L""},
        {L"one file not UTF-16",
         {{L"gone000.log", "plain"}, {L"gone001.log", utf16Line}},
         L"not all shown of the log in ",
         L"x\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.what));
        nvtest::RemoveTree(folder);
        for (const auto& [name, bytes] : c.files) {
            if (name.empty()) {
                ASSERT_TRUE(Plinth::CreateDirectoryTree((folder + L"\\gone000.log").c_str()));
            } else {
                nvtest::InstallFile(folder + L"\\" + name, bytes);
            }
        }
        const ToolRun run = RunTool({L"show-log", std::wstring(kTestLogGroup) + L"\\gone"});
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_THAT(run.error, HasSubstr(c.says));
        EXPECT_EQ(run.error.find(L'\n'), run.error.size() - 1) << "one line";
        EXPECT_EQ(run.out, c.out);
    }
}

constexpr DWORD kFullControl = FILE_ALL_ACCESS;
constexpr DWORD kModify = FILE_GENERIC_READ | FILE_GENERIC_WRITE | FILE_GENERIC_EXECUTE | DELETE;
constexpr BYTE kBelow = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// What "log-root prepare" set, by the path of the handle it set it through.
std::vector<std::pair<std::wstring, nvtest::ObjectSecurity>> g_setSecurity;

DWORD WINAPI RecordSetSecurity(HANDLE handle, SE_OBJECT_TYPE, SECURITY_INFORMATION information, PSID owner, PSID,
                               PACL dacl, PACL) {
    wchar_t path[1024] = {};
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path, 1024, FILE_NAME_NORMALIZED);
    std::wstring name(path, length < 1024 ? length : 0);
    if (name.rfind(L"\\\\?\\", 0) == 0) name = name.substr(4);
    g_setSecurity.emplace_back(name,
                               nvtest::DescribeSecurity((information & OWNER_SECURITY_INFORMATION) ? owner : nullptr,
                                                        (information & DACL_SECURITY_INFORMATION) ? dacl : nullptr,
                                                        (information & PROTECTED_DACL_SECURITY_INFORMATION) != 0));
    return ERROR_SUCCESS;
}

// Every member of Users runs the program: whoever's run started a log file,
// the next one of any other account appends to it, truncates it when the
// rotation comes round, and writes LastLogIdx into the log's own log.ini.
// The root's own log.ini, read by every file log, stays theirs to read only;
// the owner of a file gets no more than the others. Wine keeps no access
// list of a file, so the call that sets one is watched instead.
TEST_F(ToolTest, LogRootPrepareLetsEveryUserKeepTheLogsButNotChangeTheCommonLogIni) {
    const std::wstring root = LogRoot();
    const std::wstring folder = root.substr(0, root.size() - 1);
    const instructl::detail::LogRootSecurityCalls recording{&RecordSetSecurity};
    const Plinth::SwappableCalls<instructl::detail::LogRootSecurityCalls>::ScopedReplacement replacement(
        instructl::detail::SwappableLogRootSecurityCalls(), recording);
    g_setSecurity.clear();
    const nvtest::ObjectSecurity expectedRoot{
        nvtest::kAdministratorsSid,
        true,
        {{nvtest::kSystemSid, kFullControl, kBelow},
         {nvtest::kAdministratorsSid, kFullControl, kBelow},
         {nvtest::kUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE | FILE_ADD_SUBDIRECTORY, 0},
         {nvtest::kUsersSid, kModify, kBelow | INHERIT_ONLY_ACE},
         {nvtest::kOwnerRightsSid, kModify, kBelow | INHERIT_ONLY_ACE}}};
    const nvtest::ObjectSecurity expectedCommonIni{nvtest::kAdministratorsSid,
                                                   true,
                                                   {{nvtest::kSystemSid, kFullControl, 0},
                                                    {nvtest::kAdministratorsSid, kFullControl, 0},
                                                    {nvtest::kUsersSid, FILE_GENERIC_READ, 0}}};
    instructl::Command command;
    command.kind = instructl::CommandKind::LogRoot;

    // Without a common log.ini, none is made: the root alone.
    ::DeleteFileW(commonIni_.c_str());
    instructl::Outcome outcome = instructl::RunCommand(command);
    EXPECT_EQ(outcome.exitCode, 0) << Narrow(outcome.error);
    EXPECT_THAT(outcome.out, HasSubstr(L"prepared the log root " + root));
    ASSERT_EQ(g_setSecurity.size(), 1u);
    EXPECT_EQ(::CompareStringOrdinal(g_setSecurity[0].first.c_str(), -1, folder.c_str(), -1, TRUE), CSTR_EQUAL)
        << Narrow(g_setSecurity[0].first);
    EXPECT_EQ(g_setSecurity[0].second.owner, expectedRoot.owner);
    EXPECT_TRUE(g_setSecurity[0].second.isProtected) << "the root would take on what ProgramData grants";
    EXPECT_EQ(g_setSecurity[0].second.allowed, expectedRoot.allowed);
    EXPECT_EQ(::GetFileAttributesW(commonIni_.c_str()), INVALID_FILE_ATTRIBUTES);

    // With one (again, as an upgrade or a repair does): that gets its own.
    g_setSecurity.clear();
    MakeTestLog();
    Succeeds({L"log-config", L"common", L"MaxEntries=7"});
    outcome = instructl::RunCommand(command);
    EXPECT_EQ(outcome.exitCode, 0) << Narrow(outcome.error);
    ASSERT_EQ(g_setSecurity.size(), 2u);
    EXPECT_EQ(g_setSecurity[0].second.allowed, expectedRoot.allowed);
    EXPECT_EQ(::CompareStringOrdinal(g_setSecurity[1].first.c_str(), -1, commonIni_.c_str(), -1, TRUE), CSTR_EQUAL)
        << Narrow(g_setSecurity[1].first);
    EXPECT_EQ(g_setSecurity[1].second.owner, expectedCommonIni.owner);
    EXPECT_TRUE(g_setSecurity[1].second.isProtected) << "the common log.ini would inherit Users' right to modify";
    EXPECT_EQ(g_setSecurity[1].second.allowed, expectedCommonIni.allowed);
    // The log still reads the common values.
    ETWLogging::CLogging log;
    ASSERT_EQ(log.Initialize(kTestLogGroup, nullptr, nullptr), 0u);
    EXPECT_EQ(log.GetMaxEntries(), 7u);
}

// The real tool, in the test prefix, as the package runs it (an upgrade or a
// repair finds the root there): it succeeds, names the root and leaves it a
// folder. The root exists before it here, since other tests keep their logs
// in it; that the tool makes a missing root is checked after an install
// (Installed.MakesTheLogRoot).
TEST_F(ToolTest, LogRootPrepareOfTheExistingRootNamesItAndKeepsItAFolder) {
    nvtest::SavedSecurity saved(LogRoot().substr(0, LogRoot().size() - 1));
    EXPECT_THAT(Succeeds({L"log-root", L"prepare"}).out, HasSubstr(L"prepared the log root " + LogRoot()));
    const DWORD attributes = ::GetFileAttributesW(LogRoot().c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
}

// The program's log folder as it was, put back afterwards: the runs below
// write the prefix's real program log.
class SavedProgramLog {
public:
    SavedProgramLog() : folder_(LogRoot() + instructl::kProgramLogFolder) {
        for (const std::wstring& name : LogFiles())
            saved_.emplace_back(name, nvtest::ReadFileBytes(folder_ + L"\\" + name));
    }
    ~SavedProgramLog() {
        for (const std::wstring& name : LogFiles()) ::DeleteFileW((folder_ + L"\\" + name).c_str());
        for (const auto& [name, bytes] : saved_) nvtest::InstallFile(folder_ + L"\\" + name, bytes);
    }
    SavedProgramLog(const SavedProgramLog&) = delete;
    SavedProgramLog& operator=(const SavedProgramLog&) = delete;

    void Clear() const {
        for (const std::wstring& name : LogFiles()) ::DeleteFileW((folder_ + L"\\" + name).c_str());
    }
    void Put(const wchar_t* name, const std::wstring& text) const {
        const std::wstring withMark = L"\xFEFF" + text;
        nvtest::InstallFile(folder_ + L"\\" + name, std::string(reinterpret_cast<const char*>(withMark.data()),
                                                                withMark.size() * sizeof(wchar_t)));
    }
    const std::wstring& Folder() const { return folder_; }

private:
    std::vector<std::wstring> LogFiles() const { return FileNames(folder_, L"*.log"); }

    std::wstring folder_;
    std::vector<std::pair<std::wstring, std::string>> saved_;
};

size_t Count(const std::wstring& text, const std::wstring& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

constexpr wchar_t kStartRecord[] = L"OOBE v3 Instrumentation - START";

TEST_F(ToolTest, RunPrintsOnlyThisRunsRecordsThroughTheRotation) {
    const SavedProgramLog log;
    log.Clear();
    ::DeleteFileW(programIni_.c_str());
    Succeeds({L"logging", L"file"});
    // File 0 is full, so the run goes on in file 1, which the rotation
    // empties first: neither file's earlier lines are this run's.
    std::wstring full;
    while (full.size() * sizeof(wchar_t) < 262144) full += L"old record of file 0\r\n";
    log.Put(L"NvLMInstru000.log", full);
    log.Put(L"NvLMInstru001.log", L"stale record of file 1\r\n");

    const ToolRun first = Succeeds({L"run"});
    EXPECT_THAT(first.out, HasSubstr(L"NvLMInstru.exe ran directly (no task \\Norvane\\NvLMInstru)\n"));
    EXPECT_THAT(first.out, HasSubstr(L"records of this run ("));
    EXPECT_EQ(Count(first.out, kStartRecord), 1u) << Narrow(first.out);
    EXPECT_THAT(first.out, HasSubstr(L"\nsummary: Run summary : reported 0, launched 0"));
    EXPECT_THAT(first.out, testing::EndsWith(L"exit code: 0\n"));
    EXPECT_EQ(first.out.find(L"old record"), std::wstring::npos);
    EXPECT_EQ(first.out.find(L"stale record"), std::wstring::npos);

    // The next run appends to file 1: only what it appended is its own.
    const ToolRun second = Succeeds({L"run"});
    EXPECT_EQ(Count(second.out, kStartRecord), 1u) << Narrow(second.out);
    EXPECT_EQ(Count(second.out, L"Run summary : "), 2u) << "the record and the summary line";
    const std::wstring logged = Succeeds({L"show-log"}).out;
    EXPECT_EQ(Count(logged, kStartRecord), 2u);
}

TEST_F(ToolTest, RunUnderEtwNamesTheProviderAndExitsWithTheProgramsCode) {
    const ToolRun run = Succeeds({L"run"});
    EXPECT_THAT(run.out,
                HasSubstr(L"records of this run: sent to ETW (provider {E16CA450-55CC-11E0-B8AF-0800200C9A66})"));
    EXPECT_THAT(run.out, HasSubstr(L"logman start NvLMInstruTrace -p {E16CA450-55CC-11E0-B8AF-0800200C9A66} 0 1"));
    EXPECT_THAT(run.out, testing::EndsWith(L"exit code: 0\n"));

    // A copy that finds the guard taken exits 1, and so does the tool.
    const HANDLE guard = ::CreateEventW(nullptr, TRUE, FALSE, L"739DDA01-D2F8-4c20-8EDE-07249FD9770E");
    ASSERT_NE(guard, nullptr);
    const ToolRun refused = RunTool({L"run"});
    ::CloseHandle(guard);
    EXPECT_EQ(refused.exitCode, 1u);
    EXPECT_THAT(refused.out, testing::EndsWith(L"exit code: 1\n"));
    EXPECT_EQ(refused.error, L"NvInstruCtl: NvLMInstru.exe exited with code 1\n");
}

TEST_F(ToolTest, StatusNamesTheEtwProviderOnlyWhenLoggingIsEtw) {
    EXPECT_THAT(Succeeds({L"status"}).out,
                HasSubstr(L"  ETW provider             {E16CA450-55CC-11E0-B8AF-0800200C9A66}\n"
                          L"  capture a trace          logman start NvLMInstruTrace -p "
                          L"{E16CA450-55CC-11E0-B8AF-0800200C9A66} 0 1 -o NvLMInstru.etl -ets"));
    EXPECT_THAT(Succeeds({L"status", L"--json"}).out,
                HasSubstr(L"\"etwProvider\":\"{E16CA450-55CC-11E0-B8AF-0800200C9A66}\",\"etwCapture\":\"logman start"));
    Succeeds({L"logging", L"file"});
    EXPECT_EQ(Succeeds({L"status"}).out.find(L"ETW provider"), std::wstring::npos);
    EXPECT_THAT(Succeeds({L"status", L"--json"}).out, HasSubstr(L"\"etwProvider\":null,\"etwCapture\":null}"));
}

TEST_F(ToolTest, VersionNamesEachFileWithItsVersionAndTheProduct) {
    const std::wstring out = Succeeds({L"version"}).out;
    const std::wstring folder = nvtest::BinDir();
    for (const wchar_t* name : {L"NvInstruCtl.exe", L"NvLMInstru.exe"}) {
        const std::wstring version = Plinth::ReadFileVersionString(folder + name);
        ASSERT_FALSE(version.empty());
        std::wstring column(name);
        column.resize(19, L' ');
        EXPECT_THAT(out, HasSubstr(L"  " + column + version + L"  " + folder + name + L"\n"));
    }
    EXPECT_THAT(out, HasSubstr(L"  NvInstru.dll       "));
    EXPECT_THAT(out, HasSubstr(L"  NvUtil.dll         "));
    EXPECT_THAT(out, testing::EndsWith(L"Installed product (upgrade code {DA7570F9-EC9C-4BDD-995E-019885A95D1D}):\n"
                                       L"  not installed\n"));
}

std::string Utf8(const std::wstring& text) { return instructl::ToUtf8Replacing(text); }

TEST_F(ToolTest, CollectWritesTheDiagnosisIntoItsOwnFolderOnly) {
    const SavedProgramLog log;
    log.Clear();
    log.Put(L"NvLMInstru000.log", L"first file\r\n");
    log.Put(L"NvLMInstru001.log", L"second file\r\n");
    Succeeds({L"logging", L"file"});
    wchar_t temp[MAX_PATH];
    ASSERT_GT(::GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring parent = std::wstring(temp) + L"nvinstructl-collect";
    nvtest::RemoveTree(parent);
    ASSERT_TRUE(::CreateDirectoryW(parent.c_str(), nullptr));
    const std::wstring folder = parent + L"\\bundle";

    const ToolRun run = Succeeds({L"collect", folder});
    EXPECT_THAT(run.out, HasSubstr(L"collected into " + folder + L":\n"));
    EXPECT_EQ(nvtest::ReadFileBytes(folder + L"\\status.json"), Utf8(Succeeds({L"status", L"--json"}).out));
    EXPECT_EQ(nvtest::ReadFileBytes(folder + L"\\versions.txt"), Utf8(Succeeds({L"version"}).out));
    EXPECT_EQ(nvtest::ReadFileBytes(folder + L"\\task.txt"), "no task \\Norvane\\NvLMInstru\n");
    for (const wchar_t* name : {L"NvLMInstru000.log", L"NvLMInstru001.log"}) {
        const std::string copied = nvtest::ReadFileBytes(folder + L"\\logs\\NvLumoAct\\NvLMInstru\\" + name);
        EXPECT_FALSE(copied.empty());
        EXPECT_EQ(copied, nvtest::ReadFileBytes(log.Folder() + L"\\" + name));
    }

    // A folder that holds anything, a file, a missing parent: refused, and
    // nothing is written or made.
    const std::string status = nvtest::ReadFileBytes(folder + L"\\status.json");
    const ToolRun again = RunTool({L"collect", folder});
    EXPECT_EQ(again.exitCode, 2u);
    EXPECT_EQ(again.error, L"NvInstruCtl: collect: " + folder + L" exists and is not empty\n");
    EXPECT_EQ(nvtest::ReadFileBytes(folder + L"\\status.json"), status);
    EXPECT_EQ(RunTool({L"collect", folder + L"\\status.json"}).exitCode, 2u);
    EXPECT_EQ(RunTool({L"collect", parent + L"\\missing\\bundle"}).exitCode, 1u);
    EXPECT_EQ(::GetFileAttributesW((parent + L"\\missing").c_str()), INVALID_FILE_ATTRIBUTES);
    // An empty folder is taken.
    ASSERT_TRUE(::CreateDirectoryW((parent + L"\\empty").c_str(), nullptr));
    EXPECT_EQ(RunTool({L"collect", parent + L"\\empty"}).exitCode, 0u);
    nvtest::RemoveTree(parent);
}

TEST_F(ToolTest, JsonFormsOfShowLogAndLogConfig) {
    MakeTestLog();
    const std::wstring shown = Succeeds({L"show-log", TestLog(), L"--json"}).out;
    EXPECT_EQ(shown.rfind(L"{\"log\":\"NvInstruCtlTests\\\\", 0), 0u) << Narrow(shown);
    EXPECT_THAT(shown, HasSubstr(L"$ the test log exists\"],\"problems\":[]}\n"));
    EXPECT_EQ(Count(shown, L"\",\""), 2u) << "one line: only the members' separators";
    const std::wstring config = Succeeds({L"log-config", TestLog(), L"Severity=2", L"--json"}).out;
    EXPECT_THAT(config, HasSubstr(L"{\"name\":\"Severity\",\"value\":2,\"source\":\"logIni\",\"notes\":[]}"));
    EXPECT_THAT(config, HasSubstr(L"{\"name\":\"MaxEntries\",\"value\":3,\"source\":\"default\",\"notes\":[]}"));
    EXPECT_THAT(config, testing::EndsWith(L"]}\n"));
    const std::wstring common = Succeeds({L"log-config", L"common", L"MaxEntries=4", L"--json"}).out;
    EXPECT_THAT(common, HasSubstr(L"\"logIni\":null"));
    EXPECT_THAT(common, HasSubstr(L"{\"name\":\"MaxEntries\",\"state\":\"held\",\"value\":4,\"refusedBy\":[]}"));
    EXPECT_EQ(RunTool({L"show-log", TestLog(), L"--json", L"--json"}).exitCode, 2u);
}

// Special characters reach the JSON escaped and the text as they are.
TEST(StatusForms, JsonStringEscapesEverythingOutsidePrintableAscii) {
    EXPECT_EQ(instructl::JsonString(L"a\"b\\c\n\x7f\x00e9\xd800"), L"\"a\\\"b\\\\c\\u000a\\u007f\\u00e9\\ud800\"");
}

}  // namespace
