/*
 * Tests how PlatformNet binds Winsock, RAS and IP Helper, and how it creates its linger and exit
 * events, through a scripted set of system calls. ScriptedCalls starts from the real calls and
 * replaces the loader, the version query and event creation, which read the global plan, version
 * and error each test sets. Each fixture resets those globals and builds a fresh PlatformNet. The
 * tests compare the slots with the real exports, check the load order recorded in g_asked and the
 * events' null DACLs, and use ExpectReleased to show that a failure leaves nothing bound or
 * loaded. The last test drives LingerHolder and ExitHolder directly.
 */
#include "connectivity/platform_net.h"

#include "connectivity/network_library.h"
#include "connectivity/os_class.h"
#include "connectivity/platform_net_codes.h"
#include "platform/library_loader.h"

#include <aclapi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Windows CE's platform id, which no desktop header names.
constexpr DWORD kWindowsCePlatform = 3;

using connectivity::NetworkSlots;
using connectivity::PlatformNet;

// How the scripted loader answers a library name: the real library, another
// file in its place, or no handle with the given last error.
struct LoadPlan {
    // With a replacement the named file is loaded in place of the library asked for.
    const char* replacement;  // null: no handle
    DWORD error;
};

// Keyed by the exact name asked; a name not in the plan loads normally.
std::map<std::string, LoadPlan> g_plan;
// Every name asked for, in order, so tests can check the load order and which libraries were
// skipped.
std::vector<std::string> g_asked;
OSVERSIONINFOA g_version;
bool g_scriptedVersion = false;
DWORD g_createEventError = ERROR_SUCCESS;

// Returns ERROR_SUCCESS even when it gives no handle, so the code under test must tell a missing
// library by the empty module and the last error; this separates missing with an error from
// missing without one.
DWORD ScriptedLoad(const char* name, Plinth::UniqueModule& module) {
    g_asked.push_back(name);
    const auto plan = g_plan.find(name);
    if (plan == g_plan.end()) return LoadNetworkLibrary(name, module);
    if (plan->second.replacement != nullptr) return LoadNetworkLibrary(plan->second.replacement, module);
    // Empties the module first, so a handle held from an earlier load is not returned as if found.
    module.Reset();
    ::SetLastError(plan->second.error);
    return ERROR_SUCCESS;
}

BOOL WINAPI ScriptedVersion(OSVERSIONINFOA* version) {
    // Unless a test scripts a version, the query passes through, so most tests classify the
    // running host.
    if (!g_scriptedVersion) return ::GetVersionExA(version);
    *version = g_version;
    return TRUE;
}

HANDLE WINAPI ScriptedCreateEvent(SECURITY_ATTRIBUTES* security, BOOL manual, BOOL initial, const char* name) {
    // Failure is scripted by the error alone: no handle, with that error left as the last error.
    if (g_createEventError == ERROR_SUCCESS) return ::CreateEventA(security, manual, initial, name);
    ::SetLastError(g_createEventError);
    return nullptr;
}

connectivity::NetworkSystemCalls ScriptedCalls() {
    // Starting from the system's calls means only these three entry points differ from a real run.
    connectivity::NetworkSystemCalls calls = connectivity::SystemNetworkCalls();
    calls.LoadNetworkLibrary = ScriptedLoad;
    calls.GetVersionExA = ScriptedVersion;
    calls.CreateEventA = ScriptedCreateEvent;
    return calls;
}

bool NoSlotBound(const NetworkSlots& slots) {
    // A value-initialised NetworkSlots has every pointer null, so a byte match means no slot was
    // bound.
    const NetworkSlots empty{};
    return std::memcmp(&slots, &empty, sizeof(slots)) == 0;
}

bool Asked(const std::string& name) {
    for (const std::string& asked : g_asked)
        if (asked == name) return true;
    return false;
}

bool EventExists(const std::string& name) {
    // Opening by name fails once every handle to the event is closed, so this shows whether the
    // object still exists.
    const Plinth::UniqueHandle event(::OpenEventA(SYNCHRONIZE, FALSE, name.c_str()));
    return event.IsValid();
}

template <typename Function>
Function Export(const char* module, const char* name) {
    return Plinth::GetEntryPoint<Function>(::GetModuleHandleA(module), name);
}

class PlatformNetBinding : public ::testing::Test {
protected:
    // The globals are shared by every test, so each one starts with no plan, the real version and
    // working event creation.
    PlatformNetBinding() {
        g_plan.clear();
        g_asked.clear();
        g_scriptedVersion = false;
        g_createEventError = ERROR_SUCCESS;
    }

