/*
 * Maps the reported platform id and version numbers onto coarse OS classes; DetermineOsClass
 * fetches them through the GetVersionExA it is given.
 */
#include "connectivity/os_class.h"

#include "connectivity/platform_net_codes.h"
#include "platform/last_error.h"

namespace connectivity {

DWORD OsClassOfVersion(DWORD platformId, DWORD major, DWORD minor, int32_t& osClass) noexcept {
    osClass = kOsClassUnknown;
    switch (platformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        // The 9x family is split by minor version: 0 gives class 0, 10 gives 1, 90 gives 2.
        osClass = minor == 0 ? kOsClassWin95 : (minor < 90 ? 1 : 2);
        return ERROR_SUCCESS;
    case VER_PLATFORM_WIN32_NT:
        // The NT family is split by major version: 4 gives 3, 5 gives 4, 6 or 10 gives 5.
        osClass = major <= 4 ? 3 : (major == 5 ? 4 : 5);
        return ERROR_SUCCESS;
    default:
        return kNetUnknownPlatform;
    }
}

DWORD DetermineOsClass(decltype(&::GetVersionExA) getVersionEx, int32_t& osClass) {
    osClass = kOsClassUnknown;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!getVersionEx(&version)) return Plinth::LastErrorOr(ERROR_INVALID_FUNCTION);
    return OsClassOfVersion(version.dwPlatformId, version.dwMajorVersion, version.dwMinorVersion, osClass);
}

}  // namespace connectivity
