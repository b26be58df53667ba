#pragma once
// The classic event-tracing entry points the ETW log uses, kept in a table so
// tests can stand in for the system (under Wine RegisterTraceGuidsW is a stub
// and TraceEvent fails) and capture what would be sent.
#include "platform/swappable_calls.h"
#include "platform/unique_resource.h"

#include <evntrace.h>

namespace ETWLogging {

struct TraceApi {
    decltype(&::RegisterTraceGuidsW) registerTraceGuids;
    decltype(&::UnregisterTraceGuids) unregisterTraceGuids;
    decltype(&::TraceEvent) traceEvent;
    decltype(&::GetTraceLoggerHandle) getTraceLoggerHandle;
    decltype(&::GetTraceEnableLevel) getTraceEnableLevel;
    decltype(&::GetTraceEnableFlags) getTraceEnableFlags;
};

// The table in force (Active()): the system's, unless a test replaced it.
[[nodiscard]] Plinth::SwappableCalls<TraceApi>& SwappableTraceApi() noexcept;

namespace detail {
struct TraceRegistrationTraits {
    using Type = TRACEHANDLE;
    static Type None() noexcept { return 0; }
    static void Close(Type handle) noexcept { SwappableTraceApi().Active().unregisterTraceGuids(handle); }
};
}  // namespace detail

// A provider registration, unregistered by its owner's destruction.
using UniqueTraceRegistration = Plinth::UniqueResource<detail::TraceRegistrationTraits>;

}  // namespace ETWLogging
