/*
 * Tests FlatRegKey, which reads and writes registry values through narrow names and paths. Values
 * go either as they are or, with kScrambled, in a scrambled REG_BINARY form whose read restores
 * the original type and bytes. The fixture opens the scratch key below HKLM, and tests compare
 * what FlatRegKey reports with the raw bytes and types the scratch key holds. The convert argument
 * says whether the caller's text is UTF-16; otherwise plain text goes through a code page, and
 * text that page cannot hold is refused. A failed open is repeated by later value calls, a short
 * buffer gives ERROR_MORE_DATA with the needed size, and malformed scrambled data gives
 * ERROR_INVALID_DATA.
 */
#include "platform/registry/flat_reg_key.h"

#include "platform/registry/scrambled_value.h"
#include "tests/support/narrow_text.h"
#include "tests/support/test_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nvtest::Narrow;

// Copies size raw bytes so values of any type can be compared byte for byte.
std::vector<BYTE> Bytes(const void* data, size_t size) {
    return std::vector<BYTE>(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
}

// The UTF-16 bytes of the text, two per character; a terminator is included only when the string
// itself holds one, as the length-given literals below do.
std::vector<BYTE> WideBytes(const std::wstring& text) {
    return Bytes(text.data(), text.size() * sizeof(wchar_t));
}

class FlatRegKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed open stops the test before any of its checks run.
        ASSERT_EQ(key.Open(scratch.Root(), Narrow(scratch.Path()).c_str(), KEY_ALL_ACCESS), 0u);
    }

    nvtest::ScratchKey scratch{HKEY_LOCAL_MACHINE, L"Software\\NorvaneTests"};
    Plinth::FlatRegKey key;
};