    // The state after a failure: not initialised, class -1, no slot, no library held and no exit
    // event.
    void ExpectReleased(const char* description) {
        EXPECT_FALSE(net.IsInitialised()) << description;
        EXPECT_EQ(net.OsClass(), -1) << description;
        EXPECT_TRUE(NoSlotBound(net.Slots())) << description;
        EXPECT_FALSE(net.HoldsLibrary()) << description;
        EXPECT_FALSE(EventExists(net.ExitEventName())) << description;
    }

    void ScriptVersion(DWORD platformId, DWORD major, DWORD minor) {
        g_scriptedVersion = true;
        g_version = OSVERSIONINFOA{};
        // GetVersionExA callers set the size field, so the scripted structure carries it like a
        // real answer.
        g_version.dwOSVersionInfoSize = sizeof(g_version);
        g_version.dwPlatformId = platformId;
        g_version.dwMajorVersion = major;
        g_version.dwMinorVersion = minor;
    }

    PlatformNet net{ScriptedCalls()};
};

TEST_F(PlatformNetBinding, BindsTheSystemsLibrariesOnce) {
    EXPECT_FALSE(net.IsInitialised());
    EXPECT_EQ(net.OsClass(), -1);
    ASSERT_EQ(net.Initialize(), 0u);
    EXPECT_TRUE(net.IsInitialised());
    // Class 5 is the class of the running host, which the version query reports as NT 6.0 or
    // later.
    EXPECT_EQ(net.OsClass(), 5);
    // Once initialised, the socket functions are already bound and nothing more is loaded, as the
    // three names asked show.
    EXPECT_EQ(net.EnsureSocketFunctions(), 0u);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"ws2_32.dll", "rasapi32.dll", "iphlpapi.dll"}));
    const NetworkSlots& slots = net.Slots();
    EXPECT_EQ(slots.WSAStartup, Export<decltype(&::WSAStartup)>("ws2_32.dll", "WSAStartup"));
    EXPECT_EQ(slots.sendto, Export<decltype(&::sendto)>("ws2_32.dll", "sendto"));
    EXPECT_EQ(slots.RasGetConnectStatusA,
              Export<decltype(&::RasGetConnectStatusA)>("rasapi32.dll", "RasGetConnectStatusA"));
    EXPECT_EQ(slots.GetIpAddrTable, Export<decltype(&::GetIpAddrTable)>("iphlpapi.dll", "GetIpAddrTable"));

    const NetworkSlots before = slots;
    // A second call returns kNetAlreadyInitialised and leaves the slots and loads as they were.
    EXPECT_EQ(net.Initialize(), kNetAlreadyInitialised);
    EXPECT_EQ(std::memcmp(&before, &net.Slots(), sizeof(before)), 0) << "nothing changes";
    EXPECT_EQ(g_asked.size(), 3u);
}

