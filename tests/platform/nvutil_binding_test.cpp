/*
 * Tests CNvUtilBinding, which looks for NvUtil.dll in set places, asks a validation callback about
 * each existing candidate in turn, loads the first one accepted through its hold and binds a table
 * of named exports. The order shown is the program folder, then the folder cached in the
 * nvutil64_install_dir registry value, then the newest version-named subfolder of the platform
 * folder's nvutil folder, and last the platform folder itself. The System table supplies
 * validation, the program folder and the administrators answer; here these read g_world, while the
 * registry and files are real. The cache is written only when administrators is enabled, and
 * Locate runs the same search without loading or caching.
 */
#include "platform/nvutil_binding.h"

#include "platform/library_loader.h"
#include "platform/module_identity.h"
#include "platform/module_trust.h"
#include "tests/support/module_swap.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

namespace {

using nvutil_detail::ComposePlatformFolder;
using nvutil_detail::ParseFolderVersion;

// A name is taken only if it starts with four unsigned decimal numbers joined by single commas,
// each fitting in 32 bits, with no sign or leading blank. Whatever follows the fourth number is
// ignored.
TEST(ParseFolderVersion, TakesFourNumbersAndIgnoresWhatFollows) {
    using Version = std::array<unsigned long, 4>;
    const struct {
        const wchar_t* name;
        bool parsed;
        Version version;
    } cases[] = {
        {L"1,2,3,4", true, {1, 2, 3, 4}},
        {L"1,10,0,0", true, {1, 10, 0, 0}},
        {L"1,2,3,4x", true, {1, 2, 3, 4}},
        {L"1,2,3,4,5", true, {1, 2, 3, 4}},
        {L"4294967295,0,0,1", true, {4294967295ul, 0, 0, 1}},
        {L"1,2,3", false, {}},
        {L"1,2,3,", false, {}},
        {L"1,2,,4", false, {}},
        {L"a,2,3,4", false, {}},
        {L"4294967296,0,0,0", false, {}},  // beyond 32 bits
        {L"-1,0,0,0", false, {}},          // no sign: "%lu" would make it the largest
        {L" 1,2,3,4", false, {}},
        {L"", false, {}},
    };
    for (const auto& c : cases) {
        // The parsed version is compared only when parsing succeeded.
        Version version{};
        EXPECT_EQ(ParseFolderVersion(c.name, version), c.parsed) << std::string(c.name, c.name + wcslen(c.name));
        if (c.parsed) {
            EXPECT_EQ(version, c.version);
        }
    }
}

// A configured folder wins, with one leading quote dropped and a trailing backslash added if
// missing. Otherwise a fixed subpath under Common Files is used. Both empty gives empty text, and
// "D:\" plus 260 characters, 263 in all, is too long and also gives empty text.
TEST(ComposePlatformFolder, EndsWithABackslashAndDropsALeadingQuote) {
    const std::wstring common = L"C:\\Program Files\\Common Files";
    const struct {
        const char* description;
        std::wstring configured;
        std::wstring commonFiles;
        std::wstring expected;
    } cases[] = {
        {"configured", L"D:\\Platform", common, L"D:\\Platform\\"},
        {"configured with backslash", L"D:\\Platform\\", common, L"D:\\Platform\\"},
        {"configured with a leading quote", L"\"D:\\Platform", common, L"D:\\Platform\\"},
        {"not configured", L"", common, L"C:\\Program Files\\Common Files\\Norvane\\Platform\\"},
        {"neither", L"", L"", L""},
        {"too long for MAX_PATH", L"D:\\" + std::wstring(MAX_PATH, L'x'), common, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ComposePlatformFolder(c.configured, c.commonFiles), c.expected) << c.description;
}

// The world a binding sees: the program's folder and the trust check's
// verdicts are the test's, the registry and the files are real.
struct World {
    std::wstring programFolder;
    DWORD programFolderResult = ERROR_SUCCESS;
    // Paths in this set are refused with kModuleSignerMismatch without running the real check.
    std::set<std::wstring> refused;
    // Every path handed to validation, in the order asked.
    std::vector<std::wstring> asked;
    bool administrators = false;
    // Put in place of each accepted file between the check and the load.
    std::wstring swapWith;
    std::vector<nvtest::SwapAttempt> swaps;
};
// The System entries are plain function pointers with no context, so they read this global, which
// SetUp resets.
World g_world;

DWORD TestProgramFolder(std::wstring& folder) {
    folder = g_world.programFolder;
    return g_world.programFolderResult;
}
// After an accepted check the swap is tried while the binding's hold is still open, so a refused
// swap shows the hold protects the file up to the load.
DWORD TestValidateModule(const std::wstring& path, Plinth::ModuleFileHold& hold) {
    g_world.asked.push_back(path);
    if (g_world.refused.count(path) != 0) return Plinth::kModuleSignerMismatch;
    const DWORD verdict = NvValidateModule(path, hold);
    if (verdict == ERROR_SUCCESS && !g_world.swapWith.empty())
        g_world.swaps = nvtest::TrySwapModule(path, g_world.swapWith);
    return verdict;
}
bool TestAdministrators() { return g_world.administrators; }

constexpr CNvUtilBinding::System kTestSystem{&TestValidateModule, &TestProgramFolder, &TestAdministrators};

std::wstring LoadedPath(const CNvUtilBinding& binding) {
    return binding.Module() != nullptr ? Plinth::GetModuleFileNameString(binding.Module()) : std::wstring();
}

class NvUtilBindingTest : public ::testing::Test {
protected:
    // Each test gets a fresh world, a program folder ending in a backslash, and a platform folder
    // configured through "CommonFiles Dir". Tests that loop over cases call SetUp again to start
    // each case over.
    void SetUp() override {
        g_world = World{};
        root_ = nvtest::ScratchDirectory(L"nvutil");
        g_world.programFolder = root_ + L"\\program\\";
        platform_ = root_ + L"\\platform";
        nvtest::EnsureDirectory(g_world.programFolder);
        nvtest::EnsureDirectory(platform_);
        qsr_.SetString(L"CommonFiles Dir", platform_);
    }

    static std::wstring Install(const std::wstring& folder) {
        const std::wstring path = folder + L"\\NvUtil.dll";
        nvtest::InstallCopy(nvtest::BinDir() + L"NvUtil.dll", path);
        return path;
    }
    std::wstring Versioned(const std::wstring& name) const { return platform_ + L"\\nvutil\\" + name; }

    std::wstring root_;
    std::wstring platform_;
    nvtest::FixedKey platformKey_{L"SOFTWARE\\Norvane\\Platform"};
    nvtest::FixedKey qsr_{L"SOFTWARE\\Norvane\\QSR"};
};

std::wstring CachedInstallDir() {
    wchar_t text[MAX_PATH] = {};
    DWORD size = sizeof(text);
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Norvane\\Platform", L"nvutil64_install_dir",
                       RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, text, &size) != ERROR_SUCCESS)
        return L"<none>";
    return text;
}

