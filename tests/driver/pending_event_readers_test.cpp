/*
 * Tests the CNvLMInstrumentation readers against values written into real registry keys.
 * GetInstruVersion reads one fixed value. GetLMEULAEvent and GetV4DereVuvEvents read counters or
 * flags under an event key path and append event code texts to a caller's vector. RecordCapture
 * collects the log records, and After drops each reader's opening "Reading ... from" record so
 * that cases compare only what follows it. The last test checks that kEventCodesKey, with its
 * doubled and trailing backslashes, still leads the registry to the GUID and event keys.
 */
#include "driver/nv_lm_instrumentation.h"
#include "driver/registry_enum.h"

#include "tests/support/record_capture.h"
#include "tests/support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using ::testing::ElementsAreArray;
using nvtest::LogEntry;

// Records of one reader after its first ("Reading ... from") record.
std::vector<LogEntry> After(const std::vector<LogEntry>& records, const std::wstring& first) {
    // An empty capture fails here instead of hiding behind an empty comparison later.
    EXPECT_FALSE(records.empty());
    if (records.empty()) return {};
    // The opening record is compared exactly, key path and value name included, before it is
    // dropped.
    EXPECT_EQ(records.front(), (LogEntry{1, first}));
    return std::vector<LogEntry>(records.begin() + 1, records.end());
}

// How a test stores one value: as text, as a DWORD, as a QWORD, or not at all.
struct Stored {
    // kNone writes nothing, which leaves the value missing for the reader.
    enum Kind { kNone, kText, kExpandable, kDword, kQword } kind = kNone;
    std::wstring text;
    ULONGLONG number = 0;
};
Stored Text(std::wstring text) { return {Stored::kText, std::move(text), 0}; }
Stored Expandable(std::wstring text) { return {Stored::kExpandable, std::move(text), 0}; }
Stored Dword(DWORD number) { return {Stored::kDword, L"", number}; }
Stored Qword(ULONGLONG number) { return {Stored::kQword, L"", number}; }
const Stored kMissing{};

template <typename Key>
void Store(const Key& key, const std::wstring& name, const Stored& value) {
    if (value.kind == Stored::kText) key.SetString(name, value.text);
    if (value.kind == Stored::kExpandable)
        key.SetValue(name, REG_EXPAND_SZ, value.text.c_str(), static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)));
    if (value.kind == Stored::kDword) key.SetDword(name, static_cast<DWORD>(value.number));
    // A QWORD is eight bytes, which cannot fit a four-byte read.
    if (value.kind == Stored::kQword) key.SetValue(name, REG_QWORD, &value.number, sizeof value.number);
}

// The event keys live below a scratch key of their own.
class EventKey {
public:
    // The event key is created at construction, so Path gives a key that exists even when no value
    // is stored.
    explicit EventKey(const std::wstring& name) : name_(name) { scratch_.CreateSubKey(name_); }
    std::wstring Path() const { return scratch_.Path() + L"\\" + name_; }
    void SetString(const std::wstring& value, const std::wstring& text) const { scratch_.SetString(name_, value, text); }
    void SetDword(const std::wstring& value, DWORD number) const { scratch_.SetDword(name_, value, number); }
    void SetValue(const std::wstring& value, DWORD type, const void* data, DWORD size) const {
        scratch_.SetValue(name_, value, type, data, size);
    }

private:
    nvtest::ScratchKey scratch_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\NorvaneTests"};
    std::wstring name_;
};

