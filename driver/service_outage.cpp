#include "driver/service_outage.h"

#include <wininet.h>
#include "platform/hresult_code.h"

namespace instrumentation {
namespace {

// The block of Win32 codes reserved for WinINet; newer systems add codes
// beyond INTERNET_ERROR_LAST of any one SDK, so the block counts, not a list.
constexpr unsigned long kFirstWinInetError = INTERNET_ERROR_BASE + 1;
constexpr unsigned long kLastWinInetError = 12999;

}  // namespace

bool GotNoHttpAnswer(HRESULT hr) noexcept {
    const DWORD code = Plinth::Win32CodeOf(hr);
    if (code < kFirstWinInetError || code > kLastWinInetError) return false;
    // The library's refusal of a 3xx: the service did answer.
    return code != ERROR_HTTP_REDIRECT_FAILED;
}

void CServiceOutage::Called(const SendInstruResult& result) noexcept {
    if (result.bSucceeded && !result.bCompleted && result.hResult == S_OK) return;  // nothing was called
    if (!GotNoHttpAnswer(result.hResult)) {
        m_withoutAnswer = 0;
        return;
    }
    m_lastFailure = result.hResult;
    if (++m_withoutAnswer >= kCallsWithoutAnswer) m_gaveUp = true;
}

}  // namespace instrumentation
