/*
 * Tests the conversions between wide text and a code page in both directions. Every case either
 * converts exactly and comes back unchanged, or is refused with an error code and leaves the
 * output empty. A character with no exact form in the code page, malformed UTF-8 and value text of
 * an odd byte length are all refused.
 */
#include "platform/registry/text_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Plinth::detail::ToNarrow;
using Plinth::detail::ToWide;

TEST(TextConversion, ConvertsExactlyOrRefuses) {
    const struct {
        const char* description;
        std::wstring wide;
        UINT codePage;
        DWORD result;
        std::string narrow;
    } cases[] = {
        {"empty", L"", 1252, 0, ""},
        {"embedded zeros kept", std::wstring(L"a\0b\0", 4), 1252, 0, std::string("a\0b\0", 4)},
        {"Latin-1 in 1252", L"caf\u00e9", 1252, 0, "caf\xe9"},
        {"CJK in 1252", L"\u65e5", 1252, ERROR_NO_UNICODE_TRANSLATION, ""},
        {"best-fit candidate in 1252", L"\u0100", 1252, ERROR_NO_UNICODE_TRANSLATION, ""},
        {"CJK in UTF-8", L"\u65e5", CP_UTF8, 0, "\xe6\x97\xa5"},
        {"surrogate pair in UTF-8", L"\U0001F600", CP_UTF8, 0, "\xf0\x9f\x98\x80"},
        {"unpaired surrogate in UTF-8", std::wstring(1, static_cast<wchar_t>(0xD800)), CP_UTF8,
         ERROR_NO_UNICODE_TRANSLATION, ""},
    };
    for (const auto& c : cases) {
        // The output is seeded with text so that a refusal which left it untouched shows as a
        // mismatch.
        std::string narrow = "stale";
        EXPECT_EQ(ToNarrow(c.wide, c.codePage, narrow), c.result) << c.description;
        EXPECT_EQ(narrow, c.narrow) << c.description;
        // Only exact conversions are run back, and the wide text must return whole, embedded zeros
        // included.
        if (c.result == 0) {
            std::wstring back = L"stale";
            EXPECT_EQ(ToWide(narrow, c.codePage, back), 0u) << c.description;
            EXPECT_EQ(back, c.wide) << c.description;
        }
    }
}

TEST(TextConversion, InvalidUtf8IsRefused) {
    for (const std::string& bad : {std::string("\xff"), std::string("\xe6\x97"), std::string("a\xc0\x80")}) {
        std::wstring wide = L"stale";
        EXPECT_NE(ToWide(bad, CP_UTF8, wide), 0u);
        EXPECT_EQ(wide, L"");
    }
}

TEST(TextConversion, ValueTextOfHalfACharacterIsRefused) {
    const wchar_t text[] = L"ab";
    std::string narrow = "stale";
    // 3 bytes is one and a half UTF-16 units, so it is refused; 4 bytes is exactly "ab" without
    // its terminating zero.
    EXPECT_EQ(Plinth::detail::ToNarrowValueText(text, 3, CP_UTF8, narrow), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(narrow, "");
    EXPECT_EQ(Plinth::detail::ToNarrowValueText(text, 4, CP_UTF8, narrow), 0u);
    EXPECT_EQ(narrow, "ab");
}

}  // namespace
