#include "instructl/run_records.h"

#include <algorithm>
#include <cstring>

namespace instructl {

namespace {

constexpr char kByteOrderMark[] = "\xFF\xFE";
constexpr wchar_t kRunSummaryText[] = L"Run summary : ";

std::wstring Utf16Text(const std::string& bytes, size_t from) {
    if (from == 0 && bytes.compare(0, 2, kByteOrderMark) == 0) from = 2;
    if (from >= bytes.size()) return std::wstring();
    std::wstring text((bytes.size() - from) / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + from, text.size() * sizeof(wchar_t));
    return text;
}

}  // namespace

LogFileBefore Remember(DWORD index, const std::string& bytes) {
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
        if (then != before.end() && now->bytes.size() >= then->size &&
            now->bytes.compare(0, then->head.size(), then->head) == 0)
            from = static_cast<size_t>(then->size);
        for (std::wstring& line : SplitLogLines(Utf16Text(now->bytes, from))) lines.push_back(std::move(line));
    }
    return lines;
}

std::wstring RunSummary(const std::vector<std::wstring>& lines) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        const size_t at = line->find(kRunSummaryText);
        if (at != std::wstring::npos) return line->substr(at);
    }
    return std::wstring();
}

}  // namespace instructl
