// Scale of whole runs, run by tools/bench/run_scale_bench.sh (not a test).
// In one run it measures, for backlogs of 10, 100 and 1,000 events:
//   program  a whole run of the installed NvLMInstru.exe against the loopback
//            service (every call accepted, every key deleted)
//   bare     a process making the same number of bare WinINet POSTs of the
//            same size, one session per request, to the same service
//   own      the program with NvInstru.dll replaced by a stand-in that
//            accepts every call at once: its own cost without the network
// and prints wall times, peak working set (sampled while the process runs),
// and the ratios: linearity (1,000 against 10 x 100), per-event cost against
// the bare floor, and memory growth from 10 to 1,000 against the bare loop's.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_run.h"
#include "tests/runs/run_faults.h"
#include "tests/runs/suite_registry.h"
#include "tests/support/service_url.h"
#include "tests/support/test_env.h"
#include "tests/wsclient/soap_test_service.h"
#include "wsclient/unique_internet.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// A fixed GUID key; each run's pending events are written under it, and it must be gone after the
// run.
const std::wstring kGuid = L"{5CA1E000-0000-4000-8000-00000000BE4C}";
// Sent unchanged by every bare request, so its size sets the bytes each bare POST carries.
const std::string kBody =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<RorurerurevorizOD xmlns=\"http://services.norvane.com/activationwizard/\"><Event_Code>E000</Event_Code>"
    "<Affid>1234-567</Affid><LCID>1033</LCID><Params>n=0&amp;</Params></RorurerurevorizOD>"
    "</soap:Body></soap:Envelope>";
constexpr wchar_t kHeaders[] =
    L"SOAPAction: \"http://services.norvane.com/activationwizard/RorurerurevorizOD\"\r\n"
    L"Content-Type: text/xml; charset=utf-8\r\n";
// The interval between memory samples, and also the longest the parent waits before it notices
// that the child has ended.
constexpr DWORD kSampleMs = 5;

// The bare floor: `count` POSTs, each with its own session and connection.
int BareLoop(unsigned short port, int count) {
    // Each pass opens its own session, connection and request. A failed step leaves every later
    // handle null, so one check on the request counts any failure and moves on.
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        registration::UniqueInternet session(
            InternetOpenW(L"VCSoapClient", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
        registration::UniqueInternet connection(
            session ? InternetConnectW(session.Get(), L"localhost", port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0)
                    : nullptr);
        const wchar_t* accept[] = {L"text/*", nullptr};
        registration::UniqueInternet request(
            connection ? HttpOpenRequestW(connection.Get(), L"POST", L"/activationwizard/registration.asmx?WSDL",
                                          L"HTTP/1.0", nullptr, accept,
                                          INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_SECURE, 0)
                       : nullptr);
        if (!request || !HttpSendRequestW(request.Get(), kHeaders, static_cast<DWORD>(wcslen(kHeaders)),
                                          const_cast<char*>(kBody.data()), static_cast<DWORD>(kBody.size()))) {
            ++failures;
            continue;
        }
        char buffer[4096];
        DWORD got = 0;
        // The answer is read until InternetReadFile returns no bytes, so each request's time
        // includes its whole response.
        while (InternetReadFile(request.Get(), buffer, sizeof buffer, &got) && got > 0) {
        }
    }
    // Exit code 1 if any request failed; the parent treats any non-zero code as a failed loop.
    return failures == 0 ? 0 : 1;
}

// One process's wall time in milliseconds, its peak working set in KB, and its exit code.
struct Measure {
    double ms = 0;
    double peakKb = 0;
    DWORD exitCode = 0;
};

// Runs `commandLine` (program `path`) to its end, sampling its private bytes.
Measure RunSampled(const std::wstring& path, const std::wstring& commandLine) {
    Measure measure;
    // CreateProcessW may write into its command line, so it gets a private copy with a terminating
    // zero.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER begin, end;
    // The clock starts before CreateProcessW, so process start-up counts in the wall time.
    QueryPerformanceCounter(&begin);
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nvrun::SuitePaths::SystemFolder().c_str(), &startup, &info)) {
        std::fprintf(stderr, "cannot start %ls: %lu\n", path.c_str(), GetLastError());
        // Exit code 2 marks a failure in setting up, apart from the 1 that marks a failed
        // measurement.
        std::exit(2);
    }
    const Plinth::UniqueHandle process(info.hProcess), thread(info.hThread);
    // Wine answers for another process from the kernel's figures: the peak
    // working set (resident bytes) is kept there, private bytes are not.
    SIZE_T peak = 0;
    // Each 5 ms wait that times out takes one sample. The counter is itself a running peak, so
    // keeping the largest gives the highest value seen. The loop ends once the process handle is
    // signalled.
    while (WaitForSingleObject(process.Get(), kSampleMs) == WAIT_TIMEOUT) {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process.Get(), &counters, sizeof counters) && counters.PeakWorkingSetSize > peak)
            peak = counters.PeakWorkingSetSize;
    }
    QueryPerformanceCounter(&end);
    GetExitCodeProcess(process.Get(), &measure.exitCode);
    // Ticks divided by the counter frequency: 3,000,000 ticks at 10,000,000 per second give 300
    // ms.
    measure.ms = static_cast<double>(end.QuadPart - begin.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
    // Bytes to KB: 5,242,880 bytes give 5,120 KB.
    measure.peakKb = static_cast<double>(peak) / 1024.0;
    return measure;
}

}  // namespace

