/*
 * Turns the per-pass counters into text. CRunSummary bumps a RunCounts as events are reported,
 * launched, skipped or kept, and the formatters read those counts into the single end-of-run
 * record. kReasonTexts supplies one group of words per KeptReason, looked up by the enum's numeric
 * value, and UrlHost cuts the service URL down to the host shown in the record.
 */
#include "driver/run_summary.h"

#include "platform/system_message.h"

namespace {

// Entries are indexed by KeptReason, so their order must follow the enum's; the assertion checks
// only the count.
constexpr const wchar_t* kReasonTexts[] = {
    L"send failed",    L"service not answering",  L"values unreadable",  L"values not sendable",
    L"no launch code", L"Internet not available", L"launch not started", L"delete failed",
};
static_assert(std::size(kReasonTexts) == static_cast<std::size_t>(KeptReason::kCount), "one text a reason");

}  // namespace

// reason must be below kCount; kCount itself has no text.
const wchar_t* KeptReasonText(KeptReason reason) noexcept { return kReasonTexts[static_cast<std::size_t>(reason)]; }

unsigned RunCounts::KeptTotal() const noexcept {
    unsigned total = 0;
    for (const unsigned count : kept) total += count;
    return total;
}

void CRunSummary::Kept(KeptReason reason, HRESULT failure) noexcept {
    ++counts_.kept[static_cast<std::size_t>(reason)];
    // S_OK never clears an earlier failure, so lastFailure holds the latest real one.
    if (failure != S_OK) counts_.lastFailure = failure;
}

std::wstring FormatEventCounts(const RunCounts& counts) {
    std::wstring text = L"reported " + std::to_wstring(counts.reported) + L", launched " +
                        std::to_wstring(counts.launched) + L", skipped " + std::to_wstring(counts.skipped) +
                        L", kept " + std::to_wstring(counts.KeptTotal());
    std::wstring reasons;
    // Reasons appear in enum order and only when nonzero: kept {2,0,...,1} gives "(send failed 2,
    // delete failed 1)".
    for (std::size_t i = 0; i < counts.kept.size(); ++i) {
        if (counts.kept[i] == 0) continue;
        if (!reasons.empty()) reasons += L", ";
        reasons += std::wstring(kReasonTexts[i]) + L" " + std::to_wstring(counts.kept[i]);
    }
    if (!reasons.empty()) text += L" (" + reasons + L")";
    return text;
}

std::wstring FormatRunSummary(const RunCounts& counts, const std::wstring& host, const std::wstring& failureText) {
    return L"Run summary : " + FormatEventCounts(counts) + L", Guid keys deleted " +
           std::to_wstring(counts.guidsDeleted) + L", kept " + std::to_wstring(counts.guidsKept) +
           L" ; service host " + (host.empty() ? L"unknown" : host) + L" ; last failure " +
           DescribeFailure(counts.lastFailure, failureText);
}

std::wstring DescribeFailure(HRESULT failure, const std::wstring& text) {
    if (failure == S_OK) return L"none";
    std::wstring description = Plinth::HexHresult(failure);
    if (!text.empty()) description += L" " + text;
    return description;
}

std::wstring UrlHost(const std::wstring& url) {
    const size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos) return url;
    size_t begin = scheme + 3;
    const size_t end = url.find_first_of(L"/?#", begin);
    const std::wstring authority = url.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
    const size_t at = authority.rfind(L'@');
    std::wstring host = at == std::wstring::npos ? authority : authority.substr(at + 1);
    if (!host.empty() && host.front() == L'[') {
        const size_t close = host.find(L']');
        return close == std::wstring::npos ? host : host.substr(0, close + 1);
    }
    const size_t colon = host.find(L':');
    return colon == std::wstring::npos ? host : host.substr(0, colon);
}
