/*
 * Checks CQSRUtil's affiliate-id helpers. ComposeAffIdBuildId puts a build number after an affid's
 * affiliate part, and SplitAffId splits an affid at its first dash. getAffIdBuildID and
 * getAffID_BuildID do the same from the "affid" and "buildnum" values stored under kSubstituteKey.
 * Each group is table-driven, with a description that is attached to any failure.
 */
#include "platform/qsr_util.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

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
        // Both outputs start as "old", so each case shows that both are overwritten, even when the
        // expected value is empty.
        std::wstring affiliate = L"old", build = L"old";
        CQSRUtil::SplitAffId(c.affid, affiliate, build);
        EXPECT_EQ(affiliate, c.affiliate) << c.description;
        EXPECT_EQ(build, c.build) << c.description;
    }
}

TEST(CQSRUtil, ReadsTheIdentityValuesOfTheInstaller) {
    const std::wstring untouched = L"untouched";
    const struct {
        const char* description;
        std::optional<std::wstring> affid, buildNumber;
        // When the stored affid is missing, neither reader succeeds and both leave their outputs
        // as they were.
        std::optional<std::wstring> composed;  // nothing: getAffIdBuildID answers false
        std::optional<std::pair<std::wstring, std::wstring>> split;
    } cases[] = {
        {"plain affiliate", L"1234", L"567", L"1234-567", {{L"1234", L""}}},
        {"affiliate with build part", L"1234-99", L"567", L"1234-567", {{L"1234", L"99"}}},
        {"several dashes", L"1-2-3", L"567", L"1-567", {{L"1", L"2-3"}}},
        {"build number missing", L"1234", std::nullopt, L"1234-1", {{L"1234", L""}}},
        {"build number longer than the affiliate", L"1", L"1234567890", L"1-1234567890", {{L"1", L""}}},
        {"affiliate missing", std::nullopt, L"567", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The key object is created inside the loop, so each case starts from its own key object.
        nvtest::FixedKey key(CQSRUtil::kSubstituteKey);
        if (c.affid) key.SetString(L"affid", *c.affid);
        if (c.buildNumber) key.SetString(L"buildnum", *c.buildNumber);

        std::wstring composed = untouched;
        EXPECT_EQ(CQSRUtil::getAffIdBuildID(composed), c.composed.has_value()) << c.description;
        EXPECT_EQ(composed, c.composed.value_or(untouched)) << c.description;

        std::wstring affiliate = untouched, build = untouched;
        EXPECT_EQ(CQSRUtil::getAffID_BuildID(affiliate, build), c.split.has_value()) << c.description;
        const auto expected = c.split.value_or(std::make_pair(untouched, untouched));
        EXPECT_EQ(affiliate, expected.first) << c.description;
        EXPECT_EQ(build, expected.second) << c.description;
    }
}

}  // namespace
