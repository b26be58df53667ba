/*
 * Tests the ETW back end by swapping its trace API table for fakes that count registrations,
 * report enable level and flags, and capture each event sent. SetUp points g_fake at the fixture's
 * FakeTrace and then installs kFakeApi through a scoped replacement. TearDown removes the
 * replacement before clearing the pointer, because every fake dereferences g_fake. Tests drive
 * CETWLogging through InitializeEx, EnsureStarted, ControlCallback and LogTextEx, then compare the
 * captured header, the UTF-8 message and the binary record against ExpectedRecord. Registry tests
 * build a scratch configuration group so group-level and module-level overrides can be read back.
 */
#include "logging/common_app_data.h"
#include "logging/etw_logging.h"
#include "logging/log_stream.h"
#include "logging/process_logger.h"
#include "logging/trace_api.h"
#include "platform/module_identity.h"
#include "platform/registry/reg_key.h"
#include "tests/logging/allocation_counter.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using ETWLogging::CETWLogging;

// {E16CA450-55CC-11E0-B8AF-0800200C9A66}
constexpr GUID kDefaultProvider = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
// A second GUID, written as the configured group's session ID and provider GUID. Tests can then
// tell a configured value apart from the default provider.
constexpr GUID kOtherProvider = {0x12345678, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};
// FakeLoggerHandle returns this handle. Captured events and SessionHandle() are compared against
// it.
constexpr TRACEHANDLE kSession = 0x5E55;

// One event as FakeTraceEvent saw it: the session, a copy of the header, both field lengths, the
// first field's bytes (the binary record) and the second field's bytes (the message).
struct CapturedEvent {
    TRACEHANDLE session;
    EVENT_TRACE_HEADER header;
    ULONG fieldLengths[2];
    std::vector<BYTE> record;
    std::string message;
};

// State shared by all the fakes. Tests set registerResult, enableLevel, enableFlags and capture;
// the fakes fill the counters, GUIDs and events.
struct FakeTrace {
    std::vector<CapturedEvent> events;
    ULONG registerResult = ERROR_SUCCESS;
    int registrations = 0;
    int unregistrations = 0;
    GUID controlGuid{};
    GUID traceGuid{};
    UCHAR enableLevel = 5;
    // Tests that forbid heap allocation turn capture off, so the fake's own vector growth does not
    // count.
    bool capture = true;  // off: only count and measure, without allocating
    int sent = 0;
    ULONG lastRecordLength = 0;
    ULONG enableFlags = 0;
};
// SetUp sets this pointer and TearDown clears it. The fakes use it without a null check, so they
// may only run while a fixture is alive.
FakeTrace* g_fake = nullptr;

// Counts the call and keeps the control GUID. When exactly one trace GUID registration is passed,
// it also keeps that GUID. It always hands back handle 0xAB and returns the result the test chose.
ULONG WINAPI FakeRegister(WMIDPREQUEST, PVOID, LPCGUID control, ULONG count, PTRACE_GUID_REGISTRATION reg, LPCWSTR,
                          LPCWSTR, PTRACEHANDLE handle) {
    ++g_fake->registrations;
    g_fake->controlGuid = *control;
    if (count == 1) g_fake->traceGuid = *reg[0].Guid;
    *handle = 0xAB;
    return g_fake->registerResult;
}
ULONG WINAPI FakeUnregister(TRACEHANDLE) {
    ++g_fake->unregistrations;
    return ERROR_SUCCESS;
}
// Reads the header as an EtwEvent: fields[0] is the binary record and fields[1] is the message.
// The count and record length are stored before the capture check, so the no-allocation test still
// sees them.
ULONG WINAPI FakeTraceEvent(TRACEHANDLE session, PEVENT_TRACE_HEADER header) {
    const auto* event = reinterpret_cast<const ETWLogging::EtwEvent*>(header);
    ++g_fake->sent;
    g_fake->lastRecordLength = event->fields[0].Length;
    if (!g_fake->capture) return ERROR_SUCCESS;
    CapturedEvent captured{session, *header, {event->fields[0].Length, event->fields[1].Length}, {}, {}};
    const BYTE* record = reinterpret_cast<const BYTE*>(event->fields[0].DataPtr);
    captured.record.assign(record, record + event->fields[0].Length);
    // The message is copied as raw bytes of the given Length. A terminating zero that Length
    // counts is therefore kept, and the long-message test depends on that.
    captured.message.assign(reinterpret_cast<const char*>(event->fields[1].DataPtr), event->fields[1].Length);
    g_fake->events.push_back(std::move(captured));
    return ERROR_SUCCESS;
}
TRACEHANDLE WINAPI FakeLoggerHandle(PVOID) { return kSession; }
UCHAR WINAPI FakeEnableLevel(TRACEHANDLE) { return g_fake->enableLevel; }
ULONG WINAPI FakeEnableFlags(TRACEHANDLE) { return g_fake->enableFlags; }

