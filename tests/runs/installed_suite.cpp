#include "tests/runs/installed_suite.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>

namespace nvrun {

namespace {

std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH] = {};
    const HRESULT hr = ::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    EXPECT_EQ(S_OK, hr) << "shell folder " << csidl;
    return path;
}

// Removes a file, or a folder that is empty by now.
void RemoveFile(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::DeleteFileW(path.c_str())) ::RemoveDirectoryW(path.c_str());
}

}  // namespace

std::wstring SuitePaths::ProgramFolder() { return ShellFolder(CSIDL_PROGRAM_FILES) + L"\\Norvane\\Instrumentation"; }
std::wstring SuitePaths::Program() { return ProgramFolder() + L"\\NvLMInstru.exe"; }
std::wstring SuitePaths::NvUtilBesideProgram() { return ProgramFolder() + L"\\NvUtil.dll"; }
std::wstring SuitePaths::SystemFolder() { return ShellFolder(CSIDL_SYSTEM); }
std::wstring SuitePaths::NvInstru() { return SystemFolder() + L"\\NvInstru.dll"; }
std::wstring SuitePaths::CommonFilesFolder() { return ShellFolder(CSIDL_PROGRAM_FILES_COMMON); }
std::wstring SuitePaths::PlatformFolder() { return CommonFilesFolder() + L"\\Norvane\\platform"; }
std::wstring SuitePaths::UiContainer() { return PlatformFolder() + L"\\NvUICnt.exe"; }
std::wstring SuitePaths::StartupLibrary() { return PlatformFolder() + L"\\NvStartup.dll"; }

InstalledSuite::InstalledSuite() {
    Put(L"NvLMInstru.exe", SuitePaths::Program());
    Put(L"NvUtil.dll", SuitePaths::NvUtilBesideProgram());
    Put(L"NvInstru.dll", SuitePaths::NvInstru());
    Put(L"NvUICnt.exe", SuitePaths::UiContainer());
    Put(L"NvStartup.dll", SuitePaths::StartupLibrary());
}

InstalledSuite::~InstalledSuite() {
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) RemoveFile(*it);
}

void InstalledSuite::Put(const std::wstring& binary, const std::wstring& target) {
    nvtest::InstallCopy(nvtest::BinDir() + binary, target);
    if (std::find(placed_.begin(), placed_.end(), target) == placed_.end()) placed_.push_back(target);
}

void InstalledSuite::PutBytes(const std::string& bytes, const std::wstring& target) {
    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    nvtest::InstallFile(target, bytes);
    if (std::find(placed_.begin(), placed_.end(), target) == placed_.end()) placed_.push_back(target);
}

void InstalledSuite::MakeFolder(const std::wstring& target, DWORD attributes) {
    nvtest::EnsureDirectory(target);
    EXPECT_TRUE(::SetFileAttributesW(target.c_str(), attributes)) << ::GetLastError();
    if (std::find(placed_.begin(), placed_.end(), target) == placed_.end()) placed_.push_back(target);
}

void InstalledSuite::Remove(const std::wstring& target) {
    RemoveFile(target);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(target.c_str())) << "not removed";
}

}  // namespace nvrun
