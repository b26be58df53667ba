#pragma once
// How long the presence check may hold its caller. Every step of the chain
// blocks on the calling thread; left to the system, one connect to a host
// that drops the attempt waits for the system's own connect time-out (21 s on
// Windows, over two minutes under Wine), and the check holds the program's
// single-instance guard all that time.
#include "connectivity/connection_state.h"
#include "platform/win32.h"

#include <cstdint>

namespace connectivity {

struct CheckLimits {
    // One TCP connect. A reachable host answers the handshake within one
    // round trip; 5 s also covers one lost SYN, which Windows sends again
    // after its 3 s initial retransmission time-out. The web service's
    // connect time-out is the same.
    DWORD connectMilliseconds = 5000;
    // The whole check: the chain makes at most two connects (keep-alive host,
    // one proxy), and the rest (name lookups, registry, proxy detection) gets
    // another 5 s. A step already under way when the time is up is not cut
    // short (a name lookup or proxy detection has only the system's own
    // time-outs), but no further step starts, and a connect waits no longer
    // than what is left.
    DWORD checkMilliseconds = 15000;
};

// What a step answers when the check's time was up before it could start.
inline constexpr DWORD kCheckTimeUp = ERROR_TIMEOUT;

// The answer of a chain that stops because the check's time is up: state -1
// (not known), kCheckTimeUp.
[[nodiscard]] inline DWORD AnswerCheckTimeUp(int32_t* state) noexcept {
    *state = kConnectionUnknown;
    return kCheckTimeUp;
}

// While it lives, the calling thread's check must end `milliseconds` from
// now. Nested scopes keep the earlier end.
class CheckDeadline {
public:
    explicit CheckDeadline(DWORD milliseconds) noexcept;
    ~CheckDeadline();
    CheckDeadline(const CheckDeadline&) = delete;
    CheckDeadline& operator=(const CheckDeadline&) = delete;

private:
    ULONGLONG previous_;
};

// Milliseconds left of the calling thread's check, at most `cap`; `cap` when
// no check is running on this thread; 0 once the time is up.
[[nodiscard]] DWORD CheckTimeLeft(DWORD cap) noexcept;
// True when a check runs on this thread and its time is up.
[[nodiscard]] bool CheckTimeIsUp() noexcept;

}  // namespace connectivity
