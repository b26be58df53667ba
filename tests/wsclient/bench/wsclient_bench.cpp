// Benchmark of NvInstru.dll against the loopback HTTPS SOAP service, run by
// tools/bench/wsclient_bench.sh (not a test). In one run it times:
//   export      N calls of SendInstrumentData (COM initialised around each)
//   bare        N WinINet POSTs of the same body, one session per request
//   reused      N WinINet POSTs over one session and connection
//   generate+parse  N in-memory calls (request written, response parsed),
//                   with a new proxy and XML reader per call as the export
//                   makes them, and with one kept
#include "../memory_soap_client.h"
#include "../soap_test_service.h"
#include "tests/support/service_url.h"
#include "tests/support/test_env.h"
#include "wsclient/registration_proxy.h"
#include "wsclient/send_instru_result.h"
#include "wsclient/service_endpoint.h"
#include "wsclient/soap_wininet_client.h"
#include "wsclient/unique_internet.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Request body for both bare WinINet figures, so they post the same bytes the export sends; its
// length comes from size(), so no terminator is sent.
const std::string kBody =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:soapenc=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>"
    "<RorurerurevorizOD xmlns=\"http://services.norvane.com/activationwizard/\"><Event_Code>E12</Event_Code>"
    "<Affid>1234-567</Affid><LCID>1033</LCID><Params>Count=2&amp;Source=7&amp;</Params></RorurerurevorizOD>"
    "</soap:Body></soap:Envelope>";
// Answer given to every in-memory proxy; it must parse to a true result, since a false one counts
// as a failure just as a failing HRESULT does.
const std::string kResponse =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<RorurerurevorizODResponse xmlns=\"http://services.norvane.com/activationwizard/\">"
    "<RorurerurevorizODResult>true</RorurerurevorizODResult></RorurerurevorizODResponse></soap:Body>"
    "</soap:Envelope>";
// Passed with its wcslen length, so the terminating null is never counted as part of the headers.
constexpr wchar_t kHeaders[] =
    L"SOAPAction: \"http://services.norvane.com/activationwizard/RorurerurevorizOD\"\r\n"
    L"Content-Type: text/xml; charset=utf-8\r\n";
constexpr wchar_t kTarget[] = L"/activationwizard/registration.asmx?WSDL";

// Opens a POST on the given connection, sends the headers and body, and reads the answer in
// 4096-byte chunks; the request handle closes when `request` leaves scope, while the connection
// stays open for further calls.
bool PostOnConnection(HINTERNET connection) {
    const wchar_t* accept[] = {L"text/*", nullptr};
    registration::UniqueInternet request(HttpOpenRequestW(connection, L"POST", kTarget, L"HTTP/1.0", nullptr, accept,
                                                          INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION |
                                                              INTERNET_FLAG_SECURE,
                                                          0));
    // A request that cannot be opened or sent fails the call before any read is attempted.
    if (!request || !HttpSendRequestW(request.Get(), kHeaders, static_cast<DWORD>(wcslen(kHeaders)),
                                      const_cast<char*>(kBody.data()), static_cast<DWORD>(kBody.size())))
        return false;
    char buffer[4096];
    DWORD got = 0;
    std::size_t total = 0;
    while (InternetReadFile(request.Get(), buffer, sizeof(buffer), &got) && got > 0) total += got;
    // Any non-empty answer counts as success, whatever its HTTP status.
    return total > 0;
}

// A session and a connection to the loopback service, opened as the
// transport opens them; the connection is empty when either cannot be had.
struct LoopbackConnection {
    // InternetConnectW is tried only when the session opened; otherwise `connection` holds nullptr
    // and tests false.
    explicit LoopbackConnection(unsigned short port)
        : session(InternetOpenW(registration::kSoapUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0)),
          connection(session ? InternetConnectW(session.Get(), L"localhost", port, nullptr, nullptr,
                                                INTERNET_SERVICE_HTTP, 0, 0)
                             : nullptr) {}
    // Declared before `connection` because members are initialised in declaration order and the
    // constructor reads `session`; they are destroyed in reverse, so the connection closes first.
    registration::UniqueInternet session;
    registration::UniqueInternet connection;
};

// Each call builds and tears down its own session and connection, so every timed request also pays
// for their setup.
bool BarePost(unsigned short port) {
    const LoopbackConnection loopback(port);
    return loopback.connection && PostOnConnection(loopback.connection.Get());
}

// Sums every sample and divides by the count.
double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) sum += value;
    return sum / static_cast<double>(values.size());
}

