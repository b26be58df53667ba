/*
 * Checks how the OS class number comes from a platform id and a major.minor version, first through
 * a table of boundary versions given to the pure classifier, then through the running system's own
 * version query. The first test covers every row of its table; the second only bounds the answer.
 */
#include "connectivity/os_class.h"

#include "connectivity/platform_net_codes.h"

#include <gtest/gtest.h>

namespace {

// Windows CE's platform id, which no desktop header names.
constexpr DWORD kWindowsCePlatform = 3;

TEST(OsClass, ClassifiesPlatformAndVersion) {
    // Rows sit at the edges: Windows 4.0 gives 0, 4.1 up to 4.89 give 1, 4.90 gives 2; NT 3.51 and
    // 4.0 give 3, 5.2 gives 4, 6.0 and 10.0 give 5; Win32s and CE fail with kNetUnknownPlatform.
    const struct {
        DWORD platformId;
        DWORD major;
        DWORD minor;
        DWORD code;
        int32_t osClass;
    } cases[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 0, 0},    {VER_PLATFORM_WIN32_WINDOWS, 4, 1, 0, 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 89, 0, 1},   {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 0, 2},
        {VER_PLATFORM_WIN32_NT, 3, 51, 0, 3},        {VER_PLATFORM_WIN32_NT, 4, 0, 0, 3},
        {VER_PLATFORM_WIN32_NT, 5, 2, 0, 4},         {VER_PLATFORM_WIN32_NT, 6, 0, 0, 5},
        {VER_PLATFORM_WIN32_NT, 10, 0, 0, 5},        {VER_PLATFORM_WIN32s, 3, 1, kNetUnknownPlatform, -1},
        {kWindowsCePlatform, 4, 0, kNetUnknownPlatform, -1},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so each row proves the classifier writes the class,
        // including -1 when it fails.
        int32_t osClass = 9;
        EXPECT_EQ(connectivity::OsClassOfVersion(c.platformId, c.major, c.minor, osClass), c.code)
            << c.platformId << " " << c.major << "." << c.minor;
        EXPECT_EQ(osClass, c.osClass) << c.platformId << " " << c.major << "." << c.minor;
    }
}

TEST(OsClass, TheRunningSystemIsOfTheNtFamily) {
    int32_t osClass = -1;
    EXPECT_EQ(connectivity::DetermineOsClass(&::GetVersionExA, osClass), 0u);
    // Only a lower bound: classes 3 and up are the NT rows of the table above, whatever version
    // the host reports.
    EXPECT_GE(osClass, 3);
}

}  // namespace
