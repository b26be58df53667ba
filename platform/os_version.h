#pragma once
#include "platform/win32.h"

#include <memory>

namespace Plinth {

// Thin interface over VerifyVersionInfoW, so that the platform check can be
// exercised with a substitute.
class WinOSVersionAPI {
public:
    // Slot 0: forwards to VerifyVersionInfoW and returns its result unchanged.
    virtual BOOL VerifyVersionInfo(OSVERSIONINFOEXW* versionInfo, DWORD typeMask,
                                   DWORDLONG conditionMask);
    virtual ~WinOSVersionAPI() = default;
};

namespace internal {

// Holds the implementation object through which a version question is asked;
// lives only for the length of one question.
template <typename Api>
class OSInfoProxy {
public:
    OSInfoProxy() : impl_(std::make_unique<Api>()) {}
    Api& Impl() noexcept { return *impl_; }

private:
    std::unique_ptr<Api> impl_;
};

}  // namespace internal

// True when the running system's platform id equals `platformId` (2 is the
// NT family): VerifyVersionInfoW must answer exactly 1. False on any failure.
[[nodiscard]] bool IsOsPlatform(DWORD platformId);
[[nodiscard]] bool IsOsPlatform(DWORD platformId, WinOSVersionAPI& api);

}  // namespace Plinth