// Aggregate initialisation: the entries map to TraceApi's members in declaration order.
const ETWLogging::TraceApi kFakeApi = {&FakeRegister,     &FakeUnregister,  &FakeTraceEvent,
                                       &FakeLoggerHandle, &FakeEnableLevel, &FakeEnableFlags};

class EtwLoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &fake_;
        // g_fake is set before the table is swapped, so any call that reaches a fake already finds
        // its state.
        fakeApi_.emplace(ETWLogging::SwappableTraceApi(), kFakeApi);
    }
    void TearDown() override {
        // Ends the replacement before clearing g_fake, so no call reaches a fake through a null
        // pointer.
        fakeApi_.reset();
        g_fake = nullptr;
    }

    // A configured application group of its own under HKLM\SOFTWARE\Norvane.logging.
    struct ConfiguredGroup {
        // The group name is the last component of the scratch key's path. It is passed as the
        // group argument to InitializeEx and ETWAppProperties::Initialize.
        nvtest::ScratchKey key{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane.logging"};
        std::wstring name = key.Path().substr(key.Path().rfind(L'\\') + 1);
        explicit ConfiguredGroup(bool withProvider = true) {
            auto scrambled = [&](const std::wstring& sub) {
                auto k = std::make_unique<Plinth::CObfuscatedRegKey>();
                EXPECT_EQ(k->Create(HKEY_LOCAL_MACHINE, (key.Path() + sub).c_str()), 0u);
                return k;
            };
            auto controller = scrambled(L"\\Controller");
            EXPECT_EQ(controller->SetStringValue(L"Controller Path", L"C:\\ctl.exe"), 0u);
            EXPECT_EQ(controller->SetStringValue(L"Owner Mutex Name", L"Global\\TestOwner"), 0u);
            auto session = scrambled(L"\\Session");
            EXPECT_EQ(session->SetGUIDValue(L"Session ID Guid", kOtherProvider), 0u);
            EXPECT_EQ(session->SetStringValue(L"Session Name", L"TestSession"), 0u);
            if (withProvider) {
                auto provider = scrambled(L"\\Provider");
                EXPECT_EQ(provider->SetGUIDValue(L"Provider Guid", kOtherProvider), 0u);
            }
        }
    };

    // Simulates a session's enable request. Because the helper returns void, a failed ASSERT ends
    // only the helper, not the calling test.
    static void Enable(CETWLogging& log) { ASSERT_EQ(log.ControlCallback(WMI_ENABLE_EVENTS, nullptr), 0u); }

    FakeTrace fake_;
    // Held in an optional so SetUp can construct the replacement and TearDown can end it at a
    // chosen point.
    std::optional<Plinth::SwappableCalls<ETWLogging::TraceApi>::ScopedReplacement> fakeApi_;
};

