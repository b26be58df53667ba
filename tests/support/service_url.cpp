#include "tests/support/service_url.h"

#include "platform/unique_resource.h"
#include "wsclient/service_endpoint.h"

namespace nvtest {

std::wstring ServiceEndpointUrl(const std::wstring& host, unsigned short port) {
    return L"https://" + host + L":" + std::to_wstring(port) + L"/activationwizard/registration.asmx";
}

LSTATUS WriteServiceUrl(const std::wstring& url, DWORD type) {
    Plinth::UniqueKey key;
    const LSTATUS created = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, registration::kEndpointOverrideKey, 0, nullptr, 0,
                                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.Receive(), nullptr);
    if (created != ERROR_SUCCESS) return created;
    // The size counts the terminating NUL, as string values are stored. The same bytes are written
    // whatever `type` is, so tests can store the URL under other types.
    return ::RegSetValueExW(key.Get(), registration::kEndpointOverrideValue, 0, type,
                            reinterpret_cast<const BYTE*>(url.c_str()),
                            static_cast<DWORD>((url.size() + 1) * sizeof(wchar_t)));
}

// A missing key or value is not reported, so this can run whether or not a test wrote the value.
void RemoveServiceUrl() {
    Plinth::UniqueKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, registration::kEndpointOverrideKey, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                        key.Receive()) == ERROR_SUCCESS)
        (void)::RegDeleteValueW(key.Get(), registration::kEndpointOverrideValue);
}

}  // namespace nvtest
