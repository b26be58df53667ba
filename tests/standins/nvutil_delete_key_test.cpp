// Our NvUtil.dll as the program meets it: loaded by path, NvRegDeleteKeyW
// looked up by name.
#include "platform/library_loader.h"
#include "platform/nvutil_exports.h"
#include "tests/standins/nvutil/nvutil_record.h"
#include "tests/support/registry_link.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using DeleteKey = decltype(&::NvRegDeleteKeyW);

// True only when the key opens for reading in the given view, so any failure to open, not only
// absence, reads as "not there".
bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = KEY_WOW64_64KEY) {
    Plinth::UniqueKey key;
    return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.Receive()) == ERROR_SUCCESS;
}

// Each test loads NvUtil.dll from the test binaries by absolute path and calls NvRegDeleteKeyW
// through the looked-up pointer, on keys below the scratch key HKLM\SOFTWARE\NorvaneTests.
class NvRegDeleteKeyW : public ::testing::Test {
protected:
    void SetUp() override {
        library_ = Plinth::LoadLibraryAbsolute((nvtest::BinDir() + L"NvUtil.dll").c_str());
        // A fatal assertion in SetUp skips the test body, so no test calls through a null pointer.
        ASSERT_TRUE(library_) << "NvUtil.dll not loaded, error " << ::GetLastError();
        deleteKey_ = Plinth::GetEntryPoint<DeleteKey>(library_.Get(), "NvRegDeleteKeyW");
        ASSERT_NE(deleteKey_, nullptr);
    }

    // An event-like tree below the scratch key: <sub>\A\B with values on each level.
    void PlantTree(const std::wstring& sub) const {
        scratch_.SetString(sub, L"n", L"5");
        scratch_.SetString(sub + L"\\A", L"x", L"y");
        scratch_.SetDword(sub + L"\\A\\B", L"d", 7);
    }
    // The path below HKLM without any root prefix; tests add "HKLM\" themselves where a spelling
    // needs it.
    std::wstring PathOf(const std::wstring& sub) const { return scratch_.Path() + L"\\" + sub; }

    Plinth::UniqueModule library_;
    DeleteKey deleteKey_ = nullptr;
    nvtest::ScratchKey scratch_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\NorvaneTests"};
};

// The same tree is checked under four spellings of its path; each pass hands over a path such as
// "hklm\<scratch path>\E" and then checks that E is gone while its sibling and the scratch key
// remain, so the deletion stops at the named key.
TEST_F(NvRegDeleteKeyW, RemovesTheKeyWithEverythingBelowIt) {
    const struct {
        const char* description;
        std::wstring prefix;
        std::wstring suffix;
    } spellings[] = {
        {"HKLM prefix", L"HKLM\\", L""},
        {"bare path", L"", L""},
        {"prefix in lower case", L"hklm\\", L""},
        {"trailing backslash", L"HKLM\\", L"\\"},
    };
    // E and Sibling are planted anew on every pass because the previous pass removed E.
    for (const auto& s : spellings) {
        PlantTree(L"E");
        scratch_.SetString(L"Sibling", L"n", L"1");
        EXPECT_EQ(deleteKey_((s.prefix + PathOf(L"E") + s.suffix).c_str()), DWORD{ERROR_SUCCESS}) << s.description;
        EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, PathOf(L"E"))) << s.description;
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, PathOf(L"Sibling"))) << s.description;
        EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, scratch_.Path())) << s.description;
    }
}

TEST_F(NvRegDeleteKeyW, AnswersFileNotFoundForAKeyThatIsNotThere) {
    // The second path is missing at two levels; a missing parent gives the same answer as a
    // missing key.
    EXPECT_EQ(deleteKey_((L"HKLM\\" + PathOf(L"missing")).c_str()), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(deleteKey_(PathOf(L"missing\\deeper").c_str()), DWORD{ERROR_FILE_NOT_FOUND});
}

TEST_F(NvRegDeleteKeyW, WorksInThe64BitView) {
    // The same scratch path, but in the 32-bit view; E is written only there.
    const nvtest::ScratchKey wow{HKEY_LOCAL_MACHINE, L"SOFTWARE\\NorvaneTests", KEY_WOW64_32KEY};
    wow.SetString(L"E", L"n", L"5");
    // Only a key absent from the 64-bit view shows that the deletion does not fall back to the
    // 32-bit view.
    ASSERT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, wow.Path()));
    EXPECT_EQ(deleteKey_((L"HKLM\\" + wow.Path() + L"\\E").c_str()), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, wow.Path() + L"\\E", KEY_WOW64_32KEY));
}

