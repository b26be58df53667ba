/*
 * Tests the two reachability probes, with scripted network answers and real registry keys.
 * ProbeKeepAliveHost resolves the keep-alive host, skips loopback results, caches the address it
 * finds as PingIp and falls back on that cache; it returns 0 and sets state to 1 or 0 depending on
 * whether the connect succeeds. ProbeInternetReachability runs the keep-alive probe first and
 * stops there when it answers. Otherwise a proxy it finds decides alone. Without a proxy, a
 * configured AutoConfigUrl or, failing that, proxy detection decides. World() holds the scripted
 * answers and Log() counts the calls made.
 */
#include "connectivity/reachability_probe.h"

#include "connectivity/ping_ip.h"
#include "tests/connectivity/connectivity_test_env.h"
#include "tests/connectivity/network_stubs.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nvtest::Log;
using nvtest::NetworkOrderAddress;
using nvtest::World;

// Each test gets its own pair of fixed keys and its own stubbed network, because they are members
// of the fixture.
class Reachability : public ::testing::Test {
protected:
    nvtest::FixedKey online{nvtest::kOnlineKeyPath};
    nvtest::FixedKey product{nvtest::kProductProxyKeyPath};
    nvtest::StubbedNetwork network;
};

TEST_F(Reachability, KeepAliveHostResolvingOnlyToLoopbackProbesTheCachedAddress) {
    const uint32_t cached = NetworkOrderAddress(10, 20, 30, 40);
    ASSERT_EQ(WritePingIp(cached), 0u);
    const std::string before = nvtest::StoredBytes(nvtest::kOnlineKeyPath, L"PingIp");
    // The only resolved address is loopback, so the probe has to fall back on the cached address
    // instead of storing a new one.
    World().hosts[kKeepAliveHost] = {connectivity::kLoopbackAddress};
    World().connectResult = 0;

    // State starts at 5 so that a probe which never writes it fails the check.
    int32_t state = 5;
    EXPECT_EQ(ProbeKeepAliveHost(&state), 0u);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(Log().connects.size(), 1u);
    EXPECT_EQ(Log().connects[0].address, cached);
    EXPECT_EQ(Log().connects[0].port, htons(80));
    EXPECT_EQ(nvtest::StoredBytes(nvtest::kOnlineKeyPath, L"PingIp"), before) << "neither written nor replaced";
}

TEST_F(Reachability, AResolvedKeepAliveAddressIsCachedAndProbed) {
    const uint32_t resolved = NetworkOrderAddress(10, 1, 1, 9);
    World().hosts[kKeepAliveHost] = {connectivity::kLoopbackAddress, resolved};
    int32_t state = 5;
    EXPECT_EQ(ProbeKeepAliveHost(&state), 0u);
    // The return is still 0: a refused connect is a valid answer, not an error.
    EXPECT_EQ(state, 0) << "the stub refuses the connection";
    ASSERT_EQ(Log().connects.size(), 1u);
    EXPECT_EQ(Log().connects[0].address, resolved);
    uint32_t cached = 0;
    EXPECT_EQ(ReadPingIp(&cached), 0u);
    EXPECT_EQ(cached, resolved);
}

// No host entry and no cache: nothing can be connected, yet the probe succeeds with state 0.
TEST_F(Reachability, AnUnresolvedKeepAliveHostWithoutCacheIsNotConnected) {
    int32_t state = 5;
    EXPECT_EQ(ProbeKeepAliveHost(&state), 0u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Log().Count("connect"), 0);
}

TEST_F(Reachability, AnAnsweringKeepAliveHostEndsTheProbe) {
    World().hosts[kKeepAliveHost] = {NetworkOrderAddress(10, 1, 1, 9)};
    World().connectResult = 0;
    int32_t state = 5;
    EXPECT_EQ(ProbeInternetReachability(&state), 0u);
    EXPECT_EQ(state, 1);
    EXPECT_EQ(Log().Count("InternetQueryOptionA") + Log().Count("DetectAutoProxyUrl"), 0);
}

