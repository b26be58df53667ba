/*
 * Decides whether the Internet answers by trying steps in order, each used only when the earlier
 * ones did not connect: a TCP connect to the keep-alive host or its cached address, a found proxy,
 * a configured auto-proxy script, then auto-proxy discovery. All steps share the process
 * PlatformNet and the running check's deadline, which is tested between steps.
 */
#include "connectivity/reachability_probe.h"

#include "connectivity/check_deadline.h"
#include "connectivity/connection_state.h"
#include "connectivity/host_resolution.h"
#include "connectivity/ping_ip.h"
#include "connectivity/platform_net.h"
#include "connectivity/proxy_settings.h"
#include "connectivity/tcp_probe.h"

namespace {

constexpr DWORD kAutoProxyUrlBufferSize = 2000;
constexpr DWORD kDetectByDhcpAndDnsA = PROXY_AUTO_DETECT_TYPE_DHCP | PROXY_AUTO_DETECT_TYPE_DNS_A;

}  // namespace

DWORD ProbeKeepAliveHost(int32_t* state) {
    if (state == nullptr) return ERROR_INVALID_PARAMETER;
    *state = connectivity::kConnectionUnknown;
    connectivity::PlatformNet& net = connectivity::ThePlatformNet();
    DWORD result = net.RequireSocketFunctions();
    if (result != ERROR_SUCCESS) return result;

    uint32_t address = 0;
    result = ResolveHostAddress(kKeepAliveHost, &address);
    if (result != ERROR_SUCCESS) return result;
    // A successful lookup may still leave 0; the state is set to not connected first, so that a
    // missing cache answers that with code 0.
    if (address != 0) {
        (void)WritePingIp(address);
    } else {
        *state = connectivity::kNotConnected;
        if (ReadPingIp(&address) != ERROR_SUCCESS) return ERROR_SUCCESS;
    }
    return ProbeTcpConnect(address, net.Slots().htons(kKeepAlivePort), state);
}

DWORD ProbeInternetReachability(int32_t* state) {
    if (state == nullptr) return ERROR_INVALID_PARAMETER;
    DWORD result = ProbeKeepAliveHost(state);
    // Errors and a not-connected state from the keep-alive step are dropped here; only the later
    // steps decide the answer.
    if (result == ERROR_SUCCESS && *state == connectivity::kConnected) return ERROR_SUCCESS;
    if (connectivity::CheckTimeIsUp()) return connectivity::AnswerCheckTimeUp(state);

    *state = connectivity::kNotConnected;
    uint32_t address = 0;
    uint16_t port = 0;
    // A proxy that is found decides: its refusal is the answer, whatever
    // else is configured.
    if ((GetSystemProxy(&address, &port) && address != 0) || (GetProductProxy(&address, &port) && address != 0)) {
        return ProbeTcpConnect(address, connectivity::ThePlatformNet().Slots().htons(port), state);
    }
    if (IsAutoProxyConfigured()) {
        *state = connectivity::kConnected;
        return ERROR_SUCCESS;
    }
    if (connectivity::CheckTimeIsUp()) return connectivity::AnswerCheckTimeUp(state);
    char url[kAutoProxyUrlBufferSize] = {};
    // Only whether detection succeeds counts; the URL it writes is not read.
    if (connectivity::ThePlatformNet().Calls().DetectAutoProxyUrl(url, kAutoProxyUrlBufferSize,
                                                                  kDetectByDhcpAndDnsA)) {
        *state = connectivity::kConnected;
        return ERROR_SUCCESS;
    }
    *state = connectivity::kNotConnected;
    return ::GetLastError();
}
