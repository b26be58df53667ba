#include "instructl/commands.h"

#include "instructl/log_rotation.h"
#include "logging/file_log_layout.h"
#include "logging/ini_reader.h"
#include "platform/last_error.h"
#include "platform/unique_resource.h"

#include <cstring>
#include <map>

namespace instructl {

namespace {

constexpr BYTE kByteOrderMark[2] = {0xFF, 0xFE};

// The file's UTF-16 text after its byte-order mark. Read shared, since the
// log may be writing it.
DWORD ReadLogText(const std::wstring& path, std::wstring& text) {
    Plinth::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return Plinth::LastErrorOr(ERROR_OPEN_FAILED);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.Get(), &size)) return Plinth::LastErrorOr(ERROR_READ_FAULT);
    std::vector<BYTE> bytes(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() && !::ReadFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) {
        return Plinth::LastErrorOr(ERROR_READ_FAULT);
    }
    bytes.resize(read);
    size_t offset = 0;
    if (bytes.size() >= 2 && bytes[0] == kByteOrderMark[0] && bytes[1] == kByteOrderMark[1]) offset = 2;
    text.assign((bytes.size() - offset) / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + offset, text.size() * sizeof(wchar_t));
    return ERROR_SUCCESS;
}

}  // namespace

Outcome RunShowLog(const Command& command) {
    std::wstring root;
    if (const DWORD result = ETWLogging::GetLogRoot(root); result != ERROR_SUCCESS) {
        return Outcome::Win32Failure(L"cannot find the log root", result);
    }
    const std::wstring folder = root + command.log.relative;

    std::vector<RotationFile> files;
    std::map<DWORD, std::wstring> names;
    WIN32_FIND_DATAW found{};
    Plinth::UniqueFind find(::FindFirstFileW((folder + L"\\*.log").c_str(), &found));
    if (!find) {
        const DWORD error = Plinth::LastErrorOr(ERROR_PATH_NOT_FOUND);
        if (error != ERROR_FILE_NOT_FOUND) return Outcome::Win32Failure(L"cannot list " + folder, error);
    } else {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
            if (const std::optional<DWORD> index = RotationIndex(found.cFileName, command.log.logName)) {
                const ULONGLONG lastWrite = static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                                            found.ftLastWriteTime.dwLowDateTime;
                if (names.emplace(*index, found.cFileName).second) files.push_back({*index, lastWrite});
            }
        } while (::FindNextFileW(find.Get(), &found));
    }

    Plinth::CObfuscatedIniReader ini;
    std::optional<DWORD> lastLogIdx;
    if (ini.Load(folder + L"\\" + ETWLogging::kLogIniName) == ERROR_SUCCESS) {
        lastLogIdx = ini.ReadNumber(ETWLogging::kLogIniSection, L"LastLogIdx");
    }

    std::vector<std::wstring> lines;
    for (DWORD index : OldestFirst(std::move(files), lastLogIdx)) {
        const std::wstring path = folder + L"\\" + names[index];
        std::wstring text;
        const DWORD result = ReadLogText(path, text);
        // A file rotated away since the listing simply has nothing more to show.
        if (result == ERROR_FILE_NOT_FOUND) continue;
        if (result != ERROR_SUCCESS) return Outcome::Win32Failure(L"cannot read " + path, result);
        for (std::wstring& line : SplitLogLines(text)) lines.push_back(std::move(line));
    }

    const size_t first = command.tail && *command.tail < lines.size() ? lines.size() - *command.tail : 0;
    std::wstring out;
    for (size_t i = first; i < lines.size(); ++i) out += lines[i] + L"\n";
    return Outcome::Success(std::move(out));
}

}  // namespace instructl
