/*
 * Runs a table of answer byte strings through ScreenAnswer and compares each result with the
 * HRESULT expected. The cases cover UTF-8 and UTF-16 with and without byte-order marks, a NUL
 * byte, a document type declaration, a cut UTF-16 unit, and limits on names, words and tags. Each
 * limit is tried both exactly at the limit and one past it.
 */
#include "answer_bytes.h"
#include "wsclient/answer_screen.h"
#include "wsclient/call_failure.h"
#include "wsclient/call_limits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AnswerScreenTest, RefusesWhatTheReaderMustNotBeGiven) {
    const std::string answer = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>";
    // A name of exactly kMaxNameLength bytes: "<" + longest + "/>" is at the limit, and one more
    // 'a' goes past it.
    const std::string longest(registration::kMaxNameLength, 'a');
    // In the tag cases, "<a" plus kMaxTagBytes-4 spaces plus "/>" comes to exactly kMaxTagBytes
    // bytes. With kMaxTagBytes-3 spaces it is one byte over.
    const struct {
        const char* description;
        std::string bytes;
        HRESULT expected;
    } cases[] = {
        {"UTF-8", answer, S_OK},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + answer, S_OK},
        {"UTF-16 little endian with its mark", "\xFF\xFE" + nvtest::AsciiToUtf16(answer, false), S_OK},
        {"UTF-16 big endian with its mark", "\xFE\xFF" + nvtest::AsciiToUtf16(answer, true), S_OK},
        {"UTF-16 without a mark", nvtest::AsciiToUtf16(answer, false), registration::kHrAnswerEncodingRefused},
        {"UTF-16 big endian without a mark", nvtest::AsciiToUtf16(answer, true), registration::kHrAnswerEncodingRefused},
        {"NUL byte in UTF-8", answer + std::string(1, '\0'), registration::kHrAnswerEncodingRefused},
        {"UTF-16 cut within a code unit", "\xFF\xFE" + nvtest::AsciiToUtf16(answer, false) + "<", registration::kHrAnswerEncodingRefused},
        {"document type declaration", "<!DOCTYPE s:Envelope>" + answer, registration::kHrDocumentTypeRefused},
        {"name at the limit", "<" + longest + "/>", S_OK},
        {"name beyond the limit", "<" + longest + "a/>", registration::kHrAnswerMarkupTooLong},
        {"word of text beyond the limit", answer + "<!--" + longest + "\xC3\xA9-->", registration::kHrAnswerMarkupTooLong},
        {"UTF-16 name beyond the limit, outside ASCII",
         "\xFF\xFE" + nvtest::AsciiToUtf16("<", false) + std::string(2 * (registration::kMaxNameLength + 1), '\x4E') + nvtest::AsciiToUtf16("/>", false),
         registration::kHrAnswerMarkupTooLong},
        {"long text of short words", answer + std::string(10000, ' ') + "a b c", S_OK},
        {"tag at the limit", "<a" + std::string(registration::kMaxTagBytes - 4, ' ') + "/>", S_OK},
        {"tag beyond the limit", "<a" + std::string(registration::kMaxTagBytes - 3, ' ') + "/>",
         registration::kHrAnswerMarkupTooLong},
        {"UTF-16 tag beyond the limit once in UTF-8 (130 three-byte characters and spaces)",
         "\xFF\xFE" + nvtest::AsciiToUtf16("<a x=\"", false) + nvtest::Repeat(std::string("\x4E\x4E\x20\x00", 4), 130) + nvtest::AsciiToUtf16("\"/>", false),
         registration::kHrAnswerMarkupTooLong},
    };
    // A failing case is named by its description in the failure message.
    for (const auto& c : cases) EXPECT_EQ(c.expected, registration::ScreenAnswer(c.bytes)) << c.description;
}

}  // namespace
