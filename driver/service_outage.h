#pragma once
// When the pass stops calling the web service for the rest of a run. Each
// call of the export that gets no HTTP answer at all costs up to the
// library's deadline, and the pass makes one call per pending event: against
// a service that is down, unreachable or silent, a backlog of a few hundred
// events would hold the run (and the single-instance guard) for most of an
// hour and report nothing. After a few such calls in a row the service is
// plainly away; every event left is kept, with its GUID key, for the next run.
#include "wsclient/send_instru_result.h"

namespace instrumentation {

// True when a call's HRESULT says no HTTP answer came back at all: the
// connection could not be made or was lost before an answer, name resolution
// or the TLS handshake failed, or the exchange timed out (WinINet's own
// errors, which the library passes on as HRESULT_FROM_WIN32 of 12xxx). Any
// answer, a SOAP fault, an error status, a redirect, a body that does not
// parse, counts as an answer: the service is there.
[[nodiscard]] bool GotNoHttpAnswer(HRESULT hr) noexcept;

class CServiceOutage {
public:
    // Three in a row: one lost connection or one slow answer is weather and
    // must not cost the rest of the backlog; three consecutive calls with no
    // answer, seconds apart, mean the service is away for this run. Against
    // a silent service that is at most three deadlines (24 s) instead of one
    // per event; the next scheduled run tries again.
    static constexpr unsigned kCallsWithoutAnswer = 3;

    // Notes the record of one call. An answer of any kind starts the count
    // again; a call that could not be made (library not bound) leaves it.
    void Called(const SendInstruResult& result) noexcept;
    // True once the service is taken as away: no more calls this run.
    [[nodiscard]] bool GaveUp() const noexcept { return m_gaveUp; }
    // Counts an event that was not sent because the pass gave up.
    void Left() noexcept { ++m_left; }
    [[nodiscard]] unsigned EventsLeft() const noexcept { return m_left; }
    // The HRESULT of the call that made the pass give up.
    [[nodiscard]] HRESULT LastFailure() const noexcept { return m_lastFailure; }

private:
    unsigned m_withoutAnswer = 0;
    unsigned m_left = 0;
    HRESULT m_lastFailure = S_OK;
    bool m_gaveUp = false;
};

}  // namespace instrumentation