int main(int argc, char** argv) {
    // With --bare <port> <count>, the program runs only the bare loop and exits with its result.
    // The measuring process starts itself this way, so the bare floor is timed and sampled as a
    // separate process, like the program.
    if (argc == 4 && std::string(argv[1]) == "--bare")
        return BareLoop(static_cast<unsigned short>(std::atoi(argv[2])), std::atoi(argv[3]));
    // Three rounds are run when no argument is given.
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;

    const nvtest::SoapServicePorts ports = nvtest::ReadSoapServicePorts();
    // If no port was read or the CA cannot be trusted, the bench ends with 2 before anything is
    // measured.
    if (ports.trusted == 0 || !nvtest::TrustSoapServiceCa()) {
        std::fprintf(stderr, "the loopback SOAP service is not running or its CA cannot be trusted\n");
        return 2;
    }
    nvtest::SoapServiceControl service(ports.control);
    const std::wstring url = nvtest::ServiceEndpointUrl(L"localhost", ports.trusted);
    wchar_t self[MAX_PATH];
    // Its own path, used to start itself in --bare mode.
    GetModuleFileNameW(nullptr, self, MAX_PATH);

    const int sizes[] = {10, 100, 1000};
    struct Row {
        Measure program, bare, own;
    };
    // best[s] holds the quickest measure of each kind for sizes[s].
    Row best[3];
    for (int round = 0; round < rounds; ++round) {
        for (int s = 0; s < 3; ++s) {
            const int n = sizes[s];
            // The registry settings, the installed suite and n pending events are set up anew
            // inside the loop, so each size starts from its own backlog.
            nvrun::SuiteRegistry registry(url);
            nvrun::InstalledSuite suite;
            const nvrun::PendingEvents events(kGuid, static_cast<size_t>(n));
            // Reset before each run, so Count reflects only that run's requests.
            service.Reset();
            const Measure program =
                RunSampled(nvrun::SuitePaths::Program(), L"\"" + nvrun::SuitePaths::Program() + L"\"");
            // A timing counts only if the run did the work: exit 0, exactly n requests, and the
            // GUID key deleted. Otherwise the bench says what went wrong and stops with 1.
            if (program.exitCode != 0 || service.Count() != n || nvrun::KeyExists(nvrun::GuidKeyPath(kGuid))) {
                std::fprintf(stderr, "run of %d events: exit %lu, %d requests, GUID key %s\n", n, program.exitCode,
                             service.Count(), nvrun::KeyExists(nvrun::GuidKeyPath(kGuid)) ? "kept" : "gone");
                return 1;
            }
            service.Reset();
            // The same service and the same count n, sent by this executable in --bare mode.
            const Measure bare = RunSampled(self, L"\"" + std::wstring(self) + L"\" --bare " +
                                                      std::to_wstring(ports.trusted) + L" " + std::to_wstring(n));
            if (bare.exitCode != 0) {
                std::fprintf(stderr, "bare loop of %d failed\n", n);
                return 1;
            }
            Measure own;
            {
                nvrun::SuiteRegistry ownRegistry(url);
                nvrun::InstalledSuite accepting(nvrun::InstalledSuite::Layout::kEmpty);
                accepting.Put(L"NvInstru_accepts.dll", nvrun::SuitePaths::NvInstru());
                const nvrun::PendingEvents ownEvents(kGuid, static_cast<size_t>(n));
                own = RunSampled(nvrun::SuitePaths::Program(), L"\"" + nvrun::SuitePaths::Program() + L"\"");
                if (own.exitCode != 0 || nvrun::KeyExists(nvrun::GuidKeyPath(kGuid))) {
                    std::fprintf(stderr, "run of %d events without the network failed\n", n);
                    return 1;
                }
            }
            std::printf("round %d, %4d events: program %9.1f ms %8.0f KB   bare %9.1f ms %8.0f KB   own %9.1f ms\n",
                        round + 1, n, program.ms, program.peakKb, bare.ms, bare.peakKb, own.ms);
            std::fflush(stdout);
            // The quickest round of each is the one least disturbed by load.
            if (round == 0 || program.ms < best[s].program.ms) best[s].program = program;
            if (round == 0 || bare.ms < best[s].bare.ms) best[s].bare = bare;
            if (round == 0 || own.ms < best[s].own.ms) best[s].own = own;
        }
    }
    service.Reset();

    const Row& small = best[0];
    const Row& mid = best[1];
    const Row& large = best[2];
    std::printf("\nbest of %d rounds\n", rounds);
    // Ten times the events should take ten times as long; the target of 10.5 allows five percent
    // over that.
    std::printf("linearity: program 1000 / 100 events = %.2f (target <= 10.5); bare %.2f\n",
                large.program.ms / mid.program.ms, large.bare.ms / mid.bare.ms);
    // The difference between 1,000 and 100 events is spread over the 900 extra events, which
    // cancels the fixed start-up cost: 9,100 ms and 1,000 ms give 9 ms per event.
    const double programPerEvent = (large.program.ms - mid.program.ms) / 900.0;
    const double barePerEvent = (large.bare.ms - mid.bare.ms) / 900.0;
    std::printf("per event (100 -> 1000): program %.2f ms, bare %.2f ms, ratio %.3f (target <= 1.10)\n",
                programPerEvent, barePerEvent, programPerEvent / barePerEvent);
    std::printf("per event without the network (registry, records, deletion): %.2f ms\n",
                (large.own.ms - mid.own.ms) / 900.0);
    const double programGrowth = large.program.peakKb - small.program.peakKb;
    const double bareGrowth = large.bare.peakKb - small.bare.peakKb;
    // When the bare loop shows no growth, the ratio is printed as 0 instead of dividing by it.
    std::printf("peak working set growth 10 -> 1000: program %.0f KB, bare %.0f KB, ratio %.3f (target <= 1.10)\n",
                programGrowth, bareGrowth, bareGrowth > 0 ? programGrowth / bareGrowth : 0.0);
    // The growth beyond the bare loop's, spread over the 990 extra events: 3,000 KB against 1,020
    // KB gives 2 KB per event.
    std::printf("held by the program itself per pending event: %.2f KB\n", (programGrowth - bareGrowth) / 990.0);
    return 0;
}
