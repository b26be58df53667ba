/*
 * Exercises the registry key wrapper against a live scratch key: typed reads and the byte patterns
 * they accept or refuse, string and multi-string reads, the exact bytes written, GUID text, handle
 * ownership across open, create, detach and attach, enumeration, deletion, the 32-bit view,
 * delete-on-close and sharing one implementation between wrappers. Most tests plant values with
 * the scratch helper, which writes past the wrapper, then read them through it; write tests do the
 * reverse and check with the raw registry call. The fixture opens the wrapper on the scratch key
 * before each test, so every fixture test starts with an open key.
 */
#include "platform/registry/reg_key.h"

#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stored values with exact bytes, written past the key class.
struct StoredValue {
    DWORD type;
    std::vector<BYTE> bytes;
};

// Copies the string's UTF-16 units, 2 bytes each, and adds no terminator; a terminator is present
// only when the std::wstring is built with a length that covers it. For example
// std::wstring(L"ab", 3) with extraBytes 1 gives a, b, a zero unit and one extra zero byte: 7
// bytes, an odd count no UTF-16 read can accept.
StoredValue Text(DWORD type, const std::wstring& text, size_t extraBytes = 0) {
    std::vector<BYTE> bytes(reinterpret_cast<const BYTE*>(text.data()),
                            reinterpret_cast<const BYTE*>(text.data() + text.size()));
    bytes.resize(bytes.size() + extraBytes, 0);
    return {type, bytes};
}

StoredValue Raw(DWORD type, std::vector<BYTE> bytes) { return {type, std::move(bytes)}; }

class RegKeyTest : public ::testing::Test {
protected:
    // Stops the test on failure, since every fixture test reads or writes through this open key.
    void SetUp() override {
        ASSERT_EQ(key.Open(scratch.Root(), scratch.Path().c_str(), KEY_ALL_ACCESS), 0u);
    }
    // Writes to the scratch key itself, named by the empty subkey path; loops reuse one value
    // name, so each case's stored value replaces the previous one.
    void Store(const wchar_t* name, const StoredValue& value) {
        scratch.SetValue(L"", name, value.type, value.bytes.data(), static_cast<DWORD>(value.bytes.size()));
    }

    nvtest::ScratchKey scratch;
    Plinth::CRegKey key;
};

