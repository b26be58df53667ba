#include "connectivity/network_library.h"

#include "platform/library_loader.h"
#include "tests/support/narrow_text.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string CurrentDirectory() {
    char buffer[MAX_PATH] = {};
    const DWORD length = ::GetCurrentDirectoryA(MAX_PATH, buffer);
    return std::string(buffer, length);
}

TEST(NetworkLibrary, LoadsBySystemNameAndRestoresTheCurrentDirectory) {
    ASSERT_TRUE(::SetCurrentDirectoryA("C:\\"));
    Plinth::UniqueModule module;
    EXPECT_EQ(LoadNetworkLibrary("ws2_32.dll", module), 0u);
    EXPECT_TRUE(module);
    EXPECT_NE(Plinth::GetEntryPoint<FARPROC>(module.Get(), "WSAStartup"), nullptr);
    EXPECT_EQ(CurrentDirectory(), "C:\\");
}

// The test binaries' folder without its trailing backslash, as the stand-in
// records it.
std::string ProgramFolder() {
    const std::wstring folder = nvtest::BinDir();
    return nvtest::Narrow(folder.substr(0, folder.size() - 1));
}

// The loader searches the program's folder for a bare name anyway; what
// loading here adds is that folder as the current directory while the
// library starts up, which the stand-in records.
TEST(NetworkLibrary, LoadsWithTheProgramsFolderAsCurrentDirectory) {
    ASSERT_EQ(::GetModuleHandleA("load_folder_standin.dll"), nullptr) << "already loaded: its record would be old";
    ASSERT_TRUE(::SetCurrentDirectoryA("C:\\"));
    Plinth::UniqueModule module;
    EXPECT_EQ(LoadNetworkLibrary("load_folder_standin.dll", module), 0u);
    ASSERT_TRUE(module) << "the test binaries' folder holds the stand-in";
    const auto loadFolder = Plinth::GetEntryPoint<const char*(__stdcall*)()>(module.Get(), "StandinLoadFolder");
    ASSERT_NE(loadFolder, nullptr);
    EXPECT_EQ(std::string(loadFolder()), ProgramFolder());
    EXPECT_EQ(CurrentDirectory(), "C:\\");
}

TEST(NetworkLibrary, ALibraryThatDoesNotLoadIsNoError) {
    Plinth::UniqueModule module(::LoadLibraryA("ws2_32.dll"));
    EXPECT_EQ(LoadNetworkLibrary("no_such_network_library.dll", module), 0u);
    EXPECT_FALSE(module);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND)) << "the loader's error is kept for the caller";
}

TEST(NetworkLibrary, RefusesAMissingName) {
    Plinth::UniqueModule module;
    EXPECT_EQ(LoadNetworkLibrary(nullptr, module), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(LoadNetworkLibrary("", module), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
