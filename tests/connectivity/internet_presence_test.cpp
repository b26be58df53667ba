/*
 * Tests QueryInternetPresence, which answers 1, 0 or -1, and QueryConnectionState, which also
 * returns an error code. The stub call log shows the order the chain keeps. A scrambled registry
 * override answers on its own; then a connected dial-up entry decides, then the local address
 * table. Only after that come the name lookup, proxy queries and a connect. Each test gets fresh
 * FixedKey objects for the three key paths and an empty stubbed world.
 */
#include "connectivity/internet_presence.h"

#include "tests/connectivity/connectivity_test_env.h"
#include "tests/connectivity/network_stubs.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

namespace {

using nvtest::Log;
using nvtest::NetworkOrderAddress;
using nvtest::World;

class InternetPresence : public ::testing::Test {
protected:
    nvtest::FixedKey online{nvtest::kOnlineKeyPath};
    nvtest::FixedKey overrideKey{nvtest::kOverrideKeyPath};
    nvtest::FixedKey product{nvtest::kProductProxyKeyPath};
    // Members are built in declaration order and destroyed in reverse, so the stubs are restored
    // before the keys are released.
    nvtest::StubbedNetwork network;
};

TEST_F(InternetPresence, ScrambledOverrideAnswersWithoutAnyNetworkActivity) {
    const struct {
        DWORD stored;
        int32_t expected;
    } cases[] = {{0, 0}, {1, 1}, {7, 1}};
    // Even a connected dial-up entry and a usable address are never asked.
    World().rasConnections = {RASCS_Connected};
    World().tableAddresses = {NetworkOrderAddress(10, 0, 0, 7)};
    for (const auto& c : cases) {
        // Any nonzero stored number counts as present: 7 answers 1 just as 1 does.
        nvtest::WriteScrambledDword(nvtest::kOverrideKeyPath, "AssumeConnected", c.stored);
        EXPECT_EQ(QueryInternetPresence(), c.expected) << "stored " << c.stored;
    }
    // Zero logged calls shows the override is read before any network step starts.
    EXPECT_EQ(Log().Total(), 0);
}

TEST_F(InternetPresence, TheOverrideBytesInTheReadmeStillMeanWhatItSays) {
    // Whole runs of the program write these with reg.exe; a change of the
    // scrambled form must change the README too.
    const struct {
        BYTE stored[12];
        int32_t expected;
    } cases[] = {
        {{0x7c, 0x18, 0xba, 0xeb, 0x10, 0xc1, 0x9a, 0x70, 0xbb, 0x84, 0xda, 0x03}, 0},
        {{0x7c, 0x18, 0xba, 0xeb, 0x30, 0xc1, 0x9a, 0x70, 0x7f, 0x7a, 0xa1, 0xf1}, 1},
    };
    for (const auto& c : cases) {
        // Writes the bytes raw as REG_BINARY, without WriteScrambled, so the check reads exactly
        // what a command-line write would leave.
        overrideKey.SetValue(L"AssumeConnected", REG_BINARY, c.stored, sizeof c.stored);
        EXPECT_EQ(QueryInternetPresence(), c.expected);
    }
    EXPECT_EQ(Log().Total(), 0);
}

TEST_F(InternetPresence, AnOverrideThatIsNotAScrambledFourByteNumberIsIgnored) {
    // The full check runs each time; with only unusable addresses it says 0.
    World().tableAddresses = {NetworkOrderAddress(0, 0, 0, 0), connectivity::kLoopbackAddress};

    // A plain REG_DWORD is not in the scrambled form, so it is ignored and the full check answers
    // 0.
    overrideKey.SetDword(L"AssumeConnected", 1);
    EXPECT_EQ(QueryInternetPresence(), 0) << "plain number";
    const WORD shortNumber = 1;
    nvtest::WriteScrambled(nvtest::kOverrideKeyPath, "AssumeConnected", REG_BINARY, &shortNumber, sizeof shortNumber);
    EXPECT_EQ(QueryInternetPresence(), 0) << "scrambled, 2 bytes";
    const ULONGLONG longNumber = 1;
    nvtest::WriteScrambled(nvtest::kOverrideKeyPath, "AssumeConnected", REG_QWORD, &longNumber, sizeof longNumber);
    EXPECT_EQ(QueryInternetPresence(), 0) << "scrambled, 8 bytes";
    // Each of the three ignored overrides runs the full check, and each check calls GetIpAddrTable
    // twice (once with no buffer to learn the size, once to fill it), so 3 * 2 = 6.
    EXPECT_EQ(Log().Count("GetIpAddrTable"), 3 * 2);
}

TEST_F(InternetPresence, AConnectedDialUpEntryAnswersPresentWithoutProbing) {
    World().rasConnections = {RASCS_Disconnected, RASCS_Connected};
    EXPECT_EQ(QueryInternetPresence(), 1);
    // The disconnected entry's state is read before the connected one, and no later step appears
    // in the log.
    EXPECT_EQ(Log().Count("RasGetConnectStatusA"), 2);
    EXPECT_EQ(Log().Count("GetIpAddrTable"), 0);
    EXPECT_EQ(Log().Count("gethostbyname"), 0);
    EXPECT_EQ(Log().Count("connect"), 0);
}

TEST_F(InternetPresence, OnlyZeroAndLoopbackAddressesAnswerNotPresentWithoutTouchingTheNetwork) {
    World().rasConnections = {RASCS_Disconnected};
    World().tableAddresses = {NetworkOrderAddress(0, 0, 0, 0), connectivity::kLoopbackAddress};
    EXPECT_EQ(QueryInternetPresence(), 0);
    for (const char* untouched : {"gethostbyname", "socket", "connect", "InternetQueryOptionA", "DetectAutoProxyUrl"})
        EXPECT_EQ(Log().Count(untouched), 0) << untouched;
}

TEST_F(InternetPresence, AKeepAliveHostThatAnswersMeansPresent) {
    // rasConnections stays empty, so the dial-up step finds nothing and the chain goes on to the
    // keep-alive host.
    World().tableAddresses = {NetworkOrderAddress(10, 0, 0, 7)};
    World().hosts["keepalive.norvane.com"] = {NetworkOrderAddress(10, 3, 3, 3)};
    // 0 makes the stubbed connect report success.
    World().connectResult = 0;
    EXPECT_EQ(QueryInternetPresence(), 1);
    ASSERT_EQ(Log().connects.size(), 1u);
    EXPECT_EQ(Log().connects[0].address, NetworkOrderAddress(10, 3, 3, 3));
    // The logged port is in network byte order, hence the comparison with htons(80).
    EXPECT_EQ(Log().connects[0].port, htons(80));
}

TEST_F(InternetPresence, AFailingStepOfTheChainAnswersUnknown) {
    World().tableResult = ERROR_NOT_SUPPORTED;
    EXPECT_EQ(QueryInternetPresence(), -1) << "address table unreadable";

    World().tableResult = ERROR_SUCCESS;
    World().tableAddresses = {NetworkOrderAddress(10, 0, 0, 7)};
    World().detectError = 12180;  // ERROR_INTERNET_BAD_AUTO_PROXY_SCRIPT
    EXPECT_EQ(QueryInternetPresence(), -1) << "automatic proxy detection failed";

    int32_t state = 5;
    // QueryConnectionState passes the detection error back itself and leaves state 0, while
    // QueryInternetPresence turns the same failure into -1.
    EXPECT_EQ(QueryConnectionState(&state), 12180u);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(QueryConnectionState(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Each step blocks; once the check's limit has passed no further step
// starts, and the answer is unknown rather than a late 0 or 1.
TEST_F(InternetPresence, NoStepStartsOnceTheCheckLimitHasPassed) {
    network.Limits().checkMilliseconds = 300;
    World().tableAddresses = {NetworkOrderAddress(10, 0, 0, 7)};
    World().detectFinds = true;
    product.SetString(L"ProxyServerList", L"10.4.4.4:8081");
    // A name lookup that takes longer than the whole check may.
    network.Slots().gethostbyname = [](const char*) -> hostent* {
        ::Sleep(500);
        return nullptr;
    };
    int32_t state = 5;
    const ULONGLONG start = ::GetTickCount64();
    // The 500 ms lookup outlasts the 300 ms limit, so the check returns ERROR_TIMEOUT once the
    // lookup ends instead of starting the proxy steps.
    EXPECT_EQ(QueryConnectionState(&state), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_LT(::GetTickCount64() - start, 2000u) << "only the step under way runs over";
    EXPECT_EQ(state, -1);
    // This second query also sleeps 500 ms in the lookup and times out the same way.
    EXPECT_EQ(QueryInternetPresence(), -1);
    EXPECT_EQ(Log().Count("InternetQueryOptionA") + Log().Count("connect") + Log().Count("DetectAutoProxyUrl"), 0);

    // With time enough the same chain goes on to the proxy and decides.
    network.Limits().checkMilliseconds = 5000;
    EXPECT_EQ(QueryConnectionState(&state), 0u);
    EXPECT_EQ(state, 0) << "the product proxy refuses";
    // The log is not reset, so this single connect is the first in the whole test: the one to the
    // product proxy.
    EXPECT_EQ(Log().Count("connect"), 1);
}

}  // namespace
