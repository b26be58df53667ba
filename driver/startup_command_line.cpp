#include "driver/startup_command_line.h"

namespace startup_launch {

namespace {

constexpr wchar_t kPlatformFolder[] = L"\\Norvane\\platform\\";

}  // namespace

std::wstring ProgramPath(const std::wstring& commonFiles) {
    return commonFiles + kPlatformFolder + L"NvUICnt.exe";
}

std::wstring LibraryPath(const std::wstring& commonFiles) {
    return commonFiles + kPlatformFolder + L"NvStartup.dll";
}

std::wstring CommandLine(const std::wstring& libraryPath, const std::wstring& queryString) {
    // The container's whole interface: kept byte for byte as the suite has
    // always sent it, leading blank included.
    return L" \"" + libraryPath + L"\" /dummy " + queryString;
}

}  // namespace startup_launch
