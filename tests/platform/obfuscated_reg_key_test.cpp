#include "platform/registry/reg_key.h"

#include "platform/registry/scrambled_value.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The members are destroyed in reverse order, so key is closed before scratch is torn down.
class ObfuscatedRegKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(key.Open(scratch.Root(), scratch.Path().c_str(), KEY_ALL_ACCESS), 0u);
    }

    nvtest::ScratchKey scratch;
    Plinth::CObfuscatedRegKey key;
};

TEST_F(ObfuscatedRegKeyTest, TypedValuesRoundTripThroughTheScrambledForm) {
    // The text mixes accented and CJK characters with one character outside the Basic Multilingual
    // Plane, which takes two wchar_t units.
    const std::wstring text = L"h\u00e9llo \u65e5\u672c \U0001F600";
    const GUID guid = {0x739DDA01, 0xD2F8, 0x4C20, {0x8E, 0xDE, 0x07, 0x24, 0x9F, 0xD9, 0x77, 0x0E}};
    // The array holds 15 units: "first", a null, the six letters of the second word, the two
    // written nulls and the literal's own terminator.
    const wchar_t multi[] = L"first\0s\u00e9cond\0\0";
    // Five bytes: a size that is a multiple of neither 2 nor 4.
    const BYTE odd[] = {0, 1, 2, 3, 4};

    ASSERT_EQ(key.SetDWORDValue(L"dword", 0x80000001), 0u);
    ASSERT_EQ(key.SetQWORDValue(L"qword", 0xFEDCBA9876543210ull), 0u);
    ASSERT_EQ(key.SetStringValue(L"text", text.c_str()), 0u);
    ASSERT_EQ(key.SetStringValue(L"expand", L"%SystemRoot%\\x", REG_EXPAND_SZ), 0u);
    ASSERT_EQ(key.SetStringValue(L"empty", L""), 0u);
    ASSERT_EQ(key.SetMultiStringValue(L"multi", multi), 0u);
    // The literal L"\0" is a list with no strings, only its closing empty string.
    ASSERT_EQ(key.SetMultiStringValue(L"emptylist", L"\0"), 0u);
    ASSERT_EQ(key.SetBinaryValue(L"binary", odd, sizeof odd), 0u);
    ASSERT_EQ(key.SetGUIDValue(L"guid", guid), 0u);

    // Every typed setter stores REG_BINARY, so other readers never see the real type.
    for (const wchar_t* name : {L"dword", L"qword", L"text", L"expand", L"empty", L"multi", L"emptylist",
                                L"binary", L"guid"})
        EXPECT_EQ(scratch.StoredType(name), static_cast<DWORD>(REG_BINARY)) << name;
    const std::vector<BYTE> stored = scratch.StoredBytes(L"text");
    // The three plain bytes of "llo" must not appear in a row in the stored bytes, so the text is
    // not kept in a readable narrow form.
    EXPECT_EQ(std::search(stored.begin(), stored.end(), "llo", "llo" + 3), stored.end());

    DWORD dword = 0;
    ASSERT_EQ(key.QueryDWORDValue(L"dword", dword), 0u);
    EXPECT_EQ(dword, 0x80000001u);
    ULONGLONG qword = 0;
    ASSERT_EQ(key.QueryQWORDValue(L"qword", qword), 0u);
    EXPECT_EQ(qword, 0xFEDCBA9876543210ull);
    std::wstring read;
    ASSERT_EQ(key.QueryStringValue(L"text", read), 0u);
    EXPECT_EQ(read, text);
    ASSERT_EQ(key.QueryStringValue(L"expand", read), 0u);
    EXPECT_EQ(read, L"%SystemRoot%\\x");
    ASSERT_EQ(key.QueryStringValue(L"empty", read), 0u);
    EXPECT_EQ(read, L"");

    wchar_t buffer[64] = {};
    DWORD length = 64;
    ASSERT_EQ(key.QueryMultiStringValue(L"multi", buffer, &length), 0u);
    // The expected length drops only the literal's own terminator: 15 - 1 = 14 units, ending in
    // the list's double null.
    EXPECT_EQ(std::wstring(buffer, length), std::wstring(multi, sizeof multi / sizeof multi[0] - 1));
    length = 64;
    ASSERT_EQ(key.QueryMultiStringValue(L"emptylist", buffer, &length), 0u);
    EXPECT_EQ(length, 1u) << "an empty list is its closing empty string alone";

    BYTE binary[16] = {};
    DWORD size = sizeof binary;
    ASSERT_EQ(key.QueryBinaryValue(L"binary", binary, &size), 0u);
    EXPECT_EQ(std::vector<BYTE>(binary, binary + size), std::vector<BYTE>(odd, odd + sizeof odd));
    GUID readGuid{};
    ASSERT_EQ(key.QueryGUIDValue(L"guid", readGuid), 0u);
    EXPECT_TRUE(::IsEqualGUID(readGuid, guid));

    // Type checks hold on the unscrambled type, as in the plain form.
    EXPECT_EQ(key.QueryDWORDValue(L"binary", dword), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(key.QueryDWORDValue(L"text", dword), static_cast<DWORD>(ERROR_MORE_DATA));
    // A string query on a DWORD answers ERROR_INVALID_DATA, while a DWORD query on other types
    // answers ERROR_MORE_DATA.
    EXPECT_EQ(key.QueryStringValue(L"dword", read), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(ObfuscatedRegKeyTest, EmptyScrambledValuesStoredByOthersReadBackEmpty) {
    // Writes refuse size 0, but other writers of the suite may store one.
    for (DWORD type : {static_cast<DWORD>(REG_BINARY), static_cast<DWORD>(REG_SZ)}) {
        // The scrambled form of a zero-length value of the given type, written raw as REG_BINARY
        // with an empty subpath, which is the scratch key itself.
        const std::vector<BYTE> empty = Plinth::detail::ScrambleKeyValue(type, nullptr, 0);
        const wchar_t* name = type == REG_BINARY ? L"emptybinary" : L"emptytext";
        scratch.SetValue(L"", name, REG_BINARY, empty.data(), static_cast<DWORD>(empty.size()));
    }
    // The buffers start non-zero, so the reported size of 0 and the written terminator come from
    // the read itself.
    BYTE buffer[4] = {1, 2, 3, 4};
    DWORD size = sizeof buffer;
    EXPECT_EQ(key.QueryBinaryValue(L"emptybinary", buffer, &size), 0u);
    EXPECT_EQ(size, 0u);
    wchar_t text[4] = {L'x', L'x', L'x', L'x'};
    DWORD length = 4;
    EXPECT_EQ(key.QueryStringValue(L"emptytext", text, &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(text[0], L'\0');
}

TEST_F(ObfuscatedRegKeyTest, RawReadReportsTheNeededSize) {
    const BYTE data[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(key.SetValue(L"v", REG_BINARY, data, sizeof data), 0u);
    DWORD type = 0;
    DWORD size = 0;
    // A null data pointer asks only for the type and the needed size.
    EXPECT_EQ(key.QueryValue(L"v", &type, nullptr, &size), 0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, sizeof data);
    BYTE small[4] = {};
    size = sizeof small;
    // A buffer that is too small answers ERROR_MORE_DATA and still reports the full 6 bytes
    // needed.
    EXPECT_EQ(key.QueryValue(L"v", &type, small, &size), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, sizeof data);

    ASSERT_EQ(key.SetStringValue(L"s", L"\u00e9t\u00e9"), 0u);
    size = 0;
    EXPECT_EQ(key.QueryValue(L"s", &type, nullptr, &size), 0u);
    // Three characters plus a terminator give 4 wide characters, which is 8 bytes.
    EXPECT_EQ(size, 4 * sizeof(wchar_t)) << "the size the caller receives is in wide characters";
}

TEST_F(ObfuscatedRegKeyTest, PlainAndDamagedValuesAreRefused) {
    // Values written plainly, with their own types, have no scrambled form, so every typed query
    // refuses them.
    scratch.SetDword(L"", L"plain", 42);
    scratch.SetString(L"", L"plaintext", L"abc");
    const BYTE plainBinary[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Even a plain REG_BINARY value of 16 bytes fails to unscramble.
    scratch.SetValue(L"", L"plainbinary", REG_BINARY, plainBinary, sizeof plainBinary);
    DWORD dword = 0;
    std::wstring text;
    BYTE buffer[32];
    DWORD size = sizeof buffer;
    EXPECT_EQ(key.QueryDWORDValue(L"plain", dword), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(key.QueryStringValue(L"plaintext", text), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(key.QueryBinaryValue(L"plainbinary", buffer, &size), static_cast<DWORD>(ERROR_INVALID_DATA));

    ASSERT_EQ(key.SetStringValue(L"s", L"some text"), 0u);
    std::vector<BYTE> stored = scratch.StoredBytes(L"s");
    ASSERT_GT(stored.size(), 4u);
    std::vector<BYTE> damaged = stored;
    // Flipping one bit in the middle byte of a valid stored form must be detected.
    damaged[damaged.size() / 2] ^= 0x20;
    scratch.SetValue(L"", L"damaged", REG_BINARY, damaged.data(), static_cast<DWORD>(damaged.size()));
    // Dropping the last 3 bytes must be detected as well.
    scratch.SetValue(L"", L"truncated", REG_BINARY, stored.data(), static_cast<DWORD>(stored.size() - 3));
    text = L"untouched";
    EXPECT_EQ(key.QueryStringValue(L"damaged", text), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(key.QueryStringValue(L"truncated", text), static_cast<DWORD>(ERROR_INVALID_DATA));
    // A refused read leaves the caller's string as it was.
    EXPECT_EQ(text, L"untouched");
    EXPECT_EQ(key.QueryStringValue(L"missing", text), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ObfuscatedRegKeyTest, WritesRefuseWhatCannotBeStoredExactly) {
    const BYTE data[] = {'a', 0, 'b'};
    // A zero size and a null data pointer with a non-zero size are both refused.
    EXPECT_EQ(key.SetValue(L"v", REG_BINARY, data, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(key.SetValue(L"v", REG_BINARY, nullptr, 3), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(key.SetValue(L"v", REG_SZ, data, 3), static_cast<DWORD>(ERROR_INVALID_PARAMETER))
        << "half a character";
    // The value name goes through the 8-bit code page; one it cannot hold
    // would otherwise land on a "?" name.
    EXPECT_EQ(key.SetDWORDValue(L"\u65e5", 1), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    DWORD count = 99;
    // The pointer in the eighth position receives the number of values in the key. It starts at
    // 99, so a call that never set it would show.
    ASSERT_EQ(::RegQueryInfoKeyW(scratch.Get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                 nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // None of the refused writes created a value, including the one whose name could not be
    // translated.
    EXPECT_EQ(count, 0u) << "nothing was written";
}

TEST_F(ObfuscatedRegKeyTest, NamesWithinTheCodePageWork) {
    // The accented name is expected to fit the 8-bit code page, unlike the CJK name in the test
    // above.
    ASSERT_EQ(key.SetDWORDValue(L"caf\u00e9", 3), 0u);
    DWORD value = 0;
    EXPECT_EQ(key.QueryDWORDValue(L"caf\u00e9", value), 0u);
    EXPECT_EQ(value, 3u);
    // The scratch helper reads by the wide name, so the name survived the trip through the code
    // page unchanged.
    EXPECT_EQ(scratch.StoredType(L"caf\u00e9"), static_cast<DWORD>(REG_BINARY)) << "the same name, seen by other readers";
    // A null name addresses the default value, the same one the scratch helper reaches by the
    // empty name.
    ASSERT_EQ(key.SetDWORDValue(nullptr, 4), 0u);
    EXPECT_EQ(key.QueryDWORDValue(nullptr, value), 0u);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(scratch.StoredType(L""), static_cast<DWORD>(REG_BINARY));
}

TEST_F(ObfuscatedRegKeyTest, ALargeValueIsReadWhole) {
    std::vector<BYTE> data(5000);
    // Each byte is i * 7 reduced mod 256; for example, byte 40 holds 280 - 256 = 24.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i * 7);
    ASSERT_EQ(key.SetBinaryValue(L"big", data.data(), static_cast<DWORD>(data.size())), 0u);
    std::vector<BYTE> read(data.size());
    DWORD size = static_cast<DWORD>(read.size());
    // The read buffer is exactly the size of the value, and the value comes back in one call.
    ASSERT_EQ(key.QueryBinaryValue(L"big", read.data(), &size), 0u);
    EXPECT_EQ(size, static_cast<DWORD>(data.size()));
    EXPECT_EQ(read, data);
}

}  // namespace