// Only text counts: a DWORD of 1 gives 0 with no record after the opening one, and so does text
// too long for the reader's buffer. -1 is returned as -1 but logged unsigned, as 4294967295.
TEST(GetInstruVersion, ReadsTheVersionTextAsALeadingNumber) {
    const struct {
        const char* description;
        Stored stored;
        int expected;
        std::vector<LogEntry> records;
    } cases[] = {
        {"text 1", Text(L"1"), 1, {{1, L"GetInstruVersion: Instruversion1.\n"}}},
        {"blank then 1x", Text(L" 1x"), 1, {{1, L"GetInstruVersion: Instruversion1.\n"}}},
        {"letters only", Text(L"abc"), 0, {{1, L"GetInstruVersion: Instruversion0.\n"}}},
        {"DWORD of 1", Dword(1), 0, {}},
        {"missing", kMissing, 0, {}},
        {"empty text", Text(L""), 0, {}},
        {"negative, logged unsigned", Text(L"-1"), -1, {{1, L"GetInstruVersion: Instruversion4294967295.\n"}}},
        {"too long to read", Text(L"1" + std::wstring(300, L' ')), 0, {}},
    };
    const std::wstring reading =
        L"GetInstruVersion: Reading instruversion from:  SOFTWARE\\Norvane\\Allyworks\\AppInfo\\Substitute\\QueryParams"
        L" : InstruVersion";
    for (const auto& c : cases) {
        // The key is set up again for each case, so a value stored by an earlier case cannot leak
        // into the next one.
        nvtest::FixedKey key(CNvLMInstrumentation::kInstruVersionKey);
        Store(key, L"InstruVersion", c.stored);
        CNvLMInstrumentation instrumentation;
        nvtest::RecordCapture capture;
        EXPECT_EQ(instrumentation.GetInstruVersion(), c.expected) << c.description;
        EXPECT_EQ(After(capture.Records(), reading), c.records) << c.description;
    }
}

