/*
 * Answers whether the Internet is reachable. QueryInternetPresence first honours a stored
 * administrator override, then runs QueryConnectionState. Under one per-thread deadline, that
 * function initialises the platform layer on demand and walks the chain: a connected dial-up entry
 * settles it, otherwise the local address check must find an address before the reachability probe
 * decides.
 */
#include "connectivity/internet_presence.h"

#include "connectivity/check_deadline.h"
#include "connectivity/dial_up_check.h"
#include "connectivity/local_address_check.h"
#include "connectivity/platform_net.h"
#include "connectivity/platform_net_codes.h"
#include "connectivity/reachability_probe.h"
#include "connectivity/scrambled_dword.h"

bool ReadAssumeConnected(int32_t& presence) {
    DWORD value = 0;
    if (ReadScrambledDword(connectivity::kAssumeConnectedKey, connectivity::kAssumeConnectedValue, value) !=
        ERROR_SUCCESS)
        return false;
    // Any non-zero stored value counts as connected: 2 gives 1, 0 gives 0.
    presence = value != 0 ? connectivity::kConnected : connectivity::kNotConnected;
    return true;
}

int32_t QueryInternetPresence() {
    int32_t presence = connectivity::kConnectionUnknown;
    if (ReadAssumeConnected(presence)) return presence;
    int32_t state = connectivity::kConnectionUnknown;
    return QueryConnectionState(&state) == ERROR_SUCCESS ? state : connectivity::kConnectionUnknown;
}

DWORD QueryConnectionState(int32_t* state) {
    if (state == nullptr) return ERROR_INVALID_PARAMETER;
    *state = connectivity::kConnectionUnknown;
    // The deadline starts before initialisation, so time spent loading libraries counts against
    // the check limit too.
    const connectivity::CheckDeadline deadline(connectivity::ThePlatformNet().Limits().checkMilliseconds);
    if (!IsPlatformNetInitialised()) {
        const DWORD result = PlatformNetInitialize();
        // Another thread may have finished initialising in between.
        if (result != ERROR_SUCCESS && result != kNetAlreadyInitialised) return result;
        if (!IsPlatformNetInitialised()) return kNetNotInitialised;
    }

    DWORD result = CheckDialUpConnection(state);
    // A dial-up failure is not final: its code and state are overwritten by the local address
    // check.
    if (result == ERROR_SUCCESS && *state == connectivity::kConnected) return ERROR_SUCCESS;
    result = CheckLocalAddress(state);
    if (result != ERROR_SUCCESS || *state != connectivity::kConnected) return result;
    if (connectivity::CheckTimeIsUp()) return connectivity::AnswerCheckTimeUp(state);
    return ProbeInternetReachability(state);
}
