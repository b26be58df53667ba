#pragma once
// In-memory stand-in for the WinINet transport: keeps what the proxy sent and
// answers with scripted bytes, so the request writer and the response parser
// can be tested without a network.
#include "platform/com_ptr.h"
#include "wsclient/write_stream_on_cstring.h"

#include <msxml2.h>
#include <shlwapi.h>

#include <string>

namespace nvtest {

inline Plinth::ComPtr<IStream> MemoryStream(const std::string& bytes) {
    Plinth::ComPtr<IStream> stream;
    *stream.Receive() =
        ::SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()));
    return stream;
}

class CMemorySoapClient {
public:
    explicit CMemorySoapClient(const wchar_t* url) : url(url) {}

    void CleanupClient() { writeStream_.Cleanup(); }
    registration::CWriteStreamOnCString& WriteStream() { return writeStream_; }
    HRESULT SendRequest(const wchar_t* soapAction, ISAXXMLReader*) {
        ++sends;
        action = soapAction;
        sentBody = writeStream_.Buffer();
        responseStream_ = MemoryStream(response);
        return sendResult;
    }
    IStream* ReadStream() { return responseStream_.Get(); }
    void ReleaseReadStream() { responseStream_.Reset(); }

    // Script and record.
    std::wstring url;
    std::string response;
    HRESULT sendResult = S_OK;
    int sends = 0;
    std::wstring action;
    std::string sentBody;

private:
    registration::CWriteStreamOnCString writeStream_;
    Plinth::ComPtr<IStream> responseStream_;
};

}  // namespace nvtest
