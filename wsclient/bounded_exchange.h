#pragma once
// One HTTP exchange (send the request, read the whole answer) run on a helper
// thread, so that the caller gets control back at its deadline whatever
// WinINet is blocked in. WinINet's synchronous calls cannot be interrupted
// (closing a handle does not abort them under Wine), so a helper that runs
// out is abandoned: it takes over the WinINet handles and the copies of the
// request it works on, keeps the library loaded, and closes and frees all of
// it when WinINet finally returns.
#include "wsclient/unique_internet.h"

#include <string>

namespace registration {

struct InetAnswer {
    bool sent = false;        // HttpSendRequestW succeeded
    DWORD sendError = 0;      // its error when it did not
    int status = 0;           // HTTP status; 0 when it could not be read
    std::string body;         // at most maxBytes bytes of the body
    bool tooLarge = false;    // more than maxBytes arrived
    bool readFailed = false;  // InternetReadFile failed after `body`
    DWORD readError = 0;
};

// The three handles of the exchange; on a time-out they are moved to the
// helper and left empty here.
struct InetHandles {
    UniqueInternet& session;
    UniqueInternet& connection;
    UniqueInternet& request;
};

// Sends `body` with `headers` on handles.request and reads the answer into
// `answer`, giving up after `deadlineMs`. S_OK when the exchange ended in
// time (`answer` says how); kHrCallTimedOut when it did not (`answer` is then
// empty and `handles` are empty); E_OUTOFMEMORY or the HRESULT of CreateThread
// when no helper could be started (nothing was sent).
[[nodiscard]] HRESULT RunBoundedExchange(InetHandles handles, const std::wstring& headers, const std::string& body,
                                         std::size_t maxBytes, DWORD deadlineMs, InetAnswer& answer);

}  // namespace registration
