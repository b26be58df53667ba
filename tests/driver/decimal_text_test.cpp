/*
 * Tests ParseLeadingDecimal on wide text. It skips leading whitespace, takes an optional sign
 * right before ASCII digits, and stops at the first non-digit. It clamps to the int range and
 * gives 0 when no digits follow.
 */
#include "driver/decimal_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseLeadingDecimal, TakesTheLeadingSignedNumberLikeTheSuiteWritesIt) {
    const struct {
        const char* description;
        std::wstring text;
        int expected;
    } cases[] = {
        {"plain", L"1", 1},
        {"blank then digits then letters", L" 1x", 1},
        {"letters only", L"abc", 0},
        {"empty", L"", 0},
        {"negative", L"-1", -1},
        {"explicit plus", L"+42", 42},
        {"tabs and newlines skipped", L"\t\n 7", 7},
        {"sign without digits", L"-x", 0},
        {"blank between sign and digits", L"- 5", 0},
        {"leading zeros", L"007", 7},
        {"largest int", L"2147483647", 2147483647},
        {"smallest int", L"-2147483648", -2147483647 - 1},
        {"too large clamps", L"99999999999999999999", 2147483647},
        {"too small clamps", L"-99999999999999999999", -2147483647 - 1},
        {"digits of another script do not count", L"\u0661", 0},
    };
    // Each case is labelled by its description, so a failure names the input form that broke.
    for (const auto& c : cases) EXPECT_EQ(ParseLeadingDecimal(c.text), c.expected) << c.description;
}

}  // namespace
