#pragma once
#include "platform/win32.h"

#include <cstdint>

// The update service's keep-alive endpoint, compiled in.
inline constexpr char kKeepAliveHost[] = "keepalive.norvane.com";
inline constexpr uint16_t kKeepAlivePort = 80;

// Connects to the keep-alive host on port 80. A usable resolved address is
// cached with WritePingIp (its failure ignored); when the name has none the
// cached "PingIp" is probed instead, and without a usable cache (none, or a
// stored 0 or 127.0.0.1) the answer is state 0, code 0. Codes as
// ResolveHostAddress and ProbeTcpConnect; 87 without `state`.
[[nodiscard]] DWORD ProbeKeepAliveHost(int32_t* state);

// Whether the Internet answers: the keep-alive host; else the system proxy,
// else the product proxy, whichever is found first deciding alone through a
// TCP connect; else a configured automatic-configuration script (state 1);
// else DetectAutoProxyUrl (DHCP and DNS A record): state 1 when it finds a
// script, otherwise state 0 with the system's last error as the code. 87
// without `state`. Inside a running check whose time is up, the proxy steps
// and detection do not start: 1460 with state -1.
[[nodiscard]] DWORD ProbeInternetReachability(int32_t* state);
