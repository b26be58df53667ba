/*
 * Table-driven checks of SplitUrl. Usable URLs of each scheme split into scheme, host, port, path,
 * extra info and credentials, and unusable ones are refused with the earlier result cleared.
 */
#include "wsclient/url_parts.h"

#include <gtest/gtest.h>

namespace {

using registration::UrlParts;
using registration::UrlScheme;

TEST(UrlPartsTest, SplitsUsableUrls) {
    const struct {
        const wchar_t* url;
        UrlScheme kind;
        const wchar_t* host;
        unsigned short port;
        const wchar_t* path;
        const wchar_t* extra;
        const wchar_t* user;
        const wchar_t* password;
    } cases[] = {
        {L"https://activation.norvane.com/activationwizard/registration.asmx?WSDL", UrlScheme::Https,
         L"activation.norvane.com", 443, L"/activationwizard/registration.asmx", L"?WSDL", L"", L""},
        {L"https://localhost:8443/a/b.asmx", UrlScheme::Https, L"localhost", 8443, L"/a/b.asmx", L"", L"", L""},
        {L"HTTP://127.0.0.1/x#frag", UrlScheme::Http, L"127.0.0.1", 80, L"/x", L"#frag", L"", L""},
        {L"http://u:p@host:81/p?q=1", UrlScheme::Http, L"host", 81, L"/p", L"?q=1", L"u", L"p"},
        {L"ftp://host", UrlScheme::Ftp, L"host", 21, L"", L"", L"", L""},
        {L"gopher://g/", UrlScheme::Gopher, L"g", 70, L"/", L"", L"", L""},
        {L"socks://s?x", UrlScheme::Socks, L"s", 1080, L"", L"?x", L"", L""},
        {L"https://[::1]:9/p", UrlScheme::Https, L"[::1]", 9, L"/p", L"", L"", L""},
        {L"https://h/a b", UrlScheme::Https, L"h", 443, L"/a%20b", L"", L"", L""},
        {L"https://h/\u00E9\u20AC\xD83D\xDE00", UrlScheme::Https, L"h", 443, L"/%C3%A9%E2%82%AC%F0%9F%98%80", L"",
         L"", L""},
    };
    // Where the URL names no port, the scheme supplies one (443 for https, 21 for ftp, 1080 for
    // socks). A query or fragment goes to extraInfo, not to the path.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.url);
        UrlParts parts;
        // ASSERT ends the whole test at the first row that fails to split, so the rows after it go
        // unchecked.
        ASSERT_TRUE(registration::SplitUrl(c.url, parts));
        EXPECT_EQ(c.kind, parts.kind);
        EXPECT_STREQ(c.host, parts.host);
        EXPECT_EQ(c.port, parts.port);
        EXPECT_STREQ(c.path, parts.path);
        EXPECT_STREQ(c.extra, parts.extraInfo);
        EXPECT_STREQ(c.user, parts.userName);
        EXPECT_STREQ(c.password, parts.password);
    }
}

TEST(UrlPartsTest, RefusesUnusableUrlsAndKeepsNothingOfThem) {
    // These two cases are built at run time: a path of 2100 characters and a host of 300.
    const std::wstring longPath = L"https://h/" + std::wstring(2100, L'a');
    const std::wstring longHost = L"https://" + std::wstring(300, L'h') + L"/";
    // The refused forms are a missing scheme or host, an unsupported scheme, a zero, out-of-range,
    // non-numeric or empty port, a path that cannot be encoded, and the two overlong cases.
    const wchar_t* cases[] = {
        L"", L"not a url", L"activation.norvane.com/x", L"mailto://x", L"https://", L"https:///path",
        L"https://h:0/", L"https://h:70000/", L"https://h:8x/", L"https://h:/", L"https://h/\xD800",
        longPath.c_str(), longHost.c_str(),
    };
    for (const wchar_t* url : cases) {
        SCOPED_TRACE(testing::Message() << url);
        UrlParts parts;
        // Each case starts from a successful split, so the checks below show that a refused URL
        // resets host and port rather than keeping the earlier ones.
        ASSERT_TRUE(registration::SplitUrl(L"https://earlier/x", parts));
        EXPECT_FALSE(registration::SplitUrl(url, parts));
        EXPECT_STREQ(L"", parts.host);
        EXPECT_EQ(0, parts.port);
    }
}

}  // namespace
