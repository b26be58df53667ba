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

// Who let go of an exchange first: the helper when it is over, or the caller
// when its deadline passed. Exactly one of them moves it on from kRunning.
enum class ExchangeState { kRunning, kDone, kAbandoned };

// Everything the helper touches lives here, shared by the caller and the
// helper; whoever lets go last frees it (and, after a time-out, closes the
// handles the caller moved in).
struct Exchange {
    HINTERNET request = nullptr;
    std::wstring headers;
    std::string body;
    std::size_t maxBytes = 0;
    std::atomic<ExchangeState> state{ExchangeState::kRunning};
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
    while (exchange.state.load() == ExchangeState::kRunning) {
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

// A helper thread serves one exchange after another: under Wine a new
// thread that opens a TLS connection costs about as much again as the
// exchange itself, which made every call of a long run half as fast as a
// bare post. A helper whose exchange was abandoned is never handed another
// one; an idle helper ends by itself, so that the library can be unloaded
// soon after the last call.
struct Helper {
    Plinth::UniqueHandle wake;  // set by the caller when `job` holds the next exchange
    Plinth::UniqueHandle done;  // set by the helper when that exchange is over
    std::shared_ptr<Exchange> job;
    HMODULE module = nullptr;  // a reference that keeps this code loaded while the helper runs
};

constexpr DWORD kIdleHelperMs = 500;

// The one idle helper, if any; taken by a caller for the length of one
// exchange and put back when that exchange ended in time.
std::atomic<Helper*> g_idleHelper{nullptr};

void ServeExchanges(Helper& helper) {
    for (;;) {
        if (::WaitForSingleObject(helper.wake.Get(), kIdleHelperMs) == WAIT_TIMEOUT) {
            Helper* self = &helper;
            // Still idle and nobody took it: retire. Otherwise a caller has
            // taken it and is about to hand it an exchange.
            if (g_idleHelper.compare_exchange_strong(self, nullptr)) return;
            if (::WaitForSingleObject(helper.wake.Get(), INFINITE) != WAIT_OBJECT_0) return;
        }
        std::shared_ptr<Exchange> exchange = std::move(helper.job);
        if (!exchange) return;  // told to end
        try {
            Run(*exchange);
        } catch (const std::bad_alloc&) {
            exchange->answer.readFailed = true;
            exchange->answer.readError = ERROR_NOT_ENOUGH_MEMORY;
        }
        ExchangeState running = ExchangeState::kRunning;
        if (!exchange->state.compare_exchange_strong(running, ExchangeState::kDone)) return;  // abandoned
        exchange.reset();
        ::SetEvent(helper.done.Get());
    }
}

DWORD WINAPI HelperMain(void* parameter) {
    std::unique_ptr<Helper> helper(static_cast<Helper*>(parameter));
    const HMODULE module = helper->module;
    ServeExchanges(*helper);
    helper.reset();
    ::FreeLibraryAndExitThread(module, 0);
}

// A new helper, waiting for its first exchange; nullptr with `hr` set when
// none could be started.
Helper* StartHelper(HRESULT& hr) {
    std::unique_ptr<Helper> helper(new (std::nothrow) Helper);
    if (!helper) {
        hr = E_OUTOFMEMORY;
        return nullptr;
    }
    helper->wake.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    helper->done.Reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!helper->wake || !helper->done) {
        hr = HresultFromWin32(Plinth::LastErrorOr(ERROR_NOT_ENOUGH_MEMORY));
        return nullptr;
    }
    // Taken here, not in the helper: the library could otherwise be unloaded
    // between this call's return and the helper's first instruction.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                              reinterpret_cast<const wchar_t*>(&HelperMain), &helper->module)) {
        hr = HresultFromWin32(Plinth::LastErrorOr(ERROR_MOD_NOT_FOUND));
        return nullptr;
    }
    const HMODULE module = helper->module;
    const Plinth::UniqueHandle thread(::CreateThread(nullptr, 0, &HelperMain, helper.get(), 0, nullptr));
    if (!thread) {
        hr = HresultFromWin32(Plinth::LastErrorOr(ERROR_NOT_ENOUGH_MEMORY));
        ::FreeLibrary(module);
        return nullptr;
    }
    return helper.release();  // the thread owns it now
}

// Puts a helper whose exchange ended in time back for the next call, or
// ends it when another one is idle already.
void ReturnHelper(Helper* helper) {
    Helper* none = nullptr;
    if (g_idleHelper.compare_exchange_strong(none, helper)) return;
    helper->job.reset();
    ::SetEvent(helper->wake.Get());
}

}  // namespace

HRESULT RunBoundedExchange(InetHandles handles, const std::wstring& headers, const std::string& body,
                           std::size_t maxBytes, DWORD deadlineMs, InetAnswer& answer) {
    answer = InetAnswer{};
    std::shared_ptr<Exchange> exchange;
    try {
        exchange = std::make_shared<Exchange>();
        exchange->request = handles.request.Get();
        exchange->headers = headers;
        exchange->body = body;
        exchange->maxBytes = maxBytes;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    Helper* helper = g_idleHelper.exchange(nullptr);
    if (helper == nullptr) {
        HRESULT hr = S_OK;
        helper = StartHelper(hr);
        if (helper == nullptr) return hr;
    }
    helper->job = exchange;
    ::SetEvent(helper->wake.Get());

    if (::WaitForSingleObject(helper->done.Get(), deadlineMs) != WAIT_OBJECT_0) {
        ExchangeState running = ExchangeState::kRunning;
        if (exchange->state.compare_exchange_strong(running, ExchangeState::kAbandoned)) {
            // The helper is left to WinINet and ends when it returns; it
            // frees the exchange, and with it these handles, on its way out.
            exchange->abandonedRequest = std::move(handles.request);
            exchange->abandonedConnection = std::move(handles.connection);
            exchange->abandonedSession = std::move(handles.session);
            return kHrCallTimedOut;
        }
        // It finished just as the deadline passed: take its signal, so that
        // the next exchange does not see it.
        (void)::WaitForSingleObject(helper->done.Get(), INFINITE);
    }
    // The exchange is over: nothing else touches the answer any more.
    answer = std::move(exchange->answer);
    ReturnHelper(helper);
    return S_OK;
}

}  // namespace registration
