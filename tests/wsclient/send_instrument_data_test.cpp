// NvInstru.dll end to end: the export, loaded as NvLMInstru loads it, against
// the loopback HTTPS SOAP service.
#include "soap_service_test.h"
#include "tests/support/service_url.h"
#include "tests/support/test_env.h"
#include "wsclient/call_failure.h"
#include "wsclient/call_limits.h"
#include "wsclient/nv_ws_instrumentation.h"
#include "wsclient/registration_proxy.h"
#include "wsclient/send_instru_result.h"
#include "wsclient/service_endpoint.h"
#include "wsclient/soap_wininet_client.h"

#include "logging/ini_reader.h"
#include "platform/com_ptr.h"
#include "platform/unique_resource.h"
#include "tests/logging/log_test_env.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// A marker, not a code the library returns: ExpectRecord takes it to mean any value FAILED
// accepts.
constexpr HRESULT kAnyFailure = static_cast<HRESULT>(0xFFFFFFFF);
// Any of the codes WinINet gives an untrusted certificate (see IsCertificateRefusal).
constexpr HRESULT kCertificateRefusal = static_cast<HRESULT>(0xFFFFFFFE);

// Opens the envelope only; callers append the body and the closing tag.
const std::string kEnvelope = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">";
std::string ResultBody(const std::string& text) {
    // The text goes in unescaped, so a case can pass markup such as a second result element, or an
    // entity reference.
    return kEnvelope + "<soap:Body><RorurerurevorizODResponse xmlns=\"http://services.norvane.com/activationwizard/\">"
                       "<RorurerurevorizODResult>" + text +
           "</RorurerurevorizODResult></RorurerurevorizODResponse></soap:Body></soap:Envelope>";
}

// The library's own log for this process (named after the executable below
// the machine's application-data folder), with every level let through.
std::wstring LibraryLogFolder() {
    // The folder the library logs to in this process: common application data, a fixed subpath and
    // the executable's base name.
    return nvtest::ShellFolder(CSIDL_COMMON_APPDATA) + L"\\Norvane\\NVLOGS\\NvInstru\\" + nvlogtest::ExeBaseName();
}

bool StartLibraryLogAtLevelOne() {
    // Deletes the config and the first three log files from earlier runs, then writes severity 1
    // so every level is recorded; true only when that write succeeds. This runs once per suite, so
    // later tests see earlier records and must count from a size taken before their call.
    const std::wstring folder = LibraryLogFolder();
    for (const wchar_t* name : {L"log.ini", L"000.log", L"001.log", L"002.log"}) {
        // log.ini sits in the folder itself; each log file is the executable's base name followed
        // by 000.log, 001.log or 002.log.
        const std::wstring file = std::wstring(name) == L"log.ini" ? folder + L"\\log.ini"
                                                                  : folder + L"\\" + nvlogtest::ExeBaseName() + name;
        DeleteFileW(file.c_str());
    }
    nvtest::EnsureDirectory(folder);
    return Plinth::CObfuscatedIniReader::WriteNumber(folder + L"\\log.ini", L"Config", L"Severity", 1) ==
           ERROR_SUCCESS;
}

// One parsed log line; equality lets std::find, std::count and vector comparison work on whole
// records.
struct LogRecord {
    std::wstring level;
    std::wstring text;
    bool operator==(const LogRecord& other) const { return level == other.level && text == other.text; }
};
// For gtest's failure messages; each wide character is narrowed by a plain conversion, which keeps
// ASCII text intact.
std::ostream& operator<<(std::ostream& out, const LogRecord& record) {
    return out << "(" << std::string(record.level.begin(), record.level.end()) << ") "
               << std::string(record.text.begin(), record.text.end());
}

