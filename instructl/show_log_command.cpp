#include "instructl/commands.h"

#include "instructl/file_bytes.h"
#include "instructl/log_files.h"
#include "instructl/log_rotation.h"
#include "instructl/status_report.h"
#include "logging/file_log_layout.h"

#include <map>

namespace instructl {

namespace {

// Why one rotation file shows no lines; kNone when it was read.
enum class FileProblem { kNone, kNotUtf16, kUnreadable };

// The file's UTF-16 text after its byte-order mark. Read shared, since the
// log may be writing it. A file of no bytes at all is an empty log file (the
// log creates it before its mark); one with bytes but without the mark is
// not a log file.
DWORD ReadLogText(const std::wstring& path, std::wstring& text, FileProblem& problem) {
    problem = FileProblem::kUnreadable;
    std::string bytes;
    if (const DWORD result = ReadSharedFile(path, bytes); result != ERROR_SUCCESS) return result;
    problem = FileProblem::kNone;
    if (bytes.empty()) return ERROR_SUCCESS;
    if (!HasLogByteOrderMark(bytes)) {
        problem = FileProblem::kNotUtf16;
        return ERROR_SUCCESS;
    }
    text = LogTextFrom(bytes, kLogByteOrderMarkBytes);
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
    std::vector<FoundLogFile> found;
    if (const DWORD error = FindRotationFiles(folder, command.log.logName, found); error != ERROR_SUCCESS)
        return Outcome::Win32Failure(L"no log in " + folder, error);
    for (const FoundLogFile& file : found) {
        if (file.isFolder) {
            problems.push_back(file.name + L" is a folder, not a log file");
            continue;
        }
        if (names.emplace(file.index, file.name).second) files.push_back({file.index, file.lastWrite});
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
