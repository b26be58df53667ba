/*
 * Tests the directory helpers: turning a path into an absolute one against a given current
 * directory, reading the current directory, and creating a directory tree level by level. Tests
 * that depend on relative paths switch the process's current directory to a scratch directory
 * through CurrentDirectoryScope, which puts the old one back when the test ends.
 * CreateDirectoryTree is checked for both its boolean result and the error it reports. The
 * expected results are 0 after creating, ERROR_ALREADY_EXISTS with true for an existing directory,
 * ERROR_ALREADY_EXISTS with false for a file, and ERROR_INVALID_PARAMETER for a null or empty
 * path.
 */
#include "platform/directory.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// True only for an existing directory: a missing path gives INVALID_FILE_ATTRIBUTES and a file
// lacks the directory bit, so both answer false.
bool IsDirectory(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes `directory` current for one test and restores the previous one.
class CurrentDirectoryScope {
public:
    explicit CurrentDirectoryScope(const std::wstring& directory)
        : previous_(Plinth::GetCurrentDirectoryString()) {
        EXPECT_TRUE(::SetCurrentDirectoryW(directory.c_str()));
    }
    // Restoring in the destructor keeps the change from leaking into later tests even when an
    // assertion ends this one early; the result is not checked.
    ~CurrentDirectoryScope() { ::SetCurrentDirectoryW(previous_.c_str()); }

private:
    std::wstring previous_;
};

// The current directory is passed in rather than read from the process, so these cases need no
// real D: drive. Forward slashes become backslashes and ".." is kept rather than collapsed. A
// rooted path takes only the drive of the current directory, and a long-form path comes back
// untouched, forward slash included.
TEST(MakeAbsoluteDirectoryPath, ResolvesAgainstTheCurrentDirectory) {
    const wchar_t* current = L"D:\\work\\here";
    const struct {
        const wchar_t* description;
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"bare name", L"logs", L"D:\\work\\here\\logs"},
        {L"relative with backslash", L"logs\\today", L"D:\\work\\here\\logs\\today"},
        {L"relative with forward slash", L"logs/today", L"D:\\work\\here\\logs\\today"},
        {L"parent reference", L"..\\logs", L"D:\\work\\here\\..\\logs"},
        {L"rooted", L"\\logs\\today", L"D:\\logs\\today"},
        {L"drive", L"C:\\logs", L"C:\\logs"},
        {L"drive with forward slashes", L"C:/logs/today", L"C:\\logs\\today"},
        {L"long form kept as it is", L"\\\\?\\C:\\logs/x", L"\\\\?\\C:\\logs/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Plinth::detail::MakeAbsoluteDirectoryPath(c.path, current), c.expected) << c.description;
}

TEST(GetCurrentDirectoryString, AnswersTheCurrentDirectory) {
    const std::wstring scratch = nvtest::ScratchDirectory(L"cwd");
    CurrentDirectoryScope scope(scratch);
    EXPECT_EQ(Plinth::GetCurrentDirectoryString(), scratch);
}

// Each case gives a path in one form and where the directory must appear. The drive-relative case
// is the scratch drive letter and colon followed by "drel", so it resolves against that drive's
// current directory, which the scope made the scratch directory.
TEST(CreateDirectoryTree, CreatesEveryMissingLevelOfEachPathForm) {
    const std::wstring scratch = nvtest::ScratchDirectory(L"tree");
    CurrentDirectoryScope scope(scratch);
    const std::wstring rootedScratch = scratch.substr(2);  // "\nvtests\..." on the current drive
    const struct {
        const wchar_t* description;
        std::wstring path;
        std::wstring created;  // where the directory must exist afterwards
    } cases[] = {
        {L"bare name", L"bare", scratch + L"\\bare"},
        {L"relative, two levels", L"rel\\one\\two", scratch + L"\\rel\\one\\two"},
        {L"rooted", rootedScratch + L"\\rooted\\one", scratch + L"\\rooted\\one"},
        {L"drive", scratch + L"\\drive\\one\\two", scratch + L"\\drive\\one\\two"},
        {L"long form", L"\\\\?\\" + scratch + L"\\long\\one\\two", scratch + L"\\long\\one\\two"},
        {L"trailing backslash", scratch + L"\\trail\\one\\", scratch + L"\\trail\\one"},
        {L"drive-relative", scratch.substr(0, 2) + L"drel", scratch + L"\\drel"},
    };
    for (const auto& c : cases) {
        // Starts at a value that no call here reports, so the check below proves the error was
        // written as 0 rather than left alone.
        DWORD error = 12345;
        EXPECT_TRUE(Plinth::CreateDirectoryTree(c.path.c_str(), &error)) << c.description;
        EXPECT_EQ(error, 0u) << c.description;
        EXPECT_TRUE(IsDirectory(c.created)) << c.description;
    }
}

TEST(CreateDirectoryTree, AnExistingDirectoryAnswers183AndTrue) {
    const std::wstring scratch = nvtest::ScratchDirectory(L"exists");
    DWORD error = 0;
    // An existing directory counts as success, but the error still reports ERROR_ALREADY_EXISTS
    // instead of 0.
    EXPECT_TRUE(Plinth::CreateDirectoryTree(scratch.c_str(), &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(Plinth::CreateDirectoryTree(scratch.c_str()));  // the error output is optional
}

TEST(CreateDirectoryTree, AMissingOrEmptyPathAnswers87) {
    for (const wchar_t* path : {static_cast<const wchar_t*>(nullptr), L""}) {
        DWORD error = 0;
        EXPECT_FALSE(Plinth::CreateDirectoryTree(path, &error));
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST(CreateDirectoryTree, AFileInTheWayIsAFailureNotSuccess) {
    const std::wstring scratch = nvtest::ScratchDirectory(L"file");
    nvtest::InstallFile(scratch + L"\\taken", "x");
    DWORD error = 0;
    // A file with the same name is not a directory, so the same ERROR_ALREADY_EXISTS comes with
    // false here.
    EXPECT_FALSE(Plinth::CreateDirectoryTree((scratch + L"\\taken").c_str(), &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    error = 0;
    // No level can be created below a file; the test demands only some nonzero error, not a
    // particular code.
    EXPECT_FALSE(Plinth::CreateDirectoryTree((scratch + L"\\taken\\below").c_str(), &error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(IsDirectory(scratch + L"\\taken\\below"));
}

TEST(CreateDirectoryTree, TheLongFormPrefixIsKeptOnEveryLevel) {
    // Without "\\?\" the system strips a trailing dot from a name, so "dot."
    // exists as written only when every level was created in the long form.
    const std::wstring scratch = nvtest::ScratchDirectory(L"dots");
    const std::wstring path = L"\\\\?\\" + scratch + L"\\dot.\\inner.\\leaf";
    DWORD error = 1;
    ASSERT_TRUE(Plinth::CreateDirectoryTree(path.c_str(), &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(IsDirectory(L"\\\\?\\" + scratch + L"\\dot."));
    EXPECT_TRUE(IsDirectory(L"\\\\?\\" + scratch + L"\\dot.\\inner."));
    // The plain "dot" must not exist, which shows the trailing dot was not stripped at the first
    // level.
    EXPECT_FALSE(IsDirectory(scratch + L"\\dot"));
}

}  // namespace