std::vector<LogRecord> LibraryLogRecords() {
    std::vector<LogRecord> records;
    const std::wstring file = LibraryLogFolder() + L"\\" + nvlogtest::ExeBaseName() + L"000.log";
    for (const std::wstring& line : nvlogtest::SplitLines(nvlogtest::ReadLogText(file))) {
        const std::size_t levelBegin = line.find(L"-- (");
        const std::size_t levelEnd = line.find(L")$", levelBegin);
        const std::size_t textBegin = line.rfind(L"]$ ");
        if (levelBegin == std::wstring::npos || levelEnd == std::wstring::npos || textBegin == std::wstring::npos)
            continue;
        // 4 and 3 are the lengths of "-- (" and "]$ ", so "-- (Warning)$" yields the level
        // Warning; only 000.log is read, and lines missing any marker are skipped.
        records.push_back({line.substr(levelBegin + 4, levelEnd - levelBegin - 4), line.substr(textBegin + 3)});
    }
    return records;
}

// Points the library at a URL through the staging value, and removes the
// value again so no other test inherits it.
class ServiceUrlOverride {
public:
    explicit ServiceUrlOverride(const std::wstring& url) { Set(url); }
    ~ServiceUrlOverride() { nvtest::RemoveServiceUrl(); }
    // ASSERT_EQ inside a void helper returns only from Set, so a failed write is a fatal failure
    // but the caller carries on. Tests pass REG_EXPAND_SZ to store a value of the wrong type.
    void Set(const std::wstring& url, DWORD type = REG_SZ) {
        ASSERT_EQ(ERROR_SUCCESS, nvtest::WriteServiceUrl(url, type));
    }
};

class SendInstrumentDataTest : public nvtest::SoapServiceTest {
protected:
    // The base set-up runs first; the log is prepared once per suite, and log tests assert
    // logReady_ before reading.
    static void SetUpTestSuite() {
        nvtest::SoapServiceTest::SetUpTestSuite();
        logReady_ = StartLibraryLogAtLevelOne();
    }

    void SetUp() override {
        nvtest::SoapServiceTest::SetUp();
        // Stops when the base set-up failed fatally, before loading anything.
        if (HasFatalFailure()) return;
        // Loads the library DLL from the build output and resolves the export by name; every test
        // then starts with the staging value pointing at the trusted port.
        library_.Reset(LoadLibraryW((nvtest::BinDir() + L"NvInstru.dll").c_str()));
        ASSERT_TRUE(library_) << GetLastError();
        send_ = reinterpret_cast<SendInstrumentDataFunction>(
            reinterpret_cast<void*>(GetProcAddress(library_.Get(), kSendInstrumentDataExportName)));
        ASSERT_NE(nullptr, send_);
        override_ = std::make_unique<ServiceUrlOverride>(ServiceUrl(L"localhost", ports_.trusted));
    }
    // Removing the override deletes the staging value before the next test; library_ is freed
    // later, with the fixture.
    void TearDown() override { override_.reset(); }

    static std::wstring ServiceUrl(const std::wstring& host, unsigned short port) {
        return nvtest::ServiceEndpointUrl(host, port);
    }

    // One call the way NvLMInstru makes it: COM initialised around it.
    SendInstruResult Send(const std::wstring& code = L"E12", const std::wstring& affid = L"1234-567",
                          const std::wstring& lcid = L"1033", const std::wstring& params = L"Count=2&Source=7&") {
        // COM is initialised for this call only and undone after it, so calls do not share a COM
        // set-up.
        CoInitialize(nullptr);
        const SendInstruResult result = send_(code, affid, lcid, params);
        CoUninitialize();
        return result;
    }

    static bool logReady_;
    Plinth::UniqueModule library_;
    SendInstrumentDataFunction send_ = nullptr;
    std::unique_ptr<ServiceUrlOverride> override_;
};
bool SendInstrumentDataTest::logReady_ = false;

// Both flags must equal succeeded. hr is matched exactly unless it is one of the two markers,
// which select a FAILED check or the certificate-refusal check.
void ExpectRecord(const SendInstruResult& result, bool succeeded, HRESULT hr) {
    EXPECT_EQ(succeeded, result.bSucceeded);
    EXPECT_EQ(succeeded, result.bCompleted);
    if (hr == kAnyFailure)
        EXPECT_TRUE(FAILED(result.hResult)) << std::hex << result.hResult;
    else if (hr == kCertificateRefusal)
        EXPECT_TRUE(nvtest::IsCertificateRefusal(result.hResult)) << std::hex << result.hResult;
    else
        EXPECT_EQ(hr, result.hResult) << std::hex << result.hResult;
}

