// The transport against a hung or hostile service: every exchange ends within
// its deadline, takes in at most its cap, and follows no redirect. Short
// figures keep the run quick; the library's own figures are measured through
// the export (send_instrument_data_test.cpp).
#include "soap_service_test.h"
#include "wsclient/call_failure.h"
#include "wsclient/registration_proxy.h"
#include "wsclient/soap_wininet_client.h"

#include "platform/com_ptr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using registration::CallLimits;
using Proxy = registration::CregistrationT<registration::CSoapWininetClient>;

constexpr HRESULT kAnyFailure = static_cast<HRESULT>(0xFFFFFFFF);
constexpr DWORD kDeadlineMs = 2000;
constexpr CallLimits kShortLimits = {1000, 1000, 1000, kDeadlineMs, 4096};
// Thread start-up and WinINet's clean-up on top of the deadline.
constexpr ULONGLONG kSlackMs = 1000;

const std::string kEnvelopeOpen = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";

std::string Head(int status, const std::string& extra = std::string()) {
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: text/xml\r\n" + extra +
           "Connection: close\r\n\r\n";
}

// A valid answer (an empty body) of exactly `size` bytes.
std::string PaddedEmptyBody(std::size_t size) {
    const std::string open = kEnvelopeOpen + "<soap:Body/>";
    const std::string close = "</soap:Envelope>";
    return open + std::string(size - open.size() - close.size(), ' ') + close;
}

class SoapWininetClientBoundsTest : public nvtest::SoapServiceTest {
protected:
    void SetUp() override {
        nvtest::SoapServiceTest::SetUp();
        ASSERT_TRUE(SUCCEEDED(com_.Result()));
    }

    static std::wstring Url(const wchar_t* scheme, unsigned short port) {
        return std::wstring(scheme) + L"://localhost:" + std::to_wstring(port) + L"/activationwizard/x.asmx";
    }

    // One call of the operation with the short limits; `elapsed` receives
    // its duration. The proxy is destroyed before this returns, also after
    // an abandoned exchange that still holds its handles.
    HRESULT Call(const std::wstring& url, ULONGLONG& elapsed) {
        Proxy proxy(url.c_str());
        proxy.SetLimits(kShortLimits);
        Plinth::UniqueBstr value(SysAllocString(L"v"));
        bool result = false;
        const ULONGLONG start = GetTickCount64();
        const HRESULT hr = proxy.RorurerurevorizOD(value.Get(), value.Get(), value.Get(), value.Get(), &result);
        elapsed = GetTickCount64() - start;
        return hr;
    }

    static void ExpectResult(HRESULT expected, HRESULT hr) {
        if (expected == kAnyFailure)
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        else
            EXPECT_EQ(expected, hr) << std::hex << hr;
    }

    Plinth::ComInitScope com_;
};

