#include "wsclient/bounded_exchange.h"

#include "platform/last_error.h"
#include "platform/unique_resource.h"
#include "wsclient/call_failure.h"

#include <atomic>
#include <cwchar>
#include <memory>
#include <new>

namespace registration {
namespace {

constexpr DWORD kReadChunk = 8192;

// Everything the helper touches lives here, shared by the caller and the
// helper; whoever lets go last frees it (and, after a time-out, closes the
// handles the caller moved in).
struct Exchange {
    HINTERNET request = nullptr;
    std::wstring headers;
    std::string body;
    std::size_t maxBytes = 0;
    std::atomic<bool> abandoned{false};
    InetAnswer answer;
    // Set only when the caller gave up: the handles the helper still works
    // on, closed request first once the helper has let go.
    UniqueInternet abandonedRequest;
    UniqueInternet abandonedConnection;
    UniqueInternet abandonedSession;

    ~Exchange() {
        abandonedRequest.Reset();
        abandonedConnection.Reset();
        abandonedSession.Reset();
    }
};

struct HelperStart {
    std::shared_ptr<Exchange> exchange;
    HMODULE module;  // a reference that keeps this code loaded while the helper runs
};

void Run(Exchange& exchange) {
    InetAnswer& answer = exchange.answer;
    if (!::HttpSendRequestW(exchange.request, exchange.headers.c_str(), static_cast<DWORD>(exchange.headers.size()),
                            const_cast<char*>(exchange.body.data()), static_cast<DWORD>(exchange.body.size()))) {
        answer.sendError = ::GetLastError();
        return;
    }
    answer.sent = true;

    wchar_t statusText[256] = {};
    DWORD statusSize = 255;
    if (::HttpQueryInfoW(exchange.request, HTTP_QUERY_STATUS_CODE, statusText, &statusSize, nullptr))
        answer.status = static_cast<int>(std::wcstol(statusText, nullptr, 10));

    char chunk[kReadChunk];
    while (!exchange.abandoned.load()) {
        DWORD got = 0;
        if (!::InternetReadFile(exchange.request, chunk, sizeof(chunk), &got)) {
            answer.readFailed = true;
            answer.readError = ::GetLastError();
            return;
        }
        if (got == 0) return;
        const std::size_t room = exchange.maxBytes - answer.body.size();
        if (got > room) {
            answer.body.append(chunk, room);
            answer.tooLarge = true;
            return;
        }
        answer.body.append(chunk, got);
    }
}

DWORD WINAPI HelperMain(void* parameter) {
    std::unique_ptr<HelperStart> start(static_cast<HelperStart*>(parameter));
    const HMODULE module = start->module;
    try {
        Run(*start->exchange);
    } catch (const std::bad_alloc&) {
        start->exchange->answer.readFailed = true;
        start->exchange->answer.readError = ERROR_NOT_ENOUGH_MEMORY;
    }
    start.reset();
    ::FreeLibraryAndExitThread(module, 0);
}

}  // namespace

HRESULT RunBoundedExchange(InetHandles handles, const std::wstring& headers, const std::string& body,
                           std::size_t maxBytes, DWORD deadlineMs, InetAnswer& answer) {
    answer = InetAnswer{};
    std::shared_ptr<Exchange> exchange;
    std::unique_ptr<HelperStart> start;
    try {
        exchange = std::make_shared<Exchange>();
        exchange->request = handles.request.Get();
        exchange->headers = headers;
        exchange->body = body;
        exchange->maxBytes = maxBytes;
        start = std::make_unique<HelperStart>(HelperStart{exchange, nullptr});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Taken here, not in the helper: the library could otherwise be unloaded
    // between this call's return and the helper's first instruction.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<const wchar_t*>(&HelperMain), &start->module))
        return HresultFromWin32(Plinth::LastErrorOr(ERROR_MOD_NOT_FOUND));
    const HMODULE module = start->module;
    Plinth::UniqueHandle helper(::CreateThread(nullptr, 0, &HelperMain, start.get(), 0, nullptr));
    if (!helper) {
        const HRESULT hr = HresultFromWin32(Plinth::LastErrorOr(ERROR_NOT_ENOUGH_MEMORY));
        ::FreeLibrary(module);
        return hr;
    }
    (void)start.release();  // the helper owns it now

    if (::WaitForSingleObject(helper.Get(), deadlineMs) != WAIT_OBJECT_0) {
        exchange->abandoned = true;
        exchange->abandonedRequest = std::move(handles.request);
        exchange->abandonedConnection = std::move(handles.connection);
        exchange->abandonedSession = std::move(handles.session);
        return kHrCallTimedOut;
    }
    // The helper has ended: nothing else touches the answer any more.
    answer = std::move(exchange->answer);
    return S_OK;
}

}  // namespace registration
