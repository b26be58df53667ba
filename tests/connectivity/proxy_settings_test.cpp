/*
 * Tests how the system proxy, the product proxy and the auto-proxy script setting are read. The
 * fixture holds the product proxy key through FixedKey and replaces the process's network calls
 * with StubbedNetwork, so InternetQueryOptionA and host lookups answer from World() and every call
 * is counted in Log(). One test puts the real InternetQueryOptionA back in place and drives it
 * through the user's Internet Settings values, which UserProxySettings saves and restores around
 * it. Several checks confirm that reading settings never connects or resolves anything it need
 * not.
 */
#include "connectivity/proxy_settings.h"

#include "tests/connectivity/connectivity_test_env.h"
#include "tests/connectivity/network_stubs.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

using nvtest::NetworkOrderAddress;
using nvtest::World;

class ProxySettings : public ::testing::Test {
protected:
    nvtest::FixedKey product{nvtest::kProductProxyKeyPath};
    nvtest::StubbedNetwork network;
};

// Rows: the http entry of a per-protocol list is used, a bare address gets port 80, the scheme
// name matches in any case, a host name is resolved through the scripted hosts, loopback is
// accepted here, and an unknown host gives false with address 0.
TEST_F(ProxySettings, SystemProxyTextGivesAddressAndPort) {
    const struct {
        const char* text;
        uint32_t address;
        uint16_t port;
    } cases[] = {
        {"http=10.1.2.3:8080;https=10.9.9.9:443", NetworkOrderAddress(10, 1, 2, 3), 8080},
        {"10.0.0.5", NetworkOrderAddress(10, 0, 0, 5), 80},
        {"HTTP=10.1.2.3:8080", NetworkOrderAddress(10, 1, 2, 3), 8080},
        {"proxy.corp.example:3128", NetworkOrderAddress(10, 7, 7, 7), 3128},
        {"127.0.0.1:3128", connectivity::kLoopbackAddress, 3128},
        {"unknown.example:3128", 0, 0},
    };
    World().hosts["proxy.corp.example"] = {NetworkOrderAddress(10, 7, 7, 7)};
    World().proxyAccessType = INTERNET_OPEN_TYPE_PROXY;
    for (const auto& c : cases) {
        World().proxyText = c.text;
        // Both start at 1 so the test sees what the call writes.
        uint32_t address = 1;
        uint16_t port = 1;
        EXPECT_EQ(GetSystemProxy(&address, &port), c.address != 0) << c.text;
        EXPECT_EQ(address, c.address) << c.text;
        // The port is checked only when found; on a miss only the zeroed address is checked.
        if (c.address != 0) {
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
    EXPECT_EQ(nvtest::Log().Count("connect"), 0) << "nothing is connected to while reading settings";
}

TEST_F(ProxySettings, SystemSettingsWithoutAProxyTextGiveNone) {
    const struct {
        DWORD accessType;
        const char* text;
    } cases[] = {{INTERNET_OPEN_TYPE_DIRECT, "10.1.2.3:8080"}, {INTERNET_OPEN_TYPE_PROXY, ""}};
    for (const auto& c : cases) {
        World().proxyAccessType = c.accessType;
        World().proxyText = c.text;
        uint32_t address = 1;
        uint16_t port = 1;
        EXPECT_FALSE(GetSystemProxy(&address, &port)) << c.accessType;
        EXPECT_EQ(address, 0u);
        EXPECT_EQ(port, 0u);
    }
    uint16_t port = 0;
    // A null address pointer makes the call return false.
    EXPECT_FALSE(GetSystemProxy(nullptr, &port));
}

// The user's proxy settings as WinINet keeps them, put back as they were.
class UserProxySettings {
public:
    UserProxySettings() {
        // Read-only for the snapshot; a missing key leaves every value marked absent, so the
        // destructor deletes it.
        saved_ = ::RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key_) == ERROR_SUCCESS;
        for (Saved& value : values_) {
            DWORD size = sizeof value.bytes;
            value.present = saved_ && ::RegQueryValueExW(key_, value.name, nullptr, &value.type, value.bytes,
                                                          &size) == ERROR_SUCCESS;
            value.size = size;
        }
        if (key_ != nullptr) ::RegCloseKey(key_);
        key_ = nullptr;
        // Then opened, or created, with full access for Set and for the restore.
        EXPECT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                                   &key_, nullptr));
    }
    ~UserProxySettings() {
        // Values that existed are written back with their saved type and size; values that did not
        // are deleted.
        for (const Saved& value : values_) {
            if (value.present)
                ::RegSetValueExW(key_, value.name, 0, value.type, value.bytes, value.size);
            else
                ::RegDeleteValueW(key_, value.name);
        }
        ::RegCloseKey(key_);
    }
    UserProxySettings(const UserProxySettings&) = delete;
    UserProxySettings& operator=(const UserProxySettings&) = delete;

    void Set(DWORD enable, const std::wstring& server) {
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key_, L"ProxyEnable", 0, REG_DWORD,
                                                  reinterpret_cast<const BYTE*>(&enable), sizeof enable));
        // The size counts the wide terminator, as REG_SZ data carries it.
        ASSERT_EQ(ERROR_SUCCESS,
                  ::RegSetValueExW(key_, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                                   static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))));
    }

