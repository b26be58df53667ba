/*
 * Drives the registration proxy's answer parsing with canned SOAP responses and checks the HRESULT
 * and the boolean each call yields. ResponseTest gives a fresh proxy a response string and makes
 * one RorurerurevorizOD call per case, while HandlerTest calls the proxy's SAX content-handler
 * callbacks directly, after SetUp has opened the envelope, body, wrapper and result elements.
 * Further tests cover the element depth limit, the prolog scan for document type declarations, the
 * skip handler's counter, the boolean parser and CSoapRootHandler's virtual-table slot order.
 * Wrapped and Result build envelopes from the shared strings, so each case varies only the part
 * under test.
 */
#include "memory_soap_client.h"
#include "wsclient/call_failure.h"
#include "wsclient/call_limits.h"
#include "wsclient/registration_proxy.h"
#include "wsclient/xml_prolog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Proxy = registration::CregistrationT<nvtest::CMemorySoapClient>;

// Sentinel for expectedHr meaning that any failing HRESULT passes: when a loop meets it, the loop
// checks FAILED(hr) instead of equality.
constexpr HRESULT kAnyFailure = static_cast<HRESULT>(0xFFFFFFFF);

// Declares the soap and xsi prefixes on the envelope, so cases can use xsi:nil and
// soap:mustUnderstand without declaring them again.
const std::string kOpen = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                          "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
const std::string kClose = "</soap:Envelope>";
const std::string kWrapperOpen =
    "<soap:Body><RorurerurevorizODResponse xmlns=\"http://services.norvane.com/activationwizard/\">";
const std::string kWrapperClose = "</RorurerurevorizODResponse></soap:Body>";

// Result("true") gives the envelope, body and wrapper, then
// <RorurerurevorizODResult>true</RorurerurevorizODResult>, then the closing tags in reverse order.
std::string Wrapped(const std::string& inner) { return kOpen + kWrapperOpen + inner + kWrapperClose + kClose; }
std::string Result(const std::string& text) {
    return Wrapped("<RorurerurevorizODResult>" + text + "</RorurerurevorizODResult>");
}

class ResponseTest : public ::testing::Test {
protected:
    // com_ is constructed before SetUp, so a failed COM start stops the test before any proxy is
    // made.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(com_.Result())); }

    // Each call gets its own proxy, so no state carries over between cases. result is preset to
    // true, so a case that expects false shows that the call itself wrote false.
    HRESULT Call(const std::string& response, bool& result) {
        Proxy proxy;
        proxy.response = response;
        result = true;
        return proxy.RorurerurevorizOD(nullptr, nullptr, nullptr, nullptr, &result);
    }

    Plinth::ComInitScope com_;
};