TEST_F(SendInstrumentDataTest, RequestLineHeadersAndBodyAreExact) {
    // Content-Length is derived from the body, so changing any text in the expected body changes
    // both.
    ExpectRecord(Send(), true, S_OK);
    const std::string body =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>"
        "<RorurerurevorizOD xmlns=\"http://services.norvane.com/activationwizard/\"><Event_Code>E12</Event_Code>"
        "<Affid>1234-567</Affid><LCID>1033</LCID><Params>Count=2&amp;Source=7&amp;</Params></RorurerurevorizOD>"
        "</soap:Body></soap:Envelope>";
    // Host, Content-Length and Connection are WinINet's own, in its order.
    EXPECT_EQ("POST /activationwizard/registration.asmx?WSDL HTTP/1.0\r\n"
              "Accept: text/*\r\n"
              "Host: localhost:" + std::to_string(ports_.trusted) + "\r\n"
              "Content-Length: " + std::to_string(body.size()) + "\r\n"
              "User-Agent: VCSoapClient\r\n"
              "SOAPAction: \"http://services.norvane.com/activationwizard/RorurerurevorizOD\"\r\n"
              "Content-Type: text/xml; charset=utf-8\r\n"
              "Connection: Keep-Alive\r\n\r\n" + body,
              service_->Request());
}

TEST_F(SendInstrumentDataTest, ArgumentsAreEscapedAndCutAtNul) {
    // The affiliate id holds A, NUL, B in three characters, and only A is sent. The tab, é and the
    // surrogate pair go as character references and the lone high surrogate as U+FFFD.
    ExpectRecord(Send(L"", std::wstring(L"A\0B", 3), L"", L"a<b & c>\t\u00E9\xD83D\xDE00\xD800"), true, S_OK);
    const std::string request = service_->Request();
    EXPECT_NE(std::string::npos, request.find("<Event_Code></Event_Code><Affid>A</Affid><LCID></LCID>"
                                              "<Params>a&lt;b &amp; c&gt;&#x0009;&#x00E9;&#x01F600;&#xFFFD;</Params>"))
        << request;
    // The log shows the arguments as sent: the NUL in the affiliate id does
    // not swallow the rest of the record.
    ASSERT_TRUE(logReady_);
    const std::vector<LogRecord> records = LibraryLogRecords();
    // The log keeps the parameters unescaped and unreplaced, lone surrogate included.
    const LogRecord expected{L"Normal", L"Event code : Affid:A LCID: QueryParam:a<b & c>\t\u00E9\xD83D\xDE00\xD800"};
    EXPECT_NE(records.end(), std::find(records.begin(), records.end(), expected));
    // The lone surrogate could not go as itself: one Warning says so.
    const LogRecord replaced{
        L"Warning", L"callWSIntruAPI: characters XML does not allow were sent as U+FFFD : Event code : count :1"};
    // Exactly one Warning: any other count means the replacement was logged twice or not at all.
    EXPECT_EQ(1, std::count(records.begin(), records.end(), replaced));
}

