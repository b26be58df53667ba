/*
 * Tests CheckLocalAddress against the stubbed GetIpAddrTable. The first row that is neither 0 nor
 * exactly the loopback address makes the state 1. A table without such a row gives 0. A table read
 * error is returned with state -1.
 */
#include "connectivity/local_address_check.h"

#include "connectivity/platform_net_codes.h"
#include "tests/connectivity/connectivity_test_env.h"
#include "tests/connectivity/network_stubs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using nvtest::NetworkOrderAddress;
using nvtest::World;

TEST(LocalAddressCheck, TheFirstUsableRowOfTheAddressTableDecides) {
    const uint32_t zero = 0;
    const uint32_t loopback = connectivity::kLoopbackAddress;
    const struct {
        const char* description;
        std::vector<uint32_t> addresses;
        DWORD tableResult;
        DWORD code;
        int32_t state;
    } cases[] = {
        {"one usable row", {NetworkOrderAddress(10, 0, 0, 7)}, 0, 0, 1},
        {"usable row after unusable ones", {zero, loopback, NetworkOrderAddress(192, 168, 1, 4)}, 0, 0, 1},
        {"other loopback addresses count", {NetworkOrderAddress(127, 0, 0, 2)}, 0, 0, 1},
        {"only zero and loopback", {zero, loopback}, 0, 0, 0},
        {"empty table", {}, 0, 0, 0},
        {"table unreadable", {}, ERROR_NOT_SUPPORTED, ERROR_NOT_SUPPORTED, -1},
    };
    nvtest::StubbedNetwork network;
    // World() persists across iterations, so each case sets both tableAddresses and tableResult.
    for (const auto& c : cases) {
        World().tableAddresses = c.addresses;
        World().tableResult = c.tableResult;
        int32_t state = 5;
        EXPECT_EQ(CheckLocalAddress(&state), c.code) << c.description;
        EXPECT_EQ(state, c.state) << c.description;
    }
}

TEST(LocalAddressCheck, NeedsTheAddressTableEntryPoint) {
    nvtest::StubbedNetwork network;
    network.Slots().GetIpAddrTable = nullptr;
    int32_t state = 5;
    // A missing entry point still writes -1 to the state.
    EXPECT_EQ(CheckLocalAddress(&state), kNetMissingGetIpAddrTable);
    EXPECT_EQ(state, -1);
    EXPECT_EQ(CheckLocalAddress(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(LocalAddressCheck, ReadsTheSystemsAddressTable) {
    nvtest::StubbedNetwork network;
    // Only the table slot is real, so the answer depends on the machine's interfaces: 0 or 1 is
    // accepted, but not -1.
    network.Slots().GetIpAddrTable = network.RealSlots().GetIpAddrTable;
    int32_t state = 5;
    EXPECT_EQ(CheckLocalAddress(&state), 0u);
    EXPECT_TRUE(state == 0 || state == 1) << state;
}

}  // namespace
