/*
 * Checks that system error text becomes one line: MessageLine joins the lines with a single space
 * and drops blanks at line ends and after the last line. The line for an error code must equal the
 * record text of its HRESULT plus a full stop.
 */
#include "platform/system_message.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageLine, JoinsLinesWithOneBlankAndDropsTrailingBlanks) {
    const struct {
        const wchar_t* text;
        const wchar_t* expected;
    } cases[] = {
        {L"", L""},
        {L"\r\n", L""},
        {L"File not\r\nfound.\r\n", L"File not found."},
        {L"one\r\n\r\ntwo", L"one two"},
        {L"one \ntwo  \r", L"one two"},
        {L"kept.", L"kept."},
    };
    // The pointer difference names the failing case by its index, for example 3 for the text with
    // a blank line in the middle.
    for (const auto& c : cases) EXPECT_EQ(Plinth::MessageLine(c.text), c.expected) << "case " << (&c - cases);
}

// The tool's failure line quotes the system's sentence whole; records drop
// its full stop.
TEST(SystemMessage, TheLineKeepsTheFullStopTheRecordTextDrops) {
    const std::wstring line = Plinth::SystemMessageLine(ERROR_ACCESS_DENIED);
    const std::wstring text = Plinth::SystemMessageText(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(line, text + L".");
    EXPECT_EQ(line, Plinth::MessageLine(line)) << "already one line";
}

}  // namespace
