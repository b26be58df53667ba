// On the first Windows 95 release there is no IP Helper library: the local
// address comes from the host's own name. This program's module is
// initialised as such a system before any test runs.
#include "connectivity/local_address_check.h"

#include "connectivity/os_class.h"
#include "connectivity/platform_net.h"
#include "connectivity/platform_net_codes.h"
#include "tests/connectivity/connectivity_test_env.h"
#include "tests/connectivity/network_stubs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using nvtest::NetworkOrderAddress;
using nvtest::World;

// Replaces GetVersionExA, reporting platform VER_PLATFORM_WIN32_WINDOWS version 4.0 and success;
// other fields keep what the caller put there.
BOOL WINAPI FirstWindows95Release(OSVERSIONINFOA* version) {
    version->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    version->dwMajorVersion = 4;
    version->dwMinorVersion = 0;
    return TRUE;
}

class LocalAddressByHostName : public ::testing::Test {
protected:
    // Runs once before the suite. The version call must be replaced before PlatformNetInitialize,
    // so the module classes the system as Windows 95 and leaves GetIpAddrTable unbound. Each later
    // StubbedNetwork finds the module initialised and does not initialise it again.
    static void SetUpTestSuite() {
        connectivity::ThePlatformNet().MutableCalls().GetVersionExA = FirstWindows95Release;
        ASSERT_EQ(PlatformNetInitialize(), 0u);
        ASSERT_EQ(connectivity::ThePlatformNet().OsClass(), connectivity::kOsClassWin95);
        ASSERT_EQ(connectivity::ThePlatformNet().Slots().GetIpAddrTable, nullptr);
    }
};

TEST_F(LocalAddressByHostName, TheHostsOwnNameDecides) {
    const struct {
        const char* description;
        std::vector<uint32_t> addresses;
        int32_t state;
    } cases[] = {
        {"usable address", {connectivity::kLoopbackAddress, NetworkOrderAddress(10, 5, 5, 5)}, 1},
        {"only loopback", {connectivity::kLoopbackAddress}, 0},
    };
    nvtest::StubbedNetwork network;
    for (const auto& c : cases) {
        // The key is the name the stubbed gethostname writes, so the lookup of the host's own name
        // gets these addresses.
        World().hosts["standinhost"] = c.addresses;
        int32_t state = 5;
        EXPECT_EQ(CheckLocalAddress(&state), 0u) << c.description;
        EXPECT_EQ(state, c.state) << c.description;
    }
    // StubbedNetwork still installs a GetIpAddrTable stub, so zero calls shows the Windows 95
    // class alone picks the host-name path.
    EXPECT_EQ(nvtest::Log().Count("GetIpAddrTable"), 0);
}

TEST_F(LocalAddressByHostName, AFailingHostNameAnswersTheWinsockError) {
    nvtest::StubbedNetwork network;
    // The stubbed WSAGetLastError always returns WSAECONNREFUSED, and that becomes the result.
    network.Slots().gethostname = [](char*, int) -> int { return SOCKET_ERROR; };
    int32_t state = 5;
    EXPECT_EQ(CheckLocalAddress(&state), static_cast<DWORD>(WSAECONNREFUSED));
    EXPECT_EQ(state, -1);
}

TEST_F(LocalAddressByHostName, NeedsTheNameEntryPoints) {
    nvtest::StubbedNetwork network;
    int32_t state = 5;
    // Each newly cleared slot must decide the code, so gethostbyname is checked before
    // gethostname, and gethostname before WSAGetLastError.
    network.Slots().WSAGetLastError = nullptr;
    EXPECT_EQ(CheckLocalAddress(&state), kNetMissingWSAGetLastError);
    network.Slots().gethostname = nullptr;
    EXPECT_EQ(CheckLocalAddress(&state), kNetMissingGetHostName);
    network.Slots().gethostbyname = nullptr;
    EXPECT_EQ(CheckLocalAddress(&state), kNetMissingGetHostByName);
    EXPECT_EQ(state, -1);
}

}  // namespace
