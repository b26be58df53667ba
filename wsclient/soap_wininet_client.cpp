#include "wsclient/soap_wininet_client.h"

#include "wsclient/call_failure.h"
#include "wsclient/soap_fault_parser.h"
#include "wsclient/answer_screen.h"

#include <new>

namespace registration {
namespace {

constexpr int kStatusServerError = 500;

bool IsRedirect(int status) { return status >= 300 && status < 400; }

// Best effort: the call's deadline bounds the exchange whatever WinINet
// makes of these. Windows takes them from the session; Wine honours the
// receive time-out only when it is set on the request itself.
void SetTimeouts(HINTERNET handle, const CallLimits& limits) {
    const struct {
        DWORD option;
        DWORD value;
    } timeouts[] = {
        {INTERNET_OPTION_CONNECT_TIMEOUT, limits.connectTimeoutMs},
        {INTERNET_OPTION_SEND_TIMEOUT, limits.sendTimeoutMs},
        {INTERNET_OPTION_RECEIVE_TIMEOUT, limits.receiveTimeoutMs},
    };
    for (const auto& timeout : timeouts) {
        DWORD value = timeout.value;
        (void)::InternetSetOptionW(handle, timeout.option, &value, sizeof(value));
    }
}

}  // namespace

CSoapWininetClient::CSoapWininetClient(const wchar_t* url) {
    // The constructor has no result; an unusable URL shows at the first send.
    (void)SetUrl(url);
}

CSoapWininetClient::~CSoapWininetClient() {
    CleanupClient();
    CloseAll();
}

void CSoapWininetClient::CloseAll() noexcept {
    request_.Reset();
    connection_.Reset();
    session_.Reset();
}

HRESULT CSoapWininetClient::SetUrl(const wchar_t* url) {
    CloseAll();
    readStream_.Bind(nullptr);
    target_.clear();
    if (!SplitUrl(url, url_)) return urlStatus_ = E_FAIL;
    // The report must never travel in clear text: a staging URL of another
    // scheme is refused before anything is sent.
    if (url_.kind != UrlScheme::Https) return urlStatus_ = kHrSchemeRefused;
    try {
        target_ = url_.path;
        target_ += url_.extraInfo;
    } catch (const std::bad_alloc&) {
        return urlStatus_ = E_OUTOFMEMORY;
    }
    return urlStatus_ = S_OK;
}

void CSoapWininetClient::CleanupClient() {
    writeStream_.Cleanup();
    readStream_.Bind(nullptr);
    request_.Reset();
    answer_ = InetAnswer{};
    fault_.Clear();
    status_ = 0;
}

bool CSoapWininetClient::Connect() {
    if (connection_) return true;
    session_.Reset(::InternetOpenW(kSoapUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (session_) SetTimeouts(session_.Get(), limits_);
    if (session_)
        connection_.Reset(::InternetConnectW(session_.Get(), url_.host, url_.port, nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection_) {
        CloseAll();
        return false;
    }
    return true;
}

HRESULT CSoapWininetClient::SendRequest(const wchar_t* soapAction, ISAXXMLReader* reader) {
    if (FAILED(urlStatus_)) return urlStatus_;
    if (!Connect()) return E_FAIL;
    std::wstring headers;
    try {
        headers = L"SOAPAction: \"";
        headers += soapAction;
        headers += L"\"\r\nContent-Type: text/xml; charset=utf-8\r\n";
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    const wchar_t* acceptTypes[] = {L"text/*", nullptr};
    // A redirect is never followed: WinINet would follow one to another host
    // or to http (sending the report in clear text), and the answer of a
    // redirected POST is not the service's answer anyway.
    const DWORD flags =
        INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_SECURE | INTERNET_FLAG_NO_AUTO_REDIRECT;
    request_.Reset(::HttpOpenRequestW(connection_.Get(), L"POST", target_.c_str(), L"HTTP/1.0", nullptr, acceptTypes,
                                      flags, 0));
    if (!request_) return E_FAIL;
    SetTimeouts(request_.Get(), limits_);
    const HRESULT hr = RunBoundedExchange(InetHandles{session_, connection_, request_}, headers,
                                          writeStream_.Buffer(), limits_.maxAnswerBytes, limits_.callDeadlineMs,
                                          answer_);
    if (FAILED(hr)) return hr;  // after a time-out the handles are gone with the abandoned exchange
    if (!answer_.sent) return answer_.sendError == ERROR_INTERNET_TIMEOUT ? kHrCallTimedOut : E_FAIL;
    return ReadAnswer(reader);
}

HRESULT CSoapWininetClient::ReadAnswer(ISAXXMLReader* reader) {
    status_ = answer_.status;
    if (answer_.tooLarge) return kHrAnswerTooLarge;
    if (answer_.readFailed && answer_.readError == ERROR_INTERNET_TIMEOUT) return kHrCallTimedOut;
    if (IsRedirect(status_)) return kHrRedirectRefused;
    // Before the reader sees it, and the fault parser too: the reader's
    // lexical handler refuses a document type declaration, but not every
    // reader reports one to it.
    const HRESULT screened = ScreenAnswer(answer_.body);
    if (FAILED(screened)) return screened;
    readStream_.Bind(&answer_.body, answer_.readFailed);
    if (status_ == kStatusServerError) {
        // The fault is read for whoever looks at it; the call fails either way.
        (void)CSoapFaultParser::Parse(reader, &readStream_, fault_);
        return E_FAIL;
    }
    return S_OK;
}

}  // namespace registration
