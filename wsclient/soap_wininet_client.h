#pragma once
// Carries one SOAP request over HTTP(S) with WinINet and offers the response
// body as a stream. Synchronous; one object serves one thread.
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
    // be split (no endpoint is kept then: the next send fails instead of
    // reaching an earlier host), E_OUTOFMEMORY when the target cannot be built.
    [[nodiscard]] HRESULT SetUrl(const wchar_t* url);
    // Empties the request buffer, closes the request handle, clears the fault.
    void CleanupClient();
    [[nodiscard]] CWriteStreamOnCString& WriteStream() noexcept { return writeStream_; }
    // Posts the request buffer with `soapAction`. S_OK for every answered
    // status but 500; on 500 the fault is parsed with `reader` and E_FAIL is
    // returned; E_FAIL when no connection, request or exchange was possible.
    [[nodiscard]] HRESULT SendRequest(const wchar_t* soapAction, ISAXXMLReader* reader);
    [[nodiscard]] IStream* ReadStream() noexcept { return &readStream_; }
    // Drops the caller's hold on the response stream (the request stays open).
    void ReleaseReadStream() noexcept { readStream_.Release(); }

    [[nodiscard]] const SoapFault& Fault() const noexcept { return fault_; }
    [[nodiscard]] const UrlParts& Url() const noexcept { return url_; }
    [[nodiscard]] const std::wstring& RequestTarget() const noexcept { return target_; }
    [[nodiscard]] int StatusCode() const noexcept { return status_; }

private:
    [[nodiscard]] bool Connect();
    void CloseAll() noexcept;

    UrlParts url_{};
    bool urlUsable_ = false;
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
