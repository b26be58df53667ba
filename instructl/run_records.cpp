/*
 * Compares a log's files before and after one run and collects the lines the run wrote, in
 * rotation order, and finds the run's summary among them.
 */
#include "instructl/run_records.h"

#include <algorithm>

namespace instructl {

namespace {

constexpr wchar_t kRunSummaryText[] = L"Run summary : ";

}  // namespace

LogFileBefore Remember(DWORD index, const std::string& bytes) {
    // Keeps only the first kLogHeadBytes, or the whole file when it is shorter.
    return LogFileBefore{index, bytes.size(), bytes.substr(0, kLogHeadBytes)};
}

std::vector<std::wstring> LinesWritten(const std::vector<LogFileBefore>& before, const std::vector<LogFileAfter>& after,
                                       std::optional<DWORD> lastLogIdx) {
    std::vector<RotationFile> order;
    for (const LogFileAfter& file : after) order.push_back({file.index, file.lastWrite});
    std::vector<std::wstring> lines;
    for (const DWORD index : OldestFirst(std::move(order), lastLogIdx)) {
        const auto now =
            std::find_if(after.begin(), after.end(), [index](const LogFileAfter& f) { return f.index == index; });
        const auto then =
            std::find_if(before.begin(), before.end(), [index](const LogFileBefore& f) { return f.index == index; });
        size_t from = 0;
        // A file of 1000 bytes that is now 1500 and still starts with the same head yields only
        // the 500 new bytes; a file that shrank or whose start changed is read whole.
        if (then != before.end() && now->bytes.size() >= then->size &&
            now->bytes.compare(0, then->head.size(), then->head) == 0)
            from = static_cast<size_t>(then->size);
        // Only a file read from its start has its byte-order mark skipped.
        if (from == 0 && HasLogByteOrderMark(now->bytes)) from = kLogByteOrderMarkBytes;
        for (std::wstring& line : SplitLogLines(LogTextFrom(now->bytes, from))) lines.push_back(std::move(line));
    }
    return lines;
}

std::wstring RunSummary(const std::vector<std::wstring>& lines) {
    // The search runs from the last line back, so the latest summary wins, and the text is
    // returned from the summary marker on, without whatever precedes it on the line.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const size_t at = line->find(kRunSummaryText);
        if (at != std::wstring::npos) return line->substr(at);
    }
    return std::wstring();
}

}  // namespace instructl
