#pragma once
// Which URL a call posts to: the built-in endpoint, or the staging/test
// endpoint an engineer set in the registry.
#include "platform/win32.h"

#include <string>

namespace registration {

inline constexpr wchar_t kEndpointOverrideKey[] = L"SOFTWARE\\Norvane\\OemInfo\\Instru";
inline constexpr wchar_t kEndpointOverrideValue[] = L"ServiceUrl";

enum class EndpointSource { BuiltIn, Override, Unusable };

struct EndpointChoice {
    EndpointSource source;
    std::wstring url;  // the URL to post to, without "?WSDL"; empty when Unusable
};

// Pure decision from what reading the value gave: a missing value or an empty
// REG_SZ keeps the built-in URL; a non-empty REG_SZ replaces it; a value of
// another type, or one that could not be read, is unusable (the call must
// then fail rather than reach the production host with test data).
[[nodiscard]] EndpointChoice ChooseEndpoint(LSTATUS status, DWORD type, const std::wstring& data);

// Reads HKLM\SOFTWARE\Norvane\OemInfo\Instru "ServiceUrl" (64-bit view).
[[nodiscard]] EndpointChoice ReadEndpoint();

namespace detail {
// The URL a call posts to when no staging value is set (the production
// endpoint). Tests point it at a local service to see where a call goes.
[[nodiscard]] const wchar_t*& BuiltInEndpointUrl() noexcept;
}  // namespace detail

}  // namespace registration