// Builds the record byte by byte in little-endian order: process ID and thread ID, then three
// length-prefixed UTF-16 strings, the line, three more strings, and the 64-bit message byte count
// as two 32-bit halves. Each string has a 16-bit character count followed by its characters, low
// byte first. For example, "ab" becomes 02 00 61 00 62 00.
std::vector<BYTE> ExpectedRecord(DWORD pid, DWORD tid, const std::wstring& exe, const std::wstring& file,
                                 const std::wstring& function, int line, const std::wstring& folder,
                                 const std::wstring& version, const std::wstring& group, unsigned long long bytes) {
    std::vector<BYTE> out;
    auto u32 = [&](DWORD v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    auto str = [&](const std::wstring& s) {
        out.push_back(static_cast<BYTE>(s.size()));
        out.push_back(static_cast<BYTE>(s.size() >> 8));
        for (wchar_t c : s) {
            out.push_back(static_cast<BYTE>(c));
            out.push_back(static_cast<BYTE>(c >> 8));
        }
    };
    u32(pid);
    u32(tid);
    str(exe);
    str(file);
    str(function);
    u32(static_cast<DWORD>(line));
    str(folder);
    str(version);
    str(group);
    u32(static_cast<DWORD>(bytes));
    u32(static_cast<DWORD>(bytes >> 32));
    return out;
}

TEST_F(EtwLoggingTest, NormalRecordBytes) {
    CETWLogging log;
    ASSERT_EQ(log.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 0u);
    // InitializeEx alone does not register. The first EnsureStarted registers; the second finds
    // the provider registered and adds no registration.
    EXPECT_EQ(fake_.registrations, 0) << "registration waits for the first record";
    EXPECT_EQ(log.EnsureStarted(4, L"f", L"fn"), 0u);
    EXPECT_EQ(log.EnsureStarted(4, L"f", L"fn"), 0u);
    // On Enable the session level becomes the severity. Severity 1 is the setting under which
    // LevelsMapAndFilter lets every level through, so the level-4 record below is sent.
    fake_.enableLevel = 1;
    EXPECT_EQ(fake_.registrations, 1);
    EXPECT_TRUE(IsEqualGUID(fake_.controlGuid, kDefaultProvider));
    EXPECT_TRUE(IsEqualGUID(fake_.traceGuid, CETWLogging::kEventClassGuid));
    Enable(log);

    // é is U+00E9, so "héllo" becomes 6 UTF-8 bytes. That 6 closes the expected record.
    EXPECT_EQ(log.LogTextEx(4, L"NvLMInstru", L"wmain", 52, L"h\u00e9llo"), 0u);
    ASSERT_EQ(fake_.events.size(), 1u);
    const CapturedEvent& e = fake_.events[0];
    EXPECT_EQ(e.session, kSession);
    EXPECT_EQ(e.header.Size, 80u);
    // The header's Level carries the record's level 4 unchanged; the other header fields have
    // fixed values.
    EXPECT_EQ(e.header.Class.Type, 1u);
    EXPECT_EQ(e.header.Class.Level, 4u);
    EXPECT_EQ(e.header.Class.Version, 2u);
    EXPECT_EQ(e.header.Flags, 0x00120000u);
    EXPECT_TRUE(IsEqualGUID(e.header.Guid, CETWLogging::kEventClassGuid));
    EXPECT_EQ(e.message, "h\xC3\xA9llo");

    std::wstring directory, exe;
    ASSERT_TRUE(Plinth::SplitModulePath(nullptr, directory, exe));
    const Plinth::ModuleIdentity& identity = Plinth::GetOwnModuleIdentity();
    EXPECT_EQ(e.record, ExpectedRecord(::GetCurrentProcessId(), ::GetCurrentThreadId(), exe, L"NvLMInstru", L"wmain",
                                       52, identity.directory, identity.version, L"NvLumoAct", 6));
    std::wstring logName;
    log.GetLogName(logName);
    // The log name is the group, a backslash, and the executable name without its extension.
    EXPECT_EQ(logName, L"NvLumoAct\\" + exe.substr(0, exe.rfind(L'.')));
}

// At severity 1 every level is sent. Levels 1 to 5 keep their value, while 6 and 7 both arrive as
// level 3.
TEST_F(EtwLoggingTest, LevelsMapAndFilter) {
    CETWLogging log;
    ASSERT_EQ(log.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 0u);
    log.SetSeverity(1);
    struct Case {
        DWORD level;
        UCHAR expected;
    } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 3}, {7, 3}};
    for (const Case& c : cases) {
        fake_.events.clear();
        EXPECT_EQ(log.LogTextEx(c.level, L"f", L"fn", 1, L"x"), 0u);
        ASSERT_EQ(fake_.events.size(), 1u) << c.level;
        EXPECT_EQ(fake_.events[0].header.Class.Level, c.expected) << c.level;
    }
    // Threshold 5: level 3 always passes, level 2 does not; disabled: nothing.
    log.SetSeverity(5);
    fake_.events.clear();
    EXPECT_TRUE(log.IsLevelEnabled(3));
    EXPECT_FALSE(log.IsLevelEnabled(4));
    (void)log.LogTextEx(3, L"f", L"fn", 1, L"three");
    (void)log.LogTextEx(2, L"f", L"fn", 1, L"two");
    ASSERT_EQ(fake_.events.size(), 1u);
    EXPECT_EQ(fake_.events[0].message, "three");
    // Once disabled, even a level-5 record is not sent.
    log.SetEnabled(false);
    (void)log.LogTextEx(5, L"f", L"fn", 1, L"off");
    EXPECT_EQ(fake_.events.size(), 1u);
    struct Clamp {
        DWORD set, expected;
    } clamps[] = {{0, 1}, {6, 6}, {9, 6}};
    for (const Clamp& c : clamps) {
        log.SetSeverity(c.set);
        EXPECT_EQ(log.GetSeverity(), c.expected);
    }
}