TEST_F(SendInstrumentDataTest, ResultRecordByServerAnswer) {
    // header stops inside the mustUnderstand value's quotes, so the case text "1" or "0" completes
    // it.
    const std::string header = kEnvelope + "<soap:Header><h:S xmlns:h=\"urn:h\" soap:mustUnderstand=\"";
    const std::string afterHeader = "\">1</h:S></soap:Header><soap:Body><RorurerurevorizODResponse>"
                                    "<RorurerurevorizODResult>true</RorurerurevorizODResult>"
                                    "</RorurerurevorizODResponse></soap:Body></soap:Envelope>";
    const std::string fault = kEnvelope + "<soap:Body><soap:Fault><faultcode>soap:Server</faultcode>"
                                          "<faultstring>Server was unable to process request.</faultstring>"
                                          "</soap:Fault></soap:Body></soap:Envelope>";
    const std::string good = nvtest::HttpResponse(200, ResultBody("true"));
    const struct {
        const char* description;
        std::string response;
        // -1 sends the answer whole; the mid-body case passes a length 60 bytes short of it.
        int cut;
        bool succeeded;
        HRESULT hr;
    } cases[] = {
        {"200 true", good, -1, true, S_OK},
        {"200 false still succeeds", nvtest::HttpResponse(200, ResultBody("false")), -1, true, S_OK},
        {"200 1", nvtest::HttpResponse(200, ResultBody("1")), -1, true, S_OK},
        {"200 0", nvtest::HttpResponse(200, ResultBody("0")), -1, true, S_OK},
        {"200 leading space", nvtest::HttpResponse(200, ResultBody(" true")), -1, false, E_FAIL},
        {"200 empty result element", nvtest::HttpResponse(200, ResultBody("")), -1, false, E_FAIL},
        {"200 two result elements",
         nvtest::HttpResponse(200, ResultBody("true</RorurerurevorizODResult><RorurerurevorizODResult>true")), -1,
         false, E_FAIL},
        {"200 unknown element",
         nvtest::HttpResponse(200, kEnvelope + "<soap:Body><R><Other>1</Other></R></soap:Body></soap:Envelope>"), -1,
         false, E_FAIL},
        {"200 xsi:nil true",
         nvtest::HttpResponse(200, kEnvelope + "<soap:Body><R><RorurerurevorizODResult xsi:nil=\"true\" "
                                               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/></R>"
                                               "</soap:Body></soap:Envelope>"),
         -1, false, E_FAIL},
        {"200 xsi:nil false",
         nvtest::HttpResponse(200, kEnvelope + "<soap:Body><R><RorurerurevorizODResult xsi:nil=\"false\" "
                                               "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">1"
                                               "</RorurerurevorizODResult></R></soap:Body></soap:Envelope>"),
         -1, true, S_OK},
        {"200 envelope without body", nvtest::HttpResponse(200, kEnvelope + "</soap:Envelope>"), -1, true, S_OK},
        {"200 empty body", nvtest::HttpResponse(200, kEnvelope + "<soap:Body></soap:Body></soap:Envelope>"), -1,
         true, S_OK},
        {"200 no content", nvtest::HttpResponse(200, ""), -1, false, kAnyFailure},
        {"200 fault", nvtest::HttpResponse(200, fault), -1, false, E_FAIL},
        {"200 header mustUnderstand 1", nvtest::HttpResponse(200, header + "1" + afterHeader), -1, false, E_FAIL},
        {"200 header mustUnderstand 0", nvtest::HttpResponse(200, header + "0" + afterHeader), -1, true, S_OK},
        {"200 not well-formed", nvtest::HttpResponse(200, ResultBody("true").substr(10)), -1, false, kAnyFailure},
        {"500 SOAP fault", nvtest::HttpResponse(500, fault), -1, false, E_FAIL},
        {"500 garbage", nvtest::HttpResponse(500, "Internal error", "text/plain"), -1, false, E_FAIL},
        {"404 HTML", nvtest::HttpResponse(404, "<html><body>Not Found</body></html>", "text/html"), -1, false,
         E_FAIL},
        {"connection closed mid-body", good, static_cast<int>(good.size()) - 60, false, kAnyFailure},
    };
    // Each case scripts its answer; one Send must then reach the service exactly once, whatever
    // the outcome.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(service_->Script(c.response, 0, c.cut));
        const int before = service_->Count();
        ExpectRecord(Send(), c.succeeded, c.hr);
        EXPECT_EQ(before + 1, service_->Count());
    }
}

