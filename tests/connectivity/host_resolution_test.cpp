/*
 * Checks ResolveHostAddress against the stubbed gethostbyname. It writes the first returned
 * address that is neither 0 nor the loopback address. It writes 0 when there is none or the name
 * is unknown, and still returns 0 in those cases; only missing arguments give an error.
 */
#include "connectivity/host_resolution.h"

#include "tests/connectivity/connectivity_test_env.h"
#include "tests/connectivity/network_stubs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using nvtest::NetworkOrderAddress;
using nvtest::World;

TEST(HostResolution, TakesTheFirstAddressThatIsNeitherZeroNorLoopback) {
    const uint32_t loopback = connectivity::kLoopbackAddress;
    const struct {
        const char* description;
        std::vector<uint32_t> addresses;
        uint32_t expected;
    } cases[] = {
        {"first of two", {NetworkOrderAddress(10, 2, 2, 2), NetworkOrderAddress(10, 3, 3, 3)},
         NetworkOrderAddress(10, 2, 2, 2)},
        {"after zero and loopback", {loopback, 0, NetworkOrderAddress(10, 2, 2, 2)}, NetworkOrderAddress(10, 2, 2, 2)},
        {"only loopback", {loopback}, 0},
        {"no address", {}, 0},
    };
    nvtest::StubbedNetwork network;
    for (const auto& c : cases) {
        // The world is shared by all cases, so each one replaces the address list of the same
        // name.
        World().hosts["host.example"] = c.addresses;
        // 7 is not among the expected results, so an address left unwritten is caught.
        uint32_t address = 7;
        EXPECT_EQ(ResolveHostAddress("host.example", &address), 0u) << c.description;
        EXPECT_EQ(address, c.expected) << c.description;
    }
}

TEST(HostResolution, AnUnknownNameIsNotAnError) {
    nvtest::StubbedNetwork network;
    uint32_t address = 7;
    EXPECT_EQ(ResolveHostAddress("unknown.example", &address), 0u);
    EXPECT_EQ(address, 0u);
}

TEST(HostResolution, RefusesMissingArguments) {
    nvtest::StubbedNetwork network;
    uint32_t address = 7;
    EXPECT_EQ(ResolveHostAddress(nullptr, &address), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ResolveHostAddress("", &address), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(ResolveHostAddress("host.example", nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // No stub was called, so every argument is checked before any lookup.
    EXPECT_EQ(nvtest::Log().Total(), 0);
}

}  // namespace
