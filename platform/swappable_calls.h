#pragma once
// A table of system calls that tests may swap out, to produce answers the
// system under Wine does not give and to see what would have been asked.
#include <atomic>

namespace Plinth {

// Holds the table in force: `system` unless a ScopedReplacement lives.
// Construction is constexpr so that a holder at namespace scope is ready
// before any static constructor calls through it.
template <typename Table>
class SwappableCalls {
public:
    // Puts `table` in force while it lives and then restores the table that
    // was in force before it, so replacements nest. For tests only.
    class ScopedReplacement {
    public:
        ScopedReplacement(SwappableCalls& holder, const Table& table) noexcept
            : holder_(holder), previous_(holder.active_.exchange(&table, std::memory_order_acq_rel)) {}
        ~ScopedReplacement() { holder_.active_.store(previous_, std::memory_order_release); }
        ScopedReplacement(const ScopedReplacement&) = delete;
        ScopedReplacement& operator=(const ScopedReplacement&) = delete;

    private:
        SwappableCalls& holder_;
        const Table* previous_;
    };

    // `system` must outlive the holder.
    explicit constexpr SwappableCalls(const Table& system) noexcept : active_(&system) {}
    SwappableCalls(const SwappableCalls&) = delete;
    SwappableCalls& operator=(const SwappableCalls&) = delete;

    [[nodiscard]] const Table& Active() const noexcept { return *active_.load(std::memory_order_acquire); }

private:
    std::atomic<const Table*> active_;
};

}  // namespace Plinth
