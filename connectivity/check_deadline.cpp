/*
 * Keeps a per-thread end time for the running presence check: a CheckDeadline scope sets it and
 * restores the previous end when it is destroyed, while CheckTimeLeft and CheckTimeIsUp read it to
 * bound connects and to stop further steps.
 */
#include "connectivity/check_deadline.h"

namespace connectivity {

namespace {

constexpr ULONGLONG kNoDeadline = 0;

// The end of the check running on this thread (GetTickCount64), or none.
thread_local ULONGLONG t_deadline = kNoDeadline;

}  // namespace

CheckDeadline::CheckDeadline(DWORD milliseconds) noexcept : previous_(t_deadline) {
    const ULONGLONG end = ::GetTickCount64() + milliseconds;
    // An inner scope can only tighten the end: with an outer end 10 s away, a nested 15 s scope
    // keeps the outer end.
    if (t_deadline == kNoDeadline || end < t_deadline) t_deadline = end;
}

CheckDeadline::~CheckDeadline() { t_deadline = previous_; }

DWORD CheckTimeLeft(DWORD cap) noexcept {
    if (t_deadline == kNoDeadline) return cap;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= t_deadline) return 0;
    const ULONGLONG left = t_deadline - now;
    return left < cap ? static_cast<DWORD>(left) : cap;
}

bool CheckTimeIsUp() noexcept { return t_deadline != kNoDeadline && ::GetTickCount64() >= t_deadline; }

}  // namespace connectivity
