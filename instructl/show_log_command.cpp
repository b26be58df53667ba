#include "instructl/commands.h"

#include "instructl/log_rotation.h"
#include "instructl/status_report.h"
#include "logging/file_log_layout.h"
#include "logging/ini_reader.h"
#include "platform/last_error.h"
#include "platform/unique_resource.h"

#include <cstring>
#include <map>

namespace instructl {

namespace {

constexpr BYTE kByteOrderMark[2] = {0xFF, 0xFE};

// Why one rotation file shows no lines; kNone when it was read.
enum class FileProblem { kNone, kNotUtf16, kFolder, kUnreadable };

// The file's UTF-16 text after its byte-order mark. Read shared, since the
// log may be writing it. A file of no bytes at all is an empty log file (the
// log creates it before its mark); one with bytes but without the mark is
// not a log file.
DWORD ReadLogText(const std::wstring& path, std::wstring& text, FileProblem& problem) {
    problem = FileProblem::kUnreadable;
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
    problem = FileProblem::kNone;
    if (bytes.empty()) return ERROR_SUCCESS;
    if (bytes.size() < 2 || bytes[0] != kByteOrderMark[0] || bytes[1] != kByteOrderMark[1]) {
        problem = FileProblem::kNotUtf16;
        return ERROR_SUCCESS;
    }
    constexpr size_t offset = sizeof(kByteOrderMark);
    text.assign((bytes.size() - offset) / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + offset, text.size() * sizeof(wchar_t));
    return ERROR_SUCCESS;
}

std::wstring JsonList(const std::vector<std::wstring>& items, size_t first) {
    std::wstring json = L"[";
    for (size_t i = first; i < items.size(); ++i) json += (i == first ? L"" : L",") + JsonString(items[i]);
    return json + L"]";
}

}  // namespace

Outcome RunShowLog(const Command& command) {
    std::wstring root;
    if (const DWORD result = ETWLogging::GetLogRoot(root); result != ERROR_SUCCESS) {
        return Outcome::Win32Failure(L"cannot find the log root", result);
    }
    const std::wstring folder = root + command.log.relative;
    const std::wstring pattern = command.log.logName + L"NNN.log";

    std::vector<RotationFile> files;
    std::map<DWORD, std::wstring> names;
    std::vector<std::wstring> problems;
    WIN32_FIND_DATAW found{};
    Plinth::UniqueFind find(::FindFirstFileW((folder + L"\\*.log").c_str(), &found));
    if (!find) {
        const DWORD error = Plinth::LastErrorOr(ERROR_PATH_NOT_FOUND);
        if (error != ERROR_FILE_NOT_FOUND) return Outcome::Win32Failure(L"no log in " + folder, error);
    } else {
        do {
            const std::optional<DWORD> index = RotationIndex(found.cFileName, command.log.logName);
            if (!index) continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                problems.push_back(std::wstring(found.cFileName) + L" is a folder, not a log file");
                continue;
            }
            const ULONGLONG lastWrite = static_cast<ULONGLONG>(found.ftLastWriteTime.dwHighDateTime) << 32 |
                                        found.ftLastWriteTime.dwLowDateTime;
            if (names.emplace(*index, found.cFileName).second) files.push_back({*index, lastWrite});
        } while (::FindNextFileW(find.Get(), &found));
    }
    if (files.empty() && problems.empty()) {
        return Outcome::Failure(L"no log in " + folder + L": it holds no " + pattern + L" file");
    }

    const std::optional<DWORD> lastLogIdx = ETWLogging::ReadProgramLastLogIdx(folder + L"\\" + ETWLogging::kLogIniName);

    std::vector<std::wstring> lines;
    for (DWORD index : OldestFirst(std::move(files), lastLogIdx)) {
        const std::wstring path = folder + L"\\" + names[index];
        std::wstring text;
        FileProblem problem = FileProblem::kNone;
        const DWORD result = ReadLogText(path, text, problem);
        // A file rotated away since the listing simply has nothing more to show.
        if (result == ERROR_FILE_NOT_FOUND) continue;
        if (problem == FileProblem::kNotUtf16) {
            problems.push_back(names[index] + L" is not UTF-16 text (no byte-order mark)");
        } else if (result != ERROR_SUCCESS) {
            problems.push_back(L"cannot read " + names[index] + L": error " + std::to_wstring(result));
        }
        for (std::wstring& line : SplitLogLines(text)) lines.push_back(std::move(line));
    }

    const size_t first = command.tail && *command.tail < lines.size() ? lines.size() - *command.tail : 0;
    std::wstring out;
    if (command.json) {
        out = L"{\"log\":" + JsonString(command.log.relative) + L",\"folder\":" + JsonString(folder) + L",\"lines\":" +
              JsonList(lines, first) + L",\"problems\":" + JsonList(problems, 0) + L"}\n";
    } else {
        for (size_t i = first; i < lines.size(); ++i) out += lines[i] + L"\n";
    }
    if (problems.empty() && lines.empty()) {
        Outcome outcome =
            Outcome::Failure(L"the log in " + folder + L" is empty (its " + pattern + L" files hold no lines)");
        if (command.json) outcome.out = std::move(out);
        return outcome;
    }
    if (problems.empty()) return Outcome::Success(std::move(out));
    // What could be read is still shown; what could not is named, once.
    std::wstring reasons;
    for (const std::wstring& problem : problems) reasons += (reasons.empty() ? L"" : L"; ") + problem;
    Outcome outcome = Outcome::Failure(std::wstring(lines.empty() ? L"nothing to show" : L"not all shown") +
                                       L" of the log in " + folder + L": " + reasons);
    outcome.out = std::move(out);
    return outcome;
}

}  // namespace instructl
