/*
 * Records, per event name, what this run did with it, and answers the two questions the pass asks
 * before it deletes a GUID key: which event keys present now were not handled, and which were
 * skipped as empty. Kept erases the entry and clears the all-reported flag, and nothing sets the
 * flag again, so a later Reported or Skipped of the same name restores the entry but never the
 * flag.
 */
#include "driver/guid_ledger.h"

#include "platform/win32.h"

void CGuidLedger::Reported(const std::wstring& event, bool deleted) {
    m_handled[event] = deleted ? Fate::kDeleted : Fate::kLeftInPlace;
}

void CGuidLedger::Skipped(const std::wstring& event) { m_handled[event] = Fate::kSkipped; }

void CGuidLedger::Kept(const std::wstring& event) {
    m_handled.erase(event);
    m_allReported = false;
}

// A name with no entry, including one that Kept erased, counts as unhandled, so any event kept
// during the run blocks the GUID key here as well.
std::vector<std::wstring> CGuidLedger::Unhandled(const std::vector<std::wstring>& present) const {
    std::vector<std::wstring> unhandled;
    for (const std::wstring& event : present) {
        const auto found = m_handled.find(event);
        // A key this run deleted that is there again was written anew.
        if (found == m_handled.end() || found->second == Fate::kDeleted) unhandled.push_back(event);
    }
    return unhandled;
}

// Only entries whose last fate is kSkipped are returned; a name first skipped and then reported is
// not returned.
std::vector<std::wstring> CGuidLedger::SkippedAmong(const std::vector<std::wstring>& present) const {
    std::vector<std::wstring> skipped;
    for (const std::wstring& event : present) {
        const auto found = m_handled.find(event);
        if (found != m_handled.end() && found->second == Fate::kSkipped) skipped.push_back(event);
    }
    return skipped;
}

bool CGuidLedger::CaseInsensitiveLess::operator()(const std::wstring& left, const std::wstring& right) const {
    // The registry's own comparison of key names: ordinal, upper-cased.
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                  static_cast<int>(right.size()), TRUE) == CSTR_LESS_THAN;
}
