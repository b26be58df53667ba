#include "instructl/commands.h"

#include "platform/registry/reg_key.h"
#include "wsclient/call_failure.h"
#include "wsclient/service_endpoint.h"
#include "wsclient/soap_wininet_client.h"

namespace instructl {

namespace {

// What the export appends to the endpoint before it posts.
constexpr wchar_t kWsdlQuery[] = L"?WSDL";

// Why the library could not post to `url`; empty when it could. The check is
// the transport's own, on the URL exactly as the export hands it over.
std::wstring UrlRefusal(const std::wstring& url) {
    if (url.empty()) return L"the URL is empty (use 'service-url clear' for the built-in endpoint)";
    // WinINet would take some of these apart in its own way, and a name and
    // password stored in the registry would be readable by every user.
    for (size_t i = 0; i < url.size(); ++i) {
        const wchar_t c = url[i];
        if (c == L' ') return L"the URL holds a space (write it as %20)";
        if (c < L' ' || (c >= 0x7F && c <= 0x9F)) return L"the URL holds a control character";
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < url.size() && url[i + 1] >= 0xDC00 && url[i + 1] <= 0xDFFF) {
            ++i;
        } else if (high || (c >= 0xDC00 && c <= 0xDFFF)) {
            return L"the URL holds a surrogate without its partner";
        }
    }
    const size_t scheme = url.find(L"://");
    if (scheme != std::wstring::npos) {
        const size_t authorityEnd = url.find_first_of(L"/?#", scheme + 3);
        const size_t at = url.find(L'@', scheme + 3);
        if (at != std::wstring::npos && at < authorityEnd) {
            return L"the URL holds user information (a name or password before '@'), which the library does not send";
        }
    }
    registration::CSoapWininetClient transport(L"");
    const HRESULT result = transport.SetUrl((url + kWsdlQuery).c_str());
    if (result == S_OK) return std::wstring();
    if (result == registration::kHrSchemeRefused) return L"the library posts over https only";
    if (result == E_OUTOFMEMORY) return L"the URL is too long for the library";
    return L"the library cannot split the URL (scheme, host, port, or a part too long)";
}

}  // namespace

Outcome RunServiceUrl(const Command& command) {
    const std::wstring where = std::wstring(L"HKLM\\") + registration::kEndpointOverrideKey + L" \"" +
                               registration::kEndpointOverrideValue + L"\"";
    if (command.serviceUrl) {
        const std::wstring refusal = UrlRefusal(*command.serviceUrl);
        if (!refusal.empty()) return Outcome::BadInput(L"service-url: '" + *command.serviceUrl + L"' refused: " + refusal);
    }
    // The library reads the 64-bit view.
    Plinth::CRegKey key;
    DWORD result = key.Create(HKEY_LOCAL_MACHINE, registration::kEndpointOverrideKey, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY);
    if (result != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot open " + where, result);
    if (command.serviceUrl) {
        result = key.SetStringValue(registration::kEndpointOverrideValue, command.serviceUrl->c_str());
        if (result != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot write " + where, result);
    } else {
        result = key.DeleteValue(registration::kEndpointOverrideValue);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            return Outcome::Win32Failure(L"cannot delete " + where, result);
        }
    }

    // Confirmed through the library's own reading of the value.
    const registration::EndpointChoice choice = registration::ReadEndpoint();
    switch (choice.source) {
        case registration::EndpointSource::Override:
            return Outcome::Success(L"ServiceUrl = " + choice.url + L": the library posts there\n");
        case registration::EndpointSource::BuiltIn:
            return Outcome::Success(L"ServiceUrl cleared: the library posts to its built-in endpoint " + choice.url + L"\n");
        case registration::EndpointSource::Unusable: break;
    }
    return Outcome::Win32Failure(L"the library cannot use " + where + L" as written", ERROR_INVALID_DATA);
}

}  // namespace instructl