// A 3000-character message is cut to 2079 characters plus a terminating zero, so the message
// field's Length is 2080.
TEST_F(EtwLoggingTest, LongMessageIsCutTo2079CharactersAndAZero) {
    CETWLogging log;
    ASSERT_EQ(log.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 0u);
    const std::wstring message(3000, L'x');
    EXPECT_EQ(log.LogTextEx(4, L"f", L"fn", 1, message.c_str()), 0u);
    ASSERT_EQ(fake_.events.size(), 1u);
    EXPECT_EQ(fake_.events[0].message, std::string(2079, 'x') + std::string(1, '\0'));
    EXPECT_EQ(fake_.events[0].fieldLengths[1], 2080u);
    // The byte count closes the binary record.
    const auto& record = fake_.events[0].record;
    ASSERT_GE(record.size(), 8u);
    // The low 32 bits of the byte count sit in the first four of the record's last eight bytes.
    // 2080 is 0x0820, stored as 0x20 then 0x08.
    EXPECT_EQ(record[record.size() - 8] | record[record.size() - 7] << 8, 2080);

    fake_.events.clear();
    // A null format is refused with 87 and sends nothing. Empty text is still sent, with an empty
    // message.
    EXPECT_EQ(log.LogFormatEx(4, L"f", L"fn", 1, nullptr), 87u);
    EXPECT_EQ(log.LogTextEx(4, L"f", L"fn", 1, L""), 0u);
    ASSERT_EQ(fake_.events.size(), 1u);
    EXPECT_EQ(fake_.events[0].message, "");
}

