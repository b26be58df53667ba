/*
 * Puts the system's classic event-tracing functions into one table, and gives out one process-wide
 * holder through which those calls are reached.
 */
#include "logging/trace_api.h"

namespace ETWLogging {

namespace {

const TraceApi kSystemTraceApi = {
    &::RegisterTraceGuidsW, &::UnregisterTraceGuids, &::TraceEvent,
    &::GetTraceLoggerHandle, &::GetTraceEnableLevel, &::GetTraceEnableFlags,
};

// Each call to SwappableTraceApi returns a reference to this one object, so all callers share the
// same holder and its table.
Plinth::SwappableCalls<TraceApi> g_api{kSystemTraceApi};

}  // namespace

Plinth::SwappableCalls<TraceApi>& SwappableTraceApi() noexcept { return g_api; }

}  // namespace ETWLogging