// Accept must be text and adds code 20 when its leading number is nonzero. Decline may be a DWORD
// or text and adds 21 when nonzero. DeclineCount gives the decline counter as signed text when it
// is nonzero: 0xFFFFFFFF becomes "-1" and 2147483648 becomes "-2147483648". Level 4 records mark
// failed reads.
TEST(GetLMEULAEvent, AcceptAndDeclineCountersGiveTheirCodes) {
    const struct {
        const char* description;
        Stored accept, decline;
        std::vector<std::wstring> codes;
        std::wstring declineCount;
        std::vector<LogEntry> records;
    } cases[] = {
        {"accepted 3, declined 2", Text(L"3"), Dword(2), {L"20", L"21"}, L"2",
         {{1, L"GetLMEULAEvent: LogAccept count3.\n"}, {1, L"GetLMEULAEvent: LogDecline count2.\n"},
          {1, L"GetLMEULAEvent: dwEulaAcceptedEventID to vector .\n"},
          {1, L"GetLMEULAEvent: dwEulaDeclinedEventID to vector .\n"}}},
        {"accepted 0, decline missing", Text(L"0"), kMissing, {}, L"",
         {{1, L"GetLMEULAEvent: LogAccept count0.\n"}, {4, L"GetLMEULAEvent: reading LogDecline registry failed.\n"}}},
        {"accepted -1", Text(L"-1"), Dword(0), {L"20"}, L"",
         {{1, L"GetLMEULAEvent: LogAccept count4294967295.\n"}, {1, L"GetLMEULAEvent: LogDecline count0.\n"},
          {1, L"GetLMEULAEvent: dwEulaAcceptedEventID to vector .\n"}}},
        {"declined 0xFFFFFFFF", kMissing, Dword(0xFFFFFFFFu), {L"21"}, L"-1",
         {{1, L"GetLMEULAEvent: LogDecline count4294967295.\n"},
          {1, L"GetLMEULAEvent: dwEulaDeclinedEventID to vector .\n"}}},
        {"declined 2147483648", Text(L"0"), Dword(2147483648u), {L"21"}, L"-2147483648",
         {{1, L"GetLMEULAEvent: LogAccept count0.\n"}, {1, L"GetLMEULAEvent: LogDecline count2147483648.\n"},
          {1, L"GetLMEULAEvent: dwEulaDeclinedEventID to vector .\n"}}},
        {"accept stored as a DWORD", Dword(5), Dword(0), {}, L"", {{1, L"GetLMEULAEvent: LogDecline count0.\n"}}},
        {"accept text with trailing letters", Text(L" 1x"), kMissing, {L"20"}, L"",
         {{1, L"GetLMEULAEvent: LogAccept count1.\n"}, {4, L"GetLMEULAEvent: reading LogDecline registry failed.\n"},
          {1, L"GetLMEULAEvent: dwEulaAcceptedEventID to vector .\n"}}},
        // A counter that does not fit its four bytes is a failed read,
        // whatever part of it the registry left in the buffer.
        {"decline too large for its four bytes", kMissing, Qword(5), {}, L"",
         {{4, L"GetLMEULAEvent: reading LogDecline registry failed.\n"}}},
        {"decline stored as REG_EXPAND_SZ \"abc\"", kMissing, Expandable(L"abc"), {}, L"",
         {{4, L"GetLMEULAEvent: reading LogDecline registry failed.\n"}}},
        // Some writers store the counter as text: "0" is no decline, not 48.
        {"decline stored as the text 0", kMissing, Text(L"0"), {}, L"",
         {{1, L"GetLMEULAEvent: LogDecline count0.\n"}}},
        {"decline stored as the text 2", kMissing, Text(L"2"), {L"21"}, L"2",
         {{1, L"GetLMEULAEvent: LogDecline count2.\n"}, {1, L"GetLMEULAEvent: dwEulaDeclinedEventID to vector .\n"}}},
    };
    for (const auto& c : cases) {
        EventKey key(L"EVENT_V3_LUMOINSTRU");
        Store(key, L"LogAccept", c.accept);
        Store(key, L"LogDecline", c.decline);
        CNvLMInstrumentation instrumentation;
        // The earlier entry must stay first, which shows that codes are appended, not assigned.
        std::vector<std::wstring> codes{L"earlier"};
        nvtest::RecordCapture capture;
        EXPECT_TRUE(instrumentation.GetLMEULAEvent(key.Path(), codes)) << c.description;
        EXPECT_EQ(After(capture.Records(), L"GetLMEULAEvent: Reading log accept from:  " + key.Path() + L" : LogAccept"),
                  c.records)
            << c.description;
        std::vector<std::wstring> expected{L"earlier"};
        expected.insert(expected.end(), c.codes.begin(), c.codes.end());
        EXPECT_THAT(codes, ElementsAreArray(expected)) << c.description;
        EXPECT_EQ(instrumentation.DeclineCount(), c.declineCount) << c.description;
    }
}

