#pragma once
// What the pass does with one event key, decided from what was read about it.
// Pure: the pass acts on these answers, and the support tool's status shows
// them for the next run, so both follow one set of rules.
#include "connectivity/connection_state.h"
#include "driver/registry_enum.h"
#include "driver/started_launches.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

enum class EventRoute {
    kWebService,  // one call of SendInstrumentData with the key's values
    kLaunch,      // one start of the UI container per event code
};

// The licence-agreement and registration names (compared case-sensitively):
// the only names the launch route may take.
[[nodiscard]] bool IsLaunchRouteName(const std::wstring& eventName);

// Only this instrumentation version sends the launch-route names by launch.
inline constexpr int kLaunchRouteVersion = 1;

// The route of `eventName`. `readVersion` (the "InstruVersion" reader) is
// called only for a launch-route name, as the pass reads the version afresh
// for each of those and for no other.
template <typename ReadVersion>
[[nodiscard]] EventRoute ChooseRoute(const std::wstring& eventName, ReadVersion&& readVersion) {
    return IsLaunchRouteName(eventName) && readVersion() == kLaunchRouteVersion ? EventRoute::kLaunch
                                                                                : EventRoute::kWebService;
}

enum class ServiceDecision {
    kSend,            // values to send: the key is sent, and deleted on success
    kSkipNoValues,    // no named values: not reported; goes with its GUID key
    kKeepUnreadable,  // the values could not be read: event and GUID key stay
    kKeepUnsendable,  // only values of types that cannot be sent: both stay
};

// The web-service route's decision from CNvRegistryEnum::ReadRegistryEnum's
// answer, values and count of values left out for their type.
[[nodiscard]] ServiceDecision DecideServiceEvent(DWORD readResult, const RegistryValueMap& values, DWORD leftOut);

enum class LaunchDecision {
    kLaunch,      // one start per code, then the key is deleted
    kKeepNoCode,  // the counters yield no code: event and GUID key stay
    kKeepOffline, // the Internet check did not answer "connected": both stay
};

// The launch route's decision for the codes the readers produced.
// `askPresence` (the Internet check) is called only when there are codes.
template <typename AskPresence>
[[nodiscard]] LaunchDecision DecideLaunchEvent(const std::vector<std::wstring>& codes, AskPresence&& askPresence) {
    if (codes.empty()) return LaunchDecision::kKeepNoCode;
    return askPresence() == connectivity::kConnected ? LaunchDecision::kLaunch : LaunchDecision::kKeepOffline;
}

// Whether `code`, whose query string is now `queryString`, is still to be
// started: not when an earlier run started it with the same query string
// (that container reported it). A changed query string (a counter that has
// grown since) is a report of its own.
[[nodiscard]] bool LaunchDue(const StartedLaunches& earlier, const std::wstring& code, const std::wstring& queryString);
