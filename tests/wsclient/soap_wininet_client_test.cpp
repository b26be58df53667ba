/*
 * Checks CSoapWininetClient without any network traffic. SetUrl must split an endpoint into host,
 * port and request target, and an unusable URL must clear those and fail the send. CleanupClient
 * must empty the request buffer and the fault, and the response stream must answer COM calls even
 * before a request is bound.
 */
#include "wsclient/soap_wininet_client.h"

#include <gtest/gtest.h>

namespace {

using registration::CSoapWininetClient;

TEST(SoapWininetClientTest, EndpointWithQueryBecomesTheRequestTarget) {
    CSoapWininetClient client(L"https://activation.norvane.com/activationwizard/registration.asmx");
    EXPECT_EQ(L"/activationwizard/registration.asmx", client.RequestTarget());
    const wchar_t* withQuery = L"https://activation.norvane.com/activationwizard/registration.asmx?WSDL";
    EXPECT_EQ(S_OK, client.SetUrl(withQuery));
    EXPECT_EQ(S_OK, client.SetUrl(withQuery));  // nothing open to close the second time
    // The request target keeps the query string, and the port is 443, the https default, because
    // the URL names none.
    EXPECT_EQ(L"/activationwizard/registration.asmx?WSDL", client.RequestTarget());
    EXPECT_STREQ(L"activation.norvane.com", client.Url().host);
    EXPECT_EQ(443, client.Url().port);
}

TEST(SoapWininetClientTest, UnusableUrlFailsTheSendWithoutReachingTheEarlierHost) {
    CSoapWininetClient client(L"https://localhost:1/x");
    // A URL with no scheme fails to split and leaves the target and host empty, so the send below
    // fails with E_FAIL and never reaches localhost:1.
    EXPECT_EQ(E_FAIL, client.SetUrl(L"no scheme here"));
    EXPECT_EQ(L"", client.RequestTarget());
    EXPECT_STREQ(L"", client.Url().host);
    EXPECT_EQ(E_FAIL, client.SendRequest(L"urn:action", nullptr));
}

TEST(SoapWininetClientTest, CleanupEmptiesTheRequestBufferAndTheFault) {
    CSoapWininetClient client(L"https://h/x");
    ASSERT_EQ(S_OK, client.WriteStream().WriteStream("abc", 3));
    EXPECT_EQ("abc", client.WriteStream().Buffer());
    client.CleanupClient();
    EXPECT_EQ("", client.WriteStream().Buffer());
    EXPECT_EQ(0, client.Fault().code);
}

TEST(SoapWininetClientTest, ResponseStreamAnswersOnlyItsInterfaces) {
    CSoapWininetClient client(L"https://h/x");
    IStream* stream = client.ReadStream();
    void* object = nullptr;
    EXPECT_EQ(S_OK, stream->QueryInterface(IID_ISequentialStream, &object));
    EXPECT_EQ(static_cast<void*>(stream), object);
    EXPECT_EQ(E_NOINTERFACE, stream->QueryInterface(IID_IDispatch, &object));
    EXPECT_EQ(nullptr, object);
    // AddRef and Release both return 1, so the stream's count does not move.
    EXPECT_EQ(1u, stream->AddRef());
    EXPECT_EQ(1u, stream->Release());
    LARGE_INTEGER zero{};
    EXPECT_EQ(E_NOTIMPL, stream->Seek(zero, STREAM_SEEK_SET, nullptr));
    char buffer[4];
    ULONG read = 7;
    EXPECT_EQ(E_FAIL, stream->Read(buffer, sizeof(buffer), &read));  // no request bound
    // The failed Read still sets the count to 0, overwriting the 7 it was given.
    EXPECT_EQ(0u, read);
}

}  // namespace
