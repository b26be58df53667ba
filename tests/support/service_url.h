#pragma once
// Where the library posts: the staging "ServiceUrl" value that takes the
// place of its built-in endpoint, and the endpoint's URL on a test host.
#include "platform/win32.h"

#include <string>

namespace nvtest {

// The library's endpoint on `host` and `port` (the loopback service serves
// it on each of its listeners).
std::wstring ServiceEndpointUrl(const std::wstring& host, unsigned short port);

// Writes the staging value (HKLM, 64-bit view) as `type`; the error code
// of the registry call that failed, ERROR_SUCCESS when written.
LSTATUS WriteServiceUrl(const std::wstring& url, DWORD type = REG_SZ);
// Removes the staging value so no later program inherits it.
void RemoveServiceUrl();

}  // namespace nvtest