private:
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
    struct Saved {
        const wchar_t* name;
        bool present = false;
        DWORD type = REG_NONE;
        DWORD size = 0;
        BYTE bytes[1024] = {};
    };
    HKEY key_ = nullptr;
    bool saved_ = false;
    Saved values_[2] = {{L"ProxyEnable"}, {L"ProxyServer"}};
};

// The prefix's own WinINet, which reads the user's proxy settings as Windows
// does: what the settings say reaches the proxy text rule. Only the query is
// real; nothing is connected to.
TEST_F(ProxySettings, TheSystemsOwnProxySettingsReachTheRule) {
    UserProxySettings settings;
    // Only the query is made real; the fixture's StubbedNetwork puts the real calls back when it
    // is destroyed.
    connectivity::ThePlatformNet().MutableCalls().InternetQueryOptionA = ::InternetQueryOptionA;
    // The enabled per-protocol list yields the http entry, the plain address its own port, and
    // disabled settings give no proxy.
    const struct {
        DWORD enable;
        const wchar_t* server;
        uint32_t address;
        uint16_t port;
    } cases[] = {
        {1, L"http=127.0.0.1:3128;https=127.0.0.2:3129", connectivity::kLoopbackAddress, 3128},
        {1, L"127.0.0.1:8080", connectivity::kLoopbackAddress, 8080},
        {0, L"127.0.0.1:8080", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.server, c.server + std::wcslen(c.server)) + (c.enable ? " enabled" : " disabled"));
        settings.Set(c.enable, c.server);
        uint32_t address = 1;
        uint16_t port = 1;
        // The port is checked even on a miss, where it must read 0.
        EXPECT_EQ(c.address != 0, GetSystemProxy(&address, &port));
        EXPECT_EQ(c.address, address);
        EXPECT_EQ(c.port, port);
    }
    EXPECT_EQ(nvtest::Log().Count("connect"), 0);
}

TEST_F(ProxySettings, AnUnterminatedSystemProxyTextEndsWithItsBuffer) {
    World().proxyAccessType = INTERNET_OPEN_TYPE_PROXY;
    World().proxyText = "10.1.2.3:8080";
    // The stubbed query leaves out the terminator, so the parse has to stop at the buffer's
    // length.
    World().unterminatedProxy = true;
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_TRUE(GetSystemProxy(&address, &port));
    EXPECT_EQ(address, NetworkOrderAddress(10, 1, 2, 3));
    EXPECT_EQ(port, 8080);
}