TEST_F(SendInstrumentDataTest, EachCallLeavesItsRecordsInTheLibraryLog) {
    ASSERT_TRUE(logReady_);
    const std::vector<LogRecord> start = {
        {L"Normal", L"Send Instrumentation data call - Start"},
        {L"Normal", L"Event code :E12 Affid:1234-567 LCID:1033 QueryParam:Count=2&Source=7&"},
        {L"Normal", L"Invoking secure method with CSoapWininet client"},
    };
    const struct {
        const char* description;
        std::string response;
        std::wstring outcome;
        bool ends;
    } cases[] = {
        {"service says true", nvtest::HttpResponse(200, ResultBody("true")), L"callWSIntruAPI: hResult0 bResult :1",
         true},
        {"service says false", nvtest::HttpResponse(200, ResultBody("false")),
         L"callWSIntruAPI: hResult0 bResult :0", true},
        {"SOAP fault", nvtest::HttpResponse(500, "x"), L"callWSIntruAPI: hResult-2147467259 bResult :0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(service_->Script(c.response));
        // Taken per case, since earlier cases and tests leave records in the same file.
        const std::size_t before = LibraryLogRecords().size();
        (void)Send();
        const std::vector<LogRecord> all = LibraryLogRecords();
        ASSERT_GE(all.size(), before);
        std::vector<LogRecord> expected = start;
        expected.push_back({L"Information", c.outcome});
        if (c.ends) expected.push_back({L"Normal", L"Send Instrumentation data call - End"});
        // The new records must equal the expected list exactly and in order, so an extra record
        // fails too.
        EXPECT_EQ(expected, std::vector<LogRecord>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()));
    }
}

// Drives the proxy with the WinINet transport directly instead of through the export, to read the
// fault fields it keeps after a 500.
TEST_F(SendInstrumentDataTest, FaultOfA500IsReadIntoTheTransportsFaultRecord) {
    ASSERT_TRUE(service_->Script(nvtest::HttpResponse(
        500, "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
             "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
             "<faultcode>soap:Client</faultcode><faultstring>Bad Affid</faultstring>"
             "<faultactor>urn:registration</faultactor><detail><code>17</code></detail>"
             "</soap:Fault></soap:Body></soap:Envelope>")));
    Plinth::ComInitScope com;
    registration::CregistrationT<registration::CSoapWininetClient> proxy(
        (ServiceUrl(L"localhost", ports_.trusted) + L"?WSDL").c_str());
    Plinth::UniqueBstr value(SysAllocString(L"v"));
    bool result = true;
    // result starts true, so reading false afterwards shows the call wrote it.
    EXPECT_EQ(E_FAIL, proxy.RorurerurevorizOD(value.Get(), value.Get(), value.Get(), value.Get(), &result));
    EXPECT_FALSE(result);
    EXPECT_EQ(500, proxy.StatusCode());
    EXPECT_EQ(registration::kSoapFaultClient, proxy.Fault().code);
    EXPECT_EQ(L"Client", proxy.Fault().codeText);
    EXPECT_EQ(L"Bad Affid", proxy.Fault().faultString);
    EXPECT_EQ(L"urn:registration", proxy.Fault().faultActor);
    // detail keeps the inner markup as text, and codeText is the fault code without its soap:
    // prefix.
    EXPECT_EQ(L"<code>17</code>", proxy.Fault().detail);
}

// The test expects the scripted 500 to serve the first call only and the second call to succeed;
// both requests are kept in order.
TEST_F(SendInstrumentDataTest, TwoCallsInOneProcessAreIndependent) {
    ASSERT_TRUE(service_->Script(nvtest::HttpResponse(500, "x")));
    ExpectRecord(Send(L"E1"), false, E_FAIL);
    ExpectRecord(Send(L"E2"), true, S_OK);
    EXPECT_EQ(2, service_->Count());
    EXPECT_NE(std::string::npos, service_->Request(0).find("<Event_Code>E1</Event_Code>"));
    EXPECT_NE(std::string::npos, service_->Request(1).find("<Event_Code>E2</Event_Code>"));
}