TEST_F(ResponseTest, ResultRecordsByResponseBody) {
    // The envelope is split around the header's content, so the mustUnderstand cases can insert
    // one header entry between header and body and reuse the same valid result.
    const std::string header = kOpen + "<soap:Header>";
    const std::string body = "</soap:Header>" + kWrapperOpen +
                             "<RorurerurevorizODResult>true</RorurerurevorizODResult>" + kWrapperClose + kClose;
    const struct {
        const char* description;
        std::string response;
        HRESULT expectedHr;
        bool expectedResult;
    } cases[] = {
        {"true", Result("true"), S_OK, true},
        {"false", Result("false"), S_OK, false},
        {"1", Result("1"), S_OK, true},
        {"0", Result("0"), S_OK, false},
        {"leading space", Result(" true"), E_FAIL, false},
        {"upper case", Result("TRUE"), E_FAIL, false},
        {"empty element", Wrapped("<RorurerurevorizODResult/>"), E_FAIL, false},
        {"empty element with end tag", Result(""), E_FAIL, false},
        {"two result elements",
         Wrapped("<RorurerurevorizODResult>true</RorurerurevorizODResult>"
                 "<RorurerurevorizODResult>true</RorurerurevorizODResult>"),
         E_FAIL, false},
        {"unknown element in the wrapper", Wrapped("<Other>1</Other>"), E_FAIL, false},
        {"unknown element beside the result",
         Wrapped("<RorurerurevorizODResult>true</RorurerurevorizODResult><Other/>"), E_FAIL, false},
        {"wrapper without result", Wrapped(""), E_FAIL, false},
        {"element inside the result", Result("<b>true</b>"), E_FAIL, false},
        {"xsi:nil true", Wrapped("<RorurerurevorizODResult xsi:nil=\"true\"/>"), E_FAIL, false},
        // Were "1" not taken for true, the element would be read as "true".
        {"xsi:nil 1", Wrapped("<RorurerurevorizODResult xsi:nil=\"1\">true</RorurerurevorizODResult>"), E_FAIL,
         false},
        {"xsi:nil false",
         Wrapped("<RorurerurevorizODResult xsi:nil=\"false\">true</RorurerurevorizODResult>"), S_OK, true},
        {"result in another namespace is matched by local name",
         Wrapped("<r:RorurerurevorizODResult xmlns:r=\"urn:x\">1</r:RorurerurevorizODResult>"), S_OK, true},
        {"wrapper of any name", kOpen + "<soap:Body><Anything><RorurerurevorizODResult>true"
                                        "</RorurerurevorizODResult></Anything></soap:Body>" + kClose,
         S_OK, true},
        {"pretty printed with declaration",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n" + kOpen + "\r\n  " + kWrapperOpen +
             "\r\n    <RorurerurevorizODResult>true</RorurerurevorizODResult>\r\n  " + kWrapperClose + "\r\n" +
             kClose,
         S_OK, true},
        {"no body", kOpen + kClose, S_OK, false},
        {"empty body", kOpen + "<soap:Body/>" + kClose, S_OK, false},
        {"empty header and empty body", kOpen + "<soap:Header/><soap:Body></soap:Body>" + kClose, S_OK, false},
        {"Fault in a 200 body",
         kOpen + "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode><faultstring>x</faultstring>"
                 "</soap:Fault></soap:Body>" + kClose,
         E_FAIL, false},
        {"header entry with mustUnderstand 1",
         header + "<h:Session xmlns:h=\"urn:h\" soap:mustUnderstand=\"1\">7</h:Session>" + body, E_FAIL, false},
        {"header entry with mustUnderstand true",
         header + "<h:Session xmlns:h=\"urn:h\" soap:mustUnderstand=\"true\">7</h:Session>" + body, E_FAIL, false},
        {"header entry with mustUnderstand not a boolean",
         header + "<h:Session xmlns:h=\"urn:h\" soap:mustUnderstand=\"yes\">7</h:Session>" + body, E_FAIL, false},
        {"header entry with mustUnderstand 0",
         header + "<h:Session xmlns:h=\"urn:h\" soap:mustUnderstand=\"0\">7</h:Session>" + body, S_OK, true},
        {"header entry without mustUnderstand", header + "<h:Session xmlns:h=\"urn:h\">7</h:Session>" + body,
         S_OK, true},
        {"mustUnderstand in no namespace is not the envelope's",
         header + "<h:Session xmlns:h=\"urn:h\" mustUnderstand=\"1\">7</h:Session>" + body, S_OK, true},
        // The skip counter starts afresh for each skipped element; were it
        // kept, the second entry's nested end tag would end the skip early and
        // be taken for the end of the header.
        {"two header entries with nested elements",
         header + "<h:A xmlns:h=\"urn:h\"><h:x><h:y/></h:x></h:A><h:B xmlns:h=\"urn:h\"><h:x/><h:z/></h:B>" + body,
         S_OK, true},
        {"header after body", kOpen + "<soap:Body/><soap:Header/>" + kClose, E_FAIL, false},
        {"second envelope element", kOpen + "<soap:Envelope/>" + kClose, E_FAIL, false},
        {"body before envelope", "<soap:Body xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", E_FAIL,
         false},
        {"envelope in no namespace", "<Envelope><Body/></Envelope>", E_FAIL, false},
        {"envelope in another namespace",
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body/></soap:Envelope>",
         E_FAIL, false},
        {"not well-formed", kOpen + kWrapperOpen + "<RorurerurevorizODResult>true</Wrong>", kAnyFailure, false},
        {"truncated", Result("true").substr(0, 120), kAnyFailure, false},
        {"empty document", "", kAnyFailure, false},
        {"HTML page", "<html><body><h1>404 Not Found</h1></body></html>", E_FAIL, false},
    };
    // Every case runs through its own Call and proxy, and SCOPED_TRACE names the case in any
    // failure message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        bool result = true;
        const HRESULT hr = Call(c.response, result);
        // For kAnyFailure only the failure itself is checked, because a malformed, truncated or
        // empty document may fail with a parser-specific code.
        if (c.expectedHr == kAnyFailure)
            EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        else
            EXPECT_EQ(c.expectedHr, hr) << std::hex << hr;
        EXPECT_EQ(c.expectedResult, result);
    }
}

