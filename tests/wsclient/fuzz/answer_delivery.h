#pragma once
// The two ways the fuzzer hands an answer to the library: to the proxy and
// its XML reader in memory, and as the loopback HTTPS service's answer to a
// real call of SendInstrumentData.
#include "answer_fuzz.h"

#include "platform/unique_resource.h"
#include "wsclient/send_instru_result.h"
#include "tests/wsclient/soap_test_service.h"

#include <memory>
#include <string>

namespace nvfuzz {

// One call of the proxy, made and destroyed as the export makes it, whose
// transport answers with `answer` after the transport's own checks of an
// answer (its size, ScreenAnswer). COM must be
// initialised on the calling thread.
[[nodiscard]] Delivery DeliverInMemory(const std::string& answer);

// Calls of the export against the loopback service (the wsclient_service
// fixture), the service scripted to answer each with HTTP 200 and the answer.
class ExportDelivery {
public:
    ExportDelivery() = default;
    ~ExportDelivery();
    ExportDelivery(const ExportDelivery&) = delete;
    ExportDelivery& operator=(const ExportDelivery&) = delete;

    // Finds the service, trusts its CA, points the library at it and loads
    // the library. Empty when ready, else what is missing.
    [[nodiscard]] std::string Open();
    // COM is initialised around the call, as the program does.
    [[nodiscard]] Delivery operator()(const std::string& answer);
    // Answers the service could not be scripted with (each one a broken run).
    [[nodiscard]] int ScriptFailures() const { return scriptFailures_; }

private:
    std::unique_ptr<nvtest::SoapServiceControl> control_;
    Plinth::UniqueModule library_;
    SendInstrumentDataFunction send_ = nullptr;
    bool urlSet_ = false;
    int scriptFailures_ = 0;
};

}  // namespace nvfuzz