TEST(FlatRegKeyStatus, AFailedOpenIsAnsweredWithoutTouchingTheRegistry) {
    nvtest::ScratchKey scratch(HKEY_LOCAL_MACHINE, L"Software\\NorvaneTests");
    Plinth::FlatRegKey key;
    const DWORD value = 1;
    DWORD size = sizeof value;
    DWORD out = 0;
    // A key that was never opened answers ERROR_INVALID_HANDLE, both from Status and from a query.
    EXPECT_EQ(key.Status(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(key.QueryValue("v", nullptr, &out, &size, 0, false), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    const std::string missing = Narrow(scratch.Path()) + "\\missing";
    // After an open fails, its error is kept, and every value call below answers with it for plain
    // and scrambled flags alike, even a query whose pointers are all null.
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, missing.c_str(), KEY_ALL_ACCESS), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    for (DWORD flags : {0ul, static_cast<unsigned long>(Plinth::FlatRegKey::kScrambled)}) {
        EXPECT_EQ(key.QueryValue("v", nullptr, &out, &size, flags, false), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(key.SetValue("v", REG_DWORD, &value, sizeof value, flags, false),
                  static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(key.QueryValue(nullptr, nullptr, nullptr, nullptr, flags, true),
                  static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    key.Close();
    // Close returns the key to the never-opened state.
    EXPECT_EQ(key.Status(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(FlatRegKeyTest, PlainTextIsConvertedOnlyWhenAsked) {
    const std::wstring text(L"caf\u00e9\0", 5);
    // convert=true marks the input as UTF-16; it is stored unchanged, 10 bytes for the 5
    // characters including the terminator.
    ASSERT_EQ(key.SetValue("t", REG_SZ, text.data(), static_cast<DWORD>(text.size() * 2), 0, true), 0u);
    DWORD type = 0;
    EXPECT_EQ(scratch.StoredBytes(L"t", &type), WideBytes(text)) << "stored as the same text";
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));

    wchar_t wide[16] = {};
    DWORD size = sizeof wide;
    ASSERT_EQ(key.QueryValue("t", &type, wide, &size, 0, true), 0u);
    EXPECT_EQ(Bytes(wide, size), WideBytes(text));

    char narrow[16] = {};
    size = sizeof narrow;
    // With convert=false the same value comes back as one byte per character, 5 bytes with the
    // terminator.
    ASSERT_EQ(key.QueryValue("t", &type, narrow, &size, 0, false), 0u);
    EXPECT_EQ(std::string(narrow, size), std::string("caf\xe9", 5));

    const std::wstring multi(L"a\0\u00fc\0\0", 5);
    // A multi-string ends with two terminators, and both must survive the round trip.
    ASSERT_EQ(key.SetValue("m", REG_MULTI_SZ, multi.data(), static_cast<DWORD>(multi.size() * 2), 0, true), 0u);
    size = sizeof wide;
    ASSERT_EQ(key.QueryValue("m", &type, wide, &size, 0, true), 0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(Bytes(wide, size), WideBytes(multi));

    // A 2-byte buffer cannot hold the 10 stored bytes, so the call answers ERROR_MORE_DATA and
    // sets size to 10.
    size = 2;
    EXPECT_EQ(key.QueryValue("t", &type, wide, &size, 0, true), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(size, text.size() * 2);
}

// Expandable text is stored as handed in and comes back so, unless the
// reader asks for it as UTF-16.
TEST_F(FlatRegKeyTest, ExpandableTextIsConvertedOnlyOnRequest) {
    using Key = Plinth::FlatRegKey;
    const std::vector<BYTE> narrow = Bytes("%ab%", 5);
    const std::vector<BYTE> wide = WideBytes(std::wstring(L"%ab%\0", 5));
    const struct {
        const char* description;
        DWORD flags;
        // Refers to the vectors above, which outlive the table.
        const std::vector<BYTE>& expected;
    } cases[] = {
        {"plain", 0, narrow},
        {"plain, asked as text", Key::kExpandableAsText, wide},
        {"scrambled", Key::kScrambled, narrow},
        {"scrambled, asked as text", Key::kScrambled | Key::kExpandableAsText, wide},
    };
    for (const auto& c : cases) {
        // Only kScrambled affects how the value is written; kExpandableAsText matters only to the
        // read.
        const DWORD storage = c.flags & Key::kScrambled;
        // Written narrow as 5 bytes with the terminator; read as text it comes back as 10 bytes of
        // UTF-16.
        ASSERT_EQ(key.SetValue("x", REG_EXPAND_SZ, "%ab%", 5, storage, false), 0u) << c.description;
        BYTE buffer[16] = {};
        DWORD type = 0, size = sizeof buffer;
        ASSERT_EQ(key.QueryValue("x", &type, buffer, &size, c.flags, true), 0u) << c.description;
        EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ)) << c.description;
        EXPECT_EQ(Bytes(buffer, size), c.expected) << c.description;
    }
}

TEST_F(FlatRegKeyTest, ScrambledTextStoredWithoutTerminatorComesBackTerminated) {
    // 6 bytes is L"abc" without its terminator.
    ASSERT_EQ(key.SetValue("s", REG_SZ, L"abc", 6, Plinth::FlatRegKey::kScrambled, true), 0u);
    // Filled with '#', so a zero at index 3 can only have been written by the read.
    wchar_t wide[8] = {L'#', L'#', L'#', L'#', L'#', L'#', L'#', L'#'};
    DWORD type = 0, size = sizeof wide;
    ASSERT_EQ(key.QueryValue("s", &type, wide, &size, Plinth::FlatRegKey::kScrambled, true), 0u);
    // 8 bytes: three characters plus the terminator added on read.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::wstring(wide, 4), std::wstring(L"abc", 4));
}

TEST_F(FlatRegKeyTest, PlainTextTheCodePageCannotHoldIsRefused) {
    const std::wstring text(L"\u65e5\u672c\0", 3);
    // These characters have no form in the code page, so the write fails instead of storing lossy
    // text.
    EXPECT_EQ(key.SetValue("t", REG_SZ, text.data(), static_cast<DWORD>(text.size() * 2), 0, true),
              static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    // Nothing was written: the value does not exist afterwards.
    EXPECT_EQ(::RegQueryValueExW(scratch.Get(), L"t", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(FlatRegKeyTest, ScrambledValuesRoundTripWithTheirType) {
    const DWORD dword = 0x01020304;
    const ULONGLONG qword = 0x1122334455667788ull;
    const BYTE odd[] = {0xFF, 0, 0x7F};
    const BYTE one[] = {0};
    const std::wstring text(L"h\u00e9llo \u65e5\u672c \U0001F600\0", 13);
    const std::wstring multi(L"one\0\u0434\u0432\u0430\0\0", 9);
    const std::string narrowText("plain 8-bit\0", 12);
    const struct {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        // convert is set for some non-text types too; the round trip must be exact either way.
        bool convert;
    } cases[] = {
        {"dword", REG_DWORD, Bytes(&dword, sizeof dword), false},
        {"qword", REG_QWORD, Bytes(&qword, sizeof qword), true},
        {"odd binary", REG_BINARY, Bytes(odd, sizeof odd), false},
        {"one byte", REG_BINARY, Bytes(one, sizeof one), true},
        {"text", REG_SZ, WideBytes(text), true},
        {"multi", REG_MULTI_SZ, WideBytes(multi), true},
        {"narrow text", REG_SZ, Bytes(narrowText.data(), narrowText.size()), false},
        {"expandable", REG_EXPAND_SZ, WideBytes(std::wstring(L"%TEMP%\0", 7)), true},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(key.SetValue(c.name, c.type, c.data.data(), static_cast<DWORD>(c.data.size()),
                               Plinth::FlatRegKey::kScrambled, c.convert),
                  0u)
            << c.name;
        DWORD storedType = 0;
        // The narrow name is widened char by char for the raw lookup.
        const std::vector<BYTE> stored = scratch.StoredBytes(std::wstring(c.name, c.name + strlen(c.name)).c_str(), &storedType);
        // Every scrambled value is stored as REG_BINARY with bytes unlike the input, so the type
        // returned on read must come from the stored bytes.
        EXPECT_EQ(storedType, static_cast<DWORD>(REG_BINARY)) << c.name;
        EXPECT_NE(stored, c.data) << c.name;

        DWORD type = 0;
        // A null buffer with size 0 asks for the length only, and it must equal the original
        // length.
        DWORD size = 0;
        ASSERT_EQ(key.QueryValue(c.name, &type, nullptr, &size, Plinth::FlatRegKey::kScrambled, c.convert), 0u)
            << c.name;
        EXPECT_EQ(size, c.data.size()) << c.name;
        // Eight spare bytes filled with 0xCC; the read must set size to the exact length so the
        // resize drops them.
        std::vector<BYTE> read(size + 8, 0xCC);
        size = static_cast<DWORD>(read.size());
        ASSERT_EQ(key.QueryValue(c.name, &type, read.data(), &size, Plinth::FlatRegKey::kScrambled, c.convert), 0u)
            << c.name;
        read.resize(size);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(read, c.data) << c.name;
        if (!c.data.empty()) {
            // One byte short must fail with ERROR_MORE_DATA and report the full length, for
            // example 3 for the 4-byte dword case.
            size = static_cast<DWORD>(c.data.size() - 1);
            EXPECT_EQ(key.QueryValue(c.name, &type, read.data(), &size, Plinth::FlatRegKey::kScrambled, c.convert),
                      static_cast<DWORD>(ERROR_MORE_DATA))
                << c.name;
            EXPECT_EQ(size, c.data.size()) << c.name;
        }
    }
}

TEST_F(FlatRegKeyTest, AnEmptyScrambledValueStoredByOthersReadsBackEmpty) {
    // SetValue refuses a zero-length scrambled write, so the empty value is built directly and
    // written raw, as another writer would.
    const std::vector<BYTE> empty = Plinth::detail::ScrambleFlatValue(REG_SZ, nullptr, 0);
    scratch.SetValue(L"", L"empty", REG_BINARY, empty.data(), static_cast<DWORD>(empty.size()));
    for (bool convert : {false, true}) {
        DWORD type = 0;
        BYTE buffer[4] = {};
        DWORD size = sizeof buffer;
        EXPECT_EQ(key.QueryValue("empty", &type, buffer, &size, Plinth::FlatRegKey::kScrambled, convert), 0u);
        EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
        // Converted text always carries its terminator.
        EXPECT_EQ(size, convert ? sizeof(wchar_t) : 0u);
    }
}

TEST_F(FlatRegKeyTest, ALargeScrambledValueIsReadWhole) {
    std::vector<BYTE> data(5000);
    // 5000 bytes counting 0 to 255 over and over, read back into a buffer of exactly that size.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<BYTE>(i);
    ASSERT_EQ(key.SetValue("big", REG_BINARY, data.data(), static_cast<DWORD>(data.size()),
                           Plinth::FlatRegKey::kScrambled, false),
              0u);
    std::vector<BYTE> read(data.size());
    DWORD size = static_cast<DWORD>(read.size());
    DWORD type = 0;
    ASSERT_EQ(key.QueryValue("big", &type, read.data(), &size, Plinth::FlatRegKey::kScrambled, false), 0u);
    EXPECT_EQ(read, data);
}

TEST_F(FlatRegKeyTest, ScrambledReadRefusesPlainAndDamagedValues) {
    // Three values that must not pass as scrambled: a plain DWORD, raw binary that was never
    // scrambled, and a good scrambled value with one bit flipped in its third byte.
    scratch.SetDword(L"", L"plain", 4);
    const BYTE binary[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    scratch.SetValue(L"", L"binary", REG_BINARY, binary, sizeof binary);
    ASSERT_EQ(key.SetValue("good", REG_DWORD, binary, 4, Plinth::FlatRegKey::kScrambled, false), 0u);
    DWORD storedType = 0;
    std::vector<BYTE> damaged = scratch.StoredBytes(L"good", &storedType);
    damaged[2] ^= 1;
    scratch.SetValue(L"", L"damaged", REG_BINARY, damaged.data(), static_cast<DWORD>(damaged.size()));

    for (const char* name : {"plain", "binary", "damaged"}) {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        EXPECT_EQ(key.QueryValue(name, &type, &value, &size, Plinth::FlatRegKey::kScrambled, false),
                  static_cast<DWORD>(ERROR_INVALID_DATA))
            << name;
    }
    DWORD value = 0;
    // A buffer without a size pointer is refused as ERROR_INVALID_PARAMETER.
    EXPECT_EQ(key.QueryValue("good", nullptr, &value, nullptr, Plinth::FlatRegKey::kScrambled, false),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Scrambled writes of zero length or with null data are refused as well.
    EXPECT_EQ(key.SetValue("v", REG_BINARY, binary, 0, Plinth::FlatRegKey::kScrambled, false),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(key.SetValue("v", REG_BINARY, nullptr, 4, Plinth::FlatRegKey::kScrambled, false),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FlatRegKeyCreate, CreatesBelowTheMachineKeyAndReportsTheDisposition) {
    nvtest::ScratchKey scratch(HKEY_LOCAL_MACHINE, L"Software\\NorvaneTests");
    const std::string child = Narrow(scratch.Path()) + "\\child";
    Plinth::FlatRegKey key;
    DWORD disposition = 0;
    // Create takes only a path, and the key comes out below HKLM, where the scratch key lives.
    ASSERT_EQ(key.Create(child.c_str(), &disposition, 0, KEY_ALL_ACCESS), 0u);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(key.Status(), 0u);
    const DWORD value = 9;
    ASSERT_EQ(key.SetValue("v", REG_DWORD, &value, sizeof value, 0, false), 0u);
    // A second Create of the same path opens the key, reports REG_OPENED_EXISTING_KEY and still
    // sees the value written before.
    ASSERT_EQ(key.Create(child.c_str(), &disposition, 0, KEY_ALL_ACCESS), 0u);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    DWORD read = 0;
    DWORD size = sizeof read;
    EXPECT_EQ(key.QueryValue("v", nullptr, &read, &size, 0, false), 0u);
    EXPECT_EQ(read, 9u);
}

}  // namespace