// The record carries the program's name, folder and version, so whether it
// fits inline depends on where the program lies. Measure it for the installed
// program, whatever folder these tests run from.
class InstalledProgramLog : public CETWLogging {
public:
    // The base class fills the record first, then the executable name, folder and version are
    // replaced with fixed values. This makes the measured length independent of where the tests
    // run.
    static constexpr const wchar_t* kFolder = L"C:\\Program Files\\Norvane\\Instrumentation\\";
    void FillRecord(const wchar_t* file, const wchar_t* function, int line,
                    ETWLogging::EtwRecordFields& record) override {
        CETWLogging::FillRecord(file, function, line, record);
        record.exeName = L"NvLMInstru.exe";
        record.moduleFolder = kFolder;
        record.fileVersion = L"1.0.0.1";
    }
};

TEST_F(EtwLoggingTest, OrdinaryRecordMakesNoHeapAllocation) {
    InstalledProgramLog log;
    ASSERT_EQ(log.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 0u);
    (void)log.LogTextEx(4, L"NvLMInstrumentation", L"CNvLMInstrumentation::init", 10, L"warm up");
    size_t before = nvlogtest::AllocationCount();
    {
        // 300 wide characters exceed any small-string buffer, so this block must allocate. That
        // proves the counter sees allocations before the zero check relies on it.
        std::wstring probe(300, L'p');
        probe.push_back(L'q');
    }
    ASSERT_GE(nvlogtest::AllocationCount() - before, 1u) << "the counter must see allocations";
    fake_.capture = false;
    // The longest source and function names the program logs with.
    before = nvlogtest::AllocationCount();
    EXPECT_EQ(log.LogTextEx(4, L"NvLMInstrumentation", L"CNvLMInstrumentation::InvokeNewInstruStartupDLL", 10,
                            L"GetSubKeys - {6F3E1A2B-0000-4000-8000-000000000000}"),
              0u);
    EXPECT_EQ(nvlogtest::AllocationCount() - before, 0u);
    // Two sends: the warm-up and the measured record. The probe string sends nothing.
    EXPECT_EQ(fake_.sent, 2);
    // Room to spare for a Program Files folder 64 characters longer.
    EXPECT_LE(fake_.lastRecordLength + 64 * sizeof(wchar_t), ETWLogging::EtwByteBuffer::kInline);
}

TEST_F(EtwLoggingTest, ControlRequests) {
    CETWLogging log;
    ASSERT_EQ(log.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 0u);
    // An unknown request code, 99 here, returns 87. Enable takes its handle and level from the
    // session, Disable clears both the handle and the enabled state, and an enable with session
    // level 0 fails.
    EXPECT_EQ(log.ControlCallback(99, nullptr), 87u);
    fake_.enableLevel = 4;
    Enable(log);
    EXPECT_EQ(log.SessionHandle(), kSession);
    EXPECT_EQ(log.GetSeverity(), 4u);
    EXPECT_TRUE(log.IsEnabled());
    EXPECT_EQ(log.ControlCallback(WMI_DISABLE_EVENTS, nullptr), 0u);
    EXPECT_EQ(log.SessionHandle(), 0u);
    EXPECT_FALSE(log.IsEnabled());
    fake_.enableLevel = 0;
    EXPECT_NE(log.ControlCallback(WMI_ENABLE_EVENTS, nullptr), 0u);
}

