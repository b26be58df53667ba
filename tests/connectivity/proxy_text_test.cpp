#include "connectivity/proxy_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ProxyText, FindsTheHttpProxyHostAndPort) {
    const struct {
        const char* text;
        const char* host;
        uint16_t port;
    } cases[] = {
        {"http=10.1.2.3:8080;https=10.9.9.9:443", "10.1.2.3", 8080},
        {"https=10.9.9.9:443;http=10.1.2.3:81", "10.1.2.3", 81},
        {"HTTP=10.1.2.3:8080", "10.1.2.3", 8080},
        {"10.0.0.5", "10.0.0.5", 0},
        {"Proxy.Corp.Example:3128", "proxy.corp.example", 3128},
        // Without "http=" a list of servers is not split: the port is read
        // from the text after the first colon.
        {"a.example:1;b.example:2", "a.example", 1},
        {"10.0.0.5:  +8080x", "10.0.0.5", 8080},
        {"10.0.0.5:port", "10.0.0.5", 0},
        {"10.0.0.5:70000", "10.0.0.5", 70000 - 65536},
        {"10.0.0.5:-1", "10.0.0.5", 65535},
        {"http=", "", 0},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        const connectivity::ProxyTextParts parts = connectivity::SplitProxyText(c.text);
        EXPECT_EQ(parts.host, c.host) << c.text;
        EXPECT_EQ(parts.port, c.port) << c.text;
    }
}

TEST(ProxyText, ReadsPortsTheWayAtoiDoes) {
    const struct {
        const char* text;
        uint16_t port;
    } cases[] = {
        {"8080", 8080},
        {" \t8080", 8080},
        {"-0", 0},
        {"+", 0},
        {"12ab", 12},
        {"", 0},
        // Beyond int the value saturates at INT_MAX / INT_MIN before the cut.
        {"4294967297", 65535},
        {"-99999999999", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(connectivity::ReadPortNumber(c.text), c.port) << c.text;
}

}  // namespace
