#pragma once
// Carries one SOAP request over HTTPS with WinINet and offers the response
// body as a stream. Synchronous for its caller, bounded by CallLimits; one
// object serves one thread.
#include "wsclient/bounded_exchange.h"
#include "wsclient/call_limits.h"
#include "wsclient/read_stream_on_inet.h"
#include "wsclient/soap_fault.h"
#include "wsclient/unique_internet.h"
#include "wsclient/url_parts.h"
#include "wsclient/write_stream_on_cstring.h"

#include <msxml2.h>

#include <string>

namespace registration {

inline constexpr wchar_t kSoapUserAgent[] = L"VCSoapClient";

class CSoapWininetClient {
public:
    explicit CSoapWininetClient(const wchar_t* url);
    ~CSoapWininetClient();
    CSoapWininetClient(const CSoapWininetClient&) = delete;
    CSoapWininetClient& operator=(const CSoapWininetClient&) = delete;

    // Closes every handle and takes a new endpoint. E_FAIL when the URL cannot
    // be split, kHrSchemeRefused when it is not https, E_OUTOFMEMORY when the
    // target cannot be built; no endpoint is kept then, and the next send
    // fails with the same code instead of reaching an earlier host.
    [[nodiscard]] HRESULT SetUrl(const wchar_t* url);
    // The time-outs and the answer cap of later sends (kDefaultCallLimits
    // unless set).
    void SetLimits(const CallLimits& limits) noexcept { limits_ = limits; }
    // Empties the request buffer, closes the request handle, clears the fault.
    void CleanupClient();
    [[nodiscard]] CWriteStreamOnCString& WriteStream() noexcept { return writeStream_; }
    // Posts the request buffer with `soapAction` and reads the answer. S_OK
    // for every answered status but 500 and 3xx; on 500 the fault is parsed
    // with `reader` and E_FAIL is returned; kHrRedirectRefused on 3xx (never
    // followed); kHrCallTimedOut when the exchange outlived the deadline or
    // WinINet timed out; kHrAnswerTooLarge beyond the answer cap; the URL's
    // code when it was refused; HRESULT_FROM_WIN32 of WinINet's code when no
    // connection, request or exchange was possible (E_FAIL when WinINet gave
    // none).
    [[nodiscard]] HRESULT SendRequest(const wchar_t* soapAction, ISAXXMLReader* reader);
    [[nodiscard]] IStream* ReadStream() noexcept { return &readStream_; }
    // Drops the caller's hold on the response stream (the request stays open).
    void ReleaseReadStream() noexcept { readStream_.Release(); }

    [[nodiscard]] const SoapFault& Fault() const noexcept { return fault_; }
    [[nodiscard]] const UrlParts& Url() const noexcept { return url_; }
    [[nodiscard]] const std::wstring& RequestTarget() const noexcept { return target_; }
    [[nodiscard]] int StatusCode() const noexcept { return status_; }

private:
    // 0, or WinINet's code when the session or connection could not be opened.
    [[nodiscard]] DWORD Connect();
    void CloseAll() noexcept;
    [[nodiscard]] HRESULT ReadAnswer(ISAXXMLReader* reader);

    UrlParts url_{};
    HRESULT urlStatus_ = E_FAIL;
    CallLimits limits_ = kDefaultCallLimits;
    InetAnswer answer_;
    std::wstring target_;
    CWriteStreamOnCString writeStream_;
    CReadStreamOnInet readStream_;
    UniqueInternet session_;
    UniqueInternet connection_;
    UniqueInternet request_;
    SoapFault fault_;
    int status_ = 0;
};

}  // namespace registration
