/*
 * Checks how ChooseEndpoint turns the result of a registry read (status code, value type and
 * string data) into an endpoint source and URL. A missing value or an empty string falls back to
 * the built-in URL. A non-empty string becomes an override. A wrong value type or a failed read is
 * reported as unusable, with no URL.
 */
#include "wsclient/service_endpoint.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceEndpointTest, ChoosesByWhatTheRegistryHolds) {
    const std::wstring builtIn = L"https://activation.norvane.com/activationwizard/registration.asmx";
    const struct {
        const char* description;
        LSTATUS status;
        DWORD type;
        std::wstring data;
        registration::EndpointSource source;
        std::wstring url;
    } cases[] = {
        {"no key or value", ERROR_FILE_NOT_FOUND, REG_NONE, L"", registration::EndpointSource::BuiltIn, builtIn},
        {"empty string", ERROR_SUCCESS, REG_SZ, L"", registration::EndpointSource::BuiltIn, builtIn},
        {"a URL", ERROR_SUCCESS, REG_SZ, L"https://staging/x", registration::EndpointSource::Override,
         L"https://staging/x"},
        {"wrong type", ERROR_SUCCESS, REG_DWORD, L"", registration::EndpointSource::Unusable, L""},
        {"unreadable", ERROR_ACCESS_DENIED, REG_NONE, L"", registration::EndpointSource::Unusable, L""},
    };
    for (const auto& c : cases) {
        // Tags any failing expectation with the row's description, so the failing table entry can
        // be identified.
        SCOPED_TRACE(c.description);
        const registration::EndpointChoice choice = registration::ChooseEndpoint(c.status, c.type, c.data);
        EXPECT_EQ(c.source, choice.source);
        EXPECT_EQ(c.url, choice.url);
    }
}

}  // namespace
