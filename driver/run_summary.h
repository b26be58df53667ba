#pragma once
// What one pass did, counted as it goes and told in one record at its end,
// so that a support engineer sees a run's outcome at the default log
// threshold: the fixed records of the pass are at level 1 and do not pass it.
#include "platform/win32.h"

#include <array>
#include <cstddef>
#include <string>

// Why an event key stays for the next run.
enum class KeptReason : std::size_t {
    kSendFailed,           // the service or the library refused the call
    kServiceNotAnswering,  // not called: the service stopped answering this run
    kValuesUnreadable,
    kValuesNotSendable,
    kNoLaunchCode,
    kInternetNotAvailable,
    kLaunchNotStarted,
    kDeleteFailed,  // reported, but its key could not be deleted
    kCount
};

// The reason's words in records and in the last-run file.
[[nodiscard]] const wchar_t* KeptReasonText(KeptReason reason) noexcept;

struct RunCounts {
    unsigned reported = 0;  // sent and accepted by the service
    unsigned launched = 0;  // launch-route keys whose codes all started
    unsigned skipped = 0;   // ordinary keys without named values
    std::array<unsigned, static_cast<std::size_t>(KeptReason::kCount)> kept{};
    unsigned guidsDeleted = 0;
    unsigned guidsKept = 0;
    HRESULT lastFailure = S_OK;

    [[nodiscard]] unsigned KeptTotal() const noexcept;
    // Anything failed or was kept.
    [[nodiscard]] bool Troubled() const noexcept { return KeptTotal() > 0 || guidsKept > 0 || lastFailure != S_OK; }
};

class CRunSummary {
public:
    void Reported() noexcept { ++counts_.reported; }
    void Launched() noexcept { ++counts_.launched; }
    void Skipped() noexcept { ++counts_.skipped; }
    // `failure`: the HRESULT that kept it, S_OK where there is none.
    void Kept(KeptReason reason, HRESULT failure = S_OK) noexcept;
    void GuidDeleted() noexcept { ++counts_.guidsDeleted; }
    void GuidKept() noexcept { ++counts_.guidsKept; }

    [[nodiscard]] const RunCounts& Counts() const noexcept { return counts_; }

private:
    RunCounts counts_;
};

// "reported 1, launched 0, skipped 0, kept 2 (send failed 2)": the events'
// counts, and the reasons that kept any. Pure.
[[nodiscard]] std::wstring FormatEventCounts(const RunCounts& counts);

// "Run summary : reported 1, launched 0, skipped 0, kept 2 (send failed 2),
// Guid keys deleted 0, kept 1 ; service host example.com ; last failure
// 0x80072EFD <failureText>" ("last failure none" without one). Pure.
[[nodiscard]] std::wstring FormatRunSummary(const RunCounts& counts, const std::wstring& host,
                                            const std::wstring& failureText);

// "none" without a failure; else "0x80072EFD" and, when there is one, a
// blank and the system's text for it. Pure.
[[nodiscard]] std::wstring DescribeFailure(HRESULT failure, const std::wstring& text);

// The host part of `url` ("scheme://[user@]host[:port]/..."); the URL as it
// is when it has no "://".
[[nodiscard]] std::wstring UrlHost(const std::wstring& url);
