/*
 * Drives CheckDialUpConnection against stubbed RAS entry points and checks both the returned code
 * and the state it writes: -1 when nothing is known, 0 when no entry is connected, 1 when one is,
 * with a failing RAS call's code passed back.
 */
#include "connectivity/dial_up_check.h"

#include "connectivity/platform_net_codes.h"
#include "tests/connectivity/network_stubs.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using nvtest::World;

TEST(DialUpCheck, AnswersFromTheConnectionStates) {
    const struct {
        const char* description;
        std::vector<RASCONNSTATE> connections;
        std::optional<DWORD> enumResult;
        DWORD statusResult;
        DWORD code;
        int32_t state;
    } cases[] = {
        {"no connection: the size query succeeds", {}, std::nullopt, 0, 0, -1},
        {"enumeration fails", {}, 632u, 0, 632, -1},
        {"second of two connected", {RASCS_OpenPort, RASCS_Connected}, std::nullopt, 0, 0, 1},
        {"none connected", {RASCS_Disconnected, RASCS_Authenticate}, std::nullopt, 0, 0, 0},
        {"none connected, last status query failed", {RASCS_Disconnected}, std::nullopt, 6, 6, 0},
    };
    // One StubbedNetwork serves every case, so World() is not reset between iterations; each case
    // sets all three fields the stubs read.
    nvtest::StubbedNetwork network;
    for (const auto& c : cases) {
        World().rasConnections = c.connections;
        World().enumResult = c.enumResult;
        World().statusResult = c.statusResult;
        // 5 is never a valid answer, so a state left unwritten shows up as a mismatch.
        int32_t state = 5;
        EXPECT_EQ(CheckDialUpConnection(&state), c.code) << c.description;
        EXPECT_EQ(state, c.state) << c.description;
    }
}

TEST(DialUpCheck, NeedsBothRasEntryPoints) {
    nvtest::StubbedNetwork network;
    int32_t state = 0;
    // A null state pointer is refused before any entry point is looked at.
    EXPECT_EQ(CheckDialUpConnection(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    network.Slots().RasGetConnectStatusA = nullptr;
    EXPECT_EQ(CheckDialUpConnection(&state), kNetMissingRasGetConnectStatus);
    // Clearing RasEnumConnectionsA after RasGetConnectStatusA must change the code, so the
    // enumeration slot is checked first.
    network.Slots().RasEnumConnectionsA = nullptr;
    EXPECT_EQ(CheckDialUpConnection(&state), kNetMissingRasEnumConnections);
    EXPECT_EQ(state, -1);
}

TEST(DialUpCheck, RunsAgainstTheSystemsRasLibrary) {
    nvtest::StubbedNetwork network;
    // Only the two RAS slots are real; everything else stays stubbed.
    network.Slots().RasEnumConnectionsA = network.RealSlots().RasEnumConnectionsA;
    network.Slots().RasGetConnectStatusA = network.RealSlots().RasGetConnectStatusA;
    int32_t state = 5;
    // No dial-up connection exists under Wine: the size query succeeds.
    EXPECT_EQ(CheckDialUpConnection(&state), 0u);
    EXPECT_NE(state, 1);
}

}  // namespace
