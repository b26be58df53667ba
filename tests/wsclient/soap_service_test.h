#pragma once
// Base of the tests that talk to the loopback SOAP service (CTest fixture
// wsclient_service): its ports and trusted CA once per test program, its
// scripts and records reset before each test.
#include "tests/wsclient/soap_test_service.h"
#include "wsclient/call_failure.h"

#include <gtest/gtest.h>
#include <wininet.h>

#include <memory>

namespace nvtest {

// The code WinINet gives a certificate whose issuer is not trusted differs
// by system: Windows names the CA, Wine reports a failed revocation check.
// Tests accept any certificate refusal and prove the cause by contrast: the
// trusted certificate, made alike but for its issuer, passes.
inline bool IsCertificateRefusal(HRESULT hr) {
    using registration::HresultFromWin32;
    const int codes[] = {ERROR_INTERNET_INVALID_CA, ERROR_INTERNET_SEC_CERT_REV_FAILED, ERROR_INTERNET_SEC_INVALID_CERT,
                         ERROR_INTERNET_SEC_CERT_ERRORS};
    for (const int code : codes)
        if (hr == HresultFromWin32(static_cast<unsigned long>(code)))
            return true;
    return false;
}

class SoapServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ports_ = ReadSoapServicePorts();
        trusted_ = TrustSoapServiceCa();
    }

    void SetUp() override {
        ASSERT_NE(0, ports_.trusted) << "the loopback SOAP service is not running (fixture wsclient_service)";
        ASSERT_TRUE(trusted_) << "the test CA could not be added to the ROOT store";
        service_ = std::make_unique<SoapServiceControl>(ports_.control);
        ASSERT_TRUE(service_->Reset());
    }

    inline static SoapServicePorts ports_;
    inline static bool trusted_ = false;
    std::unique_ptr<SoapServiceControl> service_;
};

}  // namespace nvtest
