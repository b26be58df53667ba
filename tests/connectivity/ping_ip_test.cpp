/*
 * Tests the cached ping address in the online key. WritePingIp stores it scrambled as a binary
 * value and ReadPingIp unscrambles it. Both refuse zero and loopback, and reading also refuses any
 * stored form but a scrambled four-byte value. Each test runs with the fixture's FixedKey on the
 * online key path, and plants raw values through the test helpers to see what a reader meets.
 */
#include "connectivity/ping_ip.h"

#include "tests/connectivity/connectivity_test_env.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

namespace {

using nvtest::NetworkOrderAddress;

class PingIp : public ::testing::Test {
protected:
    nvtest::FixedKey online{nvtest::kOnlineKeyPath};
};

TEST_F(PingIp, RoundTripsInScrambledForm) {
    const uint32_t written = NetworkOrderAddress(10, 1, 2, 3);
    ASSERT_EQ(WritePingIp(written), 0u);
    DWORD type = REG_NONE;
    const std::string stored = nvtest::StoredBytes(nvtest::kOnlineKeyPath, L"PingIp", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // Looks for the address's own four bytes anywhere in the stored value; finding none shows the
    // value was scrambled rather than copied.
    EXPECT_EQ(stored.find(std::string(reinterpret_cast<const char*>(&written), sizeof written)), std::string::npos)
        << "the address is not stored as it is";
    uint32_t read = 0;
    EXPECT_EQ(ReadPingIp(&read), 0u);
    EXPECT_EQ(read, written);
}

TEST_F(PingIp, NeverCachesZeroOrLoopback) {
    for (const uint32_t address : {0u, connectivity::kLoopbackAddress})
        EXPECT_EQ(WritePingIp(address), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << address;
    EXPECT_TRUE(nvtest::StoredBytes(nvtest::kOnlineKeyPath, L"PingIp").empty());
}

// Nothing writes them, but another installation or a hand may have: a
// cached 127.0.0.1 would let a local web server answer for the Internet.
TEST_F(PingIp, ReadRefusesZeroAndLoopbackAsWritingDoes) {
    for (const uint32_t stored : {0u, connectivity::kLoopbackAddress}) {
        nvtest::WriteScrambled(nvtest::kOnlineKeyPath, "PingIp", REG_DWORD, &stored, sizeof stored);
        uint32_t address = 7;
        // The values are scrambled as a writer would store them, so the refusal comes from the
        // address itself and not from its encoding.
        EXPECT_EQ(ReadPingIp(&address), static_cast<DWORD>(ERROR_INVALID_DATA)) << stored;
        // The out value starts at 7 so that the zeroing on refusal can be seen.
        EXPECT_EQ(address, 0u) << stored;
    }
}

TEST_F(PingIp, ReadRefusesWhatIsNotAScrambledFourByteAddress) {
    uint32_t address = 7;
    EXPECT_EQ(ReadPingIp(&address), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(address, 0u);

    // A plain REG_DWORD has not been scrambled, so even a valid address stored this way reads as
    // invalid data.
    online.SetDword(L"PingIp", NetworkOrderAddress(10, 1, 2, 3));
    address = 7;
    EXPECT_EQ(ReadPingIp(&address), static_cast<DWORD>(ERROR_INVALID_DATA)) << "plain number";
    EXPECT_EQ(address, 0u);

    const ULONGLONG longer = 1;
    nvtest::WriteScrambled(nvtest::kOnlineKeyPath, "PingIp", REG_QWORD, &longer, sizeof longer);
    // An eight-byte value is too long for the four-byte result and gives ERROR_MORE_DATA rather
    // than invalid data; the address still reads 0.
    EXPECT_EQ(ReadPingIp(&address), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(address, 0u);

    const WORD shorter = 0x0a0a;
    // Two bytes are too short: only part of an address, refused as invalid data.
    nvtest::WriteScrambled(nvtest::kOnlineKeyPath, "PingIp", REG_BINARY, &shorter, sizeof shorter);
    address = 7;
    EXPECT_EQ(ReadPingIp(&address), static_cast<DWORD>(ERROR_INVALID_DATA)) << "a half-written address";
    EXPECT_EQ(address, 0u);

    EXPECT_EQ(ReadPingIp(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
