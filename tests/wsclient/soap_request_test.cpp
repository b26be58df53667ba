/*
 * Tests the request side of the registration proxy, built over an in-memory SOAP client that
 * records the sent body, the SOAP action and the number of sends, and that returns a canned
 * response or a chosen send result. Other tests pin the name hashes in the generated tables to
 * SoapHash, and pin AppendSoapEscaped's output along with its count of replaced code units. The
 * request tests compare whole bodies against the fixed envelope prefix, the operation wrapper and
 * the closing tags defined at the top.
 */
#include "memory_soap_client.h"
#include "wsclient/registration_proxy.h"
#include "wsclient/soap_namespaces.h"
#include "wsclient/soap_string_encoder.h"

#include <gtest/gtest.h>

namespace {

using registration::CregistrationT;
using Proxy = CregistrationT<nvtest::CMemorySoapClient>;

// Must match kSoapEnvelopeStartTag byte for byte; a test below also pins its length at 227.
const std::string kEnvelopeStart =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\">";
const std::string kWrapperStart =
    "<soap:Body><RorurerurevorizOD xmlns=\"http://services.norvane.com/activationwizard/\">";
const std::string kEnd = "</RorurerurevorizOD></soap:Body></soap:Envelope>";

class RequestTest : public ::testing::Test {
protected:
    // Stops the test if COM initialization in com_ failed, before any proxy is built.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(com_.Result())); }

    // Sends one call with the given BSTRs and returns the request body.
    std::string Send(BSTR eventCode, BSTR affid, BSTR lcid, BSTR params) {
        Proxy proxy;
        // An envelope with an empty Body is enough for the call to complete, so only the request
        // side is examined.
        proxy.response =
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>";
        bool result = true;
        EXPECT_EQ(S_OK, proxy.RorurerurevorizOD(eventCode, affid, lcid, params, &result));
        EXPECT_EQ(1, proxy.sends);
        action_ = proxy.action;
        return proxy.sentBody;
    }