TEST_F(PlatformNetBinding, CreatesBothEventsOpenToEveryAccountAndClosesThemAtShutdown) {
    // The exit event's name carries the process id, so each process has its own event.
    EXPECT_EQ(net.ExitEventName(), "NvPlatformNetExitEvent_" + std::to_string(::GetCurrentProcessId()));
    ASSERT_EQ(net.Initialize(), 0u);
    for (const std::string& name : {std::string("NvPlatformNetLingerEvent"), net.ExitEventName()}) {
        // READ_CONTROL is enough access to read the event's DACL.
        const Plinth::UniqueHandle event(::OpenEventA(READ_CONTROL, FALSE, name.c_str()));
        ASSERT_TRUE(event) << name;
        // Preset to a non-null value so the check shows that GetSecurityInfo wrote null.
        PACL dacl = reinterpret_cast<PACL>(1);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(::GetSecurityInfo(event.Get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    &dacl, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(dacl, nullptr) << name << ": a null DACL lets every account in";
        ::LocalFree(descriptor);
    }
    net.Shutdown();
    EXPECT_FALSE(net.HoldsLibrary());
    // The linger event is shared by every process of the suite; the exit
    // event is this process's own.
    EXPECT_FALSE(EventExists(net.ExitEventName()));
}

TEST_F(PlatformNetBinding, AWinsockWithoutInetAddrFailsAndLeavesNothingLoaded) {
    g_plan["ws2_32.dll"] = {"winsock_standin_no_inet_addr.dll", 0};
    EXPECT_EQ(net.Initialize(), kNetMissingInetAddr);
    ExpectReleased("after the failure");
    EXPECT_EQ(::GetModuleHandleA("winsock_standin_no_inet_addr.dll"), nullptr);
}

TEST_F(PlatformNetBinding, TheOlderWinsockFillsTheSameSlots) {
    // ws2_32 missing with an error makes wsock32 the next name tried, and its exports fill the
    // same slots.
    g_plan["ws2_32.dll"] = {nullptr, ERROR_MOD_NOT_FOUND};
    g_plan["wsock32.dll"] = {"winsock_standin.dll", 0};
    ASSERT_EQ(net.Initialize(), 0u);
    EXPECT_EQ(net.Slots().socket, Export<decltype(&::socket)>("winsock_standin.dll", "socket"));
    EXPECT_EQ(net.Slots().inet_addr, Export<decltype(&::inet_addr)>("winsock_standin.dll", "inet_addr"));
}

TEST_F(PlatformNetBinding, TheOlderRasLibraryIsBoundLikeThePrimaryOne) {
    g_plan["rasapi32.dll"] = {nullptr, ERROR_MOD_NOT_FOUND};
    // The older name is answered with the primary library's file, so the slots can be compared
    // with rasapi32's exports.
    g_plan["rasapi.dll"] = {"rasapi32.dll", 0};
    ASSERT_EQ(net.Initialize(), 0u);
    EXPECT_TRUE(net.IsInitialised());
    EXPECT_TRUE(Asked("rasapi.dll"));
    EXPECT_EQ(net.Slots().RasEnumConnectionsA,
              Export<decltype(&::RasEnumConnectionsA)>("rasapi32.dll", "RasEnumConnectionsA"));
    EXPECT_NE(net.Slots().RasGetConnectStatusA, nullptr);
}

TEST_F(PlatformNetBinding, NoRasLibraryAtAllFails) {
    g_plan["rasapi32.dll"] = {nullptr, ERROR_MOD_NOT_FOUND};
    g_plan["rasapi.dll"] = {nullptr, ERROR_MOD_NOT_FOUND};
    // Both RAS names missing with an error gives kNetRasNotLoaded and releases what Winsock had
    // bound.
    EXPECT_EQ(net.Initialize(), kNetRasNotLoaded);
    ExpectReleased("without RAS");
}

TEST_F(PlatformNetBinding, TheFirstWindows95ReleaseNeverLoadsIpHelper) {
    // Windows 4.0 gives class 0, for which iphlpapi.dll is never asked for and its slot stays
    // null.
    ScriptVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 0);
    ASSERT_EQ(net.Initialize(), 0u);
    EXPECT_EQ(net.OsClass(), 0);
    EXPECT_FALSE(Asked("iphlpapi.dll"));
    EXPECT_EQ(net.Slots().GetIpAddrTable, nullptr);
}

TEST_F(PlatformNetBinding, AnUnknownPlatformFailsBeforeAnyLoad) {
    ScriptVersion(kWindowsCePlatform, 4, 0);
    EXPECT_EQ(net.Initialize(), kNetUnknownPlatform);
    // The platform is judged before any load, so no library name was asked for.
    EXPECT_TRUE(g_asked.empty());
    ExpectReleased("unknown platform");
}

TEST_F(PlatformNetBinding, ALibraryMissingWithoutAnErrorLeavesInitialisationUnfinished) {
    // No Winsock at all and no error: nothing more is tried, and the next
    // call starts over.
    g_plan["ws2_32.dll"] = {nullptr, ERROR_SUCCESS};
    g_plan["wsock32.dll"] = {nullptr, ERROR_SUCCESS};
    // Returns 0 without finishing: the RAS library is never asked for, and the object is still not
    // initialised.
    EXPECT_EQ(net.Initialize(), 0u);
    EXPECT_FALSE(net.IsInitialised());
    EXPECT_EQ(g_asked, (std::vector<std::string>{"ws2_32.dll", "wsock32.dll"}));

    // IP Helper missing without an error: what was bound stays.
    g_plan.clear();
    g_plan["iphlpapi.dll"] = {nullptr, ERROR_SUCCESS};
    g_asked.clear();
    // Winsock and RAS bind this time; IP Helper missing without an error ends the call unfinished
    // but keeps the libraries and slots.
    EXPECT_EQ(net.Initialize(), 0u);
    EXPECT_FALSE(net.IsInitialised());
    EXPECT_TRUE(net.HoldsLibrary());
    EXPECT_NE(net.Slots().socket, nullptr);
    EXPECT_EQ(g_asked, (std::vector<std::string>{"ws2_32.dll", "rasapi32.dll", "iphlpapi.dll"}));

    // With an error it is a failure.
    g_plan["iphlpapi.dll"] = {nullptr, ERROR_MOD_NOT_FOUND};
    // The same miss with an error returns that error and releases everything, including what the
    // earlier call left bound.
    EXPECT_EQ(net.Initialize(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    ExpectReleased("IP Helper missing");

    g_plan.clear();
    // With no plan the whole binding starts over and completes.
    EXPECT_EQ(net.Initialize(), 0u);
    EXPECT_TRUE(net.IsInitialised());
}

TEST_F(PlatformNetBinding, AnEventThatExistsWithoutAHandleIsAccepted) {
    // The objects exist, so that the holders can open them.
    const Plinth::UniqueHandle linger(::CreateEventA(nullptr, TRUE, FALSE, "NvPlatformNetLingerEvent"));
    const Plinth::UniqueHandle exit(::CreateEventA(nullptr, TRUE, FALSE, net.ExitEventName().c_str()));
    g_createEventError = ERROR_ALREADY_EXISTS;
    EXPECT_EQ(net.Initialize(), 0u);
    EXPECT_TRUE(net.IsInitialised());
}

TEST_F(PlatformNetBinding, AnEventThatCannotBeCreatedFails) {
    g_createEventError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(net.Initialize(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ExpectReleased("no event");
}

// A failed initialisation undoes only what it did: the process's other
// Winsock users (WinINet) keep their reference.
TEST_F(PlatformNetBinding, AFailedInitialisationLeavesOtherWinsockUsersTheirReference) {
    // The test holds its own library reference and Winsock startup, as another user in the process
    // would.
    const Plinth::UniqueModule winsock = Plinth::LoadSystemLibrary(L"ws2_32.dll");
    ASSERT_TRUE(winsock.IsValid());
    const auto startup = Export<decltype(&::WSAStartup)>("ws2_32.dll", "WSAStartup");
    const auto cleanup = Export<decltype(&::WSACleanup)>("ws2_32.dll", "WSACleanup");
    const auto openSocket = Export<decltype(&::socket)>("ws2_32.dll", "socket");
    const auto closeSocket = Export<decltype(&::closesocket)>("ws2_32.dll", "closesocket");
    WSADATA data{};
    ASSERT_EQ(0, startup(MAKEWORD(2, 2), &data));
    g_createEventError = ERROR_ACCESS_DENIED;
    EXPECT_EQ(net.Initialize(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // A socket that still opens after the failure shows that this test's Winsock startup is still
    // in effect.
    const SOCKET probe = openSocket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(probe, INVALID_SOCKET) << "Winsock was cleaned up for another user";
    if (probe != INVALID_SOCKET) closeSocket(probe);
    // Matches the test's own WSAStartup.
    cleanup();
}

TEST(SharedEventHolders, OpenAndCloseInTurn) {
    // Keeps the named event alive so the holders can open it by name.
    const Plinth::UniqueHandle event(::CreateEventA(nullptr, TRUE, FALSE, "NvHolderTestEvent"));
    connectivity::LingerHolder linger;
    // Closing a linger holder that holds nothing returns kNetLingerHolderClosed, and opening one
    // already open returns kNetLingerHolderOpen.
    EXPECT_EQ(linger.Close(), kNetLingerHolderClosed);
    EXPECT_EQ(linger.Open("NvHolderTestEvent"), 0u);
    EXPECT_EQ(linger.Open("NvHolderTestEvent"), kNetLingerHolderOpen);
    EXPECT_TRUE(linger.IsOpen());
    EXPECT_EQ(linger.Close(), 0u);
    EXPECT_FALSE(linger.IsOpen());
    // A failed open returns the system error and leaves the holder closed.
    EXPECT_EQ(linger.Open("NvNoSuchHolderEvent"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(linger.IsOpen());

    connectivity::ExitHolder exit;
    EXPECT_EQ(exit.Open("NvNoSuchHolderEvent"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(exit.Open("NvHolderTestEvent"), 0u);
    // An exit holder that already holds a handle returns 0 for any later name without trying it.
    EXPECT_EQ(exit.Open("NvNoSuchHolderEvent"), 0u) << "a handle is held already";
    EXPECT_TRUE(exit.IsOpen());
}

}  // namespace