std::string Repeat(const std::string& text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

// Depth counts from the envelope (1); a header entry opens at 3.
std::string HeaderEntryOfDepth(int depth) {
    // The envelope is depth 1, the header 2 and h:A 3, so nested is the count of h:x levels below
    // it. For example, depth 5 gives two nested h:x elements at depths 4 and 5.
    const int nested = depth - 3;
    return kOpen + "<soap:Header><h:A xmlns:h=\"urn:h\">" + Repeat("<h:x>", nested) + Repeat("</h:x>", nested) +
           "</h:A></soap:Header>" + kWrapperOpen + "<RorurerurevorizODResult>true</RorurerurevorizODResult>" +
           kWrapperClose + kClose;
}

TEST_F(ResponseTest, ElementsNestedBeyondTheLimitAreRefused) {
    using registration::kMaxElementDepth;
    // The first two cases bracket kMaxElementDepth exactly, and the depth of the second is refused
    // with kHrAnswerTooDeep rather than E_FAIL.
    const struct {
        const char* description;
        std::string response;
        HRESULT expectedHr;
    } cases[] = {
        {"header entry at the depth limit", HeaderEntryOfDepth(kMaxElementDepth), S_OK},
        {"header entry one deeper", HeaderEntryOfDepth(kMaxElementDepth + 1), registration::kHrAnswerTooDeep},
        {"ignored envelope elements nested deeply",
         kOpen + Repeat("<soap:X>", 100) + Repeat("</soap:X>", 100) + "<soap:Body/>" + kClose,
         registration::kHrAnswerTooDeep},
        // Skipped siblings do not add up to a depth.
        {"many header entries side by side",
         kOpen + "<soap:Header>" + Repeat("<h:A xmlns:h=\"urn:h\"/>", 2 * kMaxElementDepth) + "</soap:Header>" +
             kWrapperOpen + "<RorurerurevorizODResult>1</RorurerurevorizODResult>" + kWrapperClose + kClose,
         S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        bool result = true;
        EXPECT_EQ(c.expectedHr, Call(c.response, result)) << std::hex << Call(c.response, result);
        // result must be true only in the S_OK cases, since each response holds a true or 1 result
        // and a refused one must leave false.
        EXPECT_EQ(c.expectedHr == S_OK, result);
    }
}

TEST_F(ResponseTest, DeepNestingEndsTheParseEarly) {
    // Wine's reader is quadratic on deep prefixed nesting (100,000 levels
    // took 44 s): the limit must stop it at the first level too many.
    const std::string deep = kOpen + "<soap:Header><h:A xmlns:h=\"urn:h\">" + Repeat("<h:x>", 100000);
    bool result = true;
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(registration::kHrAnswerTooDeep, Call(deep, result));
    // GetTickCount64 counts milliseconds, so the whole call, refusal included, must take under two
    // seconds.
    EXPECT_LT(GetTickCount64() - start, 2000u);
}

TEST_F(ResponseTest, TheReadersLexicalHandlerRefusesADocumentType) {
    // Wine's reader never calls startDTD (the transport's prolog check covers
    // it there), so the handler is checked where the reader keeps it.
    Proxy proxy;
    proxy.response = Result("1");
    bool result = false;
    // The reader is fetched after a successful call, so the handler it holds is the one a real
    // parse installed.
    ASSERT_EQ(S_OK, proxy.RorurerurevorizOD(nullptr, nullptr, nullptr, nullptr, &result));
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(S_OK, proxy.Reader()->getProperty(registration::kSaxLexicalHandlerProperty, &value));
    ASSERT_EQ(VT_UNKNOWN, value.vt);
    Plinth::ComPtr<ISAXLexicalHandler> handler;
    // handler takes its own reference through QueryInterface, which is why the variant can be
    // cleared on the next line while handler stays usable.
    ASSERT_EQ(S_OK, value.punkVal->QueryInterface(registration::kIidSaxLexicalHandler, handler.ReceiveVoid()));
    VariantClear(&value);
    // startDTD gets the name "x" with empty public and system ids. The handler must refuse it
    // whatever the arguments.
    EXPECT_EQ(registration::kHrDocumentTypeRefused, handler->startDTD(L"x", 1, L"", 0, L"", 0));
}

TEST(XmlPrologTest, DocumentTypeDeclarationsAreFoundInTheProlog) {
    const std::string envelope = "<soap:Envelope xmlns:soap=\"u\"/>";
    // The UTF-16 cases are built with an explicit byte length, because their text holds zero bytes
    // at which a plain char pointer constructor would stop.
    const struct {
        const char* description;
        std::string document;
        bool expected;
    } cases[] = {
        {"plain envelope", envelope, false},
        {"declaration, comment, instruction", "<?xml version=\"1.0\"?>\r\n<!-- <!DOCTYPE x> --><?pi x?>" + envelope,
         false},
        {"doctype in the document is text, not a declaration", "<a><![CDATA[<!DOCTYPE x>]]></a>", false},
        {"internal subset", "<!DOCTYPE soap:Envelope [<!ENTITY t \"true\">]>" + envelope, true},
        {"bare", "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope>" + envelope, true},
        {"after a comment", "<!-- c --> <!DOCTYPE x SYSTEM \"http://127.0.0.1:1/x.dtd\">" + envelope, true},
        {"after a UTF-8 byte-order mark", "\xEF\xBB\xBF<!DOCTYPE x>" + envelope, true},
        {"UTF-16LE", std::string("\xFF\xFE<\0!\0D\0O\0C\0", 12), true},
        {"UTF-16BE", std::string("\xFE\xFF\0<\0a\0>", 8), false},
        {"empty", "", false},
        {"unterminated comment", "<!-- <!DOCTYPE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // HasDocumentTypeDeclaration takes the raw bytes, so byte-order marks and UTF-16 layouts
        // reach it unchanged.
        EXPECT_EQ(c.expected, registration::HasDocumentTypeDeclaration(c.document));
    }
}

TEST_F(ResponseTest, SecondCallOnOneProxyParsesAfresh) {
    Proxy proxy;
    bool result = false;
    proxy.response = Result("1");
    EXPECT_EQ(S_OK, proxy.RorurerurevorizOD(nullptr, nullptr, nullptr, nullptr, &result));
    EXPECT_TRUE(result);
    proxy.response = Result("0");
    EXPECT_EQ(S_OK, proxy.RorurerurevorizOD(nullptr, nullptr, nullptr, nullptr, &result));
    EXPECT_FALSE(result);
    // sends counts one request per call, so 2 shows that the second call went out again rather
    // than reusing the first answer.
    EXPECT_EQ(2, proxy.sends);
}

// Driven callback by callback, as a reader that splits text would.
class HandlerTest : public ::testing::Test {
protected:
    // kEnvLength is wcslen(kEnv), 41, passed as the namespace length the reader would give with
    // the URI.
    static constexpr wchar_t kEnv[] = L"http://schemas.xmlsoap.org/soap/envelope/";
    static constexpr int kEnvLength = 41;

    // Replays what a reader reports up to the result element's start tag. The record is attached
    // before startDocument, so the handler knows where to store the parsed value.
    void SetUp() override {
        ASSERT_EQ(S_OK, proxy_.PushHeaderState(0));
        proxy_.SetParameterRecord(&record_);
        ASSERT_EQ(S_OK, proxy_.startDocument());
        ASSERT_EQ(S_OK, Start(kEnv, kEnvLength, L"Envelope"));
        ASSERT_EQ(S_OK, Start(kEnv, kEnvLength, L"Body"));
        ASSERT_EQ(S_OK, Start(L"", 0, L"RorurerurevorizODResponse"));
        ASSERT_EQ(S_OK, Start(L"", 0, L"RorurerurevorizODResult"));
    }
    // record_ is declared after proxy_ and so is destroyed first: the proxy's pointer to it is
    // cleared here, and the parse stack emptied, before either goes.
    void TearDown() override {
        proxy_.ClearParseStack();
        proxy_.SetParameterRecord(nullptr);
    }
    HRESULT Start(const wchar_t* ns, int nsLength, const wchar_t* name) {
        const int length = static_cast<int>(wcslen(name));
        // Local and qualified names are passed alike, as a reader does for elements without a
        // prefix.
        return proxy_.startElement(ns, nsLength, name, length, name, length, nullptr);
    }
    HRESULT End(const wchar_t* name) {
        const int length = static_cast<int>(wcslen(name));
        // End passes an empty namespace for every element, which these tests accept for the body's
        // closing elements.
        return proxy_.endElement(L"", 0, name, length, name, length);
    }

    Proxy proxy_;
    registration::RorurerurevorizODParams record_{};
};

// The reader splits text at comments, references and CDATA sections: the
// value is the whole text, read at the element's end ("1" then "0" is "10").
TEST_F(HandlerTest, BooleanTextIsReadWhole) {
    const struct {
        std::vector<const wchar_t*> pieces;
        HRESULT expectedEnd;
        bool expectedResult;
    } cases[] = {
        {{L"tr", L"ue"}, S_OK, true},
        {{L"1", L"0"}, E_FAIL, false},
        {{L"false", L"true"}, E_FAIL, false},
        {{L"tr"}, E_FAIL, false},
        {{L""}, E_FAIL, false},
    };
    for (const auto& c : cases) {
        // TearDown, a zeroed record and SetUp give each case a new parse positioned inside the
        // result element, the same state the fixture gives a test.
        TearDown();  // a parse of its own for each case
        record_ = {};
        SetUp();
        std::wstring whole;
        for (const wchar_t* piece : c.pieces) {
            // whole joins the pieces with "|" only for the failure message, narrowed to
            // std::string by element-wise conversion.
            whole += std::wstring(piece) + L"|";
            EXPECT_EQ(S_OK, proxy_.characters(piece, static_cast<int>(wcslen(piece))));
        }
        // The pieces are stored only at endElement, so {"tr","ue"} ends in S_OK with true, while
        // {"1","0"} reads "10" and fails.
        EXPECT_EQ(c.expectedEnd, End(L"RorurerurevorizODResult")) << std::string(whole.begin(), whole.end());
        EXPECT_EQ(c.expectedResult, record_.RorurerurevorizODResult) << std::string(whole.begin(), whole.end());
    }
}

TEST_F(HandlerTest, BooleanInOneTextCallbackIsStored) {
    EXPECT_EQ(S_OK, proxy_.characters(L"true", 4));
    EXPECT_EQ(S_OK, End(L"RorurerurevorizODResult"));
    EXPECT_EQ(S_OK, End(L"RorurerurevorizODResponse"));
    EXPECT_TRUE(record_.RorurerurevorizODResult);
}

// SetUp has already opened the result element, so ending it here with no characters call must
// fail.
TEST_F(HandlerTest, ElementEndingWithoutRequiredTextFails) {
    EXPECT_EQ(E_FAIL, End(L"RorurerurevorizODResult"));
}

TEST_F(HandlerTest, ChildOfASimpleElementFails) {
    // The result element holds only text, so any child start tag is refused at once.
    EXPECT_EQ(E_FAIL, Start(L"", 0, L"x"));
}

// Slot of a virtual member function: with the Itanium C++ ABI that mingw-w64
// uses, such a member pointer holds 1 + the slot's byte offset in the table.
template <typename Member>
std::ptrdiff_t VirtualSlot(Member member) {
    // The copy below assumes the two-word member-pointer layout, so the assert stops the build on
    // any other layout.
    static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t), "unexpected member pointer layout");
    std::uintptr_t raw[2];
    std::memcpy(raw, &member, sizeof(raw));
    if ((raw[0] & 1) == 0) return -1;  // not virtual
    // For example, with 8-byte pointers slot 4 sits at byte offset 32 and is held as 33, and (33 -
    // 1) / 8 gives 4.
    return static_cast<std::ptrdiff_t>((raw[0] - 1) / sizeof(void*));
}

// The expected numbers put IUnknown's three methods and ISAXContentHandler's members in slots 0 to
// 13, so the class's own virtuals begin at 14.
TEST(SoapRootHandlerTest, OwnOperationsFollowTheContentHandlerInSlotOrder) {
    using registration::CSoapRootHandler;
    // The destructor takes two slots (complete and deleting) after HeaderObject.
    const struct {
        const char* name;
        std::ptrdiff_t slot;
        std::ptrdiff_t expected;
    } cases[] = {
        {"startDocument", VirtualSlot(&CSoapRootHandler::startDocument), 4},
        {"characters", VirtualSlot(&CSoapRootHandler::characters), 10},
        {"skippedEntity", VirtualSlot(&CSoapRootHandler::skippedEntity), 13},
        {"OperationTable", VirtualSlot(&CSoapRootHandler::OperationTable), 14},
        {"HeaderTable", VirtualSlot(&CSoapRootHandler::HeaderTable), 15},
        {"ServiceNamespaceW", VirtualSlot(&CSoapRootHandler::ServiceNamespaceW), 16},
        {"ServiceName", VirtualSlot(&CSoapRootHandler::ServiceName), 17},
        {"ServiceNamespaceA", VirtualSlot(&CSoapRootHandler::ServiceNamespaceA), 18},
        {"InvokeOperation", VirtualSlot(&CSoapRootHandler::InvokeOperation), 19},
        {"HeaderObject", VirtualSlot(&CSoapRootHandler::HeaderObject), 20},
        {"RaiseFault", VirtualSlot(&CSoapRootHandler::RaiseFault), 23},
        {"SelectOperation", VirtualSlot(&CSoapRootHandler::SelectOperation), 24},
        {"ParseResponse", VirtualSlot(&CSoapRootHandler::ParseResponse), 25},
        {"GenerateRequest", VirtualSlot(&CSoapRootHandler::GenerateRequest), 26},
        {"ReleaseParseState", VirtualSlot(&CSoapRootHandler::ReleaseParseState), 27},
        {"ReleaseHeaderState", VirtualSlot(&CSoapRootHandler::ReleaseHeaderState), 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.slot);
    }
}

TEST(SkipHandlerTest, CounterReturnsControlAtTheSkippedElementsEndAndRestartsPerElement) {
    registration::CSkipHandler skip;
    // Start sets the counter to 1 for the element being skipped, with kMaxElementDepth as its
    // depth bound.
    ASSERT_EQ(S_OK, skip.Start(nullptr, nullptr, registration::kMaxElementDepth));
    EXPECT_EQ(S_OK, skip.startElement(L"", 0, L"x", 1, L"x", 1, nullptr));
    EXPECT_EQ(S_OK, skip.endElement(L"", 0, L"x", 1, L"x", 1));
    EXPECT_EQ(1, skip.Counter());
    // The nested x raised the counter to 2 and its end lowered it to 1. This end, of the skipped
    // element itself, brings it to 0, where control goes back to the caller.
    EXPECT_EQ(S_OK, skip.endElement(L"", 0, L"A", 1, L"A", 1));
    EXPECT_EQ(0, skip.Counter());
    // A second Start resets the counter to 1, with no trace of the earlier skip.
    ASSERT_EQ(S_OK, skip.Start(nullptr, nullptr, registration::kMaxElementDepth));
    EXPECT_EQ(1, skip.Counter());
}

TEST(SoapBooleanTest, OnlyTheWholeCanonicalTextsAreBooleans) {
    const struct {
        const wchar_t* text;
        bool valid;
        bool value;
    } cases[] = {{L"true", true, true}, {L"1", true, true},     {L"false", true, false}, {L"0", true, false},
                 {L" true", false, false}, {L"true ", false, false}, {L"", false, false}, {L"tr", false, false},
                 {L"yes", false, false},   {L"01", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text);
        // value starts as the opposite of the expected result, so a valid case passes only if
        // ParseSoapBoolean wrote it.
        bool value = !c.value;
        EXPECT_EQ(c.valid, registration::ParseSoapBoolean(c.text, static_cast<int>(wcslen(c.text)), value));
        if (c.valid) {
            EXPECT_EQ(c.value, value);
        }
    }
}

}  // namespace