    Plinth::ComInitScope com_;
    std::wstring action_;
};

// Each table hash must equal both the listed value and SoapHash over the name's full length. A
// changed name or a changed hash rule therefore fails here.
TEST(SoapHashTest, TableHashesFollowTheRuleForEveryName) {
    // Expected values are the rule applied by hand; the response names differ
    // from the values once listed for them, which did not follow the rule.
    const struct {
        const wchar_t* name;
        std::uint32_t tableHash;
        std::uint32_t expected;
    } cases[] = {
        {L"RorurerurevorizODResponse", registration::kRorurerurevorizODFunction.responseHash, 0x10E1ADF9},
        {L"Event_Code", registration::kRorurerurevorizODFields[0].hash, 0x27286FBC},
        {L"Affid", registration::kRorurerurevorizODFields[1].hash, 0x04D1E73A},
        {L"LCID", registration::kRorurerurevorizODFields[2].hash, 0x002AD37C},
        {L"Params", registration::kRorurerurevorizODFields[3].hash, 0xC1B82984},
        {L"RorurerurevorizODResult", registration::kRorurerurevorizODFields[4].hash, 0x7EB90F69},
        {L"http://schemas.xmlsoap.org/soap/envelope/", registration::kSoapEnvelopeNamespaceHash, 0x5D3574E2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name);
        EXPECT_EQ(c.expected, c.tableHash);
        EXPECT_EQ(c.expected, registration::SoapHash(c.name, wcslen(c.name)));
    }
    EXPECT_EQ(0xDBE6009Eu, registration::SoapHash(L"Envelope"));
    EXPECT_EQ(0xAF4DFFC9u, registration::SoapHash(L"Header"));
    EXPECT_EQ(0x0026168Eu, registration::SoapHash(L"Body"));
}

// Per these cases, only <, & and > get named entities and quotes pass unchanged. Every other code
// unit outside printable ASCII becomes a hex reference. A valid surrogate pair becomes one
// reference, and input ends at the first NUL.
TEST(SoapStringEncoderTest, EncodesMarkupAndEverythingOutsidePrintableAscii) {
    // `replaced`: code units XML does not allow, sent as U+FFFD.
    const struct {
        const char* description;
        std::wstring input;
        std::string expected;
        std::size_t replaced;
    } cases[] = {
        {"markup characters", L"a<b & c>", "a&lt;b &amp; c&gt;", 0},
        {"quotes stay", L"\"it's\"", "\"it's\"", 0},
        {"e acute", L"caf\u00E9", "caf&#x00E9;", 0},
        {"tab, line feed, carriage return", L"a\tb\nc\r", "a&#x0009;b&#x000A;c&#x000D;", 0},
        {"DEL and C1 controls are characters", L"\x7F\x80\x9F", "&#x007F;&#x0080;&#x009F;", 0},
        {"surrogate pair", L"\xD83D\xDE00", "&#x01F600;", 0},
        {"last plane's last pair", L"\xDBFF\xDFFF", "&#x10FFFF;", 0},
        {"highest allowed below the surrogates and above them", L"\xD7FF\xE000\xFFFD", "&#xD7FF;&#xE000;&#xFFFD;", 0},
        {"embedded NUL ends the value", std::wstring(L"ab\0cd", 5), "ab", 0},
        {"empty", L"", "", 0},
        {"euro sign", L"\u20AC", "&#x20AC;", 0},
        {"controls below space", L"a\x01\x08\x0B\x0C\x0E\x1F|", "a&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;|",
         6},
        {"U+FFFE and U+FFFF", L"\xFFFE\xFFFF", "&#xFFFD;&#xFFFD;", 2},
        {"lone high surrogate", L"a\xD83D|", "a&#xFFFD;|", 1},
        {"high surrogate at the end", L"\xD83D", "&#xFFFD;", 1},
        {"lone low surrogate", L"\xDE00", "&#xFFFD;", 1},
        {"low surrogate before a high one", L"\xDE00\xD83D", "&#xFFFD;&#xFFFD;", 2},
        {"two high surrogates then a low one", L"\xD83D\xD83D\xDE00", "&#xFFFD;&#x01F600;", 1},
        {"replaced among allowed", L"\t\x01\u00E9\xD800&", "&#x0009;&#xFFFD;&#x00E9;&#xFFFD;&amp;", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Starts with "x" to show that the encoder appends to the string rather than overwriting
        // it.
        std::string out = "x";
        // Returns the number of code units replaced by U+FFFD. For example, "\xDE00\xD83D" counts
        // two, because neither surrogate has a partner in the right order.
        EXPECT_EQ(c.replaced, registration::AppendSoapEscaped(out, c.input.c_str()));
        EXPECT_EQ("x" + c.expected, out);
    }
}

TEST_F(RequestTest, WorkedExampleIsWrittenByteForByte) {
    Plinth::UniqueBstr eventCode(SysAllocString(L"E12"));
    Plinth::UniqueBstr affid(SysAllocString(L"1234-567"));
    Plinth::UniqueBstr lcid(SysAllocString(L"1033"));
    Plinth::UniqueBstr params(SysAllocString(L"Count=2&Source=7&"));
    const std::string body = Send(eventCode.Get(), affid.Get(), lcid.Get(), params.Get());

    EXPECT_EQ(227u, kEnvelopeStart.size());
    EXPECT_EQ(kEnvelopeStart, std::string(registration::kSoapEnvelopeStartTag));
    EXPECT_EQ(kEnvelopeStart + kWrapperStart +
                  "<Event_Code>E12</Event_Code><Affid>1234-567</Affid><LCID>1033</LCID>"
                  "<Params>Count=2&amp;Source=7&amp;</Params>" + kEnd,
              body);
    EXPECT_EQ(L"http://services.norvane.com/activationwizard/RorurerurevorizOD", action_);
}

TEST_F(RequestTest, EmptyValuesGiveEmptyElementsAndNullOnesNil) {
    Plinth::UniqueBstr empty(SysAllocString(L""));
    // An empty BSTR must be non-null here; otherwise this case would exercise the nil path instead
    // of empty elements.
    ASSERT_NE(nullptr, empty.Get());
    EXPECT_EQ(kEnvelopeStart + kWrapperStart +
                  "<Event_Code></Event_Code><Affid></Affid><LCID></LCID><Params></Params>" + kEnd,
              Send(empty.Get(), empty.Get(), empty.Get(), empty.Get()));
    // A null BSTR is written as a self-closing element carrying xsi:nil, whereas an empty one
    // gives an open and close pair.
    EXPECT_EQ(kEnvelopeStart + kWrapperStart +
                  "<Event_Code></Event_Code><Affid xsi:nil=\"1\"/><LCID></LCID><Params></Params>" + kEnd,
              Send(empty.Get(), nullptr, empty.Get(), empty.Get()));
}

TEST_F(RequestTest, ValueIsCutAtAnEmbeddedNul) {
    // Length 9 keeps the text after the NUL inside the BSTR. The test therefore shows that the
    // value stops at the NUL, not at the BSTR length.
    Plinth::UniqueBstr code(SysAllocStringLen(L"E1\0hidden", 9));
    Plinth::UniqueBstr empty(SysAllocString(L""));
    const std::string body = Send(code.Get(), empty.Get(), empty.Get(), empty.Get());
    EXPECT_NE(std::string::npos, body.find("<Event_Code>E1</Event_Code>"));
    EXPECT_EQ(std::string::npos, body.find("hidden"));
}

TEST_F(RequestTest, NullResultPointerIsRefusedBeforeAnythingIsSent) {
    Proxy proxy;
    // sends stays 0 because the null result pointer is rejected with E_POINTER before any request
    // goes out.
    EXPECT_EQ(E_POINTER, proxy.RorurerurevorizOD(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0, proxy.sends);
}

TEST_F(RequestTest, SendFailureIsPassedUpAndLeavesResultFalse) {
    Proxy proxy;
    proxy.sendResult = E_FAIL;
    bool result = true;
    // result starts true, so this proves the proxy writes false into it when the send fails.
    EXPECT_EQ(E_FAIL, proxy.RorurerurevorizOD(nullptr, nullptr, nullptr, nullptr, &result));
    EXPECT_FALSE(result);
}

}  // namespace
