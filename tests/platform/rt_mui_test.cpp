/*
 * Tests the wrapper around the runtime MUI library found under the CommonProgramFiles folder: each
 * missing piece gives a specific construction error and a mapped locale of 1033, while a complete
 * library answers the user's UI locale and holds one reference on the module while the wrapper
 * lives. A scope object swaps the environment variable per test, and each folder is a scratch
 * directory holding a copy of a test library. The last test uses the real common files folder and
 * GetMappedLocale.
 */
#include "platform/rt_mui.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Sets (or removes, with nullopt) CommonProgramFiles for one test.
class CommonFilesScope {
public:
    explicit CommonFilesScope(const std::optional<std::wstring>& value) {
        wchar_t buffer[32768];
        // Keeps the old value only when it fit: the call returns 0 when the variable is unset and
        // 32768 or more when the buffer is too small, and previous_ stays empty in both cases.
        const DWORD length = ::GetEnvironmentVariableW(kName, buffer, 32768);
        if (length > 0 && length < 32768) previous_ = std::wstring(buffer, length);
        // A null value deletes the variable, which is how nullopt removes it.
        EXPECT_TRUE(::SetEnvironmentVariableW(kName, value ? value->c_str() : nullptr));
    }
    // Restores the saved value, or deletes the variable when none was kept.
    ~CommonFilesScope() { ::SetEnvironmentVariableW(kName, previous_ ? previous_->c_str() : nullptr); }

private:
    static constexpr const wchar_t* kName = L"CommonProgramFiles";
    std::optional<std::wstring> previous_;
};

// A common-files folder holding `library` (a file beside the tests) as
// Norvane\Platform\NvRtMui.dll, or nothing when `library` is empty.
std::wstring CommonFilesWith(const std::wstring& library) {
    const std::wstring folder = nvtest::ScratchDirectory(L"common");
    if (!library.empty())
        nvtest::InstallCopy(nvtest::BinDir() + library, folder + L"\\Norvane\\Platform\\NvRtMui.dll");
    return folder;
}

// The user's UI language with default sorting, the locale a working library should answer.
LCID UserLocale() { return MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT); }

// The library's answer must differ from the fallback to tell them apart.
void ExpectUserLocaleIsNot1033() {
    ASSERT_NE(UserLocale(), 1033u) << "run with a user language other than US English (CTest sets LC_ALL)";
}

// A relative folder answers ERROR_INVALID_PARAMETER, and "C:\" plus 300 characters is over 260 and
// answers ERROR_INSUFFICIENT_BUFFER.
TEST(RtMuiImpl, FallsBackTo1033UnlessTheWholeLibraryIsThere) {
    const struct {
        const char* description;
        std::optional<std::wstring> commonFiles;
        DWORD result;
    } cases[] = {
        {"no variable", std::nullopt, ERROR_ENVVAR_NOT_FOUND},
        {"library missing", CommonFilesWith(L""), ERROR_MOD_NOT_FOUND},
        {"library lacks RtMUILoadIconEx", CommonFilesWith(L"NvRtMui_without_icon_ex.dll"), ERROR_PROC_NOT_FOUND},
        {"relative folder", std::wstring(L"relative\\folder"), ERROR_INVALID_PARAMETER},
        {"folder longer than 260 characters", L"C:\\" + std::wstring(300, L'x'), ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& c : cases) {
        // Declared before the wrapper, so the variable is restored only after the wrapper is
        // destroyed.
        CommonFilesScope scope(c.commonFiles);
        const RtMuiImpl library;
        EXPECT_EQ(library.ConstructionResult(), c.result) << c.description;
        EXPECT_EQ(library.MappedLocale(), 1033u) << c.description;
    }
}

TEST(RtMuiImpl, AnswersTheLibrarysLocale) {
    ASSERT_NO_FATAL_FAILURE(ExpectUserLocaleIsNot1033());
    CommonFilesScope scope(CommonFilesWith(L"NvRtMui.dll"));
    const RtMuiImpl library;
    ASSERT_EQ(library.ConstructionResult(), 0u);
    EXPECT_NE(library.Module(), nullptr);
    EXPECT_EQ(library.MappedLocale(), UserLocale());
}

TEST(RtMuiImpl, TakesAndReleasesItsReferenceOnTheLibrary) {
    const std::wstring folder = CommonFilesWith(L"NvRtMui.dll");
    const std::wstring path = folder + L"\\Norvane\\Platform\\NvRtMui.dll";
    // Our own load keeps the library, and its counter, alive throughout.
    const Plinth::UniqueModule ours = Plinth::LoadLibraryAbsolute(path.c_str());
    ASSERT_TRUE(ours);
    // Both exports return the count after their change. With the wrapper alive addRef answers 2,
    // its own increment plus the wrapper's reference; after the wrapper is gone it answers 1.
    const auto addRef = Plinth::GetEntryPoint<decltype(&::DllAddRef)>(ours.Get(), "DllAddRef");
    const auto release = Plinth::GetEntryPoint<decltype(&::DllRelease)>(ours.Get(), "DllRelease");
    ASSERT_TRUE(addRef && release);
    {
        CommonFilesScope scope(folder);
        const RtMuiImpl library;
        ASSERT_EQ(library.Module(), ours.Get());
        EXPECT_EQ(addRef(), 2u) << "the wrapper holds one reference";
        EXPECT_EQ(release(), 1u);
    }
    EXPECT_EQ(addRef(), 1u) << "the wrapper gave its reference back";
    EXPECT_EQ(release(), 0u);
}

// Installs the test library into the real common files folder, then asks twice.
TEST(GetMappedLocale, UsesTheLibraryInstalledWithThePlatformFiles) {
    ASSERT_NO_FATAL_FAILURE(ExpectUserLocaleIsNot1033());
    wchar_t common[MAX_PATH] = {};
    ASSERT_GT(::GetEnvironmentVariableW(L"CommonProgramFiles", common, MAX_PATH), 0u);
    nvtest::InstallCopy(nvtest::BinDir() + L"NvRtMui.dll", std::wstring(common) + L"\\Norvane\\Platform\\NvRtMui.dll");
    EXPECT_EQ(GetMappedLocale(), UserLocale());
    EXPECT_EQ(GetMappedLocale(), UserLocale()) << "asked again, the same library answers";
}

}  // namespace