TEST_F(EtwLoggingTest, RegistrationResultIsReportedOnce) {
    // Registration fails with access denied. The first EnsureStarted returns that error and the
    // second returns 0, so the failure is reported only once. A second InitializeEx on the same
    // log gets 20001.
    fake_.registerResult = ERROR_ACCESS_DENIED;
    CETWLogging log;
    ASSERT_EQ(log.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(log.EnsureStarted(1, L"f", L"fn"), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(log.EnsureStarted(1, L"f", L"fn"), 0u);
    EXPECT_EQ(log.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 20001u);
    EXPECT_EQ(log.Uninitialize(), 0u);
    EXPECT_FALSE(log.IsRegistered());
}

// A listener the caller hands over is the log's only once InitializeEx gets
// past its checks; a refused call must not destroy it. Application
// properties are read once per log, so a second call is refused too.
TEST_F(EtwLoggingTest, RefusedInitializeLeavesTheListenerWithTheCaller) {
    // The destructor increments a shared counter, which shows whether a log deleted the listener.
    // OnConfigurationChanged counts the calls it receives.
    struct Listener : ETWLogging::LoggingConfigListenerIf {
        int* destroyed;
        int changes = 0;
        explicit Listener(int* d) : destroyed(d) {}
        ~Listener() override { ++*destroyed; }
        void OnConfigurationChanged(bool, DWORD, DWORD) override { ++changes; }
        bool Attach(ETWLogging::CLoggingIf_ex*) override { return true; }
        void GetConfigKey(HKEY&, std::wstring&) override {}
        void ApplyRegistry(HKEY, const std::wstring&) override {}
    };
    int destroyed = 0;
    // kept lives on the stack and must never be taken by a log. destroyed would reveal any
    // destructor run on it.
    Listener kept(&destroyed);
    {
        CETWLogging registered;
        ASSERT_EQ(registered.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 0u);
        ASSERT_EQ(registered.EnsureStarted(1, L"f", L"fn"), 0u);
        CETWLogging initialised;
        ASSERT_EQ(initialised.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, nullptr), 0u);
        CETWLogging fresh;
        const struct {
            const char* description;
            CETWLogging* log;
            const wchar_t* group;
            DWORD expected;
        } cases[] = {
            {"provider registered", &registered, L"NvLumoAct", 20001},
            {"empty group", &fresh, L"", 87},
            {"properties already read", &initialised, L"NvLumoAct", 87},
        };
        // Each refusal is checked against its own code, and the listener must not be notified or
        // destroyed by any of them.
        for (const auto& c : cases) {
            EXPECT_EQ(c.log->InitializeEx(nullptr, c.group, nullptr, nullptr, &kept), c.expected) << c.description;
        }
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(kept.changes, 0);

        // A heap listener accepted by fresh gets one OnConfigurationChanged during InitializeEx.
        // It is destroyed with fresh at the end of the block.
        auto* given = new Listener(&destroyed);
        ASSERT_EQ(fresh.InitializeEx(nullptr, L"NvLumoAct", nullptr, nullptr, given), 0u);
        EXPECT_EQ(given->changes, 1);
        EXPECT_EQ(destroyed, 0);
        (void)registered.Uninitialize();
    }
    // Exactly one destruction: the accepted listener. kept is still alive at this point and is
    // destroyed only when the test returns.
    EXPECT_EQ(destroyed, 1) << "the accepted listener goes with its log";
}

TEST_F(EtwLoggingTest, RegistryOverridesUnderTheProviderKey) {
    ConfiguredGroup group;
    std::wstring directory, exe;
    ASSERT_TRUE(Plinth::SplitModulePath(nullptr, directory, exe));
    // The executable name without its extension names the per-module override key below the group
    // key.
    const std::wstring module = exe.substr(0, exe.rfind(L'.'));
    struct Case {
        const char* description;
        std::wstring subKey;  // below the provider key
        const wchar_t* value;
        DWORD data;
        bool expectedEnabled;
        DWORD expectedSeverity;
    } cases[] = {
        {"Severity 0 clamps to 1", L"", L"Severity", 0, true, 1},
        {"Severity 9 clamps to 6", L"", L"Severity", 9, true, 6},
        {"group key switches off", L"\\Grp", L"Enable", 0, false, 3},
        {"module key wins over the group key", L"\\Grp\\" + module, L"Severity", 2, false, 2},
        // Both keys now hold each value: the module's must be applied last.
        {"module Enable 1 over the group's 0", L"\\Grp\\" + module, L"Enable", 1, true, 2},
        {"group Severity 5 under the module's 2", L"\\Grp", L"Severity", 5, true, 2},
    };
    // The cases share one key, so values written by earlier cases stay for later ones. The only
    // exception is the provider-key Severity, which is deleted after each case that writes it.
    // That is why the third case's severity is back at the default 3.
    for (const Case& c : cases) {
        // Writes under Provider, Provider\Grp or Provider\Grp\<module>, depending on the case's
        // subKey.
        group.key.SetDword(L"Provider" + c.subKey, c.value, c.data);
        CETWLogging log;
        ASSERT_EQ(log.InitializeEx(group.name.c_str(), L"Grp", nullptr, nullptr, nullptr), 0u) << c.description;
        EXPECT_EQ(log.IsEnabled(), c.expectedEnabled) << c.description;
        EXPECT_EQ(log.GetSeverity(), c.expectedSeverity) << c.description;
        // The registry's word stands over the session's.
        Enable(log);
        EXPECT_EQ(log.IsEnabled(), c.expectedEnabled) << c.description;
        EXPECT_TRUE(IsEqualGUID(log.AppProperties().providerGuid, kOtherProvider));
        // Deletes the provider-key Severity after each case that wrote it, so the next case starts
        // without it.
        if (c.subKey.empty()) {
            HKEY provider = nullptr;
            ASSERT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (group.key.Path() + L"\\Provider").c_str(), 0,
                                      KEY_SET_VALUE, &provider),
                      0);
            ::RegDeleteValueW(provider, L"Severity");
            ::RegCloseKey(provider);
        }
    }
}

