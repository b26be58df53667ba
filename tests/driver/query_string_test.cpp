/*
 * Tests how CNvLMInstrumentation builds the query string sent to the UI container.
 * ComposeQueryString formats parts it is given, FormQueryString gathers those parts from two
 * registry keys plus the object's locale and decline count, and GetWUIVersion reads the wuiv
 * value. The expected strings fix the switch order, the two blanks before /affid, the decline
 * count added only for event 21, and the blank forms sent in place of values that could add
 * switches. PreparedInstrumentation sets the locale and decline count directly, since
 * FormQueryString reads them from the object.
 */
#include "driver/nv_lm_instrumentation.h"
#include "driver/qsr_util.h"

#include "tests/support/record_capture.h"
#include "tests/support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(ComposeQueryString, SwitchesInOrderWithTwoBlanksBeforeAffid) {
    // Parts in the struct's order, as the first expected string bears out: event code, affiliate,
    // build, locale, wuiv and decline count. Affiliate and build are joined by a dash into
    // "1234-99".
    const CNvLMInstrumentation::QueryStringParts base{L"20", L"1234", L"99", L"1033", L"8.0", L"2"};
    // Copies the base parts and changes only the event code, so the first four cases differ in
    // nothing else.
    auto with = [&](std::wstring code) {
        auto parts = base;
        parts.eventCode = std::move(code);
        return parts;
    };
    // Only the whole code "21" adds /EULADeclineCount: "210" and "2" show that no prefix or part
    // of it is enough. The last case shows that ComposeQueryString checks nothing. Blank affiliate
    // and build give "/affid= - ", and the empty decline count is simply not sent because the code
    // is 26.
    const struct {
        const char* description;
        CNvLMInstrumentation::QueryStringParts parts;
        std::wstring expected;
    } cases[] = {
        {"code 20", with(L"20"), L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=8.0"},
        {"code 21 adds the decline count", with(L"21"),
         L"/context=10 /event=21  /affid=1234-99 /lcid=1033 /wuiv=8.0 /EULADeclineCount=2"},
        {"code 210 is not 21", with(L"210"), L"/context=10 /event=210  /affid=1234-99 /lcid=1033 /wuiv=8.0"},
        {"code 2 is not 21", with(L"2"), L"/context=10 /event=2  /affid=1234-99 /lcid=1033 /wuiv=8.0"},
        {"values with blanks stay as they are", {L"26", L" ", L" ", L"1033", L"8 beta", L""},
         L"/context=10 /event=26  /affid= -  /lcid=1033 /wuiv=8 beta"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNvLMInstrumentation::ComposeQueryString(c.parts), c.expected) << c.description;
}

// The pass sets the locale identifier and the decline count before it forms
// query strings; the test sets them directly.
class PreparedInstrumentation : public CNvLMInstrumentation {
public:
    // Assigns the members FormQueryString reads. In the pass they are set before any query string
    // is formed.
    PreparedInstrumentation(std::wstring locale, std::wstring declineCount) {
        m_localeIdentifier = std::move(locale);
        m_declineCount = std::move(declineCount);
    }
};

// A missing affid is sent as " - " and a missing wuiv as " ". A wuiv holding " /", a quote or a
// line break gets the same blank, and so does an affid holding " /" or a tab. A plain space inside
// "9.1 beta" is kept. An affid with no dash gets an empty build part: "1234" gives "1234-".
TEST(FormQueryString, FillsTheSwitchesFromTheRegistry) {
    const struct {
        const char* description;
        std::wstring code;
        std::optional<std::wstring> affid, wuiv;
        std::wstring expected;
    } cases[] = {
        {"licence accepted", L"20", L"1234-99", L"8.0", L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=8.0"},
        {"licence declined", L"21", L"1234-99", L"8.0",
         L"/context=10 /event=21  /affid=1234-99 /lcid=1033 /wuiv=8.0 /EULADeclineCount=2"},
        {"time invalid", L"26", L"1234-99", L"8.0", L"/context=10 /event=26  /affid=1234-99 /lcid=1033 /wuiv=8.0"},
        {"affid without dash", L"20", L"1234", L"8.0", L"/context=10 /event=20  /affid=1234- /lcid=1033 /wuiv=8.0"},
        {"affid and wuiv missing", L"27", std::nullopt, std::nullopt,
         L"/context=10 /event=27  /affid= -  /lcid=1033 /wuiv= "},
        {"blanks are the suite's own", L"20", L"1234-99", L"9.1 beta",
         L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv=9.1 beta"},
        {"wuiv adding a switch", L"20", L"1234-99", L"8.0 /install=x",
         L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv= "},
        {"wuiv closing the argument", L"20", L"1234-99", L"8.0\" x",
         L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv= "},
        {"wuiv with a line break", L"20", L"1234-99", L"8.0\n",
         L"/context=10 /event=20  /affid=1234-99 /lcid=1033 /wuiv= "},
        {"affid adding a switch", L"20", L"1234-99 /x", L"8.0",
         L"/context=10 /event=20  /affid= -  /lcid=1033 /wuiv=8.0"},
        {"build part with a tab", L"20", L"1234-9\t9", L"8.0",
         L"/context=10 /event=20  /affid= -  /lcid=1033 /wuiv=8.0"},
    };
    for (const auto& c : cases) {
        nvtest::FixedKey identity(CQSRUtil::kSubstituteKey);
        // The affid is read from CQSRUtil's key and the wuiv from kWuiVersionKey, so each case
        // sets its values in two places.
        nvtest::FixedKey queryParams(CNvLMInstrumentation::kWuiVersionKey);
        if (c.affid) identity.SetString(L"affid", *c.affid);
        if (c.wuiv) queryParams.SetString(L"wuiv", *c.wuiv);
        // These come back as /lcid=1033 and, in the code 21 case, as /EULADeclineCount=2.
        PreparedInstrumentation instrumentation(L"1033", L"2");
        // Earlier content shows that FormQueryString replaces the string rather than appending to
        // it.
        std::wstring query = L"previous content";
        // FormQueryString answers true even when a value is missing or refused. Those cases show
        // only in the string and in the records.
        EXPECT_TRUE(instrumentation.FormQueryString(c.code, query)) << c.description;
        EXPECT_EQ(query, c.expected) << c.description;
    }
}

// Three passes share one object and two keys: first with no values, then with values that must be
// refused, then with plain ones. Each pass has its own capture. A missing value gives a Normal
// failure record. A refused value gives a level-2 record naming it. The wuiv's raw text is
// recorded as read before it is refused, while a read affid adds no record of its own.
TEST(FormQueryString, RecordsWhatItCouldNotRead) {
    using nvtest::LogEntry;
    using ::testing::ElementsAre;
    nvtest::FixedKey identity(CQSRUtil::kSubstituteKey);
    nvtest::FixedKey queryParams(CNvLMInstrumentation::kWuiVersionKey);
    PreparedInstrumentation instrumentation(L"1033", L"");
    std::wstring query;
    {
        nvtest::RecordCapture capture;
        EXPECT_TRUE(instrumentation.FormQueryString(L"20", query));
        EXPECT_THAT(capture.Records(), ElementsAre(LogEntry{1, L"FormQueryString Started "},
                                                   LogEntry{1, L"Failed to read the AffId from the registry!"},
                                                   LogEntry{1, L"Failed to read the wuiv from the registry!"}));
    }
    // The control character at the end is enough to have the whole affid refused.
    identity.SetString(L"affid", L"1234-99\x1b");
    queryParams.SetString(L"wuiv", L"8.0 /x");
    {
        nvtest::RecordCapture capture;
        EXPECT_TRUE(instrumentation.FormQueryString(L"20", query));
        const std::wstring refused =
            L"Value could add switches to the UI container's command line, a blank sent in its place : ";
        EXPECT_THAT(capture.Records(),
                    ElementsAre(LogEntry{1, L"FormQueryString Started "}, LogEntry{2, refused + L"affid"},
                                LogEntry{1, L"wuiv retrived is: 8.0 /x!"}, LogEntry{2, refused + L"wuiv"}));
    }
    identity.SetString(L"affid", L"1234-99");
    queryParams.SetString(L"wuiv", L"8.0");
    {
        nvtest::RecordCapture capture;
        // With both values acceptable, only the start record and the wuiv read record appear.
        EXPECT_TRUE(instrumentation.FormQueryString(L"20", query));
        EXPECT_THAT(capture.Records(), ElementsAre(LogEntry{1, L"FormQueryString Started "},
                                                   LogEntry{1, L"wuiv retrived is: 8.0!"}));
    }
}

// GetWUIVersion answers false and leaves its output unchanged both when wuiv is absent and when it
// is not text.
TEST(GetWUIVersion, LeavesTheResultAloneWhenTheValueIsMissingOrNotText) {
    nvtest::FixedKey queryParams(CNvLMInstrumentation::kWuiVersionKey);
    CNvLMInstrumentation instrumentation;
    std::wstring version = L"kept";
    EXPECT_FALSE(instrumentation.GetWUIVersion(version));
    EXPECT_EQ(version, L"kept");
    // A DWORD's bytes would read as the text "88".
    queryParams.SetDword(L"wuiv", 0x38u | 0x38u << 16);
    // The value is refused by its type, even though its bytes alone would pass for text.
    EXPECT_FALSE(instrumentation.GetWUIVersion(version));
    EXPECT_EQ(version, L"kept");
    queryParams.SetString(L"wuiv", L"8.0.1");
    EXPECT_TRUE(instrumentation.GetWUIVersion(version));
    EXPECT_EQ(version, L"8.0.1");
}

}  // namespace
