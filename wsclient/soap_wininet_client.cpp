#include "wsclient/soap_wininet_client.h"

#include "wsclient/call_failure.h"
#include "wsclient/soap_fault_parser.h"
#include "wsclient/answer_screen.h"

#include "platform/last_error.h"

#include <new>

namespace registration {
namespace {

constexpr int kStatusServerError = 500;

bool IsRedirect(int status) { return status >= 300 && status < 400; }

// A call that got no exchange at all carries WinINet's own code (connection
// refused, name not resolved, TLS failure, time-out), so that its caller can
// tell a service that is away from one that answered badly (E_FAIL and the
// parser's codes); E_FAIL only when WinINet left no code.
HRESULT NoExchange(DWORD error) { return error != ERROR_SUCCESS ? HresultFromWin32(error) : E_FAIL; }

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

DWORD CSoapWininetClient::Connect() {
    if (connection_) return ERROR_SUCCESS;
    session_.Reset(::InternetOpenW(kSoapUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (session_) SetTimeouts(session_.Get(), limits_);
    if (session_)
        connection_.Reset(::InternetConnectW(session_.Get(), url_.host, url_.port, nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection_) {
        const DWORD error = Plinth::LastErrorOr(ERROR_INTERNET_INTERNAL_ERROR);
        CloseAll();
        return error;
    }
    return ERROR_SUCCESS;
}

HRESULT CSoapWininetClient::SendRequest(const wchar_t* soapAction, ISAXXMLReader* reader) {
    if (FAILED(urlStatus_)) return urlStatus_;
    const DWORD connected = Connect();
    if (connected != ERROR_SUCCESS) return NoExchange(connected);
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
    if (!request_) return NoExchange(::GetLastError());
    SetTimeouts(request_.Get(), limits_);
    const HRESULT hr = RunBoundedExchange(InetHandles{session_, connection_, request_}, headers,
                                          writeStream_.Buffer(), limits_.maxAnswerBytes, limits_.callDeadlineMs,
                                          answer_);
    if (FAILED(hr)) return hr;  // after a time-out the handles are gone with the abandoned exchange
    if (!answer_.sent) return NoExchange(answer_.sendError);  // a time-out is kHrCallTimedOut
    return ReadAnswer(reader);
}

HRESULT CSoapWininetClient::ReadAnswer(ISAXXMLReader* reader) {
    status_ = answer_.status;
    if (answer_.tooLarge) return kHrAnswerTooLarge;
    if (answer_.readFailed && answer_.readError == ERROR_INTERNET_TIMEOUT) return kHrCallTimedOut;
    // Without a status line nothing answered: the connection ended before
    // the answer began (Windows fails the send itself then; Wine lets it
    // pass and has no status to give).
    if (answer_.status == 0)
        return HresultFromWin32(answer_.readFailed && answer_.readError != ERROR_SUCCESS
                                    ? answer_.readError
                                    : static_cast<DWORD>(ERROR_HTTP_INVALID_SERVER_RESPONSE));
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
