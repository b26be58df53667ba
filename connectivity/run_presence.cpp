/*
 * Keeps the first non-connected answer for later calls; a connected answer is asked again.
 */
#include "connectivity/run_presence.h"

namespace connectivity {

int32_t RunInternetPresence::Ask() {
    if (answered_) return answer_;
    const int32_t answer = query_();
    if (answer != kConnected) {
        answered_ = true;
        answer_ = answer;
    }
    return answer;
}

}  // namespace connectivity
