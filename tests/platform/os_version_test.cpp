/*
 * Checks Plinth::IsOsPlatform in two forms. The one-argument form asks the running system. The
 * other takes a WinOSVersionAPI, and a recording implementation captures the version record, type
 * mask and condition mask it receives, then returns a scripted answer.
 */
#include "platform/os_version.h"

#include <gtest/gtest.h>

namespace {

TEST(IsOsPlatform, NtFamilyIsRecognisedAndOthersAreNot) {
    // The suite runs on the NT family, so only that platform id answers true here.
    EXPECT_TRUE(Plinth::IsOsPlatform(VER_PLATFORM_WIN32_NT));
    EXPECT_FALSE(Plinth::IsOsPlatform(VER_PLATFORM_WIN32_WINDOWS));
    EXPECT_FALSE(Plinth::IsOsPlatform(VER_PLATFORM_WIN32s));
}

// Records what the check asks and answers a scripted result.
class RecordingVersionApi : public Plinth::WinOSVersionAPI {
public:
    explicit RecordingVersionApi(BOOL answer) : answer_(answer) {}
    // Copies the request fields before answering, so the test can check them after the call
    // returns.
    BOOL VerifyVersionInfo(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) override {
        size = info->dwOSVersionInfoSize;
        platform = info->dwPlatformId;
        mask = typeMask;
        condition = conditionMask;
        return answer_;
    }
    DWORD size = 0, platform = 0, mask = 0;
    DWORDLONG condition = 0;

private:
    BOOL answer_;
};

TEST(IsOsPlatform, AsksForAnEqualPlatformIdWithTheExtendedRecord) {
    RecordingVersionApi api(TRUE);
    EXPECT_TRUE(Plinth::IsOsPlatform(2, api));
    // 284 is the byte size of the extended record, OSVERSIONINFOEXW.
    EXPECT_EQ(api.size, 284u);
    EXPECT_EQ(api.platform, 2u);
    EXPECT_EQ(api.mask, static_cast<DWORD>(VER_PLATFORMID));
    // The condition mask must ask for the platform id to be equal, not merely compared another
    // way.
    EXPECT_EQ(api.condition, ::VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL));
}

TEST(IsOsPlatform, OnlyAnAnswerOfExactlyOneCounts) {
    RecordingVersionApi zero(0), two(2), minusOne(-1);
    EXPECT_FALSE(Plinth::IsOsPlatform(2, zero));
    // The answers 2 and -1 are non-zero yet still count as false, so the check compares the result
    // with exactly 1.
    EXPECT_FALSE(Plinth::IsOsPlatform(2, two));
    EXPECT_FALSE(Plinth::IsOsPlatform(2, minusOne));
}

}  // namespace