TEST_F(NvUtilBindingTest, BesideTheProgramWinsWithoutReadingTheRegistry) {
    const std::wstring beside = Install(root_ + L"\\program");
    platformKey_.SetString(L"nvutil64_install_dir", root_ + L"\\cached");
    Install(root_ + L"\\cached");
    Install(Versioned(L"1,0,0,0"));

    CNvUtilBinding binding(kTestSystem);
    ASSERT_EQ(binding.Load(), 0u);
    EXPECT_EQ(LoadedPath(binding), beside);
    // Only the copy beside the program was asked about, so the cached and versioned copies were
    // never considered.
    EXPECT_EQ(g_world.asked, std::vector<std::wstring>{beside});
}

// Expects a library already present at this fixed install path, since no copy is installed there.
TEST_F(NvUtilBindingTest, LoadsTheLibraryInstalledBesideTheProgram) {
    g_world.programFolder = L"C:\\Program Files\\Norvane\\Instrumentation\\";
    CNvUtilBinding binding(kTestSystem);
    ASSERT_EQ(binding.Load(), 0u);
    EXPECT_EQ(LoadedPath(binding), g_world.programFolder + L"NvUtil.dll");
    EXPECT_NE(binding.RegDeleteKeyEntry(), nullptr);
}

// Between the check and the load nobody can put another file in the checked
// one's place, wherever the candidate lies.
TEST_F(NvUtilBindingTest, TheCandidateLoadedIsTheFileTheCheckAccepted) {
    // For the first and the third search place, a swap is tried right after acceptance. Deleting
    // the file after the block shows the binding no longer holds it, which also clears the way for
    // the next place.
    for (const std::wstring& folder : {root_ + L"\\program", Versioned(L"1,0,0,0")}) {
        SCOPED_TRACE(std::string(folder.begin(), folder.end()));
        const std::wstring checked = Install(folder);
        g_world.swapWith = nvtest::BinDir() + L"NvStartup.dll";

        {
            CNvUtilBinding binding(kTestSystem);
            ASSERT_EQ(binding.Load(), 0u);
            ASSERT_NO_FATAL_FAILURE(nvtest::ExpectEverySwapRefused(g_world.swaps));
            EXPECT_EQ(LoadedPath(binding), checked);
            EXPECT_NE(binding.RegDeleteKeyEntry(), nullptr) << "the loaded library is not the checked file";
        }
        g_world.swaps.clear();
        ASSERT_TRUE(::DeleteFileW(checked.c_str()));
    }
}