TEST_F(Reachability, AConfiguredProxyDecidesAloneThroughARealConnect) {
    // Real sockets let the loopback listener's accept or refuse decide each case.
    network.UseRealSockets();
    // Whatever else is configured, only the proxy that was found is asked.
    product.SetString(L"AutoConfigUrl", L"http://127.0.0.1:9/proxy.pac");
    // Detection would report success, so the refusing cases prove that it is never reached once a
    // proxy is found.
    World().detectFinds = true;
    const struct {
        const char* description;
        bool systemProxy;
        bool accepting;
        int32_t state;
    } cases[] = {
        {"system proxy refuses", true, false, 0},
        {"system proxy accepts", true, true, 1},
        {"product proxy refuses", false, false, 0},
        {"product proxy accepts", false, true, 1},
    };
    for (const auto& c : cases) {
        const nvtest::LoopbackPort port(c.accepting);
        const std::string text = "127.0.0.1:" + std::to_string(port.HostOrderPort());
        // In the system case the WinINet text points at the listener and the product list at port
        // 9; in the product case access is direct and only the product list points at the
        // listener. Only the http entry is probed, never the https one.
        World().proxyAccessType = c.systemProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT;
        World().proxyText = "http=" + text + ";https=127.0.0.1:9";
        if (c.systemProxy)
            product.SetString(L"ProxyServerList", L"127.0.0.1:9");
        else
            product.SetString(L"ProxyServerList", std::wstring(text.begin(), text.end()));
        int32_t state = 5;
        EXPECT_EQ(ProbeInternetReachability(&state), 0u) << c.description;
        EXPECT_EQ(state, c.state) << c.description;
    }
    EXPECT_EQ(Log().Count("DetectAutoProxyUrl"), 0);
}

TEST_F(Reachability, WithoutProxiesAScriptSettingOrDetectionDecides) {
    int32_t state = 5;
    World().detectFinds = true;
    EXPECT_EQ(ProbeInternetReachability(&state), 0u);
    EXPECT_EQ(state, 1) << "a script was detected";

    World().detectFinds = false;
    // A detection failure is passed back as the return code, with state 0.
    World().detectError = 12180;  // ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT
    EXPECT_EQ(ProbeInternetReachability(&state), 12180u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(Log().Count("DetectAutoProxyUrl"), 2);

    // Once a script URL is set, the probe answers 1 without calling detection, so the count stays
    // at 2.
    product.SetString(L"AutoConfigUrl", L"http://127.0.0.1:9/proxy.pac");
    EXPECT_EQ(ProbeInternetReachability(&state), 0u);
    EXPECT_EQ(state, 1) << "a script is configured";
    EXPECT_EQ(Log().Count("DetectAutoProxyUrl"), 2) << "detection is not needed then";
}

TEST_F(Reachability, ACachedZeroOrLoopbackAddressIsNeverProbedAndTheProxiesStillRun) {
    for (const uint32_t stored : {0u, connectivity::kLoopbackAddress}) {
        // The stored value is written through the same scrambled form the probe reads; both zero
        // and loopback count as no cached address.
        nvtest::WriteScrambled(nvtest::kOnlineKeyPath, "PingIp", REG_DWORD, &stored, sizeof stored);
        World().connectResult = 0;  // whatever is asked answers
        World().detectFinds = false;
        int32_t state = 5;
        EXPECT_EQ(ProbeKeepAliveHost(&state), 0u) << stored;
        EXPECT_EQ(state, 0) << stored;
        EXPECT_EQ(Log().Count("connect"), 0) << stored;
        // Even with no usable cache the later steps still run, and detection alone gives 1 without
        // any connect.
        World().detectFinds = true;
        EXPECT_EQ(ProbeInternetReachability(&state), 0u) << stored;
        EXPECT_EQ(state, 1) << stored << ": detection decides";
        EXPECT_EQ(Log().Count("connect"), 0) << stored;
    }
}

}  // namespace
