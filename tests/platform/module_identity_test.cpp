/*
 * Tests the module-identity helpers in Plinth. NormalizeFileVersion turns a stored version of four
 * comma-separated numbers into dotted form and returns any other text as stored.
 * GetModuleFileNameString returns a module's full path, including paths longer than 255
 * characters, and returns empty text for a handle that names no module. SplitModulePath cuts that
 * path at its last backslash and leaves its outputs alone when it fails. GetOwnModuleIdentity is
 * checked through fixture DLLs, each of which reports the identity it computed for itself, and
 * through the test program, whose identity is computed once and returned by reference.
 */
#include "platform/module_identity.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

namespace {

using Plinth::GetModuleFileNameString;

// Worked rows: "1, 2, 3, 4" scans because each blank follows a comma. "1,2,3" has only three
// numbers and "v1,2,3,4" fails at its first character, so both come back as stored. 4294967295,
// the largest 32-bit value, is still taken.
TEST(NormalizeFileVersion, CommaFormsBecomeDottedOthersStayAsStored) {
    const struct {
        const wchar_t* stored;
        const wchar_t* expected;
    } cases[] = {
        {L"1,2,3,4", L"1.2.3.4"},
        {L"1, 2, 3, 4", L"1.2.3.4"},
        {L"  10,  0 , 7,4", L"  10,  0 , 7,4"},  // a blank before a comma does not scan
        {L"4294967295,0,0,1", L"4294967295.0.0.1"},
        {L"1,2,3,4 (release)", L"1.2.3.4"},     // scanning stops after the fourth number
        {L"1.2.3.4", L"1.2.3.4"},
        {L"1,2,3", L"1,2,3"},
        {L"", L""},
        {L"v1,2,3,4", L"v1,2,3,4"},
    };
    for (const auto& c : cases) EXPECT_EQ(Plinth::NormalizeFileVersion(c.stored), c.expected) << "stored: " << testing::PrintToString(std::wstring(c.stored));
}

// A null handle asks for the program's own file. The path must end in ".exe", contain no NUL
// character and equal the build folder plus the test program's name.
TEST(GetModuleFileNameString, ProgramPathIsWholeAndAbsolute) {
    const std::wstring path = GetModuleFileNameString(nullptr);
    // A size above 3 keeps the substr(size - 4) below within range.
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path.substr(path.size() - 4), L".exe");
    EXPECT_EQ(path.find(L'\0'), std::wstring::npos);
    EXPECT_EQ(path, nvtest::BinDir() + L"version_info_tests.exe");
}

TEST(GetModuleFileNameString, PathLongerThan255CharactersComesBackWhole) {
    // Two folder levels of 120 characters take the path past one and two
    // growth steps of the buffer.
    const std::wstring dir = nvtest::ScratchDirectory(L"longpath") + L"\\" + std::wstring(120, L'a') +
                             L"\\" + std::wstring(120, L'b');
    const std::wstring target = dir + L"\\identity_none.dll";
    nvtest::InstallCopy(nvtest::BinDir() + L"identity_none.dll", target);
    // The target must exceed 265 characters, which is well past a first buffer of 256.
    ASSERT_GT(target.size(), 255u + 10u);

    Plinth::UniqueModule module(::LoadLibraryExW((L"\\\\?\\" + target).c_str(), nullptr, 0));
    ASSERT_TRUE(module) << "load failed, error " << ::GetLastError();
    const std::wstring path = GetModuleFileNameString(module.Get());
    // The loader may report the long form with or without its \\?\ prefix.
    const std::wstring plain = path.rfind(L"\\\\?\\", 0) == 0 ? path.substr(4) : path;
    EXPECT_EQ(plain, target);
}

TEST(GetModuleFileNameString, UnknownModuleGivesEmptyText) {
    // A handle value that names no loaded module makes the lookup fail, and the result is empty
    // text rather than an error.
    EXPECT_EQ(GetModuleFileNameString(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10))), L"");
}

TEST(SplitModulePath, SplitsAtTheLastBackslash) {
    // Both outputs start as "untouched", so the asserts show the call overwrote them.
    std::wstring directory = L"untouched", file = L"untouched";
    ASSERT_TRUE(Plinth::SplitModulePath(nullptr, directory, file));
    // The directory comes back without its trailing backslash, while BinDir() ends with one.
    EXPECT_EQ(directory + L"\\", nvtest::BinDir());
    EXPECT_EQ(file, L"version_info_tests.exe");
}

// When the path lookup fails, the outputs keep the text they had before the call.
TEST(SplitModulePath, FailureLeavesOutputsUnchanged) {
    std::wstring directory = L"dir", file = L"file";
    EXPECT_FALSE(Plinth::SplitModulePath(reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10)), directory, file));
    EXPECT_EQ(directory, L"dir");
    EXPECT_EQ(file, L"file");
}

// Loads a fixture module and asks it for the identity it computes for itself.
struct FixtureIdentity {
    std::wstring path, directory, version;
};
// Loads the named fixture from the build folder, finds its NvFixtureIdentity export and calls it
// with three out pointers. On any failure it records the failure with ADD_FAILURE and returns an
// empty identity, so the later comparisons fail against empty texts instead of crashing.
FixtureIdentity IdentityOf(const wchar_t* moduleName) {
    const std::wstring file = nvtest::BinDir() + moduleName;
    HMODULE module = ::LoadLibraryW(file.c_str());  // stays loaded: the texts live in it
    if (!module) {
        ADD_FAILURE() << "cannot load " << testing::PrintToString(file) << ", error " << ::GetLastError();
        return {};
    }
    using Fn = void (*)(const wchar_t**, const wchar_t**, const wchar_t**);
    // Converting through void* turns the FARPROC into the three-pointer function type.
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, "NvFixtureIdentity")));
    if (!fn) {
        ADD_FAILURE() << "fixture export missing";
        return {};
    }
    const wchar_t *path = nullptr, *directory = nullptr, *version = nullptr;
    fn(&path, &directory, &version);
    // The returned texts are copied into std::wstring members here.
    return {path, directory, version};
}

// Each DLL reports its own path, not the test program's, which shows the identity follows the
// module that holds the code. A version stored with commas comes back dotted, and identity_none
// has no version to report.
TEST(GetOwnModuleIdentity, ReportsTheModuleHoldingTheCodeWithItsDottedVersion) {
    const struct {
        const wchar_t* module;
        const wchar_t* version;
    } cases[] = {
        {L"identity_commas.dll", L"1.2.3.4"},
        {L"identity_dotted.dll", L"5.6.7.8"},
        {L"identity_none.dll", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.module)));
        const FixtureIdentity identity = IdentityOf(c.module);
        EXPECT_EQ(identity.path, nvtest::BinDir() + c.module);
        EXPECT_EQ(identity.directory, nvtest::BinDir());
        EXPECT_EQ(identity.version, c.version);
    }
}

// The test program carries no version resource, so only its version is empty. The final line shows
// a second call returns the very same object.
TEST(GetOwnModuleIdentity, TestProgramWithoutVersionResourceStillHasPathAndDirectory) {
    const Plinth::ModuleIdentity& identity = Plinth::GetOwnModuleIdentity();
    EXPECT_EQ(identity.path, GetModuleFileNameString(nullptr));
    EXPECT_EQ(identity.directory, nvtest::BinDir());
    EXPECT_EQ(identity.version, L"");
    EXPECT_EQ(&identity, &Plinth::GetOwnModuleIdentity());  // computed once, kept
}

}  // namespace