// With no copy beside the program, the cached folder is taken before the versioned one.
TEST_F(NvUtilBindingTest, TakesTheCachedFolderNext) {
    const std::wstring cached = Install(root_ + L"\\cached");
    platformKey_.SetString(L"nvutil64_install_dir", root_ + L"\\cached");
    Install(Versioned(L"1,0,0,0"));

    CNvUtilBinding binding(kTestSystem);
    ASSERT_EQ(binding.Load(), 0u);
    EXPECT_EQ(LoadedPath(binding), cached);
}

// "1,10,0,0" wins numerically, although as text "1,2,3,4" sorts after it.
TEST_F(NvUtilBindingTest, ChoosesTheNewestVersionedFolder) {
    struct Folder {
        const wchar_t* name;
        bool withLibrary;
        DWORD attributes;  // set after creation; 0: left as created
    };
    const struct {
        const char* description;
        std::vector<Folder> folders;
        const wchar_t* chosen;  // null: the platform folder itself
    } cases[] = {
        {"numeric, not text order", {{L"1,2,3,4", true, 0}, {L"1,10,0,0", true, 0}}, L"1,10,0,0"},
        {"three numbers are no version", {{L"1,0,0,0", true, 0}, {L"2,0,0", true, 0}}, L"1,0,0,0"},
        {"text after the fourth number counts", {{L"1,2,3,3", true, 0}, {L"1,2,3,4x", true, 0}}, L"1,2,3,4x"},
        // Wine keeps no read-only bit on folders; hidden and system stand in
        // for any attribute beside FILE_ATTRIBUTE_DIRECTORY.
        {"a hidden folder is no release",
         {{L"1,0,0,0", true, 0}, {L"9,0,0,0", true, FILE_ATTRIBUTE_HIDDEN}}, L"1,0,0,0"},
        {"a system folder is no release",
         {{L"1,0,0,0", true, 0}, {L"9,0,0,0", true, FILE_ATTRIBUTE_SYSTEM}}, L"1,0,0,0"},
        {"a file named like a version is no release", {{L"1,0,0,0", true, 0}}, L"1,0,0,0"},
        {"no versioned folder: the platform folder itself", {{L"1,2,3", true, 0}}, nullptr},
        // The newest folder is taken even without the library in it; the
        // search does not go back to an older one.
        {"newest folder lacks the library", {{L"1,0,0,0", true, 0}, {L"2,0,0,0", false, 0}}, nullptr},
    };
    for (const auto& c : cases) {
        SetUp();
        const std::wstring itself = Install(platform_);
        // This name parses as 8,0,0,0 followed by ".dll", so only the fact that it is a file keeps
        // it from counting as the newest version.
        nvtest::InstallFile(Versioned(L"8,0,0,0.dll"), "a file, not a folder");
        for (const Folder& f : c.folders) {
            nvtest::EnsureDirectory(Versioned(f.name));
            if (f.withLibrary) Install(Versioned(f.name));
            if (f.attributes != 0) {
                ASSERT_TRUE(::SetFileAttributesW(Versioned(f.name).c_str(), f.attributes)) << c.description;
                // The read-back makes sure the file system kept the attribute, since otherwise the
                // case would prove nothing.
                ASSERT_EQ(::GetFileAttributesW(Versioned(f.name).c_str()), f.attributes | FILE_ATTRIBUTE_DIRECTORY)
                    << c.description << ": the file system kept no such attribute";
            }
        }
        CNvUtilBinding binding(kTestSystem);
        ASSERT_EQ(binding.Load(), 0u) << c.description;
        EXPECT_EQ(LoadedPath(binding), c.chosen ? Versioned(c.chosen) + L"\\NvUtil.dll" : itself) << c.description;
        // Attributes go back to a plain directory after each case.
        for (const Folder& f : c.folders)
            if (f.attributes != 0) ::SetFileAttributesW(Versioned(f.name).c_str(), FILE_ATTRIBUTE_DIRECTORY);
    }
}