// A session's disable switches logging off unless the registry says Enable=1.
TEST_F(EtwLoggingTest, DisableRequestYieldsToRegistryEnable) {
    // Enable values build up across cases: case two writes 1 and case three overwrites it with 0.
    ConfiguredGroup group;
    const struct {
        const char* description;
        int enable;  // -1: no value
        bool expectedEnabled;
    } cases[] = {
        {"no Enable value", -1, false},
        {"Enable 1", 1, true},
        {"Enable 0", 0, false},
    };
    for (const auto& c : cases) {
        if (c.enable >= 0) group.key.SetDword(L"Provider", L"Enable", static_cast<DWORD>(c.enable));
        CETWLogging log;
        ASSERT_EQ(log.InitializeEx(group.name.c_str(), L"Grp", nullptr, nullptr, nullptr), 0u) << c.description;
        fake_.enableLevel = 4;
        Enable(log);
        // Disable always clears the session handle. Logging stays on only when the registry holds
        // Enable=1.
        EXPECT_EQ(log.ControlCallback(WMI_DISABLE_EVENTS, nullptr), 0u) << c.description;
        EXPECT_EQ(log.IsEnabled(), c.expectedEnabled) << c.description;
        EXPECT_EQ(log.SessionHandle(), 0u) << c.description;
    }
}

