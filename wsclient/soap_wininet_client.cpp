#include "wsclient/soap_wininet_client.h"

#include "wsclient/soap_fault_parser.h"

#include <cwchar>
#include <new>

namespace registration {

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
    urlUsable_ = SplitUrl(url, url_);
    if (!urlUsable_) return E_FAIL;
    try {
        target_ = url_.path;
        target_ += url_.extraInfo;
    } catch (const std::bad_alloc&) {
        urlUsable_ = false;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

void CSoapWininetClient::CleanupClient() {
    writeStream_.Cleanup();
    readStream_.Bind(nullptr);
    request_.Reset();
    fault_.Clear();
    status_ = 0;
}

bool CSoapWininetClient::Connect() {
    if (connection_) return true;
    if (!urlUsable_) return false;
    // No time-outs or other options are set: WinINet's defaults apply.
    session_.Reset(::InternetOpenW(kSoapUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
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
    DWORD flags = INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
    if (url_.kind == UrlScheme::Https) flags |= INTERNET_FLAG_SECURE;
    request_.Reset(::HttpOpenRequestW(connection_.Get(), L"POST", target_.c_str(), L"HTTP/1.0", nullptr, acceptTypes,
                                      flags, 0));
    if (!request_) return E_FAIL;
    const std::string& body = writeStream_.Buffer();
    if (!::HttpSendRequestW(request_.Get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            const_cast<char*>(body.data()), static_cast<DWORD>(body.size())))
        return E_FAIL;  // the request handle is closed by the next clean-up
    readStream_.Bind(request_.Get());

    wchar_t statusText[256] = {};
    DWORD statusSize = 255;
    if (::HttpQueryInfoW(request_.Get(), HTTP_QUERY_STATUS_CODE, statusText, &statusSize, nullptr)) {
        status_ = static_cast<int>(std::wcstol(statusText, nullptr, 10));
        if (status_ == 500) {
            // The fault is read for whoever looks at it; the call fails either way.
            (void)CSoapFaultParser::Parse(reader, &readStream_, fault_);
            return E_FAIL;
        }
    }
    return S_OK;
}

}  // namespace registration
