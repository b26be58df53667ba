/*
 * Tests ProbeTcpConnect. It sets state to 1 for an accepted connect and to 0 for a refused or
 * timed-out one, and returns 0 in both cases. For failures it sets state to -1 and returns an
 * error code. StubbedNetwork either scripts socket calls through World() or lets real sockets run.
 * Its Limits() bound the connect wait, and a CheckDeadline in scope can shorten that wait further.
 * Arguments are validated, and every socket entry point in NetworkSlots is checked, before any
 * socket call is made.
 */
#include "connectivity/tcp_probe.h"

#include "connectivity/check_deadline.h"
#include "connectivity/host_resolution.h"
#include "connectivity/platform_net_codes.h"
#include "tests/connectivity/connectivity_test_env.h"
#include "tests/connectivity/network_stubs.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using nvtest::Log;
using nvtest::World;

TEST(TcpProbe, ConnectsToALoopbackListener) {
    nvtest::StubbedNetwork network;
    network.UseRealSockets();
    const struct {
        bool accepting;
        int32_t state;
    } cases[] = {{true, 1}, {false, 0}};
    for (const auto& c : cases) {
        const nvtest::LoopbackPort port(c.accepting);
        int32_t state = 5;
        EXPECT_EQ(ProbeTcpConnect(connectivity::kLoopbackAddress, port.Port(), &state), 0u) << c.accepting;
        EXPECT_EQ(state, c.state) << c.accepting;
    }
}

// A host that drops the attempt: left to the system, the connect would wait
// for its own time-out (over two minutes under Wine).
TEST(TcpProbe, AConnectThatNeverCompletesEndsAtItsLimitAsNotConnected) {
    nvtest::StubbedNetwork network;
    network.UseRealSockets();
    // With a 600 ms connect limit, the first case must wait at least 500 ms but no more than 3000
    // ms.
    network.Limits().connectMilliseconds = 600;
    const nvtest::LoopbackBlackhole blackhole;
    // If the blackhole does not actually drop packets, the connect would be refused at once and
    // the timing checks would mean nothing.
    ASSERT_TRUE(blackhole.Dropping());
    const struct {
        const char* description;
        DWORD checkLeft;  // 0: no check running
        ULONGLONG shortest, longest;
    } cases[] = {
        {"the connect limit", 0, 500, 3000},
        {"what is left of the check, when less", 250, 150, 2500},
    };
    for (const auto& c : cases) {
        std::optional<connectivity::CheckDeadline> deadline;
        // A check with 250 ms left ends the wait before the 600 ms limit; the bounds of 150 to
        // 2500 ms leave slack for scheduling.
        if (c.checkLeft != 0) deadline.emplace(c.checkLeft);
        int32_t state = 5;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(ProbeTcpConnect(connectivity::kLoopbackAddress, blackhole.Port(), &state), 0u) << c.description;
        const ULONGLONG waited = ::GetTickCount64() - start;
        EXPECT_EQ(state, 0) << c.description;
        EXPECT_GE(waited, c.shortest) << c.description;
        EXPECT_LE(waited, c.longest) << c.description;
    }
}