// Data larger than the 4- or 8-byte target answers ERROR_MORE_DATA before the type is looked at,
// while data that fits but has another type or a shorter size answers ERROR_INVALID_DATA. For
// example "12" plus terminator is 6 bytes: too big for a DWORD, so ERROR_MORE_DATA, but within a
// QWORD's 8, where its REG_SZ type gives ERROR_INVALID_DATA.
TEST_F(RegKeyTest, TypedReadsRefuseAnotherStoredType) {
    const struct {
        const char* description;
        StoredValue stored;
        DWORD dwordResult;
        DWORD qwordResult;
    } cases[] = {
        {"dword", Raw(REG_DWORD, {1, 2, 3, 4}), 0, ERROR_INVALID_DATA},
        {"4-byte binary", Raw(REG_BINARY, {1, 2, 3, 4}), ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {"qword", Raw(REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}), ERROR_MORE_DATA, 0},
        {"8-byte binary", Raw(REG_BINARY, {1, 2, 3, 4, 5, 6, 7, 8}), ERROR_MORE_DATA, ERROR_INVALID_DATA},
        {"short dword", Raw(REG_DWORD, {1, 2}), ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {"text", Text(REG_SZ, std::wstring(L"12", 3)), ERROR_MORE_DATA, ERROR_INVALID_DATA},
    };
    for (const auto& c : cases) {
        Store(L"v", c.stored);
        DWORD dword = 0;
        ULONGLONG qword = 0;
        EXPECT_EQ(key.QueryDWORDValue(L"v", dword), c.dwordResult) << c.description;
        EXPECT_EQ(key.QueryQWORDValue(L"v", qword), c.qwordResult) << c.description;
    }
    // Stored little-endian, so the bytes 78 56 34 12 read back as 0x12345678.
    Store(L"v", Raw(REG_DWORD, {0x78, 0x56, 0x34, 0x12}));
    DWORD dword = 0;
    ASSERT_EQ(key.QueryDWORDValue(L"v", dword), 0u);
    EXPECT_EQ(dword, 0x12345678u);

    BYTE buffer[8] = {};
    DWORD size = sizeof buffer;
    // The binary read refuses a REG_DWORD value even though its 4 bytes fit the 8-byte buffer.
    EXPECT_EQ(key.QueryBinaryValue(L"v", buffer, &size), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(key.QueryDWORDValue(L"missing", dword), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// room and length count wchar_t, not bytes; on success length includes the terminator, so "abc"
// reports 4, and on every failure here it is set to 0.
TEST_F(RegKeyTest, StringReadWithABuffer) {
    const struct {
        const char* description;
        StoredValue stored;
        DWORD room;
        DWORD result;
        DWORD length;
        std::wstring text;
    } cases[] = {
        {"text", Text(REG_SZ, std::wstring(L"abc", 4)), 16, 0, 4, L"abc"},
        {"expandable text", Text(REG_EXPAND_SZ, std::wstring(L"%x%", 4)), 16, 0, 4, L"%x%"},
        {"0 bytes", Raw(REG_SZ, {}), 16, 0, 0, L""},
        {"lone terminator", Raw(REG_SZ, {0, 0}), 16, 0, 1, L""},
        {"odd byte count", Text(REG_SZ, std::wstring(L"ab", 3), 1), 16, ERROR_INVALID_DATA, 0, L""},
        {"buffer too small", Text(REG_SZ, std::wstring(L"abcdef", 7)), 3, ERROR_MORE_DATA, 0, L""},
        {"dword", Raw(REG_DWORD, {1, 0, 0, 0}), 16, ERROR_INVALID_DATA, 0, L""},
        {"multi-string", Text(REG_MULTI_SZ, std::wstring(L"a\0", 3)), 16, ERROR_INVALID_DATA, 0, L""},
    };
    for (const auto& c : cases) {
        Store(L"s", c.stored);
        wchar_t buffer[16];
        // The '#' fill means the text check passes only if the read wrote its own terminator, even
        // for the 0-byte value.
        std::fill(std::begin(buffer), std::end(buffer), L'#');
        DWORD length = c.room;
        // In the too-small case "abcdef" plus terminator is 7 characters against room 3, so the
        // read answers ERROR_MORE_DATA and reports 0 rather than the size needed.
        EXPECT_EQ(key.QueryStringValue(L"s", buffer, &length), c.result) << c.description;
        EXPECT_EQ(length, c.length) << c.description;
        if (c.result == 0) {
            EXPECT_EQ(std::wstring(buffer), c.text) << c.description;
        }
    }
}

// Serves one stored value through the raw read, byte for byte. Wine adds a
// missing string terminator itself (or answers 234 when it does not fit),
// so text without one can only be produced this way.
class ScriptedKeyImpl : public Plinth::internal::CRegKeyImpl {
public:
    explicit ScriptedKeyImpl(StoredValue value) : value_(std::move(value)) {}
    // Reports the stored type and full byte size on every call; with no data pointer it answers 0
    // like a size query, and with too little room it answers ERROR_MORE_DATA without copying. size
    // must not be null, since its room is read first.
    DWORD QueryValue(const wchar_t*, DWORD* type, void* data, DWORD* size) override {
        if (type) *type = value_.type;
        // Saved before size is overwritten with the stored byte count, which the caller receives
        // whether or not the copy happens.
        const DWORD room = *size;
        *size = static_cast<DWORD>(value_.bytes.size());
        if (data == nullptr) return 0;
        if (room < value_.bytes.size()) return ERROR_MORE_DATA;
        std::memcpy(data, value_.bytes.data(), value_.bytes.size());
        return 0;
    }

private:
    StoredValue value_;
};

// "abc" with no zero is refused as text; as a multi-string both no zero and a single zero are
// refused, because a list also needs its closing zero.
TEST(RegKeyImplStrings, TextWithoutATerminatorIsRefused) {
    const struct {
        const char* description;
        StoredValue stored;
    } cases[] = {
        {"text", Text(REG_SZ, L"abc")},
        {"multi-string", Text(REG_MULTI_SZ, L"abc")},
        {"multi-string closed once", Text(REG_MULTI_SZ, std::wstring(L"abc", 4))},
    };
    for (const auto& c : cases) {
        ScriptedKeyImpl impl(c.stored);
        wchar_t buffer[16] = {};
        DWORD length = 16;
        // The REG_SZ case goes through the string read and both multi-string cases through the
        // multi-string read; a refusal sets length to 0 either way.
        const DWORD result = c.stored.type == REG_SZ ? impl.QueryStringValue(L"v", buffer, &length)
                                                     : impl.QueryMultiStringValue(L"v", buffer, &length);
        EXPECT_EQ(result, static_cast<DWORD>(ERROR_INVALID_DATA)) << c.description;
        EXPECT_EQ(length, 0u) << c.description;
        // Only the REG_SZ case also checks the string-object read, which must leave the caller's
        // string as it was.
        std::wstring text = L"untouched";
        if (c.stored.type == REG_SZ) {
            EXPECT_EQ(impl.QueryStringValue(L"v", text), static_cast<DWORD>(ERROR_INVALID_DATA));
            EXPECT_EQ(text, L"untouched");
        }
    }
}

// The string-object read drops the terminator from its result, takes 0 bytes or a lone terminator
// as empty text, and on refusal leaves the caller's string alone, which the "untouched" preset
// makes visible.
TEST_F(RegKeyTest, StringReadIntoAStringObject) {
    // 3000 characters, far beyond the 16-character buffers used elsewhere, checks that this read
    // has no small fixed limit.
    const std::wstring longText(3000, L'x');
    const struct {
        const char* description;
        StoredValue stored;
        DWORD result;
        std::wstring text;
    } cases[] = {
        {"text", Text(REG_SZ, std::wstring(L"h\u00e9llo", 6)), 0, L"h\u00e9llo"},
        {"long text", Text(REG_SZ, longText + L'\0'), 0, longText},
        {"0 bytes", Raw(REG_SZ, {}), 0, L""},
        {"lone terminator", Raw(REG_SZ, {0, 0}), 0, L""},
        {"odd byte count", Text(REG_SZ, std::wstring(L"ab", 3), 1), ERROR_INVALID_DATA, L"untouched"},
        {"binary", Raw(REG_BINARY, {'a', 0}), ERROR_INVALID_DATA, L"untouched"},
    };
    for (const auto& c : cases) {
        Store(L"s", c.stored);
        std::wstring text = L"untouched";
        EXPECT_EQ(key.QueryStringValue(L"s", text), c.result) << c.description;
        EXPECT_EQ(text, c.text) << c.description;
    }
}

// Unlike the single-string read, 0 bytes are refused here, while a lone zero is an empty list of
// length 1 and two zeros give length 2. A one-character room answers ERROR_INSUFFICIENT_BUFFER and
// leaves length at 1, but room 4 against the 8 characters of "abcdef" and its two zeros answers
// ERROR_MORE_DATA with length 0.
TEST_F(RegKeyTest, MultiStringReadWithABuffer) {
    const struct {
        const char* description;
        StoredValue stored;
        DWORD room;
        DWORD result;
        DWORD length;
    } cases[] = {
        {"two strings", Text(REG_MULTI_SZ, std::wstring(L"ab\0c\0", 6)), 16, 0, 6},
        {"lone terminator", Raw(REG_MULTI_SZ, {0, 0}), 16, 0, 1},
        {"empty list", Raw(REG_MULTI_SZ, {0, 0, 0, 0}), 16, 0, 2},
        {"0 bytes", Raw(REG_MULTI_SZ, {}), 16, ERROR_INVALID_DATA, 0},
        {"odd byte count", Text(REG_MULTI_SZ, std::wstring(L"a\0", 3), 1), 16, ERROR_INVALID_DATA, 0},
        {"one closing zero", Text(REG_MULTI_SZ, std::wstring(L"ab", 3)), 16, ERROR_INVALID_DATA, 0},
        {"no closing zero", Text(REG_MULTI_SZ, L"ab"), 16, ERROR_INVALID_DATA, 0},
        {"text", Text(REG_SZ, std::wstring(L"a\0", 3)), 16, ERROR_INVALID_DATA, 0},
        {"1-character buffer", Text(REG_MULTI_SZ, std::wstring(L"a\0", 3)), 1, ERROR_INSUFFICIENT_BUFFER, 1},
        {"buffer too small", Text(REG_MULTI_SZ, std::wstring(L"abcdef\0", 8)), 4, ERROR_MORE_DATA, 0},
    };
    for (const auto& c : cases) {
        Store(L"m", c.stored);
        wchar_t buffer[16] = {};
        DWORD length = c.room;
        EXPECT_EQ(key.QueryMultiStringValue(L"m", buffer, &length), c.result) << c.description;
        EXPECT_EQ(length, c.length) << c.description;
    }
}

// With a null buffer both reads answer 0 and set length to the characters needed, terminators
// included: 4 for "abc" and 5 for "a", "b" and the closing zero, not their 8 and 10 bytes.
TEST_F(RegKeyTest, SizeQueriesWithoutABufferReportTheRoomNeeded) {
    Store(L"s", Text(REG_SZ, std::wstring(L"abc", 4)));
    Store(L"m", Text(REG_MULTI_SZ, std::wstring(L"a\0b\0", 5)));
    DWORD length = 0;
    EXPECT_EQ(key.QueryStringValue(L"s", nullptr, &length), 0u);
    EXPECT_EQ(length, 4u);
    length = 0;
    EXPECT_EQ(key.QueryMultiStringValue(L"m", nullptr, &length), 0u);
    EXPECT_EQ(length, 5u);
}

TEST_F(RegKeyTest, WritesStoreTheExactBytesAndTypes) {
    ASSERT_EQ(key.SetDWORDValue(L"d", 0xCAFEF00D), 0u);
    ASSERT_EQ(key.SetQWORDValue(L"q", 0x0123456789ABCDEFull), 0u);
    ASSERT_EQ(key.SetStringValue(L"s", L"t\u00ebxt"), 0u);
    ASSERT_EQ(key.SetStringValue(L"e", L"%TEMP%", REG_EXPAND_SZ), 0u);
    ASSERT_EQ(key.SetStringValue(L"empty", L""), 0u);
    // Given "one\0two\0", the write stores 9 characters, adding the list's closing zero after the
    // last string's own.
    ASSERT_EQ(key.SetMultiStringValue(L"m", L"one\0two\0"), 0u);
    const BYTE odd[] = {9, 8, 7};
    ASSERT_EQ(key.SetBinaryValue(L"b", odd, sizeof odd), 0u);

    const struct {
        const wchar_t* name;
        StoredValue expected;
    } cases[] = {
        {L"d", Raw(REG_DWORD, {0x0D, 0xF0, 0xFE, 0xCA})},
        {L"q", Raw(REG_QWORD, {0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01})},
        {L"s", Text(REG_SZ, std::wstring(L"t\u00ebxt", 5))},
        {L"e", Text(REG_EXPAND_SZ, std::wstring(L"%TEMP%", 7))},
        {L"empty", Raw(REG_SZ, {0, 0})},
        {L"m", Text(REG_MULTI_SZ, std::wstring(L"one\0two\0", 9))},
        {L"b", Raw(REG_BINARY, {9, 8, 7})},
    };
    for (const auto& c : cases) {
        DWORD type = 0;
        BYTE data[64] = {};
        DWORD size = sizeof data;
        // Read with the raw call, so the check sees stored type and bytes without the wrapper's
        // read rules; 64 bytes hold the longest value here, the multi-string's 18.
        ASSERT_EQ(::RegQueryValueExW(scratch.Get(), c.name, nullptr, &type, data, &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.expected.type) << c.name;
        EXPECT_EQ(std::vector<BYTE>(data, data + size), c.expected.bytes) << c.name;
    }
}

// Null data with a nonzero size and data with size 0 both answer ERROR_INVALID_PARAMETER, while
// null text for the string writes answers ERROR_INVALID_DATA.
TEST_F(RegKeyTest, WritesRefuseMissingArguments) {
    const BYTE data[] = {1};
    EXPECT_EQ(key.SetValue(L"v", REG_BINARY, nullptr, 1), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(key.SetValue(L"v", REG_BINARY, data, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(key.SetStringValue(L"v", nullptr), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(key.SetMultiStringValue(L"v", nullptr), static_cast<DWORD>(ERROR_INVALID_DATA));
    DWORD type = 0;
    // Shows that none of the refused writes created the value.
    EXPECT_EQ(::RegQueryValueExW(scratch.Get(), L"v", nullptr, &type, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyTest, GuidRoundTripAndMalformedText) {
    const GUID written = {0x1AC14E77, 0x02E7, 0x4E5D, {0xB7, 0x44, 0x2E, 0xB1, 0xAE, 0x51, 0x98, 0xB7}};
    // The GUID is stored as braced, uppercase, hyphenated text, so the plain string read sees it
    // and the GUID read turns it back into an equal value.
    ASSERT_EQ(key.SetGUIDValue(L"g", written), 0u);
    std::wstring text;
    ASSERT_EQ(key.QueryStringValue(L"g", text), 0u);
    EXPECT_EQ(text, L"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}");
    GUID read{};
    ASSERT_EQ(key.QueryGUIDValue(L"g", read), 0u);
    EXPECT_TRUE(::IsEqualGUID(read, written));

    const GUID zero{};
    // Text without braces, non-GUID text and empty text are each refused and the output is reset
    // to all zeros; presetting it to the written GUID makes the reset visible.
    for (const wchar_t* stored : {L"1AC14E77-02E7-4E5D-B744-2EB1AE5198B7", L"{not-a-guid}", L""}) {
        scratch.SetString(L"", L"bad", stored);
        GUID out = written;
        EXPECT_EQ(key.QueryGUIDValue(L"bad", out), static_cast<DWORD>(ERROR_INVALID_DATA)) << stored;
        EXPECT_TRUE(::IsEqualGUID(out, zero)) << stored;
    }
}

// A failed Open of a missing child leaves the wrapper on the key it already held, so the value
// planted there stays readable.
TEST_F(RegKeyTest, AFailedOpenKeepsThePreviousKey) {
    scratch.SetDword(L"", L"v", 7);
    EXPECT_EQ(key.Open(scratch.Root(), (scratch.Path() + L"\\missing").c_str(), KEY_READ),
              static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    DWORD value = 0;
    EXPECT_EQ(key.QueryDWORDValue(L"v", value), 0u);
    EXPECT_EQ(value, 7u);
}

// The first Create reports REG_CREATED_NEW_KEY and the second REG_OPENED_EXISTING_KEY; each
// success moves the wrapper onto the child.
TEST_F(RegKeyTest, CreateReportsTheDispositionAndReplacesTheKey) {
    const std::wstring child = scratch.Path() + L"\\child";
    DWORD disposition = 0;
    ASSERT_EQ(key.Create(scratch.Root(), child.c_str(), nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         &disposition),
              0u);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(key.SetDWORDValue(L"in-child", 1), 0u);
    ASSERT_EQ(key.Create(scratch.Root(), child.c_str(), nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                         &disposition),
              0u);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    // Preset so the check shows a failed create writes 0 to the disposition; the parent handle
    // names no open key, so the call answers ERROR_INVALID_HANDLE and the wrapper keeps the child.
    disposition = 12345;
    EXPECT_EQ(key.Create(reinterpret_cast<HKEY>(0x1234), L"x", nullptr, 0, KEY_READ, nullptr, &disposition),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(disposition, 0u);
    DWORD value = 0;
    EXPECT_EQ(key.QueryDWORDValue(L"in-child", value), 0u) << "the failed create kept the key";
}

// On a wrapper never opened, value reads and writes answer ERROR_INVALID_HANDLE, while flush,
// enumeration, deletion, security, change notification and access grants answer
// ERROR_INVALID_PARAMETER.
TEST(RegKeyClosed, OperationsAnswer87OrTheSystemsError) {
    Plinth::CRegKey key;
    DWORD value = 0;
    DWORD length = 4;
    wchar_t buffer[4];
    wchar_t name[8];
    DWORD nameLength = 8;
    DWORD size = 0;
    const DWORD invalid = ERROR_INVALID_PARAMETER;
    const DWORD noHandle = ERROR_INVALID_HANDLE;
    EXPECT_EQ(key.QueryDWORDValue(L"v", value), noHandle);
    EXPECT_EQ(key.SetDWORDValue(L"v", 1), noHandle);
    EXPECT_EQ(key.QueryMultiStringValue(L"v", buffer, &length), noHandle);
    EXPECT_EQ(key.Flush(), invalid);
    EXPECT_EQ(key.EnumKey(0, name, &nameLength), invalid);
    EXPECT_EQ(key.DeleteSubKey(L"x"), invalid);
    EXPECT_EQ(key.RecurseDeleteKey(L"x"), invalid);
    EXPECT_EQ(key.DeleteValue(L"x"), invalid);
    EXPECT_EQ(key.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, &size), invalid);
    EXPECT_EQ(key.NotifyChangeKeyValue(FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, FALSE), invalid);
    EXPECT_EQ(key.GrantEveryoneAccess(false), invalid);
    // Closing with nothing held is not an error.
    EXPECT_EQ(key.Close(), 0u);
}

// Detach returns the handle and empties the wrapper, which then answers ERROR_INVALID_HANDLE;
// Attach gives another wrapper the same key, whose value is still readable.
TEST_F(RegKeyTest, DetachHandsOverAndAttachTakesOwnership) {
    scratch.SetDword(L"", L"v", 5);
    const HKEY raw = key.Detach();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(key.Handle(), nullptr);
    DWORD value = 0;
    EXPECT_EQ(key.QueryDWORDValue(L"v", value), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    Plinth::CRegKey other;
    other.Attach(raw);
    EXPECT_EQ(other.QueryDWORDValue(L"v", value), 0u);
    EXPECT_EQ(value, 5u);
}

TEST_F(RegKeyTest, EnumKeyAndDeleteValue) {
    scratch.CreateSubKey(L"only");
    scratch.SetDword(L"", L"v", 1);
    wchar_t name[16];
    DWORD length = 16;
    // The scratch key holds one subkey, so index 0 names it and index 1 answers
    // ERROR_NO_MORE_ITEMS.
    ASSERT_EQ(key.EnumKey(0, name, &length), 0u);
    // length comes back as the name's characters without terminator, 4 for "only".
    EXPECT_EQ(std::wstring(name, length), L"only");
    // length is both room and result, so it is reset before the next call.
    length = 16;
    EXPECT_EQ(key.EnumKey(1, name, &length), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));

    EXPECT_EQ(key.DeleteValue(L"v"), 0u);
    // A second delete of the same value answers ERROR_FILE_NOT_FOUND, and a null name answers
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(key.DeleteValue(L"v"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key.DeleteValue(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace

namespace {

// Opens the path under the scratch key with the raw call and keeps only whether it succeeded; the
// handle lives in the UniqueKey.
bool KeyExists(const nvtest::ScratchKey& scratch, const std::wstring& relative) {
    Plinth::UniqueKey key;
    return ::RegOpenKeyExW(scratch.Root(), (scratch.Path() + L"\\" + relative).c_str(), 0, KEY_READ,
                           key.Receive()) == ERROR_SUCCESS;
}

// Three levels, a sibling branch and a value in the middle all go, while the neighbouring "kept"
// survives. A repeat delete answers ERROR_FILE_NOT_FOUND, and an empty name is refused with "kept"
// still in place.
TEST_F(RegKeyTest, RecurseDeleteKeyRemovesAWholeTree) {
    scratch.CreateSubKey(L"tree\\one\\two\\three");
    scratch.CreateSubKey(L"tree\\one\\sibling");
    scratch.CreateSubKey(L"tree\\second");
    scratch.SetDword(L"tree\\one\\two", L"v", 1);
    scratch.CreateSubKey(L"kept");
    EXPECT_EQ(key.RecurseDeleteKey(L"tree"), 0u);
    EXPECT_FALSE(KeyExists(scratch, L"tree"));
    EXPECT_TRUE(KeyExists(scratch, L"kept"));

    EXPECT_EQ(key.RecurseDeleteKey(L"tree"), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(key.RecurseDeleteKey(L""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(KeyExists(scratch, L"kept"));
}

// A subkey that still has children is not deleted (any nonzero answer) and its child stays; once
// empty it deletes, and a null name answers ERROR_INVALID_PARAMETER.
TEST_F(RegKeyTest, DeleteSubKeyDeletesOnlyEmptyKeys) {
    scratch.CreateSubKey(L"parent\\child");
    EXPECT_NE(key.DeleteSubKey(L"parent"), 0u);
    EXPECT_TRUE(KeyExists(scratch, L"parent\\child"));
    EXPECT_EQ(key.DeleteSubKey(L"parent\\child"), 0u);
    EXPECT_FALSE(KeyExists(scratch, L"parent\\child"));
    // An empty name would name the held key itself.
    EXPECT_EQ(key.DeleteSubKey(L""), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(key.DeleteSubKey(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(RegKeyViews, TheViewOfTheOpenIsUsedToDeleteSubkeys) {
    // HKLM\Software is redirected for the 32-bit view; a key created there
    // must be deleted through that view as well.
    nvtest::ScratchKey scratch(HKEY_LOCAL_MACHINE, L"Software\\NorvaneTests", KEY_WOW64_32KEY);
    scratch.CreateSubKey(L"child\\grandchild");
    Plinth::internal::CRegKeyImpl key;
    ASSERT_EQ(key.Open(scratch.Root(), scratch.Path().c_str(), KEY_ALL_ACCESS | KEY_WOW64_32KEY), 0u);
    // The wrapper takes the view bits from the Open access mask and reports them until Close
    // resets them to 0.
    EXPECT_EQ(key.ViewBits(), static_cast<REGSAM>(KEY_WOW64_32KEY));
    EXPECT_EQ(key.RecurseDeleteKey(L"child"), 0u);
    Plinth::UniqueKey check;
    // Checked through the same 32-bit view, so not-found shows the deletion happened in that view.
    EXPECT_EQ(::RegOpenKeyExW(scratch.Root(), (scratch.Path() + L"\\child").c_str(), 0,
                              KEY_READ | KEY_WOW64_32KEY, check.Receive()),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.Close(), 0u);
    EXPECT_EQ(key.ViewBits(), 0u);
}

// Closing with the request set removes the key's subkeys and values and clears the request. The
// key itself may remain, so the check accepts either its absence or an empty value list, and the
// sibling "kept" is left alone.
TEST(RegKeyDeleteOnClose, ClosingErasesTheKeysContent) {
    nvtest::ScratchKey scratch;
    scratch.CreateSubKey(L"doomed\\inner");
    scratch.SetDword(L"doomed", L"v", 1);
    scratch.SetDword(L"doomed\\inner", L"w", 2);
    scratch.CreateSubKey(L"kept");
    {
        Plinth::internal::CRegKeyImpl key;
        ASSERT_EQ(key.Open(scratch.Root(), (scratch.Path() + L"\\doomed").c_str(), KEY_ALL_ACCESS), 0u);
        EXPECT_FALSE(key.IsDeleteOnClose());
        key.SetDeleteOnClose(true);
        EXPECT_TRUE(key.IsDeleteOnClose());
        EXPECT_EQ(key.Close(), 0u);
        EXPECT_FALSE(key.IsDeleteOnClose());
    }
    EXPECT_FALSE(KeyExists(scratch, L"doomed\\inner"));
    Plinth::UniqueKey doomed;
    if (::RegOpenKeyExW(scratch.Root(), (scratch.Path() + L"\\doomed").c_str(), 0, KEY_READ, doomed.Receive()) ==
        ERROR_SUCCESS) {
        // Preset to 1 so the check fails unless the query writes a count of 0.
        DWORD values = 1;
        ASSERT_EQ(::RegQueryInfoKeyW(doomed.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                     nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(values, 0u);
    }
    EXPECT_TRUE(KeyExists(scratch, L"kept"));
}

// Opening another key closes the current one and honours its request first, then clears it for the
// new key, whose content survives its own close.
TEST(RegKeyDeleteOnClose, OpeningAnotherKeyClearsTheRequestAfterHonouringIt) {
    nvtest::ScratchKey scratch;
    scratch.CreateSubKey(L"first\\inner");
    scratch.CreateSubKey(L"second\\inner");
    Plinth::internal::CRegKeyImpl key;
    ASSERT_EQ(key.Open(scratch.Root(), (scratch.Path() + L"\\first").c_str(), KEY_ALL_ACCESS), 0u);
    key.SetDeleteOnClose(true);
    ASSERT_EQ(key.Open(scratch.Root(), (scratch.Path() + L"\\second").c_str(), KEY_ALL_ACCESS), 0u);
    EXPECT_FALSE(key.IsDeleteOnClose());
    EXPECT_FALSE(KeyExists(scratch, L"first\\inner")) << "the first key was closed with its request";
    EXPECT_EQ(key.Close(), 0u);
    EXPECT_TRUE(KeyExists(scratch, L"second\\inner"));

    // Detach hands the key over as it is: no erasing.
    ASSERT_EQ(key.Open(scratch.Root(), (scratch.Path() + L"\\second").c_str(), KEY_ALL_ACCESS), 0u);
    key.SetDeleteOnClose(true);
    // The UniqueKey takes the detached handle, so the following Close has nothing to erase or
    // close.
    Plinth::UniqueKey detached(key.Detach());
    EXPECT_FALSE(key.IsDeleteOnClose());
    EXPECT_EQ(key.Close(), 0u);
    EXPECT_TRUE(KeyExists(scratch, L"second\\inner"));
}

// Both wrappers use one impl, so the second reads the key opened through the first and shows the
// same handle. Destroying the second closes it for both, even though the impl lives on through
// first and impl.
TEST(RegKeySharing, TwoKeyObjectsShareOneImplementation) {
    // Key objects share a handle only through the protected constructor.
    struct SharedKey : Plinth::CRegKey {
        explicit SharedKey(std::shared_ptr<Plinth::internal::CRegKeyImpl> impl) : CRegKey(std::move(impl)) {}
    };
    nvtest::ScratchKey scratch;
    scratch.SetDword(L"", L"v", 11);
    auto impl = std::make_shared<Plinth::internal::CRegKeyImpl>();
    SharedKey first(impl);
    ASSERT_EQ(first.Open(scratch.Root(), scratch.Path().c_str(), KEY_READ), 0u);
    {
        SharedKey second(impl);
        DWORD value = 0;
        EXPECT_EQ(second.QueryDWORDValue(L"v", value), 0u);
        EXPECT_EQ(value, 11u);
        EXPECT_EQ(second.Handle(), first.Handle());
    }
    EXPECT_EQ(first.Handle(), nullptr) << "destroying a key object closes the shared key";
}

}  // namespace
