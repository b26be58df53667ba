#include "logging/trace_api.h"

#include <atomic>

namespace ETWLogging {

namespace {

const TraceApi kSystemTraceApi = {
    &::RegisterTraceGuidsW, &::UnregisterTraceGuids, &::TraceEvent,
    &::GetTraceLoggerHandle, &::GetTraceEnableLevel, &::GetTraceEnableFlags,
};

std::atomic<const TraceApi*> g_api{&kSystemTraceApi};

}  // namespace

const TraceApi& GetTraceApi() noexcept { return *g_api.load(std::memory_order_acquire); }

void SetTraceApiForTesting(const TraceApi* api) noexcept {
    g_api.store(api != nullptr ? api : &kSystemTraceApi, std::memory_order_release);
}

}  // namespace ETWLogging