// IsOOBETimeInvalid adds code 26 and IsRegistrationCallSent adds 27 when nonzero. Only the second
// flag gets a count record, and an eight-byte value is a failed read.
TEST(GetV4DereVuvEvents, RegistrationFlagsGiveTheirCodesUnderEitherKeyName) {
    const struct {
        const char* description;
        Stored invalid, sent;
        std::vector<std::wstring> codes;
        std::vector<LogEntry> records;
    } cases[] = {
        {"both set", Dword(1), Dword(1), {L"26", L"27"},
         {{1, L"GetV4DereVuvEvents: IsRegistrationCallSent count1.\n"},
          {1, L"GetV4DereVuvEvents: dwIsOOBETimeInvalid to vector .\n"},
          {1, L"GetV4DereVuvEvents: dwIsRegistrationCallSent to vector .\n"}}},
        {"time invalid only", Dword(1), Dword(0), {L"26"},
         {{1, L"GetV4DereVuvEvents: IsRegistrationCallSent count0.\n"},
          {1, L"GetV4DereVuvEvents: dwIsOOBETimeInvalid to vector .\n"}}},
        {"call sent only, other missing", kMissing, Dword(3), {L"27"},
         {{4, L"GetV4DereVuvEvents: reading IsOOBETimeInvalid registry failed.\n"},
          {1, L"GetV4DereVuvEvents: IsRegistrationCallSent count3.\n"},
          {1, L"GetV4DereVuvEvents: dwIsRegistrationCallSent to vector .\n"}}},
        {"both missing", kMissing, kMissing, {},
         {{4, L"GetV4DereVuvEvents: reading IsOOBETimeInvalid registry failed.\n"},
          {4, L"GetV4DereVuvEvents: reading IsRegistrationCallSent registry failed.\n"}}},
        {"stored as the texts 0 and 1", Text(L"0"), Text(L"1"), {L"27"},
         {{1, L"GetV4DereVuvEvents: IsRegistrationCallSent count1.\n"},
          {1, L"GetV4DereVuvEvents: dwIsRegistrationCallSent to vector .\n"}}},
        {"both too large for their four bytes", Qword(1), Qword(1), {},
         {{4, L"GetV4DereVuvEvents: reading IsOOBETimeInvalid registry failed.\n"},
          {4, L"GetV4DereVuvEvents: reading IsRegistrationCallSent registry failed.\n"}}},
    };
    // Both event key names go through the same reader and must give the same codes and records.
    for (const wchar_t* keyName : {L"EVENT_V4_DEREVUV_CALL_SENT", L"EVENT_V4_DEREVUV_OOBE_TIME_INVALID"}) {
        for (const auto& c : cases) {
            EventKey key(keyName);
            Store(key, L"IsOOBETimeInvalid", c.invalid);
            Store(key, L"IsRegistrationCallSent", c.sent);
            std::vector<std::wstring> codes;
            nvtest::RecordCapture capture;
            EXPECT_TRUE(CNvLMInstrumentation::GetV4DereVuvEvents(key.Path(), codes)) << c.description;
            EXPECT_THAT(codes, ElementsAreArray(c.codes)) << c.description;
            EXPECT_EQ(After(capture.Records(), L"GetV4DereVuvEvents: Reading IsOOBETimeInvalid from:  " + key.Path() +
                                                   L" : IsOOBETimeInvalid"),
                      c.records)
                << c.description;
        }
    }
}

// The deletion paths carry the parent's text as written, so the doubled
// backslash must stay; the registry still has to find the keys through it.
TEST(EventCodesKey, LeadsToTheGuidAndEventKeysBelowIt) {
    EXPECT_STREQ(CNvLMInstrumentation::kEventCodesKey, L"SOFTWARE\\Norvane\\OemInfo\\Instru\\\\EventCodes\\");
    const std::wstring guid = L"{139852FD-073E-49bb-AD50-8F4BD63DF491}";
    // The key is made through the single-backslash path; GetSubKeys must find it through the
    // doubled one.
    nvtest::FixedKey eventCodes(L"SOFTWARE\\Norvane\\OemInfo\\Instru\\EventCodes");
    nvtest::FixedKey licence(eventCodes.Path() + L"\\" + guid + L"\\" +
                             CNvLMInstrumentation::kLicenceAgreementEvent);
    licence.SetString(L"LogAccept", L"1");
    EXPECT_THAT(CNvRegistryEnum::GetSubKeys(CNvLMInstrumentation::kEventCodesKey), ElementsAreArray({guid}));
    // The GUID is appended without a separator because kEventCodesKey already ends in a backslash.
    const std::wstring guidKey = CNvLMInstrumentation::kEventCodesKey + guid;
    EXPECT_THAT(CNvRegistryEnum::GetSubKeys(guidKey), ElementsAreArray({L"EVENT_V3_LUMOINSTRU"}));
    CNvLMInstrumentation instrumentation;
    std::vector<std::wstring> codes;
    EXPECT_TRUE(instrumentation.GetLMEULAEvent(guidKey + L"\\" + CNvLMInstrumentation::kLicenceAgreementEvent, codes));
    EXPECT_THAT(codes, ElementsAreArray({L"20"}));
}

}  // namespace
