#pragma once
// Base of the tests that talk to the loopback SOAP service (CTest fixture
// wsclient_service): its ports and trusted CA once per test program, its
// scripts and records reset before each test.
#include "tests/wsclient/soap_test_service.h"

#include <gtest/gtest.h>

#include <memory>

namespace nvtest {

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
