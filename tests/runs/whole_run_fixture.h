#pragma once
// The fixture of whole-run tests: the loopback SOAP service reset and its CA
// trusted, the suite's usual registry world posting to the trusted service,
// the installed layout and the program's file logs, all undone afterwards.
#include "tests/runs/installed_suite.h"
#include "tests/runs/program_log.h"
#include "tests/runs/suite_registry.h"
#include "tests/wsclient/soap_service_test.h"
#include "tests/wsclient/soap_test_service.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace nvrun {

class WholeRunTest : public nvtest::SoapServiceTest {
protected:
    void SetUp() override {
        nvtest::SoapServiceTest::SetUp();
        if (HasFatalFailure()) return;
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

    // The service's answer that reports an event as accepted.
    static std::string ResponseAccepted() {
        return nvtest::HttpResponse(200,
                                    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                    "<soap:Body><RorurerurevorizODResponse "
                                    "xmlns=\"http://services.norvane.com/activationwizard/\"><RorurerurevorizODResult>"
                                    "true</RorurerurevorizODResult></RorurerurevorizODResponse></soap:Body>"
                                    "</soap:Envelope>");
    }

    std::unique_ptr<SuiteRegistry> registry_;
    std::unique_ptr<InstalledSuite> suite_;
    std::unique_ptr<ProgramLogs> logs_;
};

}  // namespace nvrun
