#include "platform/os_version.h"

namespace Plinth {

BOOL WinOSVersionAPI::VerifyVersionInfo(OSVERSIONINFOEXW* versionInfo, DWORD typeMask,
                                        DWORDLONG conditionMask) {
    return ::VerifyVersionInfoW(versionInfo, typeMask, conditionMask);
}

bool IsOsPlatform(DWORD platformId, WinOSVersionAPI& api) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);  // the extended record, 284 bytes
    info.dwPlatformId = platformId;
    const DWORDLONG condition = ::VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL);
    // Only a plain TRUE counts; any other non-zero answer is not trusted.
    return api.VerifyVersionInfo(&info, VER_PLATFORMID, condition) == 1;
}

bool IsOsPlatform(DWORD platformId) {
    internal::OSInfoProxy<WinOSVersionAPI> proxy;
    return IsOsPlatform(platformId, proxy.Impl());
}

}  // namespace Plinth
