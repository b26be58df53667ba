/*
 * Tests CNvRegistryEnum, which reads a key's values as name-to-text pairs and lists its sub keys.
 * FormatValueList and ValueText are pure and are checked by tables. The rest runs against a
 * ScratchKey made under kTestParent. FailingEnumValue swaps the value enumeration call through
 * Plinth::detail::ActiveRegistryEnumCalls, so a walk can be made to fail from a chosen index.
 * RecordCapture checks the log levels: 1 for progress and 5 for a key that would not open or a
 * walk that failed.
 */
#include "driver/registry_enum.h"

#include "tests/support/record_capture.h"
#include "tests/support/test_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using nvtest::LogEntry;

// The parent below HKEY_LOCAL_MACHINE under which every scratch key of these tests is made.
constexpr const wchar_t* kTestParent = L"SOFTWARE\\NorvaneTests";

// Pairs come out in UTF-16 code unit order: 'A' (0x41) < 'B' (0x42) < '_' (0x5F) < 'a' (0x61) <
// 'z' (0x7A) < 'é' (0xE9). Each pair is written as name=text& with no escaping, so "a=b" with
// "c&d" gives "a=b=c&d&". No values give an empty string without any ampersand.
TEST(FormatValueList, WritesEveryPairInCodeUnitOrderWithATrailingAmpersand) {
    const struct {
        const char* description;
        RegistryValueMap values;
        std::wstring expected;
    } cases[] = {
        {"no values", {}, L""},
        {"upper case before lower case", {{L"b", L"x"}, {L"A", L"7"}}, L"A=7&b=x&"},
        {"B before underscore before a", {{L"a", L"1"}, {L"_", L"2"}, {L"B", L"3"}}, L"B=3&_=2&a=1&"},
        {"units above ASCII after z", {{L"\u00e9", L"1"}, {L"z", L"2"}}, L"z=2&\u00e9=1&"},
        {"nothing escaped", {{L"a=b", L"c&d"}}, L"a=b=c&d&"},
        {"empty text kept", {{L"n", L""}}, L"n=&"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNvRegistryEnum::FormatValueList(c.values), c.expected) << c.description;
}

// Only REG_SZ and REG_DWORD give text; REG_EXPAND_SZ and REG_MULTI_SZ give nothing even though
// they hold text. Text ends at the first zero or at the size, whichever comes first. A DWORD is
// printed unsigned, so all ones gives "4294967295" and not "-1". A DWORD of size 1 reads one byte,
// so the first byte of all ones gives "255".
TEST(ValueText, TextsForTheTwoKnownTypesAndNothingForOthers) {
    const wchar_t terminated[] = L"x";
    const wchar_t embeddedZero[] = L"ab\0cd";
    // A size of 2 bytes covers only the wide 'q', so "STALE" after it must never be read.
    const wchar_t unterminatedBeforeStale[] = L"qSTALE";
    const DWORD big = 4294967295u, seven = 7;
    const struct {
        const char* description;
        DWORD type;
        const void* data;
        DWORD size;
        std::optional<std::wstring> expected;
    } cases[] = {
        {"text", REG_SZ, terminated, sizeof terminated, L"x"},
        {"text up to the first zero", REG_SZ, embeddedZero, sizeof embeddedZero, L"ab"},
        {"unterminated text ends with its size", REG_SZ, unterminatedBeforeStale, 2, L"q"},
        {"empty text", REG_SZ, terminated, 0, L""},
        {"dword", REG_DWORD, &seven, 4, L"7"},
        {"dword unsigned", REG_DWORD, &big, 4, L"4294967295"},
        {"short dword", REG_DWORD, &big, 1, L"255"},
        {"binary", REG_BINARY, &seven, 4, std::nullopt},
        {"expandable text", REG_EXPAND_SZ, terminated, sizeof terminated, std::nullopt},
        {"multi text", REG_MULTI_SZ, terminated, sizeof terminated, std::nullopt},
        {"qword", REG_QWORD, &big, 4, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CNvRegistryEnum::ValueText(c.type, static_cast<const BYTE*>(c.data), c.size), c.expected)
            << c.description;
}

class RegistryEnumTest : public ::testing::Test {
protected:
    // Each test gets its own ScratchKey member made under kTestParent, and reaches it through its
    // Path().
    nvtest::ScratchKey key_{HKEY_LOCAL_MACHINE, kTestParent};
};

// The default value (empty name) is left out, the DWORD 7 reads as "7", and a successful read
// writes a single Normal record.
TEST_F(RegistryEnumTest, ValueListLeavesOutTheDefaultValueAndSortsUpperCaseFirst) {
    key_.SetString(L"", L"b", L"x");
    key_.SetDword(L"", L"A", 7);
    key_.SetString(L"", L"", L"y");
    nvtest::RecordCapture capture;
    EXPECT_EQ(CNvRegistryEnum::GetValueListString(key_.Path()), L"A=7&b=x&");
    EXPECT_THAT(capture.Records(), ElementsAre(LogEntry{1, L"Enter GetRegistryEnum"}));
}

TEST_F(RegistryEnumTest, KeyWithoutValuesGivesTheEmptyString) {
    // A sub key is not a value, so a key holding only a sub key gives an empty list and an empty
    // string.
    key_.CreateSubKey(L"child");
    EXPECT_EQ(CNvRegistryEnum::GetValueListString(key_.Path()), L"");
    EXPECT_THAT(CNvRegistryEnum::GetRegistryEnum(key_.Path()), IsEmpty());
}

// A value of another type used to carry the text of the value read before it.
TEST_F(RegistryEnumTest, ValuesOfOtherTypesAreLeftOut) {
    const BYTE bytes[] = {1, 2, 3};
    const ULONGLONG wide = 5;
    // Values of other types sit between text values, so "c" shows whether its own text is sent.
    key_.SetString(L"", L"a", L"first");
    key_.SetValue(L"", L"b", REG_BINARY, bytes, sizeof bytes);
    key_.SetString(L"", L"c", L"last");
    key_.SetValue(L"", L"d", REG_QWORD, &wide, sizeof wide);
    // 8 bytes are the three wide characters of "%x%" plus their terminator.
    key_.SetValue(L"", L"e", REG_EXPAND_SZ, L"%x%", 8);
    EXPECT_EQ(CNvRegistryEnum::GetValueListString(key_.Path()), L"a=first&c=last&");
}

// Names and data beyond the enumeration buffers (260 units, 520 bytes) used
// to be sent cut, or with what an earlier value left in the buffer.
TEST_F(RegistryEnumTest, ValuesLargerThanTheBuffersAreReadWhole) {
    // The 700-unit text takes 1400 bytes and the 300-unit name passes 260, so each exceeds the
    // buffer sizes named above.
    const std::wstring longText(700, L't');
    const std::wstring longName(300, L'n');
    key_.SetString(L"", L"a", longText);
    key_.SetString(L"", longName, L"v");
    // Unterminated and shorter than the value before it: nothing of "a" may show.
    key_.SetValue(L"", L"b", REG_SZ, L"zz", 4);
    const RegistryValueMap values = CNvRegistryEnum::GetRegistryEnum(key_.Path());
    // The map compares names by code unit, so "a", "b" and the run of 'n' come in that order.
    EXPECT_EQ(values, (RegistryValueMap{{L"a", longText}, {L"b", L"zz"}, {longName, L"v"}}));
}

// Replaces RegEnumValueW for one test: from `failFrom` on, every answer is
// `failure` (a key deleted during the walk answers the same for every index).
class FailingEnumValue {
public:
    // The settings are kept in static members because Enum is handed over as a plain function
    // pointer and can carry no object. Calls restart at zero for each instance.
    FailingEnumValue(DWORD failFrom, LSTATUS failure) {
        failFrom_ = failFrom;
        failure_ = failure;
        calls_ = 0;
        Plinth::detail::ActiveRegistryEnumCalls().enumValue = &Enum;
    }
    // Puts the system's RegEnumValueW back, so the tests that follow enumerate normally.
    ~FailingEnumValue() { Plinth::detail::ActiveRegistryEnumCalls().enumValue = &::RegEnumValueW; }
    static int Calls() { return calls_; }

private:
    // Same signature as RegEnumValueW, so it can take that call's place.
    static LSTATUS WINAPI Enum(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                               LPDWORD type, LPBYTE data, LPDWORD size) {
        // A walk that ignores the failure is ended here, so that it fails the test instead of hanging it.
        if (++calls_ > 100) return ERROR_NO_MORE_ITEMS;
        // Indexes below failFrom pass through to the real call, so the values before them read
        // normally.
        if (index >= failFrom_) return failure_;
        return ::RegEnumValueW(key, index, name, nameLength, reserved, type, data, size);
    }
    static inline DWORD failFrom_ = 0;
    static inline LSTATUS failure_ = 0;
    static inline int calls_ = 0;
};

// An answer other than "more data" and "no more items" used to be ignored:
// the walk went on with stale buffers, and a key deleted during the walk
// kept it going for ever.
TEST_F(RegistryEnumTest, AWalkThatCannotFinishGivesNoValuesAndACriticalRecord) {
    key_.SetString(L"", L"a", L"1");
    key_.SetString(L"", L"b", L"2");
    key_.SetString(L"", L"c", L"3");
    const struct {
        const char* description;
        LSTATUS failure;
        int maxCalls;
    } cases[] = {
        {"key deleted during the walk", ERROR_KEY_DELETED, 2},
        {"value keeps outgrowing the buffers", ERROR_MORE_DATA, 1 + 4},
    };
    for (const auto& c : cases) {
        FailingEnumValue failing(1, c.failure);
        nvtest::RecordCapture capture;
        EXPECT_THAT(CNvRegistryEnum::GetRegistryEnum(key_.Path()), IsEmpty()) << c.description;
        EXPECT_LE(FailingEnumValue::Calls(), c.maxCalls) << c.description;
        EXPECT_THAT(capture.Records(),
                    ElementsAre(LogEntry{1, L"Enter GetRegistryEnum"},
                                LogEntry{5, L"GetRegistryEnum - unable to read the registry values"}))
            << c.description;
    }
}

// A missing key gives one level-5 record from each reader, and GetValueListString gives an empty
// string.
TEST_F(RegistryEnumTest, MissingKeyGivesEmptyResultsAndOneCriticalRecord) {
    const std::wstring missing = key_.Path() + L"\\absent";
    {
        nvtest::RecordCapture capture;
        EXPECT_THAT(CNvRegistryEnum::GetRegistryEnum(missing), IsEmpty());
        EXPECT_THAT(capture.Records(), ElementsAre(LogEntry{1, L"Enter GetRegistryEnum"},
                                                   LogEntry{5, L"GetRegistryEnum - unable to open base registry key"}));
    }
    {
        nvtest::RecordCapture capture;
        EXPECT_THAT(CNvRegistryEnum::GetSubKeys(missing), IsEmpty());
        EXPECT_THAT(capture.Records(), ElementsAre(LogEntry{1, L"Enter GetSubKeys"},
                                                   LogEntry{5, L"Enter GetSubKeys - No sub keys, returning"}));
    }
    EXPECT_EQ(CNvRegistryEnum::GetValueListString(missing), L"");
}

// A 254-unit name is listed and a 255-unit one is left out without any record. The value under the
// key is not a sub key. Each listed name gets its own Normal record, in enumeration order.
TEST_F(RegistryEnumTest, SubKeysLeaveOutNamesThatFillTheWholeBuffer) {
    const std::wstring longest(254, L'k'), tooLong(255, L'm');
    key_.CreateSubKey(L"alpha");
    key_.CreateSubKey(tooLong);
    key_.CreateSubKey(longest);
    key_.SetString(L"", L"value", L"not a key");
    nvtest::RecordCapture capture;
    EXPECT_THAT(CNvRegistryEnum::GetSubKeys(key_.Path()), ElementsAre(L"alpha", longest));
    EXPECT_THAT(capture.Records(), ElementsAre(LogEntry{1, L"Enter GetSubKeys"}, LogEntry{1, L"GetSubKeys - alpha"},
                                               LogEntry{1, L"GetSubKeys - " + longest}));
}

// Without sub keys, the level-5 record differs from the missing-key one only in its ending.
TEST_F(RegistryEnumTest, KeyWithoutSubKeysGivesAnEmptyList) {
    key_.SetString(L"", L"value", L"x");
    nvtest::RecordCapture capture;
    EXPECT_THAT(CNvRegistryEnum::GetSubKeys(key_.Path()), IsEmpty());
    EXPECT_THAT(capture.Records(), ElementsAre(LogEntry{1, L"Enter GetSubKeys"},
                                               LogEntry{5, L"Enter GetSubKeys - No sub keys, returning 1"}));
}

// The pass tells an event without values from one it could not read, and a
// complete list of event keys from a short one.
TEST_F(RegistryEnumTest, ReadersAnswerWhetherTheyReadEverything) {
    const BYTE bytes[] = {1};
    key_.SetValue(L"binary", L"b", REG_BINARY, bytes, sizeof bytes);
    key_.SetString(L"binary", L"", L"default");
    key_.SetString(L"mixed", L"s", L"x");
    key_.SetValue(L"mixed", L"b", REG_BINARY, bytes, sizeof bytes);
    key_.SetString(L"default", L"", L"only");
    const struct {
        const char* description;
        std::wstring subKey;
        DWORD status;
        RegistryValueMap values;
        DWORD leftOut;
    } cases[] = {
        {"only a value of another type", L"binary", 0, {}, 1},
        {"one of each", L"mixed", 0, {{L"s", L"x"}}, 1},
        {"default value only", L"default", 0, {}, 0},
        {"missing key", L"absent", ERROR_FILE_NOT_FOUND, {}, 0},
    };
    for (const auto& c : cases) {
        // Stale contents and 99 show that both outputs are reset on every path, including a
        // failure.
        RegistryValueMap values{{L"stale", L"1"}};
        DWORD leftOut = 99;
        EXPECT_EQ(CNvRegistryEnum::ReadRegistryEnum(key_.Path() + L"\\" + c.subKey, values, leftOut), c.status)
            << c.description;
        EXPECT_EQ(values, c.values) << c.description;
        EXPECT_EQ(leftOut, c.leftOut) << c.description;
    }
    {
        // A walk that fails after its first value returns the failure code and none of the values
        // already read.
        FailingEnumValue failing(1, ERROR_KEY_DELETED);
        RegistryValueMap values;
        DWORD leftOut = 0;
        EXPECT_EQ(CNvRegistryEnum::ReadRegistryEnum(key_.Path() + L"\\mixed", values, leftOut),
                  static_cast<DWORD>(ERROR_KEY_DELETED));
        EXPECT_THAT(values, IsEmpty());
    }

    // Both sub key readers must answer alike. Each replaces the list, answers ERROR_MORE_DATA once
    // a 255-unit name is present so an incomplete list can be told apart, and gives 0 with an
    // empty list for a key without sub keys.
    for (const auto read : {&CNvRegistryEnum::ReadSubKeys, &CNvRegistryEnum::ReadSubKeysQuietly}) {
        nvtest::ScratchKey parent{HKEY_LOCAL_MACHINE, kTestParent};
        parent.CreateSubKey(L"a");
        parent.CreateSubKey(L"b");
        std::vector<std::wstring> names{L"stale"};
        EXPECT_EQ(read(parent.Path(), names), 0u);
        EXPECT_THAT(names, ElementsAre(L"a", L"b"));
        parent.CreateSubKey(std::wstring(255, L'm'));
        EXPECT_EQ(read(parent.Path(), names), static_cast<DWORD>(ERROR_MORE_DATA));
        EXPECT_EQ(read(parent.Path() + L"\\a", names), 0u);
        EXPECT_THAT(names, IsEmpty());
        EXPECT_EQ(read(parent.Path() + L"\\absent", names), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    nvtest::RecordCapture capture;
    std::vector<std::wstring> names;
    // The quiet reader writes no record, even when the key is missing.
    EXPECT_EQ(CNvRegistryEnum::ReadSubKeysQuietly(key_.Path() + L"\\absent", names),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_THAT(capture.Records(), IsEmpty());
}

}  // namespace
