// The handler slot is process-wide, so these tests have a process of their own.
#include "logging/plinth_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Plinth::CDefaultLoggingHandler;
using Plinth::CLogger;

// Copies each HandleLog call's strings, so they stay valid after the call returns.
struct Message {
    DWORD type;
    std::wstring file, function;
    int line;
    std::wstring text;
};

class RecordingHandler : public Plinth::ILoggingHandler {
public:
    void HandleLog(DWORD type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) override {
        messages.push_back({type, file, function, line, text});
    }
    std::vector<Message> messages;
};

class PlinthLoggerTest : public ::testing::Test {
protected:
    // Clearing the slot before and after each test keeps a handler on one test's stack from
    // staying registered into the next test.
    void SetUp() override { ClearSlot(); }
    void TearDown() override { ClearSlot(); }
    static void ClearSlot() {
        // UnregisterHandler needs the registered pointer itself, so it is fetched first.
        if (Plinth::ILoggingHandler* h = CLogger::RegisteredHandler()) (void)CLogger::UnregisterHandler(h);
    }
    static std::wstring Hex(const void* p) {
        wchar_t text[16];
        // Formats the low 32 bits of an address as "0x" and eight upper-case hex digits, matching
        // the handler addresses in the logger's messages; on 64-bit builds the high half is
        // dropped.
        swprintf(text, 16, L"0x%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p) & 0xFFFFFFFFu));
        return text;
    }
};

TEST_F(PlinthLoggerTest, RegisterCases) {
    RecordingHandler first, second;
    EXPECT_EQ(CLogger::RegisterHandler(&first), 0u);
    // Registering the handler already in the slot returns 0 and logs nothing.
    EXPECT_EQ(CLogger::RegisterHandler(&first), 0u);
    EXPECT_TRUE(first.messages.empty()) << "re-registering the same handler logs nothing";

    // A different handler gets 5023 and the first one stays. The refusal goes to the registered
    // handler as type 2.
    EXPECT_EQ(CLogger::RegisterHandler(&second), 5023u);
    EXPECT_EQ(CLogger::RegisteredHandler(), &first);
    ASSERT_EQ(first.messages.size(), 1u);
    const Message& m = first.messages[0];
    EXPECT_EQ(m.type, 2u);
    EXPECT_EQ(m.file, L"Logging\\internal_logging");
    EXPECT_EQ(m.function, L"Plinth::CLogger::RegisterHandler");
    EXPECT_EQ(m.line, 72);
    // The text is the system message for the code, then ": ", then the details.
    EXPECT_EQ(m.text, Plinth::SystemMessageText(5023) + L": Registered Logging Handler " + Hex(&first) +
                          L" cannot be replaced with " + Hex(&second));

    // A null handler gets 87, and that too is reported to the registered handler.
    EXPECT_EQ(CLogger::RegisterHandler(nullptr), 87u);
    ASSERT_EQ(first.messages.size(), 2u);
    EXPECT_EQ(first.messages[1].line, 62);
    EXPECT_EQ(first.messages[1].text, Plinth::SystemMessageText(87) + L": Cannot Register (NULL) handler");
}

TEST_F(PlinthLoggerTest, DefaultHandlerIsReplacedSilently) {
    // A Log call with no handler installs the default handler. A later registration replaces it
    // without the 5023 refusal.
    EXPECT_EQ(CLogger::Log(1, L"f", L"fn", 1, L"falls back to the default"), 0u);
    EXPECT_EQ(CLogger::RegisteredHandler(), &CDefaultLoggingHandler::Instance());
    RecordingHandler mine;
    EXPECT_EQ(CLogger::RegisterHandler(&mine), 0u);
    EXPECT_EQ(CLogger::RegisteredHandler(), &mine);
    EXPECT_TRUE(mine.messages.empty());
}

TEST_F(PlinthLoggerTest, UnregisterCases) {
    RecordingHandler asked, registered;
    // None registered: the asking handler hears about it, and none stays.
    EXPECT_EQ(CLogger::UnregisterHandler(&asked), 5023u);
    EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
    ASSERT_EQ(asked.messages.size(), 1u);
    EXPECT_EQ(asked.messages[0].line, 107);
    EXPECT_EQ(asked.messages[0].text, Plinth::SystemMessageText(5023) +
                                          L": Request to Unregister Logging handler " + Hex(&asked) +
                                          L", but none are registered");

    // A different one registered: both hear it, the registration stays.
    asked.messages.clear();
    ASSERT_EQ(CLogger::RegisterHandler(&registered), 0u);
    // Both handlers receive the same text, sent from two different source lines.
    EXPECT_EQ(CLogger::UnregisterHandler(&asked), 5023u);
    EXPECT_EQ(CLogger::RegisteredHandler(), &registered);
    ASSERT_EQ(registered.messages.size(), 1u);
    ASSERT_EQ(asked.messages.size(), 1u);
    EXPECT_EQ(registered.messages[0].line, 115);
    EXPECT_EQ(asked.messages[0].line, 120);
    const std::wstring expected = Plinth::SystemMessageText(5023) +
                                  L": Failed to Unregister Logging handler (requested handler " + Hex(&asked) +
                                  L" != registered handler " + Hex(&registered) + L")";
    EXPECT_EQ(registered.messages[0].text, expected);
    EXPECT_EQ(asked.messages[0].text, expected);

    // Null is refused with 87 and reported to the registered handler.
    EXPECT_EQ(CLogger::UnregisterHandler(nullptr), 87u);
    EXPECT_EQ(registered.messages.back().line, 97);
    EXPECT_EQ(CLogger::UnregisterHandler(&registered), 0u);
    EXPECT_EQ(CLogger::RegisteredHandler(), nullptr);
}

TEST_F(PlinthLoggerTest, LogFormatsAndPassesTheType) {
    RecordingHandler mine;
    ASSERT_EQ(CLogger::RegisterHandler(&mine), 0u);
    EXPECT_EQ(CLogger::Log(7, L"file", L"func", 9, L"%s=%u", L"key", 42u), 0u);
    ASSERT_EQ(mine.messages.size(), 1u);
    EXPECT_EQ(mine.messages[0].type, 7u);
    EXPECT_EQ(mine.messages[0].text, L"key=42");
}

// A missing format is refused; it used to be reported as an allocation failure.
TEST_F(PlinthLoggerTest, MissingFormatIsRefusedWithoutAMessage) {
    RecordingHandler mine;
    ASSERT_EQ(CLogger::RegisterHandler(&mine), 0u);
    // A null format returns 87 and sends nothing to the handler.
    EXPECT_EQ(CLogger::Log(2, L"file", L"func", 9, nullptr), 87u);
    EXPECT_TRUE(mine.messages.empty());
}

TEST(DefaultLoggingHandler, LinesByType) {
    struct Case {
        DWORD type;
        const wchar_t* expected;
    } cases[] = {
        {0, L""},
        {1, L"a.cpp(7): [INFO]: [F]: text\n"},
        {2, L"a.cpp(7): [ERROR]: [F]: text\n"},
        {3, L"a.cpp(7): [UNKNOWN]: [F]: text\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CDefaultLoggingHandler::FormatLine(c.type, L"a.cpp", L"F", 7, L"text"), c.expected) << c.type;
    }
}

}  // namespace
