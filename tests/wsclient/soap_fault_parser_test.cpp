/*
 * Drives CSoapFaultParser::Parse through one shared SAX reader over in-memory SOAP bodies and
 * compares every field of the fault record with a table of expected values. Fault wraps text in an
 * Envelope/Body/Fault skeleton in the SOAP 1.1 envelope namespace. Nested builds balanced element
 * chains to probe the depth limit, and Wide widens that ASCII so it can be compared with the
 * parsed detail. Each case also checks that the reader holds no content handler once Parse
 * returns.
 */
#include "memory_soap_client.h"
#include "wsclient/call_limits.h"
#include "wsclient/sax_content_handler_impl.h"
#include "wsclient/soap_fault_parser.h"

#include <gtest/gtest.h>

namespace {

using registration::SoapFault;

using registration::kMaxElementDepth;

// Emits `levels` opening tags and then as many closing ones, so Nested(2) is "<a><a></a></a>".
// This adds exactly `levels` element depths below whatever encloses it.
std::string Nested(int levels) {
    std::string open;
    std::string close;
    for (int i = 0; i < levels; ++i) {
        open += "<a>";
        close += "</a>";
    }
    return open + close;
}
// Widens byte by byte, which is correct only for ASCII input such as the output of Nested.
std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string Fault(const std::string& inside) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault>" + inside +
           "</s:Fault></s:Body></s:Envelope>";
}

TEST(SoapFaultParserTest, FillsTheFaultRecord) {
    // COM must be initialized on this thread before CoCreateInstance can create the SAX reader.
    Plinth::ComInitScope com;
    ASSERT_TRUE(SUCCEEDED(com.Result()));
    Plinth::ComPtr<ISAXXMLReader> reader;
    ASSERT_EQ(S_OK, CoCreateInstance(registration::kClsidSaxXmlReader, nullptr, CLSCTX_INPROC_SERVER,
                                     registration::kIidSaxXmlReader, reader.ReceiveVoid()));
    const struct {
        const char* description;
        std::string body;
        bool parses;
        SoapFault expected;
    } cases[] = {
        {"full fault",
         Fault("<faultcode>s:Server</faultcode>\n<faultstring>Boom &amp; more</faultstring>"
               "<faultactor>urn:a</faultactor><detail><x k=\"v\">1<y/></x></detail>"),
         true, {400, L"Server", L"Boom & more", L"urn:a", L"<x k=\"v\">1<y></y></x>"}},
        {"client code after white space", Fault("<faultcode>  s:Client</faultcode>"), true,
         {300, L"Client", L"", L"", L""}},
        {"version mismatch", Fault("<faultcode>s:VersionMismatch</faultcode>"), true,
         {100, L"VersionMismatch", L"", L"", L""}},
        {"must understand", Fault("<faultcode>s:MustUnderstand</faultcode>"), true,
         {200, L"MustUnderstand", L"", L"", L""}},
        {"unknown code keeps 0", Fault("<faultcode>s:Other</faultcode>"), true, {0, L"Other", L"", L"", L""}},
        {"code with a foreign prefix", Fault("<faultcode>x:Server</faultcode>"), false, {}},
        {"code without a prefix", Fault("<faultcode>Server</faultcode>"), false, {}},
        {"two fault strings",
         Fault("<faultstring>one</faultstring><faultstring>two</faultstring>"), false,
         {0, L"", L"one", L"", L""}},
        {"unknown element before the fault children", Fault("<extra/><faultcode>s:Server</faultcode>"), false, {}},
        {"unknown element after a fault child is skipped",
         Fault("<faultcode>s:Server</faultcode><extra><y/></extra><faultstring>z</faultstring>"), true,
         {400, L"Server", L"z", L"", L""}},
        {"white space after a skipped element",
         Fault("<faultcode>s:Server</faultcode>\n<extra>x</extra>\n<faultstring>z</faultstring>\n"
               "<detail>d</detail>\n"),
         true, {400, L"Server", L"z", L"", L"d"}},
        {"envelope in another namespace",
         "<s:Envelope xmlns:s=\"urn:other\"><s:Body><s:Fault/></s:Body></s:Envelope>", false, {}},
        {"garbage", "Internal Server Error", false, {}},
        // detail opens at depth 4 (Envelope, Body, Fault, detail).
        {"detail nested to the depth limit",
         Fault("<faultcode>s:Server</faultcode><detail>" + Nested(kMaxElementDepth - 4) + "</detail>"), true,
         {400, L"Server", L"", L"", Wide(Nested(kMaxElementDepth - 4))}},
        {"detail nested one deeper",
         Fault("<faultcode>s:Server</faultcode><detail>" + Nested(kMaxElementDepth - 3) + "</detail>"), false,
         {400, L"Server", L"", L"", L""}},
        {"skipped element nested one deeper",
         Fault("<faultcode>s:Server</faultcode><extra>" + Nested(kMaxElementDepth - 3) + "</extra>"), false,
         {400, L"Server", L"", L"", L""}},
    };
    // Every row runs against the single reader created above.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        SoapFault fault;
        // Prefilled so that each case also shows Parse resets the record first: every expected
        // faultString is either empty or text taken from the body, never this value.
        fault.faultString = L"left from before";
        const Plinth::ComPtr<IStream> stream = nvtest::MemoryStream(c.body);
        // On failing rows the expected fields show what was filled before the error. The
        // two-strings row keeps "one", and the depth rows keep code 400 from the faultcode that
        // came before the too-deep element.
        const HRESULT hr = registration::CSoapFaultParser::Parse(reader.Get(), stream.Get(), fault);
        EXPECT_EQ(c.parses, SUCCEEDED(hr)) << std::hex << hr;
        EXPECT_EQ(c.expected.code, fault.code);
        EXPECT_EQ(c.expected.codeText, fault.codeText);
        EXPECT_EQ(c.expected.faultString, fault.faultString);
        EXPECT_EQ(c.expected.faultActor, fault.faultActor);
        EXPECT_EQ(c.expected.detail, fault.detail);
        Plinth::ComPtr<ISAXContentHandler> handler;
        EXPECT_EQ(S_OK, reader->getContentHandler(handler.Receive()));
        EXPECT_FALSE(handler) << "the reader must not keep the parser, which is gone";
    }
}

}  // namespace
