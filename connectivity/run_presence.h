#pragma once
// The launch route's Internet question for one run of the pass.
#include "connectivity/internet_presence.h"

#include <cstdint>

namespace connectivity {

// Asks QueryInternetPresence for each launch-route event, until it answers
// something other than 1: that answer is kept and given to every later
// event of the run without checking again. A check that did not find the
// Internet costs up to its whole limit, and nothing in one run makes a
// second one likelier to find it; the next scheduled run asks afresh. An
// answer of 1 is not kept: the next event asks again, as it always has.
class RunInternetPresence {
public:
    using Query = int32_t (*)();
    explicit RunInternetPresence(Query query = &QueryInternetPresence) noexcept : query_(query) {}

    [[nodiscard]] int32_t Ask();

private:
    Query query_;
    bool answered_ = false;
    int32_t answer_ = kConnectionUnknown;
};

}  // namespace connectivity
