#include "connectivity/internet_presence.h"

#include "connectivity/platform_net.h"
#include "connectivity/platform_net_codes.h"

// Interim: the probes follow; until then the answer is "unknown", which
// leaves launch-route events for a later run.
int32_t QueryInternetPresence() {
    int32_t state = kConnectionUnknown;
    return QueryConnectionState(&state) == ERROR_SUCCESS ? state : kConnectionUnknown;
}

DWORD QueryConnectionState(int32_t* state) {
    if (state == nullptr) return ERROR_INVALID_PARAMETER;
    *state = kConnectionUnknown;
    if (!IsPlatformNetInitialised()) {
        const DWORD result = PlatformNetInitialize();
        if (result != ERROR_SUCCESS && result != kNetAlreadyInitialised) return result;
        if (!IsPlatformNetInitialised()) return kNetNotInitialised;
    }
    return ERROR_SUCCESS;
}
