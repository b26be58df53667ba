#pragma once
// The fixture of whole-run tests: the loopback SOAP service reset and its CA
// trusted, the suite's usual registry world posting to the trusted service,
// the installed layout and the program's file logs, all undone afterwards.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/suite_registry.h"
#include "tests/wsclient/soap_test_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nvrun {

class WholeRunTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ports_ = nvtest::ReadSoapServicePorts();
        trusted_ = nvtest::TrustSoapServiceCa();
    }

    void SetUp() override {
        ASSERT_NE(0, ports_.trusted) << "the loopback SOAP service is not running (fixture wsclient_service)";
        ASSERT_TRUE(trusted_) << "the test CA could not be added to the ROOT store";
        service_ = std::make_unique<nvtest::SoapServiceControl>(ports_.control);
        ASSERT_TRUE(service_->Reset());
        registry_ = std::make_unique<SuiteRegistry>(ServiceUrl());
        suite_ = std::make_unique<InstalledSuite>();
        logs_ = std::make_unique<ProgramLogs>();
    }

    void TearDown() override {
        logs_.reset();
        suite_.reset();
        registry_.reset();
    }

    // The service's endpoint on `host` and `port`.
    static std::wstring ServiceUrl(const std::wstring& host, unsigned short port) {
        return L"https://" + host + L":" + std::to_wstring(port) + L"/activationwizard/registration.asmx";
    }
    // The trusted listener, by the name its certificate carries.
    static std::wstring ServiceUrl() { return ServiceUrl(L"localhost", ports_.trusted); }

    inline static nvtest::SoapServicePorts ports_;
    inline static bool trusted_ = false;
    std::unique_ptr<nvtest::SoapServiceControl> service_;
    std::unique_ptr<SuiteRegistry> registry_;
    std::unique_ptr<InstalledSuite> suite_;
    std::unique_ptr<ProgramLogs> logs_;
};

}  // namespace nvrun