// The versioned folder is cached only for an administrator. The next binding then asks only about
// the cached folder's file.
TEST_F(NvUtilBindingTest, WritesTheCacheOnlyWhenAdministratorsIsEnabled) {
    for (const bool administrators : {false, true}) {
        SetUp();
        g_world.administrators = administrators;
        Install(Versioned(L"1,2,3,4"));
        {
            CNvUtilBinding binding(kTestSystem);
            ASSERT_EQ(binding.Load(), 0u);
            EXPECT_EQ(CachedInstallDir(), administrators ? Versioned(L"1,2,3,4") : L"<none>");
        }

        // What was cached is what the next run takes first.
        if (!administrators) continue;
        CNvUtilBinding next(kTestSystem);
        g_world.asked.clear();
        ASSERT_EQ(next.Load(), 0u);
        EXPECT_EQ(g_world.asked, std::vector<std::wstring>{Versioned(L"1,2,3,4") + L"\\NvUtil.dll"});
    }
}

TEST_F(NvUtilBindingTest, RefusedCandidatesAreSkippedInOrder) {
    // The trailing backslash in the cached value must still give root\cached\NvUtil.dll.
    platformKey_.SetString(L"nvutil64_install_dir", root_ + L"\\cached\\");
    const std::vector<std::wstring> candidates = {
        Install(root_ + L"\\program"),
        Install(root_ + L"\\cached"),
        Install(Versioned(L"1,0,0,0")),
        Install(platform_),
    };
    for (size_t accepted = 0; accepted <= candidates.size(); ++accepted) {
        const auto first = candidates.begin();
        const auto acceptedAt = first + static_cast<std::ptrdiff_t>(accepted);
        g_world.asked.clear();
        // For accepted = k, the first k candidates are refused. With k = 4 every candidate is
        // refused, Load returns ERROR_MOD_NOT_FOUND and all four are asked.
        g_world.refused = std::set<std::wstring>(first, acceptedAt);
        CNvUtilBinding binding(kTestSystem);
        if (acceptedAt != candidates.end()) {
            ASSERT_EQ(binding.Load(), 0u) << accepted;
            EXPECT_EQ(LoadedPath(binding), *acceptedAt);
            // Asked about each refused candidate, then about the one it took.
            EXPECT_EQ(g_world.asked, std::vector<std::wstring>(first, acceptedAt + 1));
        } else {
            EXPECT_EQ(binding.Load(), DWORD{ERROR_MOD_NOT_FOUND});
            EXPECT_EQ(binding.Module(), nullptr);
            EXPECT_EQ(g_world.asked, candidates);
        }
    }
}

// Locate names the file Load would take, or the last refusal, and neither
// loads it nor writes the cache (even for an administrator).
TEST_F(NvUtilBindingTest, LocateFollowsTheLoadsSearchWithoutLoadingOrCaching) {
    g_world.administrators = true;
    const std::vector<std::wstring> candidates = {
        Install(root_ + L"\\program"),
        Install(Versioned(L"1,0,0,0")),
        Install(platform_),
    };
    // Locate returns the accepted path with verdict 0, or, when everything is refused, the last
    // candidate with its refusal code. It loads nothing and writes no cache even for an
    // administrator.
    for (size_t accepted = 0; accepted <= candidates.size(); ++accepted) {
        const auto first = candidates.begin();
        const auto acceptedAt = first + static_cast<std::ptrdiff_t>(accepted);
        g_world.refused = std::set<std::wstring>(first, acceptedAt);
        CNvUtilBinding binding(kTestSystem);
        const CNvUtilBinding::Location found = binding.Locate();
        if (acceptedAt != candidates.end()) {
            EXPECT_EQ(found.path, *acceptedAt) << accepted;
            EXPECT_EQ(found.verdict, 0u) << accepted;
        } else {
            EXPECT_EQ(found.path, candidates.back());
            EXPECT_EQ(found.verdict, Plinth::kModuleSignerMismatch);
        }
        EXPECT_EQ(binding.Module(), nullptr);
        for (const std::wstring& candidate : candidates) EXPECT_EQ(::GetModuleHandleW(candidate.c_str()), nullptr);
        EXPECT_EQ(CachedInstallDir(), L"<none>");
    }
    // With the program folder failing and every file deleted, no candidate exists. The result is
    // an empty path with ERROR_MOD_NOT_FOUND.
    g_world.programFolderResult = ERROR_ACCESS_DENIED;
    for (const std::wstring& candidate : candidates) ::DeleteFileW(candidate.c_str());
    const CNvUtilBinding::Location none = CNvUtilBinding(kTestSystem).Locate();
    EXPECT_EQ(none.path, L"");
    EXPECT_EQ(none.verdict, DWORD{ERROR_MOD_NOT_FOUND});
}

