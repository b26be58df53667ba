#include "driver/event_disposition.h"

#include "driver/nv_lm_instrumentation.h"

bool IsLaunchRouteName(const std::wstring& eventName) {
    return eventName == CNvLMInstrumentation::kLicenceAgreementEvent ||
           eventName == CNvLMInstrumentation::kRegistrationCallSentEvent ||
           eventName == CNvLMInstrumentation::kOobeTimeInvalidEvent;
}

ServiceDecision DecideServiceEvent(DWORD readResult, const RegistryValueMap& values, DWORD leftOut) {
    // A key that could not be read is not one without values: sending
    // nothing for it, or deleting its GUID key, would lose the event.
    if (readResult != ERROR_SUCCESS) return ServiceDecision::kKeepUnreadable;
    if (!values.empty()) return ServiceDecision::kSend;
    return leftOut == 0 ? ServiceDecision::kSkipNoValues : ServiceDecision::kKeepUnsendable;
}

bool LaunchDue(const StartedLaunches& earlier, const std::wstring& code, const std::wstring& queryString) {
    const auto found = earlier.find(code);
    return found == earlier.end() || found->second != queryString;
}