TEST(TcpProbe, NoConnectStartsOnceTheChecksTimeIsUp) {
    nvtest::StubbedNetwork network;
    World().connectResult = 0;
    // A deadline of 0 has already run out, so the probe returns ERROR_TIMEOUT with state -1 before
    // creating any socket.
    const connectivity::CheckDeadline deadline(0);
    int32_t state = 5;
    EXPECT_EQ(ProbeTcpConnect(nvtest::NetworkOrderAddress(10, 1, 2, 3), htons(80), &state),
              static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(state, -1);
    EXPECT_EQ(Log().Count("socket") + Log().Count("connect"), 0);
}

TEST(TcpProbe, AnOddConnectResultIsAnErrorAndTheSocketIsClosed) {
    nvtest::StubbedNetwork network;
    // A connect result of 5 is neither success nor SOCKET_ERROR, so it is reported with its own
    // code; the socket is still closed once.
    World().connectResult = 5;
    int32_t state = 5;
    EXPECT_EQ(ProbeTcpConnect(nvtest::NetworkOrderAddress(10, 1, 2, 3), htons(8080), &state),
              kNetUnexpectedConnectResult);
    EXPECT_EQ(state, -1);
    EXPECT_EQ(Log().Count("closesocket"), 1);
}

TEST(TcpProbe, NoSocketAnswersTheWinsockError) {
    nvtest::StubbedNetwork network;
    // When socket fails, the code returned is the Winsock error that the stubbed network reports,
    // and nothing is connected or closed.
    network.Slots().socket = [](int, int, int) -> SOCKET { return INVALID_SOCKET; };
    int32_t state = 5;
    EXPECT_EQ(ProbeTcpConnect(nvtest::NetworkOrderAddress(10, 1, 2, 3), htons(80), &state),
              static_cast<DWORD>(WSAECONNREFUSED));
    EXPECT_EQ(state, -1);
    EXPECT_EQ(Log().Count("connect") + Log().Count("closesocket"), 0);
}

TEST(TcpProbe, RefusesAMissingStateAddressOrPortBeforeAnythingElse) {
    nvtest::StubbedNetwork network;
    const uint32_t address = nvtest::NetworkOrderAddress(10, 1, 2, 3);
    int32_t state = 5;
    // A zero address, a zero port and a null state are each rejected with state left at 5 and
    // nothing logged.
    EXPECT_EQ(ProbeTcpConnect(0, htons(80), &state), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ProbeTcpConnect(address, 0, &state), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ProbeTcpConnect(address, htons(80), nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(state, 5);
    EXPECT_EQ(Log().Total(), 0);
}

TEST(TcpProbe, EverySocketLevelEntryPointIsRequiredInItsOrder) {
    using Slots = connectivity::NetworkSlots;
    // Cleared one after another, in the order they are checked: each time the
    // first empty slot names the code.
    const struct {
        void (*clear)(Slots&);
        DWORD code;
    } order[] = {
        {[](Slots& s) { s.socket = nullptr; }, kNetMissingSocket},
        {[](Slots& s) { s.gethostbyname = nullptr; }, kNetMissingGetHostByName},
        {[](Slots& s) { s.gethostname = nullptr; }, kNetMissingGetHostName},
        {[](Slots& s) { s.connect = nullptr; }, kNetMissingConnect},
        {[](Slots& s) { s.sendto = nullptr; }, kNetMissingSendTo},
        {[](Slots& s) { s.closesocket = nullptr; }, kNetMissingCloseSocket},
        {[](Slots& s) { s.WSAGetLastError = nullptr; }, kNetMissingWSAGetLastError},
        {[](Slots& s) { s.htons = nullptr; }, kNetMissingHtons},
        {[](Slots& s) { s.inet_addr = nullptr; }, kNetMissingInetAddr},
    };
    const size_t count = sizeof(order) / sizeof(order[0]);
    // The loop counts last down from 8 to 0 and clears slots last..8 each time, so order[last] is
    // always the first empty slot in check order. For example, last 8 clears only inet_addr and
    // gives kNetMissingInetAddr, while last 0 clears all of them and gives kNetMissingSocket.
    // ResolveHostAddress must report the same code, and neither function may make a call.
    for (size_t last = count; last-- > 0;) {
        nvtest::StubbedNetwork network;
        for (size_t index = last; index < count; ++index) order[index].clear(network.Slots());
        int32_t state = 5;
        uint32_t address = 7;
        EXPECT_EQ(ProbeTcpConnect(nvtest::NetworkOrderAddress(10, 1, 2, 3), htons(80), &state), order[last].code);
        EXPECT_EQ(ResolveHostAddress("keepalive.norvane.com", &address), order[last].code);
        EXPECT_EQ(Log().Total(), 0);
    }
}

}  // namespace
