/*
 * Reads the override value from the 64-bit registry view; ChooseEndpoint alone maps the status,
 * type and text to a choice.
 */
#include "wsclient/service_endpoint.h"

#include "platform/unique_resource.h"
#include "wsclient/registration_proxy.h"

#include <algorithm>
#include <vector>

namespace registration {

namespace detail {
// A function-local static returned by reference, so a test can point it elsewhere.
const wchar_t*& BuiltInEndpointUrl() noexcept {
    static const wchar_t* url = kRegistrationEndpointUrl;
    return url;
}
}  // namespace detail

EndpointChoice ChooseEndpoint(LSTATUS status, DWORD type, const std::wstring& data) {
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        return {EndpointSource::BuiltIn, detail::BuiltInEndpointUrl()};
    if (status != ERROR_SUCCESS || type != REG_SZ) return {EndpointSource::Unusable, std::wstring()};
    if (data.empty()) return {EndpointSource::BuiltIn, detail::BuiltInEndpointUrl()};
    return {EndpointSource::Override, data};
}

EndpointChoice ReadEndpoint() {
    Plinth::UniqueKey key;
    LSTATUS status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEndpointOverrideKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                                     key.Receive());
    if (status != ERROR_SUCCESS) return ChooseEndpoint(status, REG_NONE, std::wstring());
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query asks only for the type and the size in bytes.
    status = ::RegQueryValueExW(key.Get(), kEndpointOverrideValue, nullptr, &type, nullptr, &size);
    // One element more than the size: 7 bytes give 3 + 1 = 4 elements, so a NUL always fits.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    if (status == ERROR_SUCCESS && type == REG_SZ) {
        status = ::RegQueryValueExW(key.Get(), kEndpointOverrideValue, nullptr, &type,
                                    reinterpret_cast<BYTE*>(buffer.data()), &size);
    }
    // The stored string need not end in NUL; the text ends at the first NUL.
    buffer[std::min<std::size_t>(size / sizeof(wchar_t), buffer.size() - 1)] = L'\0';
    return ChooseEndpoint(status, type, std::wstring(buffer.data()));
}

}  // namespace registration
