#pragma once
// Counts heap allocations made through operator new in the test process,
// to show that a hot path allocates nothing.
#include <atomic>
#include <cstddef>

namespace nvlogtest {

std::size_t AllocationCount() noexcept;

}  // namespace nvlogtest