TEST_F(SoapWininetClientBoundsTest, AnExchangeThatDoesNotEndInTimeIsAbandonedAtItsDeadline) {
    const std::string body = kEnvelopeOpen + "<soap:Body/></soap:Envelope>";
    const std::string complete = Head(200) + body;
    // kAnyFailure: WinINet's receive time-out may end these first (under
    // Wine it reports ERROR_INTERNET_CONNECTION_ABORTED, or an end of body).
    const struct {
        const char* description;
        unsigned short port;
        std::string script;
        std::wstring options;
        HRESULT expected;
    } cases[] = {
        // Under Wine neither of the first two is ended by any WinINet time-out.
        {"connection never accepted", ports_.blackhole, "", L"", registration::kHrCallTimedOut},
        {"connection accepted, TLS handshake never answered", ports_.silent, "", L"", registration::kHrCallTimedOut},
        {"no headers for 20 s", ports_.trusted, complete, L"delay=20000", kAnyFailure},
        {"headers, then no body", ports_.trusted, complete, L"trickle=20000", kAnyFailure},
        // Each byte comes well within the receive time-out: only the
        // deadline over the whole answer ends it.
        {"body dripping one byte per 300 ms", ports_.trusted, complete, L"trickle=300",
         registration::kHrCallTimedOut},
        // The helpers left behind above are still blocked in WinINet: none
        // of them may be handed the next exchange.
        {"a prompt answer after the abandoned ones", ports_.trusted, complete, L"", S_OK},
        {"and another one", ports_.trusted, complete, L"", S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        if (!c.script.empty()) {
            ASSERT_TRUE(service_->Script(c.script, c.options));
        }
        ULONGLONG elapsed = 0;
        ExpectResult(c.expected, Call(Url(L"https", c.port), elapsed));
        EXPECT_LE(elapsed, kDeadlineMs + kSlackMs);
        ASSERT_TRUE(service_->Reset());
    }
}

TEST_F(SoapWininetClientBoundsTest, AnswersBeyondTheCapFailWithoutBeingReadToTheirEnd) {
    const struct {
        const char* description;
        std::string script;
        std::wstring options;
        HRESULT expected;
    } cases[] = {
        {"endless body", Head(200) + kEnvelopeOpen + "xxxxxxxx", L"endless=8", registration::kHrAnswerTooLarge},
        {"endless run of small elements", Head(200) + kEnvelopeOpen + "<a/>", L"endless=4",
         registration::kHrAnswerTooLarge},
        {"endless fault", Head(500) + kEnvelopeOpen + "<a/>", L"endless=4", registration::kHrAnswerTooLarge},
        {"one byte over the cap", Head(200) + PaddedEmptyBody(kShortLimits.maxAnswerBytes + 1), L"",
         registration::kHrAnswerTooLarge},
        {"exactly the cap", Head(200) + PaddedEmptyBody(kShortLimits.maxAnswerBytes), L"", S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(service_->Script(c.script, c.options));
        ULONGLONG elapsed = 0;
        EXPECT_EQ(c.expected, Call(Url(L"https", ports_.trusted), elapsed)) << std::hex << c.expected;
        EXPECT_LT(elapsed, kDeadlineMs);
    }
}

TEST_F(SoapWininetClientBoundsTest, RedirectsAreNeverFollowed) {
    const std::string elsewhere[] = {
        "http://localhost:" + std::to_string(ports_.plain) + "/moved",
        "https://localhost:" + std::to_string(ports_.trusted) + "/moved",
        "http://127.0.0.1:" + std::to_string(ports_.plain) + "/moved",
    };
    for (int status : {301, 302, 303, 307, 308}) {
        for (const std::string& location : elsewhere) {
            SCOPED_TRACE(testing::Message() << status << " to " << location);
            ASSERT_TRUE(service_->Reset());
            ASSERT_TRUE(service_->Script(Head(status, "Location: " + location + "\r\nContent-Length: 0\r\n"),
                                         std::wstring()));
            ULONGLONG elapsed = 0;
            EXPECT_EQ(registration::kHrRedirectRefused, Call(Url(L"https", ports_.trusted), elapsed));
            EXPECT_EQ(1, service_->Count()) << "the redirect was followed";
        }
    }
}

TEST_F(SoapWininetClientBoundsTest, OnlyHttpsUrlsAreUsedAndNothingIsSentOtherwise) {
    const struct {
        const char* description;
        std::wstring url;
        HRESULT expected;
    } cases[] = {
        {"http", Url(L"http", ports_.plain), registration::kHrSchemeRefused},
        {"HTTP in capitals", Url(L"HTTP", ports_.plain), registration::kHrSchemeRefused},
        {"ftp", Url(L"ftp", ports_.plain), registration::kHrSchemeRefused},
        {"no scheme", L"localhost/x", E_FAIL},
        {"HTTPS in capitals", Url(L"HTTPS", ports_.trusted), S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(service_->Reset());
        ULONGLONG elapsed = 0;
        EXPECT_EQ(c.expected, Call(c.url, elapsed));
        EXPECT_EQ(c.expected == S_OK ? 1 : 0, service_->Count());
    }
}

TEST_F(SoapWininetClientBoundsTest, ACertificateFromAnUnknownCaIsRefusedForItsIssuer) {
    // Both service certificates are made alike (same key usage, no revocation
    // information) and differ only in their issuer: the trusted one passing
    // shows that the refusal is not a check that any such certificate would
    // fail, whatever code the system gives it.
    ULONGLONG elapsed = 0;
    ASSERT_TRUE(service_->Script(Head(200) + PaddedEmptyBody(200), std::wstring()));
    EXPECT_EQ(S_OK, Call(Url(L"https", ports_.trusted), elapsed));
    const HRESULT refused = Call(Url(L"https", ports_.untrusted), elapsed);
    EXPECT_TRUE(nvtest::IsCertificateRefusal(refused)) << std::hex << refused;
    EXPECT_EQ(1, service_->Count()) << "a request went out over the unknown CA's connection";
}

TEST_F(SoapWininetClientBoundsTest, AResetAfterPartOfTheAnswerFailsTheCall) {
    const std::string response = Head(200) + kEnvelopeOpen + "<soap:Body/></soap:Envelope>";
    ASSERT_TRUE(service_->Script(response, L"cut=" + std::to_wstring(response.size() - 20) + L"&reset=1"));
    ULONGLONG elapsed = 0;
    ExpectResult(kAnyFailure, Call(Url(L"https", ports_.trusted), elapsed));
}

// A connection that ends before the status line brought no answer: the call
// fails with WinINet's code (reset, abort, or "invalid server response"),
// which the pass counts as no answer, never with the codes of a bad answer.
TEST_F(SoapWininetClientBoundsTest, AConnectionEndedBeforeAnyAnswerFailsWithWinInetsCode) {
    const struct {
        const char* description;
        std::wstring options;
    } cases[] = {
        {"reset before the first byte", L"cut=0&reset=1"},
        {"closed before the first byte", L"cut=0"},
        {"closed inside the status line", L"cut=5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(service_->Script(Head(200) + PaddedEmptyBody(200), c.options));
        ULONGLONG elapsed = 0;
        const HRESULT hr = Call(Url(L"https", ports_.trusted), elapsed);
        const auto code = static_cast<unsigned long>(HRESULT_CODE(hr));
        EXPECT_TRUE(HRESULT_FACILITY(hr) == FACILITY_WIN32 && FAILED(hr) && code > INTERNET_ERROR_BASE &&
                    code < 13000)
            << std::hex << hr;
    }
}

}  // namespace
