// Whole runs in which the launch route's Internet question is really asked
// (no "AssumeConnected"), and the UI container's start-up settings. The
// probing runs need the keep-alive name answered on loopback
// (loopback-names-run.sh); nothing here leaves the machine.
#include "connectivity/ipv4_address.h"
#include "connectivity/ping_ip.h"
#include "tests/runs/program_run.h"
#include "tests/runs/whole_run_fixture.h"
#include "tests/support/launch_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iphlpapi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using connectivity::NetworkOrderAddress;
using nvrun::Error;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using nvrun::kLicence;
using nvrun::records::kNoInternet;
const std::wstring kCallSent = L"EVENT_V4_DEREVUV_CALL_SENT";
constexpr wchar_t kOverrideKey[] = L"SOFTWARE\\NorvaneOnline\\Agent\\Update";
constexpr wchar_t kProductProxyKey[] = L"SOFTWARE\\Norvane\\QSR\\Update\\WinHTTP";

// Whether this machine has an IPv4 address other than 0 and 127.0.0.1: without
// one the check answers "not present" before any probe.
bool HasUsableLocalAddress() {
    ULONG size = 0;
    if (::GetIpAddrTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER) return false;
    std::vector<BYTE> buffer(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    if (::GetIpAddrTable(table, &size, FALSE) != NO_ERROR) return false;
    for (DWORD row = 0; row < table->dwNumEntries; ++row)
        if (connectivity::IsUsableAddress(table->table[row].dwAddr)) return true;
    return false;
}

class PresenceRun : public nvrun::WholeRunTest {
protected:
    // Runs the program once, watching a while for one start of the
    // container whether or not the test expects it. Answers the time the run
    // took, in ms.
    ULONGLONG Run() {
        nvrun::RunOptions options;
        options.launches = 1;
        options.launchWaitMs = 3000;
        EXPECT_EQ(WholeRunTest::Run(options), 0u);
        return elapsedMs_;
    }
};

// Two GUID keys with two launch-route keys each, no override, and the
// product's proxy a host that drops every connection attempt. The keep-alive
// name counts as unresolved (127.0.0.1 only) and its cached address
// (127.0.0.2) refuses at once; the proxy then decides, and its connect must
// give up at the connect limit (5 s), not after the system's own time-out
// (over two minutes under Wine). The answer "not present" is the run's: the
// three later keys do not probe again. Every key stays for the next run.
TEST_F(PresenceRun, ASilentProductProxyAnswersNotPresentOnceAndInBoundedTime) {
    if (std::getenv("NV_LOOPBACK_NAMES") == nullptr)
        GTEST_SKIP() << "the keep-alive name is not answered on loopback here (see loopback-names-run.sh)";
    if (!HasUsableLocalAddress()) GTEST_SKIP() << "no IPv4 address besides loopback: the check would not probe";
    ASSERT_NE(ports_.blackhole, 0) << "the local service is not up";

    ASSERT_EQ(::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kOverrideKey, L"AssumeConnected"), ERROR_SUCCESS);
    const uint32_t cached = NetworkOrderAddress(127, 0, 0, 2);
    ASSERT_EQ(WritePingIp(cached), 0u);
    nvrun::SetString(kProductProxyKey, L"ProxyServerList", L"127.0.0.1:" + std::to_wstring(ports_.blackhole));
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    const std::vector<std::wstring> guids = {L"{5A2C1F0E-1111-4C3B-9D3E-000000000001}",
                                             L"{5A2C1F0E-1111-4C3B-9D3E-000000000002}"};
    for (const std::wstring& guid : guids) {
        nvrun::SetString(nvrun::EventKeyPath(guid, kLicence), L"LogAccept", L"1");
        nvrun::SetDword(nvrun::EventKeyPath(guid, kCallSent), L"IsRegistrationCallSent", 1);
    }

    const ULONGLONG took = Run();

    EXPECT_GE(took, 4500u) << "the proxy was not probed";
    EXPECT_LT(took, 14000u) << "the check ran more than once, or past its limits";
    EXPECT_THAT(nvrun::Only(records_, {kNoInternet}),
                ElementsAre(Error(kNoInternet), Error(kNoInternet), Error(kNoInternet), Error(kNoInternet)));
    EXPECT_THAT(launches_, IsEmpty());
    for (const std::wstring& guid : guids) {
        EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(guid, kLicence))) << guid;
        EXPECT_TRUE(nvrun::KeyExists(nvrun::EventKeyPath(guid, kCallSent))) << guid;
    }
    uint32_t stillCached = 0;
    EXPECT_EQ(ReadPingIp(&stillCached), 0u);
    EXPECT_EQ(stillCached, cached) << "an unresolved name leaves the cache alone";
}

// What the container can see of how it was started: the interactive
// desktop, no startup flags, the normal priority class even when the
// program itself runs below normal (a child started without a priority
// class would inherit that), and the program's own current folder.
TEST_F(PresenceRun, TheContainerStartsOnTheInteractiveDesktopAtNormalPriority) {
    nvrun::SuiteRegistry::SetInstruVersion(L"1");
    nvrun::SetString(nvrun::EventKeyPath(L"{5A2C1F0E-1111-4C3B-9D3E-000000000003}", kLicence), L"LogAccept", L"1");
    const DWORD ownPriority = ::GetPriorityClass(::GetCurrentProcess());
    ASSERT_TRUE(::SetPriorityClass(::GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS));
    Run();
    ::SetPriorityClass(::GetCurrentProcess(), ownPriority);

    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(_wcsicmp(launches_[0].desktop.c_str(), L"winsta0\\default"), 0) << launches_[0].desktop;
    EXPECT_EQ(launches_[0].startupFlags, 0u);
    EXPECT_EQ(launches_[0].priorityClass, static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
    wchar_t system[MAX_PATH] = {};
    ASSERT_NE(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    EXPECT_EQ(_wcsicmp(launches_[0].currentFolder.c_str(), system), 0) << launches_[0].currentFolder;
}

}  // namespace
