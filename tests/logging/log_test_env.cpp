/*
 * Gives each file-log test a private CommonAppData root, the paths and Config numbers it checks,
 * and readers for the log files. LogRootScope sets the logging's CommonAppData override to a
 * scratch folder while it lives. FileLogTest builds on that root the log folder
 * <root>\<group>\<exe name>, its numbered files and the two log.ini paths. The free helpers decode
 * UTF-16 little-endian log bytes into lines, fill a file to a given size, and run the log_writer
 * helper process with a bounded wait.
 */
#include "tests/logging/log_test_env.h"

#include "logging/common_app_data.h"
#include "logging/ini_reader.h"
#include "platform/module_identity.h"
#include "platform/unique_resource.h"
#include "tests/support/test_env.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace nvlogtest {

LogRootScope::LogRootScope(const std::wstring& hint) : commonAppData_(nvtest::ScratchDirectory(hint)) {
    // Every log made in this process after this point resolves its root below the scratch folder,
    // so the scope must exist before any log under test is made.
    ETWLogging::SetCommonAppDataOverrideForTesting(commonAppData_);
}

// Sets the override to an empty string when the scope ends, whatever it was before the scope
// began.
LogRootScope::~LogRootScope() { ETWLogging::SetCommonAppDataOverrideForTesting(L""); }

std::wstring ExeBaseName() {
    std::wstring directory, file;
    (void)Plinth::SplitModulePath(nullptr, directory, file);
    // Keeps everything before the last dot, so "tests.exe" gives "tests"; with no dot, rfind
    // returns npos and substr keeps the whole name.
    return file.substr(0, file.rfind(L'.'));
}

FileLogTest::FileLogTest(const std::wstring& scopeHint, std::wstring group)
    : scope_(scopeHint), group_(std::move(group)) {}

std::wstring FileLogTest::Folder() const { return scope_.Root() + L"\\" + group_ + L"\\" + ExeBaseName(); }

std::wstring FileLogTest::LogIni() const { return Folder() + L"\\log.ini"; }

std::wstring FileLogTest::CommonIni() const { return scope_.Root() + L"\\log.ini"; }

std::wstring FileLogTest::File(DWORD index, const std::wstring& host) const {
    wchar_t number[8];
    // Zero-padded to three digits, so index 0 names ...000.log and 12 names ...012.log.
    swprintf(number, 8, L"%03lu", static_cast<unsigned long>(index));
    // Example: index 1 with host "x" gives <folder>\<exe>_x001.log; with no host it gives
    // <folder>\<exe>001.log.
    return Folder() + L"\\" + ExeBaseName() + (host.empty() ? L"" : L"_" + host) + number + L".log";
}

void FileLogTest::WriteIni(const std::wstring& path, const wchar_t* key, DWORD value) {
    nvtest::EnsureDirectory(path.substr(0, path.rfind(L'\\')));
    // A fatal gtest assertion here returns only from this helper, not from the calling test body.
    ASSERT_EQ(Plinth::CObfuscatedIniReader::WriteNumber(path, L"Config", key, value), 0u);
}

std::optional<DWORD> FileLogTest::ReadIni(const std::wstring& path, const wchar_t* key) {
    Plinth::CObfuscatedIniReader reader;
    // A file that cannot be loaded, such as one not yet written, reads as no value instead of
    // failing the test.
    if (reader.Load(path) != 0) return std::nullopt;
    return reader.ReadNumber(L"Config", key);
}

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::wstring ReadLogText(const std::wstring& path, bool* hadBom) {
    const std::string bytes = nvtest::ReadFileBytes(path);
    const bool bom = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                     static_cast<unsigned char>(bytes[1]) == 0xFE;
    if (hadBom) *hadBom = bom;
    const size_t start = bom ? 2 : 0;
    // Two bytes per UTF-16 unit, and integer division drops an odd trailing byte. Example: 10
    // bytes with a mark give 4 characters.
    std::wstring text((bytes.size() - start) / 2, L'\0');
    // Copies the raw little-endian units straight in; this relies on wchar_t being 2 bytes, as on
    // Windows.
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
        // Stepping past CR LF means a text ending in CR LF gives no trailing empty line, and an
        // empty text gives no lines.
        start = end + 2;
    }
    return lines;
}

void MakeFullLog(const std::wstring& path, DWORD size) {
    std::string bytes(size, ' ');
    // The first two bytes are the UTF-16 little-endian mark, so `size` must be at least 2; the
    // remaining bytes are spaces, so the file reads as a log already `size` bytes long.
    bytes[0] = static_cast<char>(0xFF);
    bytes[1] = static_cast<char>(0xFE);
    nvtest::InstallFile(path, bytes);
}

std::optional<DWORD> RunLogWriter(const std::wstring& arguments) {
    // The executable path is quoted in case BinDir holds spaces. `command` is a writable buffer
    // because CreateProcessW may modify its command line.
    std::wstring command = L"\"" + nvtest::BinDir() + L"log_writer.exe\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        return std::nullopt;
    }
    ::CloseHandle(info.hThread);
    Plinth::UniqueHandle process(info.hProcess);
    DWORD code = 0;
    // A timeout after 60000 ms and an unreadable exit code both read as nothing, the same as a
    // failed start.
    if (::WaitForSingleObject(process.Get(), 60000) != WAIT_OBJECT_0 || !::GetExitCodeProcess(process.Get(), &code)) {
        return std::nullopt;
    }
    return code;
}

}  // namespace nvlogtest