// A failed program folder, a missing cached folder and an empty versioned folder give no existing
// candidate, so validation is never asked and every table entry stays null.
TEST_F(NvUtilBindingTest, NothingAnywhereLeavesAnEmptyTable) {
    g_world.programFolderResult = ERROR_ACCESS_DENIED;
    platformKey_.SetString(L"nvutil64_install_dir", root_ + L"\\nowhere");
    nvtest::EnsureDirectory(Versioned(L"1,0,0,0"));
    CNvUtilBinding binding(kTestSystem);
    EXPECT_EQ(binding.Load(), DWORD{ERROR_MOD_NOT_FOUND});
    EXPECT_EQ(binding.Module(), nullptr);
    EXPECT_EQ(binding.RegDeleteKeyEntry(), nullptr);
    for (size_t i = 0; i < CNvUtilBinding::kExportCount; ++i) EXPECT_EQ(binding.Export(i), nullptr) << i;
    EXPECT_TRUE(g_world.asked.empty());
}

TEST_F(NvUtilBindingTest, BindsTheTableByNameAndDeletesThroughIt) {
    Install(root_ + L"\\program");
    CNvUtilBinding binding(kTestSystem);
    ASSERT_EQ(binding.Load(), 0u);
    const FARPROC exported = ::GetProcAddress(binding.Module(), "NvRegDeleteKeyW");
    ASSERT_NE(exported, nullptr);
    // Our library has that one export; every other entry of the table stays empty.
    for (size_t i = 0; i < CNvUtilBinding::kExportCount; ++i) {
        const bool isDelete = std::string(CNvUtilBinding::kExportNames[i]) == "NvRegDeleteKeyW";
        EXPECT_EQ(binding.Export(i), isDelete ? exported : nullptr) << CNvUtilBinding::kExportNames[i];
    }

    const nvtest::ScratchKey events{HKEY_LOCAL_MACHINE, L"SOFTWARE\\NorvaneTests"};
    // Deleting through the entry with an "HKLM\" path removes key G together with its subkey E.
    events.SetString(L"G\\E", L"n", L"5");
    const auto deleteKey = binding.RegDeleteKeyEntry();
    ASSERT_NE(deleteKey, nullptr);
    EXPECT_EQ(deleteKey((L"HKLM\\" + events.Path() + L"\\G").c_str()), 0u);
    Plinth::UniqueKey gone;
    EXPECT_EQ(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, (events.Path() + L"\\G").c_str(), 0, KEY_READ, gone.Receive()),
              ERROR_FILE_NOT_FOUND);

    // Loading again starts over and binds the same way.
    ASSERT_EQ(binding.Load(), 0u);
    EXPECT_NE(binding.RegDeleteKeyEntry(), nullptr);
}

// A library already loaded from the candidate path is taken without asking validation, and its
// handle is the same one.
TEST_F(NvUtilBindingTest, ALibraryAlreadyLoadedFromThatPathIsTakenAsItIs) {
    const std::wstring beside = Install(root_ + L"\\program");
    const Plinth::UniqueModule ours = Plinth::LoadLibraryAbsolute(beside.c_str());
    ASSERT_TRUE(ours);
    {
        CNvUtilBinding binding(kTestSystem);
        ASSERT_EQ(binding.Load(), 0u);
        EXPECT_EQ(binding.Module(), ours.Get());
        EXPECT_TRUE(g_world.asked.empty());
    }
    // The binding held a counted reference of its own and gave back only that.
    HMODULE still = nullptr;
    // After the binding is gone the module is still loaded, so the binding released only the
    // reference it took.
    EXPECT_TRUE(::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, beside.c_str(), &still));
    EXPECT_EQ(still, ours.Get());
}

// Defaults: the program folder is BinDir(), validation is NvValidateModule, and the administrators
// answer matches CheckTokenMembership with a null token. The same answer comes from
// IsAdministratorsGroupEnabled.
TEST(NvUtilBindingSystem, DefaultsAreTheProgramsFolderAndTheTokensAnswer) {
    const CNvUtilBinding::System system = CNvUtilBinding::DefaultSystem();
    std::wstring folder;
    ASSERT_EQ(system.programFolder(folder), 0u);
    EXPECT_EQ(folder, nvtest::BinDir());
    const decltype(system.validateModule) check = &NvValidateModule;
    EXPECT_EQ(system.validateModule, check);

    // CheckTokenMembership counts enabled groups only, as the binding must.
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    ASSERT_TRUE(::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size));
    BOOL member = FALSE;
    ASSERT_TRUE(::CheckTokenMembership(nullptr, sid, &member));
    EXPECT_EQ(system.administratorsEnabled(), member != FALSE);
    EXPECT_EQ(IsAdministratorsGroupEnabled(), member != FALSE);
}

}  // namespace
