#include "tests/logging/log_test_env.h"

#include "logging/common_app_data.h"
#include "platform/module_identity.h"
#include "tests/support/test_env.h"

#include <cstring>

namespace nvlogtest {

LogRootScope::LogRootScope(const std::wstring& hint) : commonAppData_(nvtest::ScratchDirectory(hint)) {
    ETWLogging::SetCommonAppDataOverrideForTesting(commonAppData_);
}

LogRootScope::~LogRootScope() { ETWLogging::SetCommonAppDataOverrideForTesting(L""); }

std::wstring ExeBaseName() {
    std::wstring directory, file;
    (void)Plinth::SplitModulePath(nullptr, directory, file);
    return file.substr(0, file.rfind(L'.'));
}

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ReadLogText(const std::wstring& path, bool* hadBom) {
    const std::string bytes = nvtest::ReadFileBytes(path);
    const bool bom = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                     static_cast<unsigned char>(bytes[1]) == 0xFE;
    if (hadBom) *hadBom = bom;
    const size_t start = bom ? 2 : 0;
    std::wstring text((bytes.size() - start) / 2, L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + start, text.size() * 2);
    return text;
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

void MakeFullLog(const std::wstring& path, DWORD size) {
    std::string bytes(size, ' ');
    bytes[0] = static_cast<char>(0xFF);
    bytes[1] = static_cast<char>(0xFE);
    nvtest::InstallFile(path, bytes);
}

}  // namespace nvlogtest