TEST_F(NvRegDeleteKeyW, RefusesWhatItMustNotTouch) {
    // Keys the refused spellings would name if they were taken at their word.
    const nvtest::ScratchKey user;
    PlantTree(L"E");
    const std::wstring target = PathOf(L"E");
    const struct {
        const char* description;
        const wchar_t* path;
    } refusals[] = {
        {"null", nullptr},
        {"empty", L""},
        {"HKLM\\ alone", L"HKLM\\"},
        {"HKLM without a backslash", L"HKLM"},
        {"hklm\\ alone", L"hklm\\"},
        {"one backslash", L"\\"},
        {"backslashes only", L"\\\\\\"},
        {"HKLM\\ and backslashes", L"HKLM\\\\\\"},
    };
    // Null, empty, a root alone and paths of nothing but backslashes are all refused with
    // ERROR_INVALID_PARAMETER.
    for (const auto& r : refusals) EXPECT_EQ(deleteKey_(r.path), DWORD{ERROR_INVALID_PARAMETER}) << r.description;

    // Only the short HKLM prefix in any case, or no prefix, is accepted; the long name, a doubled
    // prefix and other roots are refused even when the rest names the planted tree.
    const struct {
        const char* description;
        std::wstring path;
    } otherRoots[] = {
        {"HKCU", L"HKCU\\" + user.Path()},
        {"HKEY_CURRENT_USER", L"HKEY_CURRENT_USER\\" + user.Path()},
        {"hkcu in lower case", L"hkcu\\" + user.Path()},
        {"HKU", L"HKU\\.DEFAULT\\Software"},
        {"HKCR", L"HKCR\\CLSID"},
        {"long machine name", L"HKEY_LOCAL_MACHINE\\" + target},
        {"HKLM twice", L"HKLM\\HKLM\\" + target},
        {"another root behind the prefix", L"HKLM\\HKCU\\" + user.Path()},
    };
    for (const auto& r : otherRoots)
        EXPECT_EQ(deleteKey_(r.path.c_str()), DWORD{ERROR_INVALID_PARAMETER}) << r.description;

    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, user.Path()));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, target + L"\\A\\B"));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, L"SOFTWARE"));
}

TEST_F(NvRegDeleteKeyW, DoubledBackslashReachesWhatTheRegistryReaches) {
    // The suite's event-codes key is written "...\Instru\\EventCodes\".
    PlantTree(L"Instru\\EventCodes\\G");
    const std::wstring doubled = scratch_.Path() + L"\\Instru\\\\EventCodes\\G";
    // Guards the premise: the registry itself must resolve the doubled backslash before the
    // deletion is expected to.
    ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, doubled)) << "the registry no longer reaches the key with this text";

    EXPECT_EQ(deleteKey_((L"HKLM\\" + doubled).c_str()), DWORD{ERROR_SUCCESS});
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, PathOf(L"Instru\\EventCodes\\G")));
    // Only G goes; its parent EventCodes stays, and a second call finds nothing left.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, PathOf(L"Instru\\EventCodes")));
    EXPECT_EQ(deleteKey_((L"HKLM\\" + doubled).c_str()), DWORD{ERROR_FILE_NOT_FOUND});
}

