#pragma once
#include <map>
#include <string>
#include <vector>

// What one run did with the event keys below one GUID key, and from that
// whether the GUID key may be deleted. Deleting a GUID key removes whatever
// lies below it, so it may go only when every event key below it at that
// moment was handled by this run: reported, or skipped as having no named
// values and still without them. An event another component added meanwhile,
// one that was deleted and has come back, one that was filled after it was
// skipped, or one the run could not list keeps the GUID key.
// Event names compare as the registry compares them, without regard to case.
class CGuidLedger {
public:
    // Reported; `deleted` tells whether its deletion succeeded (one that
    // failed is expected to be still there).
    void Reported(const std::wstring& event, bool deleted);
    // Holds no named values: neither sent nor deleted, yet handled.
    void Skipped(const std::wstring& event);
    // Not reported by this run: the event key stays, and so does the GUID key.
    void Kept(const std::wstring& event);
    // The event keys could not all be listed: the GUID key stays.
    void ListingIncomplete() { m_allReported = false; }

    // True while no event was kept and the listing was complete.
    [[nodiscard]] bool AllReported() const { return m_allReported; }

    // The names among `present` (the GUID key's event keys now) that this run
    // did not handle; empty when the GUID key may be deleted.
    [[nodiscard]] std::vector<std::wstring> Unhandled(const std::vector<std::wstring>& present) const;

    // The names among `present` that were skipped for having no named
    // values: each must still have none when the GUID key is deleted.
    [[nodiscard]] std::vector<std::wstring> SkippedAmong(const std::vector<std::wstring>& present) const;

private:
    struct CaseInsensitiveLess {
        bool operator()(const std::wstring& left, const std::wstring& right) const;
    };
    enum class Fate { kDeleted, kLeftInPlace, kSkipped };

    std::map<std::wstring, Fate, CaseInsensitiveLess> m_handled;
    bool m_allReported = true;
};