TEST_F(EtwLoggingTest, ApplicationGroupConfiguration) {
    std::wstring commonAppData;
    ASSERT_EQ(ETWLogging::GetCommonAppDataPath(commonAppData), 0u);
    {
        // No SOFTWARE\Norvane.logging\KRV on this machine: the built-in defaults.
        ETWLogging::internal::ETWAppProperties properties;
        // With no group name, the built-in group, provider, key path, ETL file and session name
        // apply. A second Initialize on the same object returns false.
        ASSERT_TRUE(properties.Initialize(nullptr));
        EXPECT_EQ(properties.appGroup, L"KRV");
        EXPECT_TRUE(IsEqualGUID(properties.providerGuid, kDefaultProvider));
        EXPECT_EQ(properties.providerKeyPath, L"SOFTWARE\\Norvane\\Logging\\Provider");
        EXPECT_EQ(properties.etlFile, commonAppData + L"\\Norvane\\NVLOGS\\ETW\\nvlogs.etl");
        EXPECT_EQ(properties.sessionName, L"Norvane.{E4367DA7-2B80-47f3-86D2-7626A18FC6F4}");
        EXPECT_FALSE(properties.Initialize(nullptr)) << "initialised once";
    }
    {
        ConfiguredGroup group;
        ETWLogging::internal::ETWAppProperties properties;
        // The provider key path comes from the group's key, and the owner mutex and session name
        // come from the Controller and Session subkeys.
        ASSERT_TRUE(properties.Initialize(group.name.c_str()));
        EXPECT_EQ(properties.providerKeyPath, group.key.Path() + L"\\Provider");
        EXPECT_EQ(properties.logPath, commonAppData + L"\\Norvane\\NVLOGS");
        EXPECT_EQ(properties.ownerMutexName, L"Global\\TestOwner");
        EXPECT_EQ(properties.sessionName, L"TestSession");
    }
    {
        // A group without a Provider subkey is refused with 87.
        ConfiguredGroup group(/*withProvider=*/false);
        CETWLogging log;
        EXPECT_EQ(log.InitializeEx(group.name.c_str(), L"Grp", nullptr, nullptr, nullptr), 87u);
    }
    // An unconfigured group name, an empty group and an empty fourth argument are each refused
    // with 87.
    CETWLogging unknown;
    EXPECT_EQ(unknown.InitializeEx(L"NoSuchGroupConfigured", L"Grp", nullptr, nullptr, nullptr), 87u);
    CETWLogging empty;
    EXPECT_EQ(empty.InitializeEx(nullptr, L"", nullptr, nullptr, nullptr), 87u);
    EXPECT_EQ(empty.InitializeEx(nullptr, L"Grp", nullptr, L"", nullptr), 87u);
}

}  // namespace

namespace {

// The front end's default back end, reached through the function-style
// entry and the program's stream (the process holder is made here).
TEST_F(EtwLoggingTest, FrontEndDefaultsToEtw) {
    // Setting the process identity gives GetProcessLogger a holder whose logger is a CETWLogging
    // by default.
    ETWLogging::SetProcessLogIdentity(nullptr, L"NvLumoAct", nullptr, nullptr, 0);
    ETWLogging::LogHolder& holder = ETWLogging::GetProcessLogger();
    auto* etw = dynamic_cast<CETWLogging*>(holder.logger);
    ASSERT_NE(etw, nullptr);
    EXPECT_FALSE(etw->IsRegistered());
    // A stream record is sent, but it does not register the provider; it is the first of the two
    // captured events.
    ETWLogging::LogStreamRecord(4, L"f", L"fn", 1) << L"a stream record alone does not register";
    EXPECT_FALSE(etw->IsRegistered());
    // LogRecord formats "%s %d" with its arguments into "function style 7" and registers the
    // provider exactly once.
    EXPECT_EQ(ETWLogging::LogRecord(4, L"NvLMInstru", L"wmain", 3, L"%s %d", L"function style", 7), 0u);
    EXPECT_TRUE(etw->IsRegistered());
    EXPECT_EQ(fake_.registrations, 1);
    ASSERT_EQ(fake_.events.size(), 2u);
    EXPECT_EQ(fake_.events[0].message, "a stream record alone does not register");
    EXPECT_EQ(fake_.events[1].message, "function style 7");
    EXPECT_EQ(fake_.events[1].header.Class.Level, 4u);
    // A Plinth message passes no threshold and arrives as level 1.
    Plinth::CLogger::Log(0, L"p", L"pf", 1, L"plinth");
    ASSERT_EQ(fake_.events.size(), 2u) << "level 1 is below the ETW log's threshold 3";
    etw->SetSeverity(1);
    // After SetSeverity(1), the same call is sent, with header level 1.
    Plinth::CLogger::Log(0, L"p", L"pf", 1, L"plinth");
    ASSERT_EQ(fake_.events.size(), 3u);
    EXPECT_EQ(fake_.events[2].header.Class.Level, 1u);
    // Leave the process logger unregistered before the fake table goes away.
    EXPECT_EQ(etw->Uninitialize(), 0u);
}

}  // namespace
