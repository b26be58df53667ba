#pragma once
#include "platform/win32.h"

#include <cstdint>
#include <string_view>

// The HTTP proxy of the system's WinINet settings (INTERNET_OPTION_PROXY,
// access type INTERNET_OPEN_TYPE_PROXY). `address` in network byte order,
// `port` in host byte order (80 when the text names none); both 0 first.
// False when no proxy with a usable address was found, the module is not
// initialised, a socket slot is unbound or an output is missing.
[[nodiscard]] bool GetSystemProxy(uint32_t* address, uint16_t* port);

// The product's own proxy, "ProxyServerList" under
// HKLM\SOFTWARE\Norvane\QSR\Update\WinHTTP (plain text, at most 260 bytes,
// any stored type). Outputs and failures as GetSystemProxy.
[[nodiscard]] bool GetProductProxy(uint32_t* address, uint16_t* port);

// True when an automatic-configuration script is set: the product's
// "AutoConfigUrl" under HKLM\SOFTWARE\Norvane\QSR\Update\WinHTTP when that
// value exists (even empty), else the user's "AutoConfigURL" under
// HKCU\SOFTWARE\Microsoft\Windows\CurrentVersion\Internet Settings; set
// means longer than its terminating zero.
[[nodiscard]] bool IsAutoProxyConfigured();

namespace connectivity::detail {
// The proxy text rule shared by both proxy sources: SplitProxyText, the host
// through inet_addr or, when it is not a dotted address, ResolveHostAddress;
// a port of 0 becomes 80.
void ResolveProxyText(std::string_view text, uint32_t& address, uint16_t& port);
}  // namespace connectivity::detail