// Without any exchange the record carries WinINet's code, so that the pass
// can tell a service that is away from one that answered with a failure.
TEST_F(SendInstrumentDataTest, NoExchangeFailsWithWinInetsCode) {
    using registration::HresultFromWin32;
    const struct {
        const char* description;
        std::wstring url;
        HRESULT hr;
    } cases[] = {
        {"connection refused", ServiceUrl(L"localhost", 1), HresultFromWin32(ERROR_INTERNET_CANNOT_CONNECT)},
        {"untrusted CA", ServiceUrl(L"localhost", ports_.untrusted), kCertificateRefusal},
        {"certificate for another host", ServiceUrl(L"127.0.0.1", ports_.trusted),
         HresultFromWin32(ERROR_INTERNET_SEC_CERT_CN_INVALID)},
        {"unusable staging URL", L"activation.norvane.com/no-scheme", E_FAIL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // Each case replaces the staging value; none may reach the trusted service, which the
        // final Count checks.
        override_->Set(c.url);
        ExpectRecord(Send(), false, c.hr);
    }
    EXPECT_EQ(0, service_->Count()) << "nothing may reach the trusted service";
}

// A REG_EXPAND_SZ value, though it holds a good URL, must fail the call with nothing sent.
TEST_F(SendInstrumentDataTest, StagingValueOfAnotherTypeFailsInsteadOfUsingTheBuiltInHost) {
    ASSERT_TRUE(logReady_);
    override_->Set(ServiceUrl(L"localhost", ports_.trusted), REG_EXPAND_SZ);
    const std::size_t before = LibraryLogRecords().size();
    ExpectRecord(Send(), false, E_FAIL);
    EXPECT_EQ(0, service_->Count());
    // Support staff see the failure at the default threshold too.
    const std::vector<LogRecord> records = LibraryLogRecords();
    // before + 2 ensures both checked records come from this call.
    ASSERT_GE(records.size(), before + 2);
    EXPECT_EQ((LogRecord{L"Information", L"callWSIntruAPI: hResult-2147467259 bResult :0"}),
              records[records.size() - 2]);
    EXPECT_EQ((LogRecord{L"Error", L"callWSIntruAPI: the ServiceUrl value is not a readable REG_SZ; nothing was sent"}),
              records.back());
}

// The silent port never answers; the call must end between 500 ms before and 1500 ms after the
// library's deadline.
TEST_F(SendInstrumentDataTest, OneCallAgainstASilentServiceEndsAtTheLibrarysDeadline) {
    ASSERT_TRUE(logReady_);
    override_->Set(ServiceUrl(L"localhost", ports_.silent));
    const ULONGLONG start = GetTickCount64();
    ExpectRecord(Send(), false, registration::kHrCallTimedOut);
    const ULONGLONG elapsed = GetTickCount64() - start;
    std::cout << "one call against a silent service took " << elapsed << " ms" << std::endl;
    EXPECT_GE(elapsed + 500, registration::kCallDeadlineMs);
    EXPECT_LE(elapsed, registration::kCallDeadlineMs + 1500);
    const std::vector<LogRecord> records = LibraryLogRecords();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ((LogRecord{L"Error", L"callWSIntruAPI: the service did not answer in time"}), records.back());
    // The abandoned exchange still runs code of the library: freeing it here
    // must leave it loaded until that exchange lets go.
    send_ = nullptr;
    // send_ is cleared first so nothing points into the DLL once the handle is released;
    // GetModuleHandleW still finding it shows the abandoned exchange holds its own reference.
    library_.Reset();
    EXPECT_NE(nullptr, GetModuleHandleW(L"NvInstru.dll"));
}

TEST_F(SendInstrumentDataTest, AnUrlOtherThanHttpsSendsNothingAndSaysWhy) {
    ASSERT_TRUE(logReady_);
    // The plain HTTP port; the last log record must name the refused URL.
    const std::wstring url = L"http://localhost:" + std::to_wstring(ports_.plain) + L"/activationwizard/x.asmx";
    override_->Set(url);
    ExpectRecord(Send(), false, registration::kHrSchemeRefused);
    EXPECT_EQ(0, service_->Count()) << "the report went out in clear text";
    const std::vector<LogRecord> records = LibraryLogRecords();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ((LogRecord{L"Error", L"callWSIntruAPI: the service URL is not https; nothing was sent : " + url}),
              records.back());
}

TEST_F(SendInstrumentDataTest, AnswersCarryingADocumentTypeFail) {
    // An internal entity t expanding to true, referenced as the result; the answer is refused with
    // status 200 and with 500.
    const std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE soap:Envelope [<!ENTITY t \"true\">]>";
    for (int status : {200, 500}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(service_->Script(nvtest::HttpResponse(status, doctype + ResultBody("&t;"))));
        ExpectRecord(Send(), false, registration::kHrDocumentTypeRefused);
    }
}

TEST_F(SendInstrumentDataTest, AWronglyTypedStagingValueSendsNothingToTheBuiltInHost) {
    // The library linked into this test, with its built-in host pointed at
    // the local service: a call without a staging value reaches it there, a
    // call with a wrongly typed one reaches nothing.
    const std::wstring local = ServiceUrl(L"localhost", ports_.trusted);
    // The built-in URL pointer is saved and pointed at local, whose buffer lives to the end of the
    // test. It is restored before the checks, and ExpectRecord uses only EXPECT macros, so the
    // restore always runs.
    const wchar_t* const production = registration::detail::BuiltInEndpointUrl();
    registration::detail::BuiltInEndpointUrl() = local.c_str();
    auto call = [] {
        Plinth::ComInitScope com;
        return SendInstrumentDataNoThrow(L"E12", L"1234-567", L"1033", L"x");
    };
    // Without a staging value the call falls back to the built-in URL, now the local service.
    override_.reset();
    ExpectRecord(call(), true, S_OK);
    const int reached = service_->Count();
    // Recreated so its destructor removes the value, then rewritten as REG_EXPAND_SZ.
    override_ = std::make_unique<ServiceUrlOverride>(local);
    override_->Set(local, REG_EXPAND_SZ);
    ExpectRecord(call(), false, E_FAIL);
    registration::detail::BuiltInEndpointUrl() = production;
    EXPECT_EQ(1, reached) << "the built-in host is not the local service";
    EXPECT_EQ(1, service_->Count()) << "the wrongly typed value let a request out";
}

BSTR WINAPI FailingSysAllocString(const OLECHAR*) { return nullptr; }
BSTR WINAPI ThrowingSysAllocString(const OLECHAR*) { throw std::runtime_error("from inside the call"); }

TEST(SendInstrumentDataNoThrowTest, NothingEscapesTheExport) {
    const struct {
        const char* description;
        decltype(&SysAllocString) allocate;
        HRESULT expected;
    } cases[] = {
        {"a parameter BSTR cannot be made", &FailingSysAllocString, E_OUTOFMEMORY},
        {"something inside throws", &ThrowingSysAllocString, E_UNEXPECTED},
    };
    // The library allocates BSTRs through this replaceable table; the original is restored right
    // after each call, before any expectation runs.
    auto& calls = detail::WsBstrCalls();
    const auto original = calls.sysAllocString;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        calls.sysAllocString = c.allocate;
        const SendInstruResult result = SendInstrumentDataNoThrow(L"E12", L"1234-567", L"1033", L"x");
        calls.sysAllocString = original;
        ExpectRecord(result, false, c.expected);
    }
}

TEST_F(SendInstrumentDataTest, WithoutComTheReadersCreationCodeIsReturned) {
    // A thread of its own, on which nobody initialised COM.
    SendInstruResult result{true, true, S_OK};
    // result starts from success values so the failure must come from the call; the thread is
    // joined before result is read.
    std::thread([&] { result = send_(L"E12", L"1234-567", L"1033", L"x"); }).join();
    ExpectRecord(result, false, CO_E_NOTINITIALIZED);
    // Reader creation fails before any request, so the service sees nothing.
    EXPECT_EQ(0, service_->Count());
}

}  // namespace