// Sorts a copy and takes the element at size/2, which for an even count is the upper middle: with
// 4 samples it is the third smallest, not an average of two.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Calls per figure come from the first argument and default to 100; atoi returns 0 for text
    // that is not a number.
    const int n = argc > 1 ? std::atoi(argv[1]) : 100;

    // A trusted port of 0 means the service was not found; its CA must be trusted for TLS to
    // localhost to succeed. Setup failures exit with 2, which keeps them apart from call failures
    // (1).
    const nvtest::SoapServicePorts ports = nvtest::ReadSoapServicePorts();
    if (ports.trusted == 0 || !nvtest::TrustSoapServiceCa()) {
        std::fprintf(stderr, "the loopback SOAP service is not running or its CA cannot be trusted\n");
        return 2;
    }
    // Points the export and ReadEndpoint at the loopback service; the URL is removed again once
    // the timing loop ends.
    if (nvtest::WriteServiceUrl(nvtest::ServiceEndpointUrl(L"localhost", ports.trusted)) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot set the staging URL\n");
        return 2;
    }
    // GetProcAddress runs only when the library loaded; the cast through void* turns the FARPROC
    // into the export's function type.
    Plinth::UniqueModule library(LoadLibraryW((nvtest::BinDir() + L"NvInstru.dll").c_str()));
    const auto send = reinterpret_cast<SendInstrumentDataFunction>(
        reinterpret_cast<void*>(library ? GetProcAddress(library.Get(), kSendInstrumentDataExportName) : nullptr));
    if (!send) {
        std::fprintf(stderr, "cannot load NvInstru.dll\n");
        return 2;
    }

    // One counter shared by all figures, warm-up calls included; any failure makes the exit code
    // 1.
    int failures = 0;
    const std::wstring code = L"E12", affid = L"1234-567", lcid = L"1033", params = L"Count=2&Source=7&";
    auto exportCall = [&] {
        CoInitialize(nullptr);
        if (!send(code, affid, lcid, params).bSucceeded) ++failures;
        CoUninitialize();
    };
    auto bare = [&] {
        if (!BarePost(ports.trusted)) ++failures;
    };
    // One session and connection, made before timing and used by every reused call; if it could
    // not be opened, each reused call counts as a failure.
    const LoopbackConnection kept(ports.trusted);
    auto reused = [&] {
        if (!PostOnConnection(kept.connection.Get())) ++failures;
    };
    Plinth::ComInitScope com;
    // The four BSTRs are allocated once and shared by both in-memory figures, so their allocation
    // is never timed.
    Plinth::UniqueBstr b1(SysAllocString(code.c_str())), b2(SysAllocString(affid.c_str())),
        b3(SysAllocString(lcid.c_str())), b4(SysAllocString(params.c_str()));
    auto inMemory = [&] {
        // A new proxy is built and destroyed on each call, and its answer is set each time.
        registration::CregistrationT<nvtest::CMemorySoapClient> proxy;
        proxy.response = kResponse;
        bool result = false;
        if (proxy.RorurerurevorizOD(b1.Get(), b2.Get(), b3.Get(), b4.Get(), &result) != S_OK || !result) ++failures;
    };

    // A single proxy is kept for the whole run, so only the request and parse are timed.
    registration::CregistrationT<nvtest::CMemorySoapClient> keptProxy;
    keptProxy.response = kResponse;
    auto inMemoryKept = [&] {
        bool result = false;
        if (keptProxy.RorurerurevorizOD(b1.Get(), b2.Get(), b3.Get(), b4.Get(), &result) != S_OK || !result)
            ++failures;
    };

    struct Figure {
        const char* name;
        std::function<void()> call;
        std::vector<double> times;
    };
    // The order matters: the export must come first and the two bare figures next, because the
    // ratios below read the vector by index.
    std::vector<Figure> figures = {{"export (SendInstrumentData)", exportCall, {}},
                                   {"bare WinINet, session per request", bare, {}},
                                   {"bare WinINet, reused session", reused, {}},
                                   {"in memory: generate + parse", inMemory, {}},
                                   {"  same, one proxy and reader kept", inMemoryKept, {}},
                                   {"staging URL read from the registry", [] { (void)registration::ReadEndpoint(); },
                                    {}}};
    for (Figure& figure : figures) figure.call();  // warm-up: DLL pages, TLS library, reader class
    // One call of each figure in turn, so that load from elsewhere on the
    // machine falls on all figures alike; medians drop the calls it hit.
    for (int i = 0; i < n; ++i) {
        for (Figure& figure : figures) {
            // Each call is timed alone in milliseconds; warm-up calls are never recorded.
            const auto begin = Clock::now();
            figure.call();
            figure.times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        }
    }
    // Removed before the report is printed; no export call follows it.
    nvtest::RemoveServiceUrl();

    std::printf("calls per figure: %d, failures: %d\n", n, failures);
    std::printf("%-36s %10s %10s\n", "", "median", "mean");
    for (const Figure& figure : figures)
        std::printf("%-36s %7.3f ms %7.3f ms\n", figure.name, Median(figure.times), Mean(figure.times));
    const double exportMs = Median(figures[0].times);
    // For example, medians of 2.2 ms for the export and 2.0 ms bare give 1.100, exactly on target;
    // the target is only printed, and the exit code depends on failures alone.
    std::printf("ratio export / bare per-request session (medians): %.3f (target <= 1.10)\n",
                exportMs / Median(figures[1].times));
    std::printf("ratio export / bare reused session (medians):      %.3f\n", exportMs / Median(figures[2].times));
    return failures == 0 ? 0 : 1;
}