// The suite's layout: links below the event-codes key point at Keep, a
// sibling of that key with a tree of its own, which no deletion may touch.
TEST_F(NvRegDeleteKeyW, RemovesLinksAsLinksAndNeverWhatTheyPointAt) {
    const std::wstring events = L"Instru\\EventCodes";
    const std::wstring guid = events + L"\\G";
    // `link` is where a link to Keep is made, and `path` is what is handed over; only the last
    // case names a key reached through the link, and it must be refused with nothing deleted.
    const struct {
        const char* description;
        std::wstring link;  // below the scratch key
        std::wstring path;  // handed over, below the scratch key
        std::wstring prefix;
        DWORD answer;
    } cases[] = {
        {"the GUID key named is a link", guid, guid, L"HKLM\\", ERROR_SUCCESS},
        {"the event key named is a link, no prefix", guid + L"\\E", guid + L"\\E", L"", ERROR_SUCCESS},
        {"a link named through the doubled backslash", guid, L"Instru\\\\EventCodes\\G", L"HKLM\\", ERROR_SUCCESS},
        {"a link directly below the key named", guid + L"\\L", guid, L"HKLM\\", ERROR_SUCCESS},
        {"a link three levels below", guid + L"\\E\\A\\L", guid, L"HKLM\\", ERROR_SUCCESS},
        {"the path runs through a link", guid, guid + L"\\A", L"HKLM\\", ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        PlantTree(L"Instru\\Keep");
        // Plants G\E\A as real keys, so that the cases naming a link inside G find their parent
        // keys.
        scratch_.SetDword(guid + L"\\E\\A", L"n", 5);
        // A key planted where the link goes makes room for it.
        if (KeyExists(HKEY_LOCAL_MACHINE, PathOf(c.link))) {
            // The function under test clears the planted key with a bare path, so that the link
            // can take its place.
            ASSERT_EQ(deleteKey_(PathOf(c.link).c_str()), DWORD{ERROR_SUCCESS}) << c.description;
        }
        {
            const nvtest::RegistryLink link(PathOf(c.link), PathOf(L"Instru\\Keep"));
            ASSERT_TRUE(nvtest::IsRegistryLink(PathOf(c.link))) << c.description;
            // Keep\A\B reached through the link proves the registry follows it; otherwise the case
            // would test nothing.
            ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, PathOf(c.link + L"\\A\\B")))
                << c.description << ": the registry does not follow the link";

            EXPECT_EQ(deleteKey_((c.prefix + scratch_.Path() + L"\\" + c.path).c_str()), c.answer) << c.description;

            // On success both the link and the named key must be gone; on refusal both must still
            // be there.
            const bool deleted = c.answer == ERROR_SUCCESS;
            EXPECT_NE(deleted, nvtest::KeyOrLinkExists(PathOf(c.link))) << c.description << ": the link";
            EXPECT_NE(deleted, nvtest::KeyOrLinkExists(PathOf(c.path))) << c.description << ": the key named";
            EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, PathOf(events))) << c.description;
            // Keep and everything below it, values included, are as planted.
            DWORD value = 0;
            DWORD size = sizeof value;
            EXPECT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, PathOf(L"Instru\\Keep\\A\\B").c_str(), L"d",
                                     RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size),
                      ERROR_SUCCESS)
                << c.description << ": the link's target";
            // The value PlantTree wrote in Keep\A\B is unchanged, so the deletion did not reach
            // through the link.
            EXPECT_EQ(value, 7u) << c.description;
            EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, PathOf(L"Instru\\Keep\\A"))) << c.description;
        }
        ASSERT_FALSE(nvtest::KeyOrLinkExists(PathOf(c.link))) << c.description << ": link left behind";
        // Removing Instru clears Keep and EventCodes for the next pass, again through the function
        // under test.
        EXPECT_EQ(deleteKey_(PathOf(L"Instru").c_str()), DWORD{ERROR_SUCCESS}) << c.description;
    }
}

// The record of the test-only build is not in the shipped library: a record
// file beside it stays empty.
TEST_F(NvRegDeleteKeyW, TheShippedBuildKeepsNoDeletionRecord) {
    const std::wstring record = nvtest::BinDir() + kDeletionRecordFileName;
    // An empty record file beside NvUtil.dll is what would switch the record on in the test-only
    // build.
    nvtest::InstallFile(record, "");
    PlantTree(L"E");
    EXPECT_EQ(deleteKey_((L"HKLM\\" + PathOf(L"E")).c_str()), DWORD{ERROR_SUCCESS});
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(::GetFileAttributesExW(record.c_str(), GetFileExInfoStandard, &data));
    // Still empty after a successful deletion, so nothing was appended.
    EXPECT_EQ(data.nFileSizeLow, 0u);
    ::DeleteFileW(record.c_str());
}

}  // namespace