// A text that ends inside its host part: any byte read past the buffer
// would join the host and spoil the address. Several lengths, so that the
// text's end falls at different places of the allocation.
TEST_F(ProxySettings, AnUnterminatedSystemProxyHostEndsWithItsBuffer) {
    World().proxyAccessType = INTERNET_OPEN_TYPE_PROXY;
    World().unterminatedProxy = true;
    const struct {
        const char* host;
        uint32_t address;
    } cases[] = {
        {"10.1.2.3", NetworkOrderAddress(10, 1, 2, 3)},
        {"10.1.2.34", NetworkOrderAddress(10, 1, 2, 34)},
        {"10.1.2.234", NetworkOrderAddress(10, 1, 2, 234)},
        {"10.11.2.234", NetworkOrderAddress(10, 11, 2, 234)},
        {"10.11.22.234", NetworkOrderAddress(10, 11, 22, 234)},
        {"10.111.22.234", NetworkOrderAddress(10, 111, 22, 234)},
        {"10.111.222.234", NetworkOrderAddress(10, 111, 222, 234)},
        {"100.111.222.234", NetworkOrderAddress(100, 111, 222, 234)},
    };
    // Texts of different lengths, each a bare address without a port, so port 80 is expected.
    for (const auto& c : cases) {
        World().proxyText = c.host;
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_TRUE(GetSystemProxy(&address, &port)) << c.host;
        EXPECT_EQ(address, c.address) << c.host;
        EXPECT_EQ(port, 80) << c.host;
    }
    // No name lookup shows that no stray byte joined the host and turned it into a name.
    EXPECT_EQ(nvtest::Log().Count("gethostbyname"), 0) << "every host was read as a dotted address";
}

// The value is accepted as text or binary when its host and port fit the 260-byte buffer, with or
// without a terminator; a longer value, empty text, zero bytes or a number give no proxy.
TEST_F(ProxySettings, ProductProxyComesFromTheRegistryWhateverItsType) {
    const std::string text = "10.4.4.4:8081";
    // Exactly the buffer's 260 bytes and no terminator: read up to the
    // buffer's end and no further.
    const std::string unterminated = text + std::string(260 - text.size(), ' ');
    const std::string overlong = text + std::string(300 - text.size(), ' ');
    const struct {
        const char* description;
        DWORD type;
        std::string bytes;
        bool found;
    } cases[] = {
        {"text", REG_SZ, text + '\0', true},
        {"binary without terminator", REG_BINARY, unterminated, true},
        {"longer than the buffer", REG_SZ, overlong + '\0', false},
        {"empty text", REG_SZ, std::string(1, '\0'), false},
        {"no bytes", REG_BINARY, std::string(), false},
        {"number", REG_DWORD, std::string(4, '\0'), false},
    };
    for (const auto& c : cases) {
        // Each row overwrites the same value in the product proxy key before it is read.
        ASSERT_EQ(::RegSetKeyValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norvane\\QSR\\Update\\WinHTTP", "ProxyServerList",
                                    c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())),
                  ERROR_SUCCESS);
        uint32_t address = 1;
        uint16_t port = 1;
        EXPECT_EQ(GetProductProxy(&address, &port), c.found) << c.description;
        EXPECT_EQ(address, c.found ? NetworkOrderAddress(10, 4, 4, 4) : 0u) << c.description;
        if (c.found) {
            EXPECT_EQ(port, 8081) << c.description;
        }
    }
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, nvtest::kProductProxyKeyPath, L"ProxyServerList");
    uint32_t address = 1;
    uint16_t port = 1;
    EXPECT_FALSE(GetProductProxy(&address, &port)) << "no value";
}

TEST_F(ProxySettings, AProductScriptSettingEvenEmptyOverridesTheUsersOne) {
    const nvtest::UserAutoConfigUrl user(L"http://127.0.0.1:9/proxy.pac");
    // With no product value the user's script setting decides.
    EXPECT_TRUE(IsAutoProxyConfigured()) << "no product value: the user's counts";
    product.SetString(L"AutoConfigUrl", L"");
    // A product value exists, even empty, so it overrides the user's URL.
    EXPECT_FALSE(IsAutoProxyConfigured()) << "empty product value";
    product.SetString(L"AutoConfigUrl", L"http://127.0.0.1:9/product.pac");
    EXPECT_TRUE(IsAutoProxyConfigured());
}

TEST_F(ProxySettings, NoScriptSettingAnywhereIsNotConfigured) {
    // Neither the user nor the product has a script setting here.
    EXPECT_FALSE(IsAutoProxyConfigured());
}

}  // namespace
