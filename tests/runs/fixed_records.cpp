#include "tests/runs/fixed_records.h"

#include <gtest/gtest.h>

namespace nvrun {

namespace {

struct FixedRecord {
    const wchar_t* text;
    bool wholeText;  // else the record's text begins with it and a value follows
    const wchar_t* level;
};

// Levels 3 and 6 both print as "Information"; the START record's 6 is told
// apart by a run whose threshold lets level 6 alone through.
constexpr FixedRecord kFixedRecords[] = {
    // Entry.
    {records::kInsecureLoading, true, L"Critical"},
    {records::kStart, true, L"Information"},
    {records::kAnotherInstance, true, L"Normal"},
    {records::kEnd, true, L"Normal"},
    {records::kException, true, L"Error"},
    // The pass.
    {L"NvUtil Loading failed ", false, L"Normal"},
    {records::kCalling, true, L"Normal"},
    {records::kNoData, true, L"Normal"},
    {records::kUnderGuidBeginning, false, L"Normal"},
    {records::kSuccess, true, L"Normal"},
    {records::kFailedBeginning, false, L"Normal"},
    {records::kNoInternet, true, L"Error"},
    {L"vecEulaEvents.size()", false, L"Normal"},
    {records::kBeforeLaunch, true, L"Normal"},
    {records::kGuidNotDeletedBeginning, false, L"Normal"},
    {records::kReset, true, L"Normal"},
    {L"Calling Registry delete failed. Error code ", false, L"Normal"},
    // The readers of the pending events.
    {L"GetInstruVersion: Reading instruversion from:  ", false, L"Normal"},
    {L"GetInstruVersion: Instruversion", false, L"Normal"},
    {L"GetLMEULAEvent: Reading log accept from:  ", false, L"Normal"},
    {L"GetLMEULAEvent: LogAccept count", false, L"Normal"},
    {L"GetLMEULAEvent: reading LogDecline registry failed.\n", true, L"Error"},
    {L"GetLMEULAEvent: LogDecline count", false, L"Normal"},
    {L"GetLMEULAEvent: dwEulaAcceptedEventID to vector .\n", true, L"Normal"},
    {L"GetLMEULAEvent: dwEulaDeclinedEventID to vector .\n", true, L"Normal"},
    {L"GetV4DereVuvEvents: Reading IsOOBETimeInvalid from:  ", false, L"Normal"},
    {L"GetV4DereVuvEvents: reading IsOOBETimeInvalid registry failed.\n", true, L"Error"},
    {L"GetV4DereVuvEvents: IsRegistrationCallSent count", false, L"Normal"},
    {L"GetV4DereVuvEvents: dwIsOOBETimeInvalid to vector .\n", true, L"Normal"},
    {L"GetV4DereVuvEvents: dwIsRegistrationCallSent to vector .\n", true, L"Normal"},
    // The launch.
    {L"InvokeNewInstruStartupDLL Started ", true, L"Normal"},
    {L"NvUICNT PAth ", false, L"Normal"},
    {L"Startup DLL Path ", false, L"Normal"},
    {L"Commandline ", false, L"Normal"},
};

// The fixed record `text` is, if any. Whole texts are matched before
// beginnings, so "Calling Instrumentation WS API - Success" is not taken for
// the beginning of the failure record.
const FixedRecord* Find(const std::wstring& text) {
    for (const FixedRecord& fixed : kFixedRecords)
        if (fixed.wholeText && text == fixed.text) return &fixed;
    for (const FixedRecord& fixed : kFixedRecords)
        if (!fixed.wholeText && text.rfind(fixed.text, 0) == 0) return &fixed;
    return nullptr;
}

}  // namespace

size_t ExpectFixedLevels(const std::vector<LogLine>& records) {
    size_t fixed = 0;
    for (const LogLine& record : records) {
        const FixedRecord* found = Find(record.text);
        if (found == nullptr) continue;
        ++fixed;
        EXPECT_EQ(LogLine({found->level, record.text}), record) << "a fixed record at another level";
    }
    return fixed;
}

}  // namespace nvrun
