/*
 * Tests CQSRUtil's handling of the installer's affiliate identity: joining an affid with a build
 * number, splitting an affid at its first dash, and reading both values from the registry. The two
 * pure helpers are checked against tables of inputs and results. The two readers run against a
 * nvtest::FixedKey at CQSRUtil::kSubstituteKey, whose affid and buildnum values each case writes
 * or leaves out, while a RecordCapture collects the records both readers write.
 */
#include "driver/qsr_util.h"

#include "tests/support/record_capture.h"
#include "tests/support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Everything after the first dash is dropped and the build number takes its place: "1-2-3" with
// "567" loses "2-3" and gives "1-567". An empty build number still leaves the dash, so "1234"
// gives "1234-".
TEST(ComposeAffIdBuildId, BuildNumberFollowsTheAffiliateAndReplacesAnyBuildPart) {
    const struct {
        const char* description;
        std::wstring affid, buildNumber, expected;
    } cases[] = {
        {"no dash", L"1234", L"567", L"1234-567"},
        {"build part replaced", L"1234-99", L"567", L"1234-567"},
        {"everything after the first dash replaced", L"1-2-3", L"567", L"1-567"},
        {"dash first", L"-9", L"567", L"-567"},
        {"empty build number", L"1234", L"", L"1234-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CQSRUtil::ComposeAffIdBuildId(c.affid, c.buildNumber), c.expected) << c.description;
}

TEST(SplitAffId, SplitsAtTheFirstDashOnly) {
    const struct {
        const char* description;
        std::wstring affid, affiliate, build;
    } cases[] = {
        {"no dash", L"1234", L"1234", L""},
        {"one dash", L"1234-99", L"1234", L"99"},
        {"later dashes stay in the build", L"1-2-3", L"1", L"2-3"},
        {"dash first", L"-9", L"", L"9"},
        {"dash last", L"7-", L"7", L""},
    };
    for (const auto& c : cases) {
        // Both outputs start as "old", so the cases whose affiliate or build is empty prove that
        // SplitAffId overwrites each output rather than leaving it alone.
        std::wstring affiliate = L"old", build = L"old";
        CQSRUtil::SplitAffId(c.affid, affiliate, build);
        EXPECT_EQ(affiliate, c.affiliate) << c.description;
        EXPECT_EQ(build, c.build) << c.description;
    }
}

TEST(CQSRUtil, ReadsTheIdentityValuesOfTheInstaller) {
    const std::wstring untouched = L"untouched";
    const std::wstring noAffId = L"Failed to read the AffId from the registry!";
    // The cases show the readers' rules. A missing buildnum makes the composed id use build number
    // 1 ("1234" gives "1234-1") and adds a failure record. A missing affid makes both readers
    // answer false, leave their outputs alone and each write the same record, hence noAffId twice.
    // getAffID_BuildID splits the stored affid, not the composed one, so "1234-99" gives the build
    // "99", not "567".
    const struct {
        const char* description;
        std::optional<std::wstring> affid, buildNumber;
        std::optional<std::wstring> composed;  // nothing: getAffIdBuildID answers false
        std::optional<std::pair<std::wstring, std::wstring>> split;
        std::vector<std::wstring> records;  // all Normal, of both calls
    } cases[] = {
        {"plain affiliate", L"1234", L"567", L"1234-567", {{L"1234", L""}},
         {L"Affid-Buildid retrived is: 1234-567!"}},
        {"affiliate with build part", L"1234-99", L"567", L"1234-567", {{L"1234", L"99"}},
         {L"Affid-Buildid retrived is: 1234-567!"}},
        {"several dashes", L"1-2-3", L"567", L"1-567", {{L"1", L"2-3"}}, {L"Affid-Buildid retrived is: 1-567!"}},
        {"build number missing", L"1234", std::nullopt, L"1234-1", {{L"1234", L""}},
         {L"Failed to read the Build ID from the registry!", L"Affid-Buildid retrived is: 1234-1!"}},
        {"build number longer than the affiliate", L"1", L"1234567890", L"1-1234567890", {{L"1", L""}},
         {L"Affid-Buildid retrived is: 1-1234567890!"}},
        {"affiliate missing", std::nullopt, L"567", std::nullopt, std::nullopt, {noAffId, noAffId}},
    };
    for (const auto& c : cases) {
        nvtest::FixedKey key(CQSRUtil::kSubstituteKey);
        // An empty optional means the value is never written, which is how a case has a missing
        // registry value.
        if (c.affid) key.SetString(L"affid", *c.affid);
        if (c.buildNumber) key.SetString(L"buildnum", *c.buildNumber);
        nvtest::RecordCapture capture;

        // The "untouched" text shows that a reader answering false leaves its output exactly as it
        // was passed in.
        std::wstring composed = untouched;
        EXPECT_EQ(CQSRUtil::getAffIdBuildID(composed), c.composed.has_value()) << c.description;
        EXPECT_EQ(composed, c.composed.value_or(untouched)) << c.description;

        std::wstring affiliate = untouched, build = untouched;
        EXPECT_EQ(CQSRUtil::getAffID_BuildID(affiliate, build), c.split.has_value()) << c.description;
        const auto expected = c.split.value_or(std::make_pair(untouched, untouched));
        EXPECT_EQ(affiliate, expected.first) << c.description;
        EXPECT_EQ(build, expected.second) << c.description;
        EXPECT_EQ(capture.Texts(1), c.records) << c.description;
        // Texts(1) keeps only the level-1 records. Comparing the total count as well proves that
        // no record of another level was written.
        EXPECT_EQ(capture.Records().size(), c.records.size()) << c.description;
    }
}

}  // namespace
