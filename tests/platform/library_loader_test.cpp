/*
 * Tests the library-loading helpers: IsAbsolutePath, LoadSystemLibrary, which loads only from the
 * system folder, and LoadLibraryAbsolute, which accepts only full paths. Module paths are compared
 * after lowering with Lower, so differences of case alone do not fail a test. Failures are checked
 * through the thread's last error, set to 0 before each call so a stale value cannot satisfy the
 * check.
 */
#include "platform/library_loader.h"

#include "platform/module_identity.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>

namespace {

std::wstring Lower(std::wstring text) {
    // Lowers each character with towlower, enough to compare paths that differ only in case.
    for (auto& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

TEST(IsAbsolutePath, NeedsARootNameAndARootDirectory) {
    const struct {
        const wchar_t* path;
        bool absolute;
    } cases[] = {
        {L"C:\\Program Files\\x.dll", true},
        {L"c:/x.dll", true},
        {L"\\\\server\\share\\x.dll", true},
        {L"\\\\?\\C:\\x.dll", true},
        {L"NvRtMui.dll", false},
        {L"C:x.dll", false},       // drive-relative: depends on that drive's current folder
        {L"C:", false},
        {L"\\x.dll", false},       // rooted, but on whichever drive is current
        {L"..\\x.dll", false},
        {L"\\\\server", false},    // a server name without a root directory
        {L"\\\\\\x.dll", false},
        {L"", false},
    };
    // A path counts as absolute only when a root name, such as a drive, a server share or the
    // long-form prefix, is followed by a root directory.
    for (const auto& c : cases) EXPECT_EQ(Plinth::IsAbsolutePath(c.path), c.absolute) << c.path;
}

TEST(LoadSystemLibrary, LoadsFromTheSystemFolder) {
    const Plinth::UniqueModule module = Plinth::LoadSystemLibrary(L"advapi32.dll");
    ASSERT_TRUE(module);
    wchar_t system[MAX_PATH] = {};
    // GetSystemDirectoryW answers 0 on failure.
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH), 0u);
    EXPECT_EQ(Lower(Plinth::GetModuleFileNameString(module.Get())),
              Lower(std::wstring(system) + L"\\advapi32.dll"));
}

TEST(LoadSystemLibrary, DoesNotFindALibraryBesideTheProgram) {
    // identity_none.dll lies beside the test program, where the default search
    // would find it first.
    ::SetLastError(0);
    // The call must fail and set an error, which shows the program's own folder is not searched.
    EXPECT_FALSE(Plinth::LoadSystemLibrary(L"identity_none.dll"));
    EXPECT_NE(::GetLastError(), 0u);
}

TEST(LoadSystemLibrary, RefusesAMissingName) {
    for (const wchar_t* name : {static_cast<const wchar_t*>(nullptr), L""}) {
        ::SetLastError(0);
        EXPECT_FALSE(Plinth::LoadSystemLibrary(name));
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(LoadLibraryAbsolute, LoadsOnlyAFullPath) {
    const std::wstring full = nvtest::BinDir() + L"identity_none.dll";
    const Plinth::UniqueModule module = Plinth::LoadLibraryAbsolute(full.c_str());
    ASSERT_TRUE(module);
    // The library beside the program loads when named by its full path.
    EXPECT_EQ(Lower(Plinth::GetModuleFileNameString(module.Get())), Lower(full));

    // A bare name and a dot-relative path are refused with ERROR_INVALID_PARAMETER, just like
    // null, instead of being searched for.
    for (const wchar_t* path : {static_cast<const wchar_t*>(nullptr), L"identity_none.dll",
                                L".\\identity_none.dll"}) {
        ::SetLastError(0);
        EXPECT_FALSE(Plinth::LoadLibraryAbsolute(path)) << (path ? path : L"(null)");
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(LoadLibraryAbsolute, AMissingFileGivesTheSystemError) {
    const std::wstring missing = nvtest::BinDir() + L"no-such-library.dll";
    ::SetLastError(0);
    EXPECT_FALSE(Plinth::LoadLibraryAbsolute(missing.c_str()));
    // A full path to a file that does not exist passes the check and fails in the loader with
    // ERROR_MOD_NOT_FOUND.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

}  // namespace
