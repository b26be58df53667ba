/*
 * Hands an answer to the library in two ways. In memory, a proxy is given a transport that applies
 * the size limit and ScreenAnswer before parsing, like the WinINet transport. Over HTTPS, the
 * exported SendInstrumentData is called after the loopback service has been scripted to return the
 * answer. ExportDelivery needs Open to succeed before any call: Open sets control_, the service
 * URL and send_, and the destructor removes the URL only if Open got as far as writing it.
 */
#include "answer_delivery.h"

#include "tests/support/service_url.h"
#include "tests/support/test_env.h"
#include "tests/wsclient/memory_soap_client.h"
#include "wsclient/answer_screen.h"
#include "wsclient/call_failure.h"
#include "wsclient/call_limits.h"
#include "wsclient/registration_proxy.h"
#include "wsclient/service_endpoint.h"

namespace nvfuzz {
namespace {

// The in-memory transport, with the checks the WinINet transport makes of a
// received answer before it reaches the parser: its size, its bytes.
class CCheckedMemoryClient : public nvtest::CMemorySoapClient {
public:
    using nvtest::CMemorySoapClient::CMemorySoapClient;
    // The size is checked first, so an oversized answer never reaches ScreenAnswer; only an answer
    // that passes both checks reaches the parser.
    HRESULT SendRequest(const wchar_t* soapAction, ISAXXMLReader* reader) {
        if (response.size() > registration::kMaxAnswerBytes) return registration::kHrAnswerTooLarge;
        const HRESULT screened = registration::ScreenAnswer(response);
        if (FAILED(screened)) return screened;
        return nvtest::CMemorySoapClient::SendRequest(soapAction, reader);
    }
};

}  // namespace

Delivery DeliverInMemory(const std::string& answer) {
    // A fresh proxy per call, destroyed on return; the four request fields are null, since only
    // the parsing of the answer is exercised.
    registration::CregistrationT<CCheckedMemoryClient> proxy;
    proxy.response = answer;
    Delivery delivery;
    // The HRESULT and the parsed result are both kept, and resultKnown stays true so RunFuzz
    // compares the result against the judge's.
    delivery.hr = proxy.RorurerurevorizOD(nullptr, nullptr, nullptr, nullptr, &delivery.result);
    return delivery;
}

ExportDelivery::~ExportDelivery() {
    if (urlSet_) nvtest::RemoveServiceUrl();
}

// Each step runs only if the one before it succeeded, and the first missing piece is returned as
// text. urlSet_ is set as soon as the URL is written, so the destructor removes it even if loading
// the library then fails.
std::string ExportDelivery::Open() {
    const nvtest::SoapServicePorts ports = nvtest::ReadSoapServicePorts();
    if (ports.trusted == 0) return "the loopback SOAP service is not running";
    if (!nvtest::TrustSoapServiceCa()) return "the test CA cannot be trusted";
    control_ = std::make_unique<nvtest::SoapServiceControl>(ports.control);
    if (!control_->Reset()) return "the service does not take scripts";
    if (nvtest::WriteServiceUrl(nvtest::ServiceEndpointUrl(L"localhost", ports.trusted)) != ERROR_SUCCESS)
        return "the service URL cannot be set";
    urlSet_ = true;
    library_.Reset(::LoadLibraryW((nvtest::BinDir() + L"NvInstru.dll").c_str()));
    if (!library_) return "NvInstru.dll cannot be loaded";
    send_ = reinterpret_cast<SendInstrumentDataFunction>(
        reinterpret_cast<void*>(::GetProcAddress(library_.Get(), kSendInstrumentDataExportName)));
    return send_ != nullptr ? std::string() : "NvInstru.dll has no SendInstrumentData";
}

Delivery ExportDelivery::operator()(const std::string& answer) {
    Delivery delivery;
    delivery.resultKnown = false;  // the export keeps the service's answer to its log
    // An answer the service would not take is never delivered; it is counted and reported as
    // E_UNEXPECTED.
    if (!control_->Script(nvtest::HttpResponse(200, answer))) {
        ++scriptFailures_;
        delivery.hr = E_UNEXPECTED;
        return delivery;
    }
    (void)::CoInitialize(nullptr);
    const SendInstruResult result = send_(L"E12", L"1234-567", L"1033", L"Count=2&Source=7&");
    ::CoUninitialize();
    // A success maps to S_OK and a failure to its own hResult. A record whose fields disagree, for
    // example bSucceeded true with hResult E_FAIL, becomes S_FALSE, which RunFuzz reports as a
    // success code other than S_OK.
    delivery.hr = result.bSucceeded ? S_OK : result.hResult;
    if (result.bSucceeded != result.bCompleted || (result.bSucceeded && result.hResult != S_OK) ||
        (!result.bSucceeded && SUCCEEDED(result.hResult)))
        delivery.hr = S_FALSE;  // an inconsistent record: the runner reports any success code but S_OK
    return delivery;
}

}  // namespace nvfuzz
