/*
 * Tests CGuidLedger, which records how each event key under a GUID key was handled: reported (with
 * or without a successful deletion), kept or skipped. It also records whether the listing was
 * incomplete. AllReported, Unhandled and SkippedAmong then judge the event keys still present, to
 * decide whether the GUID key may go. LowByteText is tested alongside.
 */
#include "driver/guid_ledger.h"
#include "driver/low_byte_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

using ::testing::ElementsAreArray;

// present lists the event keys found at the end. A key reported and deleted that shows up again,
// even in other case, counts as unhandled, while skipped names match without case.
TEST(GuidLedger, TheGuidKeyGoesOnlyWhenEveryEventKeyThereNowWasHandled) {
    const struct {
        const char* description;
        std::function<void(CGuidLedger&)> run;
        std::vector<std::wstring> present;  // the GUID key's event keys at the end
        bool allReported;
        std::vector<std::wstring> unhandled;
        // Defaults to empty, so cases that do not give it expect no skipped keys.
        std::vector<std::wstring> skipped = {};  // to be checked still empty before the GUID key goes
    } cases[] = {
        {"no events at all", [](CGuidLedger&) {}, {}, true, {}},
        {"reported and deleted", [](CGuidLedger& l) { l.Reported(L"E", true); }, {}, true, {}},
        {"reported, deletion failed", [](CGuidLedger& l) { l.Reported(L"E", false); }, {L"E"}, true, {}},
        {"skipped for having no named values",
         [](CGuidLedger& l) { l.Skipped(L"Empty"); },
         {L"Empty"},
         true,
         {},
         {L"Empty"}},
        {"skipped, then gone", [](CGuidLedger& l) { l.Skipped(L"Empty"); }, {}, true, {}, {}},
        {"skipped beside a failed deletion",
         [](CGuidLedger& l) {
             l.Skipped(L"Empty");
             l.Reported(L"E", false);
         },
         {L"E", L"Empty"},
         true,
         {},
         {L"Empty"}},
        {"one kept",
         [](CGuidLedger& l) {
             l.Reported(L"A", true);
             l.Kept(L"B");
         },
         {L"B"},
         false,
         {L"B"}},
        {"listing incomplete",
         [](CGuidLedger& l) {
             // An incomplete listing makes AllReported false even though every listed key was
             // reported and deleted.
             l.ListingIncomplete();
             l.Reported(L"A", true);
         },
         {},
         false,
         {}},
        {"added during the run", [](CGuidLedger& l) { l.Reported(L"A", true); }, {L"Late"}, true, {L"Late"}},
        {"deleted and written anew, other case",
         [](CGuidLedger& l) { l.Reported(L"Event", true); },
         {L"EVENT"},
         true,
         {L"EVENT"}},
        {"names compare without case", [](CGuidLedger& l) { l.Skipped(L"event"); }, {L"EVENT"}, true, {}, {L"EVENT"}},
    };
    for (const auto& c : cases) {
        CGuidLedger ledger;
        c.run(ledger);
        EXPECT_EQ(ledger.AllReported(), c.allReported) << c.description;
        EXPECT_THAT(ledger.Unhandled(c.present), ElementsAreArray(c.unhandled)) << c.description;
        EXPECT_THAT(ledger.SkippedAmong(c.present), ElementsAreArray(c.skipped)) << c.description;
    }
}

TEST(LowByteText, KeepsTheLowByteOfEachUnit) {
    // Doubled backslashes pass through unchanged, one byte per unit.
    EXPECT_EQ(LowByteText(L"SOFTWARE\\\\x"), "SOFTWARE\\\\x");
    // U+0141 keeps only 0x41 and U+00E9 keeps 0xE9, so the high byte is dropped, not translated.
    EXPECT_EQ(LowByteText(L"\u0141\u00e9"), "\x41\xe9");
}

}  // namespace
